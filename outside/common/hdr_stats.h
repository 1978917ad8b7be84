// PixelStats of an RgbeImage for the outside readers.
#pragma once

#include <cstdint>

namespace vm {

// Smallest positive, largest and mean luminance of an RgbeImage on the
// statistics scale. Returns height, negative on failure.
inline int32_t measureRgbe(int32_t width, int32_t height, const uint8_t* rgbe, float* stats) {
    float table[256];
    for (int e = 0; e < 256; ++e) table[e] = e == 0 ? 0.0f : static_cast<float>(__builtin_ldexp(1.0, e - 128));
    float lo = 1e11f, hi = 0.0f;
    double sum = 0;
    int64_t n = 0;
    const size_t w = size_t(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rgbe + size_t(y) * w * 4;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t e = row[3 * w + x];
            if (e == 0) continue;
            const float l = float((54 * row[x] + 183 * row[w + x] + 19 * row[2 * w + x]) >> 8) * table[e];
            if (l > hi) hi = l;
            if (l > 0 && l < lo) lo = l;
            sum += l;
            ++n;
        }
    }
    stats[0] = lo;
    stats[1] = hi;
    stats[2] = n > 0 ? float(sum / double(n)) : 0.0f;
    return height;
}

}  // namespace vm
