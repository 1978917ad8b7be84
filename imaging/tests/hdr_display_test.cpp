// Display rendering of HDR images: whole-image renderings at an exposure,
// the viewer's auto-exposed window and readout, and the curve tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

// An RgbeImage of one colour.
std::vector<uint8_t> uniform(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t e) {
    std::vector<uint8_t> img(size_t(4) * w * h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.data() + size_t(y) * 4 * w;
        std::fill(row, row + w, r);
        std::fill(row + w, row + 2 * w, g);
        std::fill(row + 2 * w, row + 3 * w, b);
        std::fill(row + 3 * w, row + 4 * w, e);
    }
    return img;
}

void setPixel(std::vector<uint8_t>& img, int w, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t e) {
    uint8_t* row = img.data() + size_t(y) * 4 * w;
    row[x] = r;
    row[w + x] = g;
    row[2 * w + x] = b;
    row[3 * w + x] = e;
}

std::vector<float> expTable() {
    std::vector<float> t(256);
    exp_lut(t.data());
    return t;
}

}  // namespace

TEST(ExpLut, PowersOfTwo) {
    const std::vector<float> t = expTable();
    EXPECT_EQ(t[136], 1.0f);
    EXPECT_EQ(t[128], 1.0f / 256.0f);
    EXPECT_EQ(t[0], std::ldexp(1.0f, -136));
    EXPECT_EQ(t[255], std::ldexp(1.0f, 119));
}

TEST(RgbeRep, ExposureScalesAndClips) {
    // Radiance (1.0, 0.5, 0.25): BGR output, row padding left alone.
    const std::vector<uint8_t> img = uniform(2, 1, 128, 64, 32, 129);
    struct Case {
        float exposure;
        uint8_t b, g, r;
    };
    const Case cases[] = {{256.0f, 32, 64, 128},
                          {128.0f, 64, 128, 255},
                          {0.0f, 64, 128, 255},
                          {-3.0f, 64, 128, 255},
                          {512.0f, 16, 32, 64}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(8, 0xAB);
        EXPECT_EQ(rgbe_rep(2, 1, 8, c.exposure, img.data(), out.data()), 1);
        const std::vector<uint8_t> want = {c.b, c.g, c.r, c.b, c.g, c.r, 0xAB, 0xAB};
        EXPECT_EQ(out, want) << c.exposure;
    }
    // Black pixels stay black whatever their mantissas.
    const std::vector<uint8_t> black = uniform(1, 1, 200, 200, 200, 0);
    std::vector<uint8_t> out(3, 7);
    rgbe_rep(1, 1, 3, 1.0f, black.data(), out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0));
}

TEST(HdrRep8, SamplesEveryTenthRowAndColumn) {
    // Source pixel (x, y) encodes x % 256 in red and y % 256 in green; at
    // exposure 128 with E = 128 a mantissa m shows as m.
    const int sw = 1000, sh = 500, ow = 100, oh = 50, stride = 304;
    std::vector<uint8_t> img(size_t(4) * sw * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) setPixel(img, sw, x, y, uint8_t(x % 256), uint8_t(y % 256), 0, 128);
    std::vector<uint8_t> out(size_t(stride) * oh, 0xCD);
    EXPECT_EQ(hdr_rep8(sw, sh, ow, oh, stride, 128.0f, img.data(), out.data()), oh);
    for (int i = 0; i < oh; ++i) {
        for (int j = 0; j < ow; ++j) {
            const uint8_t* p = out.data() + size_t(i) * stride + 3 * size_t(j);
            ASSERT_EQ(p[2], (10 * j) % 256) << i << "," << j;
            ASSERT_EQ(p[1], (10 * i) % 256) << i << "," << j;
        }
        EXPECT_EQ(out[size_t(i) * stride + 300], 0xCD);
    }
    // Enlarging past the source repeats its last row and column.
    std::vector<uint8_t> big(size_t(3) * 4 * 8, 0);
    const std::vector<uint8_t> tiny = uniform(2, 1, 100, 100, 100, 128);
    EXPECT_EQ(hdr_rep8(2, 1, 4, 8, 12, 128.0f, tiny.data(), big.data()), 8);
    EXPECT_EQ(big, std::vector<uint8_t>(big.size(), 100));
}

TEST(HdrDisplay, WindowAtTheCornerMeasuresItsCentralHalf) {
    // 400x300 grey image; the display window 200x100 at the cursor (0, 0)
    // lies at the top-left corner and measures rows 25..74, columns 50..149.
    const int w = 400, h = 300, ww = 200, wh = 100;
    auto render = [&](const std::vector<uint8_t>& img) {
        std::vector<float> t = expTable();
        std::vector<uint8_t> out(size_t(3) * ww * wh);
        EXPECT_EQ(hdr_display(w, h, 32, 0, 0, ww, wh, t.data(), img.data(), out.data()), 25);
        return out;
    };
    const std::vector<uint8_t> grey = uniform(w, h, 128, 128, 128, 130);
    const std::vector<uint8_t> base = render(grey);
    // A flat window (max = min) pulls its mean to 68 before the 0.6 power:
    // every channel shows (68/256)^0.6 x 255 = 115.
    EXPECT_EQ(base[0], 115);
    EXPECT_EQ(base[base.size() - 1], 115);

    // Bright pixels just outside the measuring window change nothing but
    // themselves; one just inside changes the exposure of all.
    const std::pair<int, int> outside[] = {{49, 25}, {150, 25}, {50, 24}, {50, 75}};
    for (auto [x, y] : outside) {
        std::vector<uint8_t> img = grey;
        setPixel(img, w, x, y, 255, 255, 255, 140);
        std::vector<uint8_t> out = render(img);
        out[3 * (size_t(y) * ww + x)] = out[3 * (size_t(y) * ww + x) + 1] =
            out[3 * (size_t(y) * ww + x) + 2] = 115;
        EXPECT_EQ(out, base) << x << "," << y;
    }
    for (auto [x, y] : {std::pair<int, int>{50, 25}, {149, 74}}) {
        std::vector<uint8_t> img = grey;
        setPixel(img, w, x, y, 255, 255, 255, 140);
        EXPECT_NE(render(img)[0], 115) << x << "," << y;
    }
}

TEST(HdrDisplay, ReadoutOfTheCursorPixel) {
    const int w = 50, h = 40;
    std::vector<uint8_t> img = uniform(w, h, 128, 128, 128, 130);
    setPixel(img, w, 30, 20, 128, 64, 32, 129);  // radiance 1.0, 0.5, 0.25
    std::vector<float> t = expTable();
    std::vector<uint8_t> out(size_t(3) * 16 * 16);
    EXPECT_EQ(hdr_display(w, h, 32, 30, 20, 16, 16, t.data(), img.data(), out.data()), 12 + 4);
    EXPECT_FLOAT_EQ(t[1], 255.0f);
    EXPECT_FLOAT_EQ(t[2], 127.5f);
    EXPECT_FLOAT_EQ(t[3], 63.75f);
    EXPECT_FLOAT_EQ(t[0], 0.21f * 255.0f + 0.71f * 127.5f + 0.07f * 63.75f);
    EXPECT_EQ(t[4], std::ldexp(1.0f, 4 - 136)) << "only the first four entries change";

    // A black cursor pixel reads as zeros.
    setPixel(img, w, 30, 20, 9, 9, 9, 0);
    t = expTable();
    hdr_display(w, h, 32, 30, 20, 16, 16, t.data(), img.data(), out.data());
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 0.0f);
}

TEST(HdrDisplay, BlackAreasRenderBlack) {
    // An all-black measuring window has no brightness to expose for; it
    // renders black instead of dividing by zero.
    const int w = 64, h = 64;
    std::vector<uint8_t> img = uniform(w, h, 0, 0, 0, 0);
    setPixel(img, w, 0, 0, 255, 255, 255, 140);  // outside the measuring window
    std::vector<float> t = expTable();
    std::vector<uint8_t> out(size_t(3) * 32 * 32, 0x55);
    EXPECT_EQ(hdr_display(w, h, 32, 16, 16, 32, 32, t.data(), img.data(), out.data()), 8);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));

    std::vector<uint16_t> img16(size_t(3) * w * h, 0);
    img16[0] = img16[1] = img16[2] = 500;  // outside the measuring window
    std::vector<float> t16(256, 0.0f);
    std::fill(out.begin(), out.end(), 0x55);
    EXPECT_EQ(hdr_display(w, h, 16, 16, 16, 32, 32, t16.data(), img16.data(), out.data()), 8);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
}

TEST(HdrDisplay, SixteenBitImages) {
    // Columns alternate between two colours; the measuring window (rows and
    // columns 2..5 of the 8x8 window at the corner) holds both equally.
    const int w = 20, h = 20;
    const uint16_t colours[2][3] = {{1000, 2000, 3000}, {3000, 5000, 7000}};
    std::vector<uint16_t> img(size_t(3) * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = 0; i < 3; ++i) img[3 * (size_t(y) * w + x) + i] = colours[x % 2][i];
    img[0] = 11, img[1] = 22, img[2] = 33;  // the cursor pixel, outside the measuring window
    std::vector<float> t(256, 0.0f);
    std::vector<uint8_t> out(size_t(3) * 8 * 8);
    EXPECT_EQ(hdr_display(w, h, 16, 0, 0, 8, 8, t.data(), img.data(), out.data()), 2);
    const double la = (19 * 1000 + 183 * 2000 + 54 * 3000) >> 8,
                 lb = (19 * 3000 + 183 * 5000 + 54 * 7000) >> 8;
    const double c = 1.0 / (lb - la);
    const double m = c * 255.0 * (la + lb) / 2;
    const double gain = ((m - 68) * 0.3 + 68) / m * c * 255.0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[3 * 2 + i], uint8_t(std::min(255.0, colours[0][i] * gain))) << i;
        EXPECT_EQ(out[3 * 3 + i], uint8_t(std::min(255.0, colours[1][i] * gain))) << i;
    }
    EXPECT_EQ(out[3 * 2], 37);
    EXPECT_EQ(t[0], float((19 * 11 + 183 * 22 + 54 * 33) >> 8));
    EXPECT_EQ(t[1], 33.0f);
    EXPECT_EQ(t[2], 22.0f);
    EXPECT_EQ(t[3], 11.0f);
}

TEST(HdrDisplay, WindowLargerThanTheImageOrCursorOutside) {
    // The window shows the whole image with black beside it; nothing is read
    // outside the image, and a cursor off the image reads zeros.
    const int w = 6, h = 4;
    const std::vector<uint8_t> img = uniform(w, h, 128, 128, 128, 130);
    std::vector<float> t = expTable();
    std::vector<uint8_t> out(size_t(3) * 10 * 9, 0x55);
    hdr_display(w, h, 32, 100, -50, 10, 9, t.data(), img.data(), out.data());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(out[3 * (size_t(y) * 10 + x)], (x < w && y < h) ? 115 : 0) << x << "," << y;
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 0.0f);

    std::vector<float> other(256, 0.0f);
    EXPECT_GE(hdr_display(w, h, 8, 1, 1, 4, 4, other.data(), img.data(), out.data()), 0);
    EXPECT_EQ(other[0], 0.0f);
}

TEST(Camcurve, IdentityAndGamma) {
    std::vector<float> c(256);
    EXPECT_EQ(camcurve(1, 256, c.data()), 256);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(c[size_t(i)], float(i)) << i;
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(camcurve(0, 256, c.data()), 256);
    EXPECT_FLOAT_EQ(c[255], 255.0f);
    EXPECT_FLOAT_EQ(c[128], float(255.0 * std::pow(128.0 / 255.0, 2.2)));
    EXPECT_EQ(c[0], c[1]);
    float one = -1.0f;
    EXPECT_EQ(camcurve(0, 1, &one), 0);
    EXPECT_EQ(one, -1.0f);
}
