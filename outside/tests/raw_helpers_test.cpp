// The RAW library's colour matrices, down-sampling and 16-bit linear to HDR
// conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "rgbe_pixel.h"
#include "test_support.h"

namespace {

// These are the CIE xy coordinates of the red, green and blue primaries, followed by the D65 white
// point.
constexpr float kSrgbPrimaries[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};

TEST(ColourMatrix, SrgbPrimariesGiveTheStandardMatrixAndAnIdentityDisplay) {
    // Each matrix has ten floats: nine entries row by row, then a tenth slot that rgbw2matrix sets
    // to 1.
    float m[10] = {}, display[10] = {};
    ASSERT_EQ(rgbw2matrix(kSrgbPrimaries, m), 1);
    // The expected values are the sRGB-to-XYZ rows for D65 white, to about three decimals.
    const float expected[9] = {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f,
                               0.0722f, 0.0193f, 0.1192f, 0.9505f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 2e-3) << i;
    EXPECT_EQ(m[9], 1.0f);
    ASSERT_EQ(rgb_in2out(m, display), 1);
    // i % 4 == 0 picks indices 0, 4 and 8, the diagonal of a row-major 3 × 3 matrix, so the sRGB
    // display transform is the identity.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(display[i], i % 4 == 0 ? 1.0f : 0.0f, 3e-3) << i;

    // D50-white primaries are adapted: their white still maps to display white.
    const float d50[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3457f, 0.3585f};
    ASSERT_EQ(rgbw2matrix(d50, m), 1);
    ASSERT_EQ(rgb_in2out(m, display), 1);
    // A row sum of 1 means input (1, 1, 1) still gives (1, 1, 1).
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(display[3 * i] + display[3 * i + 1] + display[3 * i + 2], 1.0f, 3e-3);
}

TEST(ColourMatrix, DegeneratePrimariesBuildNoMatrix) {
    float m[10] = {};
    // Red given twice leaves only two distinct primaries, which gives a singular matrix. A y of
    // zero would divide by zero in xy-to-XYZ.
    const float sameTwice[8] = {0.64f, 0.33f, 0.64f, 0.33f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    const float zeroY[8] = {0.64f, 0.0f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    EXPECT_EQ(rgbw2matrix(sameTwice, m), 0);
    EXPECT_EQ(rgbw2matrix(zeroY, m), 0);
    // A NaN in the source matrix is refused.
    const float nan[10] = {NAN, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    EXPECT_EQ(rgb_in2out(nan, m), 0);
}

TEST(Downsample, HalvingAveragesBlocksInEveryLayout) {
    // 8-bit, 3 samples, 4 x 2 -> 2 x 1, padded strides.
    const uint8_t src8[2 * 14] = {10, 20, 30, 30, 40, 50, 1, 2,  3,  5,  6,  7,  99, 99,
                                  50, 60, 70, 70, 80, 90, 9, 10, 11, 13, 14, 15, 99, 99};
    uint8_t out8[8];
    std::fill(out8, out8 + 8, 0xEE);
    // The arguments are width, height and stride, then new width, height and stride, channels,
    // bits, source and destination. Stride 14 is 12 pixel bytes plus two padding bytes (99).
    ASSERT_EQ(downsample(4, 2, 14, 2, 1, 7, 3, 8, src8, out8), 1);
    // The first output pixel averages (10, 30, 50, 70) to 40, (20, 40, 60, 80) to 50 and (30, 50,
    // 70, 90) to 60. The second averages (1, 5, 9, 13) to 7, then 8 and 9.
    const uint8_t want8[7] = {40, 50, 60, 7, 8, 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out8[i], want8[i]) << i;
    EXPECT_EQ(out8[6], 0xEE);  // padding of the new stride

    // 16-bit grey, 3 x 3 -> 1 x 1: the mean of all nine.
    const uint16_t src16[9] = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000};
    uint16_t out16 = 0;
    // For 16 bits the strides count samples. (1000 + … + 9000) / 9 = 45000 / 9 = 5000.
    ASSERT_EQ(downsample(3, 3, 3, 1, 1, 1, 1, 16, src16, &out16), 1);
    EXPECT_EQ(out16, 5000);

    // A ratio that is not whole keeps a flat image flat, and equal sizes copy.
    std::vector<uint8_t> flat(7 * 5, 77), small(4 * 3, 0);
    // 7 × 5 to 4 × 3 is a ratio of 1.75 across, so blocks overlap pixels unevenly, yet a flat 77
    // must stay 77.
    ASSERT_EQ(downsample(7, 5, 7, 4, 3, 4, 1, 8, flat.data(), small.data()), 1);
    for (uint8_t v : small) EXPECT_EQ(v, 77);
    std::vector<uint8_t> copy(sizeof src8, 0);
    // With equal sizes the data is copied; only the 12 pixel bytes of each row are compared.
    ASSERT_EQ(downsample(4, 2, 14, 4, 2, 14, 3, 8, src8, copy.data()), 1);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i) EXPECT_EQ(copy[y * 14 + i], src8[y * 14 + i]);
}

// The row-range entry: any split of the output rows into bands writes the
// bytes of one whole call, for 8, 16 and 32 bits.
TEST(Downsample, BandsOfRowsGiveTheWholeCallsBytes) {
    // None of these sizes divide each other, so the bands meet uneven block edges.
    const int32_t w = 37, h = 29, nw = 17, nh = 11;
    std::vector<uint8_t> src(size_t(w) * h * 4 * 2);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + (i >> 7));
    for (int32_t bits : {8, 16, 32}) {
        // For 8 and 16 bits the strides count samples and add 1 and 2 samples of padding. 32-bit
        // images are passed stride 0 and use four bytes per pixel.
        const int32_t stride = bits == 32 ? 0 : w * 3 + 1, newStride = bits == 32 ? 0 : nw * 3 + 2;
        // For 16 bits this is (17·3 + 2)·11 = 583 samples of 2 bytes, or 1166 bytes; for 32 bits
        // it is 17·11·4 = 748.
        const size_t bytes = bits == 32 ? size_t(nw) * nh * 4 : size_t(bits / 8) * newStride * nh;
        std::vector<uint8_t> whole(bytes, 0xEE), bands(bytes, 0xEE);
        ASSERT_EQ(downsample(w, h, stride, nw, nh, newStride, 3, bits, src.data(), whole.data()), 1);
        for (int32_t band : {1, 4}) {
            std::fill(bands.begin(), bands.end(), 0xEE);
            // With bands of 4, the last call starts at row 8 and asks for rows 8 to 11, one past
            // the last row, 10. The equality below shows this is accepted and stays inside the
            // image.
            for (int32_t first = 0; first < nh; first += band)
                ASSERT_EQ(downsample_rows(w, h, stride, nw, nh, newStride, 3, bits, first, band, src.data(),
                                          bands.data()),
                          1);
            // The comparison covers the padding bytes too, which must keep 0xEE.
            EXPECT_EQ(bands, whole) << bits << " bits, bands of " << band;
        }
    }
}

TEST(Downsample, RgbeImagesAreAveragedInRadiance) {
    const int w = 4, h = 2;
    std::vector<uint8_t> src(size_t(w) * h * 4);
    const float values[2] = {1.0f, 3.0f};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red alternates between 1.0 and 3.0 along each row, while green and blue stay fixed.
            const vm::RgbePixel p = vm::encodeRgbe(values[x % 2], 0.5f, 0.25f);
            uint8_t* row = src.data() + size_t(y) * w * 4;
            // As the decoding below reads it, component k of pixel x lies at k·w + x in the row.
            vm::storeRgbe(row, w, x, p);
        }
    std::vector<uint8_t> out(2 * 1 * 4);
    // Each output pixel averages two reds of 1.0 and two of 3.0, giving 2.0 in radiance. The two
    // values have different exponents, so averaging their bytes would not give 2.0.
    ASSERT_EQ(downsample(w, h, 0, 2, 1, 0, 3, 32, src.data(), out.data()), 1);
    float r, g, b;
    // The output row is 2 pixels wide, so pixel 0's components sit at 0, 2, 4 and 6.
    vm::decodeRgbe(out[0], out[2], out[4], out[6], r, g, b);
    EXPECT_NEAR(r, 2.0f, 0.02f);
    EXPECT_NEAR(g, 0.5f, 0.01f);
    EXPECT_NEAR(b, 0.25f, 0.01f);
}

TEST(Downsample, RefusesBadDescriptions) {
    std::vector<uint8_t> a(64), b(64);
    // The refused cases are width 0, stride 3 below width 4, new stride 1 below new width 2, 12
    // bits, and new height 0.
    EXPECT_EQ(downsample(0, 2, 4, 1, 1, 4, 1, 8, a.data(), b.data()), -3);
    EXPECT_EQ(downsample(4, 2, 3, 2, 1, 4, 1, 8, a.data(), b.data()), -3);
    EXPECT_EQ(downsample(4, 2, 4, 2, 1, 1, 1, 8, a.data(), b.data()), -3);
    EXPECT_EQ(downsample(4, 2, 4, 2, 1, 4, 1, 12, a.data(), b.data()), -3);
    EXPECT_EQ(downsample(4, 2, 4, 2, 0, 4, 1, 8, a.data(), b.data()), -3);
}

TEST(LinearToHdr, FullScaleIsRadianceOneAndBothPathsAgree) {
    vmtest::TempDir dir;
    const int w = 9, h = 70;  // more rows than one strip of the Radiance writer
    std::vector<uint16_t> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t((i * 997) % 65536);
    // The first pixel is at full scale in every channel.
    px[0] = px[1] = px[2] = 65535;
    std::vector<uint8_t> rgbe(size_t(w) * h * 4);
    // The fifth argument is 1 here; 0 is refused below.
    ASSERT_EQ(tif2exrbuf(px.data(), w, h, 3, 1, rgbe.data()), 1);
    EXPECT_EQ(rgbe[0], 128);  // 1.0 = 128 x 2^(129 - 136)
    // Each component plane is w bytes, so 3·w is pixel 0's exponent byte; exponent 129 with
    // mantissa 128 gives the 1.0 of 65535.
    EXPECT_EQ(rgbe[3 * w], 129);
    float r, g, b;
    const uint8_t* last = rgbe.data() + size_t(h - 1) * w * 4;
    vm::decodeRgbe(last[w - 1], last[2 * w - 1], last[3 * w - 1], last[4 * w - 1], r, g, b);
    const uint16_t* lastPx = px.data() + (size_t(h) * w - 1) * 3;
    // The tolerance is one mantissa step of the brightest channel, top / 128, because the shared
    // exponent follows that channel.
    const float top = std::max({float(lastPx[0]), float(lastPx[1]), float(lastPx[2])}) / 65535.0f;
    EXPECT_NEAR(r, lastPx[0] / 65535.0f, top / 128);
    EXPECT_NEAR(b, lastPx[2] / 65535.0f, top / 128);

    const std::string path = dir.file("l.hdr");
    ASSERT_EQ(vmtest::writing(path) << tif2hdr(px.data(), w, h, 3, 1, path.c_str()), 1);
    float primaries[8];
    int32_t info[VM_INFO_SLOTS] = {};
    // Only the width and height read from the header are checked.
    ASSERT_GE(rgbe_dim(path.c_str(), primaries, info), 0);
    EXPECT_EQ(info[VM_INFO_WIDTH], w);
    EXPECT_EQ(info[VM_INFO_HEIGHT], h);
    std::vector<uint8_t> back(rgbe.size());
    ASSERT_GE(decomp_rle(path.c_str(), info, back.data()), 0);
    // The file path's decoded bytes must equal the buffer path's byte for byte.
    EXPECT_EQ(back, rgbe);

    // Grey images give equal channels.
    const uint16_t grey[2] = {32768, 0};
    uint8_t two[8];
    ASSERT_EQ(tif2exrbuf(grey, 2, 1, 1, 1, two), 1);
    EXPECT_EQ(two[0], two[2]);
    EXPECT_EQ(two[0], two[4]);
    // two[7] is pixel 1's entry in the exponent plane, and exponent 0 encodes black.
    EXPECT_EQ(two[7], 0);  // black

    // The refused cases are two channels, width 0 and a fifth argument of 0. An unwritable path
    // gives -1.
    EXPECT_EQ(tif2exrbuf(grey, 2, 1, 2, 1, two), -3);
    EXPECT_EQ(tif2exrbuf(grey, 0, 1, 1, 1, two), -3);
    EXPECT_EQ(tif2exrbuf(grey, 2, 1, 1, 0, two), -3);
    EXPECT_EQ(tif2hdr(grey, 2, 1, 1, 1, dir.file("none/x.hdr").c_str()), -1);
}

}  // namespace
