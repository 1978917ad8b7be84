/*
 * Checks the preview readers against small images whose answers can be worked out by hand:
 * extract_qv's box reduction in 16-bit, 8-bit and RGBE layouts, extract_zoom's crop clamped into
 * the image, and the refusals of both when a crop or stride does not fit. Sizes follow the code's
 * own rule: docType 1 is two bytes a sample, 2 is one byte and 0 is RGBE. The memory helpers
 * verif_mem and copie_mem are checked for their success and error returns.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "tonemap_fixtures.h"

using namespace vm3test;

TEST(PreviewSource, ReductionAveragesInEveryLayout) {
    // 8- and 16-bit, grey and colour: a 2x2 reduction of a pattern with known means.
    for (int docType : {1, 2})
        for (int spp : {1, 3}) {
            SCOPED_TRACE(docType * 10 + spp);
            const int w = 6, h = 4, pw = 3, ph = 2;
            // Strides are in samples and round up to a multiple of four: spp 3 and w 6 give 18,
            // padded to 20; pw 3 gives 9, padded to 12.
            const int stride = 4 * ((spp * w + 3) / 4), pstride = 4 * ((spp * pw + 3) / 4);
            const int bytes = docType == 1 ? 2 : 1;
            // dst starts at 0xEE so a sample the reduction never writes cannot pass as a mean.
            std::vector<uint8_t> src(static_cast<size_t>(stride) * h * bytes, 0), dst(static_cast<size_t>(pstride) * ph * bytes, 0xEE);
            auto set = [&](int x, int y, int c, int v) {
                const size_t k = static_cast<size_t>(y) * stride + spp * x + c;
                if (bytes == 2) reinterpret_cast<uint16_t*>(src.data())[k] = static_cast<uint16_t>(v);
                else src[k] = static_cast<uint8_t>(v);
            };
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < spp; ++c) set(x, y, c, (x % 2) * 100 + (y % 2) * 20 + c);
            ASSERT_EQ(extract_qv(docType, w, h, spp, stride, pstride, pw, ph, src.data(), dst.data()), ph);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    for (int c = 0; c < spp; ++c) {
                        const size_t k = static_cast<size_t>(y) * pstride + spp * x + c;
                        const int v = bytes == 2 ? reinterpret_cast<uint16_t*>(dst.data())[k] : dst[k];
                        EXPECT_EQ(v, 60 + c);  // mean of 0, 100, 20, 120 plus the channel
                    }
        }
    // HDR: the mean of the decoded pixels, encoded again.
    FloatImage img;
    img.width = 4;
    img.height = 2;
    // Both rows repeat the same four pixels, so each 2x1 preview pixel averages two copies of two
    // neighbours.
    img.rgb = {1, 2, 3, 3, 2, 1, 8, 8, 8, 0, 0, 0, 1, 2, 3, 3, 2, 1, 8, 8, 8, 0, 0, 0};
    const auto rgbe = toRgbe(img);
    std::vector<uint8_t> out(2 * 1 * 4);
    ASSERT_EQ(extract_qv(0, 4, 2, 3, 12, 8, 2, 1, rgbe.data(), out.data()), 1);
    const auto lut = expLut();
    // Preview bytes lie plane by plane: red of both pixels, then green, blue and the exponents, so
    // out[0] with exponent out[6] is the first red, the mean of 1, 3, 1 and 3.
    EXPECT_NEAR(out[0] * lut[out[6]], 2.0, 0.02);  // red of the first preview pixel
    // The second red averages 8, 0, 8 and 0; the tolerance allows for the mantissa's one-byte
    // rounding.
    EXPECT_NEAR(out[1] * lut[out[7]], 4.0, 0.05);
}

TEST(PreviewSource, CropStaysInsideTheImage) {
    const int w = 10, h = 8, spp = 3, stride = 32;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * h);
    // The buffer is 32 by 8, exactly 256 bytes, so every byte holds a distinct value and a read
    // from the wrong place shows.
    std::iota(src.begin(), src.end(), 0);
    std::vector<uint8_t> dst(12 * 4, 0);
    struct Case {
        int x0, y0, ex, ey;
    };
    // The 4x4 crop origin is clamped to 0..6 across and 0..4 down: (-5,-5) reads from (0,0), (9,7)
    // from (6,4) and (100,1) from (6,1).
    for (const Case c : {Case{2, 3, 2, 3}, Case{-5, -5, 0, 0}, Case{9, 7, 6, 4}, Case{100, 1, 6, 1}}) {
        ASSERT_EQ(extract_zoom(2, w, h, spp, stride, 12, 4, 4, c.x0, c.y0, src.data(), dst.data()), 4);
        for (int y = 0; y < 4; ++y)
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(dst[y * 12 + i], src[(c.ey + y) * stride + c.ex * spp + i]) << c.x0 << "," << c.y0;
    }
    // A crop larger than the image is refused, not read beyond it.
    EXPECT_LT(extract_zoom(2, w, h, spp, stride, 36, 12, 4, 0, 0, src.data(), dst.data()), 0);
    EXPECT_LT(extract_qv(2, w, h, spp, stride, 36, 12, 4, src.data(), dst.data()), 0);
    EXPECT_LT(extract_qv(2, w, h, spp, 20, 12, 4, 4, src.data(), dst.data()), 0);  // stride shorter than a row
}

TEST(PreviewSource, MemoryCheckAndCopy) {
    // One MiB passes with 0, 2^60 bytes gives -4 and a negative size is an error.
    EXPECT_EQ(verif_mem(1 << 20), 0);
    EXPECT_EQ(verif_mem(int64_t(1) << 60), -4);
    EXPECT_LT(verif_mem(-1), 0);
    std::vector<uint8_t> a(100), b(100, 0);
    std::iota(a.begin(), a.end(), 1);
    EXPECT_GT(copie_mem(a.data(), 100, b.data()), 0);
    EXPECT_EQ(a, b);
    EXPECT_LT(copie_mem(a.data(), -1, b.data()), 0);
}
