// A process a test starts ends with the test on every path: a check that
// fails between the start and the wait, the test's abort (its watchdog, a
// crash) or its kill by the test runner. The system ends the child when the
// test does (endWithTest); a guard kills and reaps a child the test has not
// waited for (StartedChild).
#pragma once
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "vm_thread_sanitizer.h"

#ifdef QT_CORE_LIB
#include <QProcess>
#include <functional>
#endif

namespace vmtest {

// ThreadSanitizer (clang 14) cannot follow two kinds of child process, so
// under it the tests that need them are left out:
// - QProcess starts a program with clone(CLONE_VM | CLONE_VFORK), after
//   which its runtime fails a check in the starting process and ends it;
// - a child forked from this threaded process may not start threads of its
//   own (windows, workers, the termination watch): it ends such a child.
constexpr bool kThreadSanitizer = VM_THREAD_SANITIZER != 0;
constexpr bool kQProcessStarts = !kThreadSanitizer;
constexpr bool kForkedChildStartsThreads = !kThreadSanitizer;
// In a Qt test: leaves the test (or the row) out there.
#define VM_SKIP_WITHOUT_QPROCESS()                                                     \
    do {                                                                               \
        if (!vmtest::kQProcessStarts)                                                  \
            QSKIP("this ThreadSanitizer cannot follow QProcess's start of a program"); \
    } while (false)
#define VM_SKIP_WITHOUT_THREADED_FORK()                                                       \
    do {                                                                                      \
        if (!vmtest::kForkedChildStartsThreads)                                               \
            QSKIP("this ThreadSanitizer ends a forked child that starts threads of its own"); \
    } while (false)

// Call in the child, after fork and before exec (QProcess: its child
// process modifier): the system kills the child when the thread that
// started it ends. A change of user clears the request, so a child that
// changes it calls this again afterwards. starter: getpid() of the test,
// taken before the fork.
inline void endWithTest(pid_t starter) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != starter) ::_exit(126);
}

// fork() whose child ends with the test.
inline pid_t forkEndingWithTest() {
    const pid_t starter = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) endWithTest(starter);
    return child;
}

// Owns a started child until it has been waited for: should the test leave
// before that, the child is killed and reaped.
class StartedChild {
public:
    explicit StartedChild(pid_t pid) : pid_(pid) {}
    ~StartedChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        reap(0);
    }
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Waits for the child's end and returns its wait status (-1 when there
    // was no child to wait for).
    int wait() { return reap(0); }
    // Its wait status once it has ended; -1 while it still runs.
    int ended() { return reap(WNOHANG); }

private:
    int reap(int options) {
        if (pid_ <= 0) return -1;
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
        }
        if (got != pid_) {
            if (got < 0) pid_ = -1;  // not a child of ours (any more)
            return -1;
        }
        pid_ = -1;
        return status;
    }

    pid_t pid_;
};

#ifdef QT_CORE_LIB
// A program that a test starts through QProcess ends with the test:
// QProcess kills one still running when it goes, and the system ends it
// should the test itself end first. changeUser, when given, runs in the
// child first (a change of user would clear the request).
inline void endingWithTest(QProcess& program, const std::function<void()>& changeUser = {}) {
    const pid_t test = ::getpid();
    program.setChildProcessModifier([test, changeUser] {
        if (changeUser) changeUser();
        endWithTest(test);
    });
}
#endif

}  // namespace vmtest
