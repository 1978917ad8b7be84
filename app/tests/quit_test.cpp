// Quitting and closing while long work runs: Beenden gives the work up (or
// lets it end) and then ends the program, whatever runs; Close All keeps a
// window whose work runs, as its note says. The quit ends only by the
// user's answers, whatever the window system sends meanwhile.
#include <qpa/qwindowsysteminterface.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "align/frmAlign.h"
#include "align/frmAutoAlign.h"
#include "batch/batch_fixtures.h"
#include "batch/frmBatch.h"
#include "batch/frmConvert.h"
#include "blend/Form10.h"
#include "blend/Form9.h"
#include "blend/blend_dialog_window.h"
#include "blend/blend_test_windows.h"
#include "bracket_test_files.h"
#include "child_process.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "fixture_files.h"
#include "frame/helpers.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hdr/frmGenerateHDR.h"
#include "hdr/frmLoadLDR.h"
#include "hdr_test_files.h"
#include "hdr_test_window.h"
#include "main_close.h"
#include "mainwindow/frmMain.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"
#include "platform/programs.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "test_windows.h"
#include "tonemap/frmLargeFile.h"
#include "tonemap/frmTM.h"
#include "typing_file_dialogs.h"

using vm::platform::FormRegistry;
using vm::platform::MsgAnswer;
using vm::platform::SharedForms;
using vm::platform::testing::EveryEvent;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

struct Desk {
    FixedScreen screen{QSize(1280, 1024)};
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    ScriptedModal modal;
};

// The HDR window of an opened file, as the tone-mapping tests make it.
frmHDRI* hdrWindow(frmMain& main, int32_t w, int32_t h) {
    frmHDRI* window = hdrtest::addHdrWindow(main, w, h, hdrtest::makeRgbe(w, h));
    window->setWindowTitle(QStringLiteral("room.hdr | 100%"));
    return window;
}

// The user keeps the open windows (or browses for files) and every option
// but alignment, which the caller chooses: OK, OK.
void acceptMerge(ScriptedModal& modal, bool fromFiles, bool align) {
    modal.onShow("frmLoadLDR", [fromFiles](QDialog& d) {
        auto& loader = static_cast<frmLoadLDR&>(d);
        if (fromFiles) {
            loader.opt2Load->click();
            loader.btnLoad_Click();
        }
        loader.btnOK_Click();
    });
    modal.onShow("frmGenerateHDR", [align](QDialog& d) {
        auto& options = static_cast<frmGenerateHDR&>(d);
        options.chkAlign->setChecked(align);
        options.btnOK_Click();
    });
}

// Whether a window has been drawn since the watch began.
class DrawnWatch : public QObject {
public:
    explicit DrawnWatch(QWidget& window) { window.installEventFilter(this); }
    bool drawn = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) drawn = true;
        return false;
    }
};

// Runs look before each event that the event loop delivers (a queued call,
// a timer, a repaint): where a key the user pressed is taken in too, never
// in the middle of a call that shows a window.
class LoopEvents : public QObject {
public:
    explicit LoopEvents(std::function<void()> look) : look_(std::move(look)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (looking_ || (type != QEvent::MetaCall && type != QEvent::Timer && type != QEvent::UpdateRequest))
            return false;
        looking_ = true;
        look_();
        looking_ = false;
        return false;
    }

private:
    std::function<void()> look_;
    bool looking_ = false;
};

// A Radiance file of the test scene.
void writeRadiance(const QString& path, int32_t w, int32_t h) {
    const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(w, h);
    const int32_t exif[VM_EXIF_SLOTS] = {};
    if (vm_io_rgbe_write(path.toLocal8Bit().constData(), w, h, exif, 0, rgbe.data()) <= 0)
        vmtest::failedToWrite(path, errno);
}

// The loaded form of that name: looked up, never made, so a look between
// two events does not make a shared form while another part makes it.
template <class F>
const F* loadedForm(const char* name) {
    return qobject_cast<const F*>(FormRegistry::instance().findByName(QLatin1String(name)));
}

QStringList loadedFormNames() {
    QStringList names;
    for (const QWidget* form : FormRegistry::instance().forms()) names << vm::platform::formName(form);
    return names;
}

// Shows each dialog modal, as the program does, and acts in it from the
// dialog's own event loop. A dialog that is still open when the hang guard
// runs out is closed, and noted: a dialog nothing closes never holds the
// test.
class ModalForReal : public vm::platform::ModalShow {
public:
    using Act = std::function<void(QDialog&)>;
    explicit ModalForReal(Act act) : act_(std::move(act)), installed_(*this) {}
    void showModal(QDialog& dialog, QWidget*) override {
        dialog.setWindowModality(Qt::ApplicationModal);
        QTimer::singleShot(0, &dialog, [this, &dialog] { act_(dialog); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &dialog, [this, &dialog] {
            leftOpen = true;
            dialog.done(QDialog::Rejected);
        });
        guard.start(vmtest::kHangGuardMs);
        ++open;
        dialog.exec();
        --open;
    }
    int open = 0;  // dialogs whose modal show has not returned
    bool leftOpen = false;

private:
    Act act_;
    vm::platform::Installed<vm::platform::ModalShow> installed_;
};

// The close the window system sends for a window's close button or the
// taskbar's close, delivered as the platform delivers it.
void closeFromWindowSystem(QWidget& window) {
    QWindowSystemInterface::handleCloseEvent(window.windowHandle());
    QWindowSystemInterface::flushWindowSystemEvents();
}

// Acts at every message box shown while it lives, from the box's own event
// loop, as the user at the box does: the program's boxes are real ones
// meanwhile. Made before a watched main window (main_close.h), whose watch
// passes its questions on to these boxes; its act, which mostly needs the
// window, is given after. A box the act leaves open is closed as by its
// close box and noted, so that a fault never holds the test.
class UserAtBoxes : public QObject {
public:
    using Act = std::function<void(QMessageBox&)>;
    UserAtBoxes() : realBoxesInstalled_(realBoxes_) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~UserAtBoxes() override { QCoreApplication::instance()->removeEventFilter(this); }

    Act act;
    QStringList shown;  // the boxes' texts
    bool leftOpen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || event->type() != QEvent::Show || event->spontaneous()) return false;
        shown << box->text();
        QTimer::singleShot(0, box, [this, box] {
            QPointer<QMessageBox> open = box;
            if (act) act(*box);
            if (open && open->isVisible()) {
                leftOpen = true;
                open->reject();
            }
        });
        return false;
    }

private:
    vm::platform::QtMessageBoxes realBoxes_;
    vm::platform::Installed<vm::platform::MessageBoxes> realBoxesInstalled_;
};

// What the user saw right after a close from the window system.
struct SeenAfterTheClose {
    bool looked = false;
    bool dialogOpen = false;  // the question or Save As the click came at
    bool mainShown = false;
    int windowsBefore = 0;
    int windowsAfter = 0;
    qsizetype unloaded = 0;
};

}  // namespace

class QuitTest : public QObject {
    Q_OBJECT
private:
    vmtest::TemporaryFolder dir_;
    // Outside a user at the boxes, and a function's own script, no box.
    vm::platform::testing::UnexpectedMessageBoxes unexpectedBoxes_;

private slots:
    void initTestCase() {
        // The tone-mapping program is found on the path, as beside an installed application.
        qputenv("PATH", QByteArray(VM_TONEMAP_PROGRAM_DIR) + ':' + qgetenv("PATH"));
    }
    void cleanupTestCase() { SharedForms::destroyAll(); }

    void init() {
        vmtest::storeSetting(QString(), QStringLiteral("Path"), QStringLiteral(VM_DATA_DIR));
        vmtest::storeSetting(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate"),
                             QStringLiteral("NO"));
    }

    // Beenden while each road's work runs: the work is given up (or ends),
    // nothing is asked that a window without running work would not ask,
    // and the main window closes, once no work runs any more, with every
    // window and dialog gone. Tone mapping, both alignments, the batch and
    // conversion runs and large files run in a modal dialog, which holds the
    // menus and the main window's close back from the user meanwhile; the
    // scripted dialogs are not modal, so the quit reaches them here, as a
    // quit that comes anyway must end them too.
    void quitEndsTheProgramWhateverRuns_data() {
        QTest::addColumn<QString>("road");
        for (const char* road :
             {"merge from windows", "merge from files, aligned", "merge from files, while aligning",
              "average", "two-image blend", "automatic blend", "adjustable blend", "intensive blend",
              "intensive blend, strong", "tone mapping", "automatic alignment", "semi-automatic alignment",
              "tool step", "batch run", "conversion run", "large file"})
            QTest::newRow(road) << QString::fromLatin1(road);
    }
    void quitEndsTheProgramWhateverRuns() {
        QFETCH(QString, road);
        if (road == "large file") VM_SKIP_WITHOUT_QPROCESS();  // its tone mapping is a program
        Desk desk;
        WatchedMain main;
        main.show();  // progress bars show only in a visible window
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        bool workRanAtTheEnd = false;
        connect(&main, &frmMain::unloaded, this,
                [&] { workRanAtTheEnd = vm::platform::jobsRun() || vm::platform::programsRunning(); });

        // Each road: what starts it, and the sign that its own work runs.
        std::function<void()> start;
        std::function<bool()> running = [] { return vm::platform::jobsRun(); };
        QStringList expectedBoxes;
        std::function<QStringList()> leftFiles = [] { return QStringList(); };
        QStringList expectedFiles;
        const int w = 240, h = 160;
        if (road.startsWith("merge")) {
            const bool fromFiles = road.contains("files");
            // Open photographs large enough that their copy, made ready while
            // the dialogs were open, may still run when the merge is given up.
            const int size = fromFiles ? 1 : 12;
            const QStringList paths =
                brackettest::writeBracket(dir_.path(), brackettest::kThreeStops, w * size, h * size);
            if (fromFiles)
                desk.dialogs.choose(paths);
            else
                main.MDIForm_OLEDragDrop(paths);
            acceptMerge(desk.modal, fromFiles, road.contains("align"));
            // The search, with its status shown, rather than the reading before it.
            if (road.contains("while aligning"))
                running = [&main] {
                    const auto* window = lastWindow<frmHDRI>(main);
                    return vm::platform::jobsRun() && window &&
                           window->avancement[0]->text() == QStringLiteral("Ausrichten ...");
                };
            start = [&] { main.mnuGenerateHDR_Click(); };
        } else if (road.contains("blend") || road == "average") {
            blendtest::bracket(main, road == "two-image blend" ? 2 : 3, w, h);
            // The blends whose own window comes up first: its OK starts them.
            auto blendWith = [&](const char* name) {
                return [&main, &road, name] {
                    road == "two-image blend" ? main.mnuFast_Click() : main.mnuUeck_Click();
                    auto* window = blendtest::loaded<vm::blend::BlendDialogWindow>(name);
                    QVERIFY(window);
                    window->btnOK->click();
                };
            };
            if (road == "average") {
                start = [&] { main.mnuAverage_Click(); };
            } else if (road == "two-image blend") {
                start = blendWith("Form5");
            } else if (road == "automatic blend") {
                start = blendWith("Form6");
            } else if (road == "adjustable blend") {
                desk.modal.onShow("Form9", [](QDialog& d) { static_cast<Form9&>(d).btnOK->click(); });
                start = [&] { main.mnuGauss_Click(); };
            } else {
                const bool strong = road.contains("strong");
                desk.modal.onShow("Form10", [strong](QDialog& d) {
                    auto& dialog = static_cast<Form10&>(d);
                    (strong ? dialog.Option2 : dialog.Option1)->click();
                    dialog.btnOK->click();
                });
                start = [&] { main.mnuBlending_Click(); };
            }
        } else if (road == "tone mapping") {
            hdrWindow(main, w, h);
            desk.modal.onShow("frmTM", [](QDialog& d) { static_cast<frmTM&>(d).btnOK_Click(); });
            running = [] {
                const auto* dialog = loadedForm<frmTM>("frmTM");
                return vm::platform::jobsRun() && dialog && dialog->fullSizeRunning();
            };
            start = [&] { main.mnuTM_Click(); };
        } else if (road == "automatic alignment") {
            blendtest::bracket(main, 3, w, h);
            desk.modal.onShow("frmAutoAlign",
                              [](QDialog& d) { static_cast<frmAutoAlign&>(d).btnOK_Click(); });
            running = [] {
                const auto* dialog = loadedForm<frmAutoAlign>("frmAutoAlign");
                return vm::platform::jobsRun() && dialog && dialog->isRunning();
            };
            start = [&] { main.mnuAlignAuto_Click(); };
            expectedBoxes << "Hinweis";  // the command's own question first
        } else if (road == "semi-automatic alignment") {
            blendtest::bracket(main, 2, w, h);
            desk.modal.onShow("frmAlign", [](QDialog& d) {
                auto& align = static_cast<frmAlign&>(d);
                // The same two details marked in both pictures.
                align.cpSrcA = align.cpRefA = {40, 40};
                align.cpSrcB = align.cpRefB = {200, 120};
                align.btnOK_Click();
            });
            // The search, not the copying of the pictures as the window opens.
            running = [] {
                const auto* dialog = loadedForm<frmAlign>("frmAlign");
                return vm::platform::jobsRun() && dialog && dialog->isRunning() &&
                       dialog->btnStop->isEnabled();
            };
            start = [&] { main.mnuAlign_Click(); };
            expectedBoxes << "Hinweis";
        } else if (road == "tool step") {
            blendtest::bracket(main, 1, 3000, 2000);
            start = [&] { main.mnuRotate90_Click(); };
            // The turn ends as it would: the photograph it changed asks, as any changed one does.
            desk.boxes.answer(MsgAnswer::No);
            expectedBoxes << "Vor dem";
        } else if (road == "batch run") {
            const QString folder = dir_.filePath(QStringLiteral("batch"));
            batchtest::writeJpegSets(folder, 2, w, h);
            desk.modal.onShow("frmBatch", [folder](QDialog& d) {
                auto& batch = static_cast<frmBatch&>(d);
                batch.setSourcePath(folder);
                batch.chkAverage->setChecked(true);
                batch.btnOK_Click();
            });
            running = [] {
                const auto* window = loadedForm<frmBatch>("frmBatch");
                return vm::platform::jobsRun() && window && window->isRunning();
            };
            start = [&] { main.mnuBatch_Click(); };
        } else if (road == "conversion run") {
            const QString folder = dir_.filePath(QStringLiteral("convert"));
            QVERIFY(vmtest::makeFolder(folder));
            for (const char* name : {"a.tif", "b.tif", "c.tif"})
                batchtest::writeTiff(QDir(folder).filePath(name), w, h, 16, 3, 0);
            desk.modal.onShow("frmConvert", [folder](QDialog& d) {
                auto& convert = static_cast<frmConvert&>(d);
                convert.setSourcePath(folder);
                convert.chkConvert2HDR->setChecked(true);
                convert.cmbToHDR->setCurrentText(QStringLiteral("Radiance RGBE"));
                convert.btnOK_Click();
            });
            running = [] {
                const auto* window = loadedForm<frmConvert>("frmConvert");
                return vm::platform::jobsRun() && window && window->isRunning();
            };
            start = [&] { main.mnuBatchConvert_Click(); };
        } else if (road == "large file") {
            const QString folder = dir_.filePath(QStringLiteral("large"));
            QVERIFY(vmtest::makeFolder(folder));
            const QString source = QDir(folder).filePath(QStringLiteral("room.hdr"));
            writeRadiance(source, 1600, 1200);
            desk.dialogs.choose({source});
            desk.dialogs.choose({QDir(folder).filePath(QStringLiteral("room.tif"))});
            // The program is ended: neither its result nor its unfinished
            // file stays beside the source and the settings the run wrote.
            leftFiles = [folder] { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
            expectedFiles = QStringList{QStringLiteral("room.hdr"), QStringLiteral("room.xmp")};
            auto loadAndOk = [](QDialog& d) {
                auto& large = static_cast<frmLargeFile&>(d);
                large.btnLoad_Click();
                large.btnOK_Click();
            };
            desk.modal.onShow("frmLargeFile", loadAndOk);  // the source and its preview
            desk.modal.onShow("frmTM", [](QDialog& d) { static_cast<frmTM&>(d).btnOK_Click(); });
            desk.modal.onShow("frmLargeFile", loadAndOk);  // the result's name, and the run
            running = [] {
                const auto* window = loadedForm<frmLargeFile>("frmLargeFile");
                return vm::platform::programsRunning() && window && window->running();
            };
            start = [&] { main.mnuLargeFile_Click(); };
        }

        bool quitSent = false;
        {
            EveryEvent probe([&] {
                if (quitSent || !running()) return;
                quitSent = true;
                main.mnuFileExit->trigger();  // Beenden
            });
            start();
        }
        QVERIFY2(quitSent, "the work ended before the quit could be sent");
        VM_WAIT_FOR_QUIT_END(main, vmtest::kHangGuardMs);
        QCOMPARE(unloaded.size(), 1);
        QVERIFY2(!workRanAtTheEnd, "the program ended while work still ran");
        QVERIFY(!vm::platform::jobsRun());
        blendtest::settle();
        QCOMPARE(windowCount(main), 0);
        QCOMPARE(loadedFormNames(), QStringList());
        QStringList shown;
        for (const auto& box : desk.boxes.shown) shown << box.text.left(7);
        QCOMPARE(shown, expectedBoxes);
        QCOMPARE(leftFiles(), expectedFiles);
    }

    // The work is given up first; then a window without running work asks
    // its question, and its Abbrechen keeps the program running with the
    // windows left. The next Beenden ends it.
    void cancelAfterTheWorkWasGivenUpKeepsTheProgram() {
        Desk desk;
        WatchedMain main;
        auto* unsaved = hdrWindow(main, 60, 40);
        unsaved->DejaSauve = false;
        blendtest::bracket(main, 3, 240, 160);
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        desk.boxes.answer(MsgAnswer::Cancel);  // "Vor dem Schließen abspeichern?"
        bool quitSent = false;
        {
            EveryEvent probe([&] {
                if (quitSent || !vm::platform::jobsRun()) return;
                quitSent = true;
                main.mnuFileExit->trigger();
            });
            main.mnuAverage_Click();
        }
        QVERIFY(quitSent);
        VM_WAIT_FOR_QUIT_END(main, vmtest::kHangGuardMs);
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text, QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\nroom.hdr"));
        QCOMPARE(unloaded.size(), 0);
        QVERIFY(FormRegistry::instance().isLoaded(unsaved));
        auto* average = blendtest::loaded<vm::blend::BlendWindow>("Form2");
        QVERIFY(average);
        QVERIFY2(!average->hasResult(), "the average was not given up before the question");

        desk.boxes.answer(MsgAnswer::No);
        main.mnuFileExit->trigger();
        QCOMPARE(unloaded.size(), 1);
        QCOMPARE(desk.boxes.shown.size(), 2);
        blendtest::settle();
        QCOMPARE(windowCount(main), 0);
    }

    // Abbrechen at any question of the end keeps every window, the ones
    // before it in the window order too, and the program running with its
    // menus given back; the next end asks every question again, once. By
    // Beenden or by the main window's close button alike.
    void cancelAtAnyQuestionKeepsEveryWindow_data() {
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<bool>("changedPhotograph");  // the first photograph asks too, answered Nein
        QTest::newRow("Beenden") << false << false;
        QTest::newRow("close button") << true << false;
        QTest::newRow("Beenden, Nein at a changed photograph first") << false << true;
    }
    void cancelAtAnyQuestionKeepsEveryWindow() {
        QFETCH(bool, closeButton);
        QFETCH(bool, changedPhotograph);
        Desk desk;
        WatchedMain main;
        main.show();
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        std::vector<Form1*> photographs = blendtest::bracket(main, 3, 60, 40);
        main.mnuAverage_Click();  // an unsaved Mittelwert after them
        auto* average = blendtest::loaded<vm::blend::BlendWindow>("Form2");
        QVERIFY(average && average->hasResult() && !average->DejaSauve);
        if (changedPhotograph) {
            photographs[0]->DejaSauve = false;  // as a step leaves it
            desk.boxes.answer(MsgAnswer::No);
        }
        desk.boxes.answer(MsgAnswer::Cancel);
        auto quit = [&] { closeButton ? void(main.close()) : main.mnuFileExit->trigger(); };
        quit();
        VM_WAIT_FOR_QUIT_END(main, vmtest::kSignMs);

        const int questions = changedPhotograph ? 2 : 1;
        QCOMPARE(desk.boxes.shown.size(), questions);
        QCOMPARE(desk.boxes.shown.last().text,
                 QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\nMittelwert"));
        QCOMPARE(unloaded.size(), 0);
        blendtest::settle();
        QCOMPARE(windowCount(main), 4);
        for (Form1* photograph : photographs) QVERIFY(FormRegistry::instance().isLoaded(photograph));
        QVERIFY(FormRegistry::instance().isLoaded(average));
        QVERIFY2(main.menuBar()->isEnabled(), "the refusal did not give the menus back");
        QVERIFY2(!QApplication::overrideCursor(), "the refusal did not give the pointer back");

        for (int i = 0; i < questions; ++i) desk.boxes.answer(MsgAnswer::No);
        quit();
        VM_WAIT_FOR_QUIT_END(main, vmtest::kSignMs);
        QCOMPARE(desk.boxes.shown.size(), 2 * questions);
        QCOMPARE(unloaded.size(), 1);
        blendtest::settle();
        QCOMPARE(windowCount(main), 0);
    }

    // The answers of an end that Abbrechen stopped go with it: after Nein
    // at photograph A and Abbrechen at B, Ctrl+W on A alone asks again.
    void aCancelledEndForgetsItsAnswers() {
        Desk desk;
        WatchedMain main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, vmtest::kHangGuardMs));
        std::vector<Form1*> photographs = blendtest::bracket(main, 2, 60, 40);
        // Both changed, as a step leaves them: Nein at A, Abbrechen at B.
        for (Form1* photograph : photographs) photograph->DejaSauve = false;
        desk.boxes.answer(MsgAnswer::No);
        desk.boxes.answer(MsgAnswer::Cancel);
        main.mnuFileExit->trigger();
        VM_WAIT_FOR_QUIT_END(main, vmtest::kSignMs);
        QCOMPARE(desk.boxes.shown.size(), 2);
        QCOMPARE(windowCount(main), 2);

        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(photographs[0]->parentWidget()));
        desk.boxes.answer(MsgAnswer::Cancel);
        QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_W));
        QCOMPARE(desk.boxes.shown.size(), 3);
        QCOMPARE(desk.boxes.shown[2].text, QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\nbild0.jpg"));
        QVERIFY(FormRegistry::instance().isLoaded(photographs[0]));
        closeAll(main);
    }

    // Each question shows which window it is about, however the windows
    // stood: the window is in front and active while it is asked (restored
    // when it or the main window is minimised, above a maximised one), and
    // the box names it below the question, by its caption without the zoom.
    // At Beenden, the main window's close, Close All and the close of a
    // window behind another. After Abbrechen the windows stay as they then
    // stood.
    void eachQuestionShowsItsWindow_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("stood");  // how the windows that ask stood
        for (const char* command :
             {"Beenden", "close button", "Schließen Alle", "close of a window behind"}) {
            for (const char* stood : {"behind a maximised window", "minimised"})
                QTest::addRow("%s, %s", command, stood) << command << stood;
        }
        // The main window's close as the taskbar asks for it.
        QTest::newRow("close button, main window minimised") << "close button"
                                                             << "main window minimised";
        QTest::newRow("close from the taskbar, maximised main window minimised")
            << "close from the taskbar"
            << "maximised main window minimised";
    }
    void eachQuestionShowsItsWindow() {
        QFETCH(QString, command);
        QFETCH(QString, stood);
        // At each box: the caption of the active window in front, or what it is instead.
        struct SeenAtBoxes : ScriptedMessageBoxes {
            QMdiArea* area = nullptr;
            QStringList inFront;
            QList<bool> mainMaximised;  // at each box
            MsgAnswer show(QWidget* owner, const QString& text, const QString& title,
                           vm::platform::MsgIcon icon, vm::platform::MsgButtons buttons) override {
                inFront << seen();
                mainMaximised << area->window()->isMaximized();
                return ScriptedMessageBoxes::show(owner, text, title, icon, buttons);
            }
            QString seen() const {
                if (area->window()->isMinimized()) return QStringLiteral("main window minimised");
                QMdiSubWindow* frame = area->activeSubWindow();
                if (!frame) return QStringLiteral("no active window");
                if (frame->isMinimized()) return QStringLiteral("minimised");
                if (area->subWindowList(QMdiArea::StackingOrder).last() != frame)
                    return QStringLiteral("behind another window");
                return Module2::CaptionBase(frame->widget()->windowTitle()).trimmed();
            }
        } boxes;
        ScriptedFileDialogs dialogs;
        WatchedMain main;
        boxes.area = main.mdiArea();
        main.show();
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        Form1* photograph = blendtest::bracket(main, 1, 60, 40).front();
        photograph->DejaSauve = false;  // as a step leaves it
        frmHDRI* hdr = hdrWindow(main, 60, 40);
        hdr->DejaSauve = false;
        // In front: a photograph that asks nothing.
        Form1* front = blendtest::addSource(main, QStringLiteral("vorn.jpg"), 2, 60, 40);
        auto frameOf = [](QWidget* window) { return qobject_cast<QMdiSubWindow*>(window->parentWidget()); };
        if (stood == "minimised") {
            frameOf(photograph)->showMinimized();
            frameOf(hdr)->showMinimized();
            main.mdiArea()->setActiveSubWindow(frameOf(front));
        } else {
            frameOf(front)->showMaximized();
        }
        QCOMPARE(boxes.seen(), QStringLiteral("vorn.jpg"));
        if (stood == "maximised main window minimised") main.showMaximized();
        if (stood.endsWith("main window minimised")) main.showMinimized();

        QStringList asked{QStringLiteral("bild0.jpg"), QStringLiteral("room.hdr")};
        if (command == "close of a window behind") {
            asked.removeFirst();
            boxes.answer(MsgAnswer::Cancel);
            vm::platform::unloadForm(hdr);
        } else {
            boxes.answer(MsgAnswer::No);
            boxes.answer(MsgAnswer::Cancel);
            if (command == "Beenden")
                main.mnuFileExit->trigger();
            else if (command == "close button")
                main.close();
            else if (command == "close from the taskbar")
                closeFromWindowSystem(main);
            else
                main.mnuCloseAll_Click();
        }
        VM_WAIT_FOR(boxes.shown.size() == asked.size(), vmtest::kSignMs, "the questions were not asked");
        VM_WAIT_FOR_QUIT_END(main, vmtest::kSignMs);
        QCOMPARE(unloaded.size(), 0);
        QCOMPARE(boxes.inFront, asked);
        // Back as it was before it was minimised: a maximised main window maximised.
        if (stood.startsWith("maximised")) QCOMPARE(boxes.mainMaximised, QList<bool>(asked.size(), true));
        QStringList texts;
        for (const QString& name : asked)
            texts << QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\n") + name;
        QStringList shown;
        for (const auto& box : boxes.shown) shown << box.text;
        QCOMPARE(shown, texts);
        QCOMPARE(boxes.seen(), QStringLiteral("room.hdr"));  // as it stood at Abbrechen
        QVERIFY(FormRegistry::instance().isLoaded(hdr));
        closeAll(main);
    }

    // Ja at the end's question opens the window's Speichern unter, which
    // takes the user's keys as it does outside the end: the first letter of
    // a file in the folder drops the name completion down, and the letters
    // after it, Escape and Abbrechen reach the dialog through it. Return
    // saves the picture and the program ends; Escape at the completion and
    // then Abbrechen keep every window. For each Save As a question opens.
    void saveAsOfTheEndTakesTheKeys_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("suffix");  // of the format the dialog proposes
        QTest::addColumn<bool>("saved");
        for (const auto& [kind, suffix] : {std::pair{"photograph", "jpg"}, std::pair{"Mittelwert", "jpg"},
                                           std::pair{"HDR", "hdr"}, std::pair{"two-image blend", "jpg"}}) {
            QTest::addRow("%s, Return saves", kind) << kind << suffix << true;
            QTest::addRow("%s, Escape and Abbrechen", kind) << kind << suffix << false;
        }
    }
    void saveAsOfTheEndTakesTheKeys() {
        QFETCH(QString, kind);
        QFETCH(QString, suffix);
        QFETCH(bool, saved);
        FixedScreen screen{QSize(1280, 1024)};
        ScriptedMessageBoxes boxes;
        ScriptedModal modal;
        vmtest::TemporaryFolder folder;
        for (const char* name : {"abend.jpg", "abend.hdr"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString usedBefore = Module1::LastUsedFolder;
        Module1::LastUsedFolder = folder.path() + u'/';
        WatchedMain main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, vmtest::kHangGuardMs));
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        const int w = 60, h = 40;
        if (kind == "photograph") {
            blendtest::bracket(main, 1, w, h).front()->DejaSauve = false;  // as a step leaves it
        } else if (kind == "Mittelwert") {
            blendtest::bracket(main, 3, w, h);
            main.mnuAverage_Click();
            auto* average = blendtest::loaded<vm::blend::BlendWindow>("Form2");
            QVERIFY(average && average->hasResult());
        } else if (kind == "HDR") {
            hdrWindow(main, w, h)->DejaSauve = false;
        } else {
            blendtest::bracket(main, 2, w, h);
            main.mnuFast_Click();
            auto* blend = blendtest::loaded<vm::blend::BlendDialogWindow>("Form5");
            QVERIFY(blend);
            blend->btnOK->click();
            QVERIFY(blend->hasResult());
        }
        const int windows = windowCount(main);
        boxes.answer(MsgAnswer::Yes);  // "Vor dem Schließen abspeichern?"

        using namespace atdialog;
        UserAtFileDialogs user(QStringLiteral("a"), [saved](QFileDialog& dialog) -> QString {
            press(dialog, Qt::Key_A, Qt::ControlModifier);  // the proposed name, to be typed over
            type(dialog, QStringLiteral("a"));
            if (!QTest::qWaitFor([&] { return completionShown(dialog); }, vmtest::kHangGuardMs))
                return QStringLiteral("no completion dropped down at the first letter");
            if (saved) {
                type(dialog, QStringLiteral("bend"));  // the completion still offers "abend.*"
                if (nameBox(dialog)->text() != QLatin1String("abend"))
                    return QStringLiteral("the letters typed at the completion gave \"%1\"")
                        .arg(nameBox(dialog)->text());
                type(dialog, QStringLiteral("licht"));
                press(dialog, Qt::Key_Return);
                return {};
            }
            press(dialog, Qt::Key_Escape);
            if (completionShown(dialog)) return QStringLiteral("Escape left the completion open");
            if (!dialog.isVisible()) return QStringLiteral("Escape closed the dialog, not the completion");
            click(dialog, QDialogButtonBox::Cancel);
            return {};
        });
        main.mnuFileExit->trigger();  // Beenden
        Module1::LastUsedFolder = usedBefore;
        VM_WAIT_FOR_QUIT_END(main, vmtest::kSignMs);
        QCOMPARE(user.shown, 1);
        QVERIFY2(user.failure.isEmpty(), qPrintable(user.failure));
        QCOMPARE(boxes.shown.size(), 1);
        if (saved) {
            QCOMPARE(unloaded.size(), 1);
            QVERIFY(QFileInfo(folder.filePath("abendlicht." + suffix)).size() > 0);
            return;
        }
        QCOMPARE(unloaded.size(), 0);
        blendtest::settle();
        QCOMPARE(windowCount(main), windows);
        QVERIFY(!QFileInfo::exists(folder.filePath("abendlicht." + suffix)));
        QVERIFY2(main.menuBar()->isEnabled(), "the refusal did not give the menus back");
        closeAll(main);
    }

    // From Beenden on, while the running merge is being given up, nothing
    // new starts: the menus are greyed, the pointer is busy, Ctrl+O opens no
    // Öffnen and a dropped photograph no window. The end then comes; or Abbrechen at a question gives
    // everything back, and Ctrl+O opens Öffnen again.
    void nothingNewStartsBetweenBeendenAndTheEnd_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the end comes") << false;
        QTest::newRow("Abbrechen gives everything back") << true;
    }
    void nothingNewStartsBetweenBeendenAndTheEnd() {
        QFETCH(bool, refused);
        Desk desk;
        WatchedMain main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, vmtest::kHangGuardMs));
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        if (refused) {
            hdrWindow(main, 60, 40)->DejaSauve = false;
            desk.boxes.answer(MsgAnswer::Cancel);
        }
        // Large enough that the merge's step goes on for a while after Beenden.
        const QStringList bracket = brackettest::writeBracket(dir_.path(), brackettest::kThreeStops, 2400, 1600);
        desk.dialogs.choose(bracket);
        acceptMerge(desk.modal, true, false);

        bool quitSent = false, keyPressed = false, menusGreyed = false, busy = false;
        qsizetype opensBefore = 0, opensAfter = 0;
        int windowsBefore = 0, windowsAfterDrop = 0;
        {
            EveryEvent probe([&] {
                const auto* window = lastWindow<frmHDRI>(main);
                if (!quitSent) {
                    if (!vm::platform::jobsRun() || !window ||
                        window->avancement[0]->text() != QStringLiteral("Erzeuge HDR Bild ..."))
                        return;
                    quitSent = true;
                    main.mnuFileExit->trigger();  // Beenden
                    return;
                }
                if (keyPressed || !vm::platform::jobsRun()) return;
                // The keys go to the main window, as the user's would.
                if (QApplication::activeWindow() != &main) {
                    main.activateWindow();
                    return;
                }
                keyPressed = true;  // while the quit waits for the merge's step to end
                menusGreyed = !main.menuBar()->isEnabled();
                busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                opensBefore = desk.dialogs.opened.size();
                QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_O));
                opensAfter = desk.dialogs.opened.size();
                windowsBefore = windowCount(main);
                QMimeData photograph;
                photograph.setUrls({QUrl::fromLocalFile(bracket.first())});
                QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &photograph, Qt::LeftButton,
                                      Qt::NoModifier);
                QCoreApplication::sendEvent(&main, &enter);
                QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &photograph, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(&main, &drop);
                windowsAfterDrop = windowCount(main);
            });
            main.mnuGenerateHDR_Click();
        }
        QVERIFY2(quitSent, "the merge ended before Beenden could be sent");
        QVERIFY2(keyPressed, "the merge's step ended before a key could reach the program");
        QVERIFY2(menusGreyed, "the menus stood as if idle");
        QVERIFY2(busy, "the pointer stood as if idle");
        QCOMPARE(opensAfter, opensBefore);
        QCOMPARE(windowsAfterDrop, windowsBefore);  // a photograph dropped on the program opens nothing
        if (!refused) {
            VM_WAIT_FOR_QUIT_END(main, vmtest::kHangGuardMs);
            QCOMPARE(unloaded.size(), 1);
            QVERIFY(desk.boxes.shown.isEmpty());
            QVERIFY(!QApplication::overrideCursor());
            return;
        }
        VM_WAIT_FOR_QUIT_END(main, vmtest::kHangGuardMs);
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(unloaded.size(), 0);
        QVERIFY(main.menuBar()->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
        main.activateWindow();  // from the merge's dialogs
        QVERIFY(QTest::qWaitForWindowActive(&main, vmtest::kHangGuardMs));
        QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(desk.dialogs.opened.size(), opensBefore + 1);  // Öffnen, which the user cancels
        closeAll(main);
    }

    // Close All during a merge names the merge's window in its note by the
    // caption it keeps (the bracket's name from the start), and that window
    // stays and gets its image; the other windows stay too (the photographs
    // a merge from open windows has not read yet among them). As the merge
    // begins, before its first step has run, and once its window shows a
    // step (reading the photographs, or a later one: open windows are read
    // in one call of the window's thread, which may follow the status at
    // once).
    void closeAllKeepsTheWindowItsNoteNames_data() {
        QTest::addColumn<bool>("fromFiles");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("from files, as it begins") << true << true;
        QTest::newRow("from files, at work") << true << false;
        QTest::newRow("from open windows, as it begins") << false << true;
        QTest::newRow("from open windows, at work") << false << false;
    }
    void closeAllKeepsTheWindowItsNoteNames() {
        QFETCH(bool, fromFiles);
        QFETCH(bool, atOnce);
        Desk desk;
        WatchedMain main;
        const QStringList paths = brackettest::writeBracket(dir_.path(), brackettest::kThreeStops, 160, 120);
        if (fromFiles)
            desk.dialogs.choose(paths);
        else
            main.MDIForm_OLEDragDrop(paths);
        const int photographs = windowCount(main);
        acceptMerge(desk.modal, fromFiles, false);
        bool asked = false;
        // The caption of the merge's window when Close All was chosen (the
        // photographs it copies refuse to close as well, but the note names
        // the merge).
        QString named;
        {
            EveryEvent probe([&] {
                auto* window = lastWindow<frmHDRI>(main);
                if (asked || !window || !window->workRuns()) return;
                if (!atOnce && window->avancement[0]->text().isEmpty()) return;
                asked = true;
                named = window->windowTitle();
                main.mnuCloseAll_Click();
            });
            main.mnuGenerateHDR_Click();
        }
        QVERIFY(asked);
        QCOMPARE(named, QStringLiteral("IMG_0001_2_3"));
        QStringList shown;
        for (const auto& box : desk.boxes.shown) shown << box.text;
        QCOMPARE(shown,
                 QStringList{
                     QStringLiteral("Das Fenster \"%1\" kann jetzt nicht geschlossen werden.").arg(named)});
        blendtest::settle();
        QCOMPARE(windowCount(main), photographs + 1);
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window && !window->parentWidget()->isHidden());
        QCOMPARE(window->isResult, int16_t(2));
        QCOMPARE(window->iMax, 160);
        QCOMPARE(window->windowTitle(), named);
        window->DejaSauve = true;
        closeAll(main);
    }

    // Ctrl+W pressed as a command's new window comes up, before it is
    // drawn, closes the window the user is looking at: the new window takes
    // the keyboard only once it has been drawn, and then gets its image.
    void closeKeyBeforeTheNewWindowIsDrawnClosesTheWindowSeen_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("HDR erzeugen") << QStringLiteral("HDR erzeugen");
        QTest::newRow("Mittelwert") << QStringLiteral("Mittelwert");
    }
    void closeKeyBeforeTheNewWindowIsDrawnClosesTheWindowSeen() {
        QFETCH(QString, command);
        Desk desk;
        WatchedMain main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, vmtest::kHangGuardMs));
        const int w = 240, h = 160;
        // The window in front, which is no source of the command's work.
        QPointer<QWidget> seen;
        std::function<void()> start;
        std::function<bool(QWidget*)> isResult;
        if (command == QLatin1String("HDR erzeugen")) {
            Form1* photograph = blendtest::bracket(main, 1, w, h).front();
            photograph->DejaSauve = true;  // as opened from its file
            seen = photograph;
            desk.dialogs.choose(brackettest::writeBracket(dir_.path(), brackettest::kThreeStops, w, h));
            acceptMerge(desk.modal, true, false);
            start = [&] { main.mnuGenerateHDR_Click(); };
            isResult = [](QWidget* window) {
                auto* hdr = qobject_cast<frmHDRI*>(window);
                return hdr && hdr->isResult == 2;
            };
        } else {
            blendtest::bracket(main, 3, w, h);
            seen = hdrWindow(main, 60, 40);
            start = [&] { main.mnuAverage_Click(); };
            isResult = [](QWidget* window) {
                auto* average = qobject_cast<vm::blend::BlendWindow*>(window);
                return average && average->hasResult();
            };
        }
        const int framesBefore = windowCount(main);

        QPointer<QMdiSubWindow> newFrame;
        std::unique_ptr<DrawnWatch> newFrameDrawn;
        bool keyPressed = false;
        bool activeUndrawn = false;
        {
            LoopEvents keys([&] {
                if (!newFrame) {
                    const QList<QMdiSubWindow*> frames = main.mdiArea()->subWindowList();
                    if (frames.size() <= framesBefore) return;
                    newFrame = frames.last();
                    newFrameDrawn = std::make_unique<DrawnWatch>(*newFrame);
                }
                if (!newFrame->isVisible() || newFrameDrawn->drawn) return;
                activeUndrawn |= main.mdiArea()->activeSubWindow() == newFrame;
                if (keyPressed) return;
                keyPressed = true;
                QWidget* keyboard = QApplication::focusWidget();
                QTest::keySequence(keyboard ? keyboard : &main, QKeySequence(Qt::CTRL | Qt::Key_W));
            });
            start();
        }
        QVERIFY2(keyPressed, "the new window was drawn before a key could reach the program");
        QVERIFY2(!activeUndrawn, "the new window had the keyboard before it was drawn");
        blendtest::settle();
        QVERIFY2(!seen, "the window the user saw is still open");
        QVERIFY2(newFrame, "Ctrl+W closed the new window, which the user had not seen");
        QVERIFY(isResult(newFrame->widget()));
        QTRY_COMPARE_WITH_TIMEOUT(main.mdiArea()->activeSubWindow(), newFrame.data(), vmtest::kHangGuardMs);
        closeAll(main);
    }
    // The quit ends only by the user's answers: a close from the window
    // system (the main window's close button, the taskbar's close) while
    // the quit's question, or the Save As behind its Ja, is open changes
    // nothing. The question or the dialog stays, every window stays, and
    // the answer then does what it does without the click: Nein, or a name
    // and Return, ends the program; Abbrechen keeps every window. After
    // Beenden, after the main window's own close, and after Beenden while
    // a merge runs, which the quit gives up before it asks.
    void aCloseFromTheWindowSystemDuringTheQuitChangesNothing_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("inSaveAs");  // the click comes at the Save As behind Ja
        QTest::addColumn<bool>("kept");      // the answer afterwards is Abbrechen
        for (const char* start : {"Beenden", "close button", "Beenden during a merge"}) {
            QTest::addRow("%s, at the question, then Nein", start) << start << false << false;
            QTest::addRow("%s, at the question, then Abbrechen", start) << start << false << true;
            QTest::addRow("%s, at the Save As, then Return", start) << start << true << false;
            QTest::addRow("%s, at the Save As, then Abbrechen", start) << start << true << true;
        }
    }
    void aCloseFromTheWindowSystemDuringTheQuitChangesNothing() {
        QFETCH(QString, start);
        QFETCH(bool, inSaveAs);
        QFETCH(bool, kept);
        FixedScreen screen{QSize(1280, 1024)};
        ScriptedModal modal;  // the merge's dialogs; the questions and the Save As are the real ones
        vmtest::TemporaryFolder folder;
        {
            QFile listed(folder.filePath(QStringLiteral("abend.jpg")));  // the Save As lists a name
            QVERIFY(listed.open(QIODevice::WriteOnly));
        }
        const QString usedBefore = Module1::LastUsedFolder;
        UserAtBoxes boxes;
        WatchedMain main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, vmtest::kHangGuardMs));
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        const bool merge = start.contains("merge");
        if (merge)  // photographs opened from their files, which the merge reads from their windows
            main.MDIForm_OLEDragDrop(
                brackettest::writeBracket(dir_.path(), brackettest::kThreeStops, 240, 160));
        else
            blendtest::bracket(main, 2, 60, 40);
        main.mnuAverage_Click();  // an unsaved Mittelwert, which the quit asks about
        auto* average = blendtest::loaded<vm::blend::BlendWindow>("Form2");
        QVERIFY(average && average->hasResult());
        const int windows = windowCount(main);
        Module1::LastUsedFolder = folder.path() + u'/';  // where the Save As opens

        SeenAfterTheClose seen;
        auto lookAfterTheClose = [&](QWidget& dialog) {
            seen.windowsBefore = windowCount(main);
            closeFromWindowSystem(main);
            seen.looked = true;
            seen.dialogOpen = dialog.isVisible();
            seen.mainShown = main.isVisible() && main.windowHandle() && main.windowHandle()->isVisible();
            seen.windowsAfter = windowCount(main);
            seen.unloaded = unloaded.size();
        };
        boxes.act = [&](QMessageBox& box) {
            if (!box.text().startsWith(QStringLiteral("Vor dem Schließen abspeichern?"))) return;
            if (!inSaveAs) lookAfterTheClose(box);
            const QMessageBox::StandardButton answer =
                inSaveAs ? QMessageBox::Yes : (kept ? QMessageBox::Cancel : QMessageBox::No);
            if (QAbstractButton* button = box.button(answer)) QTest::mouseClick(button, Qt::LeftButton);
        };
        using namespace atdialog;
        UserAtFileDialogs user(QStringLiteral("a"), [&](QFileDialog& dialog) -> QString {
            lookAfterTheClose(dialog);
            if (kept) {
                click(dialog, QDialogButtonBox::Cancel);
                return {};
            }
            press(dialog, Qt::Key_A, Qt::ControlModifier);  // the proposed name, to be typed over
            type(dialog, QStringLiteral("mittel"));
            press(dialog, Qt::Key_Return);
            return {};
        });

        if (start == "Beenden") {
            main.mnuFileExit->trigger();
        } else if (start == "close button") {
            closeFromWindowSystem(main);
        } else {
            acceptMerge(modal, false, false);
            bool quitSent = false;
            {
                EveryEvent probe([&] {
                    if (quitSent || !vm::platform::jobsRun() || !lastWindow<frmHDRI>(main)) return;
                    quitSent = true;
                    main.mnuFileExit->trigger();  // Beenden
                });
                main.mnuGenerateHDR_Click();
            }
            QVERIFY2(quitSent, "the merge ended before Beenden could be sent");
        }
        const QString quitFault = main.waitForQuitEnd(vmtest::kHangGuardMs);
        Module1::LastUsedFolder = usedBefore;
        QVERIFY2(quitFault.isEmpty(), qPrintable(quitFault));
        QVERIFY2(seen.looked, "the quit's question or Save As never came");
        QVERIFY2(seen.dialogOpen, "the close from the window system closed the quit's question or Save As");
        QVERIFY2(seen.mainShown, "the close from the window system closed the main window");
        QCOMPARE(seen.unloaded, 0);
        QCOMPARE(seen.windowsAfter, seen.windowsBefore);
        QVERIFY2(!boxes.leftOpen, "the question did not take the answer");
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(user.shown, inSaveAs ? 1 : 0);
        QVERIFY2(user.failure.isEmpty(), qPrintable(user.failure));
        const bool saved = inSaveAs && !kept;
        QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("mittel.jpg"))).size() > 0, saved);
        if (!kept) {
            QCOMPARE(unloaded.size(), 1);
            blendtest::settle();
            QCOMPARE(windowCount(main), 0);
            return;
        }
        QCOMPARE(unloaded.size(), 0);
        blendtest::settle();
        QCOMPARE(windowCount(main), windows);
        QVERIFY(FormRegistry::instance().isLoaded(average));
        QVERIFY2(main.isVisible(), "the main window went although every window stayed");
        QVERIFY2(main.menuBar()->isEnabled(), "the refusal did not give the menus back");
        closeAll(main);
    }

    // Nein at the floating-point TIFF warning goes back to the Save As, in
    // the folder and with the name chosen (without the extension, which
    // the type picked next gives it) and at the type chosen: the user picks
    // another type there, the HDR image is written in it, and the command
    // goes on as after any save (the quit to its end). Abbrechen there ends
    // the save as before: nothing is written and the window stays unsaved.
    void neinAtTheFloatTiffWarningGoesBackToTheSaveAs_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("cancelled");  // Abbrechen at the Save As that comes back
        for (const char* command : {"Beenden", "Speichern unter"}) {
            QTest::addRow("%s, another type", command) << command << false;
            QTest::addRow("%s, Abbrechen", command) << command << true;
        }
    }
    void neinAtTheFloatTiffWarningGoesBackToTheSaveAs() {
        QFETCH(QString, command);
        QFETCH(bool, cancelled);
        Desk desk;
        vmtest::TemporaryFolder folder;
        WatchedMain main;
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        frmHDRI* hdr = hdrWindow(main, 24, 16);
        hdr->DejaSauve = false;
        const bool quit = command == "Beenden";
        if (quit) desk.boxes.answer(MsgAnswer::Yes);  // "Vor dem Schließen abspeichern?"
        desk.boxes.answer(MsgAnswer::No);             // no floating-point TIFF
        desk.dialogs.choose({folder.filePath(QStringLiteral("nacht.tif"))}, 4);
        if (cancelled)
            desk.dialogs.cancel();
        else
            desk.dialogs.choose({folder.filePath(QStringLiteral("nacht"))}, 1);  // Radiance RGBE
        quit ? main.mnuFileExit->trigger() : main.mnuFileSaveAs_Click();
        VM_WAIT_FOR_QUIT_END(main, vmtest::kSignMs);

        QCOMPARE(desk.dialogs.saved.size(), 2);
        const vm::platform::FileDialogRequest& again = desk.dialogs.saved[1];
        QCOMPARE(QDir(again.folder), QDir(folder.path()));
        QCOMPARE(again.fileName, QStringLiteral("nacht"));
        QCOMPARE(again.filterIndex, 4);
        QCOMPARE(desk.boxes.shown.size(), quit ? 2 : 1);
        QVERIFY(desk.boxes.shown.last().text.endsWith(
            QStringLiteral("Sind Sie sicher, dass Sie als Floating Point TIFF abspeichern wollen?")));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("nacht.tif"))));
        QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("nacht.hdr"))).size() > 0, !cancelled);
        if (quit) {
            QCOMPARE(unloaded.size(), cancelled ? 0 : 1);
            if (!cancelled) return;
        }
        QVERIFY(FormRegistry::instance().isLoaded(hdr));
        QCOMPARE(bool(hdr->DejaSauve), !cancelled);
        closeAll(main);
    }

    // Beenden during a batch or conversion run of more sets than the run
    // gets through before it is asked: the run stops after the set or file
    // it is at. Its window is shown modal, as in the program, and stays
    // open after the run; the shut-down closes it before the program ends.
    void quitStopsALongRunAndClosesItsWindow_data() {
        QTest::addColumn<QString>("road");
        QTest::newRow("batch run") << QStringLiteral("batch run");
        QTest::newRow("conversion run") << QStringLiteral("conversion run");
    }
    void quitStopsALongRunAndClosesItsWindow() {
        QFETCH(QString, road);
        constexpr int kSets = 6;
        FixedScreen screen{QSize(1280, 1024)};
        ScriptedMessageBoxes boxes;
        vmtest::TemporaryFolder dir;
        const bool batch = road == "batch run";
        const QString results = dir.filePath(batch ? "VelumetricResults" : "VelumetricConversions");
        if (batch) {
            batchtest::writeJpegSets(dir.path(), kSets, 240, 160);
        } else {
            for (int i = 0; i < kSets; ++i)
                batchtest::writeTiff(dir.filePath(QStringLiteral("%1.tif").arg(i)), 240, 160, 16, 3, 0);
        }
        ModalForReal modal([&](QDialog& d) {
            if (auto* window = qobject_cast<frmBatch*>(&d)) {
                window->setSourcePath(dir.path());
                window->chkAverage->setChecked(true);
                window->btnOK_Click();
            } else if (auto* window = qobject_cast<frmConvert*>(&d)) {
                window->setSourcePath(dir.path());
                window->chkConvert2HDR->setChecked(true);
                window->cmbToHDR->setCurrentText(QStringLiteral("Radiance RGBE"));
                window->btnOK_Click();
            }
        });
        WatchedMain main;
        main.show();
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        int openAtTheEnd = -1;
        connect(&main, &frmMain::unloaded, this, [&] { openAtTheEnd = modal.open; });
        auto running = [batch] {
            if (batch) {
                const auto* window = loadedForm<frmBatch>("frmBatch");
                return vm::platform::jobsRun() && window && window->isRunning();
            }
            const auto* window = loadedForm<frmConvert>("frmConvert");
            return vm::platform::jobsRun() && window && window->isRunning();
        };
        bool quitSent = false;
        {
            EveryEvent probe([&] {
                if (quitSent || !running()) return;
                quitSent = true;
                main.mnuFileExit->trigger();  // Beenden
            });
            batch ? main.mnuBatch_Click() : main.mnuBatchConvert_Click();
        }
        QVERIFY(quitSent);
        QVERIFY2(!modal.leftOpen, "the run's window stayed open after the run was given up");
        VM_WAIT_FOR_QUIT_END(main, vmtest::kHangGuardMs);
        QCOMPARE(unloaded.size(), 1);
        QCOMPARE(openAtTheEnd, 0);
        const int made = int(QDir(results).entryList(QDir::Files).size());
        QVERIFY2(made < kSets, qPrintable(QStringLiteral("the run made all %1 results").arg(made)));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(loadedFormNames(), QStringList());
    }
};

QTEST_MAIN(QuitTest)
#include "quit_test.moc"
