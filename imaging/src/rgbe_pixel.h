// The shared-exponent pixel encoding of RgbeImage: channel = mantissa * 2^(E - 136),
// black when E == 0. One encoder and decoder for every reader, writer and kernel.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vm {

struct RgbePixel {
    uint8_t r, g, b, e;
};

// Encodes three non-negative channel values. The largest channel m (the first
// of equal ones) is split as m = f * 2^e with f in [0.5, 1); each mantissa is
// the channel times f * 256 / m truncated, the exponent byte e + 128.
// Negative channels (resampling overshoot, signed float input) are taken as 0
// since the format has no sign; values too large for the exponent saturate.
// The exponent is read from the float's bits and the scale f * 256 / m, always
// exactly 2^(8 - e), is built directly: this runs once per pixel of every merge.
inline RgbePixel encodeRgbe(float red, float green, float blue) {
    if (!(red > 0.0f)) red = 0.0f;
    if (!(green > 0.0f)) green = 0.0f;
    if (!(blue > 0.0f)) blue = 0.0f;
    float m = red;
    if (green > m) m = green;
    if (blue > m) m = blue;
    if (!(m > 1e-32f)) return {0, 0, 0, 0};
    uint32_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    const int e = static_cast<int>((bits >> 23) & 0xffu) - 126;  // m > 1e-32 is a normal float
    if (e > 127) return {255, 255, 255, 255};                      // also infinity
    const uint32_t scaleBits = static_cast<uint32_t>(127 + 8 - e) << 23;
    float scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    auto mant = [scale](float v) {
        const float x = v * scale;
        return static_cast<uint8_t>(x >= 255.0f ? 255 : static_cast<int>(x));
    };
    return {mant(red), mant(green), mant(blue), static_cast<uint8_t>(e + 128)};
}

// The same encoding for values computed in double precision.
inline RgbePixel encodeRgbe(double red, double green, double blue) {
    if (!(red > 0)) red = 0;
    if (!(green > 0)) green = 0;
    if (!(blue > 0)) blue = 0;
    double m = red;
    if (green > m) m = green;
    if (blue > m) m = blue;
    if (!(m > static_cast<double>(1e-32f))) return {0, 0, 0, 0};  // the float encoder's threshold
    if (!std::isfinite(m)) return {255, 255, 255, 255};
    int e = 0;
    const double f = std::frexp(m, &e);
    if (e > 127) return {255, 255, 255, 255};
    const double scale = f * 256.0 / m;
    auto mant = [scale](double v) {
        const double x = v * scale;
        return static_cast<uint8_t>(x >= 255.0 ? 255 : static_cast<int>(x));
    };
    return {mant(red), mant(green), mant(blue), static_cast<uint8_t>(e + 128)};
}

// Stores a pixel at column x of an RgbeImage scanline of `width` pixels (four
// planes of width bytes: red, green, blue mantissas, exponent).
inline void storeRgbe(uint8_t* scanline, size_t width, size_t x, RgbePixel p) {
    scanline[x] = p.r;
    scanline[width + x] = p.g;
    scanline[2 * width + x] = p.b;
    scanline[3 * width + x] = p.e;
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
