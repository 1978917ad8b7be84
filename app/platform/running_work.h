#pragma once
// A window whose long work runs beside it (a merge, a blend, a tone-mapping
// or alignment run, a batch). The program's end gives that work up and
// closes the windows only once none runs; Close All leaves such a window
// open with its work, and the commands that need its picture refuse it.
#include <QObject>

namespace vm::platform {

class RunningWork {
public:
    // Whether the window's work runs now.
    virtual bool workRuns() const = 0;
    // Gives the work up: it stops after its current step, or ends as it
    // would, and then leaves the window as a Cancel or a Stop would, with no
    // result to hand over and no message of its own. Asking again does
    // nothing more.
    virtual void giveUpWork() = 0;

protected:
    ~RunningWork() = default;
};

// Whether the form is a window whose work runs now.
inline bool workRunsIn(const QObject* form) {
    const auto* work = dynamic_cast<const RunningWork*>(form);
    return work && work->workRuns();
}

}  // namespace vm::platform
