// Where a test finds the folder of the ctest run it belongs to: the run's
// first test made it in the temporary folder ctest was given, named after
// the build tree and the ctest process, the parent of every test it starts
// (tests/test_run.cmake), so two runs of one tree at the same time keep
// out of each other's files.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vmtest {

// Set by ctest for each test it starts: the name of its runs' folders.
constexpr const char* kRunNameVariable = "VM_TEST_RUN_NAME";

// The temporary folder this process was given: TMPDIR, else /tmp.
inline std::string givenTemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// The run's folder of a process ctest started; empty for one it did not.
inline std::string testRunFolder() {
    const char* name = std::getenv(kRunNameVariable);
    if (!name) return {};
    return givenTemporaryFolder() + "/" + name + "-" + std::to_string(::getppid());
}

}  // namespace vmtest
