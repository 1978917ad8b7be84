/*
 * Sets the wait cursor for a scope and lets window messages run during long work on the window's
 * thread. A file-wide flag keeps the pump from re-entering itself, and both pumps stand aside
 * inside a job.
 */
#include "busy.h"

#include <QApplication>
#include <QCursor>

#include "background_jobs.h"

namespace vm::platform {

BusyCursor::BusyCursor()
    : set_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && onWindowThread()) {
    if (set_) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor() {
    if (set_) QApplication::restoreOverrideCursor();
}

namespace {
bool pumping = false;
}

bool isPumpingMessages() {
    return pumping;
}

bool pumpMessages() {
    if (!QCoreApplication::instance() || insideJob() || pumping) return false;
    pumping = true;
    // Clears the flag even when a handler throws.
    struct Reset {
        ~Reset() { pumping = false; }
    } reset;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

void repaintBeforeLongWork() {
    if (!QCoreApplication::instance() || insideJob() || pumping) return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace vm::platform
