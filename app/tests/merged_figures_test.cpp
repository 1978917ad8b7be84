// The figures of a merged image taken in one pass on all cores: the
// statistics and the log histogram are those hdrMinMax and getHisto32 give
// over the whole image, bit for bit, whatever the image's range.
#include "hdr/merged_figures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/background_jobs.h"

namespace {

using vm::hdr::ImageFigures;

struct Image {
    int32_t width, height;
    std::vector<uint8_t> rgbe;
    Image(int32_t w, int32_t h) : width(w), height(h), rgbe(size_t(w) * h * 4, 0) {}
    void set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t e) {
        uint8_t* row = rgbe.data() + size_t(y) * 4 * width;
        row[x] = r;
        row[width + x] = g;
        row[2 * width + x] = b;
        row[3 * width + x] = e;
    }
};

ImageFigures libraryFigures(const Image& im) {
    ImageFigures f;
    EXPECT_GE(hdrMinMax(im.width, im.height, im.rgbe.data(), f.stats.data()), 0);
    f.histogram.assign(VM_LOG_HISTOGRAM_BINS + 1, 0);
    EXPECT_GE(getHisto32(im.width, im.height, im.rgbe.data(), f.stats.data(), f.histogram.data()), 0);
    return f;
}

void expectLibraryFigures(const Image& im) {
    const ImageFigures expected = libraryFigures(im);
    for (unsigned threads : {1u, unsigned(vm::platform::kMostWorkerThreads)}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        vm::platform::limitWorkerThreads(threads);
        ImageFigures got;
        ASSERT_TRUE(vm::hdr::measureMergedImage(im.width, im.height, im.rgbe.data(), got));
        EXPECT_EQ(0, std::memcmp(got.stats.data(), expected.stats.data(), sizeof got.stats))
            << got.stats[0] << " " << got.stats[1] << " " << got.stats[2] << " against " << expected.stats[0]
            << " " << expected.stats[1] << " " << expected.stats[2];
        EXPECT_EQ(got.histogram, expected.histogram);
    }
    vm::platform::limitWorkerThreads(vm::platform::kMostWorkerThreads);
}

TEST(MergedFigures, EqualTheLibrarysOverImagesOfEveryRange) {
    struct Case {
        const char* name;
        int32_t width, height;
        int lowExponent, highExponent;  // exponents drawn from this range
        int blackEvery;                 // every n-th pixel black (exponent 0); 0 none
        int darkEvery;                  // every n-th pixel of mantissa luminance 0; 0 none
    };
    const Case cases[] = {
        {"a few stops", 300, 200, 124, 132, 0, 0},
        {"a camera bracket's range, some black", 301, 199, 100, 140, 7, 0},
        {"mantissas that weigh nothing", 97, 61, 110, 130, 0, 3},
        {"beyond what a double adds exactly", 257, 130, 20, 200, 5, 11},
        {"the top exponents, beyond the float range", 64, 40, 230, 255, 0, 0},
        {"the bottom exponents", 64, 40, 1, 12, 3, 0},
        {"one exponent", 33, 17, 128, 128, 0, 0},
        {"all black", 40, 30, 0, 0, 1, 0},
        {"one pixel", 1, 1, 128, 128, 0, 0},
        {"one row", 1000, 1, 100, 140, 0, 0},
        {"one column", 1, 1000, 100, 140, 0, 0},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image im(c.width, c.height);
        std::uniform_int_distribution<int> mantissa(0, 255), exponent(c.lowExponent, c.highExponent);
        for (int32_t y = 0, i = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x, ++i) {
                const bool black = c.blackEvery > 0 && i % c.blackEvery == 0;
                const bool dark = c.darkEvery > 0 && i % c.darkEvery == 0;
                im.set(x, y, dark ? 0 : uint8_t(mantissa(random)), dark ? 0 : uint8_t(mantissa(random)),
                       dark ? 0 : uint8_t(mantissa(random)), black ? 0 : uint8_t(exponent(random)));
            }
        expectLibraryFigures(im);
    }
}

// hdrMinMax adds the luminances one by one in double precision. Here the
// third and fourth pixel are lost to rounding on the way: the exact total
// lies above a float's midpoint, the library's sum on it, and their means
// round to different floats. The one-pass mean must be the library's.
TEST(MergedFigures, MeanOfASumThatRoundedIsTheLibrarysOwn) {
    Image im(4, 1);
    // Luminances in units of the last two: 2^53, 2^29, 1, 1.
    im.set(0, 0, 128, 128, 128, 60 + 46);
    im.set(1, 0, 128, 128, 128, 60 + 22);
    im.set(2, 0, 1, 1, 1, 60);
    im.set(3, 0, 1, 1, 1, 60);
    expectLibraryFigures(im);
    const float unit = std::ldexp(1.0f, 60 - 128);
    const double exact = (std::ldexp(1.0, 53) + std::ldexp(1.0, 29) + 2.0) * unit;
    ImageFigures library = libraryFigures(im);
    EXPECT_NE(float(exact / 4.0), library.stats[VM_STATS_MEAN]);
}

}  // namespace
