#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tonemap_fixtures.h"

using namespace vm3test;

namespace {

constexpr int kW = 384, kH = 256;

struct Region {
    int x0, y0, x1, y1;
};
// Inside the room (lower left) and inside the window of the default scene.
constexpr Region kRoom{10, 150, 180, 250};
constexpr Region kWindow{static_cast<int>(0.6 * kW), static_cast<int>(0.2 * kH), static_cast<int>(0.8 * kW),
                         static_cast<int>(0.55 * kH)};

double meanLuma(const LdrResult& r, Region g) {
    return meanOver(g.x0, g.y0, g.x1, g.y1, [&](int x, int y) { return r.luma(x, y); });
}
// Fine detail: mean difference of neighbouring pixels.
double texture(const LdrResult& r, Region g) {
    return meanOver(g.x0, g.y0, g.x1, g.y1, [&](int x, int y) { return std::fabs(r.luma(x, y) - r.luma(x + 1, y)); });
}
double chroma(const LdrResult& r, Region g) {
    return meanOver(g.x0, g.y0, g.x1, g.y1, [&](int x, int y) {
        const float b = r.channel(x, y, 0), gg = r.channel(x, y, 1), rr = r.channel(x, y, 2);
        return std::max({b, gg, rr}) - std::min({b, gg, rr});
    });
}
double redOverBlue(const LdrResult& r, Region g) {
    return meanOver(g.x0, g.y0, g.x1, g.y1, [&](int x, int y) { return r.channel(x, y, 2) - r.channel(x, y, 0); });
}

// Clip parameters of the scroll-bar positions 0, 1, 10, 25, 50, 75, 100.
std::vector<int> clipPositions() {
    std::vector<int> p;
    for (int s : {0, 1, 10, 25, 50, 75, 100}) p.push_back(static_cast<int>(std::lround(std::pow(s / 100.0, 1.58) * 100000)));
    return p;
}

const std::vector<uint8_t>& sceneRgbe() {
    static const std::vector<uint8_t> rgbe = toRgbe(makeScene(kW, kH));
    return rgbe;
}

struct ControlCase {
    const char* name;
    int slot;
    std::vector<int> positions;  // across the whole range, in order
    std::function<double(const LdrResult&)> measure;
    int direction;        // +1 rises with the position, -1 falls
    double leastChange;   // between the first and the last position
    bool evenSteps = true;  // no step does most of the change (clip points: see their own test)
};

}  // namespace

// Every Local Detail control moves its measure one way across its whole
// range, with no step backwards, by a visible amount, and without one step
// doing most of the change.
TEST(LocalDetail, EachControlActsMonotonicallyOverItsRange) {
    const std::vector<ControlCase> cases = {
        {"strength lifts the room", 1, {1, 25, 50, 75, 100}, [](auto& r) { return meanLuma(r, kRoom); }, +1, 30},
        {"strength boosts room detail", 1, {1, 25, 50, 75, 100}, [](auto& r) { return texture(r, kRoom); }, +1, 1},
        {"saturation", 2, {0, 25, 50, 75, 100}, [](auto& r) { return chroma(r, kWindow); }, +1, 20},
        {"luminosity brightens shadows", 0, {-10, -5, 0, 5, 10}, [](auto& r) { return meanLuma(r, kRoom); }, +1, 30},
        {"white clip", 3, clipPositions(), [](auto& r) { return meanLuma(r, kWindow); }, +1, 8, false},
        {"black clip", 4, clipPositions(), [](auto& r) { return meanLuma(r, kRoom); }, -1, 10, false},
        {"microcontrast", 6, {-10, -5, 0, 5, 10}, [](auto& r) { return texture(r, kRoom); }, +1, 0.5},
        {"micro-smoothing", 7, {0, 5, 11, 12, 20, 30}, [](auto& r) { return texture(r, kRoom); }, -1, 1.5},
        {"gamma position darkens", 8, {0, 25, 50, 75, 100, 125}, [](auto& r) { return meanLuma(r, kRoom); }, -1, 50},
        {"highlight smoothing", 9, {0, 25, 50, 75, 100}, [](auto& r) { return texture(r, kWindow); }, -1, 1.5},
        {"shadow smoothing", 10, {0, 25, 50, 75, 100}, [](auto& r) { return texture(r, kRoom); }, -1, 0.3},
        {"shadow clipping", 11, {0, 5, 10, 25, 50, 100}, [](auto& r) { return meanLuma(r, kRoom); }, -1, 30},
        {"colour temperature warms", 12, {-10, -5, 0, 5, 10}, [](auto& r) { return redOverBlue(r, kWindow); }, +1, 20},
        // The window sits just below white, where colours roll off towards their luminance.
        {"highlight saturation", 13, {-10, -5, 0, 5, 10}, [](auto& r) { return chroma(r, kWindow); }, +1, 10},
        {"shadow saturation", 14, {-10, -5, 0, 5, 10}, [](auto& r) { return chroma(r, kRoom); }, +1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> m;
        for (int p : c.positions) {
            auto s = localDetailDefaults();
            s[c.slot] = p;
            const LdrResult r = runLocalDetail(sceneRgbe(), kW, kH, s);
            ASSERT_EQ(r.code, kH);
            m.push_back(c.direction * c.measure(r));
        }
        for (size_t i = 1; i < m.size(); ++i) {
            EXPECT_GE(m[i], m[i - 1] - 0.05) << "position " << c.positions[i];
            if (c.evenSteps) {
                EXPECT_LE(m[i] - m[i - 1], 0.6 * (m.back() - m.front())) << "position " << c.positions[i];
            }
        }
        EXPECT_GE(m.back() - m.front(), c.leastChange);
    }
}

// The white and black points clip the share of pixels that their value
// text shows (P x 0.00005 %), on a grey rendering of the scene.
TEST(LocalDetail, ClipPointsClipTheirShareOfPixels) {
    for (int slot : {3, 4}) {
        for (int p : clipPositions()) {
            if (p == 0) continue;
            SCOPED_TRACE(std::to_string(slot) + " P " + std::to_string(p));
            auto s = localDetailDefaults();
            s[2] = 0;  // grey
            s[3] = 0;
            s[slot] = p;
            const LdrResult r = runLocalDetail(sceneRgbe(), kW, kH, s);
            ASSERT_EQ(r.code, kH);
            int64_t clipped = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) clipped += slot == 3 ? r.luma(x, y) > 254.5f : r.luma(x, y) < 0.5f;
            const double share = static_cast<double>(clipped) / (kW * kH), wanted = p * 0.00005 / 100;
            EXPECT_GE(share, 0.8 * wanted - 1.0 / (kW * kH));
            EXPECT_LE(share, 1.5 * wanted + 0.002);
        }
    }
}

// Overshoot beside a sharp edge of 13 stops, on each side, measured against
// the flat far field; smoothing ("Kontrast glätten") never makes it worse.
TEST(LocalDetail, NoHaloBesideAHighContrastEdge) {
    const FloatImage edge = makeEdge(kW, kH, 0.01f, 80.0f);
    const auto rgbe = toRgbe(edge);
    auto overshoot = [&](int storedSmoothing) {
        auto s = localDetailDefaults();
        s[5] = storedSmoothing;
        const LdrResult r = runLocalDetail(rgbe, kW, kH, s);
        EXPECT_EQ(r.code, kH);
        double worst = 0;
        for (int y = kH / 4; y < 3 * kH / 4; y += 16) {
            const double farDark = meanOver(0, y, kW / 8, y + 1, [&](int x, int yy) { return r.luma(x, yy); });
            const double farBright = meanOver(kW - kW / 8, y, kW, y + 1, [&](int x, int yy) { return r.luma(x, yy); });
            for (int x = kW / 4; x < kW / 2 - 1; ++x) worst = std::max(worst, std::fabs(r.luma(x, y) - farDark));
            for (int x = kW / 2; x < 3 * kW / 4; ++x) worst = std::max(worst, std::fabs(r.luma(x, y) - farBright));
        }
        return worst;
    };
    const double atDefault = overshoot(1);
    EXPECT_LE(atDefault, 3.0);
    double previous = 1e9;
    for (int stored = 4; stored >= 0; --stored) {  // "Sehr schwach" to "Sehr stark"
        const double o = overshoot(stored);
        EXPECT_LE(o, previous + 0.5) << "stored smoothing " << stored;
        previous = o;
    }
}

// The preview of a reduced copy looks like the full-size result reduced.
TEST(LocalDetail, PreviewMatchesTheReducedFullSizeResult) {
    const int w = 1536, h = 1024, pw = 512, ph = 341;
    const auto rgbe = toRgbe(makeScene(w, h));
    const auto s = localDetailDefaults();
    const LdrResult full = runLocalDetail(rgbe, w, h, s);
    ASSERT_EQ(full.code, h);
    std::vector<uint8_t> qv(static_cast<size_t>(pw) * ph * 4);
    ASSERT_EQ(extract_qv(0, w, h, 3, 4 * ((3 * w + 3) / 4), 4 * ((3 * pw + 3) / 4), pw, ph, rgbe.data(), qv.data()), ph);
    const LdrResult preview = runLocalDetail(qv, pw, ph, s, false, 8, true);
    ASSERT_EQ(preview.code, ph);
    std::vector<double> diffs;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const double reduced = meanOver(x * w / pw, y * h / ph, (x + 1) * w / pw, (y + 1) * h / ph,
                                            [&](int a, int b) { return full.luma(a, b); });
            diffs.push_back(std::fabs(reduced - preview.luma(x, y)));
        }
    std::sort(diffs.begin(), diffs.end());
    double mean = 0;
    for (double d : diffs) mean += d;
    mean /= diffs.size();
    EXPECT_LT(mean, 2.0);
    // Only the window frame, where reducing mixes 13 stops and the dark rim
    // that keeps a step's height is a pixel of each image wide.
    EXPECT_LT(diffs[diffs.size() * 99 / 100], 14.0);
    // The preview histogram counts every pixel once.
    int64_t counted = 0;
    for (int i = 0; i < 256; ++i) counted += preview.histogram[i];
    EXPECT_EQ(counted, static_cast<int64_t>(pw) * ph);
}

TEST(LocalDetail, SixteenBitOutputAgreesWithEightBit) {
    auto s = localDetailDefaults();
    const LdrResult r8 = runLocalDetail(sceneRgbe(), kW, kH, s, false, 8);
    const LdrResult r16 = runLocalDetail(sceneRgbe(), kW, kH, s, false, 16);
    ASSERT_EQ(r8.code, kH);
    ASSERT_EQ(r16.code, kH);
    EXPECT_LE(worstSixteenToEight(r8, r16), 1);
}

// A 360-degree panorama tone-mapped as it is and turned by half its width
// must agree next to its seam when the panorama option is on: the edges
// then continue into each other.
TEST(LocalDetail, PanoramaEdgesMeet) {
    Scene sc;
    sc.wx0 = 0.8f;  // the window runs up to the right edge, the room starts at the left
    sc.wx1 = 1.01f;
    const int w = 512, h = 256;
    const FloatImage img = makeScene(w, h, sc);
    FloatImage turned = img;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::copy_n(img.at(x, y), 3, turned.at((x + w / 2) % w, y));
    auto seamError = [&](bool pano) {
        const auto s = localDetailDefaults();
        const LdrResult a = runLocalDetail(toRgbe(img), w, h, s, pano);
        const LdrResult b = runLocalDetail(toRgbe(turned), w, h, s, pano);
        EXPECT_EQ(a.code, h);
        EXPECT_EQ(b.code, h);
        double sum = 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x : {0, 1, 2, 3, w - 4, w - 3, w - 2, w - 1}) {
                sum += std::fabs(a.luma(x, y) - b.luma((x + w / 2) % w, y));
                ++n;
            }
        return sum / n;
    };
    const double withPano = seamError(true), without = seamError(false);
    EXPECT_LT(withPano, 1.5);
    EXPECT_GT(without, 2 * withPano + 1.0);  // the test can tell a seam
}

TEST(LocalDetail, WorkSizesAndStagesRefuseInconsistentArguments) {
    int32_t dims[14];
    for (int s = -2; s <= 2; ++s) {
        ASSERT_EQ(tm_dim(1024, 683, s, 4, dims), 1);
        EXPECT_GE(dims[5], 1024 * 683);
        EXPECT_GT(dims[3], 0);
        EXPECT_GT(dims[7], 0);
        EXPECT_LE(std::lround(15.0 * 1024 / dims[7]), 1024);
    }
    EXPECT_LT(tm_dim(0, 10, 0, 4, dims), 0);
    EXPECT_LT(tm_dim(100000, 100000, 0, 4, dims), 0);

    std::vector<uint8_t> work(64 * 64 * 4, 0);
    std::vector<float> plane(64 * 64), stage(7);
    ASSERT_EQ(tm_dim(64, 64, 0, 4, dims), 1);
    dims[0] = 0, dims[1] = 64, dims[2] = 64;
    EXPECT_EQ(vm_tm1(work.data(), 0, 64, 64, 3, 192, dims, 7, 0, 0.1f, 0, nullptr, nullptr, stage.data(), plane.data()),
              64);  // an all-black image is fine
    dims[1] = 70;  // padded width that does not fit the padding
    EXPECT_LT(vm_tm1(work.data(), 0, 64, 64, 3, 192, dims, 7, 0, 0.1f, 0, nullptr, nullptr, stage.data(), plane.data()),
              0);
    EXPECT_LT(vm_tm1(work.data(), 5, 64, 64, 3, 192, dims, 7, 0, 0.1f, 0, nullptr, nullptr, stage.data(), plane.data()),
              0);
    EXPECT_LT(vm_tm2(64, 64, dims[3], dims[4], dims[7], dims[8], 100, dims[11], plane.data()), 0);
    std::vector<float> base(64 * 64 + 1);
    EXPECT_LT(vm_tm2f(64, 64, 65, 0, 0, plane.data(), base.data()), 0);
    std::vector<int32_t> snap = localDetailDefaults();
    std::vector<uint8_t> out(64 * 192);
    EXPECT_LT(vm_tm3(0, 64, 64, 3, 100, snap.data(), 8, stage.data(), nullptr, nullptr, work.data(), base.data(),
                     out.data()),
              0);  // stride shorter than a row
    EXPECT_LT(vm_tm3(0, 64, 64, 3, 192, snap.data(), 12, stage.data(), nullptr, nullptr, work.data(), base.data(),
                     out.data()),
              0);
}

// 8- and 16-bit sources run through the same stages, also in grey.
TEST(LocalDetail, EightAndSixteenBitSourcesGiveTheSameTones) {
    const int w = 96, h = 64;
    const FloatImage img = makeScene(w, h);
    for (int spp : {1, 3}) {
        SCOPED_TRACE(spp);
        const int stride = 4 * ((spp * w + 3) / 4);
        std::vector<uint16_t> s16(static_cast<size_t>(stride) * h, 0);
        std::vector<uint8_t> s8(static_cast<size_t>(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < spp; ++c) {
                    const float lin = spp == 1 ? 0.1f * img.at(x, y)[1] : 0.1f * img.at(x, y)[2 - c];
                    const double v = std::pow(std::clamp(lin, 0.0f, 1.0f), 1 / 2.2);
                    s16[static_cast<size_t>(y) * stride + spp * x + c] = static_cast<uint16_t>(std::lround(v * 65535));
                    s8[static_cast<size_t>(y) * stride + spp * x + c] = static_cast<uint8_t>(std::lround(v * 255));
                }
        auto run = [&](int docType, const uint8_t* src, size_t bytes) {
            int32_t dims[14];
            tm_dim(w, h, 1, 4, dims);
            dims[0] = 0, dims[1] = w, dims[2] = h;
            std::vector<uint8_t> work(std::max<size_t>(bytes, 4u * dims[5]));
            copie_mem(src, static_cast<int64_t>(bytes), work.data());
            std::vector<float> plane(dims[5]), stage(7), base(static_cast<size_t>(w) * h + 1);
            EXPECT_EQ(vm_tm1(work.data(), docType, w, h, spp, spp * w, dims, 7, 0, 0.13f, 0, nullptr, nullptr,
                             stage.data(), plane.data()), h);
            EXPECT_EQ(vm_tm2(w, h, dims[3], dims[4], dims[7], dims[8], dims[5], dims[11], plane.data()), h);
            EXPECT_EQ(vm_tm2f(w, h, w, 0, 0, plane.data(), base.data()), h);
            std::vector<uint8_t> out(static_cast<size_t>(stride) * h);
            auto snap = localDetailDefaults();
            snap[1] = 40;
            EXPECT_EQ(vm_tm3(docType, w, h, spp, stride, snap.data(), 8, stage.data(), nullptr, nullptr, src,
                             base.data(), out.data()), h);
            return out;
        };
        const auto a = run(1, reinterpret_cast<const uint8_t*>(s16.data()), s16.size() * 2);
        const auto b = run(2, s8.data(), s8.size());
        double diff = 0;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < spp * w; ++i) {
                const size_t k = static_cast<size_t>(y) * stride + i;
                diff += std::abs(a[k] - b[k]);
            }
        EXPECT_LT(diff / (static_cast<double>(h) * spp * w), 2.5);
    }
}
