// Local Detail and sensor noise in deep shadows: a dark corner whose colour
// changes from pixel to pixel (as a camera's shadows do) is lifted less and
// shown with less colour than the same corner with brightness texture only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tonemap_fixtures.h"

using namespace vm3test;

namespace {

constexpr int kW = 384, kH = 256;

struct Region {
    int x0, y0, x1, y1;
};
// The dark corner (lower left, away from its edges), the room beside it
// and the window of the default scene.
constexpr Region kCorner{8, 170, 110, 250};
constexpr Region kRoom{160, 170, 200, 250};
constexpr Region kWindow{235, 60, 300, 140};

// A room and window of 11 stops with a corner 8 stops below the room: about
// 19 stops. With colourNoise each channel of the corner varies on its own
// by up to a stop between neighbours; otherwise the same variation is
// brightness only.
FloatImage sceneWithDarkCorner(bool colourNoise) {
    FloatImage img = makeScene(kW, kH);
    for (int y = 160; y < kH; ++y)
        for (int x = 0; x < 120; ++x) {
            float* p = img.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const uint32_t k = static_cast<uint32_t>((y * kW + x) * 3 + (colourNoise ? c : 0));
                const float noise = (hash(k * 2654435761u + 17u) & 1023) / 1023.0f - 0.5f;
                p[c] *= std::exp2(-8.0f + noise);
            }
        }
    return img;
}

double meanLuma(const LdrResult& r, Region g) {
    return meanOver(g.x0, g.y0, g.x1, g.y1, [&](int x, int y) { return r.luma(x, y); });
}
// Colourfulness: the spread of a pixel's channels.
double chroma(const LdrResult& r, Region g) {
    return meanOver(g.x0, g.y0, g.x1, g.y1, [&](int x, int y) {
        const float a = r.channel(x, y, 0), b = r.channel(x, y, 1), c = r.channel(x, y, 2);
        return std::max({a, b, c}) - std::min({a, b, c});
    });
}

}  // namespace

TEST(ShadowNoise, NoisyShadowsAreLiftedLessAndShowLessColour) {
    auto settings = localDetailDefaults();
    for (int strength : {70, 40, 100}) {
        SCOPED_TRACE(strength);
        settings[1] = strength;
        const LdrResult clean = runLocalDetail(toRgbe(sceneWithDarkCorner(false)), kW, kH, settings);
        const LdrResult noisy = runLocalDetail(toRgbe(sceneWithDarkCorner(true)), kW, kH, settings);
        ASSERT_EQ(clean.code, kH);
        ASSERT_EQ(noisy.code, kH);
        // The noisy corner sits clearly lower; the clean parts hardly move.
        EXPECT_LT(meanLuma(noisy, kCorner), 0.85 * meanLuma(clean, kCorner));
        EXPECT_GT(meanLuma(noisy, kCorner), 3.0);  // darker, not black
        EXPECT_NEAR(meanLuma(noisy, kRoom), meanLuma(clean, kRoom), 0.1 * meanLuma(clean, kRoom));
        EXPECT_NEAR(meanLuma(noisy, kWindow), meanLuma(clean, kWindow), 0.05 * meanLuma(clean, kWindow));
        // Its colour noise shows less than the clean corner's own colour;
        // the room keeps its colour.
        EXPECT_LT(chroma(noisy, kCorner), 0.8 * chroma(clean, kCorner));
        EXPECT_NEAR(chroma(noisy, kRoom), chroma(clean, kRoom), 0.1 * chroma(clean, kRoom) + 1.0);
    }
}
