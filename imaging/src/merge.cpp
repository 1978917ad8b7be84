// HDR merge: exposure factors from the exposure rows, and the weighted merge
// of an 8- or 16-bit bracket into an RgbeImage, with optional ripple test or
// ghost reduction toward the middle exposure.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "internal.h"
#include "merge_rows.h"
#include "merge_setup.h"
#include "piecewise_linear.h"
#include "rgbe_pixel.h"
#include "vm_uncleared_vector.h"

namespace vm::merge {

namespace {

// NaN fails both comparisons, so a NaN factor counts as unusable just like zero, negatives and
// infinities.
bool usableFactor(float f) { return std::isfinite(f) && f > 0.0f; }

}  // namespace

// Fills the n = responseSize(bits) entries with (i/n)^gamma. Curve type 1 takes gamma from
// table[0] when it is finite and positive, type 2 is linear, and anything else uses 2.2. For
// example, n = 256, gamma 2.2 and i = 128 give 0.5^2.2 ≈ 0.218. The top entry is ((n-1)/n)^gamma,
// just under 1.
void buildResponseTable(int32_t curveType, int32_t bits, float* table) {
    const size_t n = responseSize(bits);
    double gamma = 2.2;
    if (curveType == 1) {
        // table[0] is read here, before the loop and the last step overwrite it.
        const float g = table[0];
        if (std::isfinite(g) && g > 0.0f) gamma = g;
    } else if (curveType == 2) {
        gamma = 1.0;
    }
    const double step = 1.0 / static_cast<double>(n);
    for (size_t i = 1; i < n; ++i) table[i] = static_cast<float>(std::pow(static_cast<double>(i) * step, gamma));
    // Value 0 gets the same non-zero response as value 1. This reads table[1], so the table needs
    // at least two entries.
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
        // A photograph dropped here is also left out of the order and keeps reciprocal 0.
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
    // After the reversal, the order runs from the smallest factor (largest reciprocal) to the
    // largest. Among equal factors, the higher index now comes first.
    std::reverse(ex.order.begin(), ex.order.end());
    for (int32_t i : ex.order) ex.recip[i] = 1.0f / f[i];
    return ex;
}

// Every index starts at 64000, and that value stays when the order is empty, holds one photograph,
// or its ends have equal reciprocals. Otherwise each used photograph is placed linearly on a log2
// scale between 64000 (order front) and 60160 (order back). With log2 reciprocals of 1, -1 and -3,
// the middle one gets 60160 + 3840 × 2/4 = 62080. Left-out photographs keep 64000.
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

// The result is indexed by position in the order, not by stack index. Entry p is the log2 gap to
// the previous position times 8192; a log2 reciprocal drop of 2 gives 16384. Entry 0 stays 1.
std::vector<float> exposureSteps(const Exposures& ex) {
    std::vector<float> steps(ex.order.size(), 1.0f);
    for (size_t p = 1; p < ex.order.size(); ++p) {
        double d = std::log2(static_cast<double>(ex.recip[ex.order[p - 1]])) -
                   std::log2(static_cast<double>(ex.recip[ex.order[p]]));
        // Gaps below 0.0001 are replaced by 0.3 before scaling, giving 2457.6 rather than a zero
        // step. This covers equal exposures and a negative gap.
        if (d < 0.0001) d = 0.3;
        steps[p] = static_cast<float>(d * 8192.0);
    }
    return steps;
}

namespace {

// (1 - c (j/65536 - 0.5)^2)^2: c = 4 is the plain hat.
float hatCurve(size_t j, double c) {
    // At j = 32768 the weight is 1; with c = 4 it falls to 0 at j = 0 and j = 65536. Squaring
    // keeps the weight non-negative, but for larger c it rises again past the zero.
    const double d = static_cast<double>(j) / 65536.0 - 0.5;
    const double h = 1.0 - c * d * d;
    return static_cast<float>(h * h);
}

}  // namespace

// Fills all kTableSize entries with the plain hat.
void buildHat(float* hat) {
    for (size_t j = 0; j < kTableSize; ++j) hat[j] = hatCurve(j, 4.0);
}

// Gives the c at which 1 - c·d² reaches zero at d = |0.5 - threshold/65535|. Threshold 64000 gives
// about 4.40, so the curve reaches zero near j = 64001. Threshold 60160 gives about 5.72.
double narrowedCurve(int32_t threshold) {
    const double narrow = 0.5 - threshold / 65535.0;
    return 1.0 / (narrow * narrow);
}

// Left of j = 32769 the entries follow the plain hat. To the right, the narrowed curve drops to
// zero near the threshold, and every entry above the threshold is 0. This cuts off the part where
// the squared curve would rise again.
void buildWeightTable(int32_t threshold, float* table) {
    const double cRight = narrowedCurve(threshold);
    for (size_t j = 0; j < kTableSize; ++j) {
        if (static_cast<int64_t>(j) > threshold) table[j] = 0.0f;
        else table[j] = hatCurve(j, j <= 32769 ? 4.0 : cRight);
    }
}

// The knots give a weight that rises from 0.4 to a 1.333 plateau between 28160 and 46080, then
// falls to 0 at 65280. Values between knots come from fillPiecewiseLinear.
void buildRippleTable(float* table) {
    static const Knot knots[] = {{0, 0.4f},      {10240, 0.5f},  {15360, 0.75f}, {20480, 1.0f}, {23040, 1.1f},
                                 {25600, 1.25f}, {28160, 1.333f}, {46080, 1.333f}, {51200, 1.0f}, {56320, 0.9f},
                                 {58880, 0.8f},  {61440, 0.4f},  {64000, 0.1f},  {65280, 0.0f}};
    fillPiecewiseLinear(knots, table, kTableSize);
}

// Combines one strip's extremes into another. Each step is a min, max, sum or or, so strips may be
// added in any order.
void MergeExtremes::add(const MergeExtremes& other) {
    yMin = std::min(yMin, other.yMin);
    yMax = std::max(yMax, other.yMax);
    ySum += other.ySum;
    counted += other.counted;
    marks = marks || other.marks;
    blacks = blacks || other.blacks;
}

// Uses the combined extremes when given, otherwise this finisher's own. A minimum at or above 1e11
// counts as none found. When saturation marks exist but nothing was measured, min, max and mean
// fall back to the saturation value. Everything is scaled by 256. When nothing was counted and
// there are no marks, the mean slot is left as it was.
void Finisher::finish(float* stats, bool fill, double fullScale, const MergeExtremes* whole) {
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
    // The fill depends on marks or blacks seen by this finisher itself, not on the combined
    // extremes. A strip with neither is not scanned even when other strips had some.
    if (!fill || !(seen_.marks || seen_.blacks)) return;
    fillMarked(static_cast<size_t>(c_.width), static_cast<size_t>(c_.height), out_, e, fullScale);
}

// Each scanline holds 4·w bytes with the w exponents starting at 3·w. Exponent 255 is rewritten as
// the saturation pixel, and exponent 0 as the darkest value found, or as an all-zero pixel when no
// minimum was found.
void Finisher::fillMarked(size_t w, size_t height, uint8_t* out, const MergeExtremes& e, double fullScale) {
    const bool minFound = e.yMin < 1e11;
    const double satValue = e.yMax > 0.0 ? e.yMax : fullScale;
    const vm::RgbePixel satPx = vm::encodeRgbe(satValue, satValue, satValue);
    const vm::RgbePixel blackPx =
        minFound ? vm::encodeRgbe(e.yMin, e.yMin, e.yMin) : vm::RgbePixel{0, 0, 0, 0};
    // Marked pixels are few: eight exponents at a time are passed over when
    // none of them is 0 or 255.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    // The test is exact about whether any byte of v is zero. Applying it to ~eight detects bytes
    // of 255.
    auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    for (size_t y = 0; y < height; ++y) {
        uint8_t* scanline = out + 4 * w * y;
        const uint8_t* exponents = scanline + 3 * w;
        for (size_t x = 0; x < w;) {
            // Fewer than eight exponents left at the row end are handled one by one.
            if (x + 8 <= w) {
                uint64_t eight;
                // memcpy reads the eight bytes without needing an aligned pointer.
                std::memcpy(&eight, exponents + x, sizeof eight);
                if (!hasZeroByte(eight) && !hasZeroByte(~eight)) {
                    x += 8;
                    continue;
                }
            }
            const uint8_t ex = exponents[x];
            if (ex == 255)
                vm::storeRgbe(scanline, w, x, satPx);
            else if (ex == 0)
                vm::storeRgbe(scanline, w, x, blackPx);
            ++x;
        }
    }
}

namespace {

// The list is built on first use and kept for the process. Indices stored in chosenLoops refer
// into it.
const std::vector<const VectorLoops*>& availableLoops() {
    static const std::vector<const VectorLoops*> loops = compiledVectorLoops();
    return loops;
}

// Both values are negative, so they never equal a list index.
constexpr int kUndecided = -2, kPlain = -1;

// Index into availableLoops() of the loops in use, kPlain for the plain ones.
std::atomic<int> chosenLoops{kUndecided};

// kBestLoops picks the first listed set. A target that no set carries, and kBestLoops with an
// empty list, give the plain loops.
int loopsIndex(int64_t target) {
    const auto& loops = availableLoops();
    if (target == kBestLoops) return loops.empty() ? kPlain : 0;
    for (size_t i = 0; i < loops.size(); ++i)
        if (loops[i]->target == target) return static_cast<int>(i);
    return kPlain;
}

// The name match ignores case, but "baseline" must match exactly. An unset or empty variable asks
// for the best set.
int64_t targetFromEnvironment() {
    const char* level = std::getenv("VM_SIMD");
    if (!level || !*level) return kBestLoops;
    if (std::strcmp(level, "baseline") == 0) return kPlainLoops;
    for (const VectorLoops* loops : availableLoops())
        if (strcasecmp(loops->name, level) == 0) return loops->target;
    return kBestLoops;  // a set this processor lacks
}

// The choice is made lazily on first use. Two threads racing here both compute the index from the
// same environment and store it.
const VectorLoops* loopsInUse() {
    int i = chosenLoops.load(std::memory_order_relaxed);
    if (i == kUndecided) {
        i = loopsIndex(targetFromEnvironment());
        chosenLoops.store(i, std::memory_order_relaxed);
    }
    return i == kPlain ? nullptr : availableLoops()[static_cast<size_t>(i)];
}

}  // namespace

std::vector<int64_t> vectorTargets() {
    std::vector<int64_t> targets;
    for (const VectorLoops* loops : availableLoops()) targets.push_back(loops->target);
    return targets;
}

// kBestLoops resets the choice to undecided, so the next merge consults VM_SIMD again. A target no
// set carries selects the plain loops.
void useLoops(int64_t target) {
    chosenLoops.store(target == kBestLoops ? kUndecided : loopsIndex(target), std::memory_order_relaxed);
}

const char* loopsName(int64_t target) {
    const int i = loopsIndex(target);
    return i == kPlain ? "plain" : availableLoops()[static_cast<size_t>(i)]->name;
}

// Returns false and leaves out untouched for the plain loops or an unknown target. Otherwise out
// is filled by that set's weight builder.
bool vectorWeights(int64_t target, int32_t threshold, float* out) {
    const int i = target == kPlainLoops ? kPlain : loopsIndex(target);
    if (i == kPlain) return false;
    availableLoops()[static_cast<size_t>(i)]->weights(threshold, out);
    return true;
}

template <typename Sample, bool Ripple>
void mergeRows(const RowArgs<Sample>& a, Finisher& fin) {
    // Vector loops are indexed by Ripple, 0 or 1, with separate tables for 8- and 16-bit samples.
    if (const VectorLoops* loops = loopsInUse()) {
        if constexpr (sizeof(Sample) == 2)
            return loops->merge16[Ripple](a, fin);
        else
            return loops->merge8[Ripple](a, fin);
    }
    const size_t spp = static_cast<size_t>(a.c.spp);
    const size_t w = static_cast<size_t>(a.c.width);
    for (size_t y = 0; y < static_cast<size_t>(a.c.height); ++y)
        for (size_t x = 0; x < w; ++x) {
            // The pixel's first sample lies at (y·w + x)·spp in every source image.
            const MergedPixel v = mergePixel<Sample, Ripple>(a, (y * w + x) * spp);
            fin.put(x, y, v.v0, v.v1, v.v2);
        }
}

template <typename Sample, int Mode>
void unghostRows(const RowArgs<Sample>& a, Finisher& fin) {
    if (const VectorLoops* loops = loopsInUse()) {
        // Mode 1 or 2 maps to table slot 0 or 1.
        if constexpr (sizeof(Sample) == 2)
            return loops->unghost16[Mode - 1](a, fin);
        else
            return loops->unghost8[Mode - 1](a, fin);
    }
    const size_t spp = static_cast<size_t>(a.c.spp);
    const size_t w = static_cast<size_t>(a.c.width);
    for (size_t y = 0; y < static_cast<size_t>(a.c.height); ++y)
        for (size_t x = 0; x < w; ++x) {
            const MergedPixel v = unghostPixel<Sample, Mode>(a, (y * w + x) * spp);
            fin.put(x, y, v.v0, v.v1, v.v2);
        }
}

}  // namespace vm::merge

namespace {

using namespace vm::merge;

// Float row values to integers, truncating; NaN gives 0, the rest saturates.
int32_t truncToInt(float v) {
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Working tables of one call, allocated before any caller array is touched.
// The tables are built whole for each call, so sizing them clears nothing.
struct Prepared {
    Exposures ex;
    // Holds kTableSize entries of the plain hat.
    vm::UnclearedVector<float> hat;
    // Indexed by stack index. The unghost path leaves this empty, and 64000 is used instead.
    std::vector<int32_t> thresholds;
    // Indexed by position in the order. When empty, each step is 1.
    std::vector<float> steps;
    vm::UnclearedVector<float> weights;  // calc_hdr: one table per merged photograph
    vm::UnclearedVector<float> ripple;
};

template <typename Sample>
std::vector<Source<Sample>> sourcesInOrder(const MergeCall& c, const Prepared& pr, const void* stack) {
    // Photograph i starts i planes of pixels·spp samples into the stack.
    const Sample* base = static_cast<const Sample*>(stack);
    const size_t plane = c.pixels() * static_cast<size_t>(c.spp);
    std::vector<Source<Sample>> src;
    src.reserve(pr.ex.order.size());
    for (size_t p = 0; p < pr.ex.order.size(); ++p) {
        const int32_t i = pr.ex.order[p];
        // Weight tables are laid out by order position. Without them, every source shares the
        // plain hat.
        const float* wt = pr.weights.empty() ? pr.hat.data() : pr.weights.data() + p * kTableSize;
        const int32_t threshold = pr.thresholds.empty() ? 64000 : pr.thresholds[i];
        src.push_back({base + static_cast<size_t>(i) * plane, wt, threshold, pr.ex.recip[i],
                       pr.steps.empty() ? 1.0f : pr.steps[p], narrowedCurve(threshold)});
    }
    return src;
}

// Same sources indexed by stack position (left-out photographs have no image).
template <typename Sample>
std::vector<Source<Sample>> sourcesByIndex(const MergeCall& c, const std::vector<Source<Sample>>& ordered,
                                           const Prepared& pr) {
    // Left-out photographs keep a null image, so their slots must not be read.
    std::vector<Source<Sample>> byIndex(static_cast<size_t>(c.count),
                                        Source<Sample>{nullptr, nullptr, 0, 0.0f, 1.0f, 4.0});
    for (size_t p = 0; p < ordered.size(); ++p) byIndex[pr.ex.order[p]] = ordered[p];
    return byIndex;
}

// Writes back what the caller learns: the reciprocal exposures.
void storeFactors(const Prepared& pr, int32_t count, float* factors) {
    // Left-out photographs get 0.
    for (int32_t i = 0; i < count; ++i) factors[i] = pr.ex.recip[i];
}

// This is the top response value times the largest reciprocal (the front of the order): the
// brightest value the merge can give. For example, 0.996 × 2 = 1.992. With no used photograph the
// result is 0.
double darkestFullScale(const Prepared& pr, const float* table, int32_t bits) {
    if (pr.ex.order.empty()) return 0.0;
    return static_cast<double>(table[responseSize(bits) - 1]) * pr.ex.recip[pr.ex.order.front()];
}

template <typename Sample>
void runCalcHdr(const MergeCall& c, const Prepared& pr, const float* table, int32_t option, const void* stack,
                Finisher& fin) {
    const auto src = sourcesInOrder<Sample>(c, pr, stack);
    // A non-zero option selects the ripple merge with the stack-indexed sources. Option 2 caps it
    // at 0.8, any other at 1.0.
    if (option != 0) {
        const auto byIndex = sourcesByIndex<Sample>(c, src, pr);
        const float limit = option == 2 ? 0.8f : 1.0f;
        mergeRows<Sample, true>({c, src, byIndex, table, pr.hat.data(), pr.ripple.data(), limit, 0}, fin);
    } else {
        mergeRows<Sample, false>({c, src, src, table, pr.hat.data(), nullptr, 1.0f, 0}, fin);
    }
}

template <typename Sample>
void runUnghost(const MergeCall& c, const Prepared& pr, const float* table, int32_t mode, const void* stack,
                Finisher& fin) {
    const auto src = sourcesInOrder<Sample>(c, pr, stack);
    // The reference is the middle position in the order: 1 of 3 sources, 2 of 4.
    const RowArgs<Sample> args{c, src, src, table, pr.hat.data(), nullptr, 1.0f, src.size() / 2};
    if (mode == 2)
        unghostRows<Sample, 2>(args, fin);
    else
        unghostRows<Sample, 1>(args, fin);
}

}  // namespace

extern "C" {

// Each result is written to rows[i], packing the factors at the front. Because i ≤ i·VM_ROW_SLOTS,
// every write lands in a row that has already been read.
int32_t get_ev(int32_t count, float* rows) {
    for (int32_t i = 0; i < count; ++i) {
        const float* r = rows + static_cast<size_t>(i) * VM_ROW_SLOTS;
        const int32_t tn = truncToInt(r[VM_ROW_EXPTIME_NUM]), td = truncToInt(r[VM_ROW_EXPTIME_DEN]);
        const int32_t fn = truncToInt(r[VM_ROW_FNUMBER_NUM]), fd = truncToInt(r[VM_ROW_FNUMBER_DEN]);
        const int32_t ev = truncToInt(r[VM_ROW_EV1000]), iso = truncToInt(r[VM_ROW_ISO]);
        double factor;
        if (tn == 0 && td == 0) {
            // With no exposure time, 2^(ev/1000) is used, so ev = 1000 gives 2.
            factor = std::pow(2.0, ev * 0.001);
        } else {
            // A zero denominator with a non-zero numerator gives factor 0, which
            // normaliseExposures later leaves out.
            const double t = td != 0 ? static_cast<double>(tn) / td : 0.0;
            const double fnum = (fn != 0 && fd != 0) ? static_cast<double>(fn) / fd : 8.0;
            const double speed = iso != 0 ? iso : 100.0;
            // Defaults are f/8 and ISO 100. For example, 1/100 s at ISO 100 and f/8 gives 0.01 ×
            // 100 × 20.64516 / 64 ≈ 0.323.
            factor = t * speed * 20.64516 / (fnum * fnum);
        }
        rows[i] = static_cast<float>(factor);
    }
    return VM_OK;
}

int32_t calc_hdr(int32_t order, int32_t count, int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bits,
                 int32_t curveType, float* response, float x, float* factors, const void* stack, float* stats,
                 uint8_t* out) {
    const MergeCall c{order, count, width, height, samplesPerPixel, bits};
    if (!c.valid()) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        // out[0] carries the option in and is read before the merge overwrites it, but only when
        // there is at least one pixel.
        const int32_t option = c.pixels() > 0 ? out[0] : 0;
        const StripMerger merger(order, count, width, samplesPerPixel, bits, curveType, response, x, factors,
                                 option);
        // The whole image is merged as one strip, with no extremes passed in or out. The result is
        // height on success.
        return merger.merge(height, stack, stats, out, nullptr, nullptr);
    });
}

// No thresholds, steps or weight tables are built here, so every source uses the plain hat at
// threshold 64000.
int32_t hdr_unghost(int32_t order, int32_t ghostMode, int32_t count, int32_t width, int32_t height,
                    int32_t samplesPerPixel, int32_t bits, int32_t curveType, float* response, float x,
                    float* factors, const void* stack, float* stats, uint8_t* out) {
    const MergeCall c{order, count, width, height, samplesPerPixel, bits};
    if (!c.valid()) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        Prepared pr;
        pr.ex = normaliseExposures(count, x, factors);
        pr.hat.resize(kTableSize);

        // The caller's response array is rebuilt in place and used directly for the merge.
        buildResponseTable(curveType, bits, response);
        buildHat(pr.hat.data());
        storeFactors(pr, count, factors);

        Finisher fin(c, out);
        const int32_t mode = ghostMode == 2 ? 2 : 1;
        if (bits == 16)
            runUnghost<uint16_t>(c, pr, response, mode, stack, fin);
        else
            runUnghost<uint8_t>(c, pr, response, mode, stack, fin);
        // The fill always runs here, whatever the order.
        fin.finish(stats, true, darkestFullScale(pr, response, bits));
        return height;
    });
}

}  // extern "C"

namespace vm::merge {

struct StripMerger::Tables {
    Prepared pr;
    UnclearedVector<float> response;
    int32_t option;
    double fullScale;
};

StripMerger::StripMerger(int32_t order, int32_t count, int32_t width, int32_t samplesPerPixel, int32_t bits,
                         int32_t curveType, float* response, float x, float* factors, int32_t option)
    : order_(order), count_(count), width_(width), spp_(samplesPerPixel), bits_(bits), t_(new Tables) {
    // The Tables are deleted if any allocation below throws, since a constructor that throws never
    // runs the destructor. release() hands ownership to t_ once everything is built.
    std::unique_ptr<Tables> owned(t_);
    Prepared& pr = t_->pr;
    pr.ex = normaliseExposures(count, x, factors);
    pr.thresholds = saturationThresholds(pr.ex, count);
    pr.steps = exposureSteps(pr.ex);
    pr.hat.resize(kTableSize);
    // One table per used photograph, by order position.
    pr.weights.resize(pr.ex.order.size() * kTableSize);
    if (option != 0) pr.ripple.resize(kTableSize);
    t_->response.resize(responseSize(bits));
    t_->option = option;

    buildResponseTable(curveType, bits, response);
    // The copy is kept so later merge() calls read the tables built here rather than the caller's
    // array.
    std::copy_n(response, t_->response.size(), t_->response.begin());
    buildHat(pr.hat.data());
    for (size_t p = 0; p < pr.ex.order.size(); ++p)
        buildWeightTable(pr.thresholds[pr.ex.order[p]], pr.weights.data() + p * kTableSize);
    if (option != 0) buildRippleTable(pr.ripple.data());
    storeFactors(pr, count, factors);
    t_->fullScale = darkestFullScale(pr, response, bits);
    owned.release();
}

StripMerger::~StripMerger() {
    delete t_;
}

// Merges one strip of the given number of rows. seen receives this strip's extremes so the caller
// can add() them across strips and pass the total back as whole. Order 2 never fills.
int32_t StripMerger::merge(int32_t rows, const void* stack, float* stats, uint8_t* out, MergeExtremes* seen,
                           const MergeExtremes* whole, bool fill) const {
    const MergeCall c{order_, count_, width_, rows, spp_, bits_};
    if (!c.valid()) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        Finisher fin(c, out);
        if (bits_ == 16)
            runCalcHdr<uint16_t>(c, t_->pr, t_->response.data(), t_->option, stack, fin);
        else
            runCalcHdr<uint8_t>(c, t_->pr, t_->response.data(), t_->option, stack, fin);
        if (seen) *seen = fin.seen();
        fin.finish(stats, fill && order_ != 2, t_->fullScale, whole);
        return rows;
    });
}

void StripMerger::fillMarked(int32_t rows, uint8_t* out, const MergeExtremes& whole) const {
    // Without this, order 2 would lose the marks it is meant to keep.
    if (order_ == 2) return;  // this order leaves the marks
    // Meant to be run once every strip's extremes have been combined into whole.
    Finisher::fillMarked(static_cast<size_t>(width_), static_cast<size_t>(rows), out, whole, t_->fullScale);
}

}  // namespace vm::merge
