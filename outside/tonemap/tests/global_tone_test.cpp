/*
 * Checks the global tone operator. It checks the statistics that logMinMaxMoy computes, that each
 * slider moves its measure one way across its range, the histogram, that 16-bit output agrees with
 * 8-bit, the fallback for a key of zero, the refusal of bad arguments, and the distrust of
 * implausible statistics. Every test reads one cached RGBE scene from sceneRgbe and measures mean
 * luma over fixed pixel rectangles for the room and the window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>

#include "tonemap_fixtures.h"

using namespace vm3test;

namespace {

// The room and window rectangles below are pixel coordinates that only fit this 256 x 160 size.
constexpr int kW = 256, kH = 160;

// The static buffer is built on the first call only; later calls return the same bytes, so every
// test sees an identical source.
const std::vector<uint8_t>& sceneRgbe() {
    // A small window (2.5 % of the picture), so that clipping up to 5 % reaches the room.
    Scene scene;
    // The window covers x 179.2..204.8 and y 32..72 pixels, which is 0.1 x 0.25 of the frame, so
    // the window() rectangle 184..200 x 36..68 lies wholly inside it.
    scene.wx0 = 0.7f, scene.wx1 = 0.8f, scene.wy0 = 0.2f, scene.wy1 = 0.45f;
    static const std::vector<uint8_t> rgbe = toRgbe(makeScene(kW, kH, scene));
    return rgbe;
}

double meanLuma(const LdrResult& r, int x0, int y0, int x1, int y1) {
    return meanOver(x0, y0, x1, y1, [&](int x, int y) { return r.luma(x, y); });
}
double room(const LdrResult& r) { return meanLuma(r, 5, 100, 120, 155); }
// A 16 x 32 pixel area inside the window, away from its frame.
double window(const LdrResult& r) { return meanLuma(r, 184, 36, 200, 68); }

}  // namespace

TEST(GlobalTone, StatisticsGiveALogMeanAndAKey) {
    const auto lut = expLut();
    float stats[4] = {};
    // On success the result is the row count. The test reads stats[0] and stats[1] as the
    // extremes, stats[2] as the log mean between them and stats[3] as the key.
    ASSERT_EQ(logMinMaxMoy(kW, kH, lut.data(), sceneRgbe().data(), stats), kH);
    EXPECT_LT(stats[0], stats[2]);
    EXPECT_LT(stats[2], stats[1]);
    EXPECT_GT(stats[3], 0.01f);
    EXPECT_LT(stats[3], 0.75f);
    // The key does not lean towards the end of the range most of the picture
    // lies at: a window filling most of it (like a sky) gets the same key as
    // a small one (a leaning key rendered such skies pale).
    Scene wide;
    wide.wx0 = 0.05f, wide.wx1 = 0.95f, wide.wy0 = 0.05f, wide.wy1 = 0.9f;
    float wideStats[4] = {};
    ASSERT_EQ(logMinMaxMoy(kW, kH, lut.data(), toRgbe(makeScene(kW, kH, wide)).data(), wideStats), kH);
    // The wide window moves the log mean up by more than 5, yet the key must come out bit-for-bit
    // equal.
    EXPECT_GT(wideStats[2], stats[2] + 5);
    EXPECT_EQ(wideStats[3], stats[3]);
    // A black image has no positive luminance: the key stays 0 (not used).
    std::vector<uint8_t> black(16 * 16 * 4, 0);
    // All-zero RGBE bytes: 16 x 16 pixels, 4 bytes each.
    ASSERT_EQ(logMinMaxMoy(16, 16, lut.data(), black.data(), stats), 16);
    EXPECT_EQ(stats[3], 0.0f);
    // A width of 0 is refused with a negative result.
    EXPECT_LT(logMinMaxMoy(0, 16, lut.data(), black.data(), stats), 0);
}

TEST(GlobalTone, EachControlActsMonotonicallyOverItsRange) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop set whichever slider a case names on an otherwise
        // default GlobalToneSliders.
        int GlobalToneSliders::*slider;
        std::vector<int> positions;
        std::function<double(const LdrResult&)> measure;
        double leastChange;
    };
    const std::vector<Case> cases = {
        {"brightness", &GlobalToneSliders::brightness, {-10, -5, 0, 5, 10}, room, 30},
        {"compression lowers window-to-room contrast", &GlobalToneSliders::compression, {-10, -5, 0, 5, 10},
         [](auto& r) { return -(window(r) - room(r)); }, 20},
        {"contrast steepens the room's texture", &GlobalToneSliders::contrast, {-10, -5, 0, 5, 10},
         [](auto& r) {
             // Texture: the mean absolute luma difference of horizontal neighbours. x + 1 stays
             // inside the 256-pixel row.
             return meanOver(5, 100, 120, 155, [&](int x, int y) { return std::fabs(r.luma(x, y) - r.luma(x + 1, y)); });
         },
         1},
        {"white clip", &GlobalToneSliders::white, {0, 10, 40, 70, 100}, room, 10},
        {"black clip darkens", &GlobalToneSliders::black, {0, 10, 40, 70, 100}, [](auto& r) { return -room(r); }, 10},
        // Colours are measured in the room: the window is at white, where colours give way to their luminance.
        {"colour temperature", &GlobalToneSliders::colorTemp, {-10, -5, 0, 5, 10},
         [](auto& r) {
             // Channel 2 minus channel 0, with the channels ordered b, g, r as in the saturation
             // measure below.
             return meanOver(5, 100, 120, 155, [&](int x, int y) { return r.channel(x, y, 2) - r.channel(x, y, 0); });
         },
         20},
        {"saturation", &GlobalToneSliders::saturation, {-10, -5, 0, 5, 10},
         [](auto& r) {
             return meanOver(5, 100, 120, 155, [&](int x, int y) {
                 const float b = r.channel(x, y, 0), g = r.channel(x, y, 1), rr = r.channel(x, y, 2);
                 return std::max({b, g, rr}) - std::min({b, g, rr});
             });
         },
         15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> m;
        for (int p : c.positions) {
            GlobalToneSliders s;
            // Only the slider under test moves; every other slider keeps its default.
            s.*c.slider = p;
            const LdrResult r = runGlobalTone(sceneRgbe(), kW, kH, s);
            ASSERT_EQ(r.code, kH);
            m.push_back(c.measure(r));
        }
        // The clip positions 0, 10, 40, 70, 100 are unevenly spaced, so only the even-step rule is
        // skipped for them.
        const bool clip = c.slider == &GlobalToneSliders::white || c.slider == &GlobalToneSliders::black;
        for (size_t i = 1; i < m.size(); ++i) {
            // Each step may fall back by at most 0.05.
            EXPECT_GE(m[i], m[i - 1] - 0.05) << "position " << c.positions[i];
            if (!clip) {  // no step does most of the change
                // For example, if the total change is 30, no single step may add more than 18.
                EXPECT_LE(m[i] - m[i - 1], 0.6 * (m.back() - m.front())) << "position " << c.positions[i];
            }
        }
        EXPECT_GE(m.back() - m.front(), c.leastChange);
    }
}

TEST(GlobalTone, HistogramOnlyWhenAskedAndSixteenBitsAgree) {
    std::vector<int32_t> hist(257, 0);
    // The remaining 256 bins collect the counts; their sum must be 256 x 160 = 40960.
    hist[0] = 1;  // the preview asks for the histogram
    const LdrResult r8 = runGlobalTone(sceneRgbe(), kW, kH, {}, 8, hist.data());
    ASSERT_EQ(r8.code, kH);
    int64_t total = 0;
    for (int i = 0; i < 256; ++i) total += hist[i];
    EXPECT_EQ(total, kW * kH);

    // A two-element array whose first element is 0 must come back untouched, with no counts
    // written.
    int32_t two[2] = {0, 77};  // the full-size run passes two elements, the first 0
    const auto lut = expLut();
    // The stride is 4 x ((768 + 3) / 4) = 768 bytes. The buffer is doubled for two bytes per
    // 16-bit sample.
    std::vector<uint8_t> out(static_cast<size_t>(4 * ((3 * kW + 3) / 4)) * kH * 2);
    ASSERT_EQ(tm_simple(0, kW, kH, 3, 4 * ((3 * kW + 3) / 4), 0.5f, 0.18f, 0, 0, 0, 0, 0, 16, nullptr, lut.data(),
                        sceneRgbe().data(), two, out.data()),
              kH);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 77);

    const LdrResult r16 = runGlobalTone(sceneRgbe(), kW, kH, {}, 16);
    // The 16-bit render, brought to 8 bits, may differ from the 8-bit render by at most one level.
    EXPECT_LE(worstSixteenToEight(r8, r16), 1);
}

TEST(GlobalTone, KeyOfZeroFallsBackToTheImageAndBadArgumentsAreRefused) {
    const auto lut = expLut();
    const int stride = 4 * ((3 * kW + 3) / 4);
    std::vector<uint8_t> a(static_cast<size_t>(stride) * kH), b(a.size());
    int32_t two[2] = {0, 0};
    float stats[4];
    logMinMaxMoy(kW, kH, lut.data(), sceneRgbe().data(), stats);
    // The same call with a key of 0 and with the image's own key stats[3] must give identical
    // bytes.
    ASSERT_EQ(tm_simple(0, kW, kH, 3, stride, 0.5f, 0.0f, 0, 0, 0, 0, 0, 8, stats, lut.data(), sceneRgbe().data(), two,
                        a.data()), kH);
    ASSERT_EQ(tm_simple(0, kW, kH, 3, stride, 0.5f, stats[3], 0, 0, 0, 0, 0, 8, stats, lut.data(), sceneRgbe().data(),
                        two, b.data()), kH);
    EXPECT_EQ(a, b);
    // A stride of 764 is shorter than the 768 bytes of a row, so the call is refused.
    EXPECT_LT(tm_simple(0, kW, kH, 3, stride - 4, 0.5f, 0.18f, 0, 0, 0, 0, 0, 8, stats, lut.data(), sceneRgbe().data(),
                        two, a.data()), 0);
    // A bit depth of 10 is neither 8 nor 16 and is refused.
    EXPECT_LT(tm_simple(0, kW, kH, 3, stride, 0.5f, 0.18f, 0, 0, 0, 0, 0, 10, stats, lut.data(), sceneRgbe().data(),
                        two, a.data()), 0);
    EXPECT_LT(tm_simple(0, 0, kH, 3, stride, 0.5f, 0.18f, 0, 0, 0, 0, 0, 8, stats, lut.data(), sceneRgbe().data(), two,
                        a.data()), 0);
}

// Statistics handed in that no image has (infinite, beyond any float's
// logarithm, a log mean outside its range) give the same result as the
// image's own: they are not trusted.
TEST(GlobalTone, StatisticsOutsideAnyImagesRangeAreNotTrusted) {
    const auto lut = expLut();
    const int stride = 4 * ((3 * kW + 3) / 4);
    float own[4];
    logMinMaxMoy(kW, kH, lut.data(), sceneRgbe().data(), own);
    int32_t two[2] = {0, 0};
    std::vector<uint8_t> expected(static_cast<size_t>(stride) * kH), got(expected.size());
    ASSERT_EQ(tm_simple(0, kW, kH, 3, stride, 0.5f, own[3], 0, 0, 0, 0, 0, 8, own, lut.data(), sceneRgbe().data(),
                        two, expected.data()), kH);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each case spoils one or two of the first three statistics and keeps the image's own key, so
    // any difference in the output comes from the spoiled values.
    const std::vector<std::array<float, 4>> cases = {
        {-inf, own[1], own[2], own[3]}, {own[0], inf, own[2], own[3]}, {own[0], own[1], nan, own[3]},
        {-1e30f, 1e30f, own[2], own[3]}, {own[0], own[1], 1e30f, own[3]}, {own[0], own[1], -1e30f, own[3]}};
    for (const auto& c : cases) {
        // The trace prints the three statistics of the failing case.
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        float stats[4] = {c[0], c[1], c[2], c[3]};
        ASSERT_EQ(tm_simple(0, kW, kH, 3, stride, 0.5f, own[3], 0, 0, 0, 0, 0, 8, stats, lut.data(),
                            sceneRgbe().data(), two, got.data()), kH);
        EXPECT_EQ(got, expected);
    }
}
