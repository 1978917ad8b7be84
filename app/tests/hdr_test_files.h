#pragma once
// HDR images the tests make: an RgbeImage with a distinct value per pixel,
// and files of it in the formats the HDR window reads.
#include <QString>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"

namespace hdrtest {

// Pixel (x, y) of a w x h RgbeImage: mantissas that differ from pixel to
// pixel, exponents over a few stops; one black pixel at (1, 0).
inline std::vector<uint8_t> makeRgbe(int32_t w, int32_t h) {
    std::vector<uint8_t> rgbe(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* row = rgbe.data() + size_t(y) * w * 4;
            const bool black = x == 1 && y == 0;
            row[x] = uint8_t(128 + (x * 5 + y) % 128);
            row[w + x] = uint8_t(128 + (x + y * 3) % 128);
            row[2 * w + x] = uint8_t(128 + (x * 2 + y * 7) % 128);
            row[3 * w + x] = black ? 0 : uint8_t(126 + (x + y) % 5);
            if (black) row[x] = row[w + x] = row[2 * w + x] = 0;
        }
    return rgbe;
}

// Channel c of pixel (x, y) as a number (mantissa x 2^(E - 136)).
inline double channel(const std::vector<uint8_t>& rgbe, int32_t w, int32_t x, int32_t y, int c) {
    const uint8_t* row = rgbe.data() + size_t(y) * w * 4;
    const int e = row[3 * w + x];
    if (e == 0) return 0;
    return row[c * w + x] * std::ldexp(1.0, e - VM_RGBE_EXPONENT_BIAS);
}

}  // namespace hdrtest
