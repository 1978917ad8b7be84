#include "termination.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "programs.h"

namespace vm::platform {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<bool> windowWatches{false};

void onSignal(int) {
    // Before the window exists nothing is open or changed: end at once, so
    // a start that hangs (a slow disk, a file that never ends) cannot hold
    // the signal back.
    if (!windowWatches.load()) ::_exit(0);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

void catchTerminationSignals() {
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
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
        ::_exit(0);
    });
    windowWatches = true;
}

}  // namespace vm::platform
