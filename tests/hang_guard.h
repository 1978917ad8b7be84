// The bound of every wait in the tests. A test waits for a sign (a window,
// a status text, a file, a signal, a process's end), never for a fixed
// time; this bound only ends a wait whose sign never comes, the fault the
// test is there to find. So it lies far beyond what any machine takes, one
// ten times slower than usual included, and below the test runner's own
// limit for a whole test function.
#pragma once

namespace vmtest {

constexpr int kHangGuardSeconds = 240;
constexpr int kHangGuardMs = kHangGuardSeconds * 1000;

}  // namespace vmtest
