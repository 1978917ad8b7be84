/*
 * Records the largest single allocation request made while any LargestAllocation probe lives, by
 * defining malloc, calloc, realloc and the aligned allocators on top of glibc's internal entries.
 * A probe's constructor resets the shared maximum and counts itself live, note records sizes only
 * while that count is nonzero, and bytes() reads the maximum. Under a sanitizer or a non-glibc
 * library these definitions are left out, and allocationsSeen() returns false.
 */
#include "allocation_probe.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VM_MALLOC_TAKEN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VM_MALLOC_TAKEN 1
#endif
#endif
#if !defined(VM_MALLOC_TAKEN) && !defined(__GLIBC__)
#define VM_MALLOC_TAKEN 1  // the routing below calls glibc's own entries
#endif

namespace {

std::atomic<int> probes{0};
std::atomic<std::size_t> largest{0};

inline void note(std::size_t bytes) {
    if (probes.load(std::memory_order_relaxed) == 0) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends once the stored maximum is
    // at least bytes. For example, with seen at 64, racing requests of 100 and 80 leave 100.
    while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
    }
}

}  // namespace

#ifndef VM_MALLOC_TAKEN
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t bytes) {
    note(bytes);
    return __libc_malloc(bytes);
}
void* calloc(std::size_t count, std::size_t size) {
    note(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t bytes) {
    note(bytes);
    return __libc_realloc(block, bytes);
}
void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    note(bytes);
    return __libc_memalign(alignment, bytes);
}
void* memalign(std::size_t alignment, std::size_t bytes) {
    note(bytes);
    return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
    // The alignment must be a power of two no smaller than a pointer. For example, 24 fails
    // because 24 & 23 is 16.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    note(bytes);
    void* p = __libc_memalign(alignment, bytes);
    if (!p) return ENOMEM;
    *block = p;
    return 0;
}
}
#endif

namespace vmtest {

bool allocationsSeen() {
#ifdef VM_MALLOC_TAKEN
    return false;
#else
    return true;
#endif
}

LargestAllocation::LargestAllocation() {
    largest.store(0);
    probes.fetch_add(1);
}

LargestAllocation::~LargestAllocation() {
    probes.fetch_sub(1);
}

std::size_t LargestAllocation::bytes() const {
    return largest.load();
}

}  // namespace vmtest
