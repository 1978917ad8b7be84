/*
 * Tests the bracket alignment and the pieces it is built from, the cost functions and resamplers
 * for shift and rotation, and the two reference pickers. Test images are rendered from a
 * multi-octave value-noise scene that is defined on the whole integer plane. A window at a given
 * offset and gain stands for one exposure, so the true shifts are known and aligned results can be
 * compared exactly with a fresh render of the common window. Internal helpers from vm::alignment
 * are checked directly: pyramid depth by width, the histogram-based threshold count and its
 * fitting, and the shifted bitmap difference count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "Velumetric25Lib.h"
#include "alignment_internal.h"

namespace {

// A scene with structure at every scale (multi-octave value noise), defined
// on the whole integer plane so that shifted views of it can be rendered.
double latticeValue(int64_t x, int64_t y, uint32_t octave) {
    // Mixes the lattice point and octave into 64 pseudo-random bits. Equal inputs always give
    // equal values, so two windows that overlap render identical content.
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                 (static_cast<uint64_t>(octave) << 56);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    // The top 53 bits are scaled into [0, 1).
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Bilinear interpolation between the four lattice corners of the cell. std::floor, not truncation,
// keeps cells correct for negative coordinates, which shifted windows reach.
double valueNoise(double x, double y, double cell, uint32_t octave) {
    const double gx = std::floor(x / cell), gy = std::floor(y / cell);
    double fx = x / cell - gx, fy = y / cell - gy;
    // Smoothstep weights, so the noise is continuous across cell borders without kinks along the
    // grid.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const int64_t ix = static_cast<int64_t>(gx), iy = static_cast<int64_t>(gy);
    const double a = latticeValue(ix, iy, octave), b = latticeValue(ix + 1, iy, octave);
    const double c = latticeValue(ix, iy + 1, octave), d = latticeValue(ix + 1, iy + 1, octave);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

double scene(int64_t x, int64_t y) {
    // The octave weights add up to 1.0, so the scene stays in [0, 1). Cell sizes from 37 down to
    // 2.5 give structure from coarse pyramid levels down to single pixels.
    return 0.45 * valueNoise(double(x), double(y), 37.0, 1) + 0.25 * valueNoise(double(x), double(y), 15.0, 2) +
           0.18 * valueNoise(double(x), double(y), 6.0, 3) + 0.12 * valueNoise(double(x), double(y), 2.5, 4);
}

struct Offset {
    int x, y;
};

// One exposure of the scene seen through a window whose top-left corner
// lies at (ox, oy) of the scene: a camera shift moves the content by -offset.
template <class Sample>
std::vector<Sample> render(int w, int h, int channels, Offset o, double gain) {
    const double top = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    std::vector<Sample> img(static_cast<size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double s = scene(x + o.x, y + o.y);
            Sample* p = &img[(static_cast<size_t>(y) * w + x) * channels];
            for (int c = 0; c < channels; ++c) {
                // Colour slots 0..2 get tints 0.85, 0.95 and 1.05. Any further slot is a constant
                // 200 that carries no scene content.
                const double tint = c < 3 ? 0.85 + 0.1 * c : 0.0;
                // The clamp matters for gains above 1, such as 2.6, whose samples would otherwise
                // overflow the sample type. The cast then truncates.
                const double v = c < 3 ? std::min(top, gain * s * tint * top) : 200.0;
                p[c] = static_cast<Sample>(v);
            }
        }
    return img;
}

struct BracketCase {
    const char* name;
    int bits, channels, width, height;
    std::vector<Offset> offsets;
    std::vector<double> gains;
};

template <class Sample>
void checkBracketAlignment(const BracketCase& tc) {
    SCOPED_TRACE(tc.name);
    const int n = static_cast<int>(tc.offsets.size());
    const size_t imageSamples = static_cast<size_t>(tc.width) * tc.height * tc.channels;
    std::vector<Sample> stack;
    for (int k = 0; k < n; ++k) {
        auto img = render<Sample>(tc.width, tc.height, tc.channels, tc.offsets[k], tc.gains[k]);
        stack.insert(stack.end(), img.begin(), img.end());
    }
    ASSERT_EQ(stack.size(), imageSamples * n);
    // lo and hi are the per-axis extremes of all offsets. Their difference is how much the aligned
    // images must lose: offsets (0,0), (4,-1) and (-2,5) give lo = (-2,-1), hi = (4,5) and a crop
    // of 6 by 6.
    Offset lo = tc.offsets[0], hi = tc.offsets[0];
    for (const Offset& o : tc.offsets) {
        lo = {std::min(lo.x, o.x), std::min(lo.y, o.y)};
        hi = {std::max(hi.x, o.x), std::max(hi.y, o.y)};
    }
    const int cropX = hi.x - lo.x, cropY = hi.y - lo.y;

    int32_t size[3] = {0, 0, 0};
    // With size[0] zero on entry, align crops. It returns cropX + cropY and writes the cropped
    // width and height into size.
    EXPECT_EQ(align(n, tc.width, tc.height, tc.channels, tc.bits, size, stack.data()), cropX + cropY);
    ASSERT_EQ(size[0], tc.width - cropX);
    ASSERT_EQ(size[1], tc.height - cropY);
    // Every aligned image shows the same part of the scene: the window at the
    // largest offset, which all images cover.
    const size_t alignedSamples = static_cast<size_t>(size[0]) * size[1] * tc.channels;
    // The aligned images are expected packed one after another at the start of the stack, each of
    // the cropped size. Exact equality means whole-pixel moves with no resampling of values.
    for (int k = 0; k < n; ++k) {
        auto expected = render<Sample>(size[0], size[1], tc.channels, hi, tc.gains[k]);
        const Sample* got = stack.data() + k * alignedSamples;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got)) << "image " << k;
    }
}

TEST(Align, FindsTheExactShiftsOfSyntheticBrackets) {
    // The first image of each case is not always the brightest. The gains cover clipping (2.6),
    // very dark frames (0.09 and 0.07) and a 640-wide image, which gets five pyramid levels and
    // needs them for a shift of 20 and 13.
    const std::vector<BracketCase> cases = {
        // The second image's content moved by (+3, -2) against the brightest.
        {"two 8-bit, content +3/-2", 8, 3, 200, 150, {{0, 0}, {-3, 2}}, {1.0, 0.55}},
        {"three 16-bit, darker each", 16, 3, 220, 160, {{0, 0}, {4, -1}, {-2, 5}}, {1.0, 0.5, 0.25}},
        {"four samples, brightest in the middle", 8, 4, 200, 140, {{1, 1}, {0, 0}, {-5, -3}}, {0.4, 1.0, 0.7}},
        {"clipped bright image", 8, 3, 200, 150, {{2, 0}, {0, 3}, {-1, -1}}, {2.6, 1.0, 0.45}},
        {"very dark image", 16, 3, 200, 150, {{0, 0}, {3, 2}}, {1.0, 0.09}},
        {"very dark 8-bit image", 8, 3, 300, 200, {{0, 0}, {-3, 2}}, {1.0, 0.07}},
        {"large shift on a 5-level pyramid", 8, 3, 640, 240, {{0, 0}, {-20, 13}}, {1.0, 0.6}},
    };
    for (const BracketCase& tc : cases) {
        if (tc.bits == 8)
            checkBracketAlignment<uint8_t>(tc);
        else
            checkBracketAlignment<uint16_t>(tc);
    }
}

// The bright and dark cases above really take the 17th and 90th percentile.
template <class Sample>
int medianLuminance(const std::vector<Sample>& img) {
    // Luminance uses weights 54, 183 and 19, which sum to 256, so the >> 8 keeps it within 0..255.
    // 16-bit samples contribute their high byte.
    vm::alignment::Histogram h{};
    const int shift = sizeof(Sample) == 1 ? 0 : 8;
    for (size_t i = 0; i + 2 < img.size(); i += 3)
        ++h[(54 * (img[i] >> shift) + 183 * (img[i + 1] >> shift) + 19 * (img[i + 2] >> shift)) >> 8];
    // Half the pixel count is passed, so the level found is the median luminance.
    return vm::alignment::levelOfCount(h, static_cast<int64_t>(img.size() / 3 / 2));
}

TEST(Align, BracketFixturesCoverBrightAndDarkImages) {
    // These bounds match those of thresholdCount, which switches to the 17th percentile only above
    // 235 and to the 90th only below 15.
    EXPECT_GT(medianLuminance(render<uint8_t>(200, 150, 3, {2, 0}, 2.6)), 235);
    EXPECT_LT(medianLuminance(render<uint16_t>(200, 150, 3, {3, 2}, 0.09)), 15);
    EXPECT_LT(medianLuminance(render<uint8_t>(300, 200, 3, {-3, 2}, 0.07)), 15);
}

// A non-zero size[0] on entry keeps the full size. The return value is still the 3 + 2 pixels of
// shift, and uncovered samples become 65535.
TEST(Align, KeepingTheSizeFillsTheUncoveredBorderWhite) {
    const int w = 200, h = 150, c = 3;
    auto a = render<uint16_t>(w, h, c, {0, 0}, 1.0);
    auto b = render<uint16_t>(w, h, c, {-3, 2}, 0.5);
    std::vector<uint16_t> stack = a;
    stack.insert(stack.end(), b.begin(), b.end());
    int32_t size[3] = {1, 0, 0};
    EXPECT_EQ(align(2, w, h, c, 16, size, stack.data()), 5);
    EXPECT_EQ(size[0], w);
    EXPECT_EQ(size[1], h);
    // Image a moves up by 2 rows, image b left by 3 columns; both then show
    // the scene from (0, 2) where they have it.
    const Offset common{0, 2};
    const std::vector<Offset> offsets = {{0, 0}, {-3, 2}};
    const double gains[2] = {1.0, 0.5};
    for (int k = 0; k < 2; ++k) {
        auto expected = render<uint16_t>(w, h, c, common, gains[k]);
        // dx and dy tell how far into this image's own window the common view starts: (0, 2) for a
        // and (3, 0) for b. A pixel has content only where x + dx and y + dy stay inside the
        // window.
        const int dx = common.x - offsets[k].x, dy = common.y - offsets[k].y;
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < c; ++s) {
                    const size_t i = (static_cast<size_t>(y) * w + x) * c + s;
                    const bool covered = x + dx < w && y + dy < h;
                    const uint16_t want = covered ? expected[i] : 65535;
                    mismatches += stack[k * a.size() + i] != want;
                }
        EXPECT_EQ(mismatches, 0) << "image " << k;
    }
}

// Columns of the scene only: every row is the same, so no vertical shift is
// better than another and the bracket must not wander along its edges.
TEST(Align, ScenesWithoutVerticalStructureDoNotDriftAlongTheirEdges) {
    // Each case shifts the second image by dx columns only; the expected crop is |dx| in width and
    // nothing in height.
    for (const auto& [w, h, dx] :
         {std::tuple{240, 160, 3}, std::tuple{640, 240, -9}, std::tuple{1024, 96, 5}}) {
        SCOPED_TRACE(w);
        const int c = 3;
        std::vector<uint8_t> stack;
        const double gains[2] = {1.0, 0.5};
        for (int k = 0; k < 2; ++k) {
            std::vector<uint8_t> img(static_cast<size_t>(w) * h * c);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int s = 0; s < c; ++s)
                        img[(static_cast<size_t>(y) * w + x) * c + s] =
                            static_cast<uint8_t>(std::min(255.0, gains[k] * scene(x + k * dx, 0) * 255.0));
            stack.insert(stack.end(), img.begin(), img.end());
        }
        int32_t size[3] = {0, 0, 0};
        EXPECT_EQ(align(2, w, h, c, 8, size, stack.data()), std::abs(dx));
        EXPECT_EQ(size[0], w - std::abs(dx));
        EXPECT_EQ(size[1], h);
    }
}

// Identical images and featureless images give no shift to prefer, so align must return 0, keep
// the size and leave every byte as it was.
TEST(Align, IdenticalAndUniformBracketsStayUnchanged) {
    const int w = 120, h = 90, c = 3;
    auto textured = render<uint8_t>(w, h, c, {5, 5}, 1.0);
    struct Case {
        const char* name;
        std::vector<uint8_t> first, second;
    };
    const std::vector<Case> cases = {
        {"identical textured", textured, textured},
        {"uniform mid grey", std::vector<uint8_t>(w * h * c, 128), std::vector<uint8_t>(w * h * c, 60)},
        // Uniform images below 15 or above 235 have no count that brings the
        // threshold inside the usable range; the fit must still end.
        {"uniform dark", std::vector<uint8_t>(w * h * c, 5), std::vector<uint8_t>(w * h * c, 3)},
        {"uniform bright", std::vector<uint8_t>(w * h * c, 250), std::vector<uint8_t>(w * h * c, 245)},
        {"bright and dark", std::vector<uint8_t>(w * h * c, 250), std::vector<uint8_t>(w * h * c, 2)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<uint8_t> stack = tc.first;
        stack.insert(stack.end(), tc.second.begin(), tc.second.end());
        const std::vector<uint8_t> before = stack;
        int32_t size[3] = {0, 0, 0};
        EXPECT_EQ(align(2, w, h, c, 8, size, stack.data()), 0);
        EXPECT_EQ(size[0], w);
        EXPECT_EQ(size[1], h);
        EXPECT_TRUE(stack == before);
    }
}

TEST(Align, BracketsItCannotAlignAreLeftAsTheyAre) {
    struct Case {
        const char* name;
        int n, w, h, c, bits;
    };
    const Case cases[] = {
        {"one image", 1, 100, 80, 3, 8},
        {"no image", 0, 100, 80, 3, 8},
        {"grey stack", 2, 100, 80, 1, 8},
        {"narrower than one pyramid level", 2, 24, 80, 3, 8},
        {"narrower than any level", 2, 6, 6, 3, 16},
        {"unknown depth", 2, 100, 80, 3, 12},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Sized exactly, so any read or write past the images shows up under the sanitizer.
        std::vector<uint16_t> stack(static_cast<size_t>(std::max(tc.n, 0)) * tc.w * tc.h * tc.c);
        // A varied fill, so any write to the stack changes the comparison with before.
        for (size_t i = 0; i < stack.size(); ++i) stack[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        const auto before = stack;
        int32_t size[3] = {0, 0, 0};
        EXPECT_EQ(align(tc.n, tc.w, tc.h, tc.c, tc.bits, size, stack.data()), 0);
        EXPECT_EQ(size[0], tc.w);
        EXPECT_EQ(size[1], tc.h);
        EXPECT_TRUE(stack == before);
    }
}

TEST(Align, SmallestAlignableWidthAndFlatImagesTerminate) {
    // W = 25 gives one level; very low images give empty coarse levels.
    const struct {
        int w, h;
    } sizes[] = {{25, 25}, {25, 1}, {640, 3}, {3000, 2}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        auto a = render<uint8_t>(s.w, s.h, 3, {0, 0}, 1.0);
        auto b = render<uint8_t>(s.w, s.h, 3, {0, 0}, 0.5);
        std::vector<uint8_t> stack = a;
        stack.insert(stack.end(), b.begin(), b.end());
        int32_t size[3] = {0, 0, 0};
        const int32_t crop = align(2, s.w, s.h, 3, 8, size, stack.data());
        EXPECT_GE(crop, 0);
        // The crop reported must equal the total shrink of width and height.
        EXPECT_EQ(size[0] + size[1] + crop, s.w + s.h);
    }
}

// Widths of 25 and above give at least one level. 24 and 13 give 0 and 6 gives -1, and align
// treats those widths as unalignable.
TEST(AlignInternals, PyramidLevelsByWidth) {
    using vm::alignment::pyramidLevels;
    const struct {
        int width, levels;
    } cases[] = {{640, 5}, {3000, 7}, {6000, 8}, {200, 4}, {25, 1}, {24, 0}, {13, 0}, {6, -1}};
    for (const auto& c : cases) EXPECT_EQ(pyramidLevels(c.width), c.levels) << "width " << c.width;
}

// Adds each count to its level, so repeated levels accumulate.
vm::alignment::Histogram histogramOf(std::initializer_list<std::pair<int, int64_t>> bins) {
    vm::alignment::Histogram h{};
    for (const auto& [level, count] : bins) h[level] += count;
    return h;
}

// p is the pixel count. The result is the count of darkest pixels below the threshold: the median,
// p / 2, unless the median level lies above 235 (use 17 %) or below 15 (use 90 %). Levels 235 and
// 15 themselves keep the median.
TEST(AlignInternals, ThresholdCountFollowsTheMedian) {
    using vm::alignment::thresholdCount;
    const int64_t p = 1000;
    EXPECT_EQ(thresholdCount(histogramOf({{240, 600}, {100, 400}}), p), 170);  // bright: 17th percentile
    EXPECT_EQ(thresholdCount(histogramOf({{10, 600}, {100, 400}}), p), 900);   // dark: 90th percentile
    EXPECT_EQ(thresholdCount(histogramOf({{120, 600}, {20, 400}}), p), 500);   // median
    EXPECT_EQ(thresholdCount(histogramOf({{235, 1000}}), p), 500);
    EXPECT_EQ(thresholdCount(histogramOf({{15, 1000}}), p), 500);
}

TEST(AlignInternals, FitThresholdCountAlwaysEnds) {
    using vm::alignment::fitThresholdCount;
    using vm::alignment::levelOfCount;
    struct Case {
        const char* name;
        vm::alignment::Histogram histogram;
        int64_t count, expected;
    };
    // The expected counts follow 5 % steps, truncated. For uniform dark: 9000, 9450, 9922; the
    // next step, 10418, would pass the 10000 pixels. For two-valued: 4000 ... 4630, 4861; the next
    // step, 5104, would jump to level 250.
    const int64_t p = 10000;
    const Case cases[] = {
        {"level already inside", histogramOf({{100, p}}), 5000, 5000},
        {"uniform dark stops before the count passes the image", histogramOf({{5, p}}), 9000, 9922},
        {"uniform bright falls to zero", histogramOf({{250, p}}), 1700, 0},
        {"small count that 5 % cannot move", histogramOf({{3, 15}, {120, p - 15}}), 10, 10},
        {"two-valued: stops before the jump", histogramOf({{2, 5000}, {250, 5000}}), 4000, 4861},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitThresholdCount(c.histogram, c.count), c.expected);
    }
    // A count that needs a step ends with its level inside the range.
    const auto spread = histogramOf({{5, 9200}, {60, 400}, {200, 400}});
    const int64_t fitted = fitThresholdCount(spread, 9000);
    EXPECT_EQ(fitted, 9450);
    EXPECT_EQ(levelOfCount(spread, fitted), 60);
}

TEST(AlignInternals, ShiftedBitmapsCompareWithoutColumnAndRowZero) {
    using namespace vm::alignment;
    const Level level{16, 3, 0};
    // Reference: all bits set. Moving: all bits set.
    std::vector<uint8_t> ref(6, 0xFF), mov(6, 0xFF);
    std::vector<uint8_t> scratch;
    // Unshifted, column 0 and row 0 of the moving bitmap read as 0.
    EXPECT_EQ(countDifferences(ref.data(), mov.data(), level, 0, 0, scratch), 16 + 2);
    // Shifted right by one: column 0 is now out of view, the last column reads 0.
    EXPECT_EQ(countDifferences(ref.data(), mov.data(), level, 1, 1, scratch), 2 * 1 + 16);
    // Moved entirely out of the level: every reference bit differs.
    EXPECT_EQ(countDifferences(ref.data(), mov.data(), level, 400, 0, scratch), 48);
    // A vertical move of -5 is larger than the 3 rows, so no moving bit overlaps the reference.
    EXPECT_EQ(countDifferences(ref.data(), mov.data(), level, 0, -5, scratch), 48);
}

// ---------------------------------------------------------------- cost functions

template <class Sample>
std::vector<Sample> flatImage(int w, int h, int spp, int stride, Sample value) {
    // Padding samples past w * spp stay 0, so layouts with padding can be told apart from the
    // pixel values.
    std::vector<Sample> img(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * spp; ++x) img[static_cast<size_t>(y) * stride + x] = value;
    return img;
}

TEST(CostFunctions, SumOfAbsoluteDifferenceProducts) {
    const int w = 400, h = 300;
    // The rectangle spans 320 x 240 positions. With step 1 on both axes, each of them counts once.
    const int32_t rect[4] = {40, 360, 30, 270};  // steps 1 (320 * 0.006) and 1 (240 * 0.006)
    struct Case {
        const char* name;
        int bits, refSpp, refStride, spp, stride, refValue, value;
        int dx, dy;
        // expectedPerSample is the cost per position: the product of the three samples' absolute
        // differences. A difference of 10 gives 10 * 10 * 10 = 1000, and 100 gives 1e6.
        float expectedPerSample;
    };
    const Case cases[] = {
        {"identical", 8, 3, 1200, 3, 1200, 77, 77, 0, 0, 0.0f},
        {"8-bit differences", 8, 3, 1200, 3, 1200, 10, 20, 2, -3, 1000.0f},
        {"grey image uses sample 0 three times", 8, 1, 400, 1, 400, 30, 20, 0, 0, 1000.0f},
        {"mixed layouts", 8, 4, 1600, 3, 1204, 200, 100, 0, 0, 1.0e6f},
        // 60000^3 needs 48 bits; a 32-bit product would wrap.
        {"16-bit differences beyond 32 bits", 16, 3, 1200, 3, 1200, 0, 60000, 0, 0, 2.16e14f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float sum = -1, fsum = -1, msum = -1;
        int32_t n, fn, mn;
        const int32_t emptyZone[4] = {0, 0, 0, 0};
        // The three cost functions on flat images of the case's sample type.
        auto measure = [&](auto sample) {
            using Sample = decltype(sample);
            auto ref = flatImage<Sample>(w, h, c.refSpp, c.refStride, Sample(c.refValue));
            auto img = flatImage<Sample>(w, h, c.spp, c.stride, Sample(c.value));
            n = diffTrans(c.bits, c.dx, c.dy, rect, c.refStride, c.refSpp, ref.data(), w, h, c.stride, c.spp,
                          img.data(), &sum);
            // fdiff and diffmov are given a rotation centre of (17, 23) but angle 0, so the centre
            // must not matter.
            fn = fdiff(c.bits, c.dx, c.dy, 17, 23, 0.0f, rect, c.refStride, c.refSpp, ref.data(), w, h, c.stride,
                       c.spp, img.data(), &fsum);
            mn = diffmov(c.bits, c.dx, c.dy, 17, 23, 0.0f, rect, emptyZone, c.refStride, c.refSpp, ref.data(), w, h,
                         c.stride, c.spp, img.data(), &msum);
        };
        if (c.bits == 8)
            measure(uint8_t{});
        else
            measure(uint16_t{});
        EXPECT_EQ(n, 320 * 240);
        // The single-precision sum rounds as it grows.
        EXPECT_NEAR(sum / n, c.expectedPerSample, c.expectedPerSample * 1e-2);
        // With angle 0 the rotating cost functions map exactly like the shift.
        EXPECT_EQ(fn, n);
        EXPECT_EQ(mn, n);
        EXPECT_EQ(fsum, sum);
        EXPECT_EQ(msum, sum);
    }
}

TEST(CostFunctions, GridAndBounds) {
    // Every image is flat and identical, so sum must come out 0 and only the number of positions
    // counted is tested.
    const int w = 600, h = 500, stride = 1800;
    auto ref = flatImage<uint8_t>(w, h, 3, stride, 50);
    auto img = flatImage<uint8_t>(w, h, 3, stride, 50);
    struct Case {
        const char* name;
        int32_t rect[4];
        int dx, dy, bits;
        int32_t expected;
    };
    const Case cases[] = {
        {"large rectangle: about 167 by 167", {0, 500, 0, 400}, 0, 0, 8, 167 * 200},  // steps 3 and 2
        {"rectangle under 167 samples every position", {10, 110, 20, 70}, 0, 0, 8, 100 * 50},
        {"one pixel", {5, 6, 5, 6}, 0, 0, 8, 1},
        {"empty and inverted rectangles", {10, 10, 30, 20}, 0, 0, 8, 0},
        {"shift moves every position outside", {0, 500, 0, 400}, 600, 0, 8, 0},
        {"half the positions moved outside", {0, 500, 0, 400}, 350, 0, 8, 84 * 200},
        {"reference positions before the image are skipped", {-10, 10, -10, 10}, 0, 0, 8, 100},
        {"unknown depth", {0, 500, 0, 400}, 0, 0, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float sum = -1;
        EXPECT_EQ(diffTrans(c.bits, c.dx, c.dy, c.rect, stride, 3, ref.data(), w, h, stride, 3, img.data(), &sum),
                  c.expected);
        EXPECT_EQ(sum, 0.0f);
    }
    // Rows too short for the pixels they should hold are not read at all.
    float sum = -1;
    const int32_t rect[4] = {0, 500, 0, 400};
    // An image stride of 600 is shorter than the 1800 samples of a 600-pixel RGB row.
    EXPECT_EQ(diffTrans(8, 0, 0, rect, stride, 3, ref.data(), w, h, w, 3, img.data(), &sum), 0);
    EXPECT_EQ(sum, 0.0f);
}

TEST(CostFunctions, ExcludedZoneSkipsPositionsStrictlyInside) {
    const int w = 300, h = 300, stride = 900;
    auto ref = flatImage<uint8_t>(w, h, 3, stride, 10);
    auto img = flatImage<uint8_t>(w, h, 3, stride, 10);
    // A differing block; the zone's interior covers it exactly.
    for (int y = 100; y < 150; ++y)
        for (int x = 100 * 3; x < 150 * 3; ++x) img[y * stride + x] = 12;
    const int32_t rect[4] = {0, 160, 0, 160};
    // Only positions strictly between 99 and 150, that is 100..149, are skipped: 50 x 50, exactly
    // the block that differs.
    const int32_t zone[4] = {99, 150, 99, 150};
    float sum = -1;
    EXPECT_EQ(diffmov(8, 0, 0, 0, 0, 0.0f, rect, zone, stride, 3, ref.data(), w, h, stride, 3, img.data(), &sum),
              160 * 160 - 50 * 50);
    EXPECT_EQ(sum, 0.0f);
    // The zone runs from -1 to 161, so its interior covers all rectangle positions 0..159 and none
    // is counted.
    const int32_t everything[4] = {-1, 161, -1, 161};
    EXPECT_EQ(diffmov(8, 0, 0, 0, 0, 0.0f, rect, everything, stride, 3, ref.data(), w, h, stride, 3, img.data(), &sum),
              0);
    EXPECT_EQ(sum, 0.0f);
}

// The search compares the reference with the moved image and then resamples
// the image with the winning transform; the resampled image must be exactly
// what the cost function compared.
TEST(Resamplers, ReproduceWhatTheCostFunctionsCompare) {
    const int w = 260, h = 220, spp = 3, stride = 4 * ((spp * w + 3) / 4);
    std::vector<uint16_t> src(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) src[y * stride + x * spp + c] = uint16_t(scene(x, y) * 60000 * (0.8 + 0.1 * c));
    const int32_t rect[4] = {26, 234, 22, 198};
    struct Case {
        const char* name;
        int dx, dy, cx, cy;
        float angle;
    };
    const Case cases[] = {
        {"shift", 7, -4, 0, 0, 0.0f},
        {"rotation about the centre", 3, 2, 130, 110, 0.031f},
        {"rotation about a corner", -2, 5, 0, 0, -0.017f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> out(src.size(), 7);
        float sum = -1;
        int32_t n;
        if (c.angle == 0.0f) {
            // The resampled output is used as the reference and src as the moved image. A zero sum
            // means out holds exactly the source samples the transform maps to.
            EXPECT_EQ(photoTrans(16, c.dx, c.dy, w, h, stride, spp, spp, src.data(), out.data()), h);
            n = diffTrans(16, c.dx, c.dy, rect, stride, spp, out.data(), w, h, stride, spp, src.data(), &sum);
        } else {
            EXPECT_EQ(newphoto(16, c.dx, c.dy, c.cx, c.cy, c.angle, w, h, stride, spp, spp, src.data(), out.data()), h);
            n = fdiff(16, c.dx, c.dy, c.cx, c.cy, c.angle, rect, stride, spp, out.data(), w, h, stride, spp, src.data(),
                      &sum);
        }
        EXPECT_GT(n, 0);
        EXPECT_EQ(sum, 0.0f);
        // Row padding is left alone.
        for (int y = 0; y < h; ++y)
            for (int i = w * spp; i < stride; ++i) ASSERT_EQ(out[y * stride + i], 7);
    }
}

TEST(Resamplers, ShiftFillsUncoveredPixelsWhite) {
    const int w = 5, h = 4, spp = 3, stride = 16;
    std::vector<uint8_t> src(stride * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) src[y * stride + x * spp + c] = uint8_t(10 * y + x + 100 * c);
    std::vector<uint8_t> out(src.size(), 1);
    // out(x, y) must equal src(x + 2, y - 1). Positions whose source lies outside become 255, i.e.
    // the last two columns and the first row.
    EXPECT_EQ(photoTrans(8, 2, -1, w, h, stride, spp, spp, src.data(), out.data()), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                const int sx = x + 2, sy = y - 1;
                const bool inside = sx < w && sy >= 0;
                EXPECT_EQ(out[y * stride + x * spp + c], inside ? src[sy * stride + sx * spp + c] : 255)
                    << x << "," << y << "," << c;
            }
    // Index 15 is the padding sample of row 0 (stride 16, 15 samples).
    EXPECT_EQ(out[15], 1);  // padding

    std::vector<uint16_t> src16(12, 1000), out16(12, 0);
    // A vertical move of 9 on a 2 x 2 image leaves no pixel with a source, so every sample becomes
    // the 16-bit white.
    EXPECT_EQ(newphoto(16, 0, 9, 0, 0, 0.5f, 2, 2, 6, 3, 3, src16.data(), out16.data()), 2);
    EXPECT_TRUE(std::all_of(out16.begin(), out16.end(), [](uint16_t v) { return v == 65535; }));

    std::vector<uint8_t> untouched(src.size(), 1);
    // Each of these calls must return 0 and write nothing: a stride of 14 cannot hold 15 samples,
    // and 12 and 32 bits are not accepted depths.
    EXPECT_EQ(photoTrans(8, 0, 0, w, h, 14, spp, spp, src.data(), untouched.data()), 0);  // rows too short
    EXPECT_EQ(photoTrans(12, 0, 0, w, h, stride, spp, spp, src.data(), untouched.data()), 0);
    EXPECT_EQ(newphoto(32, 0, 0, 0, 0, 0.0f, w, h, stride, spp, spp, src.data(), untouched.data()), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t v) { return v == 1; }));
}

TEST(Resamplers, GreyImageWithColourReferenceStaysInsideItsBuffer) {
    // A one-sample image without row padding, told the reference has three
    // samples: only sample 0 of each pixel may be written.
    const int w = 4, h = 2;
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> out(src.size(), 0);
    EXPECT_EQ(photoTrans(8, 1, 0, w, h, w, 1, 3, src.data(), out.data()), h);
    EXPECT_EQ(out, (std::vector<uint8_t>{2, 3, 4, 255, 6, 7, 8, 255}));
    std::vector<uint8_t> rotated(src.size(), 0);
    EXPECT_EQ(newphoto(8, 1, 0, 0, 0, 0.0f, w, h, w, 1, 3, src.data(), rotated.data()), h);
    EXPECT_EQ(rotated, out);
}

// Bands of rows written one call each, in any order, give the whole call's
// bytes and leave the rows outside their band alone.
TEST(Resamplers, RowBandsGiveTheWholeImage) {
    // stride is counted in samples. The buffer is twice that per row, so the same bytes can be
    // read as 8-bit or 16-bit samples.
    const int w = 23, h = 17, spp = 3, stride = 72;  // samples a row
    std::vector<uint8_t> src(size_t(stride) * h * 2);  // room for 16-bit samples
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 977 % 251);
    struct Case {
        const char* name;
        int bits, dx, dy, cx, cy;
        float angle;
    };
    const Case cases[] = {{"shift, 8-bit", 8, 3, -5, 0, 0, 0.0f},
                          {"shift, 16-bit", 16, -4, 2, 0, 0, 0.0f},
                          {"turn, 8-bit", 8, 1, 2, 11, 8, 0.09f},
                          {"turn, 16-bit", 16, -2, 1, 0, 16, -0.13f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row entries take a half-open range [first, end) of output rows and return how many
        // rows they wrote.
        auto call = [&](std::vector<uint8_t>& out, int32_t first, int32_t end) {
            return c.angle == 0.0f ? photoTransRows(c.bits, c.dx, c.dy, w, h, stride, spp, spp, src.data(),
                                                    out.data(), first, end)
                                   : newphotoRows(c.bits, c.dx, c.dy, c.cx, c.cy, c.angle, w, h, stride, spp,
                                                  spp, src.data(), out.data(), first, end);
        };
        std::vector<uint8_t> whole(src.size(), 7), banded(src.size(), 7), one(src.size(), 7);
        EXPECT_EQ(call(whole, 0, h), h);
        // 9..h+5 is clamped to rows 9..16, i.e. 8 rows. Ranges entirely past the end or before row
        // 0 write nothing and return 0.
        EXPECT_EQ(call(banded, 9, h + 5), h - 9);  // clamped to the image
        EXPECT_EQ(call(banded, 0, 4), 4);
        EXPECT_EQ(call(banded, 4, 9), 5);
        EXPECT_EQ(banded, whole);
        EXPECT_EQ(call(one, 6, 7), 1);
        EXPECT_EQ(call(one, 20, 30), 0);
        EXPECT_EQ(call(one, -3, 0), 0);
        // Row size in bytes depends on depth: stride samples of 1 or 2 bytes.
        const size_t rowBytes = size_t(stride) * size_t(c.bits / 8);
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_EQ(one[i], i / rowBytes == 6 ? whole[i] : 7) << i;
    }
}

// ---------------------------------------------------------------- reference pickers

TEST(MoyImage, MeanOfASparseGrid) {
    // 8-bit RGB with padding: channel means 60, 90, 120 give 90.
    std::vector<uint8_t> rgb(12 * 10, 0);
    // Only the first 3 pixels of each 12-sample row get values; the rest of each row is padding
    // left at 0.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x) {
            rgb[y * 12 + 3 * x] = 60;
            rgb[y * 12 + 3 * x + 1] = 90;
            rgb[y * 12 + 3 * x + 2] = 120;
        }
    EXPECT_EQ(moy_image(3, 10, 12, 3, 8, rgb.data()), 90);
    // 16-bit: the high bytes count.
    std::vector<uint16_t> rgb16(3 * 4 * 4, 0x64FF);
    EXPECT_EQ(moy_image(4, 4, 12, 3, 16, rgb16.data()), 100);
    // 100 wide: every third column is sampled (100 / 50 + 1).
    std::vector<uint8_t> stripes(100 * 2, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 100; x += 3) stripes[y * 100 + x] = 200;
    EXPECT_EQ(moy_image(100, 2, 100, 1, 8, stripes.data()), 200);
}

TEST(MoyImage, OneSampleImagesUseTheirOwnSampleOnly) {
    // Exactly sized, no padding: the last sampled pixel is the buffer's last byte.
    std::vector<uint8_t> grey(51 * 51);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 2 ? 0 : 240);
    // Steps of 2 both ways over an odd width sample only even indices.
    EXPECT_EQ(moy_image(51, 51, 51, 1, 8, grey.data()), 240);
    // One-sample 16-bit pixels, again judged by the high byte.
    std::vector<uint16_t> grey16(3, 0x3200);
    EXPECT_EQ(moy_image(3, 1, 3, 1, 16, grey16.data()), 50);
}

TEST(MoyImage, NothingToSample) {
    std::vector<uint8_t> px(12, 99);
    // Zero width, zero height and an unknown depth each give 0.
    EXPECT_EQ(moy_image(0, 4, 3, 3, 8, px.data()), 0);
    EXPECT_EQ(moy_image(1, 0, 3, 3, 8, px.data()), 0);
    EXPECT_EQ(moy_image(1, 4, 3, 3, 12, px.data()), 0);
}

TEST(MidIm, PicksTheMedianBrightImage) {
    struct Case {
        std::vector<int32_t> means;
        int32_t expected;
    };
    // With four means, index 3 (mean 20) is expected, the darker of the two middle values; with
    // two means, the darker one is picked as well.
    const Case cases[] = {
        {{120, 40, 200}, 0},
        {{10, 20}, 0},            // of two, the darker
        {{10, 40, 30, 20}, 3},    // order 1, 2, 3, 0
        {{100, 100, 50}, 2},      // equal means enter once; the last pick repeats
        {{0, 255, 300}, 0},       // nothing qualifies
        {{0, 80, 90}, 1},
        {{7}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mid_im(static_cast<int32_t>(c.means.size()), c.means.data()), c.expected);
    // An empty list with a null pointer must return 0.
    EXPECT_EQ(mid_im(0, nullptr), 0);
}

}  // namespace
