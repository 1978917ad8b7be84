// The parameter model: control positions to engine values, defaults, and
// the ToneSettings and snapshot layouts of both methods.
#include "tonemap/tone_parameters.h"

#include <gtest/gtest.h>

using namespace vm::tonemap;

// The cases pin the clip mapping: position 100 gives 100000 under either exponent, position 0
// gives 0, and exponent 1.0 is linear, 1000 per step (15 gives 15000).
TEST(ToneParameters, ClipPointsFollowTheMethodsExponent) {
    struct Case {
        int32_t position;
        double exponent;
        int32_t parameter;
    };
    const Case cases[] = {{100, 1.58, 100000}, {1, 1.58, 69},    {15, 1.58, 4991},
                          {0, 1.58, 0},        {15, 1.0, 15000}, {100, 1.0, 100000}};
    for (const Case& c : cases)
        EXPECT_EQ(clipParameter(c.position, c.exponent), c.parameter) << c.position << " " << c.exponent;
    // clipPosition maps back to a control position: 5000 lands on 15, whose own parameter is 4991
    // under the local-detail exponent.
    EXPECT_EQ(clipPosition(5000, kLocalDetailClipExponent), 15);
    // Both percent cases fit parameter / 20000: 100000 gives 5.0 and 4991 gives 0.24955.
    EXPECT_NEAR(clipPercent(100000), 5.0, 1e-12);
    EXPECT_NEAR(clipPercent(4991), 0.24955, 1e-9);
}

TEST(ToneParameters, SliderConversions) {
    // The four gamma cases fit 2^((50 - s) / 50): 0 gives 2.0, 100 gives 0.5, and 125 gives
    // 2^-1.5, about 0.3536.
    EXPECT_DOUBLE_EQ(GammaFromSlider(50), 1.0);
    EXPECT_NEAR(GammaFromSlider(0), 2.0, 1e-12);
    EXPECT_NEAR(GammaFromSlider(100), 0.5, 1e-12);
    EXPECT_NEAR(GammaFromSlider(125), 0.3536, 1e-4);
    // The levels fit 7 + 0.6 * v: three levels per five steps, from 1 at -10 to 13 at 10.
    const std::pair<int, int> luminosity[] = {{-10, 1}, {-5, 4}, {0, 7}, {5, 10}, {10, 13}};
    for (auto [v, level] : luminosity) EXPECT_EQ(LuminosityLevel(v), level) << v;
    // The factor rises by 1/15 per step up to 11 (2 gives 2/15, 11 gives 0.7333), then by 0.1 per
    // step from 12 (0.8333) to 30 (2.6333), so the cases bracket that change.
    EXPECT_NEAR(MicroSmoothingFactor(2), 0.13333f, 1e-5);
    EXPECT_NEAR(MicroSmoothingFactor(11), 0.73333f, 1e-5);
    EXPECT_NEAR(MicroSmoothingFactor(12), 0.83333f, 1e-5);
    EXPECT_NEAR(MicroSmoothingFactor(30), 2.63333f, 1e-5);
    EXPECT_FLOAT_EQ(GlobalToneKey(0.18f, 0), 0.18f);
    EXPECT_FLOAT_EQ(GlobalToneKey(0.18f, -10), 0.01f);
    EXPECT_FLOAT_EQ(GlobalToneKey(0.42f, 10), 0.7f);
    // The contrast fits (10 - v) / 20: 1.0 at -10, 0.5 at 0, 0.0 at 10.
    EXPECT_FLOAT_EQ(GlobalToneContrast(-10), 1.0f);
    EXPECT_FLOAT_EQ(GlobalToneContrast(0), 0.5f);
    EXPECT_FLOAT_EQ(GlobalToneContrast(10), 0.0f);
    // Button index i: engine level i - 2, stored 4 - i; none selected is engine 0.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(EngineSmoothing(i), i - 2);
        EXPECT_EQ(StoredSmoothing(i), 4 - i);
    }
    EXPECT_EQ(EngineSmoothing(-1), 0);
}

// Local detail's defaults depend on the source (strength 70 for RGBE, 40 for 16-bit) and reset
// gamma to 50, while global tone zeroes its controls and keeps the current gamma.
TEST(ToneParameters, DefaultsPerMethodAndSource) {
    ToneControls current;
    current.gamma = 80;
    const ToneControls hdr = defaultControls(kLocalDetail, kRgbeSource, current);
    EXPECT_EQ(hdr.strength, 70);
    EXPECT_EQ(hdr.saturation, 46);
    EXPECT_EQ(hdr.white, 15);
    EXPECT_EQ(hdr.gamma, 50);
    EXPECT_EQ(hdr.smoothingIndex, 3);
    EXPECT_EQ(hdr.smooth2, 2);
    EXPECT_EQ(defaultControls(kLocalDetail, kSixteenBitSource, current).strength, 40);
    const ToneControls gt = defaultControls(kGlobalTone, kRgbeSource, current);
    EXPECT_EQ(gt.strength, 0);
    EXPECT_EQ(gt.saturation, 0);
    EXPECT_EQ(gt.white, 0);
    EXPECT_EQ(gt.gamma, 80);  // left as it was
}

TEST(ToneParameters, SettingsAndSnapshotLayouts) {
    ToneControls c;
    c.lumin = -3, c.strength = 55, c.saturation = 30, c.white = 100, c.black = 1, c.smoothingIndex = 0;
    c.mc = 4, c.smooth2 = 12, c.gamma = 60, c.hl = 7, c.shS = 8, c.shC = 9, c.colorTemp = -2, c.satHL = 3;
    c.satSH = -4;
    const ToneSettings ld = settingsFromControls(kLocalDetail, c);
    // White 100 becomes clip 100000 and black 1 becomes 69 under the local-detail exponent;
    // smoothing index 0 is stored as 4, ahead of mc.
    const ToneSettings expectedLd = {-3, 55, 30, 100000, 69, 4, 4, 12, 60, 7, 8, 9, -2, 3, -4, 0};
    EXPECT_EQ(ld, expectedLd);
    const ToneSettingsSnapshot ldSnap = snapshotFromControls(kLocalDetail, c);
    // Local detail fills snapshot slots 0 to 14 and leaves 15 to 30 zero.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ldSnap[i], ld[i]);
    for (int i = 15; i < 31; ++i) EXPECT_EQ(ldSnap[i], 0);

    ToneControls g;
    g.strength = -4, g.saturation = 6, g.lumin = 2, g.white = 15, g.black = 3, g.colorTemp = 1, g.satHL = -1;
    const ToneSettings gt = settingsFromControls(kGlobalTone, g);
    // Global tone's clips are linear: white 15 gives 15000, black 3 gives 3000.
    const ToneSettings expectedGt = {-4, 6, 2, 15000, 3000, 0, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0};
    EXPECT_EQ(gt, expectedGt);
    const ToneSettingsSnapshot gtSnap = snapshotFromControls(kGlobalTone, g);
    ToneSettingsSnapshot expectedSnap{};
    // Global tone occupies the snapshot from slot 15, so its slots 0 to 4 and 12 to 13 land at 15
    // to 19 and 27 to 28.
    expectedSnap[15] = -4, expectedSnap[16] = 6, expectedSnap[17] = 2, expectedSnap[18] = 15000;
    expectedSnap[19] = 3000, expectedSnap[27] = 1, expectedSnap[28] = -1;
    EXPECT_EQ(gtSnap, expectedSnap);
    // A method number other than the two known ones yields an all-zero snapshot.
    EXPECT_EQ(snapshotFromControls(3, c), ToneSettingsSnapshot{});
}

TEST(ToneParameters, FileValuesAreClampedAndGammaZeroIsKept) {
    ToneControls current;
    current.gamma = 77;
    current.smoothingIndex = 1;
    ToneSettings s{};
    // Each value lies outside its control's range, so each checks one clamp: 40 to 10, 0 to 1, 500
    // to 100, clip 200000 to position 100, gamma 140 to 125, and -3 to 0.
    s[kSlotLuminosity] = 40, s[kSlotStrength] = 0, s[kSlotSaturation] = 500, s[kSlotWhiteClip] = 200000;
    s[kSlotSmoothing] = 9, s[kSlotGamma] = 140, s[kSlotMicroSmoothing] = -3;
    const ToneControls c = controlsFromSettings(kLocalDetail, s, true, current);
    EXPECT_EQ(c.lumin, 10);
    EXPECT_EQ(c.strength, 1);
    EXPECT_EQ(c.saturation, 100);
    EXPECT_EQ(c.white, 100);
    EXPECT_EQ(c.smoothingIndex, 1);  // outside 0..4: unchanged
    EXPECT_EQ(c.gamma, 125);
    EXPECT_EQ(c.smooth2, 0);
    s[kSlotGamma] = 0;
    EXPECT_EQ(controlsFromSettings(kLocalDetail, s, true, current).gamma, 0);    // gamma 2.0 stored
    EXPECT_EQ(controlsFromSettings(kLocalDetail, s, false, current).gamma, 77);  // no Gamma element
    s[kSlotSmoothing] = 0;
    // Stored smoothing maps back as 4 - stored, so 0 gives index 4.
    EXPECT_EQ(controlsFromSettings(kLocalDetail, s, true, current).smoothingIndex, 4);
}
