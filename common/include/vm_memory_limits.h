#pragma once
// What a buffer sized from a file's header may claim: readers compare the
// claimed size with this before allocating, so a forged header is refused
// instead of exhausting the machine (or tripping the kernel's OOM killer).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vm {

// Half the physical memory, and half the address-space limit when one is
// set: a single image buffer beyond that cannot be worked with anyway.
inline uint64_t largestImageAllocation() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t ceiling = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : (uint64_t{1} << 32);
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        ceiling = std::min<uint64_t>(ceiling, limit.rlim_cur);
    return ceiling / 2;
}

// True when width x height pixels of bytesPerPixel each may be allocated.
inline bool fitsInMemory(int64_t width, int64_t height, double bytesPerPixel) {
    if (width <= 0 || height <= 0) return false;
    return double(width) * double(height) * bytesPerPixel <= double(largestImageAllocation());
}

// The address space the process may still map: its limit, when one is set,
// less what it has mapped now. UINT64_MAX without a limit, or when what it
// has mapped cannot be read.
inline uint64_t addressSpaceLeft() {
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return UINT64_MAX;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read) return UINT64_MAX;
    const uint64_t mapped = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
    return mapped < limit.rlim_cur ? uint64_t(limit.rlim_cur) - mapped : 0;
}

}  // namespace vm
