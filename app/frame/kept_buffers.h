#pragma once
// Camera-size buffers kept between the long steps of a session. On the
// machines this runs on, memory given back to the system goes back to the
// host in large blocks, and its first touch afterwards runs at a few hundred
// megabytes a second, slower than the merge that writes it: the bracket
// stack of a finished merge and the images of a closed HDR window are kept
// for the next merge, which then touches no fresh memory. A buffer kept for
// a few seconds goes back to the system, checked whenever a buffer is taken
// or kept and on the application's idle countdown (which also frees the
// tone-mapping engine's kept work planes whose time is up); once nothing is
// kept, the heap's free memory goes back too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "large_buffers.h"

namespace vm {

// A buffer of `size` bytes whose users write it whole before reading it.
struct Block {
    UncheckedBytes bytes;
    size_t size = 0;
    bool fresh = false;  // new memory, never written
    uint8_t* get() const { return bytes.get(); }
};

// A kept block of at least n bytes (and not much more), with whatever it
// held, or else a fresh one (vm::uncleared). Throws bad_alloc.
Block takeBlock(size_t n);
// Keeps the block, or frees it when it is too small to be worth keeping or
// beyond what is kept.
void keepBlock(Block block);

// A kept buffer of exactly n bytes, with whatever it held; empty when none
// is kept.
std::vector<uint8_t> takeImageBuffer(size_t n);
// Keeps an image buffer for takeImageBuffer, by its size (an emptied one
// is freed, whatever it reserves).
void keepImageBuffer(std::vector<uint8_t> buffer);
// A kept buffer of `rows` rows of rowBytes bytes, of which the writer fills
// the first usedBytes: the rest of each row is cleared, as a fresh buffer
// has it. Empty when none is kept.
std::vector<uint8_t> takeRowsBuffer(size_t rows, size_t rowBytes, size_t usedBytes);

// Bytes for an allocator: a kept block of at least n bytes, or a fresh one;
// keepBytes keeps (or frees) what takeBytes gave.
void* takeBytes(size_t n);
void keepBytes(void* p);

// Below this a buffer is neither kept nor taken: fresh memory costs little.
inline constexpr size_t kSmallestKeptBytes = size_t(16) << 20;

// A vector of camera-size work planes, written whole before they are read:
// sized without being cleared, on kept blocks.
template <class T>
struct KeptAllocator : UninitialisedAllocator<T> {
    template <class U>
    struct rebind {
        using other = KeptAllocator<U>;
    };
    KeptAllocator() = default;
    template <class U>
    KeptAllocator(const KeptAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n * sizeof(T) < kSmallestKeptBytes) return std::allocator<T>::allocate(n);
        return static_cast<T*>(takeBytes(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kSmallestKeptBytes) return std::allocator<T>::deallocate(p, n);
        keepBytes(p);
    }
};
template <class T>
using KeptVector = std::vector<T, KeptAllocator<T>>;

// Frees every kept buffer and gives the heap's free memory back to the
// system (what the idle application does by itself).
void releaseKeptBuffers();
// Bytes kept now.
size_t keptBytes();

// Has every thread allocate from the one heap, which the idle
// application's trim shrinks: glibc gives worker threads heaps of their own
// otherwise, and each keeps the tens of megabytes its last large step freed.
// Call it first thing, before any thread allocates.
void shareOneHeap();

}  // namespace vm
