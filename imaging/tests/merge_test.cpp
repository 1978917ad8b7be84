#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Velumetric25Lib.h"
#include "merge_setup.h"
#include "rgbe_pixel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One merged image: the RgbeImage and the statistics of a call.
struct Merged {
    int32_t result = 0;
    Bytes out;
    float stats[3] = {-1.0f, -1.0f, -1.0f};
    std::vector<float> factors;
    std::vector<float> table;
};

// A bracket of count images of width x height, packed as the merge reads it.
template <typename Sample>
struct Bracket {
    int32_t width, height, spp;
    std::vector<float> factors;
    std::vector<Sample> stack;
    int32_t bits() const { return sizeof(Sample) == 2 ? 16 : 8; }
    int32_t count() const { return static_cast<int32_t>(factors.size()); }
};

template <typename Sample>
Merged runCalcHdr(const Bracket<Sample>& b, int32_t curveType, int32_t order = 1, uint8_t option = 0,
                  float x = 1.0f) {
    Merged m;
    m.out.assign(4u * b.width * b.height, 0);
    if (!m.out.empty()) m.out[0] = option;
    m.factors = b.factors;
    m.table.assign(b.bits() == 16 ? 65536 : 256, 0.0f);
    m.result = calc_hdr(order, b.count(), b.width, b.height, b.spp, b.bits(), curveType, m.table.data(), x,
                        m.factors.data(), b.stack.data(), m.stats, m.out.data());
    return m;
}

template <typename Sample>
Merged runUnghost(const Bracket<Sample>& b, int32_t mode, int32_t curveType = 2, int32_t order = 1) {
    Merged m;
    m.out.assign(4u * b.width * b.height, 0);
    m.factors = b.factors;
    m.table.assign(b.bits() == 16 ? 65536 : 256, 0.0f);
    m.result = hdr_unghost(order, mode, b.count(), b.width, b.height, b.spp, b.bits(), curveType, m.table.data(),
                           1.0f, m.factors.data(), b.stack.data(), m.stats, m.out.data());
    return m;
}

// The four bytes of pixel x in scanline y, in plane order R, G, B, E.
std::array<uint8_t, 4> pixelAt(const Merged& m, int32_t width, int32_t x, int32_t y = 0) {
    const uint8_t* row = m.out.data() + 4u * width * y;
    return {row[x], row[width + x], row[2 * width + x], row[3 * width + x]};
}

std::array<uint8_t, 4> rgbe(const vm::RgbePixel& p) { return {p.r, p.g, p.b, p.e}; }

float decodedGrey(const std::array<uint8_t, 4>& p) {
    float r, g, b;
    vm::decodeRgbe(p[0], p[1], p[2], p[3], r, g, b);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    return r;
}

// A grey pixel within one mantissa step of the value: fill greys are encoded
// from the luminance 0.3 v + 0.6 v + 0.1 v, which may miss v by an ulp.
void expectGreyNear(const std::array<uint8_t, 4>& p, double value) {
    EXPECT_NEAR(decodedGrey(p), value, value / 128);
}

// Grey 8-bit images, one sample per pixel: rows of values per image.
Bracket<uint8_t> greyBracket(std::vector<float> factors, const std::vector<std::vector<uint8_t>>& images) {
    Bracket<uint8_t> b{static_cast<int32_t>(images[0].size()), 1, 1, std::move(factors), {}};
    for (const auto& im : images) b.stack.insert(b.stack.end(), im.begin(), im.end());
    return b;
}

}  // namespace

TEST(ExposureFactors, FromExposureRows) {
    // 1/60 s, f/8, ISO 100; the same with f-number and ISO left at 0;
    // time 0/0 with EV 2.0; a time with a zero denominator; a NaN slot.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> rows = {1, 60, 8, 1, 0, 100, 0,   //
                               1, 60, 0, 0, 0, 0, 2,     //
                               0, 0, 8, 1, 2000, 100, 0,  //
                               1, 0, 8, 1, 0, 100, 0,    //
                               nan, 0, 0, 0, 1000, 0, 0,  //
                               77, 77};                  // beyond the rows: untouched
    ASSERT_EQ(get_ev(5, rows.data()), 1);
    const float f = static_cast<float>((1.0 / 60.0) * 100.0 * 20.64516 / 64.0);
    EXPECT_FLOAT_EQ(f, 0.5376344f);
    EXPECT_EQ(rows[0], f);
    EXPECT_EQ(rows[1], f);
    EXPECT_EQ(rows[2], 4.0f);
    EXPECT_EQ(rows[3], 0.0f);
    EXPECT_EQ(rows[4], 2.0f);  // NaN numerator reads as 0: the EV row applies
    EXPECT_EQ(rows[5], 100.0f);  // row 0's ISO slot is no output
    EXPECT_EQ(rows[35], 77.0f);
}

TEST(MergeSetup, FactorsOneFourSixteen) {
    const float factors[] = {1.0f, 4.0f, 16.0f};
    const vm::merge::Exposures ex = vm::merge::normaliseExposures(3, 1.0f, factors);
    EXPECT_EQ(ex.order, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(ex.recip, (std::vector<float>{2.0f, 0.5f, 0.125f}));
    EXPECT_EQ(vm::merge::saturationThresholds(ex, 3), (std::vector<int32_t>{64000, 62080, 60160}));
    EXPECT_EQ(vm::merge::exposureSteps(ex), (std::vector<float>{1.0f, 16384.0f, 16384.0f}));

    // The same through the export: the factors come back as reciprocals.
    Bracket<uint8_t> b{1, 1, 3, {1.0f, 4.0f, 16.0f}, std::vector<uint8_t>(9, 100)};
    const Merged m = runCalcHdr(b, 0);
    EXPECT_EQ(m.result, 1);
    EXPECT_EQ(m.factors, (std::vector<float>{2.0f, 0.5f, 0.125f}));
}

TEST(MergeSetup, EqualFactorsHaveNoReference) {
    const float factors[] = {3.0f, 3.0f, 3.0f, 3.0f};
    const vm::merge::Exposures ex = vm::merge::normaliseExposures(4, 1.0f, factors);
    EXPECT_EQ(ex.order, (std::vector<int32_t>{3, 2, 1, 0}));  // ties: the lower index counts as brighter
    EXPECT_EQ(ex.recip, (std::vector<float>(4, 1.0f / 6.0f)));
    EXPECT_EQ(vm::merge::saturationThresholds(ex, 4), (std::vector<int32_t>(4, 64000)));
    EXPECT_EQ(vm::merge::exposureSteps(ex), (std::vector<float>{1.0f, 0.3f * 8192, 0.3f * 8192, 0.3f * 8192}));
}

TEST(MergeSetup, ResponseTables) {
    std::vector<float> t(256);
    vm::merge::buildResponseTable(0, 8, t.data());
    EXPECT_EQ(t[128], static_cast<float>(std::pow(0.5, 2.2)));
    EXPECT_EQ(t[0], t[1]);

    t[0] = 1.8f;
    vm::merge::buildResponseTable(1, 8, t.data());
    EXPECT_EQ(t[64], static_cast<float>(std::pow(0.25, static_cast<double>(1.8f))));

    // A gamma that is no positive number falls back to the standard curve.
    std::vector<float> standard(256);
    vm::merge::buildResponseTable(0, 8, standard.data());
    for (float g : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        t[0] = g;
        vm::merge::buildResponseTable(1, 8, t.data());
        EXPECT_EQ(t, standard) << g;
    }

    // Linear: the identity, in the range of the other curves.
    std::vector<float> lin16(65536);
    vm::merge::buildResponseTable(2, 16, lin16.data());
    vm::merge::buildResponseTable(2, 8, t.data());
    for (int i = 1; i < 256; ++i) ASSERT_EQ(t[i], i / 256.0f);
    for (int i = 1; i < 65536; ++i) ASSERT_EQ(lin16[i], i / 65536.0f);
    EXPECT_EQ(t[0], t[1]);
}

TEST(MergeSetup, WeightTablesReachZeroAtThreshold) {
    std::vector<float> hat(vm::merge::kTableSize), w(vm::merge::kTableSize);
    vm::merge::buildHat(hat.data());
    vm::merge::buildWeightTable(60160, w.data());
    EXPECT_EQ(hat[32768], 1.0f);
    EXPECT_EQ(hat[16384], 0.5625f);
    EXPECT_EQ(hat[0], 0.0f);
    for (size_t j = 0; j <= 32769; ++j) ASSERT_EQ(w[j], hat[j]) << j;
    EXPECT_LT(w[60160], 1e-6f);
    EXPECT_GT(w[59000], w[60000]);
    EXPECT_EQ(w[60161], 0.0f);
    EXPECT_EQ(w[65535], 0.0f);
}

TEST(MergeSetup, RippleTableThroughKnots) {
    std::vector<float> t(vm::merge::kTableSize, -1.0f);
    vm::merge::buildRippleTable(t.data());
    EXPECT_EQ(t[0], 0.4f);
    EXPECT_NEAR(t[20480], 1.0f, 1e-6f);
    EXPECT_NEAR(t[32768], 1.333f, 1e-6f);
    EXPECT_NEAR(t[64000], 0.1f, 1e-6f);
    EXPECT_NEAR(t[5120], 0.45f, 1e-6f);
    EXPECT_EQ(t[65280], 0.0f);
    EXPECT_EQ(t[65535], 0.0f);
}

// Two colour photographs of one pixel, factors 1 and 2, linear response. Both
// have luminance index 32768 (weight 1): each channel is the mean of
// s/256 x 1 and s/256 x 0.5 over the two photographs.
TEST(CalcHdr, TwoImageOnePixelBytes) {
    Bracket<uint8_t> b{1, 1, 3, {1.0f, 2.0f}, {40, 144, 224, 216, 112, 32}};
    // Channels: (40 + 108) / 512 = 74/256, (144 + 56) / 512 = 100/256,
    // (224 + 16) / 512 = 120/256; the largest 0.46875 = 0.9375 x 2^-1.
    const Merged rgb = runCalcHdr(b, 2, 1);
    ASSERT_EQ(rgb.result, 1);
    EXPECT_EQ(pixelAt(rgb, 1, 0), (std::array<uint8_t, 4>{148, 200, 240, 127}));
    const float lum = static_cast<float>((0.3 * 74 + 0.6 * 100 + 0.1 * 120) / 256.0 * 256.0);
    EXPECT_FLOAT_EQ(rgb.stats[0], lum);
    EXPECT_FLOAT_EQ(rgb.stats[1], lum);
    EXPECT_FLOAT_EQ(rgb.stats[2], lum);
    EXPECT_EQ(rgb.factors, (std::vector<float>{1.0f, 0.5f}));

    // A blue-green-red stack puts its first channel into the blue plane.
    const Merged bgr = runCalcHdr(b, 2, 0);
    EXPECT_EQ(pixelAt(bgr, 1, 0), (std::array<uint8_t, 4>{240, 200, 148, 127}));
    EXPECT_FLOAT_EQ(bgr.stats[1], lum);  // luminance weights follow the stack slots
}

TEST(CalcHdr, ClippedAndBlackPixelsBecomeGreysOfTheExtremes) {
    // Pixels: two ordinary ones, one clipped in both photographs, one black in both.
    const auto b = greyBracket({1.0f, 2.0f}, {{64, 100, 255, 0}, {128, 180, 255, 0}});
    const Merged m = runCalcHdr(b, 2);
    ASSERT_EQ(m.result, 1);
    const float lo = decodedGrey(pixelAt(m, 4, 0)), hi = decodedGrey(pixelAt(m, 4, 1));
    EXPECT_EQ(lo, 0.25f);  // 64/256 and 128/512 agree exactly
    EXPECT_GT(hi, lo);
    // Each stat is 256 x luminance; the fill greys carry those luminances.
    EXPECT_NEAR(m.stats[0], 0.25f * 256, 1e-3f);
    EXPECT_NEAR(m.stats[1], hi * 256, 1.0f);
    expectGreyNear(pixelAt(m, 4, 2), m.stats[1] / 256.0);
    expectGreyNear(pixelAt(m, 4, 3), m.stats[0] / 256.0);
    EXPECT_GT(decodedGrey(pixelAt(m, 4, 2)), 0.99f * hi);
    // The black pixel counts in the mean with luminance 0; the clipped one does not.
    EXPECT_NEAR(m.stats[2], (m.stats[0] + m.stats[1]) / 3, 1e-3f);

    // Order 2 keeps the marks and the black pixel as they are.
    const Merged raw = runCalcHdr(b, 2, 2);
    EXPECT_EQ(pixelAt(raw, 4, 2), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(raw, 4, 3), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(raw, 4, 1), pixelAt(m, 4, 1));
}

TEST(CalcHdr, SinglePhotographClipsAtItsThreshold) {
    // One photograph: factor 2x, threshold 64000 (grey 250 is index 64000, 251 is above).
    const auto b = greyBracket({5.0f}, {{100, 250, 251, 255}});
    const Merged m = runCalcHdr(b, 2);
    ASSERT_EQ(m.result, 1);
    EXPECT_EQ(m.factors, (std::vector<float>{0.5f}));
    expectGreyNear(pixelAt(m, 4, 0), 100.0 / 512);
    expectGreyNear(pixelAt(m, 4, 1), 250.0 / 512);
    expectGreyNear(pixelAt(m, 4, 2), m.stats[1] / 256.0);
    EXPECT_EQ(pixelAt(m, 4, 3), pixelAt(m, 4, 2));
    EXPECT_NEAR(m.stats[1], 125.0f, 0.01f);
}

TEST(CalcHdr, BlackInBrighterPhotographDiscardsDarkerOnes) {
    // The darker photograph says 100, the brighter one (factor 2) says 4:
    // index 1024 < 1280, so only the brighter one counts: 0.5 x 4/256.
    const auto b = greyBracket({1.0f, 2.0f}, {{100, 100}, {4, 200}});
    const Merged m = runCalcHdr(b, 2);
    ASSERT_EQ(m.result, 1);
    EXPECT_EQ(pixelAt(m, 2, 0), (std::array<uint8_t, 4>{128, 128, 128, 122}));
}

TEST(CalcHdr, RippleOptionPicksThePlainMean) {
    // Greys 6 and 94 at factors 1 and 2: a rise of 2.75 stops where about
    // 0.6 is expected, a deviation D/2 of about 0.89: above the strong
    // threshold 0.8, below the normal one 1.0.
    const auto b = greyBracket({1.0f, 2.0f}, {{6}, {94}});
    const Merged off = runCalcHdr(b, 2, 1, 0), normal = runCalcHdr(b, 2, 1, 1), strong = runCalcHdr(b, 2, 1, 2);
    ASSERT_EQ(strong.result, 1);
    // Plain mean: (6/256 + 94/512) / 2 = 53/512 = 0.828125 x 2^-3.
    EXPECT_EQ(pixelAt(strong, 1, 0), (std::array<uint8_t, 4>{212, 212, 212, 125}));
    EXPECT_EQ(pixelAt(normal, 1, 0), pixelAt(off, 1, 0));
    EXPECT_NE(pixelAt(off, 1, 0), pixelAt(strong, 1, 0));
}

TEST(CalcHdr, LinearSixteenBitPhotographsAgree) {
    // A linear camera: twice the exposure, twice the sample. Every photograph
    // gives the same radiance, so the merge returns it exactly.
    Bracket<uint16_t> b{1, 1, 3, {1.0f, 2.0f}, {8192, 4096, 2048, 16384, 8192, 4096}};
    const Merged m = runCalcHdr(b, 2);
    ASSERT_EQ(m.result, 1);
    // 0.125, 0.0625, 0.03125: exponent -2, mantissas 128, 64, 32.
    EXPECT_EQ(pixelAt(m, 1, 0), (std::array<uint8_t, 4>{128, 64, 32, 126}));
    EXPECT_EQ(m.table[32768], 0.5f);
    // No disagreement for the ghost reduction either.
    for (int32_t mode : {1, 2}) EXPECT_EQ(runUnghost(b, mode).out, m.out) << mode;
}

TEST(CalcHdr, UnusableFactorsAreLeftOut) {
    // Images 0 and 2 are a good bracket at factors 1 and 4; image 1 is a wild
    // frame whose exposure is unknown.
    const std::vector<uint8_t> dark = {20, 60, 90}, wild = {250, 3, 170}, bright = {40, 120, 180};
    const auto reference = greyBracket({1.0f, 4.0f}, {dark, bright});
    const Merged want = runCalcHdr(reference, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : {0.0f, -1.0f, nan, inf}) {
        const Merged got = runCalcHdr(greyBracket({1.0f, bad, 4.0f}, {dark, wild, bright}), 0);
        ASSERT_EQ(got.result, 1);
        EXPECT_EQ(got.out, want.out) << bad;
        EXPECT_EQ(got.factors, (std::vector<float>{want.factors[0], 0.0f, want.factors[1]})) << bad;
        EXPECT_EQ(std::memcmp(got.stats, want.stats, sizeof want.stats), 0) << bad;
    }
}

TEST(CalcHdr, NoUsableFactorMergesAtFactorOne) {
    // A single photograph without exposure time, and a scale that is no number.
    const auto one = greyBracket({1.0f}, {{10, 100, 200}});
    const Merged want = runCalcHdr(one, 0);
    for (float bad : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const Merged got = runCalcHdr(greyBracket({bad}, {{10, 100, 200}}), 0);
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.factors, (std::vector<float>{0.5f}));
        EXPECT_GT(got.stats[1], 0.0f);
    }
    const Merged badScale = runCalcHdr(one, 0, 1, 0, 0.0f);
    EXPECT_EQ(badScale.out, want.out);
}

TEST(CalcHdr, ImageWithoutOrdinaryPixels) {
    // Everything clipped: the marks take the darkest photograph's full-scale
    // value instead of black. Everything black: the image stays black, with
    // statistics of 0 instead of a minimum above the maximum.
    const Merged clipped = runCalcHdr(greyBracket({1.0f, 2.0f}, {{255, 255}, {255, 255}}), 2);
    const float full = 255.0f / 256;  // linear table at 255, darkest factor normalised to 1
    EXPECT_FLOAT_EQ(decodedGrey(pixelAt(clipped, 2, 0)), decodedGrey(rgbe(vm::encodeRgbe(full, full, full))));
    EXPECT_FLOAT_EQ(clipped.stats[1], full * 256);
    EXPECT_FLOAT_EQ(clipped.stats[0], full * 256);
    EXPECT_FLOAT_EQ(clipped.stats[2], full * 256);

    const Merged black = runCalcHdr(greyBracket({1.0f, 2.0f}, {{0, 0}, {0, 0}}), 2);
    EXPECT_EQ(black.out, Bytes(8, 0));
    EXPECT_EQ(black.stats[0], 0.0f);
    EXPECT_EQ(black.stats[1], 0.0f);
    EXPECT_EQ(black.stats[2], 0.0f);
}

TEST(CalcHdr, RefusesUnsupportedArguments) {
    auto b = greyBracket({1.0f}, {{1}});
    Merged m;
    m.out.assign(4, 7);
    float table[256] = {}, stats[3] = {};
    float f = 1.0f;
    EXPECT_EQ(calc_hdr(1, 1, 1, 1, 1, 12, 0, table, 1.0f, &f, b.stack.data(), stats, m.out.data()), VM_ERR_FORMAT);
    EXPECT_EQ(calc_hdr(1, 0, 1, 1, 1, 8, 0, table, 1.0f, &f, b.stack.data(), stats, m.out.data()), VM_ERR_FORMAT);
    EXPECT_EQ(hdr_unghost(1, 1, 1, 1, 1, 0, 8, 0, table, 1.0f, &f, b.stack.data(), stats, m.out.data()),
              VM_ERR_FORMAT);
    EXPECT_EQ(m.out, Bytes(4, 7));
    EXPECT_EQ(f, 1.0f);
}

TEST(HdrUnghost, DisagreementPullsTowardMiddleExposure) {
    // Factors 1, 2, 4 (normalised 1, 2, 4); the photographs say 40/256, 60/256
    // and 15/256: far apart, so the pixel takes the middle one, 0.5 x 120/256.
    const auto b = greyBracket({1.0f, 2.0f, 4.0f}, {{40}, {120}, {60}});
    for (int32_t mode : {1, 2}) {
        const Merged m = runUnghost(b, mode);
        ASSERT_EQ(m.result, 1);
        EXPECT_EQ(pixelAt(m, 1, 0), (std::array<uint8_t, 4>{240, 240, 240, 126})) << mode;
    }
    // Agreeing photographs (linear, doubling) keep their common value.
    const Merged agree = runUnghost(greyBracket({1.0f, 2.0f, 4.0f}, {{30}, {60}, {120}}), 1);
    expectGreyNear(pixelAt(agree, 1, 0), 30.0 / 256);
}

TEST(HdrUnghost, ModesDifferAndUnknownModesAreOne) {
    // Channels that disagree in colour but not in luminance: mode 1 measures
    // per channel, mode 2 only the luminance.
    Bracket<uint8_t> b{2, 1, 3, {1.0f, 2.0f, 4.0f}, {}};
    const uint8_t px[3][6] = {{30, 90, 30, 50, 40, 60}, {180, 40, 120, 100, 80, 120}, {60, 200, 20, 200, 160, 240}};
    for (const auto& im : px) b.stack.insert(b.stack.end(), im, im + 6);
    const Merged one = runUnghost(b, 1), two = runUnghost(b, 2), seven = runUnghost(b, 7);
    ASSERT_EQ(seven.result, 1);
    EXPECT_EQ(seven.out, one.out);
    EXPECT_EQ(std::memcmp(seven.stats, one.stats, sizeof one.stats), 0);
    EXPECT_NE(two.out, one.out);
}

TEST(HdrUnghost, PixelDoesNotDependOnItsNeighbour) {
    // Five photographs; in the second pixel the two darkest disagree and the
    // middle one is clipped, so the loop ends before the middle exposure. That
    // pixel must come out the same whether or not another pixel precedes it.
    const std::vector<float> f = {1, 2, 4, 8, 16};
    const auto pair = greyBracket(f, {{40, 200}, {80, 60}, {160, 255}, {250, 255}, {255, 255}});
    const auto alone = greyBracket(f, {{200}, {60}, {255}, {255}, {255}});
    for (int32_t mode : {1, 2}) {
        const Merged a = runUnghost(pair, mode), b = runUnghost(alone, mode);
        EXPECT_EQ(pixelAt(a, 2, 1), pixelAt(b, 1, 0)) << mode;
    }
}

TEST(HdrUnghost, ClippedInDarkestIsMarkedThenFilled) {
    const auto b = greyBracket({1.0f, 2.0f, 4.0f}, {{255, 30}, {255, 60}, {255, 120}});
    const Merged m = runUnghost(b, 1);
    ASSERT_EQ(m.result, 1);
    expectGreyNear(pixelAt(m, 2, 1), 30.0 / 256);
    expectGreyNear(pixelAt(m, 2, 0), m.stats[1] / 256.0);  // the only luminance, so also the largest
    EXPECT_NEAR(m.stats[1], 30.0f, 0.01f);
}

TEST(MergeEncoding, FastFloatEncoderMatchesTheFrexpEncoding) {
    // The bit-level float encoder against the frexp-based double one, across
    // the whole float range the merge can produce, and its edges.
    std::vector<float> values = {0.0f, -0.0f, -1.0f, 1e-32f, 1.0001e-32f, 1e-20f, 0.25f, 0.5f, 1.0f, 255.0f / 256,
                                 1e9f, 1.7e38f, std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max()};
    uint32_t state = 2463534242u;
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        float f;
        std::memcpy(&f, &state, sizeof f);
        values.push_back(std::fabs(f));
    }
    for (size_t i = 0; i + 2 < values.size(); ++i) {
        const float a = values[i], b = values[i + 1], c = values[i + 2] * 0.5f;
        ASSERT_EQ(rgbe(vm::encodeRgbe(a, b, c)), rgbe(vm::encodeRgbe(double(a), double(b), double(c)))) << a << " " << b << " " << c;
    }
}
