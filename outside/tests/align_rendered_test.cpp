// Alignment of brackets rendered from real HDR scenes the way a camera takes
// them: -2, 0 and +2 EV through a 2.2 gamma, stored as JPEG. A pixel-aligned
// bracket must stay as it is, and known whole-pixel shifts must be undone
// exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "test_support.h"
#include "vmexr.h"

namespace {

std::string hdrScene(const char* name) {
    const char* data = std::getenv("VM_TEST_DATA");
    return std::string(data ? data : VM_TEST_DATA_DIR) + "/hdr/" + name;
}

struct Scene {
    int w = 0, h = 0;
    std::vector<float> rgb;  // linear, scaled so that the median luminance is 0.18
};

Scene readScene(const std::string& path) {
    Scene s;
    int32_t info[VM_INFO_SLOTS] = {};
    if (vmexr_dim(path.c_str(), info) < 0) return s;
    std::vector<uint8_t> rgbe(size_t(info[0]) * info[1] * 4);
    float stats[3] = {};
    if (vmexr_read(path.c_str(), stats, rgbe.data(), info[0], info[1]) < 0) return s;
    s.w = info[0];
    s.h = info[1];
    s.rgb.resize(size_t(s.w) * s.h * 3);
    std::vector<float> lum(size_t(s.w) * s.h);
    for (int y = 0; y < s.h; ++y) {
        const uint8_t* row = rgbe.data() + size_t(y) * s.w * 4;
        for (int x = 0; x < s.w; ++x) {
            const int e = row[3 * s.w + x];
            float* px = &s.rgb[(size_t(y) * s.w + x) * 3];
            for (int c = 0; c < 3; ++c)
                px[c] = e ? std::ldexp(float(row[c * s.w + x]), e - VM_RGBE_EXPONENT_BIAS) : 0;
            lum[size_t(y) * s.w + x] = 0.3f * px[0] + 0.6f * px[1] + 0.1f * px[2];
        }
    }
    std::nth_element(lum.begin(), lum.begin() + lum.size() / 2, lum.end());
    const float scale = lum[lum.size() / 2] > 0 ? 0.18f / lum[lum.size() / 2] : 1.0f;
    for (float& v : s.rgb) v *= scale;
    return s;
}

struct Offset {
    int x, y;
};

// The bracket as 8-bit RGB images of (w - 2 margin) x (h - 2 margin), image
// k cut from the scene at (margin + offset k) after a JPEG round trip.
struct Bracket {
    int w = 0, h = 0;
    std::vector<uint8_t> stack;
};

constexpr int kMargin = 6;
constexpr double kEv[3] = {-2.0, 0.0, 2.0};

Bracket renderBracket(const Scene& s, const Offset (&offsets)[3], vmtest::TempDir& dir) {
    Bracket b;
    b.w = s.w - 2 * kMargin;
    b.h = s.h - 2 * kMargin;
    const size_t image = size_t(b.w) * b.h * 3;
    b.stack.resize(3 * image);
    std::vector<uint8_t> px(image);
    for (int k = 0; k < 3; ++k) {
        const double gain = std::exp2(kEv[k]);
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t from =
                        (size_t(y + kMargin + offsets[k].y) * s.w + x + kMargin + offsets[k].x) * 3 + c;
                    const double v = std::min(1.0, gain * s.rgb[from]);
                    px[(size_t(y) * b.w + x) * 3 + c] = uint8_t(std::lround(255.0 * std::pow(v, 1 / 2.2)));
                }
        const std::string path = dir.file("k" + std::to_string(k) + ".jpg");
        const int32_t info[VM_INFO_SLOTS] = {b.w, b.h, 3, 8, 72, 72, 0};
        EXPECT_EQ(vmtest::writing(path)
                      << VMwritejpg(path.c_str(), 90, info, b.w * 3, nullptr, nullptr, px.data()),
                  1);
        EXPECT_GE(VMreadjpgflat(path.c_str(), b.stack.data() + k * image, b.w, b.h, 3), 0);
    }
    return b;
}

}  // namespace

// Each scene unshifted and with shifts of a few pixels in both directions;
// the brightest and the darkest frame move.
TEST(AlignRenderedBrackets, NoShiftForAlignedFramesAndExactKnownShifts) {
    const char* scenes[] = {"MtTamWest_256.exr", "Desk_192.exr", "OrientationLatLong_256.exr"};
    const Offset cases[][3] = {
        {{0, 0}, {0, 0}, {0, 0}},
        {{2, -1}, {0, 0}, {-3, 2}},
        {{0, 4}, {0, 0}, {5, 0}},
        {{-1, -1}, {0, 0}, {1, 1}},
    };
    for (const char* name : scenes) {
        const Scene scene = readScene(hdrScene(name));
        ASSERT_GT(scene.w, 0) << name;
        for (const auto& offsets : cases) {
            SCOPED_TRACE(::testing::Message() << name << " offsets (" << offsets[0].x << "," << offsets[0].y
                                              << ") (" << offsets[2].x << "," << offsets[2].y << ")");
            vmtest::TempDir dir;
            Bracket b = renderBracket(scene, offsets, dir);
            const std::vector<uint8_t> before = b.stack;
            int minX = 0, maxX = 0, minY = 0, maxY = 0;
            for (const Offset& o : offsets) {
                minX = std::min(minX, o.x), maxX = std::max(maxX, o.x);
                minY = std::min(minY, o.y), maxY = std::max(maxY, o.y);
            }
            int32_t size[2] = {0, 0};
            const int32_t crop = align(3, b.w, b.h, 3, 8, size, b.stack.data());
            EXPECT_EQ(crop, (maxX - minX) + (maxY - minY));
            const int nw = b.w - (maxX - minX), nh = b.h - (maxY - minY);
            EXPECT_EQ(size[0], nw);
            EXPECT_EQ(size[1], nh);
            if (size[0] != nw || size[1] != nh) continue;
            // Every frame now shows the same part of the scene: frame k cut
            // at (max offset - its offset).
            int wrong = 0;
            for (int k = 0; k < 3; ++k) {
                const int dx = maxX - offsets[k].x, dy = maxY - offsets[k].y;
                const uint8_t* out = b.stack.data() + size_t(k) * nw * nh * 3;
                const uint8_t* in = before.data() + size_t(k) * b.w * b.h * 3;
                for (int y = 0; y < nh; ++y)
                    wrong += std::memcmp(out + size_t(y) * nw * 3, in + (size_t(y + dy) * b.w + dx) * 3,
                                         size_t(nw) * 3) != 0;
            }
            EXPECT_EQ(wrong, 0) << "rows not where they belong";
        }
    }
}

// The project's own sample bracket (1024 x 617, pixel-aligned): nothing moves.
TEST(AlignRenderedBrackets, TheSampleBracketStaysAsItIs) {
    const char* data = std::getenv("VM_TEST_DATA");
    const std::string folder = std::string(data ? data : VM_TEST_DATA_DIR) + "/../../data/sample/bracket/";
    const int w = 1024, h = 617;
    const size_t image = size_t(w) * h * 3;
    std::vector<uint8_t> stack(3 * image);
    const char* names[] = {"MtTamWest_minus2.jpg", "MtTamWest_0.jpg", "MtTamWest_plus2.jpg"};
    for (int k = 0; k < 3; ++k)
        ASSERT_GE(VMreadjpgflat((folder + names[k]).c_str(), stack.data() + k * image, w, h, 3), 0)
            << names[k];
    const std::vector<uint8_t> before = stack;
    int32_t size[2] = {0, 0};
    EXPECT_EQ(align(3, w, h, 3, 8, size, stack.data()), 0);
    EXPECT_EQ(size[0], w);
    EXPECT_EQ(size[1], h);
    EXPECT_TRUE(stack == before);
}
