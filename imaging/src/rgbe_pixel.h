// The shared-exponent pixel encoding of RgbeImage: channel = mantissa * 2^(E - 136),
// black when E == 0. One encoder and decoder for every reader, writer and kernel.
#pragma once

#include <cmath>
#include <cstdint>

namespace vm {

struct RgbePixel {
    uint8_t r, g, b, e;
};

// Encodes three non-negative channel values. The largest channel m (the first
// of equal ones) is split as m = f * 2^e with f in [0.5, 1); each mantissa is
// the channel times f * 256 / m truncated, the exponent byte e + 128.
// Negative channels (resampling overshoot, signed float input) are taken as 0
// since the format has no sign; values too large for the exponent saturate.
template <class T>
inline RgbePixel encodeRgbe(T red, T green, T blue) {
    if (!(red > 0)) red = 0;
    if (!(green > 0)) green = 0;
    if (!(blue > 0)) blue = 0;
    T m = red;
    if (green > m) m = green;
    if (blue > m) m = blue;
    if (!(m > T(1e-32))) return {0, 0, 0, 0};
    if (!std::isfinite(static_cast<double>(m))) return {255, 255, 255, 255};
    int e = 0;
    T f = std::frexp(m, &e);
    if (e > 127) return {255, 255, 255, 255};
    T scale = f * T(256) / m;
    auto mant = [scale](T v) {
        T x = v * scale;
        return static_cast<uint8_t>(x >= T(255) ? 255 : static_cast<int>(x));
    };
    return {mant(red), mant(green), mant(blue), static_cast<uint8_t>(e + 128)};
}

// 2^(E - 136) for every exponent byte, with E = 0 mapping to 0 (black).
struct RgbeScaleTable {
    float t[256];
    RgbeScaleTable() {
        t[0] = 0.0f;
        for (int e = 1; e < 256; ++e) t[e] = std::ldexp(1.0f, e - 136);
    }
};

inline const RgbeScaleTable& rgbeScale() {
    static const RgbeScaleTable table;
    return table;
}

// Decodes one pixel to channel values.
inline void decodeRgbe(uint8_t r, uint8_t g, uint8_t b, uint8_t e, float& red, float& green, float& blue) {
    const float s = rgbeScale().t[e];
    red = r * s;
    green = g * s;
    blue = b * s;
}

}  // namespace vm
