#pragma once
// Tests of long steps: a look at the windows between any two events of a
// step, and real modal dialogs over a step while it runs, which show that
// the step goes on meanwhile.
#include <QObject>
#include <atomic>
#include <functional>

#include "platform/background_jobs.h"

namespace vm::platform::testing {

// Runs look before every event the application delivers while the object
// lives (not inside itself). A long step's calls to the window come as
// events, so the look sees the states the window passes through, which a
// timer can miss while the calls follow each other. Calls that come while
// the window's thread runs earlier ones pass in the same turn, with no
// event between them: on a busy machine a short stretch of work between
// two calls may go unseen.
class EveryEvent : public QObject {
public:
    explicit EveryEvent(std::function<void()> look);
    ~EveryEvent() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> look_;
    bool looking_ = false;
};

// How many times a test runs a short step again when its look saw no event
// during the stretch it looks for (see EveryEvent).
constexpr int kLookRuns = 10;

// Shows a modal dialog now and keeps it open until `until` holds (or the
// tests' hang guard has run out, when it never does). opened, when given,
// is set once the dialog's own event loop runs. Returns whether `until`
// held while the dialog was open.
bool showDialogUntil(const std::function<bool()>& until, std::atomic<bool>* opened = nullptr);

// The dialog that the user opens over a step, as a click on a menu would:
// from the event loop that the step's window waits in, at the first turn
// after this object was made.
class UserDialogAbove {
public:
    explicit UserDialogAbove(std::function<bool()> until);
    // The dialog's own event loop has run; readable from any thread.
    bool opened() const { return opened_.load(); }
    // Whether the condition held while the dialog was still open.
    bool heldWhileOpen() const { return held_; }

private:
    std::function<bool()> until_;
    std::atomic<bool> opened_{false};
    bool held_ = false;
    QObject context_;  // a dialog not yet opened when the object goes stays unopened
};

// Limits the worker threads while the object lives (a step slow enough to
// stop midway, or split a given way); all of them again afterwards, also
// when a check ends the test early.
class WorkerThreadLimit {
public:
    explicit WorkerThreadLimit(unsigned most) { set(most); }
    ~WorkerThreadLimit() { limitWorkerThreads(kMostWorkerThreads); }
    WorkerThreadLimit(const WorkerThreadLimit&) = delete;
    WorkerThreadLimit& operator=(const WorkerThreadLimit&) = delete;
    void set(unsigned most) { limitWorkerThreads(most); }
};

}  // namespace vm::platform::testing
