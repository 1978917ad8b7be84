// Buffers kept for reuse: the shared facility's choice, room and expiry, and
// the application's blocks and image buffers on it.
#include "frame/kept_buffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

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
