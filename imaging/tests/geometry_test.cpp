/*
 * Checks the resampling, cropping, rotation, channel-swap and row-flip routines from
 * Velumetric25Lib against pixel positions worked out by hand or recomputed independently. Images
 * are row-major buffers whose row stride, counted in samples, may be longer than width times
 * channels. The tests assert that this row padding is never written. Each routine returns the
 * number of output rows it produced, or 0 for a bit depth or angle it does not handle, in which
 * case the output is left untouched. Random images come from fixed seeds so that any failure can
 * be reproduced.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

// Rounds a row's sample count up to a multiple of 4, e.g. width 6 with 3 channels: 18 samples
// become 4 * ((18 + 3) / 4) = 20.
int strideFor(int width, int channels) { return 4 * ((width * channels + 3) / 4); }

template <class T>
std::vector<T> randomImage(size_t samples, unsigned seed) {
    // The fixed seed makes every run see the same pixels; the cast keeps only the low bits of each
    // 32-bit draw.
    std::mt19937 rng(seed);
    std::vector<T> v(samples);
    for (auto& s : v) s = static_cast<T>(rng());
    return v;
}

}  // namespace

TEST(Zoom, ScaleOneCopiesAndScaleTwoTakesEverySecondPixel) {
    const int w = 6, h = 4, c = 3, stride = strideFor(w, c);  // 20 samples: 2 padding bytes per row
    const auto src = randomImage<uint8_t>(static_cast<size_t>(stride) * h, 1);

    // Pre-filled with 0xAB so that any write into the 2 padding bytes of a row shows up.
    std::vector<uint8_t> same(src.size(), 0xAB);
    EXPECT_EQ(zoom2(1.0f, w, h, stride, w, h, stride, c, 8, src.data(), same.data()), h);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(0, std::memcmp(&same[y * stride], &src[y * stride], w * c)) << "row " << y;
        EXPECT_EQ(same[y * stride + w * c], 0xAB) << "output padding is left alone";
    }

    const int ow = 3, oh = 2, ostride = strideFor(ow, c);
    std::vector<uint8_t> half(static_cast<size_t>(ostride) * oh);
    // At scale 2 the 3 x 2 output pixel (x, y) is taken from source pixel (2x, 2y), with no
    // averaging.
    EXPECT_EQ(zoom2(2.0f, w, h, stride, ow, oh, ostride, c, 8, src.data(), half.data()), oh);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int k = 0; k < c; ++k)
                EXPECT_EQ(half[y * ostride + x * c + k], src[2 * y * stride + 2 * x * c + k]);
}

TEST(Zoom, SixteenBitGivesHighBytesAndRowsStopAtTheLastSourceRow) {
    // Grey 16-bit, 2 x 2; enlarging 3x in height must keep reading row 1.
    const std::vector<uint16_t> src = {0x1234, 0xFF01, 0, 0, 0x0A00, 0x8000, 0, 0};
    std::vector<uint8_t> out(4 * 5, 0);
    // Scale 0.5 enlarges the image. Each output position is halved and truncated, so columns read
    // 0,0,1,1 and rows 2 to 4 all fall on source row 1. Rows read 0,0,1,1,1 and never go past the
    // last source row. Output is 8-bit and keeps each sample's high byte, so 0x1234 becomes 0x12.
    EXPECT_EQ(zoom2(0.5f, 2, 2, 4, 4, 5, 4, 1, 16, src.data(), out.data()), 5);
    const uint8_t top[4] = {0x12, 0x12, 0xFF, 0xFF}, bottom[4] = {0x0A, 0x0A, 0x80, 0x80};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 4 + x], (y < 2 ? top : bottom)[x]) << x << "," << y;
}

TEST(Zoom, UnsupportedDepthWritesNothing) {
    const std::vector<uint8_t> src(16, 7);
    std::vector<uint8_t> out(16, 0xEE);
    // Depth 32 for zoom2 and 12 for zoom_cm are rejected before any write, so out must still hold
    // all 0xEE afterwards.
    EXPECT_EQ(zoom2(1.0f, 4, 4, 4, 4, 4, 4, 1, 32, src.data(), out.data()), 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(zoom_cm(1.0f, 4, 4, 4, 4, 4, 4, 1, 12, identity, src.data(), out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
}

TEST(ZoomColourMatrix, IdentityAndIgnoredMatricesEqualThePlainZoom) {
    const int w = 8, h = 6, c = 3, stride = strideFor(w, c);
    const auto src = randomImage<uint8_t>(static_cast<size_t>(stride) * h, 2);
    std::vector<uint8_t> plain(static_cast<size_t>(stride) * h), viaMatrix(plain.size());
    zoom2(1.0f, w, h, stride, w, h, stride, c, 8, src.data(), plain.data());

    // A matrix with a first entry at or below zero is treated as "no matrix", whatever its other
    // entries are.
    const float matrices[][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},   // identity
        {0, 5, 5, 5, 0, 5, 9, 9, 9},   // m0 = 0: ignored
        {-1, 5, 5, 5, 0, 5, 9, 9, 9},  // m0 < 0: ignored
    };
    for (const auto& m : matrices) {
        std::fill(viaMatrix.begin(), viaMatrix.end(), 0);
        EXPECT_EQ(zoom_cm(1.0f, w, h, stride, w, h, stride, c, 8, m, src.data(), viaMatrix.data()), h);
        EXPECT_EQ(viaMatrix, plain) << "m0 = " << m[0];
    }
}

// Matrix rows give the output red, green and blue from the inputs in order (red, green, blue). For
// example, in the third case the green row (0, 1, 1) gives 20 + 10 = 30. Results clamp to 0..255.
TEST(ZoomColourMatrix, RowsMapRedGreenBlueAndClamp) {
    // One BGR pixel: blue 10, green 20, red 200.
    const uint8_t src[4] = {10, 20, 200, 0};
    struct Case {
        float m[9];
        uint8_t blue, green, red;
    } cases[] = {
        {{0.5f, 0, 0, 0, 1, 0, 0, 0, 1}, 10, 20, 100},     // red halved
        {{1e-4f, 0, 1, 0, 1, 0, 1, 0, 0}, 200, 20, 10},    // red and blue exchanged (m0 tiny but > 0)
        {{2, 0, 0, 0, 1, 1, 0, 0, 1}, 10, 30, 255},        // red row sums to 2: clamps at 255
        {{1, 0, 0, 0, 1, -3, 0, 0, 1}, 10, 0, 200},        // negative sum clamps at 0
    };
    for (const auto& cs : cases) {
        // The fourth sample lies beyond the 3 channels and must stay 0xEE.
        uint8_t out[4] = {1, 1, 1, 0xEE};
        EXPECT_EQ(zoom_cm(1.0f, 1, 1, 4, 1, 1, 4, 3, 8, cs.m, src, out), 1);
        EXPECT_EQ(out[0], cs.blue);
        EXPECT_EQ(out[1], cs.green);
        EXPECT_EQ(out[2], cs.red);
        EXPECT_EQ(out[3], 0xEE);
    }
    // 16-bit sources never take the matrix.
    const uint16_t src16[4] = {0x0A00, 0x1400, 0xC800, 0};
    const float swap[9] = {1e-4f, 0, 1, 0, 1, 0, 1, 0, 0};
    uint8_t out[4] = {};
    // On the 16-bit path the channels are not exchanged: 0x0A00 stays blue and yields 0x0A.
    zoom_cm(1.0f, 1, 1, 4, 1, 1, 4, 3, 16, swap, src16, out);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[2], 0xC8);
}

TEST(Retaille, HalvesAndKeepsTheLastRow) {
    const int w = 4, h = 4, c = 3, stride = 12;
    const auto src = randomImage<uint8_t>(static_cast<size_t>(stride) * h, 3);
    std::vector<uint8_t> out(8 * 2, 0xEE);  // 2 x 2 with a row stride of 8 (2 padding bytes)
    // With no scale argument the factor comes from the sizes: 4 x 4 to 2 x 2 picks source pixel
    // (2x, 2y).
    EXPECT_EQ(retaille(w, h, stride, 2, 2, 8, c, src.data(), out.data()), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(out[y * 8 + x * 3 + k], src[2 * y * stride + 2 * x * 3 + k]);
        EXPECT_EQ(out[y * 8 + 6], 0xEE);
    }
    // Enlarging 1 x 2 to 1 x 5: rows 0,0,0,1,1.
    const uint8_t col[2] = {11, 22};
    uint8_t tall[5] = {};
    // Source row is y * 2 / 5 truncated: 0, 0.4, 0.8, 1.2, 1.6 give 0,0,0,1,1.
    EXPECT_EQ(retaille(1, 2, 1, 1, 5, 1, 1, col, tall), 5);
    EXPECT_EQ(std::vector<uint8_t>(tall, tall + 5), (std::vector<uint8_t>{11, 11, 11, 22, 22}));
}

TEST(Crop, NegativeOriginStartsAtTheCorner) {
    const int w = 5, h = 3, c = 1, stride = 8;
    const auto src = randomImage<uint16_t>(static_cast<size_t>(stride) * h, 4);
    std::vector<uint16_t> out(4 * 2, 0xBEEF);
    // Both origin coordinates are negative, and the crop starts at (0, 0). Output width 3 in a
    // stride of 4 leaves sample 3 of each row as padding.
    EXPECT_EQ(crop_ldr(16, stride, 3, 2, 4, c, -5, -1, src.data(), out.data()), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out[y * 4 + x], src[y * stride + x]);
        EXPECT_EQ(out[y * 4 + 3], 0xBEEF);
    }
    // Depth 32 is refused with 0.
    EXPECT_EQ(crop_ldr(32, stride, 3, 2, 4, c, 0, 0, src.data(), out.data()), 0);
    (void)w;
}

TEST(Crop, CropThenZoomKeepsTheRightPixels) {
    const int w = 37, h = 23, c = 3, stride = strideFor(w, c);
    const auto src = randomImage<uint8_t>(static_cast<size_t>(stride) * h, 5);
    const int x0 = 9, y0 = 4, cw = 20, ch = 14, cstride = strideFor(cw, c);
    std::vector<uint8_t> crop(static_cast<size_t>(cstride) * ch);
    // ASSERT stops at the first bad pixel instead of reporting hundreds. Cropping at (x0, y0) and
    // then halving maps output (x, y) back to source (x0 + 2x, y0 + 2y).
    ASSERT_EQ(crop_ldr(8, stride, cw, ch, cstride, c, x0, y0, src.data(), crop.data()), ch);
    const int zw = cw / 2, zh = ch / 2, zstride = strideFor(zw, c);
    std::vector<uint8_t> zoomed(static_cast<size_t>(zstride) * zh);
    ASSERT_EQ(zoom2(2.0f, cw, ch, cstride, zw, zh, zstride, c, 8, crop.data(), zoomed.data()), zh);
    for (int y = 0; y < zh; ++y)
        for (int x = 0; x < zw; ++x)
            for (int k = 0; k < c; ++k)
                ASSERT_EQ(zoomed[y * zstride + x * c + k], src[(y0 + 2 * y) * stride + (x0 + 2 * x) * c + k])
                    << x << "," << y;
}

TEST(Crop, HdrCopiesAllFourPlanes) {
    const int w = 5, h = 4;
    const auto src = randomImage<uint8_t>(4u * w * h, 6);
    const int ow = 2, oh = 3, x0 = 2, y0 = 1;
    std::vector<uint8_t> out(4u * ow * oh);
    // Each HDR row holds 4 planes of one byte per pixel, back to back, so a row spans 4 * width
    // bytes and has no padding.
    EXPECT_EQ(crop_hdr(w, ow, oh, x0, y0, src.data(), out.data()), oh);
    for (int y = 0; y < oh; ++y)
        for (int p = 0; p < 4; ++p)
            for (int x = 0; x < ow; ++x)
                EXPECT_EQ(out[4 * ow * y + p * ow + x], src[4 * w * (y0 + y) + p * w + x0 + x]);
    // Negative origin clamps to 0.
    crop_hdr(w, ow, oh, -3, -3, src.data(), out.data());
    // The origin (-3, -3) clamps to (0, 0), so the first byte of plane 0 and plane 3 match the
    // source's.
    EXPECT_EQ(out[0], src[0]);
    EXPECT_EQ(out[3 * ow], src[3 * w]);
}

TEST(Rotate, QuarterTurnMappingsWithPaddedStrides) {
    // 3 x 2 grey image, source stride 4, output (2 x 3) stride 4.
    //   a b c
    //   d e f
    const uint8_t src[8] = {'a', 'b', 'c', 0, 'd', 'e', 'f', 0};
    uint8_t out[12];
    std::memset(out, '.', sizeof out);
    // A quarter turn returns the output height, which is the source width 3. The 2 trailing
    // samples of each output row keep their '.' fill.
    EXPECT_EQ(rot_ldr(90, 8, 3, 2, 4, 1, 4, src, out), 3);
    // Clockwise: d a / e b / f c; the top-left source pixel lands top-right.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), std::string("da..eb..fc..", 12));
    std::memset(out, '.', sizeof out);
    EXPECT_EQ(rot_ldr(270, 8, 3, 2, 4, 1, 4, src, out), 3);
    // Counter-clockwise: c f / b e / a d.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), std::string("cf..be..ad..", 12));
    // Only 90 and 270 are handled; 180 and depth 32 return 0.
    EXPECT_EQ(rot_ldr(180, 8, 3, 2, 4, 1, 4, src, out), 0);
    EXPECT_EQ(rot_ldr(90, 32, 3, 2, 4, 1, 4, src, out), 0);
}

TEST(Rotate, FourQuarterTurnsGiveTheOriginal) {
    struct Case {
        int bits, channels, width, height;
    } cases[] = {{8, 3, 67, 131}, {16, 3, 130, 5}, {8, 1, 3, 5}, {16, 1, 1, 7}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.bits << "-bit, " << cs.channels << " ch, " << cs.width << "x"
                                        << cs.height);
        const int bps = cs.bits / 8;
        int w = cs.width, h = cs.height;
        const int stride0 = strideFor(w, cs.channels);
        // The stride is counted in samples, so the byte size is multiplied by bytes per sample.
        std::vector<uint8_t> img = randomImage<uint8_t>(static_cast<size_t>(stride0) * h * bps, 7);
        // Padding is not part of the image: make it predictable.
        for (int y = 0; y < h; ++y)
            std::memset(&img[(static_cast<size_t>(y) * stride0 + w * cs.channels) * bps], 0,
                        static_cast<size_t>(stride0 - w * cs.channels) * bps);
        const std::vector<uint8_t> original = img;
        // Each turn recomputes both strides from the current size, because width and height swap
        // after every rotation.
        for (int angle : {90, 90, 270, 90, 90, 90}) {  // net: 90*5 - 90 = 360
            const int inStride = strideFor(w, cs.channels), outStride = strideFor(h, cs.channels);
            // The zero fill keeps output padding at 0, which matches the zeroed padding in
            // original for the final comparison.
            std::vector<uint8_t> out(static_cast<size_t>(outStride) * w * bps, 0);
            ASSERT_EQ(rot_ldr(angle, cs.bits, w, h, inStride, cs.channels, outStride, img.data(), out.data()), w);
            img.swap(out);
            std::swap(w, h);
        }
        EXPECT_EQ(img, original);
    }
}

TEST(Rotate, HdrQuarterTurnsMoveWholePixels) {
    const int w = 5, h = 3;
    const auto src = randomImage<uint8_t>(4u * w * h, 8);
    std::vector<uint8_t> cw(src.size()), back(src.size());
    EXPECT_EQ(rot_hdr(90, w, h, src.data(), cw.data()), w);
    // Output is h wide: pixel (x, y) of plane p takes source (y, h - 1 - x).
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(cw[4 * h * y + p * h + x], src[4 * w * (h - 1 - x) + p * w + y]);
    // Turning the 3-wide result by 270 with the swapped size restores the source exactly.
    EXPECT_EQ(rot_hdr(270, h, w, cw.data(), back.data()), h);
    EXPECT_EQ(back, src);
    std::vector<uint8_t> turned = src;
    int tw = w, th = h;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> out(turned.size());
        rot_hdr(270, tw, th, turned.data(), out.data());
        turned.swap(out);
        std::swap(tw, th);
    }
    EXPECT_EQ(turned, src);
}

TEST(ChannelSwap, SwapsFirstAndThirdAndSkipsPadding) {
    uint8_t img8[2 * 8] = {1, 2, 3, 4, 5, 6, 77, 77, 7, 8, 9, 10, 11, 12, 77, 77};
    // Only samples 0 and 2 of each 3-sample pixel trade places. Bytes 6 and 7 of each 8-byte row
    // are padding and keep 77.
    EXPECT_EQ(bgr2rgb(2, 2, 8, 3, 8, img8), 2);
    const uint8_t want8[16] = {3, 2, 1, 6, 5, 4, 77, 77, 9, 8, 7, 12, 11, 10, 77, 77};
    EXPECT_EQ(0, std::memcmp(img8, want8, 16));

    uint16_t img16[4] = {1000, 2000, 3000, 4000};  // one 4-sample pixel
    // With 4 channels the fourth sample, 4000, stays where it is.
    EXPECT_EQ(bgr2rgb(1, 1, 4, 4, 16, img16), 1);
    EXPECT_EQ(img16[0], 3000);
    EXPECT_EQ(img16[2], 1000);
    EXPECT_EQ(img16[3], 4000);
    // Depth 32 returns 0 and leaves the buffer as it was.
    EXPECT_EQ(bgr2rgb(1, 1, 4, 4, 32, img16), 0);
    EXPECT_EQ(img16[0], 3000);
}

TEST(Flip, SwapsRowPairsAndLeavesTheMiddleRow) {
    uint8_t rows[5][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    // Five rows swap as pairs 0-4 and 1-3, and the return is the pair count 2. Row 2, the middle
    // one, is not touched.
    EXPECT_EQ(renverse(5, 3, 0, rows), 2);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(rows[r][0], 4 - r);
    // Rows now read 4,3,2,1,0. Flipping the first four gives 1,2,3,4 followed by 0.
    EXPECT_EQ(renverse(4, 3, 0, rows), 2);
    EXPECT_EQ(rows[0][0], 1);
    EXPECT_EQ(rows[3][0], 4);
    // A single row has no pair, so the call returns 0.
    EXPECT_EQ(renverse(1, 3, 0, rows), 0);
}
