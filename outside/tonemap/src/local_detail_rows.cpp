// The row steps of Local Detail's final stage, inlined into one build per
// instruction set. Each step is a plain loop over the row without branches,
// so the compiler runs it in vectors; the operations and their order are
// those of one pixel at a time. The file is built without errno for the
// square root (its argument is a sum of squares), which lets it vectorise.
#include "local_detail_rows.h"

#include <limits>

namespace vm3 {

namespace {

// Row minimum and maximum over this many lanes, each a plain running
// comparison, merged at the end: the smallest and largest value are the
// same as one pixel at a time (T is finite, so no NaN decides).
constexpr int kLanes = 32;

__attribute__((always_inline)) inline void toneRow(const DetailRows& d, int width,
                                                   const float* __restrict base, const float* __restrict fine,
                                                   float* __restrict lum, float& lo, float& hi) {
    for (int x = 0; x < width; ++x) {
        const float b = base[x], l = lum[x], f = fine[x];
        const float pos = d.basePosition(b);
        const float gain = d.detailGain *
                           (1.0f - 0.6f * d.highlightSmoothing * DetailRows::highlightWeight(pos)) *
                           (1.0f - 0.6f * d.shadowSmoothing * DetailRows::shadowWeight(pos));
        const float m = f - b;
        const float t = d.tones(b) +
                        gain * m * kDetailLimit / std::sqrt(kDetailLimit * kDetailLimit + m * m) +
                        gain * d.microGain * (l - f);
        lum[x] = std::isfinite(t) ? t : 0.0f;
    }
    float lows[kLanes], highs[kLanes];
    for (int k = 0; k < kLanes; ++k) lows[k] = lo, highs[k] = hi;
    int x0 = 0;
    for (; x0 + kLanes <= width; x0 += kLanes)
        for (int k = 0; k < kLanes; ++k) {
            lows[k] = minf(lum[x0 + k], lows[k]);
            highs[k] = maxf(lum[x0 + k], highs[k]);
        }
    for (int k = 0; x0 + k < width; ++k) {
        lows[k] = minf(lum[x0 + k], lows[k]);
        highs[k] = maxf(lum[x0 + k], highs[k]);
    }
    for (int k = 0; k < kLanes; ++k) {
        lo = minf(lows[k], lo);
        hi = maxf(highs[k], hi);
    }
}

__attribute__((always_inline)) inline void displayRow(const DetailRows& d, int width,
                                                      const float* __restrict t, const float* __restrict base,
                                                      float* __restrict yd, float* __restrict satExp) {
    for (int x = 0; x < width; ++x) yd[x] = std::clamp((fastExp2(t[x]) - d.black) / d.span, 0.0f, 1.0f);
    for (int x = 0; x < width; ++x) {
        const float pos = d.basePosition(base[x]);
        satExp[x] = d.saturation * fastExp2(0.1f * (d.satHighlights * DetailRows::highlightWeight(pos) +
                                                    d.satShadows * DetailRows::shadowWeight(pos)));
    }
}

void toneBaseline(const DetailRows& d, int width, const float* base, const float* fine, float* lum, float& lo,
                  float& hi) {
    toneRow(d, width, base, fine, lum, lo, hi);
}
void displayBaseline(const DetailRows& d, int width, const float* t, const float* base, float* yd,
                     float* satExp) {
    displayRow(d, width, t, base, yd, satExp);
}

#if defined(__x86_64__) && defined(__GNUC__)
// AVX2 without FMA: the same roundings as the baseline.
__attribute__((target("avx2"))) void toneAvx2(const DetailRows& d, int width, const float* base,
                                              const float* fine, float* lum, float& lo, float& hi) {
    toneRow(d, width, base, fine, lum, lo, hi);
}
__attribute__((target("avx2"))) void displayAvx2(const DetailRows& d, int width, const float* t,
                                                 const float* base, float* yd, float* satExp) {
    displayRow(d, width, t, base, yd, satExp);
}
#endif

}  // namespace

void DetailRows::toneAt(SimdLevel level, int width, const float* base, const float* fine, float* lum,
                        float& lo, float& hi) const {
#if defined(__x86_64__) && defined(__GNUC__)
    if (level == SimdLevel::Avx2) return toneAvx2(*this, width, base, fine, lum, lo, hi);
#endif
    (void)level;
    toneBaseline(*this, width, base, fine, lum, lo, hi);
}

void DetailRows::displayAt(SimdLevel level, int width, const float* t, const float* base, float* yd,
                           float* satExp) const {
#if defined(__x86_64__) && defined(__GNUC__)
    if (level == SimdLevel::Avx2) return displayAvx2(*this, width, t, base, yd, satExp);
#endif
    (void)level;
    displayBaseline(*this, width, t, base, yd, satExp);
}

void DetailRows::tone(int width, const float* base, const float* fine, float* lum, float& lo,
                      float& hi) const {
    toneAt(dispatchedSimdLevel(), width, base, fine, lum, lo, hi);
}

void DetailRows::display(int width, const float* t, const float* base, float* yd, float* satExp) const {
    displayAt(dispatchedSimdLevel(), width, t, base, yd, satExp);
}

}  // namespace vm3
