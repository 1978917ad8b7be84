#include "termination.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "programs.h"
#include "vm_temporaries.h"

namespace vm::platform {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<bool> windowWatches{false};

// How long the window may take to end the program once a signal came. A
// window thread that never returns to its loop (a wait on a thread that
// could not start, a file that never ends) must not hold the end back.
constexpr unsigned kSecondsToEnd = 5;

// Ends the process at once, leaving no temporary file of a write behind.
void endNow(int) {
    vm::removeListedTemporaries();
    ::_exit(0);
}

void onSignal(int sig) {
    // Before the window exists nothing is open or changed: end at once, so
    // a start that hangs (a slow disk, a file that never ends) cannot hold
    // the signal back.
    if (!windowWatches.load()) endNow(sig);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
    ::alarm(kSecondsToEnd);
}

}  // namespace

void catchTerminationSignals() {
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : vm::temporaries::kTerminationSignals) ::sigaction(sig, &action, nullptr);
    action.sa_handler = endNow;
    ::sigaction(SIGALRM, &action, nullptr);
}

void closeOnTerminationSignal(QWidget* window, std::function<void()> saveSettings) {
    catchTerminationSignals();
    if (signalPipe[1] < 0) return;
    // A signal that came before the window existed is still waiting in the
    // pipe, so the notifier fires at once.
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [saveSettings] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &byte, 1);
        stopRunningPrograms();
        if (saveSettings) saveSettings();
        std::fflush(nullptr);
        // A write still running on another thread is abandoned: its
        // temporary file goes, any earlier file of its name stays.
        vm::removeListedTemporaries();
        ::_exit(0);
    });
    windowWatches = true;
}

}  // namespace vm::platform
