// HDR merge: exposure factors from the exposure rows, and the weighted merge
// of an 8- or 16-bit bracket into an RgbeImage, with optional ripple test or
// ghost reduction toward the middle exposure.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "internal.h"
#include "merge_setup.h"
#include "piecewise_linear.h"
#include "rgbe_pixel.h"

namespace vm::merge {

namespace {

bool usableFactor(float f) { return std::isfinite(f) && f > 0.0f; }

}  // namespace

void buildResponseTable(int32_t curveType, int32_t bits, float* table) {
    const size_t n = responseSize(bits);
    double gamma = 2.2;
    if (curveType == 1) {
        const float g = table[0];
        if (std::isfinite(g) && g > 0.0f) gamma = g;
    } else if (curveType == 2) {
        gamma = 1.0;
    }
    const double step = 1.0 / static_cast<double>(n);
    for (size_t i = 1; i < n; ++i) table[i] = static_cast<float>(std::pow(static_cast<double>(i) * step, gamma));
    table[0] = table[1];
}

Exposures normaliseExposures(int32_t count, float x, const float* factors) {
    std::vector<float> f(static_cast<size_t>(count), 0.0f);
    std::vector<char> used(static_cast<size_t>(count), 0);
    int32_t usable = 0;
    for (int32_t i = 0; i < count; ++i)
        if (usableFactor(factors[i])) {
            f[i] = factors[i];
            used[i] = 1;
            ++usable;
        }
    if (usable == 0) {
        std::fill(f.begin(), f.end(), 1.0f);
        std::fill(used.begin(), used.end(), 1);
        usable = count;
    }
    if (!(std::isfinite(x) && x > 0.0f)) x = 1.0f;

    // Reference: the first photograph with exactly half of the others darker.
    float tMid = 1.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (!used[i]) continue;
        int32_t smaller = 0;
        for (int32_t k = 0; k < count; ++k)
            if (used[k] && f[k] < f[i]) ++smaller;
        if (smaller == usable / 2) {
            tMid = f[i];
            break;
        }
    }
    const float scale = 2.0f * x / tMid;
    for (int32_t i = 0; i < count; ++i) {
        if (!used[i]) continue;
        f[i] *= scale;
        if (!usableFactor(f[i])) used[i] = 0;  // ratio beyond the float range
    }

    // Brightest first, the lowest index winning ties; then reversed.
    Exposures ex;
    ex.recip.assign(static_cast<size_t>(count), 0.0f);
    std::vector<char> taken(used.size(), 0);
    for (;;) {
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i)
            if (used[i] && !taken[i] && (best < 0 || f[i] > f[best])) best = i;
        if (best < 0) break;
        taken[best] = 1;
        ex.order.push_back(best);
    }
    std::reverse(ex.order.begin(), ex.order.end());
    for (int32_t i : ex.order) ex.recip[i] = 1.0f / f[i];
    return ex;
}

std::vector<int32_t> saturationThresholds(const Exposures& ex, int32_t count) {
    std::vector<int32_t> thr(static_cast<size_t>(count), 64000);
    if (ex.order.empty()) return thr;
    const double first = std::log2(static_cast<double>(ex.recip[ex.order.front()]));
    const double last = std::log2(static_cast<double>(ex.recip[ex.order.back()]));
    if (first > last)
        for (int32_t i : ex.order)
            thr[i] = static_cast<int32_t>(60160.0 + 3840.0 * (std::log2(static_cast<double>(ex.recip[i])) - last) /
                                                        (first - last));
    return thr;
}

std::vector<float> exposureSteps(const Exposures& ex) {
    std::vector<float> steps(ex.order.size(), 1.0f);
    for (size_t p = 1; p < ex.order.size(); ++p) {
        double d = std::log2(static_cast<double>(ex.recip[ex.order[p - 1]])) -
                   std::log2(static_cast<double>(ex.recip[ex.order[p]]));
        if (d < 0.0001) d = 0.3;
        steps[p] = static_cast<float>(d * 8192.0);
    }
    return steps;
}

namespace {

// (1 - c (j/65536 - 0.5)^2)^2: c = 4 is the plain hat.
float hatCurve(size_t j, double c) {
    const double d = static_cast<double>(j) / 65536.0 - 0.5;
    const double h = 1.0 - c * d * d;
    return static_cast<float>(h * h);
}

}  // namespace

void buildHat(float* hat) {
    for (size_t j = 0; j < kTableSize; ++j) hat[j] = hatCurve(j, 4.0);
}

void buildWeightTable(int32_t threshold, float* table) {
    const double narrow = 0.5 - threshold / 65535.0;
    const double cRight = 1.0 / (narrow * narrow);
    for (size_t j = 0; j < kTableSize; ++j) {
        if (static_cast<int64_t>(j) > threshold) table[j] = 0.0f;
        else table[j] = hatCurve(j, j <= 32769 ? 4.0 : cRight);
    }
}

void buildRippleTable(float* table) {
    static const Knot knots[] = {{0, 0.4f},      {10240, 0.5f},  {15360, 0.75f}, {20480, 1.0f}, {23040, 1.1f},
                                 {25600, 1.25f}, {28160, 1.333f}, {46080, 1.333f}, {51200, 1.0f}, {56320, 0.9f},
                                 {58880, 0.8f},  {61440, 0.4f},  {64000, 0.1f},  {65280, 0.0f}};
    fillPiecewiseLinear(knots, table, kTableSize);
}

void MergeExtremes::add(const MergeExtremes& other) {
    yMin = std::min(yMin, other.yMin);
    yMax = std::max(yMax, other.yMax);
    ySum += other.ySum;
    counted += other.counted;
    marks = marks || other.marks;
}

}  // namespace vm::merge

namespace {

using namespace vm::merge;

constexpr double kMarkLuminance = 999999999.0;

// Float row values to integers, truncating; NaN gives 0, the rest saturates.
int32_t truncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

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
        uint8_t* row = out_ + 4 * static_cast<size_t>(c_.width) * y;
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
        blacks_ |= px.e == 0;
        store(row, x, px);
    }

    const MergeExtremes& seen() const { return seen_; }

    // fullScale: the value the darkest photograph gives at its brightest
    // sample, for the clipped pixels of an image that has nothing else bright.
    // whole: the extremes of the whole image this one is a strip of.
    void finish(float* stats, bool fill, double fullScale, const MergeExtremes* whole = nullptr) {
        const size_t w = static_cast<size_t>(c_.width);
        const MergeExtremes& e = whole ? *whole : seen_;
        const bool marks = e.marks;
        const bool minFound = e.yMin < 1e11;
        const double satValue = e.yMax > 0.0 ? e.yMax : fullScale;
        const double yMin = minFound ? e.yMin : (marks ? satValue : 0.0);
        const double yMax = marks && e.yMax <= 0.0 ? satValue : e.yMax;
        stats[VM_STATS_MIN] = static_cast<float>(yMin * 256.0);
        stats[VM_STATS_MAX] = static_cast<float>(yMax * 256.0);
        if (e.counted > 0)
            stats[VM_STATS_MEAN] = static_cast<float>(256.0 * e.ySum / static_cast<double>(e.counted));
        else if (marks)
            stats[VM_STATS_MEAN] = static_cast<float>(satValue * 256.0);
        if (!fill || !(seen_.marks || blacks_)) return;

        const vm::RgbePixel satPx = vm::encodeRgbe(satValue, satValue, satValue);
        const vm::RgbePixel blackPx =
            minFound ? vm::encodeRgbe(e.yMin, e.yMin, e.yMin) : vm::RgbePixel{0, 0, 0, 0};
        for (size_t y = 0; y < static_cast<size_t>(c_.height); ++y) {
            uint8_t* row = out_ + 4 * w * y;
            for (size_t x = 0; x < w; ++x) {
                const uint8_t e = row[3 * w + x];
                if (e == 255) store(row, x, satPx);
                else if (e == 0) store(row, x, blackPx);
            }
        }
    }

private:
    void store(uint8_t* row, size_t x, const vm::RgbePixel& px) const {
        const size_t w = static_cast<size_t>(c_.width);
        vm::storeRgbe(row, w, x, px);
    }

    const MergeCall& c_;
    uint8_t* out_;
    MergeExtremes seen_;
    bool blacks_ = false;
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

template <typename Sample, bool Ripple>
void mergeRows(const MergeCall& c, const std::vector<Source<Sample>>& src, const std::vector<Source<Sample>>& byIndex,
               const float* table, const float* hat, const float* rippleRef, float rippleLimit, Finisher& fin) {
    const Slots sl(c.spp);
    const size_t spp = static_cast<size_t>(c.spp);
    const size_t n = src.size();
    const float nf = static_cast<float>(n);
    const size_t w = static_cast<size_t>(c.width);
    for (size_t y = 0; y < static_cast<size_t>(c.height); ++y) {
        for (size_t x = 0; x < w; ++x) {
            const size_t off = (y * w + x) * spp;
            float wSum = 0.0f, s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, dev = 0.0f;
            size_t saturated = 0;
            int32_t uPrev = 0;
            for (size_t p = 0; p < n; ++p) {
                const Source<Sample>& im = src[p];
                const Sample* s = im.image + off;
                const int32_t a = s[0], b = s[sl.c1], d = s[sl.c2];
                const int32_t u = luminanceIndex<Sample>(a, b, d);
                if (u > im.threshold) {
                    ++saturated;
                } else if (u < kDarkLuminance) {
                    wSum = s0 = s1 = s2 = 0.0f;  // a brighter photograph still sees black here
                }
                if (Ripple) {
                    if (p > 0) {
                        int32_t mid = (u + uPrev) / 2;
                        const float h = hat[mid];
                        if (mid < 1) mid = 1;
                        const float e = rippleRef[mid] - static_cast<float>(u - uPrev) / im.step;
                        dev += e * e * h;
                    }
                    uPrev = u;
                }
                const float wt = im.weights[u];
                wSum += wt;
                const float wr = wt * im.recip;
                s0 += wr * table[a];
                s1 += wr * table[b];
                s2 += wr * table[d];
            }
            if (saturated == n) {
                wSum = 1.0f;
                s0 = s1 = s2 = kSaturationMark;
            }
            float v0 = 0.0f, v1 = 0.0f, v2 = 0.0f;
            if (wSum > 0.0f) {
                if (Ripple && dev / nf > rippleLimit) {
                    // The photographs disagree with the expected response (moving
                    // water): the plain mean, in stack order.
                    wSum = nf;
                    s0 = s1 = s2 = 0.0f;
                    for (const Source<Sample>& im : byIndex) {
                        if (!im.image) continue;
                        const Sample* s = im.image + off;
                        s0 += table[s[0]] * im.recip;
                        s1 += table[s[sl.c1]] * im.recip;
                        s2 += table[s[sl.c2]] * im.recip;
                    }
                }
                v0 = s0 / wSum;
                v1 = s1 / wSum;
                v2 = s2 / wSum;
            }
            fin.put(x, y, v0, v1, v2);
        }
    }
}

template <typename Sample, int Mode>
void unghostRows(const MergeCall& c, const std::vector<Source<Sample>>& src, size_t middle, const float* table,
                 const float* hat, Finisher& fin) {
    const Slots sl(c.spp);
    const size_t spp = static_cast<size_t>(c.spp);
    const size_t n = src.size();
    const size_t w = static_cast<size_t>(c.width);
    constexpr bool kWide = sizeof(Sample) == 2;
    for (size_t y = 0; y < static_cast<size_t>(c.height); ++y) {
        for (size_t x = 0; x < w; ++x) {
            const size_t off = (y * w + x) * spp;
            float wSum = 0.0f, sL = 0.0f, s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
            float q0 = 0.0f, q1 = 0.0f, q2 = 0.0f, qL = 0.0f;
            float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;
            bool haveRef = false;  // the middle exposure took part in this pixel
            for (size_t p = 0; p < n; ++p) {
                const Source<Sample>& im = src[p];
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
                    const Sample* prev = src[p - 1].image + off;
                    const int32_t uPrev = luminanceIndex<Sample>(prev[0], prev[sl.c1], prev[sl.c2]);
                    if (u - uPrev < 52000) break;
                    s = prev;
                } else if (u < kDarkLuminance) {
                    sL = s0 = s1 = s2 = wSum = 0.0f;
                    if (p == n - 1) break;
                }
                const float wt = hat[u];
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
                    if (p == middle) {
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
                    if (p == middle) {
                        r0 = im.recip * t0;
                        r1 = im.recip * t1;
                        r2 = im.recip * t2;
                        haveRef = true;
                    }
                }
            }
            float v0 = 0.0f, v1 = 0.0f, v2 = 0.0f;
            if (wSum > 0.0f) {
                v0 = s0 / wSum;
                v1 = s1 / wSum;
                v2 = s2 / wSum;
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
                v0 = (1.0f - g) * v0 + g * r0;
                v1 = (1.0f - g) * v1 + g * r1;
                v2 = (1.0f - g) * v2 + g * r2;
            }
            fin.put(x, y, v0, v1, v2);
        }
    }
}

// Working tables of one call, allocated before any caller array is touched.
struct Prepared {
    Exposures ex;
    std::vector<float> hat;
    std::vector<int32_t> thresholds;
    std::vector<float> steps;
    std::vector<float> weights;  // calc_hdr: one table per merged photograph
    std::vector<float> ripple;
};

template <typename Sample>
std::vector<Source<Sample>> sourcesInOrder(const MergeCall& c, const Prepared& pr, const void* stack) {
    const Sample* base = static_cast<const Sample*>(stack);
    const size_t plane = c.pixels() * static_cast<size_t>(c.spp);
    std::vector<Source<Sample>> src;
    src.reserve(pr.ex.order.size());
    for (size_t p = 0; p < pr.ex.order.size(); ++p) {
        const int32_t i = pr.ex.order[p];
        const float* wt = pr.weights.empty() ? pr.hat.data() : pr.weights.data() + p * kTableSize;
        src.push_back({base + static_cast<size_t>(i) * plane, wt, pr.thresholds.empty() ? 64000 : pr.thresholds[i],
                       pr.ex.recip[i], pr.steps.empty() ? 1.0f : pr.steps[p]});
    }
    return src;
}

// Same sources indexed by stack position (left-out photographs have no image).
template <typename Sample>
std::vector<Source<Sample>> sourcesByIndex(const MergeCall& c, const std::vector<Source<Sample>>& ordered,
                                           const Prepared& pr) {
    std::vector<Source<Sample>> byIndex(static_cast<size_t>(c.count), Source<Sample>{nullptr, nullptr, 0, 0.0f, 1.0f});
    for (size_t p = 0; p < ordered.size(); ++p) byIndex[pr.ex.order[p]] = ordered[p];
    return byIndex;
}

// Writes back what the caller learns: the reciprocal exposures.
void storeFactors(const Prepared& pr, int32_t count, float* factors) {
    for (int32_t i = 0; i < count; ++i) factors[i] = pr.ex.recip[i];
}

double darkestFullScale(const Prepared& pr, const float* table, int32_t bits) {
    if (pr.ex.order.empty()) return 0.0;
    return static_cast<double>(table[responseSize(bits) - 1]) * pr.ex.recip[pr.ex.order.front()];
}

template <typename Sample>
void runCalcHdr(const MergeCall& c, const Prepared& pr, const float* table, int32_t option, const void* stack,
                Finisher& fin) {
    const auto src = sourcesInOrder<Sample>(c, pr, stack);
    if (option != 0) {
        const auto byIndex = sourcesByIndex<Sample>(c, src, pr);
        const float limit = option == 2 ? 0.8f : 1.0f;
        mergeRows<Sample, true>(c, src, byIndex, table, pr.hat.data(), pr.ripple.data(), limit, fin);
    } else {
        mergeRows<Sample, false>(c, src, src, table, pr.hat.data(), nullptr, 1.0f, fin);
    }
}

template <typename Sample>
void runUnghost(const MergeCall& c, const Prepared& pr, const float* table, int32_t mode, const void* stack,
                Finisher& fin) {
    const auto src = sourcesInOrder<Sample>(c, pr, stack);
    const size_t middle = src.size() / 2;
    if (mode == 2) unghostRows<Sample, 2>(c, src, middle, table, pr.hat.data(), fin);
    else unghostRows<Sample, 1>(c, src, middle, table, pr.hat.data(), fin);
}

}  // namespace

extern "C" {

int32_t get_ev(int32_t count, float* rows) {
    for (int32_t i = 0; i < count; ++i) {
        const float* r = rows + static_cast<size_t>(i) * VM_ROW_SLOTS;
        const int32_t tn = truncToInt(r[VM_ROW_EXPTIME_NUM]), td = truncToInt(r[VM_ROW_EXPTIME_DEN]);
        const int32_t fn = truncToInt(r[VM_ROW_FNUMBER_NUM]), fd = truncToInt(r[VM_ROW_FNUMBER_DEN]);
        const int32_t ev = truncToInt(r[VM_ROW_EV1000]), iso = truncToInt(r[VM_ROW_ISO]);
        double factor;
        if (tn == 0 && td == 0) {
            factor = std::pow(2.0, ev * 0.001);
        } else {
            const double t = td != 0 ? static_cast<double>(tn) / td : 0.0;
            const double fnum = (fn != 0 && fd != 0) ? static_cast<double>(fn) / fd : 8.0;
            const double speed = iso != 0 ? iso : 100.0;
            factor = t * speed * 20.64516 / (fnum * fnum);
        }
        rows[i] = static_cast<float>(factor);
    }
    return VM_OK;
}

int32_t calc_hdr(int32_t order, int32_t count, int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bits,
                 int32_t curveType, float* response, float x, float* factors, const void* stack, float* stats,
                 uint8_t* out) {
    return vm::merge::calcHdrStrip(order, count, width, height, samplesPerPixel, bits, curveType, response, x,
                                   factors, stack, stats, out, nullptr, nullptr);
}

int32_t hdr_unghost(int32_t order, int32_t ghostMode, int32_t count, int32_t width, int32_t height,
                    int32_t samplesPerPixel, int32_t bits, int32_t curveType, float* response, float x,
                    float* factors, const void* stack, float* stats, uint8_t* out) {
    const MergeCall c{order, count, width, height, samplesPerPixel, bits};
    if (!c.valid()) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        Prepared pr;
        pr.ex = normaliseExposures(count, x, factors);
        pr.hat.resize(kTableSize);

        buildResponseTable(curveType, bits, response);
        buildHat(pr.hat.data());
        storeFactors(pr, count, factors);

        Finisher fin(c, out);
        const int32_t mode = ghostMode == 2 ? 2 : 1;
        if (bits == 16)
            runUnghost<uint16_t>(c, pr, response, mode, stack, fin);
        else
            runUnghost<uint8_t>(c, pr, response, mode, stack, fin);
        fin.finish(stats, true, darkestFullScale(pr, response, bits));
        return height;
    });
}

}  // extern "C"

namespace vm::merge {

int32_t calcHdrStrip(int32_t order, int32_t count, int32_t width, int32_t height, int32_t samplesPerPixel,
                     int32_t bits, int32_t curveType, float* response, float x, float* factors,
                     const void* stack, float* stats, uint8_t* out, MergeExtremes* seen,
                     const MergeExtremes* whole) {
    const MergeCall c{order, count, width, height, samplesPerPixel, bits};
    if (!c.valid()) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        Prepared pr;
        pr.ex = normaliseExposures(count, x, factors);
        pr.thresholds = saturationThresholds(pr.ex, count);
        pr.steps = exposureSteps(pr.ex);
        const int32_t option = c.pixels() > 0 ? out[0] : 0;
        pr.hat.resize(kTableSize);
        pr.weights.resize(pr.ex.order.size() * kTableSize);
        if (option != 0) pr.ripple.resize(kTableSize);

        buildResponseTable(curveType, bits, response);
        buildHat(pr.hat.data());
        for (size_t p = 0; p < pr.ex.order.size(); ++p)
            buildWeightTable(pr.thresholds[pr.ex.order[p]], pr.weights.data() + p * kTableSize);
        if (option != 0) buildRippleTable(pr.ripple.data());
        storeFactors(pr, count, factors);

        Finisher fin(c, out);
        if (bits == 16)
            runCalcHdr<uint16_t>(c, pr, response, option, stack, fin);
        else
            runCalcHdr<uint8_t>(c, pr, response, option, stack, fin);
        if (seen) *seen = fin.seen();
        fin.finish(stats, order != 2, darkestFullScale(pr, response, bits), whole);
        return height;
    });
}

}  // namespace vm::merge
