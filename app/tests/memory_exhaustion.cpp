/*
 * Replaces the global operator new and delete with versions over malloc and free that share an
 * arming state. exhaustMemoryAt records the trigger, the arming thread and the held block, and
 * sets armed last. refused decides each allocation, and release disarms once the held block is
 * freed. Under ThreadSanitizer only the arming functions are built, so arming changes no
 * allocation.
 */
#include "memory_exhaustion.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Stored last when arming, with release order, so a thread that reads it set with acquire also
// sees triggerBytes and armingThread, which are plain variables.
std::atomic<bool> armed{false};
std::atomic<bool> exhausted{false};
std::atomic<const void*> heldBlock{nullptr};
std::size_t triggerBytes = 0;
std::thread::id armingThread;

// Under ThreadSanitizer its runtime's operator new stays (memory_exhaustion.h).
#if !VM_THREAD_SANITIZER
bool refused(std::size_t size) {
    if (!armed.load(std::memory_order_acquire) || std::this_thread::get_id() != armingThread) return false;
    // Once one allocation has failed, every later one on the thread fails whatever its size: with
    // a trigger of 1000, a 2000-byte request fails and then a 10-byte one too.
    if (!exhausted.load() && size < triggerBytes) return false;
    exhausted.store(true);
    return true;
}

void* allocate(std::size_t size) {
    if (refused(size)) return nullptr;
    // malloc(0) may return null, which would read as a failure; a zero-byte new gets one byte
    // instead.
    return std::malloc(size ? size : 1);
}

void release(void* p) noexcept {
    // Disarms before the free, so allocations right after it succeed again.
    if (p && armed.load(std::memory_order_acquire) && p == heldBlock.load()) vmtest::disarmMemoryExhaustion();
    std::free(p);
}
#endif

}  // namespace

namespace vmtest {

void exhaustMemoryAt(std::size_t trigger, const void* held) {
    triggerBytes = trigger;
    armingThread = std::this_thread::get_id();
    heldBlock.store(held);
    exhausted.store(false);
    armed.store(true, std::memory_order_release);
}

bool memoryExhausted() {
    return exhausted.load();
}

void disarmMemoryExhaustion() {
    armed.store(false, std::memory_order_release);
    exhausted.store(false);
    heldBlock.store(nullptr);
}

}  // namespace vmtest

#if !VM_THREAD_SANITIZER
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
#endif
