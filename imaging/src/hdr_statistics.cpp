// Statistics and histograms: luminance range and mean of an HDR image, its
// logarithmic histogram and the figures drawn from one, and the channel and
// luminance histograms of 8- and 16-bit images.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "internal.h"
#include "rgbe_pixel.h"

namespace {

constexpr int kLogBins = VM_LOG_HISTOGRAM_BINS;

// Integer luminance of a pixel's mantissas, 0 to 255.
inline int mantissaLuminance(int r, int g, int b) {
    return (54 * r + 183 * g + 19 * b) >> 8;
}

// 2^(E - 128) for each exponent byte: a mantissa luminance times this is on
// the statistics scale (256 x radiance).
struct StatsScale {
    float t[256];
    StatsScale() {
        const auto& radiance = vm::rgbeScale();
        t[0] = 0.0f;
        for (int e = 1; e < 256; ++e) t[e] = radiance.t[e] * 256.0f;
    }
};

// A luminance on the statistics scale; the largest mantissas with the top
// exponents exceed the float range and are held at its largest value.
inline float statsLuminance(int lum, const StatsScale& s, int e) {
    return std::min(static_cast<float>(lum) * s.t[e], FLT_MAX);
}

// Visits each non-black pixel of an RgbeImage with its mantissa luminance
// and exponent.
template <class Visit>
void forEachLitPixel(int32_t width, int32_t height, const uint8_t* rgbe, Visit&& visit) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* r = rgbe + static_cast<size_t>(y) * 4 * w;
        const uint8_t* g = r + w;
        const uint8_t* b = g + w;
        const uint8_t* e = b + w;
        for (size_t x = 0; x < w; ++x)
            if (e[x] != 0) visit(mantissaLuminance(r[x], g[x], b[x]), e[x]);
    }
}

// Blue-green-red luminance of an 8/16-bit pixel, the weights of the image
// windows' histograms.
inline int ldrLuminance(int s0, int s1, int s2) {
    return (19 * s0 + 183 * s1 + 54 * s2) >> 8;
}

// Walks an LdrImage's pixels row by row, skipping the row padding; a
// one-sample image gives its sample for all three channels.
template <class Sample, class Visit>
void forEachPixel(int32_t width, int32_t height, int32_t rowStride, int32_t spp, const Sample* image,
                  Visit&& visit) {
    if (width <= 0 || height <= 0 || spp <= 0) return;
    const size_t step = static_cast<size_t>(spp);
    const size_t o1 = spp >= 3 ? 1 : 0, o2 = spp >= 3 ? 2 : 0;
    for (int32_t y = 0; y < height; ++y) {
        const Sample* p = image + static_cast<size_t>(y) * static_cast<size_t>(rowStride);
        for (int32_t x = 0; x < width; ++x, p += step) visit(p[0], p[o1], p[o2]);
    }
}

// Runs visit(s0, s1, s2) with 8-bit samples, 16-bit ones taken by their
// high byte. False for other depths.
template <class Visit>
bool forEachPixel8(int32_t width, int32_t height, int32_t rowStride, int32_t spp, int32_t bits,
                   const void* image, Visit&& visit) {
    if (bits == 8) {
        forEachPixel(width, height, rowStride, spp, static_cast<const uint8_t*>(image), visit);
        return true;
    }
    if (bits == 16) {
        forEachPixel(width, height, rowStride, spp, static_cast<const uint16_t*>(image),
                     [&](int s0, int s1, int s2) { visit(s0 >> 8, s1 >> 8, s2 >> 8); });
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

int32_t hdrMinMax(int32_t width, int32_t height, const uint8_t* rgbe, float* stats) {
    return vm::guarded([&]() -> int32_t {
        const StatsScale scale;
        float lo = 1e11f, hi = 0.0f;
        double sum = 0.0;
        int64_t n = 0;
        forEachLitPixel(width, height, rgbe, [&](int lum, int e) {
            const float y = statsLuminance(lum, scale, e);
            if (y > hi) hi = y;
            if (y > 0.0f && y < lo) lo = y;
            sum += y;
            ++n;
        });
        stats[VM_STATS_MIN] = lo;
        stats[VM_STATS_MAX] = hi;
        stats[VM_STATS_MEAN] =
            n > 0 ? static_cast<float>(std::min(sum / static_cast<double>(n), double(FLT_MAX))) : 0.0f;
        return std::max(height, 0);
    });
}

int32_t getHisto32(int32_t width, int32_t height, const uint8_t* rgbe, const float* stats,
                   int32_t* histogram) {
    return vm::guarded([&]() -> int32_t {
        const float d = std::log(stats[VM_STATS_MIN]);
        const float f = std::log(stats[VM_STATS_MAX]);
        // An image of one luminance (or of black only) has no range to spread
        // over; its pixels all go into the first bin.
        const bool spread = f > d && std::isfinite(d) && std::isfinite(f);
        const float s = spread ? static_cast<float>(kLogBins - 1) / (f - d) : 0.0f;

        // Every pixel's bin depends only on its mantissa luminance and
        // exponent, so the bins are worked out once per pair.
        const StatsScale scale;
        std::vector<uint16_t> bins(256 * 256, 0);
        if (spread) {
            for (int e = 1; e < 256; ++e)
                for (int lum = 1; lum < 256; ++lum) {
                    const float v = (std::log(statsLuminance(lum, scale, e)) - d) * s;
                    bins[static_cast<size_t>(e) * 256 + lum] =
                        static_cast<uint16_t>(v > 0.0f ? std::min(v, float(kLogBins - 1)) : 0.0f);
                }
        }
        forEachLitPixel(width, height, rgbe,
                        [&](int lum, int e) { ++histogram[bins[static_cast<size_t>(e) * 256 + lum]]; });
        return std::max(height, 0);
    });
}

int32_t hist32info(const float* minMax, int32_t mode, const int32_t* histogram, float* info) {
    const float pLow0 = info[VM_HSTATS_LOW_PERCENT], pHigh0 = info[VM_HSTATS_HIGH_PERCENT];
    const double pLow = (pLow0 > 0.0f && pLow0 < 100.1f) ? pLow0 : 0.3;
    const double pHigh = (pHigh0 > 0.0f && pHigh0 < 100.1f) ? pHigh0 : 100.0;
    const bool logScale = mode == 32;
    const double d = logScale ? std::log(double(minMax[0])) : double(minMax[0]);
    const double f = logScale ? std::log(double(minMax[1])) : double(minMax[1]);
    // An image of one luminance, or of black only, has no range: every figure
    // is its lowest value (0 for black), as getHisto32 puts all of it in the
    // first bin.
    const bool spread = f > d && std::isfinite(d) && std::isfinite(f);
    const double h = spread ? (f - d) / kLogBins : 0.0;
    const float lowest = std::isfinite(minMax[0]) ? std::max(minMax[0], 0.0f) : 0.0f;
    auto valueAt = [&](int64_t k) {
        if (!spread) return lowest;
        const double v = d + static_cast<double>(k) * h;
        return static_cast<float>(logScale ? std::exp(v) : v);
    };

    // 64-bit sums: a large image's bin-weighted total passes 2^31.
    int64_t total = 0, weighted = 0;
    int32_t peak = 0;
    for (int k = 0; k < kLogBins; ++k) {
        total += histogram[k];
        weighted += static_cast<int64_t>(k) * histogram[k];
        peak = std::max(peak, histogram[k]);
    }
    auto binAbove = [&](int64_t limit) { return vm::firstBinAbove(histogram, kLogBins, limit); };

    info[0] = valueAt(128);
    info[1] = valueAt(256);
    info[2] = valueAt(384);
    info[3] = valueAt(512);
    info[VM_HSTATS_MEAN] = total >= 1 ? valueAt(weighted / total) : 0.0f;
    info[VM_HSTATS_MEDIAN] = valueAt(binAbove(total / 2));
    info[VM_HSTATS_LOW_VALUE] =
        valueAt(binAbove(static_cast<int64_t>(static_cast<double>(total) * pLow / 100.0)));
    info[VM_HSTATS_HIGH_VALUE] =
        valueAt(binAbove(static_cast<int64_t>(static_cast<double>(total) * pHigh / 100.0)));
    info[VM_HSTATS_PEAK] = static_cast<float>(peak);
    info[VM_HSTATS_STOPS] = spread ? static_cast<float>((f - d) / std::log(2.0)) : 0.0f;
    return static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
}

int32_t histcolors(int32_t width, int32_t height, int32_t rowStride, int32_t samplesPerPixel, int32_t bits,
                   const void* image, int32_t* countsA, int32_t* countsB, int32_t* countsC) {
    const bool counted =
        forEachPixel8(width, height, rowStride, samplesPerPixel, bits, image, [&](int s0, int s1, int s2) {
            ++countsC[s0];
            ++countsB[s1];
            ++countsA[s2];
        });
    return counted ? std::max(height, 0) : 0;
}

int32_t histlum(int32_t width, int32_t height, int32_t rowStride, int32_t samplesPerPixel, int32_t bits,
                const void* image, int32_t* counts) {
    const bool counted = forEachPixel8(width, height, rowStride, samplesPerPixel, bits, image,
                                       [&](int s0, int s1, int s2) { ++counts[ldrLuminance(s0, s1, s2)]; });
    return counted ? std::max(height, 0) : 0;
}

int32_t hist16(int32_t width, int32_t height, int32_t rowStride, int32_t samplesPerPixel,
               const uint16_t* image, float* minMax, int32_t* counts) {
    int lo = 65535, hi = 0;
    forEachPixel(width, height, rowStride, samplesPerPixel, image, [&](int s0, int s1, int s2) {
        const int lum = ldrLuminance(s0, s1, s2);
        ++counts[lum >> 7];
        lo = std::min(lo, lum);
        hi = std::max(hi, lum);
    });
    minMax[0] = static_cast<float>(lo);
    minMax[1] = static_cast<float>(hi);
    return std::max(height, 0);
}

}  // extern "C"
