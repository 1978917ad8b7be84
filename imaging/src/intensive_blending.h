// Internal routines of the intensive blending family, not exported; nothing
// in the system calls them, the tests reach them here.
#pragma once

#include <cstdint>

namespace vm {

// a when a equals b, otherwise 0: a x (128 / (128 + |a - b|)) in integers.
int32_t eqOrZero(int32_t a, int32_t b);

// enhancedp (same arguments, result and -4 when memory is short) in which a
// ring pixel counts only where its value equals the centre pixel's value of
// the same slot.
int32_t enhancedpEq(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height,
                    int32_t rowStride, int32_t channels, const uint8_t* stack, uint8_t* output);

}  // namespace vm
