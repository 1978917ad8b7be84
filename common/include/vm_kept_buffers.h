#pragma once
// Large buffers kept for reuse. On the machines this runs on, memory given
// back to the system goes back to the host, and its first touch afterwards
// runs at a few hundred megabytes a second, slower than the work that writes
// it: a buffer a step has finished with is kept for the next step that needs
// one of its size. A kept buffer goes back to the system once it has been
// kept for a while, checked whenever a buffer is taken or kept and whenever
// the owner calls expire() (an application on its idle countdown); nothing
// here runs on a thread of its own. A buffer taken holds whatever it held:
// its user writes it before reading it.
//
// Each library keeps its own instance, made in its own source file.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vm {

template <class Buffer>
class KeptBuffers {
public:
    using Clock = std::chrono::steady_clock;
    struct Rules {
        size_t mostBuffers;       // kept at once
        size_t mostBytes;         // kept together
        Clock::duration keptFor;  // how long a buffer is kept; Clock::duration::max() for good
    };

    explicit KeptBuffers(Rules rules) : rules_(rules) {}

    // The smallest kept buffer of `least` to `most` bytes that `accepts`
    // (a test of the buffer) takes, or none.
    template <class Accepts>
    std::optional<Buffer> take(size_t least, size_t most, Accepts accepts) {
        std::vector<Entry> gone;  // freed after the lock is let go
        std::lock_guard<std::mutex> lock(mutex_);
        expireLocked(Clock::now(), gone);
        auto best = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->size >= least && it->size <= most && (best == entries_.end() || it->size < best->size) &&
                accepts(it->buffer))
                best = it;
        if (best == entries_.end()) return std::nullopt;
        std::optional<Buffer> taken(std::move(best->buffer));
        bytes_ -= best->size;
        entries_.erase(best);
        return taken;
    }
    std::optional<Buffer> take(size_t least, size_t most) {
        return take(least, most, [](const Buffer&) { return true; });
    }

    // Keeps a buffer of `size` bytes; the buffers kept longest make room for
    // it. One larger than all the room is freed, and so is one that cannot
    // be listed (a full memory): a release must not fail.
    void keep(Buffer buffer, size_t size) noexcept {
        std::vector<Entry> gone;
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            const Clock::time_point now = Clock::now();
            expireLocked(now, gone);
            if (size > rules_.mostBytes || rules_.mostBuffers == 0) return;
            // Oldest first: they are listed in the order they came.
            while (!entries_.empty() &&
                   (entries_.size() >= rules_.mostBuffers || bytes_ + size > rules_.mostBytes)) {
                bytes_ -= entries_.front().size;
                gone.push_back(std::move(entries_.front()));
                entries_.erase(entries_.begin());
            }
            entries_.push_back({std::move(buffer), size, now});
            bytes_ += size;
        } catch (...) {
        }
    }

    // Frees the buffers whose time is up; returns how many are kept still.
    size_t expire() {
        std::vector<Entry> gone;
        std::lock_guard<std::mutex> lock(mutex_);
        expireLocked(Clock::now(), gone);
        return entries_.size();
    }

    // Frees the kept buffers that `accepts` takes (every one by default).
    template <class Accepts>
    void drop(Accepts accepts) {
        std::vector<Entry> gone;
        std::lock_guard<std::mutex> lock(mutex_);
        removeLocked([&](const Entry& e) { return accepts(e.buffer); }, gone);
    }
    void drop() {
        drop([](const Buffer&) { return true; });
    }

    size_t bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        Buffer buffer;
        size_t size;
        Clock::time_point kept;
    };

    // Moves the entries that `leaves` takes to `gone`, to be freed once the
    // lock is let go.
    template <class Leaves>
    void removeLocked(Leaves leaves, std::vector<Entry>& gone) {
        for (auto it = entries_.begin(); it != entries_.end();)
            if (leaves(*it)) {
                bytes_ -= it->size;
                gone.push_back(std::move(*it));
                it = entries_.erase(it);
            } else {
                ++it;
            }
    }

    void expireLocked(Clock::time_point now, std::vector<Entry>& gone) {
        removeLocked([&](const Entry& e) { return now - e.kept >= rules_.keptFor; }, gone);
    }

    const Rules rules_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // in the order they were kept
    size_t bytes_ = 0;
};

}  // namespace vm
