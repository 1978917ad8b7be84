#pragma once
// The main window's close as its close button asks for it, in a Qt test,
// and a main window whose quit is watched.
#include <QApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "hang_guard.h"
#include "mainwindow/frmMain.h"
#include "platform/message_box.h"
#include "platform/service.h"

// The quit the close starts runs from the event loop, never inside the
// close. Waits until that quit has ended; true when the program has ended
// with it.
inline bool closeMainAndWait(frmMain& main) {
    QSignalSpy unloaded(&main, &frmMain::unloaded);
    main.close();
    const bool ended =
        QTest::qWaitFor([&] { return !unloaded.isEmpty() || main.menuBar()->isEnabled(); }, vmtest::kSignMs);
    return ended && !unloaded.isEmpty();
}

// A main window whose quit is watched, so that a fault in the quit fails
// its test at once, naming what went wrong, rather than leaving a wait to
// run out. The quit asks its questions from the event loop, never inside
// the main window's close (where the toolkit lets the window system's
// close through past a modal question), and it has ended once its last
// question is answered: the program has ended, or the windows and menus
// are given back. A quit is under way while the menus are greyed. Its
// questions go on to the message boxes installed before the window; boxes
// installed after it would take them past the watch, and fail the wait.
class WatchedMain : public frmMain {
public:
    WatchedMain() : questions_(*this) {
        connect(this, &frmMain::unloaded, this, [this] { gone_ = true; });
    }

    // Handles events until the quit under way has ended. Empty then; else
    // what went wrong: a question asked inside the close (seen at once), a
    // quit still under way after its questions were answered and no dialog
    // is open, or one that asked nothing and did not end within boundMs
    // (the work it gives up first may take that long).
    QString waitForQuitEnd(int boundMs) {
        if (&vm::platform::MessageBoxes::current() != &questions_)
            return QStringLiteral(
                "message boxes were installed after the watched main window: its quit's questions "
                "go past the watch (install them before the window)");
        // The quit ends in the call that took its last answer, or a few
        // queued calls later: with nothing open, a second and fifty turns
        // of the event loop are far more than it takes, on a busy machine too.
        constexpr int kQuietMs = 1000;
        constexpr int kQuietTurns = 50;
        QElapsedTimer quiet;  // since the quit's last answer, with nothing open
        quiet.start();
        int quietTurns = 0;
        auto ended = [this] { return gone_ || menuBar()->isEnabled(); };
        // Ended or not, the answer is read below.
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [&] {
                if (!questions_.insideTheClose.isEmpty() || ended()) return true;
                if (questions_.lastAnswer.isEmpty() || questions_.open > 0 ||
                    QApplication::activeModalWidget()) {
                    quiet.restart();
                    quietTurns = 0;
                }
                return ++quietTurns > kQuietTurns && quiet.hasExpired(kQuietMs);
            },
            boundMs);
        if (!questions_.insideTheClose.isEmpty())
            return "a question was asked inside the main window's close: " +
                   questions_.insideTheClose.first();
        const QString lastAnswer = questions_.lastAnswer;
        questions_.lastAnswer.clear();  // a later quit's answers are its own
        if (ended()) return {};
        if (!lastAnswer.isEmpty())
            return "the quit did not end once its questions were answered (the last with " + lastAnswer +
                   ") and no dialog was open: the program runs on with its menus greyed";
        return QStringLiteral("the quit neither ended nor asked anything");
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closing_;
        frmMain::closeEvent(event);
        --closing_;
    }

private:
    // Notes each question as it passes on to the boxes installed before.
    class Questions : public vm::platform::MessageBoxes {
    public:
        explicit Questions(const WatchedMain& main)
            : main_(main), next_(MessageBoxes::current()), installed_(*this) {}
        vm::platform::MsgAnswer show(QWidget* owner, const QString& text, const QString& title,
                                     vm::platform::MsgIcon icon, vm::platform::MsgButtons buttons) override {
            if (main_.closing_ > 0)
                insideTheClose
                    << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).simplified();
            const bool ofTheQuit = !main_.menuBar()->isEnabled();
            ++open;
            const vm::platform::MsgAnswer answer = next_.show(owner, text, title, icon, buttons);
            --open;
            if (ofTheQuit) lastAnswer = nameOf(answer);
            return answer;
        }
        QStringList insideTheClose;  // the questions asked inside the close, on one line each
        int open = 0;                // questions not answered yet
        QString lastAnswer;          // of the quit under way; empty before its first

    private:
        static QString nameOf(vm::platform::MsgAnswer answer) {
            switch (answer) {
                case vm::platform::MsgAnswer::Ok:
                    return QStringLiteral("OK");
                case vm::platform::MsgAnswer::Cancel:
                    return QStringLiteral("Abbrechen");
                case vm::platform::MsgAnswer::Yes:
                    return QStringLiteral("Ja");
                case vm::platform::MsgAnswer::No:
                    return QStringLiteral("Nein");
                case vm::platform::MsgAnswer::Retry:
                    return QStringLiteral("Wiederholen");
            }
            return {};
        }
        const WatchedMain& main_;
        vm::platform::MessageBoxes& next_;
        vm::platform::Installed<vm::platform::MessageBoxes> installed_;
    };

    int closing_ = 0;    // depth of the main window's close events under way
    bool gone_ = false;  // the program ended
    Questions questions_;
};

// In a quit test: waits for the quit under way to end (WatchedMain) and
// fails the test function with what went wrong.
#define VM_WAIT_FOR_QUIT_END(main, boundMs)                          \
    do {                                                             \
        const QString vm_quitFault = (main).waitForQuitEnd(boundMs); \
        QVERIFY2(vm_quitFault.isEmpty(), qPrintable(vm_quitFault));  \
    } while (false)
