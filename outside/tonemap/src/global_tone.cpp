// "Global Tone": one tone curve for the whole image (a photographic
// L / (1 + L) curve on luminance scaled by a key), with contrast, brightness,
// clip points, colour temperature and saturation. The curve is taken at a
// level that leans a little towards the brightest channel, so a saturated
// colour is compressed as far as its brightest channel needs: bright skies
// and lamps keep their gradients instead of being flattened towards white.
// Before the curve, stretches of the brightness range that few pixels fill
// (the gap between a dark foreground and a bright sky, the stops up to a
// lamp) are narrowed: a bright sky then sits lower on the curve, where it
// keeps its contrast, instead of paling in the curve's flat top. Part of the
// range so freed goes to the densely filled stretches beyond the gap (seen
// from the log mean): the sky gets steeper as it moves down, a dark
// foreground moves up. Nothing moves away from the log mean, and no stretch
// is shown with more contrast than the scene has.
#include <limits>

#include "Velumetric25Lib3.h"
#include "engine_internal.h"

namespace {

using namespace vm3;

// Weight of the brightest channel in the level the curve is taken at
// (0 luminance alone, 1 the brightest channel alone).
constexpr float kBrightestChannelWeight = 0.15f;

// The level the tone curve is taken at: luminance y times (max / y)^w.
inline float toneLevel(float y, float r, float g, float b) {
    const float top = maxf(r, maxf(g, b));
    return y > 0 && top > y ? y * fastPow(top / y, kBrightestChannelWeight) : y;
}

// How far a stretch of the brightness range is narrowed before the curve:
// a stop holding at least kFullDensity of the pixels keeps its contrast, an
// empty one keeps kLeastSlope of it, in between in proportion. Densities are
// taken over kSmoothingStops, so that textures keep an even slope.
constexpr float kFullDensity = 0.0625f;
constexpr float kLeastSlope = 0.3f;
constexpr float kSmoothingStops = 0.35f;
constexpr int kBinsPerStop = 8;
// What the narrowing frees is handed on: a stretch holding less than
// kGivingDensity of the pixels per stop gives up range in proportion to how
// thin it is, down to kNarrowestSlope.
constexpr float kGivingDensity = 0.09375f;
constexpr float kNarrowestSlope = 0.1f;

// The narrowing of sparse brightness stretches: log2 luminance relative to
// the image's log mean in, narrowed log2 luminance out (0 stays at 0, slope
// between kLeastSlope and 1, after handOn() at least kNarrowestSlope, so the
// order of the tones is kept).
class SparseRangeNarrowing {
public:
    // Bins of 1 / kBinsPerStop stop from lo.
    SparseRangeNarrowing(float lo, float hi)
        : lo_(lo), bins_(std::max(1, static_cast<int>(std::ceil((hi - lo) * kBinsPerStop)))) {}
    int bins() const { return bins_; }
    int binOf(float x) const {
        const float t = (x - lo_) * kBinsPerStop;
        return t > 0 ? (t < bins_ ? static_cast<int>(t) : bins_ - 1) : 0;
    }
    // From the pixel counts per bin.
    void build(const std::vector<int64_t>& counts) {
        double total = 0;
        for (int64_t c : counts) total += static_cast<double>(c);
        // Densities (fraction of the pixels per stop), smoothed by a Gaussian.
        const float sigma = kSmoothingStops * kBinsPerStop;
        const int radius = static_cast<int>(std::ceil(3 * sigma));
        std::vector<float> weights(2 * radius + 1);
        for (int i = -radius; i <= radius; ++i) weights[i + radius] = std::exp(-0.5f * i * i / (sigma * sigma));
        nodes_.assign(bins_ + 1, 0.0f);
        densities_.assign(bins_, 0.0f);
        for (int i = 0; i < bins_; ++i) {
            double density = 0, weight = 0;
            for (int j = -radius; j <= radius; ++j) {
                weight += weights[j + radius];
                if (i + j >= 0 && i + j < bins_) density += weights[j + radius] * static_cast<double>(counts[i + j]);
            }
            density = total > 0 ? density / weight / total * kBinsPerStop : 0;
            densities_[i] = static_cast<float>(density);
            const float share = std::min(1.0f, static_cast<float>(density / kFullDensity));
            nodes_[i + 1] = nodes_[i] + (kLeastSlope + (1 - kLeastSlope) * share) / kBinsPerStop;
        }
        // The log mean stays where it is.
        const float zero = at(0.0f);
        for (float& n : nodes_) n -= zero;
    }
    // Hands the range that thin stretches can spare to the denser stretches
    // beyond them, on each side of the log mean: walking away from the mean,
    // each stretch takes, in proportion to its density, from what the ones
    // nearer the mean gave up, so tones only move towards the mean (a bright
    // sky is not pushed into the pale top of the curve, a dark foreground is
    // not sunk). A stretch takes at most up to the slope at which the curve
    // (key, exponent, white level) shows it with the scene's own contrast.
    // What nobody takes stays where it was.
    void handOn(const std::vector<int64_t>& counts, float key, float exponent, float white) {
        int first = 0, last = bins_ - 1;
        while (first < last && counts[first] == 0) ++first;
        while (last > first && counts[last] == 0) --last;
        if (first >= last || !(white > 0)) return;
        const int meanBin = std::clamp(binOf(0.0f), first, last);
        const float invWhite2 = 1.0f / (white * white);
        std::vector<float> slopes(bins_);
        for (int i = 0; i < bins_; ++i) slopes[i] = (nodes_[i + 1] - nodes_[i]) * kBinsPerStop;
        std::vector<int> order;
        std::vector<double> spare, room, taken, banked;
        for (int side = 0; side < 2; ++side) {
            order.clear();  // bins in order away from the mean
            if (side == 0)
                for (int i = meanBin - 1; i >= first; --i) order.push_back(i);
            else
                for (int i = meanBin; i <= last; ++i) order.push_back(i);
            const int n = static_cast<int>(order.size());
            spare.assign(n, 0.0);
            room.assign(n, 0.0);
            double offered = 0;
            for (int j = 0; j < n; ++j) {
                const int i = order[j];
                spare[j] = (1 - std::min(1.0f, densities_[i] / kGivingDensity)) *
                           std::max(0.0f, slopes[i] - kNarrowestSlope);
                offered += spare[j];
                // The curve's log-log slope at the stretch (with the extended white).
                const float l = key * std::exp2(exponent * 0.5f * (nodes_[i] + nodes_[i + 1]));
                const float q = l * invWhite2;
                const float curveSlope = std::max(1e-3f, 1 + q / (1 + q) - l / (1 + l));
                room[j] = std::max(1 / (exponent * curveSlope), slopes[i]) - (slopes[i] - spare[j]);
            }
            if (!(offered > 0)) continue;
            // Shares in proportion to density, each at most its room, adding up to what is offered.
            auto share = [&](double lambda, int j) {
                return std::min(room[j], lambda * densities_[order[j]]);
            };
            auto sum = [&](double lambda) {
                double t = 0;
                for (int j = 0; j < n; ++j) t += share(lambda, j);
                return t;
            };
            double lo = 0, hi = 1;
            while (sum(hi) < offered && hi < 1e12) hi *= 2;
            for (int it = 0; it < 60; ++it) {
                const double mid = 0.5 * (lo + hi);
                (sum(mid) < offered ? lo : hi) = mid;
            }
            taken.assign(n, 0.0);
            banked.assign(n, 0.0);
            double bank = 0;
            for (int j = 0; j < n; ++j) {
                bank += spare[j];
                taken[j] = std::min(share(lo, j), bank);
                bank -= taken[j];
                banked[j] = bank;
            }
            // The rest goes back to the stretches that gave it, the farthest
            // first, never below what a stretch beyond them took.
            double left = bank, least = bank;
            for (int j = n - 1; j >= 0 && left > 0; --j) {
                least = std::min(least, banked[j]);
                const double back = std::max(0.0, std::min({spare[j], left, least}));
                spare[j] -= back;
                left -= back;
                least -= back;
            }
            for (int j = 0; j < n; ++j) slopes[order[j]] += static_cast<float>(taken[j] - spare[j]);
        }
        for (int i = 0; i < bins_; ++i) nodes_[i + 1] = nodes_[i] + slopes[i] / kBinsPerStop;
        const float zero = at(0.0f);
        for (float& v : nodes_) v -= zero;
    }
    // Between the nodes linearly, beyond them at the least slope.
    float at(float x) const {
        const float t = (x - lo_) * kBinsPerStop;
        if (!(t > 0)) return nodes_.front() + kLeastSlope * (x - lo_);
        if (t >= bins_) return nodes_.back() + kLeastSlope * (x - lo_ - static_cast<float>(bins_) / kBinsPerStop);
        const int i = static_cast<int>(t);
        return nodes_[i] + (t - i) * (nodes_[i + 1] - nodes_[i]);
    }

private:
    float lo_;
    int bins_;
    std::vector<float> nodes_, densities_;
};

// Log2 statistics of the positive luminances: 1st and 99th percentile, mean,
// and the key that such an image would be shown at.
bool luminanceStats(const Decoder& d, float* stats) {
    const int w = d.width, h = d.height;
    const int chunks = rowChunks(h);
    std::vector<double> sums(chunks, 0.0);
    std::vector<int64_t> counts(chunks, 0);
    std::vector<float> mins(chunks, std::numeric_limits<float>::max()), maxs(chunks, -std::numeric_limits<float>::max());
    parallelFor(chunks, [&](int c0, int c1) {
        std::vector<float> r(w), g(w), b(w);
        for (int k = c0; k < c1; ++k) {
            const auto [y0, y1] = chunkRows(h, chunks, k);
            double sum = 0;
            int64_t count = 0;
            float lo = mins[k], hi = maxs[k];
            for (int y = y0; y < y1; ++y) {
                d.row(y, r.data(), g.data(), b.data());
                for (int x = 0; x < w; ++x) {
                    const float v = luminance(r[x], g[x], b[x]);
                    if (!(v > 0) || !std::isfinite(v)) continue;
                    const float l = fastLog2(v);
                    sum += l;
                    count += 1;
                    lo = std::min(lo, l);
                    hi = std::max(hi, l);
                }
            }
            sums[k] = sum;
            counts[k] = count;
            mins[k] = lo;
            maxs[k] = hi;
        }
    });
    double sum = 0;
    int64_t count = 0;
    float lo = std::numeric_limits<float>::max(), hi = -lo;
    for (int k = 0; k < chunks; ++k) {
        sum += sums[k];
        count += counts[k];
        lo = std::min(lo, mins[k]);
        hi = std::max(hi, maxs[k]);
    }
    if (count == 0) {
        for (int i = 0; i < 4; ++i) stats[i] = 0;
        return false;
    }
    std::vector<Percentiles> parts;
    for (int k = 0; k < chunks; ++k) parts.emplace_back(lo, hi);
    parallelFor(chunks, [&](int c0, int c1) {
        std::vector<float> r(w), g(w), b(w);
        for (int k = c0; k < c1; ++k) {
            const auto [y0, y1] = chunkRows(h, chunks, k);
            for (int y = y0; y < y1; ++y) {
                d.row(y, r.data(), g.data(), b.data());
                for (int x = 0; x < w; ++x) {
                    const float v = luminance(r[x], g[x], b[x]);
                    if (v > 0 && std::isfinite(v)) parts[k].add(fastLog2(v));
                }
            }
        }
    });
    Percentiles::mergeAll(parts);
    const float pLo = parts[0].at(0.01), pHi = parts[0].at(0.99);
    const float mean = static_cast<float>(sum / static_cast<double>(count));
    stats[0] = pLo;
    stats[1] = pHi;
    stats[2] = mean;
    // Middle grey, whatever the image: leaning it towards the bright end of
    // a sky-filled scene rendered the sky pale, towards the dark end of an
    // interior sank the room.
    stats[3] = 0.18f;
    return true;
}

// Statistics that some image can have: finite and within the logarithms of
// floats (the range of the curve's histograms follows from them).
bool plausibleStats(const float* stats) {
    constexpr float kLogRange = 160.0f;
    return stats && stats[0] >= -kLogRange && stats[1] <= kLogRange && stats[1] > stats[0] &&
           std::fabs(stats[2]) <= kLogRange;
}

}  // namespace

extern "C" {

int32_t logMinMaxMoy(int32_t width, int32_t height, const float* expLut, const uint8_t* rgbe, float* stats) {
    if (!rgbe || !stats || width <= 0 || height <= 0) return -1;
    return vm::guarded([&]() -> int32_t {
        const Decoder d(kDocRgbe, width, height, 3, rgbe, expLut, nullptr);
        luminanceStats(d, stats);
        return height;
    });
}

int32_t tm_simple(int32_t mode, int32_t width, int32_t height, int32_t spp, int32_t stride, float contrast, float key,
                  float brightness, float white, float black, int32_t colorTemperature, int32_t saturation,
                  int32_t bits, const float* stats, const float* expLut, const uint8_t* rgbe, int32_t* histogram,
                  uint8_t* output) {
    (void)mode;
    if (!rgbe || !output || width <= 0 || height <= 0 || (spp != 1 && spp != 3) || (bits != 8 && bits != 16))
        return -1;
    if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * spp) return -1;
    return vm::guarded([&]() -> int32_t {
        const Decoder d(kDocRgbe, width, height, 3, rgbe, expLut, nullptr);
        float own[4] = {0, 0, 0, 0};
        if (!plausibleStats(stats)) {
            luminanceStats(d, own);
            stats = own;
        }
        // A key of 0 or less (no mean taken yet) falls back to the image's own.
        const float k = key > 0 && std::isfinite(key) ? key : (stats[3] > 0 ? stats[3] : 0.18f);
        const float c = std::isfinite(contrast) ? std::clamp(contrast, 0.0f, 1.0f) : 0.5f;
        const float exponent = std::exp2((0.5f - c) * 1.2f);
        const float bright = std::isfinite(brightness) ? std::clamp(brightness, -10.0f, 10.0f) : 0.0f;
        const float encodeExp = (1.0f / 2.2f) * std::exp2(-bright / 10.0f);
        const double whiteFraction = std::clamp(std::isfinite(white) ? white : 0.0f, 0.0f, 1000.0f) * 0.00005;
        const double blackFraction = std::clamp(std::isfinite(black) ? black : 0.0f, 0.0f, 1000.0f) * 0.00005;
        const float tempR = std::exp2(0.035f * std::clamp(colorTemperature, -10, 10));
        const float tempB = 1.0f / tempR;
        const float satExp = std::exp2(std::clamp(saturation, -10, 10) / 10.0f);

        // Tone levels as log2 relative to the log mean; levels of 0 below every other.
        constexpr float kNoLight = -1e30f;
        const float xLo = stats[0] - stats[2] - 4.0f, xHi = stats[1] - stats[2] + 16.0f;
        auto relativeLog = [&](float level) { return level > 0 ? fastLog2(level) - stats[2] : kNoLight; };
        const int chunks = rowChunks(height);
        // The white and black points: the levels above (below) which the clip
        // fraction of the pixels lies (the largest one without clipping) map to
        // white (black).
        SparseRangeNarrowing narrowing(xLo, xHi);
        std::vector<Percentiles> parts;
        for (int i = 0; i < chunks; ++i) parts.emplace_back(xLo, xHi, 8192);
        std::vector<std::vector<int64_t>> densities(chunks, std::vector<int64_t>(narrowing.bins(), 0));
        std::vector<float> peaks(chunks, kNoLight);
        parallelFor(chunks, [&](int c0, int c1) {
            std::vector<float> r(width), g(width), b(width);
            for (int kk = c0; kk < c1; ++kk) {
                const auto [y0, y1] = chunkRows(height, chunks, kk);
                float peak = peaks[kk];
                std::vector<int64_t>& counts = densities[kk];
                for (int y = y0; y < y1; ++y) {
                    d.row(y, r.data(), g.data(), b.data());
                    for (int x = 0; x < width; ++x) {
                        const float level = toneLevel(luminance(r[x], g[x], b[x]), r[x], g[x], b[x]);
                        const float l = relativeLog(level);
                        peak = std::max(peak, l);
                        parts[kk].add(l);
                        if (level > 0) counts[narrowing.binOf(l)] += 1;
                    }
                }
                peaks[kk] = peak;
            }
        });
        Percentiles::mergeAll(parts);
        for (int i = 1; i < chunks; ++i)
            for (int j = 0; j < narrowing.bins(); ++j) densities[0][j] += densities[i][j];
        narrowing.build(densities[0]);
        const float peak = *std::max_element(peaks.begin(), peaks.end());
        // The curve's input: the narrowed level scaled by the key, with the contrast exponent.
        auto scaled = [&](float relative) {
            return relative > kNoLight ? k * fastExp2(exponent * narrowing.at(relative)) : 0.0f;
        };
        const float whiteLevel = whiteFraction > 0 ? std::min(peak, parts[0].at(1.0 - whiteFraction)) : peak;
        narrowing.handOn(densities[0], k, exponent, scaled(whiteLevel));
        const float lWhite = scaled(whiteLevel);
        const float invWhite2 = lWhite > 0 ? 1.0f / (lWhite * lWhite) : 0.0f;
        auto compress = [&](float l) { return std::min(1.0f, l * (1.0f + l * invWhite2) / (1.0f + l)); };
        const float vBlack = blackFraction > 0 ? compress(scaled(parts[0].at(blackFraction))) : 0.0f;
        const float span = std::max(1.0f - vBlack, 1e-6f);

        RowEncoder enc;
        enc.tempR = tempR;
        enc.tempB = tempB;
        enc.encodeExp = encodeExp;
        enc.bits = bits;
        enc.spp = spp;
        const int64_t rowBytes = static_cast<int64_t>(stride) * (bits / 8);
        std::vector<Histogram> hists(chunks);  // zeroed
        parallelFor(chunks, [&](int c0, int c1) {
            std::vector<float> r(width), g(width), b(width), yd(width), se(width, satExp), scratch(4 * size_t(width));
            for (int kk = c0; kk < c1; ++kk) {
                const auto [y0, y1] = chunkRows(height, chunks, kk);
                for (int y = y0; y < y1; ++y) {
                    d.row(y, r.data(), g.data(), b.data());
                    for (int x = 0; x < width; ++x) {
                        // The curve's gain at the tone level, applied to the luminance.
                        const float y = luminance(r[x], g[x], b[x]), level = toneLevel(y, r[x], g[x], b[x]);
                        const float v = std::clamp((compress(scaled(relativeLog(level))) - vBlack) / span, 0.0f, 1.0f);
                        yd[x] = level > 0 ? v * (y / level) : v;
                    }
                    enc.encode(width, r.data(), g.data(), b.data(), yd.data(), se.data(), scratch.data(),
                               output + y * rowBytes, hists[kk].data());
                }
            }
        });
        // The histogram is asked for by a non-zero first count.
        if (histogram && histogram[0] != 0) totalHistogram(hists, histogram);
        return height;
    });
}

}  // extern "C"
