/*
 * Tests the intensive blends: enhancedp (strong) and lightp (weak) over whole images, normal3 row
 * by row, the per-pixel weak weight form3l, and the equal-only variants enhancedpEq and eqOrZero.
 * Most whole-image results are compared with referenceBlend, which spells out the blend in double
 * precision. Each output sample is the per-slot minimum over the images, plus the weighted mean of
 * each image's excess over that minimum. An image's weight falls as the deviations |v - 128|
 * summed over the centre and its rings grow, the rings lying at city-block distances 1, 1 + step,
 * ... up to the border. The ring tests place one outlier and check exactly which pixels see it.
 * The row-by-row tests first build the bordered work copies (deviation bytes, or int16 sum maps)
 * that normal3 and form3l read.
 */
#include "intensive_blending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "Velumetric25Lib.h"
#include "bracket_fixtures.h"

namespace {

using vmtest::makeStack;

// The seed fixes every random draw. Pixels on the first diagonal pattern are 255 and those on the
// second are 0, so some neighbourhoods are clipped and the weights vary between images.
std::vector<uint8_t> randomStack(int count, int w, int h, int c, unsigned seed) {
    std::mt19937 rng(seed);
    // Mostly textured content with clipped patches, so that deviations vary.
    return makeStack<uint8_t>(count, w, h, c, [&](int k, int x, int y, int) {
        if ((x / 5 + y / 3 + k) % 7 == 0) return 255;
        if ((x / 4 + y / 6 + k) % 9 == 0) return 0;
        return static_cast<int>(rng() % 256);
    });
}

// Ring sum from its definition: the value at (x, y) plus the 4h values at
// city-block distance h for h = 1, 1 + step, ... up to the border; 0 outside.
template <class F>
int64_t ringSum(F f, int x, int y, int border, int step) {
    // Ring h has 4h points: for each dy in -h..h, dx = h - |dy|, taken on both sides except when
    // dx is 0. For h = 1 that gives 1 + 2 + 1 = 4 points. With border 20 and step 5 the rings are
    // 1, 6, 11 and 16, since 21 passes the border.
    int64_t sum = f(x, y);
    for (int h = 1; h <= border; h += step)
        for (int dy = -h; dy <= h; ++dy) {
            const int dx = h - std::abs(dy);
            sum += f(x + dx, y + dy);
            if (dx != 0) sum += f(x - dx, y + dy);
        }
    return sum;
}

// The whole-image intensive blend written out plainly; equalOnly (strong):
// ring pixels count only where they equal the centre.
std::vector<uint8_t> referenceBlend(bool strong, int step, int border, int n, int w, int h, int stride, int c,
                                    const std::vector<uint8_t>& stack, bool equalOnly = false) {
    // With one channel, all three slots read sample 0. With four channels, only samples 0 to 2 are
    // blended, so the fourth keeps its 0xEE fill.
    const int slot[3] = {0, c > 1 ? 1 : 0, c > 1 ? 2 : 0};
    auto at = [&](int k, int x, int y, int s) {
        return stack[((static_cast<size_t>(k) * h + y) * w + x) * c + slot[s]];
    };
    // Filled with 0xEE so that row padding and unblended samples compare equal to the bytes the
    // library leaves untouched in its own prefilled output.
    std::vector<uint8_t> out(static_cast<size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double acc[3] = {0, 0, 0}, ws = 0;
            // Blending offsets from the minimum, so the result can never fall below the darkest
            // image's sample.
            int low[3] = {255, 255, 255};
            for (int k = 0; k < n; ++k)
                for (int s = 0; s < 3; ++s) low[s] = std::min<int>(low[s], at(k, x, y, s));
            for (int k = 0; k < n; ++k) {
                auto dev = [&](int s) {
                    return [&, s](int xx, int yy) -> int {
                        // Positions outside the image contribute 0, like the zero border of the
                        // work copies.
                        if (xx < 0 || yy < 0 || xx >= w || yy >= h) return 0;
                        const int v = std::abs(at(k, xx, yy, s) - 128);
                        // In equal-only mode a ring pixel counts only if its deviation equals the
                        // centre's; the centre always counts.
                        return !equalOnly || v == std::abs(at(k, x, y, s) - 128) ? v : 0;
                    };
                };
                double wk;
                if (strong) {
                    const double s0 = ringSum(dev(0), x, y, border, step);
                    const double s1 = c > 1 ? ringSum(dev(1), x, y, border, step) : s0;
                    const double s2 = c > 1 ? ringSum(dev(2), x, y, border, step) : s0;
                    // Strong weight: 1e10 divided by the product of the three per-slot ring sums
                    // plus 1. With one channel, all three sums are the same, so the sum is
                    // effectively cubed.
                    wk = 1e10 / (s0 * s1 * s2 + 1.0);
                } else {
                    auto sum = [&](int xx, int yy) {
                        return dev(0)(xx, yy) + dev(1)(xx, yy) + dev(2)(xx, yy);
                    };
                    // Weak weight: 1e6 divided by one ring sum, over the three slots' deviations
                    // added together, plus 1.
                    wk = 1e6 / (static_cast<double>(ringSum(sum, x, y, border, step)) + 1.0);
                }
                ws += wk;
                for (int s = 0; s < 3; ++s) acc[s] += wk * (at(k, x, y, s) - low[s]);
            }
            for (int s = 0; s < 3; ++s) {
                // Values of 255 and above are clamped; the cast truncates the rest, so 191.5 is
                // stored as 191.
                const double v = low[s] + acc[s] / ws;
                out[static_cast<size_t>(y) * stride + x * c + slot[s]] =
                    static_cast<uint8_t>(v >= 255 ? 255 : v);
            }
        }
    return out;
}

int cityBlock(int x0, int y0, int x1, int y1) {
    return std::abs(x0 - x1) + std::abs(y0 - y1);
}

// Distances the blend looks at: 0 for the centre, then 1, 1 + step, ... up to the border.
std::set<int> ringDistances(int border, int step) {
    std::set<int> d = {0};
    for (int h = 1; h <= border; h += step) d.insert(h);
    return d;
}

}  // namespace

TEST(IntensiveBlend, EqOrZeroKeepsOnlyEqualValues) {
    const struct {
        int32_t a, b, expected;
    } cases[] = {{72, 72, 72}, {72, 71, 0}, {0, 5, 0}, {128, 0, 0}, {0, 0, 0}, {-3, -3, -3}};
    for (const auto& c : cases) EXPECT_EQ(vm::eqOrZero(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

// The strong blend whose rings count only pixels equal to the centre: its
// definition, and not the plain strong blend, on textured brackets.
TEST(IntensiveBlend, EqualOnlyStrongBlendMatchesItsDefinition) {
    struct Case {
        int n, w, h, c, step, border;
    } cases[] = {{2, 23, 17, 3, 2, 6}, {3, 19, 13, 4, 3, 7}, {2, 15, 11, 1, 1, 4}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(::testing::Message() << cs.n << " images " << cs.w << "x" << cs.h << "x" << cs.c);
        // Few levels, so that equal neighbours are common.
        auto stack = makeStack<uint8_t>(cs.n, cs.w, cs.h, cs.c, [&](int k, int x, int y, int ch) {
            // Four levels between 100 and 160, so neighbours with equal deviations are frequent
            // and the equal-only rule changes the weights.
            return 100 + 20 * ((x / 2 + y / 3 + k * 5 + ch) % 4);
        });
        // Three samples of padding per row must stay 0xEE, both in the library's output and in the
        // reference.
        const int stride = cs.w * cs.c + 3;
        std::vector<uint8_t> eq(static_cast<size_t>(stride) * cs.h, 0xEE), plain(eq);
        ASSERT_EQ(
            vm::enhancedpEq(cs.step, cs.border, cs.n, cs.w, cs.h, stride, cs.c, stack.data(), eq.data()),
            cs.h);
        ASSERT_EQ(enhancedp(cs.step, cs.border, cs.n, cs.w, cs.h, stride, cs.c, stack.data(), plain.data()),
                  cs.h);
        const auto expected =
            referenceBlend(true, cs.step, cs.border, cs.n, cs.w, cs.h, stride, cs.c, stack, true);
        for (int y = 0; y < cs.h; ++y)
            for (int i = 0; i < cs.w * cs.c; ++i) {
                const size_t at = static_cast<size_t>(y) * stride + i;
                ASSERT_EQ(eq[at], expected[at]) << "row " << y << " sample " << i;
            }
        // Checks that the equal-only rule actually changes the result on this input.
        EXPECT_NE(eq, plain);
    }
}

TEST(IntensiveBlend, StrongBlendSeesExactlyTheRings) {
    // Image 0 is mid-grey except one white pixel Q; image 1 deviates in slot 0
    // only, so its weight is always 1e10. Where Q lies on a ring of P, image 0
    // loses its weight and slot 0 becomes 254, elsewhere (128 + 255) / 2 = 191.
    const int w = 45, h = 45, qx = 22, qy = 22;
    for (auto [border, step] : {std::pair{20, 5}, {20, 2}, {9, 4}}) {
        const std::set<int> rings = ringDistances(border, step);
        if (border == 20 && step == 5) {
            EXPECT_EQ(rings, (std::set<int>{0, 1, 6, 11, 16}));
        }
        auto stack = makeStack<uint8_t>(2, w, h, 3, [&](int k, int x, int y, int ch) {
            if (k == 1) return ch == 0 ? 255 : 128;
            return x == qx && y == qy ? 255 : 128;
        });
        // The stride is exactly w * 3, so this output has no padding.
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
        ASSERT_EQ(enhancedp(step, border, 2, w, h, w * 3, 3, stack.data(), out.data()), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (x == qx && y == qy) continue;
                const bool onRing = rings.count(cityBlock(x, y, qx, qy)) > 0;
                ASSERT_EQ(out[(y * w + x) * 3], onRing ? 254 : 191) << x << "," << y << " border " << border;
                ASSERT_EQ(out[(y * w + x) * 3 + 1], 128);
            }
    }
}

TEST(IntensiveBlend, WeakWeightSeesExactlyTheRings) {
    // A sum map of two bordered images; image 1 holds a single 1 at Q.
    const int w = 30, h = 26, border = 20, row = w + 2 * border, size = row * (h + 2 * border);
    // Q is given in bordered coordinates, like the x and y passed to form3l.
    const int qx = 11 + border, qy = 14 + border;
    std::vector<int16_t> map(2 * size, 0);
    map[size + qy * row + qx] = 1;
    for (int step : {5, 2}) {
        const std::set<int> rings = ringDistances(border, step);
        for (int y = border; y < h + border; ++y)
            for (int x = border; x < w + border; ++x) {
                // form3l returns 1/(ring sum + 1): 1.0 over image 0, which is all zeros, and 0.5
                // over image 1 wherever the single 1 at Q lies on a ring.
                EXPECT_EQ(form3l(step, border, 0, row, x, y, map.data()), 1.0);
                const double expected = rings.count(cityBlock(x, y, qx, qy)) ? 0.5 : 1.0;
                ASSERT_EQ(form3l(step, border, size, row, x, y, map.data()), expected) << x << "," << y;
            }
    }
}

TEST(IntensiveBlend, WholeImageRunsMatchTheirDefinition) {
    struct Case {
        int w, h, c, n, border, step;
    };
    const Case cases[] = {
        {45, 45, 3, 3, 20, 5},                        // the application's finest setting
        {37, 23, 1, 2, 20, 2},                        // batch setting, one channel
        {40, 100, 3, 2, 6, 1},                        // several strips
        {9, 5, 3, 2, 20, 5},                          // image smaller than the border
        {1, 17, 3, 2, 6, 1},                          // one pixel wide
        {17, 1, 3, 3, 7, 3},                          // one pixel high
        {1, 1, 3, 2, 20, 5},                          // one pixel
        {30, 30, 3, 2, 0, 5},                         // no rings: the centre only
        {64, 40, 3, 3, 90, 5},                        // the application's coarsest setting
        {50, 3, 3, 2, 40, 7},  {21, 19, 4, 2, 9, 2},  // four channels: slots 0, 1, 2
        {33, 150, 1, 3, 3, 1},                        // many strips, one channel
    };
    for (const Case& cs : cases) {
        const int stride = cs.w * cs.c + 3;
        // The seed depends on the case, so the cases use different stacks.
        const auto stack = randomStack(cs.n, cs.w, cs.h, cs.c, cs.w * 131 + cs.border);
        for (bool strong : {true, false}) {
            std::vector<uint8_t> out(static_cast<size_t>(stride) * cs.h, 0xEE);
            const int32_t rows =
                strong
                    ? enhancedp(cs.step, cs.border, cs.n, cs.w, cs.h, stride, cs.c, stack.data(), out.data())
                    : lightp(cs.step, cs.border, cs.n, cs.w, cs.h, stride, cs.c, stack.data(), out.data());
            ASSERT_EQ(rows, cs.h);
            EXPECT_EQ(out, referenceBlend(strong, cs.step, cs.border, cs.n, cs.w, cs.h, stride, cs.c, stack))
                << (strong ? "strong " : "weak ") << cs.w << "x" << cs.h << " border " << cs.border
                << " step " << cs.step;
        }
    }
}

// The largest city-block distance inside a w × h image is w + h - 2, so any border from w + h
// upward sees the same pixels. Border 100000 must therefore match border w + h exactly.
TEST(IntensiveBlend, HugeBorderStaysExact) {
    // Ring sums past 2^24 would lose precision in single-precision totals;
    // rings beyond the image hold nothing.
    const int w = 260, h = 1, n = 2;
    const auto stack = randomStack(n, w, h, 1, 5);
    for (bool strong : {true, false}) {
        std::vector<uint8_t> out(w, 0xEE), capped(w, 0xEE);
        // The two blends share one signature, so either can be chosen as a function value.
        ASSERT_EQ((strong ? enhancedp : lightp)(1, 100000, n, w, h, w, 1, stack.data(), out.data()), h);
        ASSERT_EQ((strong ? enhancedp : lightp)(1, w + h, n, w, h, w, 1, stack.data(), capped.data()), h);
        EXPECT_EQ(out, capped);
        EXPECT_EQ(out, referenceBlend(strong, 1, w + h, n, w, h, w, 1, stack));
    }
}

TEST(IntensiveBlend, OutOfRangeStepsEndTheirRings) {
    // A step below 1 would never reach the border: it counts as 1. A step
    // past the border leaves ring 1 alone.
    const auto stack = randomStack(2, 12, 10, 3, 3);
    // Output is 10 rows of stride 36 (12 pixels × 3 channels), with no padding.
    auto run = [&](int step) {
        std::vector<uint8_t> out(360);
        EXPECT_EQ(lightp(step, 6, 2, 12, 10, 36, 3, stack.data(), out.data()), 10);
        return out;
    };
    EXPECT_EQ(run(0), run(1));
    EXPECT_EQ(run(-5), run(1));
    // A step of 6 with border 6 stops after ring 1, which is the same ring set a huge step gives.
    EXPECT_EQ(run(2147483647), run(6));
    EXPECT_EQ(run(6), referenceBlend(false, 6, 6, 2, 12, 10, 36, 3, stack));
}

namespace {

// Bordered work copies as the application builds them for its row-by-row runs.
std::vector<uint8_t> deviationCopy(const std::vector<uint8_t>& stack, int n, int w, int h, int c,
                                   int border) {
    // Builds n bordered images of c-sample pixels holding |v - 128|, with a zero border of
    // `border` pixels on each side. The inner loop copies all c samples of a row at once.
    const int gw = w + 2 * border, gh = h + 2 * border;
    std::vector<uint8_t> work(static_cast<size_t>(n) * gw * gh * c, 0);
    for (int k = 0; k < n; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * c; ++x)
                work[((static_cast<size_t>(k) * gh + y + border) * gw + border) * c + x] =
                    static_cast<uint8_t>(std::abs(stack[(static_cast<size_t>(k) * h + y) * w * c + x] - 128));
    return work;
}

// One int16 per bordered pixel, the summed deviation of slots 0 to 2, at most 3 · 128 = 384.
std::vector<int16_t> sumMap(const std::vector<uint8_t>& stack, int n, int w, int h, int c, int border) {
    const int gw = w + 2 * border, gh = h + 2 * border;
    const int slot[3] = {0, c > 1 ? 1 : 0, c > 1 ? 2 : 0};
    std::vector<int16_t> map(static_cast<size_t>(n) * gw * gh, 0);
    for (int k = 0; k < n; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* px = &stack[((static_cast<size_t>(k) * h + y) * w + x) * c];
                map[(static_cast<size_t>(k) * gh + y + border) * gw + x + border] = static_cast<int16_t>(
                    std::abs(px[slot[0]] - 128) + std::abs(px[slot[1]] - 128) + std::abs(px[slot[2]] - 128));
            }
    return map;
}

}  // namespace

TEST(IntensiveBlend, RowByRowRunsMatchWholeRuns) {
    const int w = 53, h = 31, n = 3;
    for (int c : {3, 1})
        for (auto [border, step] : {std::pair{20, 5}, {20, 2}, {40, 5}}) {
            const int stride = w * c + 1;
            const auto stack = randomStack(n, w, h, c, 17 * border + step + c);

            // Strong: normal3 per row against enhancedp; both blend the same
            // weights, one in single and one in double precision.
            std::vector<uint8_t> whole(static_cast<size_t>(stride) * h, 0xEE), rows(whole.size(), 0xEE);
            ASSERT_EQ(enhancedp(step, border, n, w, h, stride, c, stack.data(), whole.data()), h);
            const auto work = deviationCopy(stack, n, w, h, c, border);
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(
                    normal3(step, border, n, w, h, stride, c, y, work.data(), stack.data(), rows.data()), w);
            int differ = 0;
            for (size_t i = 0; i < whole.size(); ++i) {
                // Whole and row results use the same weights, but enhancedp and normal3 blend in
                // different precisions, so samples may differ by 1.
                ASSERT_LE(std::abs(whole[i] - rows[i]), 1) << "sample " << i;
                differ += whole[i] != rows[i];
            }
            // At most one sample in 50 may differ.
            EXPECT_LE(differ, static_cast<int>(whole.size() / 50)) << "c " << c << " border " << border;

            // Weak: the application's per-pixel weights from form3l against lightp.
            std::vector<uint8_t> weak(whole.size(), 0xEE), perPixel(whole.size(), 0xEE);
            ASSERT_EQ(lightp(step, border, n, w, h, stride, c, stack.data(), weak.data()), h);
            const auto map = sumMap(stack, n, w, h, c, border);
            // `size` is the length of one bordered image in the map, so image k starts at k *
            // size.
            const int gw = w + 2 * border, size = gw * (h + 2 * border);
            const int slot[3] = {0, c > 1 ? 1 : 0, c > 1 ? 2 : 0};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    auto at = [&](int k, int s) {
                        return stack[((static_cast<size_t>(k) * h + y) * w + x) * c + slot[s]];
                    };
                    double acc[3] = {0, 0, 0}, ws = 0;
                    int low[3] = {255, 255, 255};
                    for (int k = 0; k < n; ++k)
                        for (int s = 0; s < 3; ++s) low[s] = std::min<int>(low[s], at(k, s));
                    for (int k = 0; k < n; ++k) {
                        const double wk =
                            form3l(step, border, k * size, gw, x + border, y + border, map.data());
                        ws += wk;
                        for (int s = 0; s < 3; ++s) acc[s] += wk * (at(k, s) - low[s]);
                    }
                    for (int s = 0; s < 3; ++s)
                        perPixel[y * stride + x * c + slot[s]] = static_cast<uint8_t>(low[s] + acc[s] / ws);
                }
            // For the weak blend, lightp must equal the per-pixel form3l blend exactly.
            EXPECT_EQ(weak, perPixel) << "c " << c << " border " << border << " step " << step;
        }
}

TEST(IntensiveBlend, IdenticalImagesBlendToThemselves) {
    // Every weighted mean of equal samples must be that sample, not one less
    // through rounding of the sums.
    const int w = 48, h = 20, c = 3, border = 20, step = 5;
    for (int n : {2, 3, 5}) {
        const auto one = randomStack(1, w, h, c, 99 + n);
        std::vector<uint8_t> stack;
        // The stack is n identical copies of one image, so the minimum equals every sample and
        // each excess over it is 0.
        for (int k = 0; k < n; ++k) stack.insert(stack.end(), one.begin(), one.end());
        std::vector<uint8_t> strong(one.size()), weak(one.size()), rows(one.size());
        // The stride is w * c with no padding, so the outputs compare directly with `one`.
        ASSERT_EQ(enhancedp(step, border, n, w, h, w * c, c, stack.data(), strong.data()), h);
        ASSERT_EQ(lightp(step, border, n, w, h, w * c, c, stack.data(), weak.data()), h);
        const auto work = deviationCopy(stack, n, w, h, c, border);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(normal3(step, border, n, w, h, w * c, c, y, work.data(), stack.data(), rows.data()), w);
        EXPECT_EQ(strong, one) << n;
        EXPECT_EQ(weak, one) << n;
        EXPECT_EQ(rows, one) << n;
    }
}
