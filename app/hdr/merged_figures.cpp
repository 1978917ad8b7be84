// A pixel counts in the statistics and in the log histogram only through its
// exponent and its mantissa luminance: one pass counts the pixels of each
// such pair on all cores, and the library's own kernels then measure the
// few thousand distinct pairs, one pixel each.
// - Smallest and largest luminance: those of the pairs present.
// - Histogram: a pair's bin never falls as its luminance grows, so
//   getHisto32 over the pairs in order of luminance tells how many of them
//   each bin takes, in that order; each pair then adds its pixels to its bin.
// - Mean: hdrMinMax adds the pixels' luminances one by one in double
//   precision. Each is a mantissa luminance times a power of two, so while
//   the total in units of the smallest power present stays below 2^53 every
//   partial sum is exact, and the sum in any order is that total, computed
//   here from the counts. For an image of a wider range, whose sum may have
//   rounded on the way, hdrMinMax runs over the whole image.
#include "merged_figures.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "platform/background_jobs.h"

namespace vm::hdr {

namespace {

constexpr int kHistogramSlots = VM_LOG_HISTOGRAM_BINS + 1;
constexpr size_t kPairs = 256 * 256;  // index: exponent x 256 + mantissa luminance
constexpr int32_t kBandRows = 16;     // rows the counting workers take at a time
constexpr int kExactBits = 53;        // a double holds every integer below 2^53

// The mantissa luminance with which the library's statistics weigh a pixel.
inline uint32_t mantissaLuminance(uint32_t r, uint32_t g, uint32_t b) {
    return (54 * r + 183 * g + 19 * b) >> 8;
}

// Pixels of each (exponent, mantissa luminance) pair, counted on all cores.
std::vector<uint64_t> pairCounts(int32_t width, int32_t height, const uint8_t* rgbe) {
    const size_t w = size_t(width);
    const int32_t bands = (height + kBandRows - 1) / kBandRows;
    std::vector<std::vector<uint32_t>> perWorker(static_cast<size_t>(vm::platform::kMostWorkerThreads));
    std::atomic<int32_t> next{0};
    vm::platform::onWorkerThreads(bands, [&](int32_t worker, int32_t) {
        std::vector<uint32_t>& counts = perWorker[size_t(worker)];
        counts.assign(kPairs, 0);
        for (int32_t band; (band = next.fetch_add(1)) < bands;) {
            const int32_t last = std::min(height, (band + 1) * kBandRows);
            for (int32_t y = band * kBandRows; y < last; ++y) {
                const uint8_t* r = rgbe + size_t(y) * 4 * w;
                const uint8_t *g = r + w, *b = g + w, *e = b + w;
                for (size_t x = 0; x < w; ++x)
                    ++counts[size_t(e[x]) << 8 | mantissaLuminance(r[x], g[x], b[x])];
            }
        }
    });
    std::vector<uint64_t> total(kPairs, 0);
    for (const std::vector<uint32_t>& counts : perWorker)
        for (size_t i = 0; i < counts.size(); ++i) total[i] += counts[i];
    return total;
}

struct Pair {
    uint8_t exponent, luminance;
    uint64_t pixels;
};

// The pairs of lit pixels (exponent above 0), in order of luminance.
std::vector<Pair> litPairs(const std::vector<uint64_t>& counts) {
    std::vector<Pair> pairs;
    for (size_t i = 256; i < kPairs; ++i)
        if (counts[i] > 0) pairs.push_back({uint8_t(i >> 8), uint8_t(i & 255), counts[i]});
    // Luminance is the mantissa luminance times 2^exponent, times one factor.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::ldexp(double(a.luminance), a.exponent) < std::ldexp(double(b.luminance), b.exponent);
    });
    return pairs;
}

// One row of one pixel per pair: a grey mantissa is its own luminance (the
// weights add up to 256).
std::vector<uint8_t> pairImage(const std::vector<Pair>& pairs) {
    const size_t n = pairs.size();
    std::vector<uint8_t> row(4 * n);
    for (size_t i = 0; i < n; ++i) {
        row[i] = row[n + i] = row[2 * n + i] = pairs[i].luminance;
        row[3 * n + i] = pairs[i].exponent;
    }
    return row;
}

// hdrMinMax's mean from the counts, when its sum cannot have rounded.
bool exactMean(const std::vector<Pair>& pairs, uint64_t litPixels, float& mean) {
    int smallest = 256;
    for (const Pair& p : pairs)
        if (p.luminance > 0) smallest = std::min<int>(smallest, p.exponent);
    if (smallest == 256) {  // every lit pixel has luminance 0
        mean = 0.0f;
        return true;
    }
    using Wide = unsigned __int128;
    Wide units = 0;
    for (const Pair& p : pairs) {
        if (p.luminance == 0) continue;
        const int shift = p.exponent - smallest;
        // The largest exponent's luminances can pass the float range, where
        // the library holds them at its largest value.
        if (shift >= kExactBits || p.exponent == 255) return false;
        units += Wide(p.pixels * p.luminance) << shift;
    }
    if (units >= Wide(1) << kExactBits) return false;
    // The unit: the luminance of mantissa 1 at the smallest exponent.
    const uint8_t unitPixel[4] = {1, 1, 1, uint8_t(smallest)};
    float unitStats[VM_STATS_SLOTS] = {};
    if (hdrMinMax(1, 1, unitPixel, unitStats) < 0) return false;
    const double sum = double(uint64_t(units)) * double(unitStats[VM_STATS_MAX]);
    mean = float(std::min(sum / double(litPixels), double(FLT_MAX)));
    return true;
}

}  // namespace

bool measureMergedImage(int32_t width, int32_t height, const uint8_t* rgbe, ImageFigures& out) {
    const std::vector<Pair> pairs = litPairs(pairCounts(width, height, rgbe));
    out.histogram.assign(kHistogramSlots, 0);
    if (pairs.empty()) {
        // No lit pixel: the figures of a black image, which count nothing.
        const uint8_t black[4] = {};
        return hdrMinMax(1, 1, black, out.stats.data()) >= 0;
    }
    const std::vector<uint8_t> image = pairImage(pairs);
    const int32_t n = int32_t(pairs.size());
    if (hdrMinMax(n, 1, image.data(), out.stats.data()) < 0) return false;
    uint64_t litPixels = 0;
    for (const Pair& p : pairs) litPixels += p.pixels;
    float mean = 0.0f;
    if (exactMean(pairs, litPixels, mean))
        out.stats[VM_STATS_MEAN] = mean;
    else if (hdrMinMax(width, height, rgbe, out.stats.data()) < 0)
        return false;
    std::vector<int32_t> pairsPerBin(kHistogramSlots, 0);
    if (getHisto32(n, 1, image.data(), out.stats.data(), pairsPerBin.data()) < 0) return false;
    size_t next = 0;
    for (int bin = 0; bin < kHistogramSlots; ++bin)
        for (int32_t k = 0; k < pairsPerBin[size_t(bin)]; ++k, ++next)
            out.histogram[size_t(bin)] += int32_t(pairs[next].pixels);
    return true;
}

}  // namespace vm::hdr
