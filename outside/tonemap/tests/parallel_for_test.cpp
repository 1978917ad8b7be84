// The engine's parallel loop: every index exactly once, errors reach the
// caller, loops inside loops and loops from several threads at once finish.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "engine_internal.h"

namespace {

using vm3::parallelFor;

TEST(ParallelFor, EachIndexExactlyOnceForAnyCount) {
    for (int count : {0, 1, 2, 7, 31, 1000, 100003}) {
        std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
        parallelFor(count, [&](int a, int b) {
            ASSERT_LE(0, a);
            ASSERT_LT(a, b);
            ASSERT_LE(b, count);
            for (int i = a; i < b; ++i) hits[i].fetch_add(1);
        });
        for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << "count " << count << " index " << i;
    }
}

TEST(ParallelFor, AnErrorInABodyReachesTheCallerAndThePoolStaysUsable) {
    EXPECT_THROW(parallelFor(1000, [](int a, int b) {
                     if (a <= 500 && 500 < b) throw std::runtime_error("piece failed");
                 }),
                 std::runtime_error);
    std::atomic<int64_t> sum{0};
    parallelFor(1000, [&](int a, int b) {
        for (int i = a; i < b; ++i) sum += i;
    });
    EXPECT_EQ(sum.load(), 999 * 1000 / 2);
}

TEST(ParallelFor, NestedLoopsAndLoopsFromSeveralThreadsFinish) {
    std::atomic<int64_t> total{0};
    auto work = [&] {
        parallelFor(64, [&](int a, int b) {
            for (int i = a; i < b; ++i)
                parallelFor(100, [&](int c, int d) { total += d - c; });
        });
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(total.load(), 2 * 64 * 100);
}

// Per-thread accumulators rely on the slots: each below workerSlots() and
// never used by two pieces at once, from the pool, from a loop inside a loop
// and from a second calling thread alike.
TEST(ParallelFor, SlotsAreInRangeAndNeverSharedAtOnce) {
    const int slots = vm3::workerSlots();
    ASSERT_GE(slots, 1);
    std::atomic<int> misuse{0};
    std::atomic<int64_t> total{0};
    auto work = [&] {
        std::vector<std::atomic<int>> busy(static_cast<size_t>(slots));
        std::vector<int64_t> sums(static_cast<size_t>(slots), 0);
        vm3::parallelForSlots(2000, [&](int a, int b, int slot) {
            if (slot < 0 || slot >= slots || busy[slot].exchange(1) != 0) {
                misuse += 1;
                return;
            }
            for (int i = a; i < b; ++i) sums[slot] += i;
            vm3::parallelForSlots(3, [&](int, int, int inner) { misuse += inner != slot; });
            busy[slot].store(0);
        });
        for (int64_t s : sums) total += s;
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(misuse.load(), 0);
    EXPECT_EQ(total.load(), 2 * int64_t(1999) * 2000 / 2);
}

}  // namespace
