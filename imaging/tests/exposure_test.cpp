#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Velumetric25Lib.h"
#include "whole_ev.h"

namespace {

// Grey 8-bit images of n pixels each, packed one after the other.
std::vector<uint8_t> greyImages(const std::vector<std::vector<uint8_t>>& images) {
    std::vector<uint8_t> stack;
    for (const auto& im : images) stack.insert(stack.end(), im.begin(), im.end());
    return stack;
}

std::vector<uint8_t> repeated(std::initializer_list<std::pair<uint8_t, int>> runs) {
    std::vector<uint8_t> v;
    for (const auto& r : runs) v.insert(v.end(), static_cast<size_t>(r.second), r.first);
    return v;
}

// A scene of smoothly varying radiance photographed by a gamma-2.2 camera at
// the given exposure factors: grey samples, three per pixel.
template <typename Sample>
std::vector<Sample> gammaBracket(int w, int h, const std::vector<float>& factors) {
    std::vector<Sample> stack;
    for (float f : factors)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double radiance = 0.02 + 0.2 * (x + w * y) / double(w * h);
                const double v = std::min(1.0, std::pow(radiance * f, 1 / 2.2));
                const int q = static_cast<int>(v * 255.0 + 0.5);
                const Sample s = sizeof(Sample) == 2 ? static_cast<Sample>(q * 256 + 77) : static_cast<Sample>(q);
                stack.insert(stack.end(), 3, s);
            }
    return stack;
}

}  // namespace

TEST(MoyImages, MedianOrDarkPercentile) {
    // Mid grey; a dark frame whose median bin is 3 and 95th percentile bin 40.
    const std::vector<uint8_t> mid(16 * 3, 128);
    int32_t out[2] = {-1, -1};
    EXPECT_EQ(moy_images(1, 4, 4, 12, 3, 8, mid.data(), out), 8);
    EXPECT_EQ(out[0], 32768);

    // The dark frame's percentile on the same x 256 scale as every median,
    // so that its ratio to a brighter frame is the true one.
    const auto dark = repeated({{3, 60}, {10, 34}, {40, 6}});
    EXPECT_EQ(moy_images(1, 10, 10, 10, 1, 8, dark.data(), out), 50);
    EXPECT_EQ(out[0], 40 * 256);

    const std::vector<uint16_t> mid16(16, 0x8000);
    EXPECT_EQ(moy_images(1, 4, 4, 4, 1, 16, mid16.data(), out), 8);
    EXPECT_EQ(out[0], 32768);
}

TEST(MoyImages, ImagesStartAtRowLengthTimesHeight) {
    // Rows of 4 samples for 2 pixels: image 1 starts at sample 8.
    const auto stack = repeated({{10, 8}, {200, 8}});
    int32_t out[2] = {};
    moy_images(2, 2, 2, 4, 1, 8, stack.data(), out);
    EXPECT_EQ(out[0], 10 * 256);
    EXPECT_EQ(out[1], 200 * 256);
}

TEST(MoyImages, NothingMeasuredGivesTheTopValue) {
    const std::vector<uint8_t> img(4, 100);
    int32_t out[1] = {};
    EXPECT_EQ(moy_images(1, 2, 2, 2, 1, 12, img.data(), out), 2);
    EXPECT_EQ(out[0], 65536);
    EXPECT_EQ(moy_images(1, 0, 2, 2, 1, 8, img.data(), out), 0);
    EXPECT_EQ(out[0], 65536);
}

TEST(GuessEv, FixedSpacingByBrightness) {
    int32_t bright[] = {30000, 5000, 60000};
    float out[3] = {};
    EXPECT_EQ(guess_ev(0, 3, 1.0f, bright, out), 3);
    EXPECT_EQ(out[2], 2.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(bright[1], 5000);
}

TEST(GuessEv, EstimatedSpacing) {
    // Equal brightness: no spacing; with flag 1 the order replaces the input.
    int32_t equal[] = {5000, 5000};
    float ev[2] = {9, 9};
    guess_ev(1, 2, 0.0f, equal, ev);
    EXPECT_EQ(equal[0], 0);
    EXPECT_EQ(equal[1], 1);
    EXPECT_EQ(ev[0], 0.0f);
    EXPECT_EQ(ev[1], 0.0f);

    // One stop of brightness at mid level 24576 counts as about 1.886 EV.
    int32_t two[] = {16384, 32768};
    float factors[2] = {};
    guess_ev(0, 2, 0.0f, two, factors);
    EXPECT_EQ(factors[0], 1.0f);
    EXPECT_NEAR(std::log2(factors[1]), 1.8 + 0.5 * 1536 / 8960, 1e-5);
}

TEST(GuessEv, NegativeAndZeroBrightness) {
    // -5 is never picked and lands last; brightness below 1 counts as 1.
    int32_t bright[] = {-5, 100, 0};
    float ev[3] = {};
    guess_ev(1, 3, 0.0f, bright, ev);
    EXPECT_EQ(bright[0], 1);
    EXPECT_EQ(bright[1], 2);
    EXPECT_EQ(bright[2], 0);
    EXPECT_EQ(ev[0], 7.0f);  // log2(100) x 1.10 ~ 7.3
    EXPECT_EQ(ev[1], 0.0f);
    EXPECT_EQ(ev[2], 0.0f);
}

TEST(GuessEv, BrightnessAboveTheTableIsNoStep) {
    // 65536 is what moy_images reports when it measured nothing.
    int32_t bright[] = {65536, 65536, 1000};
    float ev[3] = {};
    guess_ev(1, 3, 0.0f, bright, ev);
    EXPECT_EQ(ev[0], 0.0f);
    EXPECT_EQ(ev[1], 0.0f);
    EXPECT_LT(ev[2], -10.0f);
}

TEST(GuessEv, WholeEvRounding) {
    const struct {
        double in, out;
    } cases[] = {{1.5, 2}, {-1.5, -2}, {1.49, 1}, {-1.49, -1}, {0.5, 1}, {-0.2, 0}, {2.0, 2}, {-2.7, -3}};
    for (const auto& c : cases) EXPECT_EQ(vm::roundEvHalfAway(c.in), c.out) << c.in;
}

TEST(Rankvig, OrdersAndSpacesAnEightBitStack) {
    // Greys 100, 200, 50 with a black and a white pixel each, which are skipped.
    const int w = 4, h = 2;
    std::vector<uint8_t> stack;
    for (uint8_t g : {100, 200, 50}) {
        std::vector<uint8_t> im(w * h * 3, g);
        for (int i = 0; i < 3; ++i) {
            im[i] = 0;
            im[3 + i] = 255;
        }
        stack.insert(stack.end(), im.begin(), im.end());
    }
    int32_t order[3] = {}, ev[3] = {};
    // 50 -> 100 at mid 75: 1.65 EV; 100 -> 200 at mid 150: 3.01 EV.
    EXPECT_EQ(rankvig(3, w, h, w * 3, 3, stack.data(), order, ev), -2);
    EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(std::vector<int32_t>(ev, ev + 3), (std::vector<int32_t>{3, 0, -2}));

    // Equal brightness: each pick must be darker, the rest follow by index.
    const auto same = greyImages({std::vector<uint8_t>(8, 100), std::vector<uint8_t>(8, 100),
                                  std::vector<uint8_t>(8, 50)});
    rankvig(3, 8, 1, 8, 1, same.data(), order, ev);
    EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{0, 2, 1}));
}

TEST(GenCourbe, PowerCurve) {
    float out[256];
    EXPECT_EQ(gen_courbe(1000, 1.0f, out), 256);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(out[i], static_cast<float>(i));
    EXPECT_EQ(out[0], 1.0f);
    gen_courbe(2000, 0.5f, out);
    EXPECT_EQ(out[16], 128.0f);
}

TEST(CalcCourbe, RecoversTheGammaOfABracket) {
    const std::vector<float> factors = {1.0f, 2.0f, 4.0f};
    const auto b8 = gammaBracket<uint8_t>(100, 100, factors);
    std::vector<float> t8(256, -1.0f);
    const int32_t g8 = calc_courbe(3, 100, 100, 8, 3, factors.data(), b8.data(), t8.data());
    EXPECT_NEAR(g8, 2200, 60);
    EXPECT_NEAR(std::log(t8[0]) / std::log(200.0), g8 / 1000.0, 0.001);
    EXPECT_EQ(t8[1], 1.0f);
    EXPECT_GT(t8[2], 0.0f);

    // 16-bit samples are measured by their high byte: the same answer.
    const auto b16 = gammaBracket<uint16_t>(100, 100, factors);
    std::vector<float> t16(65536, -1.0f);
    EXPECT_EQ(calc_courbe(3, 100, 100, 16, 3, factors.data(), b16.data(), t16.data()), g8);
    EXPECT_EQ(std::vector<float>(t16.begin(), t16.begin() + 256), t8);
    EXPECT_EQ(t16[256], -1.0f);
}

TEST(CalcCourbe, NoCurveLeavesTheTableAlone) {
    const std::vector<float> factors = {1.0f, 2.0f};
    std::vector<float> table(256, -1.0f);
    // Every grid point clipped in one photograph.
    const auto clipped = greyImages({std::vector<uint8_t>(100, 100), std::vector<uint8_t>(100, 255)});
    EXPECT_EQ(calc_courbe(2, 10, 10, 8, 1, factors.data(), clipped.data(), table.data()), -1);
    // A single usable grid point is not enough either (the last kept one is dropped).
    auto single = greyImages({std::vector<uint8_t>(100, 0), std::vector<uint8_t>(100, 0)});
    single[0] = single[100] = 120;
    EXPECT_EQ(calc_courbe(2, 10, 10, 8, 1, factors.data(), single.data(), table.data()), -1);
    // Identical photographs at different exposures give no usable ratio.
    const auto same = greyImages({std::vector<uint8_t>(100, 120), std::vector<uint8_t>(100, 120)});
    EXPECT_EQ(calc_courbe(2, 10, 10, 8, 1, factors.data(), same.data(), table.data()), 0);
    EXPECT_EQ(table, std::vector<float>(256, -1.0f));
}
