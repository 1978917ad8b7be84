// Exposure estimation for brackets without exposure data (brightness of each
// photograph, brightness order and guessed EV spacing) and the recovery of
// the response gamma of a bracket.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "internal.h"
#include "piecewise_linear.h"
#include "whole_ev.h"

namespace {

// EV per stop of brightness ratio at a mid brightness, on the scale of
// moy_images (0..65280) and on the plain 0..255 scale.
const vm::Knot kEvPerStop[] = {{0, 1.1f},      {2048, 1.2f},  {3584, 1.3f},  {15360, 1.5f}, {23040, 1.8f},
                               {32000, 2.3f},  {40960, 3.3f}, {48640, 4.7f}, {65280, 6.0f}};
// The 0..255 counterpart of kEvPerStop: each knot position is the wider one divided by 256 (2048
// to 8, 32000 to 125, 65280 to 255). rankvig uses it because its brightness means are on that
// scale.
const vm::Knot kEvPerStop8[] = {{0, 1.1f},  {8, 1.2f},   {14, 1.3f},  {60, 1.5f}, {90, 1.8f},
                                {125, 2.3f}, {160, 3.3f}, {190, 4.7f}, {255, 6.0f}};

// Fills the places that a picking round left at -1 with the indices never
// picked, in ascending order.
void repairOrder(std::vector<int32_t>& order, const std::vector<char>& picked) {
    // One cursor serves every empty place and only moves up, so unpicked indices are handed out
    // once each and in ascending order, provided the number of -1 places matches the number of
    // unpicked indices.
    size_t next = 0;
    for (int32_t& o : order) {
        if (o >= 0) continue;
        while (next < picked.size() && picked[next]) ++next;
        o = static_cast<int32_t>(next++);
    }
}

// EVs by position (brightest first), 0 at the middle position, each step to a
// darker neighbour falling by log2(brightness ratio) x the table at their mean.
template <size_t N>
std::vector<double> evsFromBrightness(const vm::Knot (&knots)[N], const std::vector<int64_t>& b) {
    const size_t n = b.size();
    std::vector<double> ev(n, 0.0);
    const size_t k = n / 2;
    auto stop = [&](size_t num, size_t den) {
        const double ratio = std::log2(static_cast<double>(b[num]) / static_cast<double>(b[den]));
        return ratio * vm::piecewiseLinearAt(knots, (b[num] + b[den]) / 2);
    };
    // Positions after the middle are darker, so each stop is positive and the EVs fall. For
    // example, neighbours at 30720 and 15360 have a log ratio of 1 and a mean of 23040, where the
    // table gives 1.8, so the darker one sits 1.8 EV lower.
    for (size_t r = k + 1; r < n; ++r) ev[r] = ev[r - 1] - stop(r - 1, r);
    // Walks from the middle down to position 0, doing nothing when n is 0 or 1. Here the log ratio
    // is negative, so brighter positions rise above 0. A brightness of 0 would give an infinite
    // log, which is why both callers raise brightnesses to at least 1.
    for (size_t r = k; r-- > 0;) ev[r] = ev[r + 1] - stop(r + 1, r);
    return ev;
}

template <typename Sample>
void lumHistogram(const Sample* img, int64_t pixels, int32_t spp, int64_t* hist) {
    // 16-bit samples are brought to 0..255 by dropping their low byte, so both depths share one
    // 256-bin histogram.
    constexpr int sh = sizeof(Sample) == 2 ? 8 : 0;
    // The three taps are sample 0, the middle one and the last: 0, 1 and 2 for three samples, and
    // all 0 for one.
    const size_t mid = static_cast<size_t>((spp - 1) / 2), last = static_cast<size_t>(spp - 1);
    for (int64_t p = 0; p < pixels; ++p) {
        const Sample* s = img + static_cast<size_t>(p) * static_cast<size_t>(spp);
        // The weights 54, 183 and 19 sum to 256, so the shift gives a weighted mean that stays
        // within 0..255.
        const int32_t l = (54 * (s[0] >> sh) + 183 * (s[mid] >> sh) + 19 * (s[last] >> sh)) >> 8;
        ++hist[l < 0 ? 0 : (l > 255 ? 255 : l)];
    }
}

// Sample positions of a pixel for the luminance of the curve recovery.
struct PixelTaps {
    size_t mid, last;
    explicit PixelTaps(int32_t spp) : mid(static_cast<size_t>((spp - 1) / 2)), last(static_cast<size_t>(spp - 1)) {}
};

// The grid points of the curve recovery at which every photograph is neither
// black nor clipped: v per photograph, and per photograph the sum of the three
// samples over the points. Every kept point but the last is used.
struct CurveSamples {
    std::vector<int32_t> v;  // [point * count + image]
    std::vector<int64_t> sums;
    size_t points = 0;
};

template <typename Sample>
CurveSamples gridSamples(int32_t count, int32_t width, int32_t height, int32_t spp, const Sample* stack) {
    constexpr int sh = sizeof(Sample) == 2 ? 8 : 0;
    const PixelTaps tap(spp);
    const size_t n = static_cast<size_t>(count);
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(spp);
    // Steps by about one fiftieth of each side, at least 1: a height of 1000 gives every 21st row,
    // and a width below 50 gives every column.
    const int32_t dr = height / 50 + 1, dc = width / 50 + 1;
    std::vector<int32_t> vals, sum3;
    std::vector<int32_t> v(n), s3(n);
    for (int32_t y = 0; y < height; y += dr) {
        for (int32_t x = 0; x < width; x += dc) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                              static_cast<size_t>(spp);
            bool keep = true;
            // Stops at the first photograph outside 1..254; the half-filled v and s3 are then
            // thrown away with the point.
            for (size_t k = 0; k < n && keep; ++k) {
                const Sample* s = stack + k * plane + at;
                const int32_t s0 = s[0] >> sh, sm = s[tap.mid] >> sh, sl = s[tap.last] >> sh;
                // The curve recovery weights the taps 0.1, 0.6 and 0.3, truncated toward zero,
                // unlike the histogram's integer weights.
                v[k] = static_cast<int32_t>(0.1f * s0 + 0.6f * sm + 0.3f * sl);
                s3[k] = s0 + sm + sl;
                keep = v[k] >= 1 && v[k] <= 254;
            }
            if (!keep) continue;
            vals.insert(vals.end(), v.begin(), v.end());
            sum3.insert(sum3.end(), s3.begin(), s3.end());
        }
    }
    CurveSamples cs;
    // The guard keeps a count of zero photographs from dividing by zero.
    const size_t kept = vals.size() / (n ? n : 1);
    // The last kept point is dropped from v by the resize, and from the sums because they only run
    // over cs.points.
    cs.points = kept > 0 ? kept - 1 : 0;
    vals.resize(cs.points * n);
    cs.v = std::move(vals);
    cs.sums.assign(n, 0);
    for (size_t pt = 0; pt < cs.points; ++pt)
        for (size_t k = 0; k < n; ++k) cs.sums[k] += sum3[pt * n + k];
    return cs;
}

template <typename Sample>
int32_t recoverCurve(int32_t count, int32_t width, int32_t height, int32_t spp, const float* factors,
                     const Sample* stack, float* table) {
    const CurveSamples cs = gridSamples(count, width, height, spp, stack);
    const size_t m = cs.points;
    // Without usable points there is nothing to measure.
    if (m < 1) return VM_ERR_FILE;
    const size_t n = static_cast<size_t>(count);
    auto v = [&](size_t point, size_t k) { return cs.v[point * n + k]; };

    std::vector<int64_t> mean(n);
    // Dividing by 3 x points gives each photograph's mean single sample on 0..255.
    for (size_t k = 0; k < n; ++k) mean[k] = cs.sums[k] / static_cast<int64_t>(3 * m);

    // Brightest first, each pick darker than the previous; a round that finds
    // nothing repeats the previous pick.
    std::vector<size_t> order(n, 0);
    int64_t limit = 255;
    size_t prev = 0;
    // limit is exclusive, so ties go to the lower index. A photograph tied with an earlier pick,
    // or with a mean of 0, is never picked, so order can hold repeats; such pairs have identical
    // values, and the gamma loop skips them.
    for (size_t r = 0; r < n; ++r) {
        int64_t best = -1;
        size_t bestIdx = prev;
        for (size_t k = 0; k < n; ++k)
            if (mean[k] > 0 && mean[k] < limit && mean[k] > best) {
                best = mean[k];
                bestIdx = k;
            }
        if (best >= 0) limit = best;
        order[r] = prev = bestIdx;
    }

    double wGamma = 0.0, wSum = 0.0;
    // q is the distance of a mean from the nearer end of 0..255 (200 gives 55, 60 gives 60), so
    // pairs of mid-toned photographs weigh most.
    auto q = [](int64_t mv) { return mv > 128 ? 255 - mv : mv; };
    for (size_t b = 0; b + 1 < n; ++b) {
        const size_t A = order[b], B = order[b + 1];
        // A zero factor would make the log ratio of factors infinite.
        if (factors[B] == 0.0f) continue;
        double s = 0.0;
        size_t bad = 0;
        for (size_t pt = 0; pt < m; ++pt) {
            const int32_t va = v(pt, A), vb = v(pt, B);
            const double l = std::log(static_cast<double>(va) / static_cast<double>(vb));
            // Only mid values 65..191 of both photographs count, and equal values give l = 0,
            // which would divide by zero.
            if (va < 65 || va > 191 || vb < 65 || vb > 191 || l == 0.0) {
                ++bad;
                continue;
            }
            s += 1.0 / l;
        }
        if (bad == m) continue;
        // If v^gamma is proportional to the factor, then gamma = ln(fA/fB) / ln(vA/vB), averaged
        // here through 1/l over the good points. For factors 2:1 and values 150 and 110, 0.693 /
        // 0.310 gives about 2.23, inside the accepted 1..3.2.
        const double gamma = std::log(static_cast<double>(factors[A]) / static_cast<double>(factors[B])) * s /
                             static_cast<double>(m - bad);
        if (gamma > 1.0 && gamma < 3.2) {
            const double w = std::floor(static_cast<double>(q(mean[A]) + q(mean[B])) * 0.5);
            wGamma += w * gamma;
            wSum += w;
        }
    }
    // With no accepted pair, or a zero total weight, the function returns 0 and leaves the table
    // untouched.
    if (!(wSum > 0.0)) return 0;
    const double gamma = wGamma / wSum;

    int32_t agreements = 0;
    std::vector<double> e(n);
    for (size_t pt = 0; pt < m; ++pt) {
        for (size_t k = 0; k < n; ++k) {
            const int32_t vk = v(pt, k);
            // e is the value linearised by gamma and divided by its factor, an estimate of scene
            // light comparable across photographs; values outside 37..199 are left out as 0.
            e[k] = (vk >= 37 && vk <= 199) ? std::pow(static_cast<double>(vk), gamma) / factors[k] : 0.0;
        }
        for (size_t k = 0; k < n; ++k)
            for (size_t j = k + 1; j < n; ++j) {
                if (!(e[k] > 0.0 && e[j] > 0.0)) continue;
                const double d = (e[k] - e[j]) / e[k];
                // Two photographs agree when their estimates differ by under 20% of the first.
                if (!(std::fabs(d) < 0.2)) continue;
                ++agreements;
                // Since e x factor is v^gamma, the entry is v^gamma scaled by 1 + d, and a value
                // seen in several agreeing pairs keeps the last write. Indices here run 37..199,
                // so the table needs at least 200 floats and never clashes with entries 0..2.
                table[v(pt, k)] = static_cast<float>((1.0 + d) * e[k] * factors[k]);
                table[v(pt, j)] = static_cast<float>((1.0 + d) * e[j] * factors[j]);
            }
    }
    // Entries 0..2 carry results instead of curve values: 200^gamma, a constant 1, and the count
    // of agreeing pairs.
    table[0] = static_cast<float>(std::pow(200.0, gamma));
    table[1] = 1.0f;
    table[2] = static_cast<float>(agreements);
    // Gamma is returned in thousandths, truncated: 2.234 becomes 2234, the form gen_courbe takes.
    return static_cast<int32_t>(gamma * 1000.0);
}

}  // namespace

extern "C" {

int32_t moy_images(int32_t count, int32_t width, int32_t height, int32_t samplesPerRow, int32_t samplesPerPixel,
                   int32_t bits, const void* stack, int32_t* out) {
    // Non-positive dimensions give zero pixels, empty histograms and a result of 0.
    const int64_t pixels = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    const int64_t half = pixels / 2;
    // Photographs follow one another every samplesPerRow x height samples.
    const size_t imageSamples = static_cast<size_t>(samplesPerRow > 0 ? samplesPerRow : 0) *
                                static_cast<size_t>(height > 0 ? height : 0);
    for (int32_t k = 0; k < count; ++k) {
        int64_t hist[256] = {};
        // Depths other than 8 and 16 leave the histogram empty.
        if (samplesPerPixel >= 1 && pixels > 0) {
            if (bits == 8)
                lumHistogram(static_cast<const uint8_t*>(stack) + k * imageSamples, pixels, samplesPerPixel, hist);
            else if (bits == 16)
                lumHistogram(static_cast<const uint16_t*>(stack) + k * imageSamples, pixels, samplesPerPixel, hist);
        }
        // Very dark frames by their 95th percentile; every frame on one scale,
        // so that the spacings guessed from the ratios stay true.
        const int32_t median = vm::firstBinAbove(hist, 256, half);
        const int32_t bin =
            median >= 5
                ? median
                : vm::firstBinAbove(hist, 256, static_cast<int64_t>(static_cast<double>(pixels) * 0.95));
        // Multiplying the 0..255 bin by 256 gives the 0..65280 scale that kEvPerStop expects.
        out[k] = bin * 256;
    }
    // Returns half the pixel count, the threshold used for the median.
    return static_cast<int32_t>(half);
}

int32_t guess_ev(int32_t mode, int32_t count, float x, int32_t* brightness, float* out) {
    // Zero or negative counts come back unchanged, and no buffer is touched.
    if (count <= 0) return count;
    return vm::guarded([&]() -> int32_t {
        const size_t n = static_cast<size_t>(count);
        std::vector<int32_t> order(n, -1);
        std::vector<char> picked(n, 0);
        // Each round picks the brightest unpicked photograph, with ties going to the lower index.
        // Negative brightnesses are never picked, so repairOrder places them after the others in
        // ascending index order.
        for (size_t r = 0; r < n; ++r) {
            int32_t best = -1;
            for (size_t i = 0; i < n; ++i)
                if (!picked[i] && brightness[i] >= 0 && (best < 0 || brightness[i] > brightness[best]))
                    best = static_cast<int32_t>(i);
            if (best < 0) break;
            picked[best] = 1;
            order[r] = best;
        }
        repairOrder(order, picked);

        // The middle rank, count / 2, is the rank that gets EV 0, the same position
        // evsFromBrightness anchors.
        const int32_t middle = count / 2;
        if (x > 0.0f) {
            // With a given spacing x, rank r gets 2^((middle - r) x x), so three photographs at x
            // = 1 get 2, 1 and 0.5. Brightness only sets the order here.
            for (size_t r = 0; r < n; ++r)
                out[order[r]] = static_cast<float>(std::pow(2.0, static_cast<double>(middle - static_cast<int32_t>(r)) * x));
            return count;
        }
        // The caller's brightness array is raised to at least 1 in place, which keeps the log
        // ratios finite.
        for (size_t i = 0; i < n; ++i)
            if (brightness[i] < 1) brightness[i] = 1;
        std::vector<int64_t> b(n);
        for (size_t r = 0; r < n; ++r) b[r] = brightness[order[r]];
        const std::vector<double> ev = evsFromBrightness(kEvPerStop, b);
        if (mode == 0) {
            // Mode 0 writes linear factors 2^EV, indexed by photograph.
            for (size_t r = 0; r < n; ++r) out[order[r]] = static_cast<float>(std::pow(2.0, ev[r]));
        } else {
            for (size_t r = 0; r < n; ++r) {
                // Other modes overwrite brightness with the order (rank to photograph index) and
                // write, by rank, the EV passed through vm::roundEvHalfAway.
                brightness[r] = order[r];
                out[r] = static_cast<float>(vm::roundEvHalfAway(ev[r]));
            }
        }
        return count;
    });
}

int32_t rankvig(int32_t count, int32_t width, int32_t height, int32_t samplesPerRow, int32_t samplesPerPixel,
                const uint8_t* stack, int32_t* orderOut, int32_t* evOut) {
    if (count <= 0) return 0;
    return vm::guarded([&]() -> int32_t {
        const size_t n = static_cast<size_t>(count);
        const size_t rowSamples = static_cast<size_t>(samplesPerRow > 0 ? samplesPerRow : 0);
        const size_t imageSamples = rowSamples * static_cast<size_t>(height > 0 ? height : 0);
        const size_t spp = static_cast<size_t>(samplesPerPixel > 0 ? samplesPerPixel : 1);
        // With fewer than three samples, all three taps read sample 0.
        const size_t c1 = spp >= 3 ? 1 : 0, c2 = spp >= 3 ? 2 : 0;
        std::vector<int64_t> bright(n, 0);
        for (size_t k = 0; k < n; ++k) {
            int64_t acc = 0, used = 0;
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = stack + k * imageSamples + static_cast<size_t>(y) * rowSamples;
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* s = row + static_cast<size_t>(x) * spp;
                    const int32_t sum = s[0] + s[c1] + s[c2];
                    // Pixels whose summed samples are under 2 or above 763 (within 2 of full
                    // white) are left out as black or clipped.
                    if (sum < 2 || sum > 763) continue;
                    acc += sum / 3;
                    ++used;
                }
            }
            // A photograph with no usable pixel gets brightness 0, which is raised to 1 before the
            // EVs are computed.
            bright[k] = used > 0 ? acc / used : 0;
        }

        // Brightest first, each pick strictly darker than the previous.
        std::vector<int32_t> order(n, -1);
        std::vector<char> picked(n, 0);
        // A limit of 256 lets the first round pick any brightness. After that, limit is the last
        // pick, so picks fall strictly, and a photograph tied with an earlier one is left for
        // repairOrder to place after all the strict picks.
        int64_t limit = 256;
        for (size_t r = 0; r < n; ++r) {
            int32_t best = -1;
            for (size_t i = 0; i < n; ++i)
                if (bright[i] < limit && (best < 0 || bright[i] > bright[best])) best = static_cast<int32_t>(i);
            if (best < 0) break;
            picked[best] = 1;
            order[r] = best;
            limit = bright[best];
        }
        repairOrder(order, picked);

        std::vector<int64_t> b(n);
        for (size_t r = 0; r < n; ++r) b[r] = bright[order[r]] < 1 ? 1 : bright[order[r]];
        const std::vector<double> ev = evsFromBrightness(kEvPerStop8, b);
        for (size_t r = 0; r < n; ++r) {
            orderOut[r] = order[r];
            evOut[r] = static_cast<int32_t>(vm::roundEvHalfAway(ev[r]));
        }
        // Returns the rounded EV of the darkest rank; count is at least 1 here.
        return evOut[n - 1];
    });
}

int32_t gen_courbe(int32_t exponent1000, float scale, float* out) {
    // For example, exponent1000 = 2234 gives out[i] = i^2.234 x scale.
    const double a = exponent1000 / 1000.0;
    for (int32_t i = 1; i < 256; ++i) out[i] = static_cast<float>(std::pow(static_cast<double>(i), a) * scale);
    // Entry 0 copies entry 1 rather than evaluating 0^a.
    out[0] = out[1];
    return 256;
}

int32_t calc_courbe(int32_t count, int32_t width, int32_t height, int32_t bits, int32_t samplesPerPixel,
                    const float* factors, const void* stack, float* table) {
    // Rejected input returns VM_ERR_FILE before any buffer is read.
    if (count < 1 || width < 1 || height < 1 || samplesPerPixel < 1 || (bits != 8 && bits != 16))
        return VM_ERR_FILE;
    return vm::guarded([&]() -> int32_t {
        if (bits == 16)
            return recoverCurve(count, width, height, samplesPerPixel, factors,
                                static_cast<const uint16_t*>(stack), table);
        return recoverCurve(count, width, height, samplesPerPixel, factors, static_cast<const uint8_t*>(stack),
                            table);
    });
}

}  // extern "C"
