#pragma once
// Real modal dialogs over a long step while it runs, for the tests that show
// the step goes on meanwhile.
#include <QObject>
#include <atomic>
#include <functional>

namespace vm::platform::testing {

constexpr int kDialogPatienceMilliseconds = 30000;

// Shows a modal dialog now and keeps it open until `until` holds, or the
// patience has run out. opened, when given, is set once the dialog's own
// event loop runs. Returns whether `until` held while the dialog was open.
bool showDialogUntil(const std::function<bool()>& until, std::atomic<bool>* opened = nullptr,
                     int patienceMilliseconds = kDialogPatienceMilliseconds);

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

}  // namespace vm::platform::testing
