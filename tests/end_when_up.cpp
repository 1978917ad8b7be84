// Starts a program and ends it with SIGTERM, as a session does at log-out,
// once the program has said it is up (its ready notice), however long its
// start takes within the bound. Exits with the program's exit status, or
// 128 + the number of the signal that ended it; 125 when the program never
// said it was up, 124 when it did not end at the signal (either way it is
// then killed). Should this itself be ended first, the program ends too.
// Usage: end_when_up <program> [arguments...]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "hang_guard.h"
#include "ready_notice_socket.h"

extern char** environ;

namespace {

constexpr int kNeverUp = 125;
constexpr int kNotEnded = 124;

int statusCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True, with its wait status, once the program has ended within seconds.
bool endedWithin(pid_t child, int seconds, int& status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: end_when_up <program> [arguments...]\n");
        return 2;
    }
    vmtest::ReadyNoticeSocket notice;
    if (!notice.valid()) {
        std::perror("end_when_up: socket");
        return 2;
    }
    std::string command = argv[1];
    for (int i = 2; i < argc; ++i) command += std::string(" ") + argv[i];
    const char* what = command.c_str();
    const std::string variable = "NOTIFY_SOCKET=" + notice.name();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("NOTIFY_SOCKET=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    const pid_t child = vmtest::forkEndingWithTest();
    if (child == 0) {
        ::execvpe(argv[1], argv + 1, env.data());
        std::fprintf(stderr, "end_when_up: cannot start %s (error %d)\n", what, errno);
        ::_exit(127);
    }
    if (child < 0) {
        std::perror("end_when_up: fork");
        return 2;
    }

    int status = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(vmtest::kHangGuardSeconds);
    while (!notice.readyWithin(50)) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "end_when_up: %s ended before it was up\n", what);
            return statusCode(status);
        }
        if (std::chrono::steady_clock::now() > bound) {
            std::fprintf(stderr, "end_when_up: %s was not up within %d s\n", what, vmtest::kHangGuardSeconds);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return kNeverUp;
        }
    }
    ::kill(child, SIGTERM);
    if (!endedWithin(child, vmtest::kHangGuardSeconds, status)) {
        std::fprintf(stderr, "end_when_up: %s ignored the signal\n", what);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return kNotEnded;
    }
    return statusCode(status);
}
