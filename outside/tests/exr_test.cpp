// OpenEXR size, reader and writer: round trips, files made with OpenEXR's
// own API (float with a data window, tiled half, luminance only), geometry
// checks and damaged files.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Velumetric25Lib.h"
#include "exr_fixtures.h"
#include "rgbe_pixel.h"
#include "test_support.h"
#include "vmexr.h"

namespace {

// An RgbeImage whose pixels come from the shared encoder.
std::vector<uint8_t> rgbeImage(int w, int h) {
    // Four bytes a pixel, placed by storeRgbe; pixelAt below reads each row as four runs of w
    // bytes, one run per component, not pixel after pixel.
    std::vector<uint8_t> img(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The largest value, at x = w - 1 with y % 20 == 19, is w * 2^9: 32768 for the 64-wide
            // image of the refusal test, still under half's 65504; the smallest is 2^-10.
            const float base = std::ldexp(1.0f + x, y % 20 - 10);  // many exponents, within the half range
            // Green and blue are a half and a quarter of red, so red sets the shared exponent.
            const vm::RgbePixel p = vm::encodeRgbe(base, base * 0.5f, base * 0.25f);
            uint8_t* row = img.data() + size_t(y) * w * 4;
            vm::storeRgbe(row, w, x, p);
        }
    return img;
}

void pixelAt(const std::vector<uint8_t>& img, int w, int x, int y, uint8_t out[4]) {
    const uint8_t* row = img.data() + size_t(y) * w * 4;
    // For w = 19 and x = 3, the four components sit at bytes 3, 22, 41 and 60 of the row.
    for (int c = 0; c < 4; ++c) out[c] = row[c * w + x];
}

TEST(OpenExr, SaveAndReadBackGiveTheSamePixelsWithBothCompressions) {
    vmtest::TempDir dir;
    const int w = 19, h = 37;  // more rows than one band
    const std::vector<uint8_t> img = rgbeImage(w, h);
    // Codes 3 and 4 must both save and read back unchanged; 5 is refused in
    // RefusalsAndDamagedFiles.
    for (int compression : {3, 4}) {
        SCOPED_TRACE(compression);
        // The same path on each pass, so the second save overwrites the first file.
        const std::string path = dir.file("r.exr");
        // The result goes through vmtest::writing(path), so a failed save is printed with its file
        // and the reason the writer left, not as a bare number.
        ASSERT_EQ(vmtest::writing(path) << vmexr_save(path.c_str(), w, h, compression, img.data()), 1);
        int32_t info[VM_INFO_SLOTS] = {};
        ASSERT_EQ(vmexr_dim(path.c_str(), info), 1);
        EXPECT_EQ(info[VM_INFO_WIDTH], w);
        EXPECT_EQ(info[VM_INFO_HEIGHT], h);
        std::vector<uint8_t> back(img.size());
        float stats[3] = {};
        // The reader's three statistics must equal, to float precision, what hdrMinMax computes
        // over the source buffer.
        ASSERT_EQ(vmexr_read(path.c_str(), stats, back.data(), w, h), 1);
        EXPECT_EQ(back, img);  // 8-bit mantissas are exact in half floats
        float expected[3] = {};
        hdrMinMax(w, h, img.data(), expected);
        EXPECT_FLOAT_EQ(stats[0], expected[0]);
        EXPECT_FLOAT_EQ(stats[1], expected[1]);
        EXPECT_FLOAT_EQ(stats[2], expected[2]);
    }
}

TEST(OpenExr, SavedValuesAboveTheHalfRangeAreClamped) {
    vmtest::TempDir dir;
    // 1e5 lies in [2^16, 2^17), so the shared exponent leaves 8-bit mantissa steps of 512: red is
    // clamped to half's 65504, and green may be off by up to a step, hence the tolerance of 600.
    const vm::RgbePixel p = vm::encodeRgbe(1.0e5f, 5.0e4f, 0.0f);
    const uint8_t img[4] = {p.r, p.g, p.b, p.e};
    const std::string path = dir.file("big.exr");
    ASSERT_EQ(vmtest::writing(path) << vmexr_save(path.c_str(), 1, 1, 4, img), 1);
    // OpenEXR's RGBA interface reads the stored half values directly; going back through
    // vmexr_read would turn them into RGBE again.
    Imf::RgbaInputFile in(path.c_str());
    Imf::Rgba px;
    in.setFrameBuffer(&px, 1, 1);
    in.readPixels(0, 0);
    EXPECT_EQ(float(px.r), 65504.0f);
    EXPECT_NEAR(float(px.g), 5.0e4f, 600.0f);
    EXPECT_EQ(float(px.b), 0.0f);
}

TEST(OpenExr, FloatFileWithAnOffsetDataWindowAndOddValues) {
    vmtest::TempDir dir;
    const std::string path = dir.file("f.exr");
    const int w = 16, h = 10;
    // The display window (-20,-20)-(40,40) is wider than the data window (-3,-2)-(12,7); only the
    // data window's 16 x 10 pixels must be reported and filled.
    Imf::Header header(Imath::Box2i({-20, -20}, {40, 40}), Imath::Box2i({-3, -2}, {12, 7}));
    for (const char* c : {"R", "G", "B", "A"}) header.channels().insert(c, Imf::Channel(Imf::FLOAT));
    std::vector<float> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = 0.1f * (x + 1);
            p[1] = 3.0f * (y + 1);
            p[2] = 0.01f;
            p[3] = 1.0f;
        }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    rgba[0] = -1.0f;        // (0, 0): negative red
    rgba[4 * 1 + 1] = nan;  // (1, 0): NaN green
    rgba[4 * 2 + 0] = inf;  // (2, 0): infinite red
    ASSERT_TRUE(vmtest::writeExrFixture(path, [&](Imf::OStream& stream) {
        Imf::OutputFile out(stream, header);
        Imf::FrameBuffer fb;
        const char* names[4] = {"R", "G", "B", "A"};
        // A slice's base address is that of pixel (0, 0), so the buffer start is moved back by the
        // first data pixel: (-3 - 2 * 16) * 16 bytes = -560, so origin is data + 560, and pixel
        // (-3, -2) lands on data[0].
        char* origin = reinterpret_cast<char*>(rgba.data()) - (-3 + -2 * w) * 4 * int(sizeof(float));
        for (int c = 0; c < 4; ++c)
            fb.insert(names[c], Imf::Slice(Imf::FLOAT, origin + c * sizeof(float), 4 * sizeof(float),
                                           size_t(w) * 4 * sizeof(float)));
        out.setFrameBuffer(fb);
        // Writes all 10 rows, from the data window's first row, -2.
        out.writePixels(h);
    }));
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(vmexr_dim(path.c_str(), info), 1);
    EXPECT_EQ(info[VM_INFO_WIDTH], w);
    EXPECT_EQ(info[VM_INFO_HEIGHT], h);
    std::vector<uint8_t> img(size_t(w) * h * 4);
    float stats[3];
    ASSERT_EQ(vmexr_read(path.c_str(), stats, img.data(), w, h), 1);

    uint8_t px[4];
    // Buffer pixel (5, 4) was written with red 0.1 * 6 = 0.6, green 3 * 5 = 15 and blue 0.01.
    pixelAt(img, w, 5, 4, px);
    const vm::RgbePixel want = vm::encodeRgbe(0.6f, 15.0f, 0.01f);
    EXPECT_EQ(px[0], want.r);
    EXPECT_EQ(px[1], want.g);
    EXPECT_EQ(px[2], want.b);
    EXPECT_EQ(px[3], want.e);
    pixelAt(img, w, 0, 0, px);
    EXPECT_EQ(px[0], 0);  // negative taken as 0
    pixelAt(img, w, 1, 0, px);
    EXPECT_EQ(px[1], 0);  // NaN taken as 0
    pixelAt(img, w, 2, 0, px);
    EXPECT_EQ(px[3], 255);  // infinity saturates
    // With a negative, a NaN and an infinite sample in the file, the three statistics must still
    // come out ordered: second above third above first.
    EXPECT_GT(stats[1], stats[2]);
    EXPECT_GT(stats[2], stats[0]);
}

TEST(OpenExr, TiledHalfFileFromTheRgbaInterface) {
    vmtest::TempDir dir;
    const std::string path = dir.file("t.exr");
    const int w = 21, h = 13;
    std::vector<Imf::Rgba> px(size_t(w) * h);
    // Blue cycles through 0 to 6 with i, so pixel (3, 0), i = 3, has blue 3.
    for (size_t i = 0; i < px.size(); ++i) px[i] = Imf::Rgba(0.25f, 0.5f, float(i % 7), 1.0f);
    ASSERT_TRUE(vmtest::writeExrFixture(path, [&](Imf::OStream& stream) {
        // Tiles of 8 x 8 over 21 x 13 give 3 x 2 tiles, with a partial last column and row.
        Imf::TiledRgbaOutputFile out(stream, Imf::Header(w, h), Imf::WRITE_RGBA, 8, 8, Imf::ONE_LEVEL,
                                     Imf::ROUND_DOWN);
        // Strides count Rgba elements: 1 across, w down.
        out.setFrameBuffer(px.data(), 1, w);
        // All tiles are written in one call; the reader must join the partial edge tiles.
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    }));
    std::vector<uint8_t> img(size_t(w) * h * 4);
    float stats[3];
    ASSERT_EQ(vmexr_read(path.c_str(), stats, img.data(), w, h), 1);
    uint8_t got[4];
    pixelAt(img, w, 3, 0, got);  // blue 3
    const vm::RgbePixel want = vm::encodeRgbe(0.25f, 0.5f, 3.0f);
    EXPECT_EQ(got[0], want.r);
    EXPECT_EQ(got[2], want.b);
    EXPECT_EQ(got[3], want.e);
}

// Every layout the RGBA interface converts, written with OpenEXR's own API
// and read back: RGB with and without alpha, luminance only, luminance and
// chroma (subsampled, so compared with a tolerance), scanline and tiled,
// one level or several, with a data window that does not start at 0.
TEST(OpenExr, EveryLayoutOfTheRgbaInterfaceIsRead) {
    vmtest::TempDir dir;
    const int w = 38, h = 30, x0 = -4, y0 = 6;  // even: chroma is sampled every 2nd pixel
    const Imath::Box2i window(Imath::V2i(x0, y0), Imath::V2i(x0 + w - 1, y0 + h - 1));
    // A smooth colour ramp, so that subsampled chroma loses little.
    auto colour = [&](int x, int y) {
        return Imf::Rgba(0.2f + 0.02f * x, 0.5f + 0.01f * y, 1.5f - 0.02f * x, 1.0f);
    };
    std::vector<Imf::Rgba> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = colour(x, y);
    // Shifted so that base + x + y * w addresses data-window pixel (x, y): at (-4, 6) that is
    // px.data() + 4 - 228 - 4 + 228 = px.data().
    Imf::Rgba* base = px.data() - x0 - ptrdiff_t(y0) * w;
    struct Case {
        const char* name;
        Imf::RgbaChannels channels;
        int tiled;  // 0 scanlines, 1 one level, 2 mipmap
        bool grey;
        float tolerance;  // relative to the pixel's largest component
    };
    const Case cases[] = {
        {"rgb", Imf::WRITE_RGB, 0, false, 0.01f},
        {"rgba", Imf::WRITE_RGBA, 0, false, 0.01f},
        {"y", Imf::WRITE_Y, 0, true, 0.01f},
        {"ya", Imf::WRITE_YA, 0, true, 0.01f},
        {"yc", Imf::WRITE_YC, 0, false, 0.05f},
        {"yca", Imf::WRITE_YCA, 0, false, 0.05f},
        {"tiled rgb", Imf::WRITE_RGB, 1, false, 0.01f},
        {"tiled y", Imf::WRITE_Y, 1, true, 0.01f},
        {"mipmap rgba", Imf::WRITE_RGBA, 2, false, 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".exr");
        ASSERT_TRUE(vmtest::writeExrFixture(path, [&](Imf::OStream& stream) {
            if (c.tiled == 0) {
                // Data and display windows are both the offset window, so the reader must give 38
                // x 30 though x starts at -4.
                Imf::RgbaOutputFile out(stream, Imf::Header(window, window), c.channels);
                out.setFrameBuffer(base, 1, w);
                out.writePixels(h);
                return;
            }
            // With ROUND_DOWN a mipmap of 38 x 30 has the levels 38 x 30, 19 x 15, 9 x 7, 4 x 3, 2
            // x 1 and 1 x 1: six levels, each written in the loop below.
            Imf::TiledRgbaOutputFile out(stream, Imf::Header(window, window), c.channels, 8, 8,
                                         c.tiled == 1 ? Imf::ONE_LEVEL : Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN);
            for (int level = 0; level < out.numLevels(); ++level) {
                // Every level from the same pixels: only level 0 must be read.
                out.setFrameBuffer(base, 1, w);
                out.writeTiles(0, out.numXTiles(level) - 1, 0, out.numYTiles(level) - 1, level);
            }
        }));
        int32_t info[VM_INFO_SLOTS] = {};
        ASSERT_EQ(vmexr_dim(path.c_str(), info), 1);
        EXPECT_EQ(info[0], w);
        EXPECT_EQ(info[1], h);
        std::vector<uint8_t> img(size_t(w) * h * 4);
        float stats[3];
        ASSERT_EQ(vmexr_read(path.c_str(), stats, img.data(), w, h), 1);
        float worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Imf::Rgba p = colour(x, y);
                float want[3] = {p.r, p.g, p.b};
                if (c.grey) {
                    // Luminance by the file's primaries (Rec. 709).
                    const float luma = 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b;
                    want[0] = want[1] = want[2] = luma;
                }
                uint8_t got[4];
                pixelAt(img, w, x, y, got);
                const float largest = std::max({want[0], want[1], want[2]});
                for (int k = 0; k < 3; ++k) {
                    // Decodes RGBE with a half-step offset: mantissa 200 and exponent 129 give
                    // 200.5 * 2^-7, about 1.566; exponent 0 means black.
                    const float value = got[3] ? std::ldexp(got[k] + 0.5f, got[3] - 136) : 0.0f;
                    // The error is divided by the pixel's largest component, because a shared
                    // exponent leaves the small components only coarse steps.
                    worst = std::max(worst, std::fabs(value - want[k]) / largest);
                }
            }
        EXPECT_LT(worst, c.tolerance);
    }
}

TEST(OpenExr, RefusalsAndDamagedFiles) {
    vmtest::TempDir dir;
    int32_t info[VM_INFO_SLOTS] = {};
    // Filled with 0x3C so a refused read can be seen to have left the buffer untouched.
    std::vector<uint8_t> img(64 * 64 * 4, 0x3C);
    float stats[3];

    // Neither R, G and B nor Y: nothing to give colours from (a depth or
    // alpha plane alone, or only two of the colours).
    const std::string grey = dir.file("y.exr");
    {
        // Z, A, R and G but no B and no Y, so there is neither an RGB nor a luminance source.
        Imf::Header header(4, 4);
        header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
        header.channels().insert("A", Imf::Channel(Imf::HALF));
        header.channels().insert("R", Imf::Channel(Imf::HALF));
        header.channels().insert("G", Imf::Channel(Imf::HALF));
        ASSERT_TRUE(vmtest::writeExrFixture(
            grey, [&](Imf::OStream& stream) { Imf::OutputFile out(stream, header); }));
    }
    // -3 comes back both from the size probe and from the read.
    EXPECT_EQ(vmexr_dim(grey.c_str(), info), -3);
    EXPECT_EQ(vmexr_read(grey.c_str(), stats, img.data(), 4, 4), -3);

    // A buffer of another size is not filled.
    const std::string good = dir.file("g.exr");
    const std::vector<uint8_t> src = rgbeImage(64, 64);
    ASSERT_EQ(vmtest::writing(good) << vmexr_save(good.c_str(), 64, 64, 3, src.data()), 1);
    // A width one short or a height one too many is refused, with no pixel written.
    EXPECT_EQ(vmexr_read(good.c_str(), stats, img.data(), 63, 64), -3);
    EXPECT_EQ(vmexr_read(good.c_str(), stats, img.data(), 64, 65), -3);
    EXPECT_EQ(img[0], 0x3C);

    const auto bytes = vmtest::readFile(good);
    const std::string cut = dir.file("cut.exr");
    // Two thirds of a valid file: any negative result counts.
    vmtest::writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() * 2 / 3)));
    EXPECT_LT(vmexr_read(cut.c_str(), stats, img.data(), 64, 64), 0);
    std::vector<uint8_t> noisy = bytes;
    // Every third byte from the middle on is flipped with 0xA5, so the header stays readable and
    // the damage is found while decoding.
    for (size_t i = bytes.size() / 2; i < bytes.size(); i += 3) noisy[i] ^= 0xA5;
    const std::string noise = dir.file("noise.exr");
    vmtest::writeFile(noise, noisy);
    vmexr_read(noise.c_str(), stats, img.data(), 64, 64);  // any result, no crash
    const std::string garbage = dir.file("x.exr");
    // Ten bytes that are no valid file: the size probe refuses them with -3.
    vmtest::writeFile(garbage, {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 'a', 'b'});
    EXPECT_EQ(vmexr_dim(garbage.c_str(), info), -3);
    // A file that cannot be opened gives -1, not the format error -3.
    EXPECT_EQ(vmexr_dim(dir.file("absent.exr").c_str(), info), -1);

    // Compression code 5 and a width of 0 are refused with -3.
    EXPECT_EQ(vmexr_save(dir.file("z.exr").c_str(), 4, 4, 5, src.data()), -3);
    EXPECT_EQ(vmexr_save(dir.file("z.exr").c_str(), 0, 4, 3, src.data()), -3);
    // The directory "none" does not exist inside the temporary directory, so the save cannot open
    // its file and gives -1.
    EXPECT_EQ(vmexr_save(dir.file("none/z.exr").c_str(), 4, 4, 3, src.data()), -1);
}

}  // namespace
