// Runs a test command that is no test binary (a CMake or shell script, a
// program of the build) with folders of its own, as every test binary has
// them (test_environment.cpp, built in here too: it has made the folder and
// set the environment before main runs, and removes the folder at the end).
// Exits with the command's exit status, or 128 + the number of the signal
// that ended it.
// Usage: own_home <program> [arguments...]
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "child_process.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: own_home <program> [arguments...]\n");
        return 2;
    }
    vmtest::StartedChild command(vmtest::forkEndingWithTest());
    if (command.pid() == 0) {
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "own_home: cannot start %s (error %d)\n", argv[1], errno);
        ::_exit(127);
    }
    if (!command.started()) {
        std::perror("own_home: fork");
        return 2;
    }
    const int status = command.wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
