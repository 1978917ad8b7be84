#pragma once

namespace vm::platform {

// The hourglass for as long as the object lives; nests. Made inside a job's
// worker it does nothing: the window that waits for the job shows it.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool set_;
};

// Lets pending window messages run, so a long job on the one UI thread
// keeps the windows alive and its Stop button answering. A call made while
// an earlier one is still pumping (a handler that itself pumps) returns
// false at once instead of recursing; so does a call inside a job, whose
// window handles its messages in the job's wait (a pump inside one of the
// job's calls would let a dialog opened there hold the job).
bool pumpMessages();
bool isPumpingMessages();

// Paints what is pending (a dialog just closed, the busy cursor) before long
// work on the UI thread; clicks and keys wait for the work to end.
void repaintBeforeLongWork();

}  // namespace vm::platform
