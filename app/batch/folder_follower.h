#pragma once
// The one follower of folders and mounts behind the batch windows: one
// thread, one inotify descriptor and one reading of the mount table, which
// the folder trees and the chosen folders share. Two followers of the same
// folders saw its changes at different moments and disagreed on which
// folder a path led to: a tree showed a folder chosen that Start then
// refused. Each user of the follower is a part that lives on its thread
// and hears of the kernel's reports on the folders it watches, of the
// mount table's changes and of its window's orders.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vm::batch {

// Which folder it is, wherever a path leads to it: the same folder only
// while its volume, its mount and its inode are. A volume mounted again,
// or another mounted over it, has another mount.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t mount = 0;  // the mount table's number for its mount; 0 where the system does not tell it
    bool operator==(const FolderIdentity& other) const {
        return device == other.device && inode == other.inode && mount == other.mount;
    }
    bool operator!=(const FolderIdentity& other) const { return !(*this == other); }
};

// The folder the path leads to, links followed; none where it leads to no folder.
std::optional<FolderIdentity> folderIdentity(const char* path);

// One entry of this process's mount table: its mount's number, its device
// as "major:minor", and its mount point.
struct Mount {
    uint64_t id = 0;
    std::string device, point;
};
std::vector<Mount> mountTable();

// Where a test may hold the follower, between what it saw and the use of
// it: before its first look at a folder the window has just chosen, and
// after a read of a folder's folders, before the tree has it. Nothing holds
// the follower in the program.
enum class FollowerStep { firstLook, folderRead };
using FollowerHold = void (*)(FollowerStep step, const std::string& path);
void holdFolderFollower(FollowerHold hold);

class FolderFollower;

// A user's work on the follower's thread, from its attach to its detach.
class FollowerPart {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~FollowerPart() = default;
    // The window has asked something.
    virtual void ordersWaiting() = 0;
    // The kernel reported on a watch of the part's: its event mask, and
    // the name within the folder (empty for the folder itself).
    virtual void watchReport(int watch, uint32_t mask, const char* name) = 0;
    // The kernel lost count of its reports: anything may have changed.
    virtual void lostCount() = 0;
    // Volumes were mounted or unmounted at these points (none: other
    // changes of the mount table).
    virtual void mountsChanged(const std::vector<std::string>& points) = 0;
    // Once a turn, after the reports: the looks and reads they call for.
    virtual void settle(Clock::time_point now) = 0;
    // When the part has work due next, if any.
    virtual std::optional<Clock::time_point> nextDue() const { return std::nullopt; }
};

class FolderFollower {
public:
    using Clock = FollowerPart::Clock;
    // The follower of this process, started with its first user and ended
    // with its last.
    static std::shared_ptr<FolderFollower> shared();
    ~FolderFollower();
    FolderFollower(const FolderFollower&) = delete;
    FolderFollower& operator=(const FolderFollower&) = delete;

    // On the window's thread. The part's orders are taken once it is attached.
    void attach(FollowerPart* part);
    void ordersFor(FollowerPart* part);
    // Returns once the follower has let go of the part and every watch of it.
    void detach(FollowerPart* part);
    // Returns once every change the kernel reported until now, and every
    // order given, has been taken in and passed on.
    void catchUp();

    // On the follower's thread, for its parts. A watch adds the part's
    // mask to what the folder's watch reports (the kernel keeps one watch
    // per folder and descriptor); identity, where given, is the folder
    // watched.
    int watch(FollowerPart* part, const std::string& path, uint32_t mask, FolderIdentity* identity = nullptr);
    // The part's interest in the watch goes; the watch with the last one.
    void unwatch(FollowerPart* part, int watch);
    // Whether a mount has left the mount table.
    bool mountGone(uint64_t mount) const;
    // Where a test may hold the follower.
    static void pause(FollowerStep step, const std::string& path);

private:
    FolderFollower();
    // A folder's watch: the kernel keeps one per folder, whose mask is
    // every part's together.
    struct Watch {
        uint64_t device = 0, inode = 0;
        std::string path;   // where it was set last
        uint32_t mask = 0;  // as the kernel has it
        std::vector<std::pair<FollowerPart*, uint32_t>> parts;
    };
    void run();
    // One turn: orders, mounts, the kernel's reports, the parts' work;
    // false once the follower is to end.
    bool turn(bool mountsMoved);
    void readMounts();
    void readEvents();
    void narrow(int watch, Watch& w);
    int msToNextDue() const;
    // Asks for a turn, under the lock, and where wait says so returns once
    // it has ended.
    void askForTurn(std::unique_lock<std::mutex>& hold, bool wait);

    const int inotify_, wake_, mounts_;
    // Shared with the window's thread, under the lock.
    std::mutex lock_;
    std::condition_variable turned_;
    std::vector<FollowerPart*> attaching_, detaching_, ordered_;
    uint64_t asked_ = 0, answered_ = 0;  // the turns asked for, and the last one that ended
    bool quit_ = false;
    bool inline_ = true;  // no thread of its own (none to be had, or it failed): the callers' turns

    // The follower's own.
    std::vector<FollowerPart*> parts_;
    std::unordered_map<int, Watch> watches_;
    std::vector<std::pair<FollowerPart*, uint32_t>> reported_;  // a report's parts, kept for the next
    std::vector<Mount> table_;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace vm::batch
