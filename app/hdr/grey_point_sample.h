#pragma once
// The colour a click on the RAW preview takes as its grey point, and that
// the preview's readout shows under the pointer.
#include <algorithm>
#include <cstdint>

namespace vm::hdr {

struct PreviewColour {
    int32_t red = 0, green = 0, blue = 0;
};

// Half the side of the square about the pointer: one pixel carries the
// preview's noise, which left a cast of 10 % and more on the very patch
// clicked, and a 5 x 5 square still a few per cent on a mid-grey patch,
// whose blue lies in few levels; 11 x 11 pixels average it out.
inline constexpr int32_t kGreyPointReach = 5;

// The rounded mean of the pixels of a width x height preview (rows of
// stride bytes, blue, green, red) in the square about (x, y), cut at the
// picture's edges. (x, y) must lie inside the picture.
inline PreviewColour greyPointSample(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                     int32_t x, int32_t y) {
    const int32_t left = std::max(x - kGreyPointReach, 0), right = std::min(x + kGreyPointReach, width - 1);
    const int32_t top = std::max(y - kGreyPointReach, 0), bottom = std::min(y + kGreyPointReach, height - 1);
    int32_t sum[3] = {};
    for (int32_t row = top; row <= bottom; ++row) {
        const uint8_t* p = pixels + int64_t(row) * stride + int64_t(left) * 3;
        for (int32_t column = left; column <= right; ++column, p += 3)
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
    const int32_t count = (right - left + 1) * (bottom - top + 1);
    auto mean = [count](int32_t s) { return (s + count / 2) / count; };
    return {mean(sum[2]), mean(sum[1]), mean(sum[0])};
}

}  // namespace vm::hdr
