#pragma once
// Memory running out at a chosen moment, as it does under a tight
// address-space limit, but at the same step on every machine. A test binary
// that links memory_exhaustion.cpp has the global operator new replaced:
// once armed, the first allocation of at least `trigger` bytes on the arming
// thread fails, and so does every later one on that thread until the block
// `held` (what the failed work holds, as a real image would) is given back.
// Other threads allocate as ever.
#include <cstddef>

#include "vm_thread_sanitizer.h"

namespace vmtest {

// ThreadSanitizer's runtime brings an operator new of its own that no binary
// can replace: under it memory never runs out here, and the tests that need
// it are skipped.
constexpr bool kMemoryCanRunOut = !VM_THREAD_SANITIZER;

void exhaustMemoryAt(std::size_t trigger, const void* held);
// True from the failed allocation until the held block is given back.
bool memoryExhausted();
// Ends it all at once (a test that failed before the block went).
void disarmMemoryExhaustion();

}  // namespace vmtest
