/*
 * Implements the aids for tests of long steps. EveryEvent filters every event of the application
 * and runs its look first, without consuming the event. showDialogUntil opens a modal dialog,
 * polls it every 2 ms, and closes it when the condition holds or the hang guard's time runs out.
 * UserDialogAbove queues that dialog for the next loop turn.
 */
#include "long_work.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include "hang_guard.h"

namespace vm::platform::testing {

EveryEvent::EveryEvent(std::function<void()> look) : look_(std::move(look)) {
    QCoreApplication::instance()->installEventFilter(this);
}

EveryEvent::~EveryEvent() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool EveryEvent::eventFilter(QObject*, QEvent*) {
    // The flag stops events that the look itself causes from running the look again inside itself.
    if (!looking_) {
        looking_ = true;
        look_();
        looking_ = false;
    }
    // Returning false lets each event go on to its receiver.
    return false;
}

bool showDialogUntil(const std::function<bool()>& until, std::atomic<bool>* opened) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Öffnen"));
    // The tests' hang guard bounds the wait, so a condition that never holds ends with Rejected
    // and false.
    const QDeadlineTimer deadline(vmtest::kHangGuardMs);
    bool held = false;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &dialog, [&] {
        if (opened) *opened = true;
        if (until()) {
            held = true;
            dialog.done(QDialog::Accepted);
        } else if (deadline.hasExpired()) {
            dialog.done(QDialog::Rejected);
        }
    });
    look.start();
    dialog.exec();
    return held;
}

UserDialogAbove::UserDialogAbove(std::function<bool()> until) : until_(std::move(until)) {
    QTimer::singleShot(0, &context_, [this] { held_ = showDialogUntil(until_, &opened_); });
}

}  // namespace vm::platform::testing
