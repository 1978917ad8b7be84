#pragma once
// Fresh buffers for whole camera-size images. Touching hundreds of megabytes
// of new memory page by page costs more than the kernels that fill them, so
// large buffers ask for transparent huge pages before their first touch, and
// those the kernels write whole are not cleared first.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/row_bands.h"
#include "vm_uncleared_vector.h"

namespace vm {

inline constexpr size_t kHugePage = size_t(2) << 20;

// Advises the whole huge pages inside [p, p + n); only a hint.
inline void adviseHugePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
    if (n < 4 * kHugePage) return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (a + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t last = (a + n) / kHugePage * kHugePage;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

// Lets every band of a first touch go.
struct EveryBand {
    bool enter() const { return true; }
    void leave() const {}
};

// Writes zeros over [p, p + n) in huge-page pieces on all cores. A fresh
// page costs most at its first write (the system clears it, and on virtual
// machines the host backs it), which runs at a fraction of a core's speed:
// sharing the first writes among the cores makes a camera-size buffer ready
// several times sooner than the one thread that would fill it. Every band
// passes gate, whose enter() is false once the work is given up: no band
// starts after that (those under way end), and the touch returns false.
template <class Gate>
inline bool firstTouch(uint8_t* p, size_t n, Gate& gate) {
    adviseHugePages(p, n);
    const int32_t pieces = int32_t((n + kHugePage - 1) / kHugePage);
    if (pieces < 8) {
        if (!gate.enter()) return false;
        gate.leave();
        return true;
    }
    std::atomic<bool> stopped{false};
    vm::platform::forRowBands(pieces, [&](int32_t first, int32_t count) {
        if (!gate.enter()) {
            stopped = true;
            return;
        }
        const size_t from = size_t(first) * kHugePage;
        std::memset(p + from, 0, std::min(n, from + size_t(count) * kHugePage) - from);
        gate.leave();
    });
    return !stopped;
}

inline void firstTouch(uint8_t* p, size_t n) {
    const EveryBand every;
    firstTouch(p, n, every);
}

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};
using UncheckedBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// n bytes, not cleared: for buffers their writers fill whole. Throws
// bad_alloc.
inline UncheckedBytes uncleared(size_t n) {
    const size_t rounded = (std::max<size_t>(n, 1) + kHugePage - 1) / kHugePage * kHugePage;
    UncheckedBytes b(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded)));
    if (!b) throw std::bad_alloc();
    adviseHugePages(b.get(), rounded);
    return b;
}

// v holds n bytes afterwards. A buffer that already has the size is kept as
// it is (its writer overwrites it); a new one is zeroed on huge pages, its
// pages first touched on all cores, each band through gate (firstTouch).
// False, with v emptied, when the gate stopped the touch.
template <class Gate>
inline bool sizeImageBuffer(std::vector<uint8_t>& v, size_t n, Gate& gate) {
    if (v.size() == n) return true;
    std::vector<uint8_t>().swap(v);
    v.reserve(n);
    if (!firstTouch(v.data(), n, gate)) {
        std::vector<uint8_t>().swap(v);
        return false;
    }
    v.resize(n);  // a second write, to pages now present
    return true;
}

inline void sizeImageBuffer(std::vector<uint8_t>& v, size_t n) {
    const EveryBand every;
    sizeImageBuffer(v, n, every);
}

}  // namespace vm
