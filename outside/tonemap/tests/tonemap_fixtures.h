// Synthetic HDR scenes and the engine call sequences of the tone-mapping
// dialog (preview and full size), for the engine tests and benchmarks.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "Velumetric25Lib3.h"
#include "rgbe_pixel.h"
#include "vm_uncleared_vector.h"

namespace vm3test {

// Linear RGB float image, row-major, 3 floats a pixel.
struct FloatImage {
    int width = 0, height = 0;
    std::vector<float> rgb;
    FloatImage() = default;
    FloatImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
    float* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const float* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Deterministic texture in stops, about -0.5..0.5, that depends on the
// scene position (u, v in 0..1) so that reduced copies keep the same pattern
// at the same place.
inline float texture(float u, float v, float cellsAcross) {
    const int cx = static_cast<int>(u * cellsAcross), cy = static_cast<int>(v * cellsAcross);
    return (hash(static_cast<uint32_t>(cx * 7919 + cy * 104729)) & 1023) / 1023.0f - 0.5f;
}

// A dark, warm room (about 0.02) with a fine-grained texture, and a bright,
// bluish window (about 40) with its own texture; the window's left edge is a
// sharp frame. The window spans [wx0, wx1) x [wy0, wy1) in scene units.
struct Scene {
    float wx0 = 0.55f, wx1 = 0.85f, wy0 = 0.15f, wy1 = 0.6f;
    float room = 0.02f, window = 40.0f;
    float roomTexture = 0.6f, windowTexture = 0.6f;  // stops, peak to peak
    float cells = 160.0f;                            // texture cells across the width
};

inline FloatImage makeScene(int w, int h, const Scene& s = Scene()) {
    FloatImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const bool inWindow = u >= s.wx0 && u < s.wx1 && v >= s.wy0 && v < s.wy1;
            float* p = img.at(x, y);
            if (inWindow) {
                const float l = s.window * std::exp2(s.windowTexture * texture(u, v, s.cells));
                p[0] = 0.8f * l, p[1] = 0.95f * l, p[2] = 1.3f * l;
            } else {
                const float shade = std::exp2(2.5f * (v - 0.5f));  // 2.5 stops brighter towards the floor
                const float l = s.room * shade * std::exp2(s.roomTexture * texture(u, v, s.cells));
                p[0] = 1.25f * l, p[1] = 0.95f * l, p[2] = 0.7f * l;
            }
        }
    return img;
}

// A vertical step edge: dark left half, bright right half, both flat.
inline FloatImage makeEdge(int w, int h, float dark, float bright) {
    FloatImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float l = x < w / 2 ? dark : bright;
            float* p = img.at(x, y);
            p[0] = p[1] = p[2] = l;
        }
    return img;
}

// RgbeImage: per scanline the R, G, B mantissa planes and the exponent plane.
inline std::vector<uint8_t> toRgbe(const FloatImage& img) {
    const int w = img.width;
    std::vector<uint8_t> out(static_cast<size_t>(w) * img.height * 4);
    for (int y = 0; y < img.height; ++y) {
        uint8_t* row = &out[static_cast<size_t>(y) * w * 4];
        for (int x = 0; x < w; ++x) {
            const float* p = img.at(x, y);
            vm::storeRgbe(row, w, x, vm::encodeRgbe(p[0], p[1], p[2]));
        }
    }
    return out;
}

inline std::vector<float> expLut() {
    std::vector<float> t(256);
    t[0] = 0;
    for (int i = 1; i < 256; ++i) t[i] = std::ldexp(1.0f, i - 136);
    t[0] = std::ldexp(1.0f, -136);
    return t;
}

// The Local Detail settings of a fresh dialog on an HDR image.
inline std::vector<int32_t> localDetailDefaults() {
    std::vector<int32_t> s(31, 0);
    s[1] = 70;    // strength
    s[2] = 46;    // saturation
    s[3] = 4991;  // white clip 0.25 %
    s[5] = 1;     // stored smoothing ("Stark")
    s[7] = 2;     // micro-smoothing
    s[8] = 50;    // gamma 1.0
    return s;
}

inline int luminosityLevel(int v) { return static_cast<int>(std::nearbyint((v + 10) * 0.6 + 1.0)); }
inline float microSmoothingFactor(int v) { return v <= 11 ? v / 15.0f : (v - 11) / 10.0f + 0.73333f; }

struct LdrResult {
    int32_t code = 0;
    int width = 0, height = 0, stride = 0, bits = 8;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> histogram;
    // Luma 0..255 of pixel (x, y).
    float luma(int x, int y) const {
        float c[3];
        for (int i = 0; i < 3; ++i) {
            const size_t k = static_cast<size_t>(y) * stride + 3 * x + i;
            c[i] = bits == 16 ? reinterpret_cast<const uint16_t*>(bytes.data())[k] / 257.0f : bytes[k];
        }
        return 0.0722f * c[0] + 0.7152f * c[1] + 0.2126f * c[2];
    }
    // Channel (0 blue, 1 green, 2 red) on the 0..255 scale.
    float channel(int x, int y, int c) const {
        const size_t k = static_cast<size_t>(y) * stride + 3 * x + c;
        return bits == 16 ? reinterpret_cast<const uint16_t*>(bytes.data())[k] / 257.0f : bytes[k];
    }
};

// The largest difference between a 16-bit result taken to 8 bits and the
// 8-bit result of the same image (rows of r8.stride samples in both).
inline int worstSixteenToEight(const LdrResult& r8, const LdrResult& r16) {
    const auto* w16 = reinterpret_cast<const uint16_t*>(r16.bytes.data());
    int worst = 0;
    for (int y = 0; y < r8.height; ++y)
        for (int i = 0; i < 3 * r8.width; ++i) {
            const size_t k = static_cast<size_t>(y) * r8.stride + i;
            worst = std::max(worst, std::abs(static_cast<int>(std::lround(w16[k] / 257.0)) - r8.bytes[k]));
        }
    return worst;
}

// A zeroed buffer allocated as the application does: transparent huge pages
// asked for before the first touch of a large one.
template <class T>
std::vector<T> zeroed(size_t n) {
    std::vector<T> v;
    v.reserve(n);
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t a = reinterpret_cast<uintptr_t>(v.data());
    const uintptr_t first = (a + kHugePage - 1) / kHugePage * kHugePage, last = (a + n * sizeof(T)) / kHugePage * kHugePage;
    if (n * sizeof(T) >= 4 * kHugePage && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    v.assign(n, T());
    return v;
}

// A buffer the engine writes whole before reading, as the dialog allocates
// it: huge pages asked for, left uninitialised.
template <class T>
vm::UnclearedVector<T> unzeroed(size_t n) {
    vm::UnclearedVector<T> v;
    v.reserve(n);
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t a = reinterpret_cast<uintptr_t>(v.data());
    const uintptr_t first = (a + kHugePage - 1) / kHugePage * kHugePage,
                    last = (a + n * sizeof(T)) / kHugePage * kHugePage;
    if (n * sizeof(T) >= 4 * kHugePage && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    v.resize(n);
    return v;
}

// The dialog's Local Detail sequence on an RgbeImage (full size, or the
// preview when histogram output is asked for).
inline LdrResult runLocalDetail(const std::vector<uint8_t>& rgbe, int w, int h, const std::vector<int32_t>& snapshot,
                                bool pano = false, int bits = 8, bool preview = false) {
    LdrResult res;
    res.width = w;
    res.height = h;
    res.bits = bits;
    res.stride = 4 * ((3 * w + 3) / 4);
    const std::vector<float> lut = expLut();
    std::vector<float> curve(10, 0.0f);
    const int smoothing = 2 - snapshot[5];
    int32_t dims[14] = {};
    int pad = 0, W = w;
    if (pano) {
        tm_dim(w, h, smoothing, 4, dims);
        pad = std::min(w, static_cast<int>(std::nearbyint(15.0 * w / dims[7])));
        W = w + 2 * pad;
    }
    res.code = tm_dim(W, h, smoothing, 4, dims);
    if (res.code < 0) return res;
    dims[0] = pad;
    dims[1] = W;
    dims[2] = h;
    const size_t planeLength = static_cast<size_t>(std::max(dims[5], dims[6]));
    auto work = unzeroed<uint8_t>(std::max(planeLength * 4, rgbe.size()));
    copie_mem(rgbe.data(), static_cast<int64_t>(rgbe.size()), work.data());
    auto plane = unzeroed<float>(planeLength);
    std::vector<float> stage(7, 0.0f);
    res.code = vm_tm1(work.data(), 0, w, h, 3, 3 * w, dims, luminosityLevel(snapshot[0]), snapshot[6],
                      microSmoothingFactor(snapshot[7]), pano ? 1 : 0, lut.data(), curve.data(), stage.data(),
                      plane.data());
    if (res.code < 0) return res;
    res.code = vm_tm2(W, h, dims[3], dims[4], dims[7], dims[8], dims[5], dims[11], plane.data());
    if (res.code < 0) return res;
    auto base = unzeroed<float>(static_cast<size_t>(w) * h + 1);
    res.code = vm_tm2f(w, h, W, pad, pano ? 1 : 0, plane.data(), base.data());
    if (res.code < 0) return res;
    res.bytes = zeroed<uint8_t>(static_cast<size_t>(res.stride) * h * (bits / 8));
    if (preview) {
        res.histogram.assign(65536, 0);
        res.code = qv_tm3(0, w, h, 3, res.stride, snapshot.data(), bits, stage.data(), lut.data(), curve.data(),
                          rgbe.data(), base.data(), res.histogram.data(), res.bytes.data());
    } else {
        res.code = vm_tm3(0, w, h, 3, res.stride, snapshot.data(), bits, stage.data(), lut.data(), curve.data(),
                          rgbe.data(), base.data(), res.bytes.data());
    }
    return res;
}

// Global Tone on an RgbeImage with the dialog's slider positions.
struct GlobalToneSliders {
    int brightness = 0, compression = 0, contrast = 0, white = 0, black = 0, colorTemp = 0, saturation = 0;
};

inline float globalToneKey(float m, int c) {
    if (c < 0) return (c + 10) / 10.0f * (m - 0.01f) + 0.01f;
    if (c > 0) return 0.7f - (10 - c) / 10.0f * (0.7f - m);
    return m;
}

inline LdrResult runGlobalTone(const std::vector<uint8_t>& rgbe, int w, int h, const GlobalToneSliders& s,
                               int bits = 8, int32_t* histogram = nullptr) {
    LdrResult res;
    res.width = w;
    res.height = h;
    res.bits = bits;
    res.stride = 4 * ((3 * w + 3) / 4);
    const std::vector<float> lut = expLut();
    float stats[4] = {};
    logMinMaxMoy(w, h, lut.data(), rgbe.data(), stats);
    const float key = globalToneKey(stats[3], s.compression);
    const float contrast = 1.0f - (s.contrast + 10) / 20.0f;
    int32_t twoElements[2] = {0, 0};
    res.bytes = zeroed<uint8_t>(static_cast<size_t>(res.stride) * h * (bits / 8));
    res.code = tm_simple(0, w, h, 3, res.stride, contrast, key, static_cast<float>(s.brightness), s.white * 10.0f,
                         s.black * 10.0f, s.colorTemp, s.saturation, bits, stats, lut.data(), rgbe.data(),
                         histogram ? histogram : twoElements, res.bytes.data());
    return res;
}

// Mean of f(x, y) over a rectangle.
inline double meanOver(int x0, int y0, int x1, int y1, const std::function<double(int, int)>& f) {
    double s = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) s += f(x, y);
    return s / (static_cast<double>(x1 - x0) * (y1 - y0));
}

}  // namespace vm3test
