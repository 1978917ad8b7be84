#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "platform/busy.h"
#include "platform/forms.h"
#include "platform/screen.h"
#include "platform/testing/scripted.h"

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
    void scriptedBoxesRecordAndAnswer();
    void scriptedModalRunsTheUserInPlace();
    void scriptedFileDialogsAnswerInOrder();
    void programsReportExitCodeAndOutput();
    void twips();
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

void PlatformTest::programsReportExitCodeAndOutput() {
    QtPrograms programs;
    ProgramResult r = programs.runAndWait("/bin/sh", {"-c", "echo -1000; exit 3"});
    QVERIFY(r.started);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.output.trimmed(), QString("-1000"));
    r = programs.runAndWait("/nonexistent/program", {});
    QVERIFY(!r.started);
}

void PlatformTest::twips() {
    QCOMPARE(pixelsToTwips(64), 960);
    QCOMPARE(twipsToPixels(200), 13);
    QCOMPARE(twipsToPixels(22.5), 2);  // 1.5 px: halves to even
    QCOMPARE(twipsToPixels(37.5), 2);  // 2.5 px
    FixedScreen screen({1920, 1080});
    QCOMPARE(Screen::current().sizeTwips(), QSize(28800, 16200));
}

QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
