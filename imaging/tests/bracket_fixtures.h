// Small brackets for the blending tests, made in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vmtest {

// A bracket of `count` images packed as an image stack, samples f(k, x, y, c).
template <class T, class F>
std::vector<T> makeStack(int count, int w, int h, int c, F f) {
    std::vector<T> s(static_cast<size_t>(count) * w * h * c);
    for (int k = 0; k < count; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < c; ++ch)
                    s[((static_cast<size_t>(k) * h + y) * w + x) * c + ch] = static_cast<T>(f(k, x, y, ch));
    return s;
}

// Textured 8-bit content, brighter with k.
inline int texture(int k, int x, int y, int c) {
    const uint32_t hsh = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ c * 83492791u);
    return std::clamp(40 + 70 * k + static_cast<int>(hsh % 61) - 30 + (x + 2 * y) % 17, 0, 255);
}

}  // namespace vmtest
