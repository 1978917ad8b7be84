// The bound of every wait in the tests. A test waits for a sign (a window,
// a status text, a file, a signal, a process's end), never for a fixed
// time; this bound only ends a wait whose sign never comes, the fault the
// test is there to find. So it lies far beyond what any machine takes, one
// ten times slower than usual included, and below the test runner's own
// limit for a whole test function (300 s) even three times over: a QTRY wait
// that fails goes on for twice its bound to say how long would have done, and
// a wait ended by the runner's limit instead aborts the whole test program
// without naming the check that failed.
#pragma once

namespace vmtest {

constexpr int kHangGuardSeconds = 90;
constexpr int kHangGuardMs = kHangGuardSeconds * 1000;

}  // namespace vmtest
