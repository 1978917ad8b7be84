#include <xcb/xcb.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "child_process.h"
#include "child_wait.h"
#include "failure_notes.h"
#include "fixture_checks.h"
#include "fixture_files.h"
#include "hang_guard.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/display_profiles.h"
#include "platform/file_dialogs.h"
#include "platform/forms.h"
#include "platform/input_refusal.h"
#include "platform/screen.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"
#include "test_failure.h"
#include "typing_file_dialogs.h"

using namespace vm::platform;
using namespace vm::platform::testing;

namespace {

class Named : public QWidget {
public:
    explicit Named(const QString& name, bool refuse = false) : refuse_(refuse) {
        setObjectName(name);
        FormRegistry::instance().load(this);
    }
    bool refuse_;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (refuse_)
            e->ignore();
        else
            e->accept();
    }
};

class SharedDialog : public QDialog {
public:
    SharedDialog() { setObjectName("frmShared"); }
    int remembered = 0;
};

// Shows the dialog as a list with details and waits until it has read its
// folder; the list then, or null if the folder was not read in time.
QTreeView* showInDetail(QFileDialog& dialog, const QString& folder) {
    dialog.setViewMode(QFileDialog::Detail);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* tree = dialog.findChild<QTreeView*>("treeView");
    if (!model || !tree) return nullptr;
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog.show();
    const bool read = QTest::qWaitFor(
        [&] {
            return std::any_of(loaded.begin(), loaded.end(),
                               [&](const QList<QVariant>& s) { return s.value(0) == folder; });
        },
        vmtest::kSignMs);
    return read ? tree : nullptr;
}

// The first cell of the detail list whose text its column cuts, as the
// list measures it, with the widths; empty when every one is whole.
QString firstCutCell(const QTreeView& tree) {
    const QAbstractItemModel* shown = tree.model();
    const QModelIndex root = tree.rootIndex();
    QStyleOptionViewItem option;
    option.initFrom(&tree);
    option.widget = &tree;
    for (int row = 0; row < shown->rowCount(root); ++row)
        for (int column = 0; column < shown->columnCount(root); ++column) {
            const QModelIndex cell = shown->index(row, column, root);
            const int needed = tree.itemDelegateForIndex(cell)->sizeHint(option, cell).width() +
                               (column == 0 ? tree.indentation() : 0);
            if (needed > tree.columnWidth(column))
                return QString("\"%1\" needs %2 px, its column has %3")
                    .arg(cell.data().toString())
                    .arg(needed)
                    .arg(tree.columnWidth(column));
        }
    return {};
}

// Whether the detail list shows its folder's files, each with its type
// and size, as the folder model learns them after reading the folder.
bool listShowsEveryFile(const QTreeView& tree, int files) {
    const QAbstractItemModel* shown = tree.model();
    const QModelIndex root = tree.rootIndex();
    if (shown->rowCount(root) != files) return false;
    for (int row = 0; row < files; ++row)
        if (shown->index(row, 1, root).data().toString().isEmpty() ||
            shown->index(row, 2, root).data().toString().isEmpty())
            return false;
    return true;
}

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    void registryKeepsLoadOrderAndNames();
    void unloadingHonoursARefusal();
    void sharedFormsKeepTheirMembers();
    void sharedFormDeletedByItsOwnerIsNotDeletedAgain();
    void messagePumpDoesNotRecurse();
    void busyCursorNestsAndRestores();
    void refusedInputLeavesTheProgramsClosesAndNewModals();
    void aWindowOpenBeforeTheRefusalStartsNothing_data();
    void aWindowOpenBeforeTheRefusalStartsNothing();
    void scriptedBoxesRecordAndAnswer();
    void scriptedBoxesComeWithTheNextFailure();
    void unexpectedBoxesFailTheTestAndAnswerAsTheirCloseBox();
    void scriptedModalRunsTheUserInPlace();
    void scriptedFileDialogsAnswerInOrder();
    void platformDialogFiltersKeepTheirPlaces();
    void platformDialogEntersAFolderPickedInItsList();
    void platformSaveDialogEntersAFolderTypedAsTheName_data();
    void platformSaveDialogEntersAFolderTypedAsTheName();
    void platformDialogShowsEveryColumnWhole_data();
    void platformDialogShowsEveryColumnWhole();
    void platformDialogColumnsAreWholeWheneverAFolderIsShown_data();
    void platformDialogColumnsAreWholeWheneverAFolderIsShown();
    void platformDialogKeepsTheSizeTheUserGaveIt();
    void platformDialogKeepsItsSizeForTheNextStart();
    void platformDialogNamesEveryTypeInGerman();
    void platformDialogTypeListShowsItsEntriesWhole_data();
    void platformDialogTypeListShowsItsEntriesWhole();
    void programsReportExitCodeAndOutput();
    void programsGoOnWhileADialogIsOpen_data();
    void programsGoOnWhileADialogIsOpen();
    void twips();
    void storedProfileIsRewrittenOnlyWhenItChanges();
    void x11RootWindowProfileWhenColordHasNone();
};

void PlatformTest::registryKeepsLoadOrderAndNames() {
    auto& reg = FormRegistry::instance();
    QCOMPARE(reg.count(), 0);
    auto* a = new Named("frmMain");
    auto* b = new Named("Form1");
    auto* c = new Named("Form1");
    reg.load(a);  // loading again keeps the first place
    QCOMPARE(reg.forms(), (QList<QWidget*>{a, b, c}));
    QCOMPARE(formName(reg.at(1)), QString("Form1"));
    QCOMPARE(reg.findByName("Form1"), b);
    QCOMPARE(reg.at(3), nullptr);
    delete b;  // a destroyed form is no longer loaded
    QCOMPARE(reg.forms(), (QList<QWidget*>{a, c}));
    QCOMPARE(reg.findByName("Form1"), c);
    delete a;
    delete c;
    QCOMPARE(reg.count(), 0);
}

void PlatformTest::unloadingHonoursARefusal() {
    QMdiArea area;
    auto* child = new Named("frmHDRI", true);
    QMdiSubWindow* frame = area.addSubWindow(child);
    frame->show();
    QVERIFY(!unloadForm(child));
    QVERIFY(FormRegistry::instance().isLoaded(child));
    child->refuse_ = false;
    QVERIFY(unloadForm(child));
    QVERIFY(!FormRegistry::instance().isLoaded(child));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(area.subWindowList().isEmpty());
}

void PlatformTest::sharedFormsKeepTheirMembers() {
    SharedDialog& d = SharedForms::get<SharedDialog>();
    d.remembered = 42;
    FormRegistry::instance().load(&d);
    d.show();
    QVERIFY(unloadForm(&d));
    QVERIFY(!d.isVisible());
    QCOMPARE(&SharedForms::get<SharedDialog>(), &d);
    QCOMPARE(SharedForms::get<SharedDialog>().remembered, 42);
    FormRegistry::instance().load(&d);
    SharedForms::destroyAll();
    QCOMPARE(FormRegistry::instance().count(), 0);
    QCOMPARE(SharedForms::get<SharedDialog>().remembered, 0);  // a new process-long instance
    SharedForms::destroyAll();
}

// The modal show makes the owner the dialog's parent; an owner that goes
// first takes the dialog with it.
void PlatformTest::sharedFormDeletedByItsOwnerIsNotDeletedAgain() {
    auto* owner = new QWidget;
    SharedDialog& first = SharedForms::get<SharedDialog>();
    first.remembered = 7;
    first.setParent(owner);
    delete owner;
    QCOMPARE(SharedForms::get<SharedDialog>().remembered, 0);  // a new instance
    SharedForms::destroyAll();
}

void PlatformTest::messagePumpDoesNotRecurse() {
    int ran = 0;
    bool innerResult = true;
    QTimer::singleShot(0, [&] {
        ++ran;
        QVERIFY(isPumpingMessages());
        innerResult = pumpMessages();
    });
    QVERIFY(pumpMessages());
    QCOMPARE(ran, 1);
    QVERIFY(!innerResult);
    QVERIFY(!isPumpingMessages());
}

void PlatformTest::busyCursorNestsAndRestores() {
    QVERIFY(!QApplication::overrideCursor());
    {
        BusyCursor outer;
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        { BusyCursor inner; }
        QVERIFY(QApplication::overrideCursor());
    }
    QVERIFY(!QApplication::overrideCursor());
}

// While input is refused, a click and the window system's close box do
// nothing; a close the program asks for goes through (the end of the
// program closes its dialogs so), and a modal window opened meanwhile takes
// clicks, in the windows it opens as well (a combo box's list, a name box's
// completion, which has no parent); the completion of a window that was
// there before stays refused.
void PlatformTest::refusedInputLeavesTheProgramsClosesAndNewModals() {
    QDialog dialog;
    auto* button = new QPushButton(QStringLiteral("Öffnen"), &dialog);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    {
        InputRefusal refusal;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 0);
        QCloseEvent closeBox;  // as the window system sends it to the window
        QSpontaneKeyEvent::setSpontaneous(&closeBox);
        QCoreApplication::sendEvent(dialog.windowHandle(), &closeBox);
        QVERIFY2(dialog.isVisible(), "the close box closed the window");
        QVERIFY2(dialog.close(), "the program's own close was refused");
        QVERIFY(!dialog.isVisible());

        QDialog question;
        question.setModal(true);
        question.show();
        QVERIFY(QTest::qWaitForWindowExposed(&question));
        QWidget list(&question, Qt::Popup);
        auto* entry = new QPushButton(QStringLiteral("TIFF"), &list);
        int chosen = 0;
        connect(entry, &QPushButton::clicked, [&chosen] { ++chosen; });
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTest::mouseClick(entry, Qt::LeftButton);
        QCOMPARE(chosen, 1);

        const auto clicksInCompletionOf = [](QWidget* box) {
            QWidget completion(nullptr, Qt::Popup);
            completion.setFocusProxy(box);  // as a completer sets it up
            auto* name = new QPushButton(QStringLiteral("abend.jpg"), &completion);
            int picked = 0;
            connect(name, &QPushButton::clicked, [&picked] { ++picked; });
            completion.show();
            QTest::mouseClick(name, Qt::LeftButton);
            return picked;
        };
        QCOMPARE(clicksInCompletionOf(new QLineEdit(&question)), 1);
        QCOMPARE(clicksInCompletionOf(button), 0);
    }
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

// A window that was open when the refusal began (a tool's dialog whose
// step runs, a question open when the program's end began) takes no click
// that would start something, also once a message above it has gone; a
// window opened since, or opened again, asks the user and takes them.
void PlatformTest::aWindowOpenBeforeTheRefusalStartsNothing_data() {
    QTest::addColumn<QString>("opened");
    QTest::addColumn<int>("starts");  // what the click on its button started
    QTest::newRow("open before: a tool's dialog whose step runs, a message open at Beenden") << "before" << 0;
    QTest::newRow("open before, under a message that has gone since") << "before, under a message" << 0;
    QTest::newRow("opened since: a question of the quit") << "since" << 1;
    QTest::newRow("open before, closed and opened again since") << "before, and again since" << 1;
}

void PlatformTest::aWindowOpenBeforeTheRefusalStartsNothing() {
    QFETCH(QString, opened);
    QFETCH(int, starts);
    QDialog dialog;
    dialog.setModal(true);
    auto* start = new QPushButton(QStringLiteral("OK"), &dialog);
    int started = 0;
    connect(start, &QPushButton::clicked, [&started] { ++started; });
    auto show = [](QDialog& window) {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    };
    QDialog message;
    message.setModal(true);
    if (opened.startsWith("before")) QVERIFY(show(dialog));
    if (opened.contains("message")) QVERIFY(show(message));
    {
        InputRefusal refusal;
        if (opened.contains("message")) message.done(QDialog::Accepted);
        if (opened.contains("again")) dialog.hide();
        if (opened.contains("since")) QVERIFY(show(dialog));
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(started, starts);
    }
}

void PlatformTest::scriptedBoxesRecordAndAnswer() {
    ScriptedMessageBoxes boxes;
    boxes.answer(MsgAnswer::Cancel);
    QCOMPARE(messageBox("Vor dem Schließen abspeichern?", "Velumetric Pro", MsgIcon::Question,
                        MsgButtons::YesNoCancel),
             MsgAnswer::Cancel);
    QCOMPARE(messageBox("Weiter?", "t", MsgIcon::None, MsgButtons::YesNo), MsgAnswer::Yes);
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown[0].text, QString("Vor dem Schließen abspeichern?"));
    QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNoCancel);
    QCOMPARE(boxes.shown[1].icon, MsgIcon::None);
    {
        ScriptedMessageBoxes inner;
        messageBox("x", "y");
        QCOMPARE(inner.shown.size(), 1);
    }
    messageBox("z", "y");
    QCOMPARE(boxes.shown.size(), 3);  // the outer double is back in place
}

// A check that fails after a scripted box names it: a failed save says why
// only there.
void PlatformTest::scriptedBoxesComeWithTheNextFailure() {
    vmtest::beginFailureNotes();
    ScriptedMessageBoxes boxes;
    messageBox("Error found on Save File.\r\n\r\n/out/bild.jpg: Datenträger voll", "Velumetric Error",
               MsgIcon::Critical);
    QCOMPARE(
        vmtest::takeProgramMessages(),
        std::vector<std::string>{"the program showed the message box \"Velumetric Error\": Error found on "
                                 "Save File.\n\n/out/bild.jpg: Datenträger voll"});
}

// A box no test asked for fails the test under way, naming its title and
// text, and is answered as its close box would answer it, never shown.
void PlatformTest::unexpectedBoxesFailTheTestAndAnswerAsTheirCloseBox() {
    QStringList reported;
    QList<MsgAnswer> answers;
    {
        const vmtest::ReportedFailures failures;
        UnexpectedMessageBoxes unexpected;
        for (MsgButtons buttons : {MsgButtons::Ok, MsgButtons::OkCancel, MsgButtons::YesNo,
                                   MsgButtons::YesNoCancel, MsgButtons::RetryCancel})
            answers << messageBox("Konnte die Datei nicht öffnen.", "Velumetric Pro", MsgIcon::Critical, buttons);
        QVERIFY(!QApplication::activeModalWidget());
        for (const std::string& message : failures.messages()) reported << QString::fromStdString(message);
    }
    QCOMPARE(answers, (QList<MsgAnswer>{MsgAnswer::Ok, MsgAnswer::Cancel, MsgAnswer::No, MsgAnswer::Cancel,
                                        MsgAnswer::Cancel}));
    QCOMPARE(reported,
             QStringList(5, "a message box no test asked for: Velumetric Pro: Konnte die Datei nicht öffnen."));
}

void PlatformTest::scriptedModalRunsTheUserInPlace() {
    ScriptedModal modal;
    SharedDialog dialog;
    bool acted = false;
    modal.onShow("frmShared", [&](QDialog& d) {
        acted = d.isVisible();
        static_cast<SharedDialog&>(d).remembered = 7;
    });
    showModal(dialog, nullptr);
    QVERIFY(acted);
    QVERIFY2(!dialog.isVisible(), "closed as by its close box");
    QCOMPARE(dialog.remembered, 7);
    showModal(dialog, nullptr);  // nothing queued: just shown and closed
    QCOMPARE(modal.shownNames, (QStringList{"frmShared", "frmShared"}));
}

void PlatformTest::scriptedFileDialogsAnswerInOrder() {
    ScriptedFileDialogs dialogs;
    dialogs.choose({"/a.jpg", "/b.jpg"});
    dialogs.choose({"/out.tif"}, 2);
    FileDialogRequest request;
    request.title = "Öffnen";
    request.multiSelect = true;
    FileDialogResult r = FileDialogs::current().open(nullptr, request);
    QVERIFY(r.accepted);
    QCOMPARE(r.paths, (QStringList{"/a.jpg", "/b.jpg"}));
    r = FileDialogs::current().save(nullptr, {});
    QCOMPARE(r.filterIndex, 2);
    QVERIFY2(!FileDialogs::current().open(nullptr, {}).accepted, "empty queue cancels");
    QCOMPARE(dialogs.opened.size(), 2);
    QVERIFY(dialogs.opened[0].multiSelect);
}

// The dialog shows its filters with their blanks simplified; the one chosen
// is found by its place all the same, on the way in and on the way out.
void PlatformTest::platformDialogFiltersKeepTheirPlaces() {
    FileDialogRequest request;
    request.filters = {".hdr <Radiance RGBE>  (*.hdr)", "JPEG  <JPG>  (*.jpg *.jpeg)", ".tif <TIFF> (*.tif)"};
    for (bool saving : {false, true})
        for (int index : {1, 2, 3}) {
            request.filterIndex = index;
            const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, saving);
            QCOMPARE(dialog->findChild<QComboBox*>("fileTypeCombo")->currentIndex(), index - 1);
            QCOMPARE(confirmedChoice(*dialog, request).filterIndex, index);
            const int picked = index % 3 + 1;  // the user picks another
            dialog->selectNameFilter(dialog->nameFilters().at(picked - 1));
            QCOMPARE(confirmedChoice(*dialog, request).filterIndex, picked);
        }
}

// A folder picked in the open dialog's list is entered, as Qt's dialog
// does, even where a name typed earlier still stands in the name box.
void PlatformTest::platformDialogEntersAFolderPickedInItsList() {
    vmtest::TemporaryFolder dir;
    QVERIFY(QDir(dir.path()).mkdir("unter"));
    QVERIFY(vmtest::writeFixture(dir.filePath("a.jpg"), {}));
    FileDialogRequest request;
    request.folder = dir.path();
    request.multiSelect = true;
    request.filters = {"JPEG (*.jpg)"};
    const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, false);
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* list = dialog->findChild<QListView*>("listView");
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(model && list && edit);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->show();
    VM_WAIT_FOR(std::any_of(loaded.begin(), loaded.end(),
                            [&](const QList<QVariant>& s) { return s.value(0) == dir.path(); }),
                vmtest::kSignMs, "the file dialog did not read its folder");
    edit->setText("a.jpg");
    QModelIndex folder;
    for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
        if (list->model()->index(r, 0, list->rootIndex()).data() == "unter")
            folder = list->model()->index(r, 0, list->rootIndex());
    QVERIFY(folder.isValid());
    list->selectionModel()->select(folder, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    static_cast<QDialog*>(dialog.get())->accept();  // as the dialog's Open does
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(dialog->directory().absolutePath(), dir.filePath("unter"));
}

// A folder's name typed into Speichern unter and Return enters the folder,
// with or without a slash, and saves nothing; a name beside it is saved.
void PlatformTest::platformSaveDialogEntersAFolderTypedAsTheName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("folderAtEnd");  // below the dialog's folder
    QTest::newRow("folder") << "Unterordner" << false << "Unterordner";
    QTest::newRow("folder and slash") << "Unterordner/" << false << "Unterordner";
    QTest::newRow("folder's folder") << "Unterordner/tiefer" << false << "Unterordner/tiefer";
    QTest::newRow("a name in the folder") << "Unterordner/bild" << true << "";
    QTest::newRow("a name like the folder's") << "Unterordner2" << true << "";
}

void PlatformTest::platformSaveDialogEntersAFolderTypedAsTheName() {
    QFETCH(QString, typed);
    QFETCH(bool, saved);
    QFETCH(QString, folderAtEnd);
    vmtest::TemporaryFolder dir;
    QVERIFY(QDir(dir.path()).mkpath("Unterordner/tiefer"));
    FileDialogRequest request;
    request.folder = dir.path();
    request.filters = {"JPEG  <JPG> (*.jpg)"};
    request.filterIndex = 1;
    TypingFileDialogs dialogs(typed);
    const FileDialogResult chosen = FileDialogs::current().save(nullptr, request);
    QCOMPARE(dialogs.accepted, saved);
    if (saved) {
        QCOMPARE(chosen.paths, QStringList{dir.filePath(typed + ".jpg")});
    } else {
        QCOMPARE(dialogs.folderAtEnd, dir.filePath(folderAtEnd));
        QVERIFY2(QDir(dir.filePath(folderAtEnd)).entryList(QDir::Files | QDir::Hidden).isEmpty(),
                 "the dialog saved into the folder typed");
    }
}

// Open and save dialogs open, on a 1024 x 768 screen and larger, at a size
// at which their detail list shows every column whole (the size, type and
// date of a file as wide as their texts, the name in the room left, nothing
// beyond the list's edge), and write dates as the German locale does.
void PlatformTest::platformDialogShowsEveryColumnWhole_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("saving");
    for (const QSize screen : {QSize(1024, 768), QSize(1600, 1000)})
        for (bool saving : {false, true})
            QTest::addRow("%dx%d, %s", screen.width(), screen.height(), saving ? "save" : "open")
                << screen << saving;
}

void PlatformTest::platformDialogShowsEveryColumnWhole() {
    QFETCH(QSize, screen);
    QFETCH(bool, saving);
    vm::platform::testing::FixedScreen fixed(screen);
    vmtest::TemporaryFolder dir;
    // Long past, so never the minute the folder is made in.
    const QDateTime taken(QDate(2009, 12, 13), QTime(14, 2, 50));
    for (const char* name : {"IMG_0001 Sonnenuntergang am Meer.jpg", "b.jpg"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(33 * 1024 * 1024 + 4321));  // a camera-size file, which stays sparse
        QVERIFY(file.setFileTime(taken, QFileDevice::FileModificationTime));
    }
    QVERIFY(QDir(dir.path()).mkdir("Ordner"));
    FileDialogRequest request;
    request.folder = dir.path();
    request.filters = {"JPEG (*.jpg *.jpeg)"};
    const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, saving);
    QTreeView* tree = showInDetail(*dialog, dir.path());
    QVERIFY2(tree, "the file dialog did not read its folder");
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), vmtest::kSignMs));
    QVERIFY(dialog->width() <= screen.width() && dialog->height() <= screen.height());
    const QAbstractItemModel* shown = tree->model();
    const QModelIndex root = tree->rootIndex();
    QCOMPARE(shown->rowCount(root), 3);
    const QString cut = firstCutCell(*tree);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    QStringList dates;  // the folder's first, then its photographs' (the list puts folders first)
    for (int row = 0; row < shown->rowCount(root); ++row)
        dates << shown->index(row, 3, root).data().toString();
    // The folder's date written as its photographs' are.
    QCOMPARE(dates.size(), 3);
    const QRegularExpression german(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d$"));
    QVERIFY2(dates.count("13.12.09 14:02") == 2 && german.match(dates[0]).hasMatch(),
             qPrintable(dates.join(" | ")));
    QVERIFY2(tree->header()->length() <= tree->viewport()->width(),
             qPrintable(QString("the columns take %1 px, the list shows %2")
                            .arg(tree->header()->length())
                            .arg(tree->viewport()->width())));
}

// Every column of the detail list is whole whenever a folder's list is
// shown, in both dialogs, on a 1024 x 768 screen: a folder of long sizes
// and type names shown first after two save dialogs in a folder of short
// ones (the toolkit keeps a dialog's columns for the next), and one the
// user goes into by typing its name and Return. The list fills in as the
// folder model reads a folder, and a folder read once (the names the box
// completes come from it) is not read again.
void PlatformTest::platformDialogColumnsAreWholeWheneverAFolderIsShown_data() {
    QTest::addColumn<bool>("saving");
    QTest::addColumn<bool>("typed");  // the folder typed into the name box of the one above it
    for (bool saving : {false, true})
        for (bool typed : {false, true})
            QTest::addRow("%s, %s", saving ? "save" : "open", typed ? "typed and Return" : "first shown")
                << saving << typed;
}

void PlatformTest::platformDialogColumnsAreWholeWheneverAFolderIsShown() {
    QFETCH(bool, saving);
    QFETCH(bool, typed);
    vm::platform::testing::FixedScreen fixed(QSize(1024, 768));
    vmtest::TemporaryFolder dir;
    const QString shortOnes = dir.filePath("kurz"), longOnes = dir.filePath("Belichtungsreihen");
    QVERIFY(vmtest::makeFolder(shortOnes) && vmtest::makeFolder(longOnes));
    QVERIFY(vmtest::writeFixture(shortOnes + "/a.jpg", "x"));
    struct Long {
        const char* name;
        qint64 size;
    };
    const Long files[] = {{"IMG_0001.bmp", 1047552},            // 1.023,00 KiB, Windows-Bitmap-Bild
                          {"IMG_0002.hdr", 1072693248},         // Radiance-HDR-Bild
                          {"Notizen.belichtungsreihe", 1023}};  // BELICHTUNGSREIHE-Datei
    for (const Long& f : files) {
        QFile file(longOnes + "/" + f.name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(f.size));  // sparse
    }
    FileDialogRequest request;
    request.folder = shortOnes;
    for (int i = 0; i < 2; ++i) {
        const std::unique_ptr<QFileDialog> before = platformDialog(nullptr, request, true);
        QVERIFY2(showInDetail(*before, shortOnes), "the save dialog did not read its folder");
        before->reject();
    }
    request.folder = typed ? dir.path() : longOnes;
    // Each row is whole as soon as the list holds it: the list may be
    // painted at any moment while the folder model reads on.
    QString cutAsRowsCame;  // before the dialog, whose list reports rows to its end
    const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, saving);
    auto* tree = dialog->findChild<QTreeView*>("treeView");
    QVERIFY(tree);
    auto look = [&cutAsRowsCame, tree](const QModelIndex& parent) {
        if (cutAsRowsCame.isEmpty() && parent == tree->rootIndex()) cutAsRowsCame = firstCutCell(*tree);
    };
    connect(tree->model(), &QAbstractItemModel::rowsInserted, tree, look);
    connect(tree->model(), &QAbstractItemModel::dataChanged, tree,
            [look](const QModelIndex& topLeft) { look(topLeft.parent()); });
    QVERIFY2(showInDetail(*dialog, request.folder), "the file dialog did not read its folder");
    auto entered = [&](const QString& folder) { return dialog->directory().absolutePath() == folder; };
    if (typed) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get(), vmtest::kSignMs));
        edit->setFocus();
        // The names the box completes come from the folder model, which
        // reads the folder as its name is typed, before Return enters it.
        QSignalSpy loaded(dialog->findChild<QFileSystemModel*>(), &QFileSystemModel::directoryLoaded);
        QTest::keyClicks(edit, QFileInfo(longOnes).fileName() + "/");
        VM_WAIT_FOR(std::any_of(loaded.begin(), loaded.end(),
                                [&](const QList<QVariant>& s) { return s.value(0) == longOnes; }),
                    vmtest::kSignMs, "the folder typed was not read for its names");
        QTest::keyClick(edit, Qt::Key_Return);
    }
    VM_WAIT_FOR(entered(longOnes), vmtest::kSignMs, "the folder was not entered");
    VM_WAIT_FOR(listShowsEveryFile(*tree, 3), vmtest::kSignMs,
                "the list did not show the folder's files with their types and sizes");
    QCoreApplication::processEvents();
    QVERIFY2(cutAsRowsCame.isEmpty(), qPrintable("as the rows came: " + cutAsRowsCame));
    const QString cut = firstCutCell(*tree);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    QVERIFY2(tree->header()->length() <= tree->viewport()->width(),
             qPrintable(QString("the columns take %1 px, the list shows %2")
                            .arg(tree->header()->length())
                            .arg(tree->viewport()->width())));
}

// The size the user gives a dialog is the next one's, open or save, within
// the screen.
void PlatformTest::platformDialogKeepsTheSizeTheUserGaveIt() {
    vmtest::TemporaryFolder dir;
    FileDialogRequest request;
    request.folder = dir.path();
    {
        vm::platform::testing::FixedScreen fixed(QSize(1600, 1000));
        const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, false);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), vmtest::kSignMs));
        dialog->resize(1234, 789);  // as the user drags its corner
        dialog->reject();
        for (bool saving : {false, true})
            QCOMPARE(platformDialog(nullptr, request, saving)->size(), QSize(1234, 789));
    }
    vm::platform::testing::FixedScreen smaller(QSize(1024, 768));
    const QSize size = platformDialog(nullptr, request, true)->size();
    QVERIFY2(size.width() <= 1024 && size.height() <= 768 && size.width() > 624,
             qPrintable(QString("%1 x %2").arg(size.width()).arg(size.height())));
}

// The size the user gives a dialog comes back at the program's next start
// (a fresh process, with the settings folders of this one).
void PlatformTest::platformDialogKeepsItsSizeForTheNextStart() {
    VM_SKIP_WITHOUT_QPROCESS();
    vm::platform::testing::FixedScreen fixed(QSize(1600, 1000));
    const QSize given(1111, 722);
    FileDialogRequest request;
    if (qEnvironmentVariableIsSet("VM_DIALOG_NEXT_START")) {
        for (bool saving : {false, true}) QCOMPARE(platformDialog(nullptr, request, saving)->size(), given);
        return;
    }
    {
        const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, true);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), vmtest::kSignMs));
        dialog->resize(given);  // as the user drags its corner
        dialog->reject();
    }
    QProcess next;
    vmtest::endingWithTest(next);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VM_DIALOG_NEXT_START", "1");
    next.setProcessEnvironment(environment);
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(QCoreApplication::applicationFilePath(), {"platformDialogKeepsItsSizeForTheNextStart"});
    QVERIFY(next.waitForStarted(vmtest::kHangGuardMs));
    VM_CHILD_WAITED(vmtest::finished(next), "the next start did not end");
    QVERIFY2(next.exitStatus() == QProcess::NormalExit && next.exitCode() == 0, next.readAll().constData());
}

// The type column names the program's own image types in German whatever
// the system would guess from their contents (a Radiance header reads as
// subtitles to it), in any case of their extension, and other files by
// their kind.
void PlatformTest::platformDialogNamesEveryTypeInGerman() {
    struct Case {
        const char* name;
        QByteArray contents;
        const char* type;
    };
    const QByteArray jpeg = QByteArrayLiteral("\xff\xd8\xff\xe0\0\x10JFIF\0");
    const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    const Case cases[] = {
        {"a.jpg", jpeg, "JPEG-Bild"},
        {"b.JPEG", jpeg, "JPEG-Bild"},
        {"c.jpe", jpeg, "JPEG-Bild"},
        {"d.tif", QByteArrayLiteral("II*\0"), "TIFF-Bild"},
        {"e.tiff", QByteArrayLiteral("MM\0*"), "TIFF-Bild"},
        {"f.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n", "Radiance-HDR-Bild"},
        {"g.exr", "\x76\x2f\x31\x01", "OpenEXR-Bild"},
        {"h.psd", "8BPS", "Photoshop-Bild"},
        {"i.bmp", "BM", "Windows-Bitmap-Bild"},
        {"j.cr2", QByteArrayLiteral("II*\0\x10\0\0\0CR"), "Kamera-RAW"},
        {"k.NEF", QByteArrayLiteral("MM\0*"), "Kamera-RAW"},
        {"l.dng", QByteArrayLiteral("II*\0"), "Kamera-RAW"},
        {"m.raf", "FUJIFILMCCD-RAW ", "Kamera-RAW"},
        {"n.png", png, "PNG-Bild"},
        {"o.txt", "Notizen zur Belichtungsreihe\n", "TXT-Textdatei"},
        {"p.pdf", "%PDF-1.4\n", "PDF-Datei"},
        {"q", png, "Bild"},
    };
    vmtest::TemporaryFolder dir;
    QStringList expected{"Bilder: Dateiordner"};
    QVERIFY(QDir(dir.path()).mkdir("Bilder"));
    for (const Case& c : cases) {
        QVERIFY(vmtest::writeFixture(dir.filePath(c.name), c.contents));
        expected << QString("%1: %2").arg(c.name, QString::fromUtf8(c.type));
    }
    FileDialogRequest request;
    request.folder = dir.path();
    const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, false);
    QTreeView* tree = showInDetail(*dialog, dir.path());
    QVERIFY2(tree, "the file dialog did not read its folder");
    const QAbstractItemModel* shown = tree->model();
    auto column = [&] {
        QStringList types;
        const QModelIndex root = tree->rootIndex();
        for (int row = 0; row < shown->rowCount(root); ++row)
            types << QString("%1: %2").arg(shown->index(row, 0, root).data().toString(),
                                           shown->index(row, 2, root).data().toString());
        types.sort();  // by name, whatever order the list has reached
        return types;
    };
    expected.sort();
    QStringList shownTypes;  // the list fills in as the folder model reads the files
    const bool named = QTest::qWaitFor([&] { return (shownTypes = column()) == expected; }, vmtest::kSignMs);
    QVERIFY2(named, qPrintable(shownTypes.join("\n")));
}

// Every entry of the type list is shown whole, as its label, on a small
// screen: with its patterns the list of every image format the program
// reads is wider than any dialog. A save dialog's name still follows the
// entry the user picks.
void PlatformTest::platformDialogTypeListShowsItsEntriesWhole_data() {
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<bool>("saving");
    const QStringList open = {
        "Alle Bildformate (*.jpg *.jpe *.jpeg *.tif *.tiff *.hdr *.exr *.psd *.bmp *.crw *.cr2 *.nef *.raf "
        "*.orf *.srf *.SRF *.sr2 *.SR2 *.arw *.ARW *.mos *.MOS *.pef *.raw *.mrw *.dcr *.kdc *.dng)",
        "JPEG  <JPG> (*.jpg *.jpe *.jpeg)", "Sony RAWs  <SRF, SR2, ARW> (*.srf *.sr2 *.arw)",
        "RAW formats (*.crw *.CRW *.cr2 *.CR2 *.nef *.NEF *.raf *.RAF *.orf *.ORF *.pef *.PEF *.srf *.SRF "
        "*.sr2 *.SR2 *.arw *.ARW *.mos *.MOS *.raw *.RAW *.mrw *.MRW *.dng *.DNG *.tif *.TIF)"};
    const QStringList save = {".hdr <Radiance RGBE>  (*.hdr)", ".exr <OpenEXR - ZIP Compression> (*.exr)",
                              ".tif <Floating Point TIFF> (*.tif *.tiff)"};
    QTest::addRow("open") << open << false;
    QTest::addRow("save") << save << true;
}

void PlatformTest::platformDialogTypeListShowsItsEntriesWhole() {
    QFETCH(QStringList, filters);
    QFETCH(bool, saving);
    vm::platform::testing::FixedScreen fixed(QSize(1024, 768));
    vmtest::TemporaryFolder dir;
    FileDialogRequest request;
    request.folder = dir.path();
    request.filters = filters;
    const std::unique_ptr<QFileDialog> dialog = platformDialog(nullptr, request, saving);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), vmtest::kSignMs));
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types);
    QCOMPARE(types->count(), filters.size());
    QStyleOptionComboBox face;
    face.initFrom(types);
    const int room = types->style()
                         ->subControlRect(QStyle::CC_ComboBox, &face, QStyle::SC_ComboBoxEditField, types)
                         .width();
    for (int i = 0; i < types->count(); ++i) {
        const int needed = types->fontMetrics().horizontalAdvance(types->itemText(i));
        QVERIFY2(needed <= room, qPrintable(QString("\"%1\" needs %2 px, the list shows %3")
                                                .arg(types->itemText(i))
                                                .arg(needed)
                                                .arg(room)));
        QCOMPARE(types->itemText(i), filters[i].left(filters[i].lastIndexOf(u'(')).simplified());
    }
    if (!saving) return;
    dialog->setDefaultSuffix(QString());
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);  // the next entry, as the user picks it
    QCOMPARE(dialog->defaultSuffix(), QString("exr"));
    QCOMPARE(confirmedChoice(*dialog, request).filterIndex, 2);
}

void PlatformTest::programsReportExitCodeAndOutput() {
    VM_SKIP_WITHOUT_QPROCESS();
    QtPrograms programs;
    ProgramResult r = programs.runAndWait("/bin/sh", {"-c", "echo -1000; exit 3"});
    QVERIFY(r.started);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.output.trimmed(), QString("-1000"));
    r = programs.runAndWait("/nonexistent/program", {});
    QVERIFY(!r.started);
}

// Programs run one after the other, and the output of a watched one, go on
// while the user has a dialog open over the wait, whether the window's
// thread waits or a job's worker; the callbacks run on the window's thread.
void PlatformTest::programsGoOnWhileADialogIsOpen_data() {
    QTest::addColumn<bool>("fromJob");
    QTest::newRow("the window waits") << false;
    QTest::newRow("a job waits") << true;
}

void PlatformTest::programsGoOnWhileADialogIsOpen() {
    VM_SKIP_WITHOUT_QPROCESS();
    QFETCH(bool, fromJob);
    auto waiting = [fromJob](const std::function<void()>& wait) {
        if (fromJob)
            runBesideUi(wait);
        else
            wait();
    };
    QtPrograms programs;
    QList<ProgramJob> jobs;
    for (int i = 0; i < 4; ++i) jobs.push_back({"/bin/sh", {"-c", QString("echo %1; exit %1").arg(i)}, {}});
    QList<int> codes(4, -1);
    QStringList outputs;
    bool onWindow = true;
    UserDialogAbove several([&] { return outputs.size() == 4; });
    waiting([&] {
        programs.runSeveralAndWait(
            jobs, 1,
            [&](int) {
                onWindow = onWindow && onWindowThread();
                return true;
            },
            [&](int i, const ProgramResult& r) {
                onWindow = onWindow && onWindowThread();
                codes[i] = r.exitCode;
                outputs << r.output.trimmed();
            });
    });
    QVERIFY(several.heldWhileOpen());
    QCOMPARE(codes, QList<int>({0, 1, 2, 3}));
    QCOMPARE(outputs, QStringList({"0", "1", "2", "3"}));

    QString watched;
    UserDialogAbove watching([&] { return watched.contains("zwei"); });
    ProgramResult r;
    waiting([&] {
        r = programs.runAndWatch("/bin/sh", {"-c", "echo eins; sleep 0.05; echo zwei; exit 5"},
                                 [&](const QString& text) {
                                     onWindow = onWindow && onWindowThread();
                                     watched += text;
                                 });
    });
    QVERIFY(watching.heldWhileOpen());
    QCOMPARE(r.exitCode, 5);
    QCOMPARE(r.output, QString("eins\nzwei\n"));
    QVERIFY(onWindow);
}

void PlatformTest::twips() {
    QCOMPARE(pixelsToTwips(64), 960);
    QCOMPARE(twipsToPixels(200), 13);
    QCOMPARE(twipsToPixels(22.5), 2);  // 1.5 px: halves to even
    QCOMPARE(twipsToPixels(37.5), 2);  // 2.5 px
    FixedScreen screen({1920, 1080});
    QCOMPARE(Screen::current().sizeTwips(), QSize(28800, 16200));
}

void PlatformTest::storedProfileIsRewrittenOnlyWhenItChanges() {
    vmtest::TemporaryFolder cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QCOMPARE(storedProfilePath({}), QByteArray());
    const QByteArray first = storedProfilePath("profile one");
    QVERIFY(first.startsWith(cache.path().toLocal8Bit()));
    QFile file(QFile::decodeName(first));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.readAll(), QByteArray("profile one"));
    QVERIFY(file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(storedProfilePath("profile one"), first);
    QCOMPARE(QFileInfo(file).lastModified().date().year(), 2001);  // the same bytes: not written again
    QCOMPARE(storedProfilePath("two"), first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("two"));
    qunsetenv("XDG_CACHE_HOME");
}

// Only where the program runs on X11 (QT_QPA_PLATFORM=xcb): the profile set
// on the root window is the monitor's when colord has none. Elsewhere the
// lookup must simply find nothing there.
void PlatformTest::x11RootWindowProfileWhenColordHasNone() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QCOMPARE(x11RootWindowProfile(), QByteArray());
        QSKIP("not running on X11");
    }
    for (const DisplayProfile& d : ColordDisplayProfiles().displays())
        if (d.usable) QSKIP("colord gives the monitor profile");
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_ICC_PROFILE"), nullptr);
    QVERIFY(atom);
    const QByteArray profile("not really a profile, but its bytes", 35);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8, profile.size(),
                        profile.constData());
    xcb_flush(c);
    vmtest::TemporaryFolder cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QCOMPARE(x11RootWindowProfile(), profile);
    const QList<DisplayProfile> displays = DesktopDisplayProfiles().displays();
    xcb_delete_property(c, root, atom->atom);
    xcb_flush(c);
    free(atom);
    qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(displays.size(), 1);
    QVERIFY(displays[0].usable);
    QFile file(QFile::decodeName(displays[0].path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), profile);
}

QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
