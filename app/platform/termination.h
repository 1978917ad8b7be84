#pragma once
#include <functional>

class QWidget;

namespace vm::platform {

// SIGTERM, SIGINT and SIGHUP (log-out, kill, Ctrl+C in a terminal) end the
// program at once, whatever is up: running programs are stopped, saveSettings
// runs and the process exits with status 0. The ordinary close would wait on
// a save question or be refused by a window whose job runs, and a log-out
// cannot wait. Unsaved images are not saved: nothing is written without
// asking, and a write still running is abandoned with its temporary file,
// so nothing is written half. A window that does not get to it within a
// few seconds (busy or stuck on its own thread) is not waited for: the
// process then ends without saving the settings. Call once, after the
// window exists.
void closeOnTerminationSignal(QWidget* window, std::function<void()> saveSettings);

// Catches those signals from the very start of the program: one that
// arrives before the window exists ends the process at once with status 0
// (there is nothing to save yet), removing any temporary file of a write.
void catchTerminationSignals();

}  // namespace vm::platform
