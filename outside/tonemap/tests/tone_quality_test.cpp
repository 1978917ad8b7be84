// Properties of a good rendering at the default settings, independent of the
// exact tuning: texture kept, mid-grey at mid-grey, bright colours keep their
// hue, no channel cut where the scene has nothing beyond white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tonemap_fixtures.h"

using namespace vm3test;

namespace {

constexpr int kW = 384, kH = 256;

double sourceLuminance(const FloatImage& img, int x, int y) {
    const float* p = img.at(x, y);
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}
// Display luminance of an 8-bit result, linear.
double displayLuminance(const LdrResult& r, int x, int y) { return std::pow(std::max(r.luma(x, y), 0.5f) / 255.0, 2.2); }

// Mean step in stops between horizontal neighbours over a rectangle.
template <class F>
double fineContrast(int x0, int y0, int x1, int y1, F luminance) {
    return meanOver(x0, y0, x1, y1, [&](int x, int y) { return std::fabs(std::log2(luminance(x + 1, y) / luminance(x, y))); });
}

// Hue in degrees of red, green, blue (any scale).
double hue(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), c = mx - mn;
    if (c <= 0) return 0;
    double h = mx == r ? std::fmod((g - b) / c + 6, 6.0) : mx == g ? (b - r) / c + 2 : (r - g) / c + 4;
    return 60 * h;
}

// A room-and-window scene with an orange lamp shade brighter than the window.
FloatImage sceneWithLamp(float lampLuminance) {
    FloatImage img = makeScene(kW, kH);
    for (int y = 190; y < 220; ++y)
        for (int x = 40; x < 70; ++x) {
            float* p = img.at(x, y);
            const float k = lampLuminance / (0.2126f * 1.0f + 0.7152f * 0.45f + 0.0722f * 0.08f);
            p[0] = k, p[1] = 0.45f * k, p[2] = 0.08f * k;
        }
    return img;
}

// A landscape under a sky that brightens by one stop towards the horizon,
// the brightest part of the scene; the sky is blue, or grey with the same
// luminance.
FloatImage landscapeUnderSky(bool blue) {
    FloatImage img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
            float* p = img.at(x, y);
            if (v < 0.5f) {
                const float l = 4.0f * std::exp2(2.0f * v + 0.5f * texture(u, v, 120.0f));
                const float r = blue ? 0.45f : 1.0f, g = blue ? 0.85f : 1.0f, b = blue ? 2.1f : 1.0f;
                const float k = l / (0.2126f * r + 0.7152f * g + 0.0722f * b);
                p[0] = r * k, p[1] = g * k, p[2] = b * k;
            } else {
                const float l = 0.05f * std::exp2(texture(u, v, 120.0f) + 3.0f * (v - 0.5f));
                p[0] = 1.1f * l, p[1] = l, p[2] = 0.8f * l;
            }
        }
    return img;
}

}  // namespace

// The fine texture of a scene of 13 stops keeps at least 80 % of its
// contrast (in stops) while the range between room and window is compressed.
TEST(ToneQuality, LocalDetailKeepsTheTextureOfACompressedScene) {
    const FloatImage img = makeScene(kW, kH);
    const LdrResult r = runLocalDetail(toRgbe(img), kW, kH, localDetailDefaults());
    ASSERT_EQ(r.code, kH);
    struct Patch {
        const char* name;
        int x0, y0, x1, y1;
    };
    for (const Patch& p : {Patch{"room", 10, 150, 180, 250}, Patch{"window", 235, 60, 300, 140}}) {
        SCOPED_TRACE(p.name);
        const double source = fineContrast(p.x0, p.y0, p.x1, p.y1, [&](int x, int y) { return sourceLuminance(img, x, y); });
        const double result = fineContrast(p.x0, p.y0, p.x1, p.y1, [&](int x, int y) { return displayLuminance(r, x, y); });
        EXPECT_GE(result / source, 0.8);
    }
    // The range itself is compressed: the window is not 11 stops above the room.
    const double room = meanOver(10, 150, 180, 250, [&](int x, int y) { return displayLuminance(r, x, y); });
    const double window = meanOver(235, 60, 300, 140, [&](int x, int y) { return displayLuminance(r, x, y); });
    EXPECT_LT(std::log2(window / room), 6.0);
}

// A scene of 20 stops from left to right, of tiles 6 pixels wide each a
// random step of up to 2 stops from the ramp: its fine contrast lies in
// sharp steps, which the base layer follows. In every third of the range
// the steps keep at least 75 % of their height (in stops; pixels at 0 or
// 255 left out).
TEST(ToneQuality, LocalDetailKeepsTheStepsOfATwentyStopScene) {
    FloatImage img(kW, kH);
    uint32_t seed = 12345;
    std::vector<float> tiles((kW / 6 + 1) * (kH / 6 + 1));
    for (float& t : tiles) {
        seed = seed * 1664525u + 1013904223u;
        t = 4.0f * ((seed >> 8) / 16777216.0f) - 2.0f;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* p = img.at(x, y);
            p[0] = p[1] = p[2] = std::exp2(20.0f * (x + 0.5f) / kW - 10.0f + tiles[(y / 6) * (kW / 6 + 1) + x / 6]);
        }
    const LdrResult r = runLocalDetail(toRgbe(img), kW, kH, localDetailDefaults());
    ASSERT_EQ(r.code, kH);
    for (int third = 0; third < 3; ++third) {
        SCOPED_TRACE(third);
        double source = 0, result = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = third * kW / 3; x < (third + 1) * kW / 3 - 1; ++x) {
                const float a = r.luma(x, y), b = r.luma(x + 1, y);
                if (a < 0.5f || b < 0.5f || a > 254.5f || b > 254.5f) continue;
                source += std::fabs(std::log2(sourceLuminance(img, x + 1, y) / sourceLuminance(img, x, y)));
                result += std::fabs(std::log2(displayLuminance(r, x + 1, y) / displayLuminance(r, x, y)));
            }
        ASSERT_GT(source, 0);
        EXPECT_GE(result / source, 0.75);
    }
}

// Rock of coarse, high-contrast grain under a sky 4 stops brighter, its left
// half lit 4 stops above its right: 11 stops, whose grain the detail bands
// keep on their own. The steps between grains are not sharpened beyond that:
// in each half of the rock the grain keeps 80 to 120 % of its contrast (in
// stops), and the local contrast stays that of a photograph, not a harsh
// etching (mean standard deviation of the code values over 11-pixel runs).
TEST(ToneQuality, LocalDetailDoesNotSharpenTextureItAlreadyKeeps) {
    FloatImage img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
            float stops = 4.0f + 0.3f * texture(u, v, 12.0f);  // sky
            if (v > 0.4f) {
                const float grain = (hash(static_cast<uint32_t>((y / 2) * kW + x / 2)) >> 8) / 16777216.0f;
                stops = (x < kW / 2 ? 0.0f : -4.0f) + 4.0f * (grain - 0.5f) + texture(u, v, 16.0f);
            }
            float* p = img.at(x, y);
            p[0] = 1.05f * std::exp2(stops), p[1] = std::exp2(stops), p[2] = 0.9f * std::exp2(stops);
        }
    const LdrResult r = runLocalDetail(toRgbe(img), kW, kH, localDetailDefaults());
    ASSERT_EQ(r.code, kH);
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE(half);
        const int x0 = half * kW / 2 + 4, x1 = (half + 1) * kW / 2 - 5, y0 = kH / 2, y1 = kH - 4;
        const double source =
            fineContrast(x0, y0, x1, y1, [&](int x, int y) { return sourceLuminance(img, x, y); });
        const double result =
            fineContrast(x0, y0, x1, y1, [&](int x, int y) { return displayLuminance(r, x, y); });
        EXPECT_GE(result / source, 0.8);
        EXPECT_LE(result / source, 1.2);
    }
    double runs = 0;
    int count = 0;
    for (int y = kH / 2; y < kH; ++y)
        for (int x0 = 0; x0 + 11 <= kW; x0 += 11, ++count) {
            double sum = 0, squares = 0;
            for (int x = x0; x < x0 + 11; ++x) sum += r.luma(x, y), squares += r.luma(x, y) * r.luma(x, y);
            runs += std::sqrt(std::max(0.0, (squares - sum * sum / 11) / 10));
        }
    EXPECT_LE(runs / count, 28.0);
}

// A grey card at the scene's log mean lands near middle grey (about 118 of
// 255), whatever the overall exposure of the scene.
TEST(ToneQuality, MidGreyOfTheSceneLandsNearMidGrey) {
    for (float exposure : {0.01f, 1.0f, 100.0f}) {
        SCOPED_TRACE(exposure);
        // Textured luminances spread evenly over 12 stops around the card.
        FloatImage img(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
                const bool card = std::fabs(u - 0.5f) < 0.06f && std::fabs(v - 0.5f) < 0.08f;
                const float stops = card ? 0.0f : 12.0f * (u - 0.5f) + texture(u, v, 100.0f);
                float* p = img.at(x, y);
                p[0] = p[1] = p[2] = exposure * std::exp2(stops);
            }
        const LdrResult r = runLocalDetail(toRgbe(img), kW, kH, localDetailDefaults());
        ASSERT_EQ(r.code, kH);
        const double card = meanOver(kW / 2 - 15, kH / 2 - 15, kW / 2 + 15, kH / 2 + 15, [&](int x, int y) { return r.luma(x, y); });
        EXPECT_NEAR(card, 118, 25);
    }
}

// An orange lamp shade darker than the window but with its red channel
// beyond white keeps its hue in both methods (cutting each channel
// at white turns it yellow), and no other pixel below white has a channel cut
// at full scale.
TEST(ToneQuality, BrightColoursKeepTheirHue) {
    auto s = localDetailDefaults();
    s[3] = 0;  // no white clip: the brightest pixel is the white point
    const std::vector<uint8_t> scene = toRgbe(sceneWithLamp(30.0f));
    const LdrResult results[] = {runLocalDetail(scene, kW, kH, s), runGlobalTone(scene, kW, kH, {})};
    const double sourceHue = hue(std::pow(1.0, 1 / 2.2), std::pow(0.45, 1 / 2.2), std::pow(0.08, 1 / 2.2));
    for (const LdrResult& r : results) {
        SCOPED_TRACE(&r == &results[0] ? "Local Detail" : "Global Tone");
        ASSERT_EQ(r.code, kH);
        double worst = 0, chroma = 0;
        for (int y = 195; y < 215; ++y)
            for (int x = 45; x < 65; ++x) {
                const double b = r.channel(x, y, 0), gg = r.channel(x, y, 1), rr = r.channel(x, y, 2);
                worst = std::max(worst, std::fabs(hue(rr, gg, b) - sourceHue));
                chroma += (std::max({rr, gg, b}) - std::min({rr, gg, b})) / 400.0;
            }
        EXPECT_LT(worst, 8.0);
        EXPECT_GT(chroma, 20.0);  // still orange, not washed out to white
        EXPECT_GT(meanOver(45, 195, 65, 215, [&](int x, int y) { return r.channel(x, y, 2); }), 200);  // near the top
        int cut = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool full = r.channel(x, y, 0) >= 255 || r.channel(x, y, 1) >= 255 || r.channel(x, y, 2) >= 255;
                cut += full && r.luma(x, y) < 250;
            }
        EXPECT_LE(cut, 0.02 * kW * kH);
    }
}

// Beside a sharp edge of any contrast the flat sides stay flat: from the
// second pixel on, overshoot against the far field stays within a few
// percent of the step the result shows (edges of 2 to 4 stops are the
// hardest: their texture-like contrast tempts the detail bands).
TEST(ToneQuality, HalosStaySmallBesideEdgesOfAnyContrast) {
    for (float stops : {2.0f, 3.0f, 4.0f, 8.0f, 13.0f}) {
        SCOPED_TRACE(stops);
        const LdrResult r = runLocalDetail(toRgbe(makeEdge(kW, kH, 0.01f, 0.01f * std::exp2(stops))), kW, kH,
                                           localDetailDefaults());
        ASSERT_EQ(r.code, kH);
        const int y = kH / 2;
        auto at = [&](int x) { return static_cast<double>(r.luma(x, y)); };
        const double dark = meanOver(0, y, kW / 8, y + 1, [&](int x, int) { return at(x); });
        const double bright = meanOver(kW - kW / 8, y, kW, y + 1, [&](int x, int) { return at(x); });
        double worst = 0;
        for (int x = kW / 4; x < kW / 2 - 1; ++x) worst = std::max(worst, std::fabs(at(x) - dark));
        for (int x = kW / 2 + 1; x < 3 * kW / 4; ++x) worst = std::max(worst, std::fabs(at(x) - bright));
        EXPECT_GT(bright - dark, 60.0);
        EXPECT_LE(worst, 0.04 * (bright - dark));
    }
}

// Global Tone brings a bright blue sky under white without washing it out:
// beside the horizon, its brightest part, it stays clearly blue, and it still
// brightens towards the horizon about as much as a grey sky of the same
// luminance does.
TEST(ToneQuality, GlobalToneKeepsABrightBlueSkyBlue) {
    double rise[2] = {}, blueness = 0;
    for (bool blue : {false, true}) {
        const LdrResult r = runGlobalTone(toRgbe(landscapeUnderSky(blue)), kW, kH, {});
        ASSERT_EQ(r.code, kH);
        const double top = meanOver(0, 4, kW, 20, [&](int x, int y) { return r.luma(x, y); });
        const double horizon =
            meanOver(0, kH / 2 - 20, kW, kH / 2 - 4, [&](int x, int y) { return r.luma(x, y); });
        rise[blue] = horizon - top;
        if (blue)
            blueness = meanOver(0, kH / 2 - 20, kW, kH / 2 - 4,
                                [&](int x, int y) { return r.channel(x, y, 0) - r.channel(x, y, 2); });
    }
    EXPECT_GT(blueness, 30.0);  // blue minus red, of 255
    EXPECT_GT(rise[1], 0.8 * rise[0]);
}

// A bright sky over a dark foreground, the sky filling half the picture and
// brightening by two stops towards the horizon: Global Tone shows it below
// the pale top of its curve, with its gradient and its clouds clearly
// visible, without darkening the foreground. Off the defaults too: more
// contrast, a brighter rendering, a white clip.
TEST(ToneQuality, GlobalToneKeepsTheContrastOfABrightSky) {
    FloatImage img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
            float* p = img.at(x, y);
            if (v < 0.5f) {  // blue sky with cloud-sized texture
                const float l = 8.0f * std::exp2(4.0f * v + 0.8f * texture(u, v, 24.0f));
                const float k = l / (0.2126f * 0.5f + 0.7152f * 0.85f + 0.0722f * 1.8f);
                p[0] = 0.5f * k, p[1] = 0.85f * k, p[2] = 1.8f * k;
            } else {
                const float l = 0.03f * std::exp2(1.5f * texture(u, v, 96.0f));
                p[0] = 1.1f * l, p[1] = l, p[2] = 0.8f * l;
            }
        }
    struct Case {
        const char* name;
        GlobalToneSliders sliders;
    };
    GlobalToneSliders contrast, brighter, clipped;
    contrast.contrast = 5;
    brighter.brightness = 3;
    clipped.white = 30;
    for (const Case& c : {Case{"defaults", {}}, Case{"contrast", contrast}, Case{"brighter", brighter},
                          Case{"white clip", clipped}}) {
        SCOPED_TRACE(c.name);
        const LdrResult r = runGlobalTone(toRgbe(img), kW, kH, c.sliders);
        ASSERT_EQ(r.code, kH);
        auto luma = [&](int y0, int y1) { return meanOver(0, y0, kW, y1, [&](int x, int y) { return r.luma(x, y); }); };
        const double sky = luma(0, kH / 2), top = luma(4, 20), horizon = luma(kH / 2 - 20, kH / 2 - 4);
        // Cloud texture: mean step between horizontal neighbours, at the edges of the texture cells.
        const double clouds = meanOver(0, 4, kW - 1, kH / 2 - 4, [&](int x, int y) {
            return std::fabs(r.luma(x, y) - r.luma(x + 1, y));
        });
        EXPECT_LT(sky, 205.0);                  // not pale
        EXPECT_GT(horizon - top, 40.0);         // the gradient shows
        EXPECT_GT(clouds, 0.4);                 // so do the clouds
        EXPECT_GT(luma(kH / 2 + 4, kH), 40.0);  // the foreground is not sunk
    }
    // An interior with a bright window keeps its room's brightness.
    const LdrResult r = runGlobalTone(toRgbe(makeScene(kW, kH)), kW, kH, {});
    ASSERT_EQ(r.code, kH);
    EXPECT_GT(meanOver(10, 150, 180, 250, [&](int x, int y) { return r.luma(x, y); }), 60.0);
}

// A textured sky over a dark textured ground, an empty gap of about five
// stops between them; in one case the sky has a brighter band, in another a
// small sun lies far above it. Global Tone narrows the gap and hands its
// range to the sky and the ground: the sky keeps most of its texture (in
// stops; less beside a sun, which takes the curve's top), neither is shown
// steeper than the scene, the sky is not pushed towards white nor the ground
// towards black.
TEST(ToneQuality, GlobalToneHandsTheRangeOfAnEmptyGapToTheStretchesBesideIt) {
    struct Case {
        const char* name;
        bool band, sun;
        double leastSkyTexture;
    };
    for (const Case& c : {Case{"sky over ground", false, false, 0.88},
                          Case{"a bright band", true, false, 0.88},
                          Case{"a sun", false, true, 0.55}}) {
        SCOPED_TRACE(c.name);
        FloatImage img(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
                float* p = img.at(x, y);
                if (v < 0.6f) {  // blue sky, a stop brighter towards the horizon
                    float l = 20.0f * std::exp2(1.6f * v + 1.2f * texture(u, v, 64.0f));
                    if (c.band && v < 0.15f) l *= 4.0f;
                    if (c.sun && std::hypot(x - 300.0f, y - 40.0f) < 5.0f) l = 5000.0f;
                    const float k = l / (0.2126f * 0.6f + 0.7152f * 0.85f + 0.0722f * 1.5f);
                    p[0] = 0.6f * k, p[1] = 0.85f * k, p[2] = 1.5f * k;
                } else {
                    const float l = 0.3f * std::exp2(1.5f * texture(u, v, 96.0f));
                    p[0] = 0.9f * l, p[1] = l, p[2] = 0.6f * l;
                }
            }
        const LdrResult r = runGlobalTone(toRgbe(img), kW, kH, {});
        ASSERT_EQ(r.code, kH);
        // Fine contrast of the result over the scene's, and mean luma, below the band and the sun.
        auto measure = [&](int y0, int y1, double* fine, double* luma) {
            auto scene = [&](int x, int y) { return sourceLuminance(img, x, y); };
            auto shown = [&](int x, int y) { return displayLuminance(r, x, y); };
            *fine = fineContrast(0, y0, kW - 1, y1, shown) / fineContrast(0, y0, kW - 1, y1, scene);
            *luma = meanOver(0, y0, kW, y1, [&](int x, int y) { return r.luma(x, y); });
        };
        double skyTexture, skyLuma, groundTexture, groundLuma;
        measure(64, 150, &skyTexture, &skyLuma);
        measure(160, kH, &groundTexture, &groundLuma);
        EXPECT_GE(skyTexture, c.leastSkyTexture);
        EXPECT_LE(skyTexture, 1.05);
        EXPECT_GE(groundTexture, 0.9);
        EXPECT_LE(groundTexture, 1.05);
        EXPECT_LT(skyLuma, 190.0);
        EXPECT_GT(groundLuma, 55.0);
    }
}
