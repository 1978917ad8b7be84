// Statistics of HDR images and histograms of 8/16-bit images.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

struct Px {
    uint8_t r, g, b, e;
};

// A one-row RgbeImage of the given pixels.
std::vector<uint8_t> rgbeRow(const std::vector<Px>& px) {
    const size_t w = px.size();
    std::vector<uint8_t> img(4 * w);
    for (size_t x = 0; x < w; ++x) {
        img[x] = px[x].r;
        img[w + x] = px[x].g;
        img[2 * w + x] = px[x].b;
        img[3 * w + x] = px[x].e;
    }
    return img;
}

std::vector<int32_t> histogramOf(const std::vector<Px>& px, float lo, float hi, int32_t* result = nullptr) {
    const std::vector<uint8_t> img = rgbeRow(px);
    const float stats[3] = {lo, hi, 0.0f};
    std::vector<int32_t> histo(VM_LOG_HISTOGRAM_BINS, 0);
    const int32_t r = getHisto32(int32_t(px.size()), 1, img.data(), stats, histo.data());
    if (result) *result = r;
    return histo;
}

}  // namespace

TEST(HdrMinMax, LuminanceOnTheStatisticsScale) {
    // (128,128,128) at E = 129 is radiance 1.0, luminance 256; black pixels
    // are left out of every figure.
    const std::vector<Px> px = {
        {128, 128, 128, 129}, {0, 0, 0, 0}, {200, 10, 10, 0}, {255, 0, 0, 131}, {1, 1, 1, 120}};
    const std::vector<uint8_t> img = rgbeRow(px);
    float stats[3] = {-1, -1, -1};
    EXPECT_EQ(hdrMinMax(5, 1, img.data(), stats), 1);
    // (54*255)>>8 = 53, times 2^3; (54+183+19)>>8 = 1, times 2^-8.
    EXPECT_FLOAT_EQ(stats[VM_STATS_MIN], 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(stats[VM_STATS_MAX], 424.0f);
    EXPECT_FLOAT_EQ(stats[VM_STATS_MEAN], (256.0f + 424.0f + 1.0f / 256.0f) / 3.0f);
}

TEST(HdrMinMax, AllBlackAndSaturatedImages) {
    const std::vector<uint8_t> black(4 * 6, 0);
    float stats[3] = {-1, -1, -1};
    EXPECT_EQ(hdrMinMax(3, 2, black.data(), stats), 2);
    EXPECT_EQ(stats[VM_STATS_MIN], 1e11f);
    EXPECT_EQ(stats[VM_STATS_MAX], 0.0f);
    EXPECT_EQ(stats[VM_STATS_MEAN], 0.0f);

    // The brightest encodable pixel exceeds the float range on this scale;
    // the figures stay finite so the histogram can use them.
    const std::vector<uint8_t> bright = rgbeRow({{255, 255, 255, 255}, {128, 128, 128, 129}});
    EXPECT_EQ(hdrMinMax(2, 1, bright.data(), stats), 1);
    EXPECT_TRUE(std::isfinite(stats[VM_STATS_MAX]));
    EXPECT_TRUE(std::isfinite(stats[VM_STATS_MEAN]));
    int32_t r = 0;
    const std::vector<int32_t> h =
        histogramOf({{255, 255, 255, 255}, {128, 128, 128, 129}}, stats[0], stats[1], &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[510] + h[511], 1) << "the maximum itself";
}

TEST(GetHisto32, BinsOnTheLogScaleAndClampsToTheEnds) {
    // Range 2^8 .. 2^17: (128,128,128) at E has luminance 2^(E-121).
    const float lo = 256.0f, hi = 131072.0f;
    struct Case {
        uint8_t e;
        int bin;
    };
    const Case cases[] = {
        {129, 0},            // the minimum
        {133, 511 * 4 / 9},  // 2^12: four ninths of the way
        {140, 511},          // above the maximum
        {125, 0},            // below the minimum
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> h = histogramOf({{128, 128, 128, c.e}}, lo, hi);
        EXPECT_EQ(h[size_t(c.bin)], 1) << int(c.e);
    }
    const std::vector<int32_t> atMax = histogramOf({{128, 128, 128, 138}}, lo, hi);
    EXPECT_EQ(atMax[510] + atMax[511], 1);
    // Black pixels are not counted; luminance 0 with an exponent lands in bin 0.
    const std::vector<int32_t> h = histogramOf({{0, 0, 0, 0}, {0, 0, 0, 140}}, lo, hi);
    EXPECT_EQ(h[0], 1);
}

TEST(GetHisto32, AddsToTheCallersCounts) {
    const std::vector<uint8_t> img = rgbeRow({{128, 128, 128, 133}});
    const float stats[3] = {256.0f, 131072.0f, 0.0f};
    std::vector<int32_t> histo(VM_LOG_HISTOGRAM_BINS, 0);
    histo[227] = 5;
    getHisto32(1, 1, img.data(), stats, histo.data());
    EXPECT_EQ(histo[227], 6);
}

TEST(GetHisto32, UniformAndBlackImagesStillGiveAHistogram) {
    // One luminance everywhere has no range to spread over: every pixel goes
    // into the first bin and the image opens like any other.
    const std::vector<Px> flat(6, Px{100, 120, 140, 130});
    const std::vector<uint8_t> img = rgbeRow(flat);
    float stats[3];
    hdrMinMax(6, 1, img.data(), stats);
    ASSERT_EQ(stats[0], stats[1]);
    int32_t r = 0;
    std::vector<int32_t> h = histogramOf(flat, stats[0], stats[1], &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(h[0], 6);

    const std::vector<uint8_t> black(4 * 4, 0);
    hdrMinMax(4, 1, black.data(), stats);
    std::vector<int32_t> hb(VM_LOG_HISTOGRAM_BINS, 0);
    EXPECT_EQ(getHisto32(4, 1, black.data(), stats, hb.data()), 1);
    EXPECT_EQ(hb, std::vector<int32_t>(VM_LOG_HISTOGRAM_BINS, 0));
}

TEST(Hist32Info, EmptyHistogram) {
    const float minMax[2] = {1.0f, 1024.0f};
    std::vector<int32_t> histo(512, 0);
    float info[10] = {};
    EXPECT_EQ(hist32info(minMax, 32, histo.data(), info), 0);
    EXPECT_EQ(info[VM_HSTATS_MEAN], 0.0f);
    EXPECT_FLOAT_EQ(info[VM_HSTATS_MEDIAN], 1024.0f);
    EXPECT_FLOAT_EQ(info[VM_HSTATS_LOW_VALUE], 1024.0f);
    EXPECT_FLOAT_EQ(info[VM_HSTATS_HIGH_VALUE], 1024.0f);
    EXPECT_EQ(info[VM_HSTATS_PEAK], 0.0f);
    EXPECT_FLOAT_EQ(info[VM_HSTATS_STOPS], 10.0f);
}

TEST(Hist32Info, ImagesWithoutARangeGiveFiniteFigures) {
    // An all-black image (statistics 0, 0) and one of a single luminance:
    // every pixel in the first bin, every figure the lowest value.
    struct Case {
        float lo, hi, expected;
    } cases[] = {{0.0f, 0.0f, 0.0f}, {0.0f, 8.0f, 0.0f}, {2.0f, 2.0f, 2.0f}};
    for (const Case& c : cases) {
        for (int32_t mode : {32, 16}) {
            if (mode == 16 && c.hi > c.lo) continue;  // a real range on the linear scale
            std::vector<int32_t> histo(512, 0);
            histo[0] = 100;
            const float minMax[2] = {c.lo, c.hi};
            float info[10] = {};
            EXPECT_EQ(hist32info(minMax, mode, histo.data(), info), 100);
            for (int i = 0; i < 10; ++i) {
                SCOPED_TRACE(::testing::Message()
                             << c.lo << ".." << c.hi << " mode " << mode << " slot " << i);
                EXPECT_TRUE(std::isfinite(info[i]));
                if (i < VM_HSTATS_PEAK) {
                    EXPECT_EQ(info[i], c.expected);
                }
            }
            EXPECT_EQ(info[VM_HSTATS_PEAK], 100.0f);
            EXPECT_EQ(info[VM_HSTATS_STOPS], 0.0f);
        }
    }
}

TEST(Hist32Info, FiguresOnBothScales) {
    // 1000 counts: 100 in bin 0, 600 in bin 100, 300 in bin 400.
    std::vector<int32_t> histo(512, 0);
    histo[0] = 100;
    histo[100] = 600;
    histo[400] = 300;
    // mean bin = (60000 + 120000) / 1000 = 180; median: running sum passes 500
    // at bin 100; 0.3 % (3 counts) at bin 0; 100 % never passes: bin 512.
    struct Case {
        int32_t mode;
        float lo, hi;
        float (*value)(float lo, float hi, int k);
    };
    const Case cases[] = {
        {32, 1.0f, 1024.0f,
         [](float lo, float hi, int k) {
             const double d = std::log(double(lo)), f = std::log(double(hi));
             return float(std::exp(d + k * (f - d) / 512));
         }},
        {16, 0.0f, 65536.0f, [](float lo, float hi, int k) { return lo + k * (hi - lo) / 512; }},
    };
    for (const Case& c : cases) {
        const float minMax[2] = {c.lo, c.hi};
        float info[10] = {0.0f, 150.0f};  // 0 and 150 fall back to 0.3 % and 100 %
        EXPECT_EQ(hist32info(minMax, c.mode, histo.data(), info), 1000);
        EXPECT_FLOAT_EQ(info[0], c.value(c.lo, c.hi, 128)) << c.mode;
        EXPECT_FLOAT_EQ(info[1], c.value(c.lo, c.hi, 256)) << c.mode;
        EXPECT_FLOAT_EQ(info[2], c.value(c.lo, c.hi, 384)) << c.mode;
        EXPECT_FLOAT_EQ(info[3], c.value(c.lo, c.hi, 512)) << c.mode;
        EXPECT_FLOAT_EQ(info[VM_HSTATS_MEAN], c.value(c.lo, c.hi, 180)) << c.mode;
        EXPECT_FLOAT_EQ(info[VM_HSTATS_MEDIAN], c.value(c.lo, c.hi, 100)) << c.mode;
        EXPECT_FLOAT_EQ(info[VM_HSTATS_LOW_VALUE], c.value(c.lo, c.hi, 0)) << c.mode;
        EXPECT_FLOAT_EQ(info[VM_HSTATS_HIGH_VALUE], c.value(c.lo, c.hi, 512)) << c.mode;
        EXPECT_EQ(info[VM_HSTATS_PEAK], 600.0f) << c.mode;
    }
    // Explicit percentiles: 10 % (100 counts) is first passed at bin 100,
    // 70 % (700) at bin 400.
    const float minMax[2] = {0.0f, 512.0f};
    float info[10] = {10.0f, 70.0f};
    hist32info(minMax, 16, histo.data(), info);
    EXPECT_FLOAT_EQ(info[VM_HSTATS_LOW_VALUE], 100.0f);
    EXPECT_FLOAT_EQ(info[VM_HSTATS_HIGH_VALUE], 400.0f);
}

TEST(Hist32Info, MeanOfALargeImageDoesNotOverflow) {
    // 24 million pixels in bin 500: the bin-weighted sum is 1.2e10.
    std::vector<int32_t> histo(512, 0);
    histo[500] = 24000000;
    histo[10] = 1;
    const float minMax[2] = {0.0f, 512.0f};
    float info[10] = {};
    EXPECT_EQ(hist32info(minMax, 16, histo.data(), info), 24000001);
    EXPECT_FLOAT_EQ(info[VM_HSTATS_MEAN], 499.0f);  // (12e9 + 10) / 24000001 = 499.99997..., truncated
}

// ------------------------------------------------------ 8/16-bit histograms

TEST(LdrHistograms, ChannelsLuminanceAndRowPadding) {
    // A 2x2 BGR image with a stride of 8 samples: two padding samples per
    // row, set to values that would show up if they were counted.
    const uint8_t img8[16] = {10,  20,  30,  40, 50, 60, 99, 99,  //
                              255, 255, 255, 0,  0,  0,  99, 99};
    std::vector<int32_t> a(256, 0), b(256, 0), c(256, 0), lum(256, 0);
    EXPECT_EQ(histcolors(2, 2, 8, 3, 8, img8, a.data(), b.data(), c.data()), 2);
    EXPECT_EQ(c[10] + c[40] + c[255] + c[0], 4);  // sample 0 (blue)
    EXPECT_EQ(b[20] + b[50] + b[255] + b[0], 4);  // sample 1 (green)
    EXPECT_EQ(a[30] + a[60] + a[255] + a[0], 4);  // sample 2 (red)
    EXPECT_EQ(c[99] + b[99] + a[99], 0);
    EXPECT_EQ(histlum(2, 2, 8, 3, 8, img8, lum.data()), 2);
    EXPECT_EQ(lum[255], 1);  // white
    EXPECT_EQ(lum[0], 1);
    EXPECT_EQ(lum[(19 * 10 + 183 * 20 + 54 * 30) >> 8], 1);
    EXPECT_EQ(lum[(19 * 40 + 183 * 50 + 54 * 60) >> 8], 1);

    // The same image in 16 bits counts each sample's high byte.
    std::vector<uint16_t> img16(16);
    for (int i = 0; i < 16; ++i) img16[size_t(i)] = uint16_t(img8[i] * 256 + 255);
    std::vector<int32_t> a16(256, 0), b16(256, 0), c16(256, 0), lum16(256, 0);
    EXPECT_EQ(histcolors(2, 2, 8, 3, 16, img16.data(), a16.data(), b16.data(), c16.data()), 2);
    EXPECT_EQ(a16, a);
    EXPECT_EQ(b16, b);
    EXPECT_EQ(c16, c);
    EXPECT_EQ(histlum(2, 2, 8, 3, 16, img16.data(), lum16.data()), 2);
    EXPECT_EQ(lum16, lum);

    // Other depths count nothing.
    std::vector<int32_t> none(256, 0);
    EXPECT_EQ(histlum(2, 2, 8, 3, 12, img8, none.data()), 0);
    EXPECT_EQ(histcolors(2, 2, 8, 3, 32, img8, none.data(), none.data(), none.data()), 0);
    EXPECT_EQ(none, std::vector<int32_t>(256, 0));
}

TEST(LdrHistograms, GreyImagesUseTheirOneSample) {
    const uint8_t grey[8] = {7, 200, 0, 0, 255, 9, 0, 0};  // 2x2, stride 4
    std::vector<int32_t> a(256, 0), b(256, 0), c(256, 0), lum(256, 0);
    histcolors(2, 2, 4, 1, 8, grey, a.data(), b.data(), c.data());
    histlum(2, 2, 4, 1, 8, grey, lum.data());
    for (int v : {7, 200, 9}) {
        EXPECT_EQ(a[size_t(v)], 1);
        EXPECT_EQ(b[size_t(v)], 1);
        EXPECT_EQ(c[size_t(v)], 1);
    }
    EXPECT_EQ(lum[255], 1);
    EXPECT_EQ(lum[0], 0);
}

TEST(Hist16, BinsOf128AndTheRange) {
    // 3x1 BGR 16-bit, stride 10 samples.
    const uint16_t img[10] = {65535, 65535, 65535, 1000, 2000, 3000, 0, 0, 0, 65535};
    std::vector<int32_t> counts(512, 0);
    float minMax[2] = {-1, -1};
    EXPECT_EQ(hist16(3, 1, 10, 3, img, minMax, counts.data()), 1);
    EXPECT_EQ(counts[511], 1);
    EXPECT_EQ(counts[0], 1);
    const int mid = (19 * 1000 + 183 * 2000 + 54 * 3000) >> 8;
    EXPECT_EQ(counts[size_t(mid >> 7)], 1);
    EXPECT_EQ(minMax[0], 0.0f);
    EXPECT_EQ(minMax[1], 65535.0f);
}
