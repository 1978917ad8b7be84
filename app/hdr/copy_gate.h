#pragma once
// The gate of a merge preparation's bands, and the bound of every wait for
// bands under way. The gate is stopped on another thread than the bands'
// (the windows' or the merge's): what it holds is read and written under
// its lock only, so that every thread sees a stop once it is made.
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vm::hdr {

// How long a wait for the bands under way may last. A band is 64 rows of a
// photograph or a few huge pages of fresh memory, which any machine copies
// or touches in a fraction of this even when its thread waits for a
// processor: bands still under way after it are a fault, which is told and
// no longer waited for.
constexpr auto kBandsBound = std::chrono::seconds(10);

// The bands of a preparation's work (the copy of the windows, the first
// touches of fresh buffers), which a merge given up or a cancel stops
// between two: no band starts after stop(), which may wait for those under
// way.
class CopyGate {
public:
    enum Wait { kDoNotWait, kWaitForBands };
    // Before a band: false once stopped.
    bool enter() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        ++running_;
        return true;
    }
    void leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        bandEnded_.notify_all();
    }
    bool stopped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }
    // A band needs no other thread, so any thread may wait here, at most
    // kBandsBound: for the bands under way, which on a busy machine may take
    // a while when one of their threads is not running. Returns whether they
    // have ended (always, without waiting).
    bool stop(Wait wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_ = true;
        if (wait == kDoNotWait || bandEnded_.wait_for(lock, kBandsBound, [this] { return running_ == 0; }))
            return true;
        qWarning(
            "Merge preparation: %d band(s) of its work still under way after %lld s; no longer waited for",
            running_, static_cast<long long>(kBandsBound.count()));
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable bandEnded_;
    int running_ = 0;
    bool stopped_ = false;
};

}  // namespace vm::hdr
