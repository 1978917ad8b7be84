#pragma once
// What a step asks of memory: the largest single block any thread of the
// program allocates while a probe lives (malloc, calloc, realloc, aligned
// allocations, and operator new, which allocates through malloc). A test
// binary that links allocation_probe.cpp has malloc routed through it. Under
// a sanitizer, whose runtime keeps malloc for itself, blocks are not seen:
// allocationsSeen() is false.
#include <cstddef>
#include <cstdint>

namespace vmtest {

bool allocationsSeen();

class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    // The largest block asked for since the probe began.
    std::size_t bytes() const;
};

}  // namespace vmtest
