#include "folder_follower.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

namespace vm::batch {

namespace {

std::atomic<FollowerHold> heldAt{nullptr};

// The folder statx finds at the path (or, with AT_EMPTY_PATH, the folder
// the descriptor at names).
std::optional<FolderIdentity> identityOf(int at, const char* path, int flags) {
    struct statx info {};
    if (statx(at, path, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0 || !S_ISDIR(info.stx_mode))
        return std::nullopt;
    return FolderIdentity{uint64_t(makedev(info.stx_dev_major, info.stx_dev_minor)), uint64_t(info.stx_ino),
                          (info.stx_mask & STATX_MNT_ID) ? uint64_t(info.stx_mnt_id) : 0};
}

// The name under which inotify reaches the folder open as fd: a watch set
// by it is on that folder, whatever its path leads to meanwhile.
struct ProcPath {
    explicit ProcPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

}  // namespace

std::optional<FolderIdentity> folderIdentity(const char* path) {
    return identityOf(AT_FDCWD, path, 0);
}

std::vector<Mount> mountTable() {
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        // "36 35 98:0 /root /mount/point options ...": the point's spaces and
        // other odd bytes are written as \ooo.
        std::string fields[5];
        size_t at = 0;
        for (std::string& field : fields) {
            const size_t end = std::min(line.find(' ', at), line.size());
            field = line.substr(at, end - at);
            at = end + 1;
        }
        std::string point;
        for (size_t i = 0; i < fields[4].size(); ++i) {
            if (fields[4][i] == '\\' && i + 3 < fields[4].size()) {
                point += char(std::stoi(fields[4].substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                point += fields[4][i];
            }
        }
        mounts.push_back({std::strtoull(fields[0].c_str(), nullptr, 10), fields[2], point});
    }
    return mounts;
}

void holdFolderFollower(FollowerHold hold) {
    heldAt.store(hold, std::memory_order_release);
}

void FolderFollower::pause(FollowerStep step, const std::string& path) {
    if (const FollowerHold hold = heldAt.load(std::memory_order_acquire)) hold(step, path);
}

std::shared_ptr<FolderFollower> FolderFollower::shared() {
    static std::mutex guard;
    static std::weak_ptr<FolderFollower> current;
    const std::lock_guard<std::mutex> hold(guard);
    std::shared_ptr<FolderFollower> follower = current.lock();
    if (!follower) {
        follower.reset(new FolderFollower());
        current = follower;
    }
    return follower;
}

FolderFollower::FolderFollower()
    : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      mounts_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {
    // Read after the descriptor is open: a change between is reported on it.
    table_ = mountTable();
    if (wake_ < 0) return;  // a thread that could not be woken could not be ended
    inline_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        inline_ = true;
    }
}

FolderFollower::~FolderFollower() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {inotify_, wake_, mounts_})
        if (fd >= 0) close(fd);  // the kernel drops every watch with its descriptor
}

void FolderFollower::attach(FollowerPart* part) {
    std::unique_lock<std::mutex> hold(lock_);
    attaching_.push_back(part);
    askForTurn(hold, false);
}

void FolderFollower::ordersFor(FollowerPart* part) {
    std::unique_lock<std::mutex> hold(lock_);
    ordered_.push_back(part);
    askForTurn(hold, false);
}

void FolderFollower::detach(FollowerPart* part) {
    std::unique_lock<std::mutex> hold(lock_);
    detaching_.push_back(part);
    askForTurn(hold, true);
}

void FolderFollower::catchUp() {
    std::unique_lock<std::mutex> hold(lock_);
    askForTurn(hold, true);
}

// The follower never waits for the window's thread, so the window's thread
// may wait for one of its turns.
void FolderFollower::askForTurn(std::unique_lock<std::mutex>& hold, bool wait) {
    const uint64_t ticket = ++asked_;
    if (!inline_) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        if (!wait) return;
        turned_.wait(hold, [&] { return answered_ >= ticket || inline_; });
        if (answered_ >= ticket) return;
    }
    hold.unlock();
    turn(false);
}

void FolderFollower::run() {
    pollfd fds[3] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
    for (;;) {
        for (pollfd& fd : fds) fd.revents = 0;
        if (poll(fds, 3, msToNextDue()) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            uint64_t ignored = 0;
            [[maybe_unused]] const ssize_t n = read(wake_, &ignored, sizeof ignored);
        }
        if (!turn(fds[2].revents != 0)) return;
    }
    // The callers take the turns from here on.
    {
        const std::lock_guard<std::mutex> hold(lock_);
        inline_ = true;
    }
    turned_.notify_all();
}

bool FolderFollower::turn(bool mountsMoved) {
    std::vector<FollowerPart*> attaching, detaching, ordered;
    uint64_t ticket = 0;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (quit_) return false;
        attaching.swap(attaching_);
        detaching.swap(detaching_);
        ordered.swap(ordered_);
        ticket = asked_;
    }
    for (FollowerPart* part : attaching) {
        parts_.push_back(part);
        ordered.push_back(part);
    }
    // A volume mounted since the poll counts in a turn that answers a caller
    // who asked after it.
    pollfd table{mounts_, POLLPRI, 0};
    if (mounts_ >= 0 && poll(&table, 1, 0) > 0) mountsMoved = true;
    for (FollowerPart* part : detaching) {
        parts_.erase(std::remove(parts_.begin(), parts_.end(), part), parts_.end());
        for (auto w = watches_.begin(); w != watches_.end();) {
            auto& parts = w->second.parts;
            parts.erase(
                std::remove_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == part; }),
                parts.end());
            if (!parts.empty()) {
                narrow(w->first, w->second);
                ++w;
                continue;
            }
            inotify_rm_watch(inotify_, w->first);
            w = watches_.erase(w);
        }
    }
    if (mountsMoved) readMounts();
    readEvents();
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    for (FollowerPart* part : ordered)
        if (std::find(parts_.begin(), parts_.end(), part) != parts_.end()) part->ordersWaiting();
    const Clock::time_point now = Clock::now();
    for (FollowerPart* part : parts_) part->settle(now);
    {
        const std::lock_guard<std::mutex> hold(lock_);
        answered_ = std::max(answered_, ticket);
    }
    turned_.notify_all();
    return true;
}

// The points at which a mount came or went: a volume mounted again, or
// another mounted over one, has another number.
void FolderFollower::readMounts() {
    std::vector<Mount> now = mountTable();
    std::set<std::pair<uint64_t, std::string>> before, after;
    for (const Mount& m : table_) before.emplace(m.id, m.point);
    for (const Mount& m : now) after.emplace(m.id, m.point);
    std::vector<std::pair<uint64_t, std::string>> changes;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changes));
    std::vector<std::string> points;
    for (auto& change : changes)
        if (std::find(points.begin(), points.end(), change.second) == points.end())
            points.push_back(std::move(change.second));
    table_ = std::move(now);
    for (FollowerPart* part : parts_) part->mountsChanged(points);
}

bool FolderFollower::mountGone(uint64_t mount) const {
    if (mount == 0) return false;  // not to be told: the kernel's word on the watch counts
    const auto holds = [mount](const std::vector<Mount>& table) {
        return std::any_of(table.begin(), table.end(), [mount](const Mount& m) { return m.id == mount; });
    };
    // A mount made since the table was read last is in the table now.
    return !holds(table_) && !holds(mountTable());
}

void FolderFollower::readEvents() {
    if (inotify_ < 0) return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(inotify_, buffer, sizeof buffer);
        if (got <= 0) return;
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                for (FollowerPart* part : parts_) part->lostCount();
                continue;
            }
            const auto w = watches_.find(event->wd);
            if (w == watches_.end()) continue;  // let go of meanwhile
            // A part may let go of the watch as it hears of it.
            reported_.assign(w->second.parts.begin(), w->second.parts.end());
            const char* name = event->len > 0 ? event->name : "";
            for (const auto& [part, mask] : reported_)
                if (event->mask & (mask | IN_IGNORED | IN_UNMOUNT))
                    part->watchReport(event->wd, event->mask, name);
            if (event->mask & IN_IGNORED) watches_.erase(event->wd);  // the kernel dropped it
        }
    }
}

int FolderFollower::watch(FollowerPart* part, const std::string& path, uint32_t mask,
                          FolderIdentity* identity) {
    if (inotify_ < 0) return -1;
    const int folder = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    const std::optional<FolderIdentity> id = identityOf(folder, "", AT_EMPTY_PATH);
    const int wd =
        id ? inotify_add_watch(inotify_, ProcPath(folder).text, mask | IN_MASK_ADD | IN_ONLYDIR) : -1;
    close(folder);  // held open, it would keep an unmount from the volume
    if (wd < 0) return -1;
    Watch& w = watches_[wd];
    w.device = id->device;
    w.inode = id->inode;
    w.path = path;
    w.mask |= mask;
    const auto mine =
        std::find_if(w.parts.begin(), w.parts.end(), [&](const auto& p) { return p.first == part; });
    if (mine != w.parts.end())
        mine->second |= mask;
    else
        w.parts.emplace_back(part, mask);
    if (identity) *identity = *id;
    return wd;
}

void FolderFollower::unwatch(FollowerPart* part, int watch) {
    const auto w = watches_.find(watch);
    if (w == watches_.end()) return;
    auto& parts = w->second.parts;
    parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == part; }),
                parts.end());
    if (!parts.empty()) {
        narrow(watch, w->second);
        return;
    }
    inotify_rm_watch(inotify_, watch);
    watches_.erase(w);
}

// A watch reports only what its parts still want: the files of a busy
// folder that a tree rests from would wake the follower at each one. Where
// its path leads elsewhere now, it reports more until it goes.
void FolderFollower::narrow(int watch, Watch& w) {
    uint32_t wanted = 0;
    for (const auto& part : w.parts) wanted |= part.second;
    if (wanted == w.mask || wanted == 0) return;
    const int folder = open(w.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    const std::optional<FolderIdentity> id = identityOf(folder, "", AT_EMPTY_PATH);
    if (id && id->device == w.device && id->inode == w.inode &&
        inotify_add_watch(inotify_, ProcPath(folder).text, wanted | IN_ONLYDIR) == watch)
        w.mask = wanted;
    close(folder);
}

int FolderFollower::msToNextDue() const {
    std::optional<Clock::time_point> next;
    for (const FollowerPart* part : parts_)
        if (const auto due = part->nextDue(); due && (!next || *due < *next)) next = due;
    if (!next) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return int(std::max<decltype(ms)>(ms, 0));
}

}  // namespace vm::batch
