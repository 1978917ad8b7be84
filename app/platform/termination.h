#pragma once
#include <functional>

class QWidget;

namespace vm::platform {

// SIGTERM, SIGINT and SIGHUP (log-out, kill, Ctrl+C in a terminal) close the
// given window the ordinary way, so the shut-down runs as on File > Exit
// instead of the process just dying. While a modal dialog or message box is
// up (or a program is being waited for), closing the window under it would
// pull it out from under the code waiting for it; then the program ends at
// once instead: running programs are stopped, saveSettings runs and the
// process exits with status 0. Unsaved images are not saved: nothing is
// written without asking. Call once, after the window exists.
void closeOnTerminationSignal(QWidget* window, std::function<void()> saveSettings);

// Catches those signals from the very start of the program, so one that
// arrives while the program is still starting closes the window as soon as
// it exists instead of killing the process.
void catchTerminationSignals();

}  // namespace vm::platform
