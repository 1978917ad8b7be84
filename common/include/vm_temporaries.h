#pragma once
// The temporary files of unfinished writes, listed so that a termination
// signal can remove them: a stopped run leaves nothing on disk but whole
// files. A name is listed from before its file is created until the file
// has been renamed or removed; removeListedTemporaries() needs only atomics
// and unlink, so a signal handler may call it.
//
// One list serves the whole process. This header is compiled into several
// shared libraries whose other symbols are hidden; the list alone is
// exported (each library defines it in an object of its own,
// common/src/temporaries_list.cpp), so every library and the program share
// the one the dynamic linker finds first.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace vm {

namespace temporaries {

// A slot's states. Only a creating slot makes the remover wait: its file
// may appear at any moment.
enum State : int { kFree, kNaming, kCreating, kLive, kRemoved };

struct Slot {
    std::atomic<int> state{kNaming};
    Slot* next = nullptr;  // fixed before the slot is published
    char path[PATH_MAX];
};

struct List {
    std::atomic<Slot*> head{nullptr};
    // Set by the remover: no temporary file is created after it.
    std::atomic<bool> removing{false};
    // When set, called with the target of a complete temporary file just
    // before the last look at that target and the rename over it (a test
    // puts something else in the target's place there). Kept here, as the
    // one state all libraries share.
    std::atomic<void (*)(const char* target)> beforeReplacing{nullptr};
};

[[gnu::visibility("default")]] inline List list;

// The signals that end a program and should not leave its temporaries.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// How long the remover waits for a file another thread is creating (an
// open on a stalled network disk must not hold the end back for ever).
inline constexpr long kLongestCreateWaitNs = 2'000'000'000L;

// A slot for a new name: a free one taken over, else a new one put in
// front. Slots are never freed, so the remover can walk the list at any time.
inline Slot* claimSlot() {
    for (Slot* s = list.head.load(); s; s = s->next) {
        int expected = kFree;
        if (s->state.compare_exchange_strong(expected, kNaming)) return s;
    }
    Slot* s = new (std::nothrow) Slot;
    if (!s) return nullptr;
    s->next = list.head.load();
    while (!list.head.compare_exchange_weak(s->next, s)) {
    }
    return s;
}

inline long nanosecondsSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec);
}

}  // namespace temporaries

// A temporary file's name, listed while the file may exist.
class TemporaryName {
public:
    TemporaryName() = default;
    ~TemporaryName() { forget(); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // Creates the file path (open with flags | O_CREAT and mode) with its
    // name listed first, and forgets any name held before. The file
    // descriptor, or -1 with errno set; -1 also once the temporaries are
    // being removed, as the process is ending.
    int create(const std::string& path, int flags, mode_t mode) {
        using namespace temporaries;
        forget();
        if (path.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // A termination signal handled on this thread while the file is
        // being created would wait for this very thread.
        sigset_t ending, previous;
        sigemptyset(&ending);
        for (int sig : kTerminationSignals) sigaddset(&ending, sig);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
        int fd = -1;
        int error = ENOMEM;
        if (Slot* slot = claimSlot()) {
            std::memcpy(slot->path, path.c_str(), path.size() + 1);
            // Either the remover sees this slot creating and waits for it,
            // or this thread sees the remover and creates nothing.
            slot->state.store(kCreating);
            if (list.removing.load()) {
                error = EINTR;
            } else {
                fd = ::open(path.c_str(), flags | O_CREAT, mode);
                error = errno;
            }
            slot->state.store(fd >= 0 ? kLive : kFree);
            if (fd >= 0) slot_ = slot;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = error;
        return fd;
    }

    // The file has been renamed or removed: its name leaves the list.
    void forget() {
        if (!slot_) return;
        int live = temporaries::kLive;
        // Fails only when the remover took the slot: it stays its own.
        slot_->state.compare_exchange_strong(live, temporaries::kFree);
        slot_ = nullptr;
    }

private:
    temporaries::Slot* slot_ = nullptr;
};

// Removes every listed temporary file; afterwards none can be created.
// Only atomics, clock_gettime and unlink: safe in a signal handler.
inline void removeListedTemporaries() {
    using namespace temporaries;
    list.removing.store(true);
    for (Slot* s = list.head.load(); s; s = s->next) {
        int state = s->state.load();
        if (state == kCreating) {
            timespec start{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            while ((state = s->state.load()) == kCreating && nanosecondsSince(start) < kLongestCreateWaitNs) {
            }
        }
        if (state == kLive && s->state.compare_exchange_strong(state, kRemoved)) ::unlink(s->path);
    }
}

// For a program without a handler of its own: SIGTERM, SIGINT and SIGHUP
// remove the temporary files, then end the program as they would have
// (a signal the program ignores stays ignored).
inline void removeTemporariesOnTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = [](int sig) {
        removeListedTemporaries();
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(sig, &standard, nullptr);
        ::raise(sig);  // delivered as the handler returns
    };
    sigemptyset(&action.sa_mask);
    for (int sig : temporaries::kTerminationSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace vm
