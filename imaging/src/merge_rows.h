// The pixel loops of the HDR merge: what they share (arguments, sources, the
// finishing of each merged pixel) and the merge of one pixel, which the plain
// loops run for every pixel and the vector loops for the pixels at row ends.
// Internal to merge.cpp and merge_vector.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"
#include "merge_setup.h"
#include "rgbe_pixel.h"

namespace vm::merge {

constexpr double kMarkLuminance = 999999999.0;

// Arguments every merge shares, checked once.
struct MergeCall {
    int32_t channelOrder, count, width, height, spp, bits;
    size_t pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    bool valid() const {
        return count >= 1 && width >= 0 && height >= 0 && spp >= 1 && (bits == 8 || bits == 16);
    }
};

// What each photograph of the order brings to the pixel loop.
template <typename Sample>
struct Source {
    const Sample* image;
    const float* weights;  // calc_hdr: own weight table; hdr_unghost: unused
    int32_t threshold;
    float recip;
    float step;
    double cRight;  // calc_hdr: the weight curve's right half (narrowedCurve)
};

// Luminance, statistics and encoding of one merged pixel, then the fill of
// clipped and black pixels once the whole image is known.
class Finisher {
public:
    Finisher(const MergeCall& c, uint8_t* out) : c_(c), out_(out) {}

    void put(size_t x, size_t y, float v0, float v1, float v2) {
        const double lum = 0.3 * v0 + 0.6 * v1 + 0.1 * v2;
        if (lum < kMarkLuminance) {
            if (lum > seen_.yMax) seen_.yMax = lum;
            seen_.ySum += lum;
            ++seen_.counted;
            if (lum > 0.0 && lum < seen_.yMin) seen_.yMin = lum;
        }
        float m = v0;
        if (v1 > m) m = v1;
        if (v2 > m) m = v2;
        vm::RgbePixel px;
        if (m > 1e-32f && lum >= kMarkLuminance) {
            px = {255, 255, 255, 255};
        } else {
            px = c_.channelOrder != 0 ? vm::encodeRgbe(v0, v1, v2) : vm::encodeRgbe(v2, v1, v0);
        }
        seen_.marks |= px.e == 255;
        seen_.blacks |= px.e == 0;
        vm::storeRgbe(row(y), static_cast<size_t>(c_.width), x, px);
    }

    // For loops that encode and measure several pixels at once: the scanline
    // and the extremes so far (the luminance sum must grow pixel by pixel, in
    // order).
    uint8_t* row(size_t y) const { return out_ + 4 * static_cast<size_t>(c_.width) * y; }
    bool redFirst() const { return c_.channelOrder != 0; }
    MergeExtremes& extremes() { return seen_; }

    const MergeExtremes& seen() const { return seen_; }

    // fullScale: the value the darkest photograph gives at its brightest
    // sample, for the clipped pixels of an image that has nothing else bright.
    // whole: the extremes of the whole image this one is a strip of.
    void finish(float* stats, bool fill, double fullScale, const MergeExtremes* whole = nullptr);

    // The fill of finish: pixels with exponent 255 take the brightest value
    // (fullScale when there is none), those with 0 the darkest.
    static void fillMarked(size_t width, size_t height, uint8_t* out, const MergeExtremes& e,
                           double fullScale);

private:
    const MergeCall& c_;
    uint8_t* out_;
    MergeExtremes seen_;
};

// Channel slots of a pixel: 0, 1, 2, or 0, 0, 0 for one-sample images.
struct Slots {
    size_t c1, c2;
    explicit Slots(int32_t spp) : c1(spp >= 3 ? 1 : 0), c2(spp >= 3 ? 2 : 0) {}
};

template <typename Sample>
inline int32_t luminanceIndex(int32_t s0, int32_t s1, int32_t s2) {
    constexpr int sh = sizeof(Sample) == 2 ? 8 : 0;
    return 54 * (s0 >> sh) + 183 * (s1 >> sh) + 19 * (s2 >> sh);
}

// Everything a pixel loop reads besides the pixel's own position.
template <typename Sample>
struct RowArgs {
    const MergeCall& c;
    const std::vector<Source<Sample>>& src;      // darkest first
    const std::vector<Source<Sample>>& byIndex;  // by stack position; left-out photographs have no image
    const float* table;
    const float* hat;
    const float* rippleRef;  // calc_hdr with the ripple test, else unused
    float rippleLimit;
    size_t middle;  // hdr_unghost: order position of the reference exposure
};

struct MergedPixel {
    float v0, v1, v2;
};

// calc_hdr of the pixel whose samples start at `off`.
template <typename Sample, bool Ripple>
inline MergedPixel mergePixel(const RowArgs<Sample>& a, size_t off) {
    const Slots sl(a.c.spp);
    const size_t n = a.src.size();
    float wSum = 0.0f, s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, dev = 0.0f;
    size_t saturated = 0;
    int32_t uPrev = 0;
    for (size_t p = 0; p < n; ++p) {
        const Source<Sample>& im = a.src[p];
        const Sample* s = im.image + off;
        const int32_t r = s[0], g = s[sl.c1], b = s[sl.c2];
        const int32_t u = luminanceIndex<Sample>(r, g, b);
        if (u > im.threshold) {
            ++saturated;
        } else if (u < kDarkLuminance) {
            wSum = s0 = s1 = s2 = 0.0f;  // a brighter photograph still sees black here
        }
        if (Ripple) {
            if (p > 0) {
                int32_t mid = (u + uPrev) / 2;
                const float h = a.hat[mid];
                if (mid < 1) mid = 1;
                const float e = a.rippleRef[mid] - static_cast<float>(u - uPrev) / im.step;
                dev += e * e * h;
            }
            uPrev = u;
        }
        const float wt = im.weights[u];
        wSum += wt;
        const float wr = wt * im.recip;
        s0 += wr * a.table[r];
        s1 += wr * a.table[g];
        s2 += wr * a.table[b];
    }
    if (saturated == n) {
        wSum = 1.0f;
        s0 = s1 = s2 = kSaturationMark;
    }
    MergedPixel v{0.0f, 0.0f, 0.0f};
    if (wSum > 0.0f) {
        if (Ripple && dev / static_cast<float>(n) > a.rippleLimit) {
            // The photographs disagree with the expected response (moving
            // water): the plain mean, in stack order.
            wSum = static_cast<float>(n);
            s0 = s1 = s2 = 0.0f;
            for (const Source<Sample>& im : a.byIndex) {
                if (!im.image) continue;
                const Sample* s = im.image + off;
                s0 += a.table[s[0]] * im.recip;
                s1 += a.table[s[sl.c1]] * im.recip;
                s2 += a.table[s[sl.c2]] * im.recip;
            }
        }
        v.v0 = s0 / wSum;
        v.v1 = s1 / wSum;
        v.v2 = s2 / wSum;
    }
    return v;
}

// hdr_unghost (mode 1: per channel, 2: on the luminance) of the pixel whose
// samples start at `off`.
template <typename Sample, int Mode>
inline MergedPixel unghostPixel(const RowArgs<Sample>& a, size_t off) {
    const Slots sl(a.c.spp);
    const size_t n = a.src.size();
    constexpr bool kWide = sizeof(Sample) == 2;
    const float* table = a.table;
    float wSum = 0.0f, sL = 0.0f, s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    float q0 = 0.0f, q1 = 0.0f, q2 = 0.0f, qL = 0.0f;
    float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;
    bool haveRef = false;  // the middle exposure took part in this pixel
    for (size_t p = 0; p < n; ++p) {
        const Source<Sample>& im = a.src[p];
        const Sample* s = im.image + off;
        const int32_t u = luminanceIndex<Sample>(s[0], s[sl.c1], s[sl.c2]);
        if (u > 64000) {
            if (p == 0) {
                wSum = 1.0f;
                sL = s0 = s1 = s2 = kSaturationMark;
                break;
            }
            // Clipped: keep going only when the darker photograph was
            // dark here, and then with its colour.
            const Sample* prev = a.src[p - 1].image + off;
            const int32_t uPrev = luminanceIndex<Sample>(prev[0], prev[sl.c1], prev[sl.c2]);
            if (u - uPrev < 52000) break;
            s = prev;
        } else if (u < kDarkLuminance) {
            sL = s0 = s1 = s2 = wSum = 0.0f;
            if (p == n - 1) break;
        }
        const float wt = a.hat[u];
        const float rL = im.recip * table[kWide ? u : u / 256];
        sL += rL * wt;
        wSum += wt;
        const float wr = wt * im.recip;
        const float t0 = table[s[0]], t1 = table[s[sl.c1]], t2 = table[s[sl.c2]];
        if (Mode == 1) {
            const float c0 = im.recip * t0, c1 = im.recip * t1, c2 = im.recip * t2;
            s0 += wr * t0;
            s1 += wr * t1;
            s2 += wr * t2;
            if (p == a.middle) {
                r0 = c0;
                r1 = c1;
                r2 = c2;
                haveRef = true;
            }
            q0 += wt * (c0 * c0);
            q1 += wt * (c1 * c1);
            q2 += wt * (c2 * c2);
        } else {
            qL += rL * rL * wt;
            s0 += wr * t0;
            s1 += wr * t1;
            s2 += wr * t2;
            if (p == a.middle) {
                r0 = im.recip * t0;
                r1 = im.recip * t1;
                r2 = im.recip * t2;
                haveRef = true;
            }
        }
    }
    MergedPixel v{0.0f, 0.0f, 0.0f};
    if (wSum > 0.0f) {
        v.v0 = s0 / wSum;
        v.v1 = s1 / wSum;
        v.v2 = s2 / wSum;
        float g = 0.0f;
        if (haveRef) {
            float var = 0.0f;
            if (Mode == 1) {
                if (s0 > 0.0001f) var += q0 * wSum / (s0 * s0) - 1.0f;
                if (s1 > 0.0001f) var += q1 * wSum / (s1 * s1) - 1.0f;
                if (s2 > 0.0001f) var += q2 * wSum / (s2 * s2) - 1.0f;
                g = var / 0.15f;
            } else {
                if (sL > 0.0001f) var = qL * wSum / (sL * sL) - 1.0f;
                g = var / 0.18f;
            }
            g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
        }
        v.v0 = (1.0f - g) * v.v0 + g * r0;
        v.v1 = (1.0f - g) * v.v1 + g * r1;
        v.v2 = (1.0f - g) * v.v2 + g * r2;
    }
    return v;
}

// Merges the rows of the call into the finisher, with the plain loops or,
// where the processor has them, the vector loops; both give the same bytes.
template <typename Sample, bool Ripple>
void mergeRows(const RowArgs<Sample>& a, Finisher& fin);
template <typename Sample, int Mode>
void unghostRows(const RowArgs<Sample>& a, Finisher& fin);

// The vector loops of one instruction set (merge_vector.cpp).
struct VectorLoops {
    int64_t target;    // Highway's bit for the instruction set
    const char* name;  // Highway's name: "SSE4", "AVX2", "AVX3" (AVX-512), "NEON", ...
    void (*merge8[2])(const RowArgs<uint8_t>&, Finisher&);  // without, with the ripple test
    void (*merge16[2])(const RowArgs<uint16_t>&, Finisher&);
    void (*unghost8[2])(const RowArgs<uint8_t>&, Finisher&);  // ghost modes 1, 2
    void (*unghost16[2])(const RowArgs<uint16_t>&, Finisher&);
    void (*weights)(int32_t threshold, float* out);  // see vectorWeights
};

// The vector loops of each instruction set built in that this processor
// runs, best first.
std::vector<const VectorLoops*> compiledVectorLoops();

}  // namespace vm::merge
