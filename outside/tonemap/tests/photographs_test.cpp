// Both methods at their defaults on reduced copies of real HDR photographs
// (tests/data/hdr, BSD-3-Clause, see LICENSE there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hdr_files.h"
#include "tonemap_fixtures.h"

using namespace vm3test;

namespace {

// Data comes from the folder named by the VM_TEST_DATA environment variable when it is set, else
// from the compiled-in VM_TEST_DATA_DIR; the photographs sit in its hdr subfolder.
std::string photo(const char* name) {
    const char* dir = std::getenv("VM_TEST_DATA");
    return std::string(dir ? dir : VM_TEST_DATA_DIR) + "/hdr/" + name;
}

// A photograph's RgbeImage as the engine's source reader gives it; empty
// when it cannot be read.
struct Photo {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};
Photo readPhoto(const char* name) {
    vm3::SourceImage src;
    Photo p;
    // Any nonzero return leaves p empty, so each test's ASSERT_FALSE(pixels.empty()) stops it
    // before the engine sees a zero-sized image.
    if (vm3::readSourceImage(photo(name).c_str(), 101, src) != 0) return p;
    p.width = src.width;
    p.height = src.height;
    // The bytes are copied into the vector, so the Photo outlives the reader's SourceImage.
    p.pixels.assign(src.pixels.get(), src.pixels.get() + src.bytes);
    return p;
}

struct Spread {
    double mean, p1, p99, black, white;  // luma; fractions at 0 and 255
};

// Sorting makes the percentiles plain index lookups: with 10000 pixels, p1 is l[100] and p99 is
// l[9900]; the result needs at least one pixel.
Spread spread(const LdrResult& r) {
    std::vector<float> l;
    l.reserve(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) l.push_back(r.luma(x, y));
    std::sort(l.begin(), l.end());
    Spread s{};
    for (float v : l) {
        s.mean += v;
        // The comparisons add 0 or 1, so black and white count pixels that would round to 0 or to
        // 255 before they become fractions.
        s.black += v < 0.5f;
        s.white += v > 254.5f;
    }
    s.mean /= l.size();
    s.black /= l.size();
    s.white /= l.size();
    s.p1 = l[l.size() / 100];
    s.p99 = l[l.size() * 99 / 100];
    return s;
}

// Share of pixels with some channel at full scale.
double channelCut(const LdrResult& r) {
    int64_t cut = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            cut += r.channel(x, y, 0) >= 255 || r.channel(x, y, 1) >= 255 || r.channel(x, y, 2) >= 255;
    // Both factors are widened to double before the division.
    return static_cast<double>(cut) / (static_cast<double>(r.width) * r.height);
}

}  // namespace

// A natural result: mid-grey on average, the whole range used, little clipped,
// no colour channel cut at white.
TEST(Photographs, DefaultsGiveNaturalResults) {
    for (const char* name : {"Desk_192.exr", "MtTamWest_256.exr"}) {
        SCOPED_TRACE(name);
        const Photo src = readPhoto(name);
        ASSERT_FALSE(src.pixels.empty());
        const LdrResult ld = runLocalDetail(src.pixels, src.width, src.height, localDetailDefaults());
        // A run that succeeds returns the number of rows it produced, so code equals the height.
        ASSERT_EQ(ld.code, src.height);
        const Spread s = spread(ld);
        EXPECT_GT(s.mean, 90);
        EXPECT_LT(s.mean, 150);
        EXPECT_LT(s.p1, 60);
        EXPECT_GT(s.p99, 200);
        EXPECT_LT(s.black, 0.01);
        EXPECT_LT(s.white, 0.02);

        EXPECT_LT(channelCut(ld), 0.02);

        // Global tone runs with default-constructed settings; its bounds are looser than local
        // detail's.
        const LdrResult gt = runGlobalTone(src.pixels, src.width, src.height, {});
        ASSERT_EQ(gt.code, src.height);
        const Spread g = spread(gt);
        EXPECT_GT(g.mean, 40);
        EXPECT_LT(g.mean, 200);
        EXPECT_LT(g.white, 0.05);
        EXPECT_LT(channelCut(gt), 0.02);
    }
}

TEST(Photographs, PreviewMatchesTheReducedResult) {
    const Photo src = readPhoto("MtTamWest_256.exr");
    ASSERT_FALSE(src.pixels.empty());
    const int w = src.width, h = src.height, pw = w / 2, ph = h / 2;
    const auto s = localDetailDefaults();
    const LdrResult full = runLocalDetail(src.pixels, w, h, s);
    std::vector<uint8_t> qv(static_cast<size_t>(pw) * ph * 4);
    // extract_qv halves the photograph into four bytes per preview pixel and returns the preview
    // height on success.
    ASSERT_EQ(extract_qv(0, w, h, 3, 0, 0, pw, ph, src.pixels.data(), qv.data()), ph);
    const LdrResult preview = runLocalDetail(qv, pw, ph, s, false, 8, true);
    double diff = 0;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            // Each preview pixel is compared with the mean of the full result over its block: if w
            // were 256 and pw 128, column 3 would cover full columns 6 and 7.
            const double reduced = meanOver(x * w / pw, y * h / ph, (x + 1) * w / pw, (y + 1) * h / ph,
                                            [&](int a, int b) { return full.luma(a, b); });
            diff += std::fabs(reduced - preview.luma(x, y));
        }
    // The mean absolute luma difference per preview pixel must stay under 3 levels.
    EXPECT_LT(diff / (pw * ph), 3.0);
}

// The 360-degree panorama turned by half its width gives the same result
// beside its seam when the panorama option is on.
TEST(Photographs, PanoramaSeamMeets) {
    const Photo src = readPhoto("OrientationLatLong_256.exr");
    ASSERT_FALSE(src.pixels.empty());
    const int w = src.width, h = src.height;
    std::vector<uint8_t> turned(src.pixels.size());
    // Each row holds four planes of w bytes, indexed (y*4+p)*w+x; every byte moves half a width
    // with wrap-around, so with w=256, x=0 lands at 128 and x=200 at 72.
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < 4; ++p)
            for (int x = 0; x < w; ++x)
                turned[(static_cast<size_t>(y) * 4 + p) * w + (x + w / 2) % w] = src.pixels[(static_cast<size_t>(y) * 4 + p) * w + x];
    auto seamError = [&](bool pano) {
        const auto s = localDetailDefaults();
        const LdrResult a = runLocalDetail(src.pixels, w, h, s, pano);
        const LdrResult b = runLocalDetail(turned, w, h, s, pano);
        double sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x : {0, 1, 2, w - 3, w - 2, w - 1}) sum += std::fabs(a.luma(x, y) - b.luma((x + w / 2) % w, y));
        return sum / (6.0 * h);
    };
    const double withPano = seamError(true), without = seamError(false);
    EXPECT_LT(withPano, 1.0);
    EXPECT_LT(withPano, without);
}
