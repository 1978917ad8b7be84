/*
 * Opens a real modal QDialog and polls the condition with a 2 ms timer inside the dialog's own
 * event loop. The dialog closes as soon as the condition holds or the patience expires.
 * UserDialogAbove queues that dialog for the next turn of the event loop.
 */
#include "dialog_above.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

namespace vm::platform::testing {

bool showDialogUntil(const std::function<bool()>& until, std::atomic<bool>* opened,
                     int patienceMilliseconds) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Öffnen"));
    const QDeadlineTimer deadline(patienceMilliseconds);
    bool held = false;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &dialog, [&] {
        // Only a timeout can set this, and timeouts only run once exec has started the dialog's
        // loop.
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
