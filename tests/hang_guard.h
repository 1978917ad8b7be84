// The bounds of every wait in the tests. A test waits for a sign (a window,
// a status text, a file, a signal, a process's end), never for a fixed
// time; a bound only ends a wait whose sign never comes, the fault the test
// is there to find, and the wait then fails naming what did not happen. So
// a bound lies far beyond what any machine takes, one ten times slower than
// usual included. A bound holds for one wait, not for a test function. A
// wait for a sign ends after its bound, kSignSeconds or kHangGuardSeconds
// (plus what a step is known to take; a failing QTRY check after three
// times its bound, see VM_WAIT_FOR). A wait on a child process ends at the
// latest after kChildWallSeconds (kSignSeconds more for the sign of a
// child that ended just then), and much sooner once the child stands still
// (kChildStillSeconds) or has ended (kSignSeconds). Each wait alone thus
// ends within the test runner's own limit for a test function (300 s),
// which aborts the whole test program and so hides the check that failed
// and every later result; a function that makes several long waits, on
// children above all, can still pass that limit in sum. The runner's clock
// counts the rows of a function together, and on a busy machine often the
// functions that follow too (it starts again only where its own thread
// runs between two of them). So heavy work on children goes one child to
// a function, beside little else, and a long test program runs in parts
// (qt_test_part.sh).
#pragma once

namespace vmtest {

// A sign that follows a short step: a call handed to the windows' thread
// (photographs handed back, a close, a status), a window shown or made
// active, a small file written, a folder's change seen, a program started.
constexpr int kSignSeconds = 10;
constexpr int kSignMs = kSignSeconds * 1000;

// A sign that follows camera-size work in the test's own process (a merge,
// a conversion, kept buffers given back after their idle time). A program
// the test runs is waited for by its progress instead (below).
constexpr int kHangGuardSeconds = 90;
constexpr int kHangGuardMs = kHangGuardSeconds * 1000;

// A wait on a child process lasts as long as the child moves, however busy
// the machine is (tests/child_wait.h). It ends once the child has stood
// still this long (its own timed waits last a few seconds at most),
constexpr int kChildStillSeconds = 30;
// or has used this much processor time without the sign (it loops),
constexpr int kChildProcessorSeconds = 180;
// and at the latest after this long.
constexpr int kChildWallSeconds = 240;

}  // namespace vmtest

// In a Qt test: handles events until `sign` holds, and fails the test
// function with `what` (what did not happen) once `ms` have passed without
// it. A QTRY check that fails would wait on for twice its bound to say how
// long would have done.
#define VM_WAIT_FOR(sign, ms, what) QVERIFY2(QTest::qWaitFor([&] { return bool(sign); }, ms), what)
