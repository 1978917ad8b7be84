#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "Velumetric25Lib.h"
#include "rgbe_pixel.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int strideFor(int width, int channels) { return 4 * ((width * channels + 3) / 4); }

struct Vec3 {
    double x, y, z;
};

// The direction panorama pixel (i, j) stands for: polar angle from straight
// up, longitude around it; z points from the ball back to the camera, x to
// the camera's right.
Vec3 panoramaDirection(int i, int j, int w, int h) {
    const double theta = j * kPi / (h - 1);
    const double phi = (i - w / 2.0) * 2.0 * kPi / (2.0 * w - 1.0);
    return {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
}

// Where a mirror ball seen from far away along z shows the direction d: the
// surface normal halfway between d and the view axis, projected onto the
// image (x to the right, y up) of a ball touching the image's edges.
bool ballPosition(const Vec3& d, int w, int h, double& px, double& py) {
    const Vec3 n{d.x, d.y, d.z + 1.0};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len < 1e-9) return false;
    px = w / 2.0 * (1.0 + n.x / len);
    py = h / 2.0 * (1.0 - n.y / len);
    return true;
}

// The direction a pixel of the ball image reflects (inverse of ballPosition).
Vec3 reflectedDirection(double px, double py, int w, int h) {
    const double nx = px / (w / 2.0) - 1.0, ny = 1.0 - py / (h / 2.0);
    const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
    return {2 * nz * nx, 2 * nz * ny, 2 * nz * nz - 1};
}

// 16-bit ball whose pixels carry their own coordinates (x, y, 1234).
std::vector<uint16_t> coordinateBall(int w, int h, int channels, int stride) {
    std::vector<uint16_t> img(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = &img[y * stride + x * channels];
            p[0] = static_cast<uint16_t>(x);
            p[1] = static_cast<uint16_t>(y);
            p[2] = 1234;
        }
    return img;
}

}  // namespace

namespace {

// RgbeImage from per-pixel (r, g, b) channel values via the shared encoder.
std::vector<uint8_t> encodeImage(int w, int h, const std::vector<std::array<double, 3>>& px) {
    std::vector<uint8_t> img(4u * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto& v = px[y * w + x];
            const vm::RgbePixel p = vm::encodeRgbe(v[0], v[1], v[2]);
            uint8_t* line = &img[4u * w * y];
            vm::storeRgbe(line, w, x, p);
        }
    return img;
}

void decodePixel(const std::vector<uint8_t>& img, int w, int x, int y, float v[3]) {
    const uint8_t* line = &img[4u * w * y];
    vm::decodeRgbe(line[x], line[w + x], line[2 * w + x], line[3 * w + x], v[0], v[1], v[2]);
}

}  // namespace

TEST(Unwrap, NearestSamplesTheBallWhereTheReflectionPutsEachDirection) {
    const int w = 64, h = 48, c = 3, in = strideFor(w, c), out = strideFor(2 * w, c);
    const auto ball = coordinateBall(w, h, c, in);
    std::vector<uint16_t> pano(static_cast<size_t>(out) * h, 0);
    ASSERT_EQ(remap_ldr(0, 16, w, h, in, out, c, ball.data(), pano.data()), h);
    int checked = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < 2 * w; ++i) {
            double px, py;
            if (!ballPosition(panoramaDirection(i, j, w, h), w, h, px, py)) continue;
            if (px < 2 || px > w - 3 || py < 2 || py > h - 3) continue;  // the clamped margin
            const uint16_t* p = &pano[j * out + i * c];
            ASSERT_LE(std::fabs(p[0] - px), 0.51) << i << "," << j;
            ASSERT_LE(std::fabs(p[1] - py), 0.51) << i << "," << j;
            ASSERT_EQ(p[2], 1234);
            ++checked;
        }
    EXPECT_GT(checked, w * h);
}

TEST(Unwrap, PatternOfTheSurroundingsLandsInItsQuadrant) {
    // Paint the ball by the direction each pixel reflects: up-left red, up-right
    // green, down-left blue, down-right white (BGR order).
    const int w = 80, h = 60, c = 3, in = strideFor(w, c), out = strideFor(2 * w, c);
    auto colour = [](const Vec3& d) -> std::array<uint8_t, 3> {
        if (d.y > 0) return d.x < 0 ? std::array<uint8_t, 3>{0, 0, 255} : std::array<uint8_t, 3>{0, 255, 0};
        return d.x < 0 ? std::array<uint8_t, 3>{255, 0, 0} : std::array<uint8_t, 3>{255, 255, 255};
    };
    std::vector<uint8_t> ball(static_cast<size_t>(in) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto col = colour(reflectedDirection(x, y, w, h));
            for (int k = 0; k < 3; ++k) ball[y * in + x * c + k] = col[k];
        }
    for (int mode : {0, 1, 2}) {
        std::vector<uint8_t> pano(static_cast<size_t>(out) * h, 0);
        remap_ldr(mode, 8, w, h, in, out, c, ball.data(), pano.data());
        int checked = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < 2 * w; ++i) {
                const Vec3 d = panoramaDirection(i, j, w, h);
                if (std::fabs(d.x) < 0.35 || std::fabs(d.y) < 0.35 || d.z < -0.3) continue;
                const auto want = colour(d);
                // Interpolated values are truncated: a weight sum of 1 - 1e-16 gives 254.
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(pano[j * out + i * c + k], want[k], mode ? 1 : 0) << "mode " << mode << " at " << i << "," << j;
                ++checked;
            }
        EXPECT_GT(checked, 500);
    }
}

TEST(Unwrap, LetteringReadsAsInTheScene) {
    // The letters "FL" on the wall behind the camera, as someone standing at
    // the ball and facing the camera reads them: left to right is turning
    // right, from +x towards -x. Each letter is 5 x 7 cells of 5 degrees.
    static const char* const kGlyphs[7] = {"#####.#....", "#.....#....", "#.....#....", "####..#....",
                                           "#.....#....", "#.....#....", "#.....#####"};
    const double cell = 5.0 * kPi / 180.0, left = -5.5 * cell, top = 3.5 * cell;
    // The glyph cell (col, row) a direction falls in, or false outside the lettering.
    auto cellOf = [&](double heading, double elevation, int& col, int& row) {
        col = static_cast<int>(std::floor((heading - left) / cell));
        row = static_cast<int>(std::floor((top - elevation) / cell));
        return col >= 0 && col < 11 && row >= 0 && row < 7;
    };
    auto ink = [&](double heading, double elevation) {
        int col, row;
        return cellOf(heading, elevation, col, row) && kGlyphs[row][col] == '#';
    };
    const int w = 240, h = 240, c = 3, in = strideFor(w, c), out = strideFor(2 * w, c);
    std::vector<uint8_t> ball(static_cast<size_t>(in) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Vec3 d = reflectedDirection(x, y, w, h);
            const double heading = std::atan2(-d.x, d.z), elevation = std::asin(std::clamp(d.y, -1.0, 1.0));
            for (int k = 0; k < 3; ++k) ball[y * in + x * c + k] = ink(heading, elevation) ? 20 : 220;
        }
    for (int mode : {0, 1, 2}) {
        std::vector<uint8_t> pano(static_cast<size_t>(out) * h);
        remap_ldr(mode, 8, w, h, in, out, c, ball.data(), pano.data());
        // A panorama that reads as the scene turns right from left to right:
        // the middle column faces the camera, the top row looks straight up.
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 11; ++col) {
                const double heading = left + (col + 0.5) * cell, elevation = top - (row + 0.5) * cell;
                const int i = static_cast<int>(std::lround(w + heading * (2.0 * w - 1.0) / (2.0 * kPi)));
                const int j = static_cast<int>(std::lround((kPi / 2.0 - elevation) * (h - 1) / kPi));
                const bool dark = pano[j * out + i * c] < 120;
                ASSERT_EQ(dark, kGlyphs[row][col] == '#') << "mode " << mode << ", cell " << col << "," << row;
            }
    }
}

TEST(Unwrap, OutputShapePolesAndMiddle) {
    const int w = 40, h = 31, c = 4, in = strideFor(w, c), out = strideFor(2 * w, c);
    const auto ball = coordinateBall(w, h, c, in);
    // Two rows more than the panorama, and a fourth sample, to see what is written.
    std::vector<uint16_t> pano(static_cast<size_t>(out) * (h + 2), 0xABCD);
    ASSERT_EQ(remap_ldr(0, 16, w, h, in, out, c, ball.data(), pano.data()), h);
    for (int j = 0; j < h + 2; ++j)
        for (int i = 0; i < out; ++i) {
            const bool written = j < h && i < 2 * w * c && i % c != 3;
            ASSERT_EQ(pano[j * out + i] != 0xABCD, written) << "sample " << i << " of row " << j;
        }
    for (int j : {0, h - 1})
        for (int i = 1; i < 2 * w; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(pano[j * out + i * c + k], pano[j * out + k]) << "pole row " << j;
    // Column W of the middle row looks back at the camera: the ball's centre.
    const uint16_t* mid = &pano[(h / 2) * out + w * c];
    EXPECT_NEAR(mid[0], w / 2.0, 1.0);
    EXPECT_NEAR(mid[1], h / 2.0, 1.0);
}

TEST(Unwrap, FourSamplePixelsMatchThreeSamplePixels) {
    const int w = 24, h = 20;
    std::mt19937 rng(9);
    std::vector<uint8_t> ball3(static_cast<size_t>(strideFor(w, 3)) * h), ball4(static_cast<size_t>(strideFor(w, 4)) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
                const uint8_t v = static_cast<uint8_t>(rng());
                if (k < 3) ball3[y * strideFor(w, 3) + x * 3 + k] = v;
                ball4[y * strideFor(w, 4) + x * 4 + k] = k < 3 ? v : 0x55;
            }
    for (int mode : {0, 1, 2}) {
        const int o3 = strideFor(2 * w, 3), o4 = strideFor(2 * w, 4);
        std::vector<uint8_t> pano3(static_cast<size_t>(o3) * h), pano4(static_cast<size_t>(o4) * h, 0x77);
        remap_ldr(mode, 8, w, h, strideFor(w, 3), o3, 3, ball3.data(), pano3.data());
        remap_ldr(mode, 8, w, h, strideFor(w, 4), o4, 4, ball4.data(), pano4.data());
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < 2 * w; ++i) {
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(pano4[j * o4 + i * 4 + k], pano3[j * o3 + i * 3 + k]) << "mode " << mode;
                ASSERT_EQ(pano4[j * o4 + i * 4 + 3], 0x77);
            }
    }
}

TEST(Unwrap, InterpolationKeepsSixteenBitRangeAndClampsOvershoot) {
    const int w = 32, h = 24, c = 3, in = strideFor(w, c), out = strideFor(2 * w, c);
    // Uniform 40000: every interpolation returns (nearly) the value.
    std::vector<uint16_t> flat(static_cast<size_t>(in) * h, 40000), pano(static_cast<size_t>(out) * h);
    for (int mode : {1, 2}) {
        remap_ldr(mode, 16, w, h, in, out, c, flat.data(), pano.data());
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < 2 * w * c; ++i) ASSERT_NEAR(pano[j * out + i], 40000, 1) << "mode " << mode;
    }
    // Hard vertical stripes of 0 and the maximum: Spline16 rings past both ends.
    std::vector<uint8_t> stripes(static_cast<size_t>(in) * h), nearest(static_cast<size_t>(out) * h),
        spline(nearest.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) stripes[y * in + x * 3 + k] = (x / 3) % 2 ? 255 : 0;
    remap_ldr(0, 8, w, h, in, out, c, stripes.data(), nearest.data());
    remap_ldr(2, 8, w, h, in, out, c, stripes.data(), spline.data());
    int zeros = 0, full = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < 2 * w * c; ++i) {
            const int n = nearest[j * out + i], s = spline[j * out + i];
            if (n == 0) {
                EXPECT_LE(s, 160) << "undershoot must not wrap to a bright value";
            }
            if (n == 255) {
                EXPECT_GE(s, 95) << "overshoot must not wrap to a dark value";
            }
            zeros += s == 0;
            full += s == 255;
        }
    EXPECT_GT(zeros, 0);
    EXPECT_GT(full, 0);
}

TEST(Unwrap, UnsupportedCodesLeaveTheOutputAlone) {
    const int w = 8, h = 8;
    const std::vector<uint8_t> ball(static_cast<size_t>(strideFor(w, 3)) * h, 100);
    std::vector<uint8_t> pano(static_cast<size_t>(strideFor(2 * w, 3)) * h, 0xEE);
    EXPECT_EQ(remap_ldr(3, 8, w, h, strideFor(w, 3), strideFor(2 * w, 3), 3, ball.data(), pano.data()), h);
    EXPECT_EQ(remap_ldr(1, 12, w, h, strideFor(w, 3), strideFor(2 * w, 3), 3, ball.data(), pano.data()), 0);
    EXPECT_EQ(pano, std::vector<uint8_t>(pano.size(), 0xEE));
    const std::vector<uint8_t> hdr(4 * w * h, 100);
    std::vector<uint8_t> hpano(8 * w * h, 0xEE);
    EXPECT_EQ(remap_hdr(-1, w, h, hdr.data(), hpano.data()), h);
    EXPECT_EQ(hpano, std::vector<uint8_t>(hpano.size(), 0xEE));
}

TEST(Unwrap, TinyBallsStayInsideTheirPixels) {
    // Below 4 x 4 the 4 x 4 neighbourhood does not fit; nothing may be read outside.
    for (int size : {1, 2, 3}) {
        const int in = strideFor(size, 3), out = strideFor(2 * size, 3);
        const std::vector<uint8_t> ball(static_cast<size_t>(in) * size, 90);
        std::vector<uint8_t> pano(static_cast<size_t>(out) * size, 0);
        const std::vector<uint8_t> hdr(4 * size * size, 128);
        std::vector<uint8_t> hpano(8 * size * size, 0);
        for (int mode : {0, 1, 2}) {
            EXPECT_EQ(remap_ldr(mode, 8, size, size, in, out, 3, ball.data(), pano.data()), size);
            EXPECT_NEAR(pano[0], 90, 1);
            EXPECT_EQ(remap_hdr(mode, size, size, hdr.data(), hpano.data()), size);
            float v[3];
            decodePixel(hpano, 2 * size, 0, 0, v);
            EXPECT_NEAR(v[0], 0.5, 0.01);  // mantissa 128 at exponent 128
        }
    }
}


TEST(UnwrapHdr, BlackPixelsCountAsZeroWhateverTheirMantissas) {
    const int w = 20, h = 16;
    std::vector<std::array<double, 3>> px(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = (x + y) % 3 ? std::array<double, 3>{4, 2, 1} : std::array<double, 3>{0, 0, 0};
    const auto clean = encodeImage(w, h, px);
    auto dirty = clean;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (dirty[4 * w * y + 3 * w + x] == 0)
                for (int k = 0; k < 3; ++k) dirty[4 * w * y + k * w + x] = 200;  // exponent 0: still black
    for (int mode : {1, 2}) {
        std::vector<uint8_t> a(8 * w * h), b(8 * w * h);
        remap_hdr(mode, w, h, clean.data(), a.data());
        remap_hdr(mode, w, h, dirty.data(), b.data());
        EXPECT_EQ(a, b) << "mode " << mode;
    }
}

TEST(UnwrapHdr, AgreesWithSixteenBitUnwrapAndNeverEncodesNegativeChannels) {
    // Red stripes on a green field: Spline16 rings below 0 in red next to the
    // stripes while green stays the largest channel.
    const int w = 32, h = 24, c = 3, in = strideFor(w, c), out = strideFor(2 * w, c);
    std::vector<std::array<double, 3>> px(w * h);
    std::vector<uint16_t> ldr(static_cast<size_t>(in) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double red = (x / 4) % 2 ? 200 : 0;
            px[y * w + x] = {red, 240, 10};
            uint16_t* p = &ldr[y * in + x * c];
            p[0] = 10;  // blue
            p[1] = 240;
            p[2] = static_cast<uint16_t>(red);
        }
    // At E = 136 a channel value equals its mantissa, so the image is exact.
    const auto hdr = encodeImage(w, h, px);
    for (int mode : {0, 1, 2}) {
        std::vector<uint8_t> hpano(8 * w * h);
        std::vector<uint16_t> lpano(static_cast<size_t>(out) * h);
        remap_hdr(mode, w, h, hdr.data(), hpano.data());
        remap_ldr(mode, 16, w, h, in, out, c, ldr.data(), lpano.data());
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < 2 * w; ++i) {
                float v[3];
                decodePixel(hpano, 2 * w, i, j, v);
                const uint16_t* l = &lpano[j * out + i * c];
                // The encoding keeps 8 bits relative to the largest channel.
                const double tol = mode == 0 ? 0.0 : 2.0;
                ASSERT_NEAR(v[0], l[2], tol) << "red, mode " << mode << " at " << i << "," << j;
                ASSERT_NEAR(v[1], l[1], tol) << "green, mode " << mode;
                ASSERT_NEAR(v[2], l[0], tol) << "blue, mode " << mode;
            }
    }
}

// The row-range entries: any split into bands writes the bytes of one whole call.
TEST(UnwrapRows, BandsGiveTheWholeCallsBytes) {
    const int w = 23, h = 19, channels = 3, stride = strideFor(w, channels), outStride = strideFor(2 * w, channels);
    std::mt19937 rng(5);
    std::vector<uint16_t> ball(static_cast<size_t>(stride) * h);
    for (uint16_t& v : ball) v = static_cast<uint16_t>(rng());
    std::vector<uint8_t> rgbe(static_cast<size_t>(w) * h * 4);
    for (uint8_t& v : rgbe) v = static_cast<uint8_t>(rng());
    for (int mode = 0; mode <= 2; ++mode)
        for (int band : {1, 4, 19}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " band " << band);
            std::vector<uint16_t> whole(static_cast<size_t>(outStride) * h), bands(whole.size());
            std::vector<uint8_t> wholeHdr(static_cast<size_t>(2 * w) * h * 4), bandsHdr(wholeHdr.size());
            ASSERT_EQ(remap_ldr(mode, 16, w, h, stride, outStride, channels, ball.data(), whole.data()), h);
            ASSERT_EQ(remap_hdr(mode, w, h, rgbe.data(), wholeHdr.data()), h);
            for (int first = 0; first < h; first += band) {
                ASSERT_EQ(remap_ldr_rows(mode, 16, w, h, stride, outStride, channels, first, band, ball.data(),
                                         bands.data()),
                          h);
                ASSERT_EQ(remap_hdr_rows(mode, w, h, first, band, rgbe.data(), bandsHdr.data()), h);
            }
            EXPECT_EQ(bands, whole);
            EXPECT_EQ(bandsHdr, wholeHdr);
        }
}
