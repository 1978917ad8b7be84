#pragma once
// Fresh buffers for whole camera-size images. Touching hundreds of megabytes
// of new memory page by page costs more than the kernels that fill them, so
// large buffers ask for transparent huge pages before their first touch, and
// those the kernels write whole are not cleared first.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/row_bands.h"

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

// Writes zeros over [p, p + n) in huge-page pieces on all cores. A fresh
// page costs most at its first write (the system clears it, and on virtual
// machines the host backs it), which runs at a fraction of a core's speed:
// sharing the first writes among the cores makes a camera-size buffer ready
// several times sooner than the one thread that would fill it.
inline void firstTouch(uint8_t* p, size_t n) {
    adviseHugePages(p, n);
    const int32_t pieces = int32_t((n + kHugePage - 1) / kHugePage);
    if (pieces < 8) return;
    vm::platform::forRowBands(pieces, [&](int32_t first, int32_t count) {
        const size_t from = size_t(first) * kHugePage;
        std::memset(p + from, 0, std::min(n, from + size_t(count) * kHugePage) - from);
    });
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

// An allocator whose construction without a value leaves the element as
// it is: a std::vector with it is sized without being cleared, for buffers
// their writers fill whole.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using UnclearedVector = std::vector<T, UninitialisedAllocator<T>>;

// v holds n bytes afterwards. A buffer that already has the size is kept as
// it is (its writer overwrites it); a new one is zeroed on huge pages, its
// pages first touched on all cores.
inline void sizeImageBuffer(std::vector<uint8_t>& v, size_t n) {
    if (v.size() == n) return;
    std::vector<uint8_t>().swap(v);
    v.reserve(n);
    firstTouch(v.data(), n);
    v.resize(n);  // a second write, to pages now present
}

}  // namespace vm
