// Holds the batch windows' folder follower at one step for one folder
// (batch/folder_follower.h) until the test lets it go: what the follower
// saw there waits unused for as long as the test needs, however fast or
// slow the machine is, while the test changes the disk or the window.
// Declare it after the windows it holds: it lets the follower go before
// they close, which waits for the follower. One at a time.
#pragma once

#include <QFile>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <string>

#include "batch/folder_follower.h"

namespace batchtest {

class HeldFollower {
public:
    HeldFollower(vm::batch::FollowerStep step, const QString& folder) {
        State& s = state();
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            s.step = step;
            s.path = QFile::encodeName(folder).toStdString();
            s.reached = s.letGo = false;
        }
        vm::batch::holdFolderFollower(&holdHere);
    }
    ~HeldFollower() {
        release();
        vm::batch::holdFolderFollower(nullptr);
    }
    HeldFollower(const HeldFollower&) = delete;
    HeldFollower& operator=(const HeldFollower&) = delete;

    // The follower waits at the step, for the folder.
    bool reached() const {
        State& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        return s.reached;
    }
    void release() {
        State& s = state();
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            s.letGo = true;
        }
        s.changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        vm::batch::FollowerStep step{};
        std::string path;
        bool reached = false, letGo = false;
    };
    static State& state() {
        static State s;
        return s;
    }
    // On the follower's thread.
    static void holdHere(vm::batch::FollowerStep step, const std::string& path) {
        State& s = state();
        std::unique_lock<std::mutex> hold(s.lock);
        if (step != s.step || path != s.path || s.letGo) return;
        s.reached = true;
        s.changed.wait(hold, [&] { return s.letGo; });
    }
};

}  // namespace batchtest
