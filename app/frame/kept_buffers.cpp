#include "kept_buffers.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "Velumetric25Lib3.h"
#include "platform/background_jobs.h"
#include "vm_kept_buffers.h"

namespace vm {

namespace {

constexpr size_t kMostKeptBuffers = 6;  // a merge's stack, image and rendering, twice
constexpr int kIdleMilliseconds = 5000;

// A block or an image's vector.
using KeptBuffer = std::variant<Block, std::vector<uint8_t>>;

bool isBlock(const KeptBuffer& b) {
    return std::holds_alternative<Block>(b);
}

// At most a quarter of the machine's memory is kept.
size_t mostKeptBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? size_t(pages) * size_t(pageSize) / 4 : size_t(1) << 30;
}

KeptBuffers<KeptBuffer>& kept() {
    static KeptBuffers<KeptBuffer> k(
        {kMostKeptBuffers, mostKeptBytes(), std::chrono::milliseconds(kIdleMilliseconds)});
    return k;
}

// takeBytes' blocks in use, with their sizes.
struct Lent {
    std::mutex mutex;
    std::unordered_map<void*, size_t> sizes;
};
Lent& lent() {
    static Lent l;
    return l;
}

// Frees what has been kept for its time, the tone-mapping engine's work
// planes included; once nothing is kept, gives the heap's free memory back
// too. True when something is kept still.
bool expireKeptBuffers() {
    const size_t kept = vm::kept().expire() + size_t(std::max(expire_kept_blocks(), 0));
    if (kept > 0) return true;
#ifdef __GLIBC__
    // Freed buffers of the worker threads stay in their heaps otherwise.
    malloc_trim(0);
#endif
    return false;
}

// Starts the countdown again after which the kept buffers go back, on the
// thread of the windows (any thread may keep a buffer). It goes on while
// anything is kept still.
void releaseWhenIdle() {
    if (!QCoreApplication::instance()) return;
    platform::postToUiThread(nullptr, [] {
        static QPointer<QTimer> idle;
        if (!idle) {
            idle = new QTimer(QCoreApplication::instance());
            idle->setSingleShot(true);
            idle->setTimerType(Qt::PreciseTimer);
            idle->setInterval(kIdleMilliseconds);
            QObject::connect(idle, &QTimer::timeout, [] {
                if (expireKeptBuffers()) idle->start();
            });
        }
        idle->start();
    });
}

}  // namespace

Block takeBlock(size_t n) {
    if (n >= kSmallestKeptBytes) {
        if (std::optional<KeptBuffer> b = kept().take(n, 2 * n, isBlock))
            return std::get<Block>(std::move(*b));
        // Blocks of other sizes would only add to the fresh one.
        kept().drop(isBlock);
    }
    return Block{uncleared(n), n, true};
}

void keepBlock(Block block) {
    if (!block.bytes || block.size < kSmallestKeptBytes) return;
    block.fresh = false;
    const size_t size = block.size;
    kept().keep(std::move(block), size);
    releaseWhenIdle();
}

std::vector<uint8_t> takeImageBuffer(size_t n) {
    if (n < kSmallestKeptBytes) return {};
    std::optional<KeptBuffer> b = kept().take(n, n, [](const KeptBuffer& b) { return !isBlock(b); });
    return b ? std::get<std::vector<uint8_t>>(std::move(*b)) : std::vector<uint8_t>{};
}

std::vector<uint8_t> takeRowsBuffer(size_t rows, size_t rowBytes, size_t usedBytes) {
    std::vector<uint8_t> kept = takeImageBuffer(rows * rowBytes);
    if (!kept.empty() && rowBytes > usedBytes)
        for (size_t y = 0; y < rows; ++y)
            std::fill_n(kept.begin() + ptrdiff_t(y * rowBytes + usedBytes), rowBytes - usedBytes, uint8_t(0));
    return kept;
}

void keepImageBuffer(std::vector<uint8_t> buffer) {
    // What a buffer holds is its size: one emptied with its memory still
    // reserved would never be taken.
    const size_t size = buffer.size();
    if (size < kSmallestKeptBytes) return;
    kept().keep(std::move(buffer), size);
    releaseWhenIdle();
}

void* takeBytes(size_t n) {
    Block b = takeBlock(n);
    Lent& l = lent();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.sizes.emplace(b.get(), b.size);
    return b.bytes.release();
}

void keepBytes(void* p) {
    Lent& l = lent();
    Block b;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        const auto it = l.sizes.find(p);
        if (it == l.sizes.end()) return;
        b.size = it->second;
        l.sizes.erase(it);
    }
    b.bytes.reset(static_cast<uint8_t*>(p));
    keepBlock(std::move(b));
}

void releaseKeptBuffers() {
    kept().drop();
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
    return kept().bytes();
}

}  // namespace vm
