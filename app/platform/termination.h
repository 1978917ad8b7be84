#pragma once

class QWidget;

namespace vm::platform {

// SIGTERM, SIGINT and SIGHUP (log-out, kill, Ctrl+C in a terminal) close the
// given window the ordinary way, so the shut-down runs as on File > Exit
// instead of the process just dying. Call once, after the window exists.
void closeOnTerminationSignal(QWidget* window);

// Catches those signals from the very start of the program, so one that
// arrives while the program is still starting closes the window as soon as
// it exists instead of killing the process.
void catchTerminationSignals();

}  // namespace vm::platform
