// The engine's parallel loop: every index exactly once, the same pieces for
// any number of threads, errors reach the caller, loops inside loops and
// loops from several threads at once finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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

// The pieces a loop is cut into depend on its count alone: a sum of floats
// gathered piece by piece and added in piece order has the same bits for one
// thread as for many, on an even and an odd count and inside a loop body.
TEST(ParallelFor, ThePiecesAndAFloatSumByPieceAreTheSameForAnyThreadCount) {
    for (int count : {1, 7, 64, 683, 4000, 100003}) {
        SCOPED_TRACE(count);
        std::vector<std::pair<int, int>> firstPieces;
        uint32_t firstBits = 0;
        for (int threads : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE(threads);
            std::mutex m;
            std::vector<std::pair<int, int>> pieces;
            std::vector<float> pieceSums(static_cast<size_t>(count), 0.0f);  // at a piece's first index
            vm3::parallelForOn(threads, count, [&](int a, int b) {
                float s = 0.0f;
                for (int i = a; i < b; ++i) s += 1.0f / (1.0f + static_cast<float>(i) * 0.37f);
                pieceSums[static_cast<size_t>(a)] = s;
                std::lock_guard<std::mutex> lock(m);
                pieces.emplace_back(a, b);
            });
            std::sort(pieces.begin(), pieces.end());
            float total = 0.0f;
            for (const auto& [a, b] : pieces) total += pieceSums[static_cast<size_t>(a)];
            uint32_t bits;
            std::memcpy(&bits, &total, sizeof bits);
            if (threads == 1) {
                firstPieces = pieces, firstBits = bits;
                continue;
            }
            EXPECT_EQ(pieces, firstPieces);
            EXPECT_EQ(bits, firstBits);
        }
        // A loop inside a loop body runs where it is, cut the same way.
        std::vector<std::pair<int, int>> nested;
        parallelFor(1, [&](int, int) { parallelFor(count, [&](int a, int b) { nested.emplace_back(a, b); }); });
        EXPECT_EQ(nested, firstPieces);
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
