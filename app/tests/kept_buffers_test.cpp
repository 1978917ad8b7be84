// Buffers kept for reuse: the shared facility's choice, room and expiry, and
// the application's blocks and image buffers on it.
#include "frame/kept_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/large_buffers.h"
#include "hang_guard.h"
#include "vm_kept_buffers.h"

namespace {

using Kept = vm::KeptBuffers<std::unique_ptr<size_t>>;
using std::chrono::hours;

// A buffer that tells its size.
std::unique_ptr<size_t> buffer(size_t size) {
    return std::make_unique<size_t>(size);
}

struct TakeCase {
    const char* what;
    size_t mostBuffers, mostBytes;
    std::vector<size_t> kept;  // in this order
    size_t least, most;
    size_t taken;  // 0: none
};

TEST(KeptBuffers, TakesTheSmallestThatFitsFromWhatTheRoomHeld) {
    const TakeCase cases[] = {
        {"exact size", 6, 1000, {100, 200, 300}, 200, 200, 200},
        {"smallest of those large enough", 6, 1000, {400, 250, 300}, 200, 400, 250},
        {"none large enough", 6, 1000, {100, 150}, 200, 400, 0},
        {"none small enough", 6, 1000, {500}, 200, 400, 0},
        {"the oldest made room for a newer one", 2, 1000, {200, 300, 400}, 200, 300, 300},
        {"bytes beyond the room push the oldest out", 6, 600, {200, 300, 250}, 200, 200, 0},
        {"one larger than the room is not kept", 6, 600, {700}, 0, 1000, 0},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Kept kept({c.mostBuffers, c.mostBytes, hours(1)});
        for (size_t size : c.kept) kept.keep(buffer(size), size);
        size_t bytes = 0;
        for (size_t size : c.kept) bytes += size;
        EXPECT_LE(kept.bytes(), std::min(bytes, c.mostBytes));
        const std::optional<std::unique_ptr<size_t>> taken = kept.take(c.least, c.most);
        EXPECT_EQ(taken ? **taken : 0, c.taken);
    }
}

TEST(KeptBuffers, ABufferGoesBackOnceItsTimeIsUp) {
    Kept lasting({6, 1000, hours(1)});
    lasting.keep(buffer(100), 100);
    EXPECT_EQ(lasting.expire(), 1u);
    EXPECT_TRUE(lasting.take(100, 100));

    Kept passing({6, 1000, std::chrono::milliseconds(0)});
    passing.keep(buffer(100), 100);
    EXPECT_EQ(passing.bytes(), 100u);
    EXPECT_EQ(passing.expire(), 0u);
    EXPECT_EQ(passing.bytes(), 0u);
    passing.keep(buffer(100), 100);
    EXPECT_FALSE(passing.take(100, 100));  // checked when taken too
}

// Threads that take, keep, drop and expire buffers of one keeper at once,
// as a merge's workers and the window's thread do: a buffer taken is its
// taker's alone (each writes its buffer as it uses it), every one taken
// fits what was asked, and the keeper's count of bytes stays that of the
// buffers it holds.
TEST(KeptBuffers, ThreadsTakeKeepDropAndExpireAtOnce) {
    constexpr int kThreads = 4, kRounds = 2000;
    Kept kept({4, 1000, std::chrono::microseconds(200)});
    std::atomic<int> starting{kThreads}, misfits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // All at work together, not one after the other.
            --starting;
            const auto patience =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(vmtest::kHangGuardMs);
            while (starting.load() > 0 && std::chrono::steady_clock::now() < patience)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                const size_t least = 100 * size_t(1 + (t + round) % 4);
                std::optional<std::unique_ptr<size_t>> taken = kept.take(least, 2 * least);
                std::unique_ptr<size_t> held = taken ? std::move(*taken) : buffer(least);
                const size_t size = *held;
                if (size < least || size > 2 * least) ++misfits;
                *held = size;  // the taker's use of it
                if (round % 8 == 3)
                    kept.drop([least](const std::unique_ptr<size_t>& b) { return *b == least; });
                if (round % 8 == 6) kept.expire();
                kept.keep(std::move(held), size);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(starting.load(), 0);
    EXPECT_EQ(misfits.load(), 0);
    const size_t counted = kept.bytes();
    EXPECT_LE(kept.count(), 4u);
    size_t held = 0;
    kept.drop([&held](const std::unique_ptr<size_t>& b) {
        held += *b;
        return true;
    });
    EXPECT_EQ(held, counted);
    EXPECT_EQ(kept.bytes(), 0u);
}

constexpr size_t kLarge = vm::kSmallestKeptBytes;

// Writes every byte of the block, as its user does: the sanitizer build
// sees a block smaller than it claims.
void writeWhole(const vm::Block& b, size_t n) {
    std::memset(b.get(), 0x5A, n);
}

TEST(KeptBuffersOfTheApplication, ABlockIsTakenOnlyWhenLargeEnough) {
    vm::releaseKeptBuffers();
    struct Case {
        const char* what;
        size_t kept, asked;
        bool sameBlock;
    } const cases[] = {
        {"same size", kLarge + 100, kLarge + 100, true},
        {"a little smaller", kLarge + (1 << 20), kLarge + 100, true},
        {"larger than the kept one", kLarge + 100, kLarge + (4 << 20), false},
        {"less than half of the kept one", 3 * kLarge, kLarge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vm::Block first = vm::takeBlock(c.kept);
        writeWhole(first, c.kept);
        const uint8_t* where = first.get();
        vm::keepBlock(std::move(first));
        vm::Block second = vm::takeBlock(c.asked);
        EXPECT_GE(second.size, c.asked);
        EXPECT_EQ(second.get() == where, c.sameBlock);
        EXPECT_EQ(second.fresh, !c.sameBlock);
        writeWhole(second, c.asked);
        vm::releaseKeptBuffers();
    }
}

TEST(KeptBuffersOfTheApplication, AnImageBufferIsKeptByItsSize) {
    vm::releaseKeptBuffers();
    std::vector<uint8_t> image(kLarge + 4);
    const uint8_t* where = image.data();
    vm::keepImageBuffer(std::move(image));
    EXPECT_TRUE(vm::takeImageBuffer(kLarge).empty());
    const std::vector<uint8_t> again = vm::takeImageBuffer(kLarge + 4);
    EXPECT_EQ(again.data(), where);

    // Emptied in place, a buffer still holds its memory but can never be
    // taken: it is not kept.
    std::vector<uint8_t> emptied(kLarge + 4);
    emptied = {};
    vm::keepImageBuffer(std::move(emptied));
    EXPECT_EQ(vm::keptBytes(), 0u);
}

}  // namespace

// A gate that lets `open` bands of a first touch go and stops the rest,
// counting what passed.
struct CountingGate {
    int open;
    std::atomic<int> entered{0}, left{0}, refused{0};
    explicit CountingGate(int bandsLetGo) : open(bandsLetGo) {}
    bool enter() {
        if (entered.fetch_add(1) < open) return true;
        refused.fetch_add(1);
        return false;
    }
    void leave() { left.fetch_add(1); }
};

// A first touch given up (the merge preparation's cancel) starts no band
// after its gate has stopped and says so; a fresh buffer it was sizing is
// given back empty rather than kept half touched. Buffers too small to be
// shared among the cores pass the gate once. Table: bands the gate lets go.
TEST(ImageBuffers, AFirstTouchStopsAtItsGate) {
    const size_t bytes = 16 * vm::kHugePage + 123;  // 17 pieces, the last one short
    for (const int open : {0, 1, 1000}) {
        SCOPED_TRACE("bands let go: " + std::to_string(open));
        CountingGate gate(open);
        std::vector<uint8_t> v;
        const bool whole = vm::sizeImageBuffer(v, bytes, gate);
        EXPECT_EQ(whole, open == 1000);
        EXPECT_EQ(gate.left.load(), std::min(open, gate.entered.load()));
        if (whole) {
            EXPECT_EQ(v.size(), bytes);
            EXPECT_EQ(gate.refused.load(), 0);
        } else {
            EXPECT_TRUE(v.empty());
            EXPECT_EQ(v.capacity(), 0u) << "a stopped buffer is kept";
            EXPECT_GE(gate.refused.load(), 1);
        }
    }
    for (const int open : {0, 1}) {
        CountingGate gate(open);
        std::vector<uint8_t> small;
        EXPECT_EQ(vm::sizeImageBuffer(small, 2 * vm::kHugePage, gate), open == 1);
        EXPECT_EQ(gate.entered.load(), 1);
    }
}
