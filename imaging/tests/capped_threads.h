// Running a program as a user of its own whose processes and threads are
// capped, as `ulimit -u` caps a user: the system then refuses every thread
// start beyond the cap. Taking another user's id needs root; elsewhere the
// run reports that it could not be made, and the test is skipped.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "child_wait.h"

namespace vmtest {

struct CappedRun {
    bool ran = false;    // false: no other user's id to be had, or that user may not start the program
    int status = -1;     // exit status; 128 + the signal's number when a signal ended it
    std::string output;  // standard output
    ChildWait waited;    // whether the program ended
};

// Runs args[0] with the command line args as a user id no other process has,
// with at most `threads` processes and threads (this program's first thread
// among them) and the variables `env` ("NAME=value") added. The sanitizer's
// leak check is off there: it needs a thread of its own at the end.
inline CappedRun runWithThreadCap(const std::vector<std::string>& args, int threads,
                                  const std::vector<std::string>& env = {}) {
    CappedRun run;
    if (::geteuid() != 0 || args.empty()) return run;
    int out[2], failed[2];
    if (::pipe(out) != 0) return run;
    if (::pipe2(failed, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    // Everything the child needs is made here: after fork it may only make
    // calls that take no lock another thread could hold.
    std::vector<std::string> environment = env;
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || own.compare(0, name.size(), name) == 0;
        if (!replaced) environment.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const rlimit cap = {rlim_t(threads), rlim_t(threads)};
    const uid_t user = uid_t(3000000000u + uint32_t(::getpid()));
    const pid_t test = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid_t(user)) == 0 && ::setuid(user) == 0 &&
            ::setrlimit(RLIMIT_NPROC, &cap) == 0) {
            endWithTest(test);
            ::execve(argv[0], argv.data(), envp.data());
        }
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(failed[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(failed[1]);
    if (child < 0) {
        ::close(out[0]);
        ::close(failed[0]);
        return run;
    }
    StartedChild program(child);
    int status = 0;
    run.waited = readUntilEnded(program, out[0], run.output, status);
    ::close(out[0]);
    // Once it has ended, the pipe holds the error of a failed start, or nothing.
    int error = 0;
    const bool started = run.waited && ::read(failed[0], &error, sizeof error) != ssize_t(sizeof error);
    ::close(failed[0]);
    if (!run.waited) return run;
    run.ran = started;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Lets the user of runWithThreadCap write into a folder of the test's.
inline void openToEveryone(const std::string& folder) {
    ::chmod(folder.c_str(), 0777);
}

}  // namespace vmtest
