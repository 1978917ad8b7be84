/*
 * Tests the library's blending kernels on small synthetic image stacks built by makeStack, where
 * the images sit one after another with no padding between them. The kernels covered are moyenne
 * (per-sample mean), pauto and paut16 (mask smoothing plus a soft-light stage), hsauto (automatic
 * blend), gqv2, gqv16 and vm_combi_adjust (adjustable Gaussian-weighted blend), and hs2im and
 * hs2b16 (two-image blend). Expected values come from three places: hand-traced arithmetic in the
 * comments, the reference helpers referenceBox and uniformBlend, or the output of a sibling kernel
 * on the same input. Most cases also check that an unsupported depth (12) returns 0 and writes
 * nothing, and that row padding past w*c is left alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "Velumetric25Lib.h"
#include "bracket_fixtures.h"

namespace {

using vmtest::makeStack;
using vmtest::texture;

// Reference clipped box: positions p+lo..p+hi inside 1..n-1; an empty window keeps the value.
std::vector<uint8_t> referenceBox(const std::vector<uint8_t>& m, int w, int h, int hlo, int hhi, int vlo,
                                  int vhi) {
    // The box is separable: a horizontal pass fills across, then a vertical pass averages across
    // into out, so the second loop must run after the first. Averages use integer division and
    // truncate.
    std::vector<uint8_t> across(m.size()), out(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            // Column 0 is excluded by p > 0. With hlo = -2 and hhi = 1 at x = 1, only columns 1
            // and 2 count: (10 + 20) / 2 = 15.
            for (int p = x + hlo; p <= x + hhi; ++p)
                if (p > 0 && p < w) sum += m[y * w + p], ++n;
            // When n is 0, the pixel keeps its value. This happens for w = 1, or when hlo > hhi
            // makes the window empty.
            across[y * w + x] = static_cast<uint8_t>(n ? sum / n : m[y * w + x]);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            // The vertical pass reads the horizontal result, not m. Row 0 is excluded, just as
            // column 0 is.
            for (int p = y + vlo; p <= y + vhi; ++p)
                if (p > 0 && p < h) sum += across[p * w + x], ++n;
            out[y * w + x] = static_cast<uint8_t>(n ? sum / n : across[y * w + x]);
        }
    return out;
}

}  // namespace

// ------------------------------------------------------------------ moyenne

TEST(Average, WorkedExampleBothDepthsAndPaddingUntouched) {
    // The arguments are count 3, w 1, h 1, stride 4, 1 channel and depth 8. The mean (10 + 11 +
    // 13) / 3 = 34 / 3 truncates to 11. The return value is the row count h.
    const std::vector<uint8_t> s8 = {10, 11, 13};
    std::vector<uint8_t> out8(4, 0xEE);
    EXPECT_EQ(moyenne(3, 1, 1, 4, 1, 8, s8.data(), out8.data()), 1);
    EXPECT_EQ(out8, (std::vector<uint8_t>{11, 0xEE, 0xEE, 0xEE}));

    // Here w = 2 and the stride of 4 is counted in samples. Sample 0 is 196604 / 3 = 65534, and
    // sample 1 is 3004 / 3 = 1001. The sums exceed 16 bits, yet the mean stays exact. Samples 2
    // and 3 are padding and keep 7.
    const std::vector<uint16_t> s16 = {65535, 1000, 65535, 1001, 65534, 1003};
    std::vector<uint16_t> out16(4, 7);
    EXPECT_EQ(moyenne(3, 2, 1, 4, 1, 16, s16.data(), out16.data()), 1);
    EXPECT_EQ(out16, (std::vector<uint16_t>{65534, 1001, 7, 7}));
}

TEST(Average, UnsupportedDepthWritesNothing) {
    const std::vector<uint8_t> s = {10, 11, 13};
    std::vector<uint8_t> out(4, 0xEE);
    // Depth 12 returns 0 before any write.
    EXPECT_EQ(moyenne(3, 1, 1, 4, 1, 12, s.data(), out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE));
}

// Image 0 is 10,20,30,40 and image 1 is 20,40,60,80. The means are slot 0 = 15, slot 1 = 30 and
// slot 3 = 60, while slot 2 keeps 0xEE.
TEST(Average, FourChannelsUseFirstMiddleAndLastSlots) {
    // Slots 0, (4-1)/2 = 1 and 3: sample 2 is left alone.
    const std::vector<uint8_t> s = {10, 20, 30, 40, 20, 40, 60, 80};
    std::vector<uint8_t> out(4, 0xEE);
    EXPECT_EQ(moyenne(2, 1, 1, 4, 4, 8, s.data(), out.data()), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{15, 30, 0xEE, 60}));
}

TEST(Average, ManyImagesStayExact) {
    // Large counts take the plain division path; sums near every multiple.
    for (int count : {1, 2, 3, 7, 255, 300}) {
        // Every value lies in 61440..65535, so a 300-image sum reaches about 19.7 million and
        // needs more than 16 bits.
        auto stack = makeStack<uint16_t>(count, 5, 3, 3, [&](int k, int x, int y, int c) {
            return 65535 - ((k * 7919 + x * 31 + y * 17 + c) % 4096);
        });
        std::vector<uint16_t> out(15 * 3);
        // A stride of 15 = 5 * 3 packs the rows with no padding, so out indexes the same way as
        // each image.
        ASSERT_EQ(moyenne(count, 5, 3, 15, 3, 16, stack.data(), out.data()), 3);
        for (size_t i = 0; i < out.size(); ++i) {
            uint64_t sum = 0;
            // Image k starts at k * out.size(), and the uint64 sum gives the exact truncated mean
            // to compare against.
            for (int k = 0; k < count; ++k) sum += stack[k * out.size() + i];
            ASSERT_EQ(out[i], sum / count) << "count " << count << " sample " << i;
        }
    }
}

// ------------------------------------------------------------------ box smoothing (through pauto)

TEST(BoxSmoothing, ColumnZeroNeverEntersAWindow) {
    // pauto with r = 0 smooths with half-width 2: columns x-2 .. x+1, rows y-2 .. y+2.
    struct Case {
        // w and h give the mask size; mask is the input and expected the smoothed result.
        int w, h;
        std::vector<uint8_t> mask, expected;
    };
    // First case, traced with columns x-2..x+1 and column 0 skipped: x=0 sees column 1, giving 10;
    // x=1 sees 1 and 2, giving 15; x=2 sees 1..3, giving 60 / 3 = 20; x=3 sees 1..3, giving 20.
    // With h = 1 the vertical window is empty and values stay.
    const Case cases[] = {
        {4, 1, {90, 10, 20, 30}, {10, 15, 20, 20}},  // one row high: no vertical smoothing
        {1, 4, {90, 10, 20, 30}, {15, 20, 20, 20}},  // one column wide: no horizontal smoothing
        {1, 1, {77}, {77}},
    };
    for (const Case& c : cases) {
        // The image has 4 bytes per mask pixel and is all zeros. Only the in-place smoothed mask
        // is checked.
        std::vector<uint8_t> mask = c.mask, image(c.mask.size() * 4, 0);
        ASSERT_EQ(pauto(0, c.w, c.h, 4 * c.w, 1, mask.data(), image.data()), c.h);
        EXPECT_EQ(mask, c.expected) << c.w << "x" << c.h;
    }
}

// A fixed seed keeps the random masks reproducible.
TEST(BoxSmoothing, MatchesDirectWindowsOnRandomMasks) {
    std::mt19937 rng(7);
    for (auto [w, h, r] :
         {std::tuple{1, 7, 0}, {9, 1, 1}, {13, 11, 0}, {40, 31, 1}, {64, 5, 3}, {7, 9, -1}}) {
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
        for (auto& v : mask) v = static_cast<uint8_t>(rng());
        // d = 4r + 2 gives 2, 6 and 14 for r = 0, 1 and 3. The horizontal window is x-d..x+d-1 and
        // the vertical one is y-d..y+d.
        const int d = 4 * r + 2;
        const auto expected = referenceBox(mask, w, h, -d, d - 1, -d, d);
        std::vector<uint8_t> image(static_cast<size_t>(w) * h, 0);
        // The stride is w with 1 channel, so mask and image have the same layout.
        ASSERT_EQ(pauto(r, w, h, w, 1, mask.data(), image.data()), h);
        EXPECT_EQ(mask, expected) << w << "x" << h << " r " << r;
    }
}

// ------------------------------------------------------------------ pauto / paut16

TEST(MaskStage, SoftLightOfAnEightBitImage) {
    // Uniform mask 128 stays 128; c = 128 gives a = 64, b = 192, (192*128 + 64*127)/255 = 128.
    // c = 40: a = 20, b = 255 - 215*127/255 = 148, (148*40 + 20*215)/255 = 40.
    std::vector<uint8_t> mask(16, 128), image(4 * 12, 0);
    // These are 4x4 pixels, 3 channels and a stride of 12 bytes. Channel 0 is 128, channel 1 is 40
    // and channel 2 stays 0.
    for (int p = 0; p < 16; ++p)
        image[(p / 4) * 12 + (p % 4) * 3 + 0] = 128, image[(p / 4) * 12 + (p % 4) * 3 + 1] = 40;
    // With r = 1, smoothing a uniform mask averages equal values, so it stays 128.
    ASSERT_EQ(pauto(1, 4, 4, 12, 3, mask.data(), image.data()), 4);
    // Mask and image are uniform, so checking the first pixel stands for every pixel.
    EXPECT_EQ(image[0], 128);
    EXPECT_EQ(image[1], 40);
    EXPECT_EQ(image[2], 0);
}

// paut16 blends a 16-bit source under an 8-bit mask and an 8-bit guide into 16-bit output.
TEST(MaskStage, SixteenBitOutputFromGuideAndSource) {
    // g = 128, m = 128, v = 32896: a = 16384/65025, b = 1 - 16129/65025.
    std::vector<uint8_t> mask(4, 128), guide(4 * 3, 128);
    // 32896 is 128 * 257, the 16-bit counterpart of the 8-bit guide value 128. Samples 6 and 7 of
    // each 8-sample row are padding and must keep 9.
    std::vector<uint16_t> source(4 * 3, 32896), out(2 * 8, 9);
    ASSERT_EQ(paut16(0, 2, 2, 8, 3, mask.data(), guide.data(), source.data(), out.data()), 2);
    const float a = 16384.0f / 65025.0f, b = 1.0f - 16129.0f / 65025.0f;
    // The expected value is computed in float, as in the kernel's formula, and then pinned to
    // 32960 so that a change in rounding shows up.
    const auto expected = static_cast<uint16_t>(32896.0f * b + (65535.0f - 32896.0f) * a);
    EXPECT_EQ(expected, 32960);
    EXPECT_EQ(out, (std::vector<uint16_t>{32960, 32960, 32960, 32960, 32960, 32960, 9, 9,  //
                                          32960, 32960, 32960, 32960, 32960, 32960, 9, 9}));
}

// ------------------------------------------------------------------ hsauto

TEST(AutomaticBlend, MeanPixelUnderMidMask) {
    // Means (125, 128, 125): L = 32549, mask 255 - 127 = 128; slot value 128 under
    // mask 128 gives 127, slot value 125 gives 124.
    const int w = 6, h = 5, c = 3;
    // Two identical images: channel 1 is 128 and the other two channels are 125.
    auto stack = makeStack<uint8_t>(2, w, h, c, [](int, int, int, int ch) { return ch == 1 ? 128 : 125; });
    // The stride is 20 bytes, but w * c = 18, so bytes 18 and 19 of each row are padding.
    std::vector<uint8_t> out(static_cast<size_t>(h) * 20, 0xEE);
    // The arguments are count, w, h, stride, depth 8, channels, stack and out.
    ASSERT_EQ(hsauto(2, w, h, 20, 8, c, stack.data(), out.data()), h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(out[y * 20 + x * 3 + 0], 124);
            EXPECT_EQ(out[y * 20 + x * 3 + 1], 127);
            EXPECT_EQ(out[y * 20 + x * 3 + 2], 124);
        }
        EXPECT_EQ(out[y * 20 + 18], 0xEE);
        EXPECT_EQ(out[y * 20 + 19], 0xEE);
    }
    // The smoothed mask is left over the stack's first bytes.
    EXPECT_EQ(std::vector<uint8_t>(stack.begin(), stack.begin() + w * h), std::vector<uint8_t>(w * h, 128));
}

TEST(AutomaticBlend, SixteenBitMaskUsesTheHighPart) {
    // Means (32000, 32768, 32000): L >> 16 = 127, mask 128; slot 32768:
    // a = 64, b = 255 - ((32767 * 127) >> 16) = 192, (192*32768 + 64*32767) >> 8 = 32767.
    const int w = 3, h = 3, c = 3;
    // A single 16-bit image; the stride below is counted in samples.
    auto stack =
        makeStack<uint16_t>(1, w, h, c, [](int, int, int, int ch) { return ch == 1 ? 32768 : 32000; });
    std::vector<uint16_t> out(static_cast<size_t>(w) * h * c);
    ASSERT_EQ(hsauto(1, w, h, w * c, 16, c, stack.data(), out.data()), h);
    // The mask stays 8-bit even for 16-bit input. Byte 4 of the stack is the mask of the centre
    // pixel (1,1).
    EXPECT_EQ(reinterpret_cast<uint8_t*>(stack.data())[4], 128);
    // Sample 4 * 3 + 1 is channel 1 of the centre pixel.
    EXPECT_EQ(out[4 * 3 + 1], 32767);
}

TEST(AutomaticBlend, OneChannelGivesThePlainMean) {
    // Values are 10k + x + y for k = 0..2. The sum is 30 + 3(x + y), so the mean is 10 + x + y;
    // for example, pixel (0,0) gives 30 / 3 = 10.
    auto stack = makeStack<uint8_t>(3, 4, 4, 1, [](int k, int x, int y, int) { return 10 * k + x + y; });
    std::vector<uint8_t> out(16);
    ASSERT_EQ(hsauto(3, 4, 4, 4, 8, 1, stack.data(), out.data()), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 4 + x], (30 + 3 * (x + y)) / 3);
}

TEST(AutomaticBlend, MaskHalfWidthGrowsWithImageCount) {
    // One white pixel in black images: its mask value 0 reaches the smoothed
    // mask of columns x0-d+1 .. x0+d, with d = 4 * count + 2.
    const int w = 64, h = 3, x0 = 30;
    for (int count : {1, 2, 3}) {
        // d is 6, 10 and 14 for counts 1, 2 and 3.
        const int d = 4 * count + 2;
        // Column x0 is white and everything else is black. Black pixels carry mask 255 and the
        // white column carries 0.
        auto stack =
            makeStack<uint8_t>(count, w, h, 3, [&](int, int x, int, int) { return x == x0 ? 255 : 0; });
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
        ASSERT_EQ(hsauto(count, w, h, w * 3, 8, 3, stack.data(), out.data()), h);
        for (int x = 0; x < w; ++x) {
            // A window x-d..x+d-1 contains x0 exactly when x0-d+1 <= x <= x0+d. For count 1 that
            // is columns 25..36.
            const bool reached = x >= x0 - d + 1 && x <= x0 + d;
            // stack[w + x] is row 1 of the w-wide mask left in the stack.
            EXPECT_EQ(stack[w + x] < 255, reached) << "count " << count << " column " << x;
        }
    }
}

TEST(AutomaticBlend, UnsupportedDepthWritesNothing) {
    // Depth 12 is rejected with 0, and the output keeps 0xEE.
    std::vector<uint8_t> stack(12, 100), out(12, 0xEE);
    EXPECT_EQ(hsauto(1, 2, 2, 6, 12, 3, stack.data(), out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(12, 0xEE));
}

// ------------------------------------------------------------------ gqv2 / gqv16 / vm_combi_adjust

namespace {

// Expected blend of uniform images: the mask M is uniform, so every pixel is
// the weighted mean with the weights of the adjustable blend.
int uniformBlend(const std::vector<int>& values, const std::vector<int>& rank, const std::vector<int>& target,
                 float strength) {
    const int n = static_cast<int>(values.size());
    // Summing 2v and dividing by 2n gives the truncated mean. For {50, 200}, 500 / 4 = 125.
    int mask = 0;
    for (int v : values) mask += 2 * v;
    mask /= 2 * n;
    // The base width depends on the count: 0.6 for 2 images, 0.45 for 4, 0.4 for 5 or more, and
    // 0.5 for 1 or 3.
    const float base = n == 2 ? 0.6f : n == 4 ? 0.45f : n >= 5 ? 0.4f : 0.5f;
    // Weights apply to offsets from the minimum, and the minimum is added back at the end.
    const int low = *std::min_element(values.begin(), values.end());
    double acc = 0, ws = 0;
    for (int k = 0; k < n; ++k) {
        // d centres the ranks. For n = 3 the ranks 0,1,2 give -1, 0, 1. For n = 2 they give -0.5,
        // 0.5, which the next line pushes to -1, +1; n = 4 gives -2, -1, 1, 2.
        float d = static_cast<float>(rank[k] + 1) - static_cast<float>(n + 1) / 2.0f;
        if (n % 2 == 0) d = d < 0 ? d - 0.5f : d + 0.5f;
        // strength widens or narrows each image's curve by its rank; s = 0.6 and strength 0 give
        // sigma = 183.6.
        const float s = base - d * strength, sigma = 2.0f * s * s * 255.0f;
        const float q = static_cast<float>(mask - target[k]) / sigma;
        // Traced for {50, 200} at strength 0: (125 - 255) / 183.6 gives a weight of 0.606, and 125
        // / 183.6 gives 0.629.
        const float wk = std::exp(-(q * q));
        acc += wk * (values[k] - low);
        ws += wk;
    }
    // Continuing that trace: 50 + 0.629 * 150 / 1.235 = 50 + 76.4, which truncates to 126.
    return static_cast<int>(low + acc / ws);
}

}  // namespace

TEST(AdjustableBlend, TargetsAndRanksOfDistinctImages) {
    struct Case {
        std::vector<int> values, rank, target;
    };
    // Darkest image: target 255; the others 0. Brightest: rank 0.
    const Case cases[] = {
        {{50, 200}, {1, 0}, {255, 0}},
        {{200, 50}, {0, 1}, {0, 255}},
        {{120, 40, 220}, {1, 2, 0}, {0, 255, 0}},
        {{30, 60, 90, 120, 150}, {4, 3, 2, 1, 0}, {255, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (float strength : {0.0f, 0.1f, -0.15f}) {
            const int n = static_cast<int>(c.values.size()), w = 9, h = 7;
            auto stack = makeStack<uint8_t>(n, w, h, 3, [&](int k, int, int, int) { return c.values[k]; });
            std::vector<uint8_t> out(static_cast<size_t>(h) * 28, 0xEE);
            // The arguments are strength, radius 3, n, w, h, stride 28 (one byte past w * 3),
            // channels, stack and out. Uniform images make the mask uniform, so the radius cannot
            // change the result.
            ASSERT_EQ(gqv2(strength, 3, n, w, h, 28, 3, stack.data(), out.data()), h);
            const int expected = uniformBlend(c.values, c.rank, c.target, strength);
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < w * 3; ++i)
                    ASSERT_EQ(out[y * 28 + i], expected) << c.values[0] << " " << strength;
        }
}

TEST(AdjustableBlend, IdenticalImagesBlendToThemselves) {
    const int w = 64, h = 48;
    for (int n : {2, 3, 5, 7}) {
        // Every sample value, in flat patches and in texture.
        auto one = makeStack<uint8_t>(1, w, h, 3, [](int, int x, int y, int c) {
            // The left 20 columns form 2-pixel flat patches that step through every value; the
            // right part is textured.
            return x < 20 ? (y * 16 + x / 2 + c) % 256 : (x * 7 + y * 13 + c * 5) % 256;
        });
        std::vector<uint8_t> stack;
        for (int k = 0; k < n; ++k) stack.insert(stack.end(), one.begin(), one.end());
        std::vector<uint8_t> out(one.size());
        // Blending n copies of one image must reproduce it exactly in flat and textured areas
        // alike.
        ASSERT_EQ(gqv2(0.15f, 4, n, w, h, w * 3, 3, stack.data(), out.data()), h);
        EXPECT_EQ(out, one) << n << " images";
        std::vector<uint16_t> s16(stack.begin(), stack.end()), o16(one.size());
        // v * 257 maps 0..255 onto 0..65535, with 255 * 257 = 65535.
        for (auto& v : s16) v = static_cast<uint16_t>(v * 257);
        // The first argument, 16, selects 16-bit output.
        ASSERT_EQ(gqv16(16, 0.15f, 4, n, w, h, w * 3, 3, s16.data(), o16.data()), h);
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_EQ(o16[i], one[i] * 257) << n << " images, sample " << i;
    }
}

TEST(AdjustableBlend, OneImageComesBackUnchanged) {
    // gqv2 copies a single image; gqv16 sends it through the blend, whose
    // only weight leaves every sample as it was.
    auto stack = makeStack<uint8_t>(1, 6, 4, 3, texture);
    std::vector<uint8_t> out(6 * 4 * 3);
    ASSERT_EQ(gqv2(0.1f, 5, 1, 6, 4, 18, 3, stack.data(), out.data()), 4);
    EXPECT_EQ(out, stack);
    auto s16 =
        makeStack<uint16_t>(1, 6, 4, 3, [](int k, int x, int y, int c) { return texture(k, x, y, c) * 251; });
    std::vector<uint16_t> o16(s16.size());
    ASSERT_EQ(gqv16(16, 0.1f, 5, 1, 6, 4, 18, 3, s16.data(), o16.data()), 4);
    EXPECT_EQ(o16, s16);
}

// Each 16-bit sample has the 8-bit value in its high byte and a varying low byte. 8-bit output
// must depend only on the high byte.
TEST(AdjustableBlend, SixteenBitSourceWithEightBitOutputMatchesEightBit) {
    const int w = 23, h = 17, c = 3;
    for (int n : {2, 3, 4}) {
        auto s8 = makeStack<uint8_t>(n, w, h, c, texture);
        auto s16 = makeStack<uint16_t>(n, w, h, c, [](int k, int x, int y, int ch) {
            return texture(k, x, y, ch) * 256 + (x * 7 + y) % 256;
        });
        // The stride of 72 bytes leaves 3 padding bytes after 23 * 3 = 69.
        std::vector<uint8_t> o8(static_cast<size_t>(h) * 72), o16(o8.size());
        ASSERT_EQ(gqv2(0.12f, 4, n, w, h, 72, c, s8.data(), o8.data()), h);
        // An output depth of 8 writes bytes into the uint8_t buffer even though the source is
        // 16-bit.
        ASSERT_EQ(gqv16(8, 0.12f, 4, n, w, h, 72, c, s16.data(), o16.data()), h);
        EXPECT_EQ(o8, o16) << n << " images";
    }
}

TEST(AdjustableBlend, SixteenBitOutputKeepsFullPrecision) {
    // Two uniform images: the 16-bit blend is the weighted mean of the full
    // values, the 8-bit one that of the high bytes.
    const int w = 8, h = 8;
    // 12850 = 50 * 257 and 51400 = 200 * 257, so the high bytes are 50 and 200, matching the first
    // case of the adjustable-blend table.
    auto s16 = makeStack<uint16_t>(2, w, h, 1, [](int k, int, int, int) { return k ? 51400 : 12850; });
    std::vector<uint16_t> out(static_cast<size_t>(w) * h);
    ASSERT_EQ(gqv16(16, 0.0f, 2, 2, w, h, w, 1, s16.data(), out.data()), h);
    const int eightBit = uniformBlend({50, 200}, {1, 0}, {255, 0}, 0.0f);
    for (uint16_t v : out) {
        // The full 16-bit value is expected, not the 8-bit result left unscaled.
        EXPECT_GT(v, 255 * 100);
        EXPECT_EQ(v >> 8, eightBit);
    }
}

TEST(AdjustableBlend, CombiClampsItsParameters) {
    const int w = 30, h = 20, c = 3, n = 3;
    auto s8 = makeStack<uint8_t>(n, w, h, c, texture);
    auto run = [&](auto call) {
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * c, 0xEE);
        EXPECT_EQ(call(out.data()), h);
        return out;
    };
    // radius2 and radius5 are the direct gqv2 results that vm_combi_adjust must reproduce.
    const auto radius2 = run([&](uint8_t* o) { return gqv2(0.1f, 2, n, w, h, w * c, c, s8.data(), o); });
    const auto radius5 = run([&](uint8_t* o) { return gqv2(0.1f, 5, n, w, h, w * c, c, s8.data(), o); });
    // Without this, the equality checks below could pass for any radius.
    ASSERT_NE(radius2, radius5) << "the radius must matter for this fixture";
    // Radii 1, 11 and -4 all behave like radius 2, while 5 is passed through.
    for (int radius : {1, 11, -4})
        EXPECT_EQ(run([&](uint8_t* o) {
                      return vm_combi_adjust(0.1f, radius, n, w, h, w * c, c, 8, s8.data(), o);
                  }),
                  radius2)
            << radius;
    EXPECT_EQ(run([&](uint8_t* o) { return vm_combi_adjust(0.1f, 5, n, w, h, w * c, c, 8, s8.data(), o); }),
              radius5);
    // Strength 0.5 behaves like the limit 0.1667.
    const auto strongest = run([&](uint8_t* o) { return gqv2(0.1667f, 4, n, w, h, w * c, c, s8.data(), o); });
    EXPECT_EQ(run([&](uint8_t* o) { return vm_combi_adjust(0.5f, 4, n, w, h, w * c, c, 8, s8.data(), o); }),
              strongest);

    auto s16 = makeStack<uint16_t>(n, w, h, c,
                                   [](int k, int x, int y, int ch) { return texture(k, x, y, ch) * 257; });
    std::vector<uint16_t> direct(static_cast<size_t>(w) * h * c), combi(direct.size());
    // Strength -3.0 behaves like -0.1667, and radius 0 like 2, for 16-bit output.
    ASSERT_EQ(gqv16(16, -0.1667f, 2, n, w, h, w * c, c, s16.data(), direct.data()), h);
    ASSERT_EQ(vm_combi_adjust(-3.0f, 0, n, w, h, w * c, c, 16, s16.data(), combi.data()), h);
    EXPECT_EQ(direct, combi);

    std::vector<uint8_t> untouched(static_cast<size_t>(w) * h * c, 0xEE);
    // Depth 12 makes both calls return 0, and the guard values confirm nothing was written.
    EXPECT_EQ(vm_combi_adjust(0.1f, 4, n, w, h, w * c, c, 12, s8.data(), untouched.data()), 0);
    EXPECT_EQ(gqv16(12, 0.1f, 4, n, w, h, w * c, c, s16.data(), untouched.data()), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(untouched.size(), 0xEE));
}

TEST(AdjustableBlend, ZeroWidthCurveKeepsItsImageAtTheTarget) {
    // Two images, the darker (rank 1, d = +1) gets s = 0.6 - 0.6 = 0. Where
    // both are white the mask is 255, the darker image's target: its weight
    // is 1 there (not 0/0), and the result stays white.
    const int w = 16, h = 16;
    // The top 8 rows are white in both images. Below them, image 0 is 0 and image 1 is 100, so
    // image 0 is the darker one.
    auto stack =
        makeStack<uint8_t>(2, w, h, 1, [](int k, int, int y, int) { return y < 8 ? 255 : (k ? 100 : 0); });
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    ASSERT_EQ(gqv2(0.6f, 2, 2, w, h, w, 1, stack.data(), out.data()), h);
    // Row 2 lies inside the white band, where the mask matches the darker image's target of 255.
    for (int x = 0; x < w; ++x) EXPECT_EQ(out[2 * w + x], 255) << x;
    std::vector<uint16_t> s16(stack.begin(), stack.end()), o16(out.size());
    for (auto& v : s16) v = static_cast<uint16_t>(v * 257);
    // The 16-bit path must handle the zero-width curve the same way and give 65535.
    ASSERT_EQ(gqv16(16, 0.6f, 2, 2, w, h, w, 1, s16.data(), o16.data()), h);
    for (int x = 0; x < w; ++x) EXPECT_EQ(o16[2 * w + x], 65535) << x;
}

TEST(AdjustableBlend, RankingWithoutAQualifyingFirstImage) {
    // All black: no sum is above 0. Bright grey images: one-channel sums count
    // each sample three times and reach the starting limit. Both must blend,
    // and grey images must blend like the same images in three equal channels.
    const int w = 50, h = 50;
    // Three all-black one-channel images.
    auto black = makeStack<uint8_t>(3, w, h, 1, [](int, int, int, int) { return 0; });
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0xEE);
    ASSERT_EQ(gqv2(0.1f, 3, 3, w, h, w, 1, black.data(), out.data()), h);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));

    // Values reach at most 150 + 80 + 8 = 238, so they fit in 8 bits.
    auto grey = [](int k, int x, int y, int) { return 150 + 40 * k + (x + y) % 9; };
    auto g1 = makeStack<uint8_t>(3, w, h, 1, grey);
    auto g3 = makeStack<uint8_t>(3, w, h, 3, grey);
    std::vector<uint8_t> o1(static_cast<size_t>(w) * h), o3(o1.size() * 3);
    ASSERT_EQ(gqv2(0.1f, 3, 3, w, h, w, 1, g1.data(), o1.data()), h);
    ASSERT_EQ(gqv2(0.1f, 3, 3, w, h, 3 * w, 3, g3.data(), o3.data()), h);
    // Only channel 0 of the three-channel output is compared, and it must equal the one-channel
    // result.
    for (size_t p = 0; p < o1.size(); ++p) ASSERT_EQ(o1[p], o3[3 * p]) << p;
}

// ------------------------------------------------------------------ hs2im / hs2b16

TEST(TwoImages, MaskFromTheDarkImage) {
    // Dark image: value v in the left 40 columns (slot sum 3v), 0 on the right;
    // bright image: 200 on the left, 255 on the right. Far from the edge of
    // the region the mask is that of slot sum 3v: 204 -> 128, 0 -> 50, 765 -> 255.
    struct Case {
        int v, mask;
    };
    // Each case pairs a dark value v with the mask it yields.
    const Case cases[] = {{68, 128}, {0, 50}, {255, 255}};
    const int w = 64, h = 8, c = 3;
    for (const Case& cs : cases) {
        // Image 0 is the dark one and image 1 the bright one. The edge of the region is at column
        // 40.
        auto value = [&](int k, int x, int, int) { return x < 40 ? (k ? 200 : cs.v) : (k ? 255 : 0); };
        auto s8 = makeStack<uint8_t>(2, w, h, c, value);
        auto s16 = makeStack<uint16_t>(2, w, h, c,
                                       [&](int k, int x, int y, int ch) { return value(k, x, y, ch) * 257; });
        std::vector<uint8_t> o8(static_cast<size_t>(h) * 200, 0xEE);
        std::vector<uint16_t> o16(static_cast<size_t>(h) * 200, 0xABCD);
        // The arguments are w, h, stride 200 (past 64 * 3 = 192), depth, channels, stack and out;
        // the same call handles 16-bit data when depth is 16.
        ASSERT_EQ(hs2im(w, h, 200, 8, c, s8.data(), o8.data()), h);
        ASSERT_EQ(hs2im(w, h, 200, 16, c, s16.data(), o16.data()), h);
        // Traced for mask 128 and v 68: alpha = 0.5, so 34 + 100 = 134. For mask 50 and v 0: 200 *
        // (1 - 50/256) = 160.9, which truncates to 160.
        const float alpha = cs.mask / 256.0f, beta = 1.0f - alpha;
        const int e8 = static_cast<int>(cs.v * alpha + 200 * beta);
        const int e16 = static_cast<int>(cs.v * 257 * alpha + 200 * 257 * beta);
        for (int y = 0; y < h; ++y) {
            for (int ch = 0; ch < c; ++ch) {
                // Column 15 lies well inside the left region, away from the edge.
                EXPECT_EQ(o8[y * 200 + 15 * c + ch], e8) << "v " << cs.v;
                EXPECT_EQ(o16[y * 200 + 15 * c + ch], e16) << "v " << cs.v;
            }
            // Byte 199 is row padding past the 192 image bytes.
            EXPECT_EQ(o8[y * 200 + 199], 0xEE);
            EXPECT_EQ(o16[y * 200 + 199], 0xABCD);
        }
    }
}

TEST(TwoImages, EqualImagesComeBackUnchanged) {
    const int w = 31, h = 27;
    for (int c : {1, 3}) {
        auto one = makeStack<uint8_t>(1, w, h, c, texture);
        std::vector<uint8_t> stack(one);
        // The stack holds two copies of the same image, so every weighted mean returns the sample
        // unchanged.
        stack.insert(stack.end(), one.begin(), one.end());
        std::vector<uint8_t> out(one.size());
        ASSERT_EQ(hs2im(w, h, w * c, 8, c, stack.data(), out.data()), h);
        EXPECT_EQ(out, one);
    }
}

TEST(TwoImages, UnsupportedDepthWritesNothing) {
    std::vector<uint8_t> stack(2 * 12, 100), out(12, 0xEE);
    // Depth 12 gives 0 and no writes.
    EXPECT_EQ(hs2im(2, 2, 6, 12, 3, stack.data(), out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(12, 0xEE));
}

TEST(TwoImages, SixteenBitTwinWithPaddedRowsMatchesUnpadded) {
    // The mask of hs2b16 sits at unpadded places of its output; padded rows
    // must not overwrite mask bytes still to be read.
    const int w = 37, h = 29, c = 3;
    auto stack = makeStack<uint16_t>(2, w, h, c, [](int k, int x, int y, int ch) {
        // Image 0 lies in 9000..28999 and image 1 in 40000..59999.
        return (k ? 40000 : 9000) + ((x * 1237 + y * 4099 + ch * 333) % 20000);
    });
    std::vector<uint16_t> packed(static_cast<size_t>(w) * h * c);
    ASSERT_EQ(hs2b16(w, h, w * c, c, stack.data(), packed.data()), h);
    for (int stride : {w * c + 1, w * c + 13, 2 * w * c}) {
        // 0x5555 fills the padding so that stray writes would show up in the row comparison.
        std::vector<uint16_t> padded(static_cast<size_t>(stride) * h, 0x5555);
        ASSERT_EQ(hs2b16(w, h, stride, c, stack.data(), padded.data()), h);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * c; ++i)
                ASSERT_EQ(padded[y * stride + i], packed[y * w * c + i])
                    << "stride " << stride << " row " << y;
    }
}

TEST(TwoImages, SixteenBitTwinBlendsTowardTheBrightImageInShadows) {
    // Dark image black: L = 0, mask trunc(-68 * 1.15 + 128) = 49, so every
    // sample is bright * (1 - 49/256), truncated.
    const int w = 8, h = 8;
    // Image 0 is 50000 everywhere and image 1 is black.
    auto stack = makeStack<uint16_t>(2, w, h, 3, [](int k, int, int, int) { return k ? 0 : 50000; });
    std::vector<uint16_t> out(static_cast<size_t>(w) * h * 3);
    ASSERT_EQ(hs2b16(w, h, w * 3, 3, stack.data(), out.data()), h);
    // The result is 50000 * (1 - 49/256) = 40429.7, which truncates to 40429.
    const auto expected = static_cast<uint16_t>(50000.0f * (1.0f - 49.0f / 256.0f));
    EXPECT_EQ(out, std::vector<uint16_t>(out.size(), expected));
}

// ------------------------------------------------------------------ two channels

// A two-channel pixel (grey and alpha, say) has no third sample: no kernel
// may read or write past its pixel. The sanitizer build sees reads beyond the
// exact-size stack; guard bytes after the output show writes in any build.
// Weighted means keep the second sample inside the images' range.
TEST(TwoChannels, EveryKernelStaysInsideItsPixels) {
    // Three images of 40x7 pixels with 2 channels, and a border of 5 for the bordered kernels.
    const int w = 40, h = 7, c = 2, n = 3, border = 5;
    const auto stack = makeStack<uint8_t>(n, w, h, c, [](int k, int x, int y, int ch) {
        return ch == 0 ? 20 + 70 * k + (x + y) % 9 : 230 - 60 * k - (x * y) % 7;
    });
    // normal3's bordered work copy: |v - 128| inside, 0 in the border.
    const int gw = w + 2 * border, gh = h + 2 * border;
    // There are n bordered planes of gw x gh pixels, and the border stays 0.
    std::vector<uint8_t> work(static_cast<size_t>(n) * gw * gh * c, 0);
    for (int k = 0; k < n; ++k)
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * c; ++i)
                work[((static_cast<size_t>(k) * gh + y + border) * gw + border) * c + i] =
                    static_cast<uint8_t>(std::abs(stack[(static_cast<size_t>(k) * h + y) * w * c + i] - 128));
    struct Kernel {
        const char* name;
        // run calls one kernel on a source and output; result is its expected return value; mean
        // selects the range check below.
        std::function<int32_t(const uint8_t*, uint8_t*)> run;
        int32_t result;
        bool mean;
    };
    const Kernel kernels[] = {
        {"gqv2", [&](const uint8_t* s, uint8_t* o) { return gqv2(0.1f, 3, n, w, h, w * c, c, s, o); }, h,
         false},
        {"enhancedp",
         [&](const uint8_t* s, uint8_t* o) { return enhancedp(2, border, n, w, h, w * c, c, s, o); }, h,
         true},
        {"lightp", [&](const uint8_t* s, uint8_t* o) { return lightp(2, border, n, w, h, w * c, c, s, o); },
         h, true},
        {"normal3",
         [&](const uint8_t* s, uint8_t* o) {
             int32_t r = 0;
             // normal3 is called once per row with the row index and the work copy. The test
             // expects w as its return value.
             for (int y = 0; y < h; ++y) r = normal3(2, border, n, w, h, w * c, c, y, work.data(), s, o);
             return r;
         },
         w, true},
        {"hs2im", [&](const uint8_t* s, uint8_t* o) { return hs2im(w, h, w * c, 8, c, s, o); }, h, false},
        {"moyenne", [&](const uint8_t* s, uint8_t* o) { return moyenne(n, w, h, w * c, c, 8, s, o); }, h,
         true},
    };
    // Bytes past w * h * c must keep 0xA5 after every kernel.
    constexpr size_t kGuard = 16;
    for (const Kernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        // The copy is exactly the size of the stack, so any read past it is a read out of bounds.
        const std::vector<uint8_t> exact(stack);  // a fresh copy the size of the stack
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * c + kGuard, 0xA5);
        ASSERT_EQ(kernel.run(exact.data(), out.data()), kernel.result);
        for (size_t i = out.size() - kGuard; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << "guard byte " << i;
        if (!kernel.mean) continue;
        // For mean kernels, sample 1 of each pixel must lie between the smallest and largest image
        // value, with one step of slack below.
        for (int p = 0; p < w * h; ++p) {
            int lo = 255, hi = 0;
            for (int k = 0; k < n; ++k) {
                // The index is image k, pixel p and channel 1.
                const int v = stack[static_cast<size_t>(k) * w * h * c + p * c + 1];
                lo = std::min(lo, v), hi = std::max(hi, v);
            }
            ASSERT_GE(out[p * c + 1], lo - 1) << "pixel " << p;
            ASSERT_LE(out[p * c + 1], hi) << "pixel " << p;
        }
    }
}
