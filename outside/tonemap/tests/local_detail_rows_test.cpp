// Local Detail's row steps in each build (plain x86-64 and AVX2, in vectors)
// against the steps as first written, one pixel at a time inside the final
// stage: the same bits for every width, including the vector tails.
#include "local_detail_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace vm3;

// The per-pixel loops of the final stage, one pixel at a time (the settings
// read from the same record); the base's 3 x 3 mean from the three rows,
// its columns beyond the ends repeated or, wrapping, taken from the other end.
void referenceTone(const DetailRows& c, int w, const float* above, const float* base, const float* below,
                   const float* fine, bool wrap, float* lum, float* points, float& lo, float& hi) {
    auto column = [&](int x) {
        x = x < 0 ? (wrap ? w - 1 : 0) : x >= w ? (wrap ? 0 : w - 1) : x;
        return (above[x] + base[x]) + below[x];
    };
    for (int x = 0; x < w; ++x) {
        const float b = base[x], l = lum[x], f = fine[x];
        const float step = b - ((column(x - 1) + column(x)) + column(x + 1)) * (1.0f / 9.0f);
        const float pos = c.basePosition(b);
        const float gain = c.detailGain *
                           (1.0f - 0.6f * c.highlightSmoothing * DetailRows::highlightWeight(pos)) *
                           (1.0f - 0.6f * c.shadowSmoothing * DetailRows::shadowWeight(pos));
        const float m = f - b;
        const float toned = c.tones(b);
        const float t = toned + gain * m * kDetailLimit / std::sqrt(kDetailLimit * kDetailLimit + m * m) +
                        gain * c.microGain * (l - f);
        const float slope = c.tones.slope(b);
        const float restore = kEdgeRestore * (1.0f - slope);
        const float high =
            (c.tones.shadowSlope - slope) / (c.tones.shadowSlope - c.tones.highlightSlope + 1e-6f);
        const float dark = minf(step, 0.0f), raise = high * restore * maxf(step, 0.0f);
        const float room = kLightRoom * maxf(c.topTone - toned, 0.0f);
        const float edge = restore * dark * kEdgeLimit / std::sqrt(kEdgeLimit * kEdgeLimit + dark * dark) +
                           raise * room / std::sqrt(room * room + raise * raise + 1e-12f);
        const bool finite = std::isfinite(t + edge);
        lum[x] = finite ? t + edge : 0.0f;
        points[x] = finite ? t : 0.0f;
        lo = std::min(lo, points[x]);
        hi = std::max(hi, points[x]);
    }
}

void referenceDisplay(const DetailRows& c, int w, const float* t, const float* points, const float* base,
                      float* yd, float* se) {
    for (int x = 0; x < w; ++x) {
        const float a = maxf(minf((base[x] - c.lowerThird) * (1.0f / kShareRamp) + 0.5f, 1.0f), 0.0f);
        const float b = maxf(minf((base[x] - c.upperThird) * (1.0f / kShareRamp) + 0.5f, 1.0f), 0.0f);
        const float share =
            c.stepShare[0] + (c.stepShare[1] - c.stepShare[0]) * a + (c.stepShare[2] - c.stepShare[1]) * b;
        yd[x] = std::clamp((fastExp2(points[x] + share * (t[x] - points[x])) - c.black) / c.span, 0.0f, 1.0f);
    }
    for (int x = 0; x < w; ++x) {
        const float pos = c.basePosition(base[x]);
        se[x] = c.saturation * c.noiseColour(base[x]) *
                fastExp2(0.1f * (c.satHighlights * DetailRows::highlightWeight(pos) +
                                 c.satShadows * DetailRows::shadowWeight(pos)));
    }
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Planes over the whole range the stages give: base and log luminance from
// far below to far above the base range, fine bands near and far from the
// base (coarse detail within and beyond the roll-off), and values that make
// T not finite.
struct Planes {
    std::vector<float> above, base, below, fine, lum;
    Planes(int width, uint32_t seed) : above(width), base(width), below(width), fine(width), lum(width) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> stops(-40.0f, 25.0f), near(-0.5f, 0.5f), far(-6.0f, 6.0f);
        for (int x = 0; x < width; ++x) {
            base[x] = stops(rng);
            above[x] = base[x] + (rng() % 2 ? near(rng) : far(rng));
            below[x] = stops(rng);
            fine[x] = base[x] + (rng() % 2 ? near(rng) : far(rng));
            lum[x] = fine[x] + near(rng);
            const int kind = static_cast<int>(rng() % 16);
            if (kind == 0) lum[x] = std::numeric_limits<float>::infinity();
            if (kind == 1) fine[x] = std::numeric_limits<float>::quiet_NaN();
            if (kind == 2) base[x] = fine[x] = lum[x] = 0.0f;
        }
    }
};

TEST(LocalDetailRows, EveryBuildGivesTheReferenceBits) {
    const std::vector<SimdLevel> levels = simdLevels();
    struct Settings {
        float lowLog, highLog, highlightSmoothing, shadowSmoothing, strength, microGain;
        ToneCurve tones;
        float black, span, saturation, satHighlights, satShadows;
        float topTone, noiseLog;
        float shares[3], lowerThird, upperThird;
    };
    const Settings settings[] = {
        {-12.0f,
         6.0f,
         0.0f,
         0.0f,
         0.7f,
         1.0f,
         {-3.1f, 0.62f, 0.35f},
         0.0f,
         0.93f,
         1.0f,
         0.0f,
         0.0f,
         3.2f,
         -9.0f,
         {0.1f, 0.6f, 1.0f},
         -5.0f,
         2.5f},
        {-30.0f,
         -29.9999f,
         0.8f,
         0.35f,
         1.0f,
         1.37f,
         {-29.9f, 1.0f, 0.08f},
         0.012f,
         1.7f,
         2.2f,
         -10.0f,
         10.0f,
         -29.95f,
         -126.0f,
         {1.0f, 0.0f, 0.35f},
         -30.0f,
         -29.9f},
        {2.0f,
         1.0f,
         1.0f,
         1.0f,
         0.01f,
         0.55f,
         {4.0f, 0.2f, 1.0f},
         0.3f,
         1e-20f,
         0.4f,
         7.0f,
         -3.0f,
         0.0f,
         20.0f,
         {1.0f, 1.0f, 1.0f},
         0.0f,
         0.0f},
    };
    std::vector<int> widths;
    for (int w = 1; w <= 17; ++w) widths.push_back(w);
    for (int w : {31, 32, 33, 63, 64, 65, 255, 256, 257, 1031}) widths.push_back(w);
    for (int w : widths)
        for (size_t s = 0; s < std::size(settings); ++s) {
            const Settings& st = settings[s];
            DetailRows rows;
            rows.lowLog = st.lowLog, rows.highLog = st.highLog;
            rows.highlightSmoothing = st.highlightSmoothing, rows.shadowSmoothing = st.shadowSmoothing;
            rows.detailGain = 1.0f + 2.0f * st.strength, rows.microGain = st.microGain, rows.tones = st.tones;
            rows.black = st.black, rows.span = st.span, rows.saturation = st.saturation;
            rows.satHighlights = st.satHighlights, rows.satShadows = st.satShadows;
            rows.topTone = st.topTone, rows.noiseLog = st.noiseLog;
            std::copy(st.shares, st.shares + 3, rows.stepShare);
            rows.lowerThird = st.lowerThird, rows.upperThird = st.upperThird;
            const Planes planes(w, static_cast<uint32_t>(w * 977 + s));
            const bool wrap = s == 1;
            std::vector<float> wantT = planes.lum, wantPoints(w);
            float wantLo = std::numeric_limits<float>::max(), wantHi = -wantLo;
            referenceTone(rows, w, planes.above.data(), planes.base.data(), planes.below.data(),
                          planes.fine.data(), wrap, wantT.data(), wantPoints.data(), wantLo, wantHi);
            std::vector<float> wantYd(w), wantSe(w);
            referenceDisplay(rows, w, wantT.data(), wantPoints.data(), planes.base.data(), wantYd.data(),
                             wantSe.data());
            for (SimdLevel level : levels) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << ", settings " << s << ", build " << static_cast<int>(level));
                std::vector<float> t = planes.lum, points(w), scratch(w + 2);
                float lo = std::numeric_limits<float>::max(), hi = -lo;
                rows.toneAt(level, w, planes.above.data(), planes.base.data(), planes.below.data(),
                            planes.fine.data(), t.data(), points.data(), scratch.data(), wrap, lo, hi);
                EXPECT_TRUE(sameBits(t, wantT));
                EXPECT_TRUE(sameBits(points, wantPoints));
                // The clip points may be written over the fine band.
                std::vector<float> t2 = planes.lum, inPlace = planes.fine;
                float lo2 = std::numeric_limits<float>::max(), hi2 = -lo2;
                rows.toneAt(level, w, planes.above.data(), planes.base.data(), planes.below.data(),
                            inPlace.data(), t2.data(), inPlace.data(), scratch.data(), wrap, lo2, hi2);
                EXPECT_TRUE(sameBits(t2, wantT));
                EXPECT_TRUE(sameBits(inPlace, wantPoints));
                EXPECT_EQ(lo, wantLo);  // the row's extremes (T is finite)
                EXPECT_EQ(hi, wantHi);
                std::vector<float> yd(w + 1, -1.0f), se(w + 1, -1.0f);  // one float past the row stays
                rows.displayAt(level, w, t.data(), points.data(), planes.base.data(), yd.data(), se.data());
                EXPECT_EQ(yd[w], -1.0f);
                EXPECT_EQ(se[w], -1.0f);
                yd.pop_back(), se.pop_back();
                EXPECT_TRUE(sameBits(yd, wantYd));
                EXPECT_TRUE(sameBits(se, wantSe));
            }
        }
}

// A step in the base keeps its height on both sides: the dark side sinks
// and, in the highlights, the bright side rises, though never above the top
// of the range; a pixel away from the step the tone curve alone decides.
TEST(LocalDetailRows, StepsInTheHighlightsKeepTheirHeightBelowTheTop) {
    DetailRows rows;
    rows.lowLog = -10.0f, rows.highLog = 8.0f;
    rows.tones = ToneCurve{0.0f, 0.6f, 0.2f};
    rows.topTone = rows.tones(rows.highLog);
    for (float bright : {5.0f, 7.5f, 7.95f}) {
        SCOPED_TRACE(bright);
        constexpr int w = 16;
        std::vector<float> base(w), lum(w), points(w), scratch(w + 2);
        for (int x = 0; x < w; ++x) base[x] = x < w / 2 ? bright - 3.0f : bright;
        lum = base;
        float lo = std::numeric_limits<float>::max(), hi = -lo;
        rows.tone(w, base.data(), base.data(), base.data(), base.data(), lum.data(), points.data(),
                  scratch.data(), false, lo, hi);
        const float darkTone = rows.tones(bright - 3.0f), brightTone = rows.tones(bright);
        EXPECT_LT(lum[w / 2 - 1], darkTone - 0.1f);
        EXPECT_GT(lum[w / 2], brightTone + 0.1f * std::min(1.0f, rows.topTone - brightTone));
        EXPECT_LE(lum[w / 2], brightTone + kLightRoom * (rows.topTone - brightTone));
        EXPECT_NEAR(lum[w / 2 + 2], brightTone, 1e-4f);
        EXPECT_NEAR(lum[w / 2 - 3], darkTone, 1e-4f);
    }
}

// The steps come back in each third only as far as that third needs them to
// keep kKeptDetail of the source's fine contrast, unless the picture, or the
// third, stays softer than a photograph even with them. Each case gives,
// per third, the squared fine contrast kept without the steps (the source's
// is 1), the steps' own and their product with the kept, and the local
// contrast without and with the steps over that third's runs.
TEST(LocalDetailRows, StepsComeBackAsFarAsTheirThirdNeedsOrThePictureStaysSoft) {
    struct Third {
        double kept, cross, steps, without, with;
        int64_t runs;
        double share;  // expected
        bool needed;   // the share is what the third needs
    };
    struct Case {
        const char* name;
        Third thirds[3];
    };
    const double need = std::sqrt(0.64 - 0.16);                // kept 0.4, steps 1, no product
    const double needCrossed = -0.1 + std::sqrt(0.01 + 0.39);  // kept 0.5, product 0.1, steps 1
    const Case cases[] = {
        {"contrasty, enough kept",
         {{0.81, 0, 1, 20, 25, 100, 0, false},
          {0.9, 0, 1, 20, 25, 100, 0, false},
          {1.2, 0, 1, 20, 25, 100, 0, false}}},
        {"contrasty, short",
         {{0.16, 0, 1, 20, 25, 100, need, true},
          {0.25, 0.1, 1, 20, 25, 100, needCrossed, true},
          {0.04, 0, 0.1, 20, 25, 100, 1, false}}},
        {"soft picture",
         {{0.81, 0, 1, 8, 11, 100, 1, false},
          {0.9, 0, 1, 8, 11, 100, 1, false},
          {1.0, 0, 1, 8, 11, 100, 1, false}}},
        {"picture reaches a photograph's contrast halfway",
         {{0.81, 0, 1, kNaturalContrast - 2, kNaturalContrast + 2, 100, 0.5, false},
          {0.9, 0, 1, kNaturalContrast - 2, kNaturalContrast + 2, 100, 0.5, false},
          {0.16, 0, 1, kNaturalContrast - 2, kNaturalContrast + 2, 100, need, true}}},
        {"soft picture with one contrasty third",
         {{0.81, 0, 1, 6, 6.5, 100, 1, false},
          {0.9, 0, 1, 14, 17, 100, 1, false},
          {1.0, 0, 1, 4, 8, 100, 1, false}}},
        {"soft shadows in a contrasty picture",
         {{0.81, 0, 1, 5, 7, 100, 1, false},
          {0.9, 0, 1, 20, 30, 100, 0, false},
          {1.0, 0, 1, 20, 30, 100, 0, false}}},
        {"steps that lower the contrast",
         {{0.81, 0, 1, 14, 13, 100, 0, false},
          {0.9, 0, 1, 11, 10, 100, 1, false},
          {1.0, 0, 0, 20, 20, 100, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepStats sums;
        for (int i = 0; i < 3; ++i) {
            const Third& t = c.thirds[i];
            sums.source[i] = 1000.0, sums.kept[i] = 1000.0 * t.kept, sums.cross[i] = 1000.0 * t.cross;
            sums.steps[i] = 1000.0 * t.steps;
            sums.runsWithout[i] = t.without * t.runs, sums.runsWith[i] = t.with * t.runs,
            sums.runs[i] = t.runs;
            sums.runsWithout[3] += t.without * t.runs, sums.runsWith[3] += t.with * t.runs,
                sums.runs[3] += t.runs;
        }
        DetailRows rows;
        rows.shareSteps(sums);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Third& t = c.thirds[i];
            EXPECT_NEAR(rows.stepShare[i], t.share, 1e-5);
            const double w = rows.stepShare[i], kept = std::sqrt(t.kept + 2 * w * t.cross + w * w * t.steps);
            if (t.needed) {
                EXPECT_NEAR(kept, kKeptDetail, 1e-5);  // just enough
            }
        }
    }
}

}  // namespace
