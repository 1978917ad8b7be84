// Starts a program and ends it with SIGTERM, as a session does at log-out,
// once the program has said its start is done (its ready notice), however
// long the start takes while it moves (tests/child_wait.h). Exits with the
// program's exit status, or 128 + the number of the signal that ended it;
// 125 when the program never said it was up, 124 when it did not end at the
// signal (either way it is then killed). Should this itself be ended first,
// the program ends too.
// Usage: end_when_up <program> [arguments...]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "child_wait.h"
#include "ready_notice_socket.h"

extern char** environ;

namespace {

constexpr int kNeverUp = 125;
constexpr int kNotEnded = 124;

int statusCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    vmtest::StartedChild child(vmtest::forkEndingWithTest());
    if (child.pid() == 0) {
        ::execvpe(argv[1], argv + 1, env.data());
        std::fprintf(stderr, "end_when_up: cannot start %s (error %d)\n", what, errno);
        ::_exit(127);
    }
    if (!child.started()) {
        std::perror("end_when_up: fork");
        return 2;
    }

    const pid_t pid = child.pid();
    int status = -1;
    bool ready = false;
    const vmtest::ChildWait up = vmtest::waitWhileChildMoves(
        pid, [&] { return ready || (status = child.ended()) >= 0; },
        [&] { ready = notice.readyWithin(100); });
    if (!ready && status >= 0) {
        std::fprintf(stderr, "end_when_up: %s ended before it was up\n", what);
        return statusCode(status);
    }
    if (!up) {
        std::fprintf(stderr, "end_when_up: %s\n", up.says(command + " was not up").c_str());
        return kNeverUp;  // the guard kills it
    }
    ::kill(pid, SIGTERM);
    const vmtest::ChildWait ended = vmtest::endOf(child, status);
    if (!ended) {
        std::fprintf(stderr, "end_when_up: %s\n", ended.says(command + " ignored the signal").c_str());
        return kNotEnded;
    }
    return statusCode(status);
}
