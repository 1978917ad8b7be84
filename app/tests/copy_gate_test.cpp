// The gate of a merge preparation's bands across threads: a stop made on
// one thread is seen by a band on another through the gate's lock, and a
// stop that waits returns once the band under way has left.
#include "hdr/copy_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using vm::hdr::CopyGate;

// Every look a band takes at the gate, after a stop on another thread. The
// two threads are ordered by a relaxed flag only, which orders nothing for
// the thread sanitizer: a look without the gate's lock is a race it reports
// every time, where a preparation's real bands meet a cancel now and then.
// The gate lives on the heap, as a preparation's does (the sanitizer looks
// less closely at the main thread's stack).
TEST(CopyGate, AStopIsSeenThroughTheLockOnAnotherThread) {
    struct Case {
        const char* look;
        std::function<bool(CopyGate&)> seesTheStop;
    };
    const Case cases[] = {
        {"stopped()", [](CopyGate& gate) { return gate.stopped(); }},
        {"enter()", [](CopyGate& gate) { return !gate.enter(); }},
    };
    for (const Case& c : cases) {
        const auto gate = std::make_unique<CopyGate>();
        std::atomic<bool> stopMade{false};
        bool seen = false;
        std::thread band([&] {
            while (!stopMade.load(std::memory_order_relaxed)) std::this_thread::yield();
            seen = c.seesTheStop(*gate);
        });
        gate->stop(CopyGate::kDoNotWait);
        stopMade.store(true, std::memory_order_relaxed);
        band.join();
        EXPECT_TRUE(seen) << c.look;
    }
}

// A stop that waits returns once the band under way has left (which it does
// only once it sees the stop), and says the bands have ended.
TEST(CopyGate, AStopWaitsForTheBandUnderWay) {
    const auto gate = std::make_unique<CopyGate>();
    ASSERT_TRUE(gate->enter());
    std::atomic<bool> left{false};
    std::thread band([&] {
        while (!gate->stopped()) std::this_thread::yield();
        left = true;
        gate->leave();
    });
    EXPECT_TRUE(gate->stop(CopyGate::kWaitForBands));
    EXPECT_TRUE(left.load());
    band.join();
    EXPECT_FALSE(gate->enter());
}
