// The row steps of Local Detail's final stage, inlined into one build per
// instruction set. Each step is a plain loop over the row without branches,
// so the compiler runs it in vectors; the operations and their order are
// those of one pixel at a time. The file is built without errno for the
// square root (its argument is a sum of squares), which lets it vectorise.
#include "local_detail_rows.h"

#include <limits>
#include <vector>

namespace vm3 {

namespace {

// Row minimum and maximum over this many lanes, each a plain running
// comparison, merged at the end: the smallest and largest value are the
// same as one pixel at a time (T is finite, so no NaN decides).
constexpr int kLanes = 32;

__attribute__((always_inline)) inline void toneRow(
    const DetailRows& d, int width, const float* __restrict above, const float* __restrict base,
    const float* __restrict below, const float* fine, float* __restrict lum, float* points,
    float* __restrict columns, bool wrap, float& lo, float& hi) {
    // Column sums of the three base rows, one more at each end.
    for (int x = 0; x < width; ++x) columns[x + 1] = (above[x] + base[x]) + below[x];
    columns[0] = columns[wrap ? width : 1];
    columns[width + 1] = columns[wrap ? 1 : width];
    for (int x = 0; x < width; ++x) {
        const float b = base[x], l = lum[x], f = fine[x];
        const float step = b - ((columns[x] + columns[x + 1]) + columns[x + 2]) * (1.0f / 9.0f);
        const float pos = d.basePosition(b);
        const float gain = d.detailGain *
                           (1.0f - 0.6f * d.highlightSmoothing * DetailRows::highlightWeight(pos)) *
                           (1.0f - 0.6f * d.shadowSmoothing * DetailRows::shadowWeight(pos));
        const float m = f - b;
        const float toned = d.tones(b);
        const float t = toned +
                        gain * m * kDetailLimit / std::sqrt(kDetailLimit * kDetailLimit + m * m) +
                        gain * d.microGain * (l - f);
        const float slope = d.tones.slope(b);
        const float restore = kEdgeRestore * (1.0f - slope);
        // How far b lies on the highlight side of the knee, 0..1.
        const float high =
            (d.tones.shadowSlope - slope) / (d.tones.shadowSlope - d.tones.highlightSlope + 1e-6f);
        const float dark = minf(step, 0.0f), raise = high * restore * maxf(step, 0.0f);
        const float room = kLightRoom * maxf(d.topTone - toned, 0.0f);
        const float edge = restore * dark * kEdgeLimit / std::sqrt(kEdgeLimit * kEdgeLimit + dark * dark) +
                           raise * room / std::sqrt(room * room + raise * raise + 1e-12f);
        const bool finite = std::isfinite(t + edge);
        lum[x] = finite ? t + edge : 0.0f;
        points[x] = finite ? t : 0.0f;
    }
    float lows[kLanes], highs[kLanes];
    for (int k = 0; k < kLanes; ++k) lows[k] = lo, highs[k] = hi;
    int x0 = 0;
    for (; x0 + kLanes <= width; x0 += kLanes)
        for (int k = 0; k < kLanes; ++k) {
            lows[k] = minf(points[x0 + k], lows[k]);
            highs[k] = maxf(points[x0 + k], highs[k]);
        }
    for (int k = 0; x0 + k < width; ++k) {
        lows[k] = minf(points[x0 + k], lows[k]);
        highs[k] = maxf(points[x0 + k], highs[k]);
    }
    for (int k = 0; k < kLanes; ++k) {
        lo = minf(lows[k], lo);
        hi = maxf(highs[k], hi);
    }
}

__attribute__((always_inline)) inline void displayRow(const DetailRows& d, int width,
                                                      const float* __restrict t,
                                                      const float* __restrict points,
                                                      const float* __restrict base, float* __restrict yd,
                                                      float* __restrict satExp) {
    for (int x = 0; x < width; ++x) {
        const float kept = points[x] + d.stepShareAt(base[x]) * (t[x] - points[x]);
        yd[x] = std::clamp((fastExp2(kept) - d.black) / d.span, 0.0f, 1.0f);
    }
    for (int x = 0; x < width; ++x) {
        const float pos = d.basePosition(base[x]);
        satExp[x] = d.saturation * d.noiseColour(base[x]) *
                    fastExp2(0.1f * (d.satHighlights * DetailRows::highlightWeight(pos) +
                                     d.satShadows * DetailRows::shadowWeight(pos)));
    }
}

void toneBaseline(const DetailRows& d, int width, const float* above, const float* base, const float* below,
                  const float* fine, float* lum, float* points, float* scratch, bool wrap, float& lo,
                  float& hi) {
    toneRow(d, width, above, base, below, fine, lum, points, scratch, wrap, lo, hi);
}
void displayBaseline(const DetailRows& d, int width, const float* t, const float* points, const float* base,
                     float* yd, float* satExp) {
    displayRow(d, width, t, points, base, yd, satExp);
}

// What one build of the row steps offers.
struct DetailRowsBuild {
    int64_t target;  // Highway's bit of the instruction set
    void (*tone)(const DetailRows&, int, const float*, const float*, const float*, const float*, float*,
                 float*, float*, bool, float&, float&);
    void (*display)(const DetailRows&, int, const float*, const float*, const float*, float*, float*);
};

}  // namespace
}  // namespace vm3

// The same steps built once per instruction set (no fused multiply-adds: the
// file is built with -ffp-contract=off, so the roundings are the baseline's).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "local_detail_builds-inl.h"
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3  // those processors take the plain build
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include "local_detail_builds-inl.h"

namespace vm3 {
namespace {

HWY_EXPORT(detailRowsBuild);

// The build of the level, or none (the plain build).
const DetailRowsBuild* buildAt(SimdLevel level) {
    static const std::vector<DetailRowsBuild> builds = [] {
        std::vector<DetailRowsBuild> all;
        for (const auto& buildOf : HWY_DISPATCH_TABLE(detailRowsBuild))
            if (buildOf) all.push_back(buildOf());
        return all;
    }();
    if (level == SimdLevel::Baseline) return nullptr;
    for (const DetailRowsBuild& b : builds)
        if (static_cast<SimdLevel>(b.target) == level) return &b;
    return nullptr;
}

}  // namespace

void DetailRows::shareSteps(const StepStats& sums) {
    // How far the steps may raise the local contrast of a third or the whole.
    const auto soft = [&](int i) {
        const double without = sums.runsWithout[i] / std::max<int64_t>(sums.runs[i], 1);
        const double with = sums.runsWith[i] / std::max<int64_t>(sums.runs[i], 1);
        return with > without ? std::clamp((kNaturalContrast - without) / (with - without), 0.0, 1.0)
                              : (without < kNaturalContrast ? 1.0 : 0.0);
    };
    const double whole = soft(3);
    for (int i = 0; i < 3; ++i) {
        // Fine contrast with a share w of the steps: kept + 2 w cross + w^2 steps;
        // the smallest w that reaches kKeptDetail of the source's.
        const double want = kKeptDetail * kKeptDetail * sums.source[i], a = sums.kept[i], b = sums.cross[i],
                     c = sums.steps[i];
        double need = 0;
        if (a < want)
            need = a + 2 * b + c <= want || c <= 0 ? 1.0 : (-b + std::sqrt(b * b - c * (a - want))) / c;
        stepShare[i] = static_cast<float>(std::clamp(std::max({need, whole, soft(i)}), 0.0, 1.0));
    }
}

void DetailRows::toneAt(SimdLevel level, int width, const float* above, const float* base, const float* below,
                        const float* fine, float* lum, float* points, float* scratch, bool wrap, float& lo,
                        float& hi) const {
    if (const DetailRowsBuild* b = buildAt(level))
        return b->tone(*this, width, above, base, below, fine, lum, points, scratch, wrap, lo, hi);
    toneBaseline(*this, width, above, base, below, fine, lum, points, scratch, wrap, lo, hi);
}

void DetailRows::displayAt(SimdLevel level, int width, const float* t, const float* points, const float* base,
                           float* yd, float* satExp) const {
    if (const DetailRowsBuild* b = buildAt(level))
        return b->display(*this, width, t, points, base, yd, satExp);
    displayBaseline(*this, width, t, points, base, yd, satExp);
}

void DetailRows::tone(int width, const float* above, const float* base, const float* below, const float* fine,
                      float* lum, float* points, float* scratch, bool wrap, float& lo, float& hi) const {
    toneAt(dispatchedSimdLevel(), width, above, base, below, fine, lum, points, scratch, wrap, lo, hi);
}

void DetailRows::display(int width, const float* t, const float* points, const float* base, float* yd,
                         float* satExp) const {
    displayAt(dispatchedSimdLevel(), width, t, points, base, yd, satExp);
}

}  // namespace vm3
