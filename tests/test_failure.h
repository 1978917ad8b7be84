// A fixture helper shared by GoogleTest and Qt Test programs (writing a
// file, say) fails the test under way through failTest, naming what it could
// not do and why, and goes on: the test fails there with its cause, in
// place of a wrong value later on. Each framework's programs link the report
// of their own (test_failure_gtest.cpp, test_failure_qt.cpp); a program
// that is no test ends at the first failure, naming it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vmtest {

using FailureReport = void (*)(const std::string& message, const char* file, int line);

// Where a fixture folder that could not be made leads, after its test has
// failed for it: below a device, where no one, root included, can make a
// file or a folder, so the test's later writes fail too and touch nothing.
constexpr const char* kUnmadeFolder = "/dev/null/unmade/temporary-folder";

// Set before main by the program's test framework.
inline FailureReport failureReport = nullptr;

inline void failTest(const std::string& message, const char* file, int line) {
    if (failureReport) return failureReport(message, file, line);
    std::fprintf(stderr, "%s:%d: %s\n", file, line, message.c_str());
    std::exit(1);
}

// For a writer that leaves the reason in errno (the library's, libtiff's,
// the C library's): fails the test naming the file and the reason; false.
inline bool failedToWrite(const std::string& path, int error) {
    failTest("cannot write " + path + ": " + (error ? std::strerror(error) : "no reason given"), __FILE__,
             __LINE__);
    return false;
}

}  // namespace vmtest
