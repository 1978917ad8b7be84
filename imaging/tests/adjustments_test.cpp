/*
 * Tests the 8- and 16-bit sharpening, brightness/contrast, 16-to-8-bit compression and preview
 * kernels, plus their row-band entries. Each test builds interleaved images whose rows are padded
 * to a stride from strideFor, runs a kernel, and checks its output in one of two ways. Some
 * outputs are compared with a formula recomputed here, such as the border-weighted stencil for
 * 8-bit sharpening. Others are compared with another call of the same kernel: a whole run against
 * a preview, or a whole run against bands. Buffers are pre-filled with a marker such as 0xEE, so
 * writes into row padding or skipped samples show up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

// Rounds a row of width * channels samples up to a multiple of four samples, e.g. 5 pixels of 3
// samples give 15 and a stride of 16. The stride counts samples, so 16-bit buffers use it
// unscaled.
int strideFor(int width, int channels) { return 4 * ((width * channels + 3) / 4); }

// The sharpening sum S and centre weight k of a pixel, written out position by
// position: interior, the four sides and the four corners.
void referenceStencil(const std::vector<int>& v, int w, int h, int x, int y, long& S, int& k) {
    // Samples are widened to long so that the doubled edge weights and the k * s product in the
    // test cannot overflow int arithmetic.
    auto p = [&](int dx, int dy) { return static_cast<long>(v[(y + dy) * w + (x + dx)]); };
    // Corners are tested before single sides, so a pixel on two borders takes the corner weights;
    // a 5 x 4 image never has a pixel that is both left and right.
    const bool L = x == 0, R = x == w - 1, T = y == 0, B = y == h - 1;
    // The weights of the present neighbours always add up to k: corners 2 + 2 + 1 = 5, sides 2 + 2
    // + 1 + 1 + 1 = 7 and the interior eight times 1. This makes S - k * s zero on any flat
    // region.
    if (T && L) S = 2 * (p(1, 0) + p(0, 1)) + p(1, 1), k = 5;
    else if (T && R) S = 2 * (p(-1, 0) + p(0, 1)) + p(-1, 1), k = 5;
    else if (B && L) S = 2 * (p(1, 0) + p(0, -1)) + p(1, -1), k = 5;
    else if (B && R) S = 2 * (p(-1, 0) + p(0, -1)) + p(-1, -1), k = 5;
    else if (L) S = 2 * (p(0, -1) + p(0, 1)) + p(1, 0) + p(1, -1) + p(1, 1), k = 7;
    else if (R) S = 2 * (p(0, -1) + p(0, 1)) + p(-1, 0) + p(-1, -1) + p(-1, 1), k = 7;
    else if (T) S = 2 * (p(-1, 0) + p(1, 0)) + p(0, 1) + p(-1, 1) + p(1, 1), k = 7;
    else if (B) S = 2 * (p(-1, 0) + p(1, 0)) + p(0, -1) + p(-1, -1) + p(1, -1), k = 7;
    else {
        S = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy) S += p(dx, dy);
        k = 8;
    }
}

}  // namespace

// Checks every sample of a random 5 x 4 RGB image against s - trunc(amount * (S - k * s)), clamped
// to 0..255. The kernel must return the row count h.
TEST(Sharpen, MatchesTheBorderWeightTableOnEveryPixel) {
    const int w = 5, h = 4, c = 3, stride = strideFor(w, c);
    std::mt19937 rng(11);
    // Only the first w * c samples of a row get random values; the one padding sample per row
    // (stride 16) stays 0 in the source.
    std::vector<uint8_t> src(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * c; ++i) src[y * stride + i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> dst(src.size(), 0xEE);
    const float amount = 0.12f;
    ASSERT_EQ(sharpen(amount, w, h, stride, c, src.data(), dst.data()), h);
    // Each colour slot is sharpened as its own plane, so the reference stencil runs on one slot at
    // a time.
    for (int slot = 0; slot < c; ++slot) {
        std::vector<int> plane(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) plane[y * w + x] = src[y * stride + x * c + slot];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                long S;
                int k;
                referenceStencil(plane, w, h, x, y, S, k);
                const int s = plane[y * w + x];
                // The product is taken in double and truncated toward zero, so a negative
                // correction of -3.6 becomes -3, not -4.
                const long v = s - static_cast<long>(std::trunc(static_cast<double>(amount) * (S - k * s)));
                const int want = v > 255 ? 255 : (v < 0 ? 0 : static_cast<int>(v));
                EXPECT_EQ(dst[y * stride + x * c + slot], want) << x << "," << y << " slot " << slot;
            }
    }
    // Sample w * c = 15 is the row's only padding sample; it must keep the 0xEE marker.
    for (int y = 0; y < h; ++y) EXPECT_EQ(dst[y * stride + w * c], 0xEE) << "padding untouched";
}

// A flat image has S = k * s everywhere, so every border case must leave the value unchanged. For
// the 16-bit kernel this also means no special value is written along the frame.
TEST(Sharpen, UniformImagesStayUniformWhateverTheirShape) {
    // Includes images one pixel wide or high, whose windows have no second column or row.
    const int shapes[][2] = {{6, 5}, {1, 5}, {5, 1}, {1, 1}, {2, 2}};
    for (const auto& sh : shapes) {
        const int w = sh[0], h = sh[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const int stride = strideFor(w, 3);
        // The source padding also holds 77, but only the first 3 * w samples of each row are
        // checked.
        std::vector<uint8_t> src8(static_cast<size_t>(stride) * h, 77), dst8(src8.size(), 0);
        EXPECT_EQ(sharpen(0.5f, w, h, stride, 3, src8.data(), dst8.data()), h);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < 3 * w; ++i) EXPECT_EQ(dst8[y * stride + i], 77);

        std::vector<uint16_t> src16(static_cast<size_t>(stride) * h, 1000), dst16(src16.size(), 0);
        EXPECT_EQ(sharp16(0.5f, w, h, stride, 3, src16.data(), dst16.data()), h);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < 3 * w; ++i) EXPECT_EQ(dst16[y * stride + i], 1000) << "no bright frame";
    }
}

// With one channel, the 8-bit kernel returns 1 instead of h and leaves the destination as filled.
// The row-band test relies on this when it skips sharpen for grey images.
TEST(Sharpen, GreyEightBitImagesAreLeftAlone) {
    const std::vector<uint8_t> src(16, 40);
    std::vector<uint8_t> dst(16, 9);
    EXPECT_EQ(sharpen(0.12f, 4, 4, 4, 1, src.data(), dst.data()), 1);
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 9));
}

// Unlike the 8-bit table, the 16-bit kernel weighs each present neighbour once and multiplies s by
// their count, as the inline traces show.
TEST(Sharpen, SixteenBitWeighsOnlyThePresentNeighbours) {
    // Grey 3 x 3, all 1000 except a corner of 2000; amount 0.5.
    std::vector<uint16_t> src = {2000, 1000, 1000, 0, 1000, 1000, 1000, 0, 1000, 1000, 1000, 0};
    std::vector<uint16_t> dst(src.size(), 0);
    EXPECT_EQ(sharp16(0.5f, 3, 3, 4, 1, src.data(), dst.data()), 3);
    EXPECT_EQ(dst[0], 3500);      // corner: 3 neighbours, 2000 - trunc(0.5 * (3000 - 6000))
    EXPECT_EQ(dst[1], 500);       // top edge: 5 neighbours, 1000 - trunc(0.5 * (6000 - 5000))
    EXPECT_EQ(dst[4 + 1], 500);   // inside: 8 neighbours, 1000 - trunc(0.5 * (9000 - 8000))
    // The bottom-right corner's three neighbours are all 1000, equal to itself, so its correction
    // is zero.
    EXPECT_EQ(dst[2 * 4 + 2], 1000);

    // Clamping at both ends of the 16-bit range.
    std::vector<uint16_t> spike = {0, 0, 0, 0, 0, 65535, 0, 0, 0, 0, 0, 0};
    // Centre: 65535 - trunc(1 * (0 - 8 * 65535)) = 9 * 65535, clamped to 65535. Top edge at index
    // 1: S = 65535 and k = 5 with s = 0 give -65535, clamped to 0.
    sharp16(1.0f, 3, 3, 4, 1, spike.data(), dst.data());
    EXPECT_EQ(dst[5], 65535);
    EXPECT_EQ(dst[1], 0);
}

// Each call treats the buffer as 64 x 4 grey samples with stride 64 and returns the row count 4.
// Zero contrast and zero brightness must reproduce all 256 values exactly.
TEST(BrightnessContrast, IdentityAndSaturation) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> img = all;
    EXPECT_EQ(lumcontr(0.0f, 0, 8, 64, 4, 64, 1, img.data()), 4);
    EXPECT_EQ(img, all);

    img = all;
    // A brightness of 300 or -300 lies beyond the 8-bit range on either side, so every value
    // saturates.
    lumcontr(0.0f, 300, 8, 64, 4, 64, 1, img.data());
    EXPECT_EQ(img, std::vector<uint8_t>(256, 255));
    img = all;
    lumcontr(0.0f, -300, 8, 64, 4, 64, 1, img.data());
    EXPECT_EQ(img, std::vector<uint8_t>(256, 0));

    std::vector<uint16_t> img16(4096);
    // i * 16 + i % 16 spans 0..65535 (4095 * 16 + 15) and varies the low four bits, so an identity
    // pass that dropped low bits would fail.
    for (int i = 0; i < 4096; ++i) img16[i] = static_cast<uint16_t>(i * 16 + (i % 16));
    const std::vector<uint16_t> orig16 = img16;
    lumcontr(0.0f, 0, 16, 1024, 4, 1024, 1, img16.data());
    EXPECT_EQ(img16, orig16);
    // One brightness unit adds 256 to a 16-bit sample, one 8-bit step, and the result clamps at
    // 65535.
    lumcontr(0.0f, 1, 16, 1024, 4, 1024, 1, img16.data());  // brightness in 8-bit steps
    for (int i = 0; i < 4096; ++i) EXPECT_EQ(img16[i], std::min(65535, orig16[i] + 256));
}

// The expected values lie on straight lines between (0, 0), the two control points and (255, 255),
// truncated. For example, 159 gives 32 + 63 * 192 / 64 = 221, and 208 gives 224 + 48 * 31 / 95 =
// 239.66, which becomes 239.
TEST(BrightnessContrast, ContrastCurvePoints) {
    // d = 0.5: control points (96, 32) and (160, 224).
    struct Case {
        int in, out;
    } cases[] = {{0, 0}, {48, 16}, {96, 32}, {128, 128}, {159, 221}, {208, 239}, {255, 255}};
    for (const auto& cs : cases) {
        uint8_t px[3] = {static_cast<uint8_t>(cs.in), static_cast<uint8_t>(cs.in), static_cast<uint8_t>(cs.in)};
        // A single 1 x 1 pixel of three samples with stride 4; slots 0 and 2 must both follow the
        // curve.
        lumcontr(0.5f, 0, 8, 1, 1, 4, 3, px);
        EXPECT_EQ(px[0], cs.out) << cs.in;
        EXPECT_EQ(px[2], cs.out) << cs.in;
    }
    // A grey sample is mapped once, not once per colour slot.
    uint8_t grey[4] = {100, 0, 0, 0};
    lumcontr(0.0f, 10, 8, 1, 1, 4, 1, grey);
    EXPECT_EQ(grey[0], 110);
}

// From a contrast of 1 upward, the curve becomes a step at the midpoint: 8-bit values below 128 go
// to 0 and the rest to 255, and 16-bit values split at 32768.
TEST(BrightnessContrast, ContrastBeyondOneSaturatesInsteadOfWrapping) {
    for (float d : {1.0f, 1.5f, 40.0f}) {
        std::vector<uint8_t> img(256);
        for (int i = 0; i < 256; ++i) img[i] = static_cast<uint8_t>(i);
        lumcontr(d, 0, 8, 256, 1, 256, 1, img.data());
        for (int i = 0; i < 256; ++i) EXPECT_EQ(img[i], i < 128 ? 0 : 255) << "d " << d << " at " << i;

        std::vector<uint16_t> img16 = {0, 1000, 32767, 32768, 40000, 65535};
        lumcontr(d, 0, 16, 6, 1, 6, 1, img16.data());
        EXPECT_EQ(img16, (std::vector<uint16_t>{0, 0, 0, 65535, 65535, 65535})) << "d " << d;
    }
    // A negative contrast flattens every value to 128 except the top value 255, which the test
    // expects to stay 255.
    for (float d : {-1.0f, -7.0f}) {
        std::vector<uint8_t> img = {0, 1, 100, 200, 254, 255};
        lumcontr(d, 0, 8, 6, 1, 8, 1, img.data());
        EXPECT_EQ(img, (std::vector<uint8_t>{128, 128, 128, 128, 128, 255})) << "d " << d;
    }
    std::vector<uint8_t> img = {0, 100, 200};
    // A NaN contrast must leave the pixels as they were.
    lumcontr(std::nanf(""), 0, 8, 3, 1, 4, 1, img.data());
    EXPECT_EQ(img, (std::vector<uint8_t>{0, 100, 200}));
}

TEST(Compress16, MaskOfBlackAndWhiteAndAShadowValue) {
    struct Case {
        uint16_t value;
        int a;
        uint8_t out;
    } cases[] = {
        {0, 0, 0},          // mask 49: both mixed values are 0
        {0, 10, 0},
        {65535, 0, 255},    // bright: the mask saturates, the high byte is kept
        {256, 0, 13},       // mask 50: trunc(1 * 50/255 + (1 - 50/255) * 16)
    };
    // A 20 x 18 uniform image, so every output sample must equal the case's single expected byte;
    // the return value is the row count.
    for (const auto& cs : cases) {
        const int w = 20, h = 18, c = 3, stride = strideFor(w, c);
        std::vector<uint16_t> src(static_cast<size_t>(stride) * h, cs.value);
        std::vector<uint8_t> dst(src.size(), 0xEE);
        ASSERT_EQ(comp16(cs.a, w, h, stride, c, src.data(), dst.data()), h);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * c; ++i) ASSERT_EQ(dst[y * stride + i], cs.out) << cs.value << " at " << i;
    }
}

// One-pixel-wide or one-pixel-high shapes leave no neighbours on one axis, yet the output must
// still be the 13 of the uniform 256 case.
TEST(Compress16, OnePixelWideOrHighImagesKeepTheirMask) {
    // A uniform image smooths to its own mask, whatever its shape.
    const int shapes[][2] = {{1, 9}, {9, 1}, {1, 1}, {2, 2}};
    for (const auto& sh : shapes) {
        const int w = sh[0], h = sh[1], stride = strideFor(w, 1);
        std::vector<uint16_t> src(static_cast<size_t>(stride) * h, 256);
        std::vector<uint8_t> dst(src.size(), 0xEE);
        EXPECT_EQ(comp16(0, w, h, stride, 1, src.data(), dst.data()), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(dst[y * stride + x], 13) << w << "x" << h;
    }
}

// The preview entry takes an origin, a size and separate source and destination strides. Over the
// whole image it must match comp16 byte for byte, padding included.
TEST(Compress16, PreviewOfAPartEqualsTheWholeRunOnThatPart) {
    const int W = 53, H = 41, c = 3, stride = strideFor(W, c);
    std::mt19937 rng(21);
    std::vector<uint16_t> src(static_cast<size_t>(stride) * H);
    // Roughly a quarter of the samples get 40000 added, so the image mixes dark and bright areas
    // instead of being flat.
    for (auto& v : src) v = static_cast<uint16_t>(rng() % 20000 + (rng() % 4 == 0 ? 40000 : 0));

    std::vector<uint8_t> whole(src.size()), preview(src.size());
    ASSERT_EQ(comp16(7, W, H, stride, c, src.data(), whole.data()), H);
    ASSERT_EQ(comp16qv(7, 0, 0, W, H, stride, stride, c, src.data(), preview.data()), H);
    EXPECT_EQ(preview, whole);

    // A part, compressed in place of the image, and the same part cut out first.
    const int x0 = 11, y0 = 6, w = 30, h = 25, pstride = strideFor(w, c);
    std::vector<uint16_t> cut(static_cast<size_t>(pstride) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&cut[y * pstride], &src[(y0 + y) * stride + x0 * c], sizeof(uint16_t) * w * c);
    std::vector<uint8_t> viaCut(cut.size()), viaPart(cut.size());
    comp16(7, w, h, pstride, c, cut.data(), viaCut.data());
    // The preview returns y0 + h, here 31, the row just past the part. Its output must equal
    // compressing the cut-out copy, so it takes nothing from pixels outside the part.
    EXPECT_EQ(comp16qv(7, x0, y0, w, h, stride, pstride, c, src.data(), viaPart.data()), y0 + h);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(0, std::memcmp(&viaCut[y * pstride], &viaPart[y * pstride], w * c)) << "row " << y;
}

// The row-range entries: any split into bands writes the bytes of one whole
// call. Odd sizes, padded rows, bands of one row, bands at the borders and
// bands shorter than the compression's 8-row reach.
TEST(RowBands, EveryKernelGivesTheWholeCallsBytesBandByBand) {
    struct Case {
        int w, h, channels, band;
    };
    // Bands of 1, 3, 7 and 16 rows. The 9 x 31 grey case skips the 8-bit sharpening, which leaves
    // one-channel images alone.
    for (const Case c : {Case{7, 5, 3, 1}, Case{13, 40, 3, 3}, Case{9, 31, 1, 7}, Case{6, 23, 4, 16}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.channels << " band " << c.band);
        const int stride = strideFor(c.w, c.channels);
        std::mt19937 rng(c.w * 31 + c.h);
        std::vector<uint16_t> source(static_cast<size_t>(stride) * c.h);
        for (uint16_t& v : source) v = static_cast<uint16_t>(rng());
        std::vector<uint8_t> source8(source.size());
        // The 8-bit source is derived from the 16-bit one, so both kernels work on related random
        // data.
        for (size_t i = 0; i < source.size(); ++i) source8[i] = static_cast<uint8_t>(source[i] >> 3);

        // Samples past the third of a pixel are left as they are: both start alike.
        std::vector<uint8_t> whole8(source.size(), 0xAB), bands8 = whole8;
        std::vector<uint16_t> whole16(source.size(), 0xABCD), bands16 = whole16;
        std::vector<uint8_t> wholeComp(source.size(), 0xAB), bandsComp = wholeComp;
        if (c.channels > 1) sharpen(0.12f, c.w, c.h, stride, c.channels, source8.data(), whole8.data());
        sharp16(0.3f, c.w, c.h, stride, c.channels, source.data(), whole16.data());
        comp16(6, c.w, c.h, stride, c.channels, source.data(), wholeComp.data());
        // The last band can reach past h (40 rows in bands of 3 end with first = 39), so each row
        // entry must stop at the image's last row.
        for (int first = 0; first < c.h; first += c.band) {
            if (c.channels > 1)
                sharpen_rows(0.12f, c.w, c.h, stride, c.channels, first, c.band, source8.data(), bands8.data());
            sharp16_rows(0.3f, c.w, c.h, stride, c.channels, first, c.band, source.data(), bands16.data());
            comp16_rows(6, c.w, c.h, stride, c.channels, first, c.band, source.data(), bandsComp.data());
        }
        // Every sample of every row is compared, so a band that wrote rows outside its range or
        // used different neighbours at a band edge would show up.
        for (int y = 0; y < c.h; ++y)
            for (int i = 0; i < c.w * c.channels; ++i) {
                const size_t at = static_cast<size_t>(y) * stride + i;
                if (c.channels > 1) {
                    ASSERT_EQ(bands8[at], whole8[at]) << "sharpen " << y << "," << i;
                }
                ASSERT_EQ(bands16[at], whole16[at]) << "sharp16 " << y << "," << i;
                ASSERT_EQ(bandsComp[at], wholeComp[at]) << "comp16 " << y << "," << i;
            }
    }
}
