#include "kept_buffers.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/background_jobs.h"

namespace vm {

namespace {

constexpr size_t kMostKeptBuffers = 6;  // a merge's stack, image and rendering, twice
constexpr int kIdleMilliseconds = 5000;

struct Kept {
    std::mutex mutex;
    std::vector<Block> blocks;
    std::vector<std::vector<uint8_t>> images;
    size_t bytes = 0;
    std::unordered_map<void*, size_t> lent;  // takeBytes' blocks in use, with their sizes
};

Kept& kept() {
    static Kept k;
    return k;
}

// At most a quarter of the machine's memory is kept.
size_t mostKeptBytes() {
    static const size_t most = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
        return pages > 0 && pageSize > 0 ? size_t(pages) * size_t(pageSize) / 4 : size_t(1) << 30;
    }();
    return most;
}

// Whether a buffer of n more bytes may be kept; called with the lock held.
bool roomFor(const Kept& k, size_t n) {
    return n >= kSmallestKeptBytes && k.blocks.size() + k.images.size() < kMostKeptBuffers &&
           k.bytes + n <= mostKeptBytes();
}

// Starts the countdown again after which the kept buffers go back, on the
// thread of the windows (any thread may keep a buffer).
void releaseWhenIdle() {
    if (!QCoreApplication::instance()) return;
    platform::postToUiThread(nullptr, [] {
        static QPointer<QTimer> idle;
        if (!idle) {
            idle = new QTimer(QCoreApplication::instance());
            idle->setSingleShot(true);
            idle->setInterval(kIdleMilliseconds);
            QObject::connect(idle, &QTimer::timeout, [] { releaseKeptBuffers(); });
        }
        idle->start();
    });
}

}  // namespace

Block takeBlock(size_t n) {
    Kept& k = kept();
    std::vector<Block> misfits;  // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        auto fits = [n](const Block& b) { return b.size >= n && b.size / 2 <= n; };
        auto best = k.blocks.end();
        for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it)
            if (fits(*it) && (best == k.blocks.end() || it->size < best->size)) best = it;
        if (best != k.blocks.end()) {
            Block b = std::move(*best);
            k.blocks.erase(best);
            k.bytes -= b.size;
            return b;
        }
        // Blocks of other sizes would only add to the fresh one.
        for (Block& b : k.blocks) k.bytes -= b.size;
        misfits = std::move(k.blocks);
        k.blocks.clear();
    }
    misfits.clear();
    return Block{uncleared(n), n, true};
}

void keepBlock(Block block) {
    Kept& k = kept();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (!block.bytes || !roomFor(k, block.size)) return;
        block.fresh = false;
        k.bytes += block.size;
        k.blocks.push_back(std::move(block));
    }
    releaseWhenIdle();
}

std::vector<uint8_t> takeImageBuffer(size_t n) {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (auto it = k.images.begin(); it != k.images.end(); ++it)
        if (it->size() == n) {
            std::vector<uint8_t> v = std::move(*it);
            k.images.erase(it);
            k.bytes -= v.capacity();
            return v;
        }
    return {};
}

std::vector<uint8_t> takeRowsBuffer(size_t rows, size_t rowBytes, size_t usedBytes) {
    std::vector<uint8_t> kept = takeImageBuffer(rows * rowBytes);
    if (!kept.empty() && rowBytes > usedBytes)
        for (size_t y = 0; y < rows; ++y)
            std::fill_n(kept.begin() + ptrdiff_t(y * rowBytes + usedBytes), rowBytes - usedBytes, uint8_t(0));
    return kept;
}

void keepImageBuffer(std::vector<uint8_t> buffer) {
    Kept& k = kept();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (!roomFor(k, buffer.capacity())) return;
        k.bytes += buffer.capacity();
        k.images.push_back(std::move(buffer));
    }
    releaseWhenIdle();
}

void* takeBytes(size_t n) {
    Block b = takeBlock(n);
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.lent.emplace(b.get(), b.size);
    return b.bytes.release();
}

void keepBytes(void* p) {
    Kept& k = kept();
    Block b;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        const auto it = k.lent.find(p);
        if (it == k.lent.end()) return;
        b.size = it->second;
        k.lent.erase(it);
    }
    b.bytes.reset(static_cast<uint8_t*>(p));
    keepBlock(std::move(b));
}

void releaseKeptBuffers() {
    Kept& k = kept();
    std::vector<Block> blocks;
    std::vector<std::vector<uint8_t>> images;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        blocks = std::move(k.blocks);
        images = std::move(k.images);
        k.blocks.clear();
        k.images.clear();
        k.bytes = 0;
    }
    blocks.clear();
    images.clear();
#ifdef __GLIBC__
    // Freed buffers of the worker threads stay in their heaps otherwise.
    malloc_trim(0);
#endif
}

void shareOneHeap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

size_t keptBytes() {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.bytes;
}

}  // namespace vm
