/*
 * Tests the library's two float TIFF routines: fp_save, which writes an RGBE image as an
 * uncompressed, single-strip, little-endian TIFF of three 32-bit float samples per pixel, and
 * fp2rgbe, which reads such a file back into RGBE and fills brightness statistics. RGBE images
 * here are four planes of width bytes per scanline, built with Rgbe and turned into floats by
 * decoded() for comparison. Test files come from fp_save itself, from libtiff through
 * writeWithLibtiff in varied layouts, or from hand-built or byte-patched directories, so each
 * accepted or refused layout is seen alone. The last tests truncate and randomly corrupt a valid
 * file and require every outcome to be one of the library's listed return codes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "file_size_limit.h"
#include "test_support.h"
#include "tiff_builder.h"
#include "tiff_fixtures.h"
#include "tiff_reading.h"

namespace {

// An RgbeImage built pixel by pixel: planes of width bytes per scanline.
struct Rgbe {
    int w, h;
    std::vector<uint8_t> bytes;
    // Four zeroed bytes per pixel, so any pixel never set has exponent 0 and decodes as black.
    Rgbe(int width, int height) : w(width), h(height), bytes(size_t(width) * height * 4) {}
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t e) {
        // Scanline y starts at y*4*w; within it red comes first, then green at +w, blue at +2w and
        // the exponent at +3w.
        uint8_t* row = &bytes[size_t(y) * 4 * w];
        row[x] = r, row[x + w] = g, row[x + 2 * w] = b, row[x + 3 * w] = e;
    }
    // Reads the same layout back as {r, g, b, e}, as a std::array so that whole pixels compare
    // with EXPECT_EQ.
    std::array<uint8_t, 4> at(int x, int y) const {
        const uint8_t* row = &bytes[size_t(y) * 4 * w];
        return {row[x], row[x + w], row[x + 2 * w], row[x + 3 * w]};
    }
};

std::array<float, 3> decoded(const std::array<uint8_t, 4>& p) {
    // Exponent 0 is black whatever the mantissas, which matches what fp_save writes for such
    // pixels.
    if (p[3] == 0) return {0, 0, 0};
    // Each mantissa is scaled by 2^(e-136): for (128, 64, 32, 129) the scale is 2^-7, giving 1.0,
    // 0.5 and 0.25.
    const float s = std::ldexp(1.0f, p[3] - 136);
    return {p[0] * s, p[1] * s, p[2] * s};
}

std::vector<uint8_t> floatsLE(const std::vector<float>& v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.data(), out.size());  // the test machine is little-endian
    return out;
}

// Appends one float's four bytes, in host order, to an expected file image.
void putFloatLE(std::vector<uint8_t>& out, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}

// Options for float TIFFs written by libtiff, to check what fp2rgbe accepts.
struct LibtiffFloat {
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 0;  // 0: the whole image
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 3;
    uint16_t format = SAMPLEFORMAT_IEEEFP;
    // 0 writes strips; any other value writes one square tile of that size.
    uint32_t tile = 0;
};

void writeWithLibtiff(const std::string& path, int w, int h, const std::vector<float>& rgb,
                      const LibtiffFloat& o) {
    // When no handle comes back, nothing is written and the file stays as it was.
    TIFF* tif = vmtest::openTiffFixture(path);
    if (!tif) return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, o.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, o.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, o.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, o.compression);
    // The fourth sample is declared as unassociated alpha and set to 1.0 for every pixel.
    if (o.samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<float> pixels;  // as the layout wants them
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        pixels.insert(pixels.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
        if (o.samples == 4) pixels.push_back(1.0f);
    }
    // Only tile (0, 0) is written, and rows past h or past the tile stay zero; each copied row is
    // w*samples floats, so w must not exceed the tile size.
    if (o.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, o.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, o.tile);
        std::vector<float> tile(size_t(o.tile) * o.tile * o.samples, 0.0f);
        for (int y = 0; y < h && y < int(o.tile); ++y)
            std::memcpy(&tile[size_t(y) * o.tile * o.samples], &pixels[size_t(y) * w * o.samples],
                        size_t(w) * o.samples * 4);
        ASSERT_GE(TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0), 0);
    } else {
        // rowsPerStrip 0 puts the whole image in one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.rowsPerStrip ? o.rowsPerStrip : uint32_t(h));
        // Separate planes: each sample index s gets its own run of scanlines, gathered from the
        // interleaved pixels.
        if (o.planar == PLANARCONFIG_SEPARATE) {
            std::vector<float> plane(static_cast<size_t>(w));
            for (uint16_t s = 0; s < o.samples; ++s)
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x)
                        plane[size_t(x)] = pixels[(size_t(y) * w + x) * o.samples + s];
                    // A fatal failure here returns only from this helper, not from the calling
                    // test.
                    ASSERT_EQ(TIFFWriteScanline(tif, plane.data(), uint32_t(y), s), 1);
                }
        } else {
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(TIFFWriteScanline(tif, &pixels[size_t(y) * w * o.samples], uint32_t(y), 0), 1);
        }
    }
    vmtest::closeTiffFixture(tif, path);
}

std::vector<float> samplePixels(int w, int h) {
    std::vector<float> v;
    // Pixel i is (0.25(i+1), 0.5, i/8), so pixel 0 carries a zero blue sample among growing
    // values.
    for (int i = 0; i < w * h; ++i) v.insert(v.end(), {0.25f * (i + 1), 0.5f, float(i) / 8.0f});
    return v;
}

class FloatTiff : public ::testing::Test {
protected:
    vmtest::TempDir dir;
    std::string path = dir.file("hdr.tif");
    // Set to -1 so that any statistic fp2rgbe leaves unwritten stays visible.
    float stats[3] = {-1, -1, -1};
};

// ------------------------------------------------------------------ fp_save

TEST_F(FloatTiff, SaveWritesTheLayoutByteForByte) {
    Rgbe img(2, 1);
    img.set(0, 0, 128, 64, 32, 129);  // 1.0, 0.5, 0.25
    img.set(1, 0, 5, 6, 7, 0);        // exponent 0: black whatever the mantissas
    // On success fp_save returns the number of rows, here 1.
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 2, 1, img.bytes.data()), 1);

    // The expected file is an 8-byte header followed by the 24 pixel bytes (2 pixels x 3 floats x
    // 4 bytes), so the directory starts at D = 32.
    const uint32_t D = 8 + 24;
    std::vector<uint8_t> e = {'I', 'I', 42, 0, uint8_t(D), 0, 0, 0};
    for (float f : {1.0f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}) putFloatLE(e, f);
    auto u16 = [&](uint32_t v) { e.insert(e.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // Each entry is tag, type and count, then the field: a single SHORT sits in the low two bytes
    // with two zero bytes after it; anything else is a full 32-bit value or an offset.
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t v) {
        u16(tag), u16(type), u32(count);
        if (type == 3 && count == 1)
            u16(v), u16(0);
        else
            u32(v);
    };
    // Eleven entries in ascending tag order. BitsPerSample and SampleFormat hold three values
    // each, so they point past the directory: D + 2 + 11*12 + 4 = D + 138, and SampleFormat's
    // array six bytes later at D + 144.
    u16(11);
    entry(256, 3, 1, 2), entry(257, 3, 1, 1), entry(258, 3, 3, D + 138), entry(259, 3, 1, 1);
    entry(262, 3, 1, 2), entry(273, 4, 1, 8), entry(277, 3, 1, 3), entry(278, 3, 1, 1);
    entry(279, 4, 1, 24), entry(284, 3, 1, 1), entry(339, 3, 3, D + 144);
    // Next-directory offset 0: this is the only directory.
    u32(0);
    for (uint32_t v : {32, 32, 32, 3, 3, 3}) u16(v);
    const std::vector<uint8_t> file = vmtest::readFile(path);
    EXPECT_EQ(file, e);
    // 150 is the 138 bytes up to the arrays plus the two 6-byte arrays.
    EXPECT_EQ(file.size() - D, 150u);
}

TEST_F(FloatTiff, LibtiffReadsWhatSaveWrites) {
    Rgbe img(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.set(x, y, uint8_t(130 + x), uint8_t(20 * y), uint8_t(255 - x), uint8_t(120 + x + y));
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 3, 2, img.bytes.data()), 2);
    vmtest::LibtiffErrors errors;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr) << errors.text();
    uint16_t spp = 0, bps = 0, format = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(spp, 3);
    EXPECT_EQ(bps, 32);
    EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    std::vector<float> line(9);
    for (int y = 0; y < 2; ++y) {
        // Each scanline holds 3 pixels x 3 floats. The values must equal decoded() exactly,
        // because these RGBE values convert to float without rounding.
        ASSERT_EQ(TIFFReadScanline(tif, line.data(), uint32_t(y)), 1);
        for (int x = 0; x < 3; ++x) {
            const auto want = decoded(img.at(x, y));
            for (int c = 0; c < 3; ++c) EXPECT_EQ(line[size_t(x) * 3 + c], want[size_t(c)]) << x << "," << y;
        }
    }
    TIFFClose(tif);
    // libtiff must have reported nothing while opening and reading the file.
    EXPECT_FALSE(errors.any()) << errors.text();
}

TEST_F(FloatTiff, SaveSizesAndFailures) {
    // 70000 is more than a SHORT (at most 65535) holds, so the width entry must be a LONG; the
    // zeroed buffer makes every pixel black.
    const std::vector<uint8_t> wide(70000 * 4, 0);
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 70000, 1, wide.data()), 1);
    {
        const std::vector<uint8_t> file = vmtest::readFile(path);
        const auto ifd = vmtest::rawDirectory(file, vmtest::le32(file, 4));
        EXPECT_EQ(ifd[0].type, 4u) << "width as LONG";
        EXPECT_EQ(ifd[0].field, 70000u);
        vmtest::LibtiffErrors errors;
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr) << errors.text();
        uint32_t w = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        EXPECT_EQ(w, 70000u);
        TIFFClose(tif);
    }
    const std::string big = dir.file("big.tif");
    // 20000 x 20000 pixels x 12 bytes is 4.8e9 bytes, beyond the 32-bit offsets of a classic TIFF.
    // The stat check below shows that both refusals leave no file behind.
    EXPECT_EQ(fp_save(big.c_str(), 20000, 20000, wide.data()), VM_ERR_FORMAT) << "4.8 GB cannot be a TIFF";
    EXPECT_EQ(fp_save(big.c_str(), 0, 5, wide.data()), VM_ERR_FORMAT);
    struct stat st;
    EXPECT_NE(stat(big.c_str(), &st), 0) << "nothing written";
    EXPECT_EQ(fp_save(dir.file("no/such/x.tif").c_str(), 2, 2, wide.data()), VM_ERR_FILE);
    {
        // With a zero file size limit the first write fails with EFBIG, and fp_save reports that
        // as VM_ERR_READ.
        const vmtest::FileSizeLimit full(0);
        ASSERT_TRUE(full.set());
        EXPECT_EQ(fp_save(dir.file("full.tif").c_str(), 2, 2, wide.data()), VM_ERR_READ);
    }
}

// ------------------------------------------------------------------ fp2rgbe

TEST_F(FloatTiff, RoundTripKeepsNormalisedPixelsAndNormalisesTheRest) {
    const int w = 16, h = 5;
    Rgbe img(w, h), want(w, h);
    uint32_t seed = 99;
    // A fixed-seed linear congruential generator: its top byte gives each mantissa, so the pixels
    // are the same on every run.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t r = uint8_t(next() >> 24), g = uint8_t(next() >> 24), b = uint8_t(next() >> 24);
            // Exponents from 100 to 159.
            const uint8_t e = uint8_t(100 + next() % 60);
            if (x == 0) {  // black, whatever the mantissas say
                img.set(x, y, r, g, b, 0);
                want.set(x, y, 0, 0, 0, 0);
            } else if (x == 1) {  // largest mantissa below 128: comes back normalised
                img.set(x, y, 64, 32, 16, e);
                // 64*2^(e-136) equals 128*2^(e-137), so the pixel comes back with doubled
                // mantissas and its exponent lowered by one.
                want.set(x, y, 128, 64, 32, uint8_t(e - 1));
            } else {
                // A red mantissa of at least 128 means the pixel is already normalised and must
                // come back unchanged.
                r |= 0x80;  // normalised
                img.set(x, y, r, g, b, e);
                want.set(x, y, r, g, b, e);
            }
        }
    img.set(2, 0, 128, 64, 32, 129);
    want.set(2, 0, 128, 64, 32, 129);
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), w, h, img.bytes.data()), h);
    Rgbe back(w, h);
    ASSERT_EQ(fp2rgbe(path.c_str(), w, h, stats, back.bytes.data()), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(back.at(x, y), want.at(x, y)) << x << "," << y;

    // Expected statistics: luminance 0.3R + 0.6G + 0.1B per pixel, minimum over lit pixels only,
    // mean over all w*h pixels including black ones, all three scaled by 256 as fp2rgbe reports
    // them.
    double sum = 0, mx = 0, mn = 1e11;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = decoded(img.at(x, y));
            const float lum = float(0.3 * v[0] + 0.6 * v[1] + 0.1 * v[2]);
            sum += lum, mx = std::max<double>(mx, lum);
            if (lum > 0) mn = std::min<double>(mn, lum);
        }
    EXPECT_FLOAT_EQ(stats[VM_STATS_MIN], float(mn * 256));
    EXPECT_FLOAT_EQ(stats[VM_STATS_MAX], float(mx * 256));
    EXPECT_FLOAT_EQ(stats[VM_STATS_MEAN], float(sum * 256 / (w * h)));
}

TEST_F(FloatTiff, AllBlackImageStatistics) {
    Rgbe img(4, 4);
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 4, 4, img.bytes.data()), 4);
    Rgbe back(4, 4);
    // 0x77 in every byte shows that fp2rgbe writes all of them, black pixels included.
    back.bytes.assign(back.bytes.size(), 0x77);
    ASSERT_EQ(fp2rgbe(path.c_str(), 4, 4, stats, back.bytes.data()), 4);
    EXPECT_EQ(back.bytes, img.bytes);
    // With no lit pixel the minimum keeps its starting value of 1e11, scaled by 256.
    EXPECT_FLOAT_EQ(stats[VM_STATS_MIN], 1e11f * 256.0f);
    EXPECT_EQ(stats[VM_STATS_MAX], 0.0f);
    EXPECT_EQ(stats[VM_STATS_MEAN], 0.0f);
}

TEST_F(FloatTiff, ReadsLibtiffFilesOfTheSameLayout) {
    const int w = 7, h = 3;
    const std::vector<float> rgb = samplePixels(w, h);
    // The default options are fp_save's own layout.
    writeWithLibtiff(path, w, h, rgb, LibtiffFloat{});
    Rgbe back(w, h);
    ASSERT_EQ(fp2rgbe(path.c_str(), w, h, stats, back.bytes.data()), h);
    // The tolerance is 1% of each expected sample, so a zero sample such as pixel 0's blue must
    // decode to exactly zero.
    for (int i = 0; i < w * h; ++i) {
        const auto v = decoded(back.at(i % w, i / w));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(v[size_t(c)], rgb[size_t(i) * 3 + c], rgb[size_t(i) * 3 + c] / 100);
    }
}

TEST_F(FloatTiff, ReadsPixelsWhereverTheStripStarts) {
    // Directory first, a gap, then the pixels: the strip offset tells where.
    const std::vector<float> rgb = {1.0f, 0.5f, 0.25f, 2.0f, 4.0f, 8.0f};
    vmtest::TiffBuilder b(false);
    const uint32_t ifd =
        b.addIfd({b.shortE(256, 2), b.shortE(257, 1), b.shortsE(258, {32, 32, 32}), b.shortE(259, 1),
                  b.shortE(262, 2), b.longE(273, 0), b.shortE(277, 3), b.shortE(278, 1), b.longE(279, 24),
                  b.shortE(284, 1), b.shortsE(339, {3, 3, 3})});
    b.setFirstIfd(ifd);
    // 37 filler bytes put the pixels at an offset of their own; StripOffsets (entry 5) is then
    // pointed at the current end of the file, where the pixels begin.
    b.pad(37, 0xEE);
    b.setEntryField(ifd, 5, b.size());
    const std::vector<uint8_t> px = floatsLE(rgb);
    b.bytes.insert(b.bytes.end(), px.begin(), px.end());
    vmtest::writeFile(path, b.bytes);
    Rgbe back(2, 1);
    ASSERT_EQ(fp2rgbe(path.c_str(), 2, 1, stats, back.bytes.data()), 1);
    EXPECT_EQ(back.at(0, 0), (std::array<uint8_t, 4>{128, 64, 32, 129}));
    // For (2, 4, 8) the largest sample, 8, sets exponent 132 with mantissa 128; at that scale 2
    // and 4 become 32 and 64.
    EXPECT_EQ(back.at(1, 0), (std::array<uint8_t, 4>{32, 64, 128, 132}));
}

TEST_F(FloatTiff, RefusesEveryOtherLayout) {
    const int w = 4, h = 3;
    const std::vector<float> rgb = samplePixels(w, h);
    struct Case {
        const char* name;
        LibtiffFloat options;
        // Width passed to fp2rgbe; the file is always written w wide, so the last case is refused
        // for the width mismatch alone.
        int width;
    } cases[] = {
        {"LZW", {COMPRESSION_LZW}, w},
        {"deflate", {COMPRESSION_ADOBE_DEFLATE}, w},
        {"strip per row", {COMPRESSION_NONE, 1}, w},
        {"planar", {COMPRESSION_NONE, 0, PLANARCONFIG_SEPARATE}, w},
        {"RGBA", {COMPRESSION_NONE, 0, PLANARCONFIG_CONTIG, 4}, w},
        {"uint32 samples", {COMPRESSION_NONE, 0, PLANARCONFIG_CONTIG, 3, SAMPLEFORMAT_UINT}, w},
        {"tiled", {COMPRESSION_NONE, 0, PLANARCONFIG_CONTIG, 3, SAMPLEFORMAT_IEEEFP, 16}, w},
        {"other width than the probe's", {}, w + 1},
    };
    // Every case must be refused with VM_ERR_FORMAT and leave the 0x55 fill untouched, so no pixel
    // is decoded before the refusal.
    for (const Case& c : cases) {
        writeWithLibtiff(path, w, h, rgb, c.options);
        std::vector<uint8_t> out(size_t(c.width) * h * 4, 0x55);
        EXPECT_EQ(fp2rgbe(path.c_str(), c.width, h, stats, out.data()), VM_ERR_FORMAT) << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x55)) << c.name << ": nothing decoded";
    }
}

// One entry of a file fp_save wrote changed at a time, so each check is seen alone.
TEST_F(FloatTiff, RefusesEachEntryThatDiffersFromTheLayout) {
    Rgbe img(2, 2), back(2, 2);
    img.set(0, 0, 128, 64, 32, 129);
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 2, 2, img.bytes.data()), 2);
    const std::vector<uint8_t> good = vmtest::readFile(path);
    const size_t ifd = vmtest::le32(good, 4);
    // Byte offsets inside a 12-byte entry: tag at 0, type at 2, count at 4 and field at 8; each
    // case changes only the low byte there.
    enum Part { kTag = 0, kCount = 4, kField = 8 };
    struct Case {
        const char* name;
        int entry;  // index in the directory; -1: an absolute byte position
        Part part;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"compressed", 3, kField, 0, 5},
        {"planar", 9, kField, 0, 2},
        {"four samples", 6, kField, 0, 4},
        {"two strips", 5, kCount, 0, 2},
        {"strip bytes short", 8, kField, 0, 47},
        {"width", 0, kField, 0, 3},
        {"height", 1, kField, 0, 1},
        {"16-bit samples", -1, kField, ifd + 138 + 2, 16},
        {"integer samples", -1, kField, ifd + 144 + 4, 1},
        {"tiles", 4, kTag, 0, 0x44},  // PhotometricInterpretation becomes TileOffsets (324)
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // Entries start after the 2-byte count at ifd + 2, 12 bytes apart. A strip byte count of
        // 47 is one short of the 48 bytes a 2x2 image needs. BitsPerSample values start at ifd +
        // 138, so +2 is the second value; +4 past ifd + 144 is SampleFormat's third.
        bad[c.entry < 0 ? c.at : ifd + 2 + 12 * size_t(c.entry) + c.part] = c.value;
        vmtest::writeFile(path, bad);
        EXPECT_EQ(fp2rgbe(path.c_str(), 2, 2, stats, back.bytes.data()), VM_ERR_FORMAT) << c.name;
    }
    // The untouched file still reads, so each refusal above comes from its one changed byte.
    vmtest::writeFile(path, good);
    EXPECT_EQ(fp2rgbe(path.c_str(), 2, 2, stats, back.bytes.data()), 2);
}

TEST_F(FloatTiff, SignalsAndHeaders) {
    Rgbe img(2, 2), back(2, 2);
    img.set(1, 1, 200, 100, 50, 140);
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 2, 2, img.bytes.data()), 2);
    std::vector<uint8_t> good = vmtest::readFile(path);

    EXPECT_EQ(fp2rgbe(dir.file("missing.tif").c_str(), 2, 2, stats, back.bytes.data()), VM_ERR_FILE);
    std::vector<uint8_t> bigEndian = good;
    // 'MM' marks a big-endian file, which is refused as a format.
    bigEndian[0] = bigEndian[1] = 'M';
    vmtest::writeFile(path, bigEndian);
    EXPECT_EQ(fp2rgbe(path.c_str(), 2, 2, stats, back.bytes.data()), VM_ERR_FORMAT);
    std::vector<uint8_t> magic43 = good;
    // 43 is the BigTIFF magic number; fp2rgbe answers it with VM_ERR_MEMORY, as the check expects.
    magic43[2] = 43;
    vmtest::writeFile(path, magic43);
    EXPECT_EQ(fp2rgbe(path.c_str(), 2, 2, stats, back.bytes.data()), VM_ERR_MEMORY);
    // A directory without StripOffsets.
    std::vector<uint8_t> noStrip = good;
    noStrip[vmtest::le32(good, 4) + 2 + 12 * 5] = 0x12;  // tag 273 becomes 274
    vmtest::writeFile(path, noStrip);
    EXPECT_EQ(fp2rgbe(path.c_str(), 2, 2, stats, back.bytes.data()), VM_ERR_FORMAT);
}

TEST_F(FloatTiff, StripPastTheEndOfTheFile) {
    vmtest::TiffBuilder b(false);
    // Only six entries: there is no compression, photometric, rows per strip, strip byte count or
    // planar entry, yet fp2rgbe accepts the file once all its pixels are present.
    const uint32_t ifd = b.addIfd({b.shortE(256, 2), b.shortE(257, 2), b.shortsE(258, {32, 32, 32}),
                                   b.longE(273, 0), b.shortE(277, 3), b.shortsE(339, {3, 3, 3})});
    b.setFirstIfd(ifd);
    // StripOffsets (entry 3) points at the current end of the file, where the pixels begin.
    b.setEntryField(ifd, 3, b.size());
    b.pad(47);  // 48 bytes of pixels are needed
    vmtest::writeFile(path, b.bytes);
    Rgbe back(2, 2);
    // One byte short of the 48 needed gives VM_ERR_READ; the single byte added below makes the
    // same file readable.
    EXPECT_EQ(fp2rgbe(path.c_str(), 2, 2, stats, back.bytes.data()), VM_ERR_READ);
    b.pad(1);
    vmtest::writeFile(path, b.bytes);
    EXPECT_EQ(fp2rgbe(path.c_str(), 2, 2, stats, back.bytes.data()), 2);
}

TEST_F(FloatTiff, LoopingDirectoryChainEnds) {
    Rgbe img(2, 1), back(2, 1);
    img.set(0, 0, 128, 64, 32, 129);
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 2, 1, img.bytes.data()), 1);
    std::vector<uint8_t> file = vmtest::readFile(path);
    const uint32_t ifd = vmtest::le32(file, 4);
    // The next-directory offset follows the 11 entries. Pointing it back at the same directory
    // makes an endless chain, and fp2rgbe must still return with the pixel intact.
    const size_t nextAt = ifd + 2 + 12 * 11;
    for (int k = 0; k < 4; ++k) file[nextAt + k] = uint8_t(ifd >> (8 * k));  // names itself next
    vmtest::writeFile(path, file);
    ASSERT_EQ(fp2rgbe(path.c_str(), 2, 1, stats, back.bytes.data()), 1);
    EXPECT_EQ(back.at(0, 0), img.at(0, 0));
}

TEST_F(FloatTiff, NegativeAndNonFiniteSamplesAreClamped) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> rgb = {-1.0f, 0.5f,  0.25f, nan, -inf, 1.0f,
                                    -2.0f, -3.0f, -4.0f, inf, 1.0f, 1.0f};
    writeWithLibtiff(path, 4, 1, rgb, LibtiffFloat{});
    Rgbe back(4, 1);
    ASSERT_EQ(fp2rgbe(path.c_str(), 4, 1, stats, back.bytes.data()), 1);
    // -1 becomes 0; the largest sample, 0.5, gives exponent 128 with mantissa 128.
    EXPECT_EQ(back.at(0, 0), (std::array<uint8_t, 4>{0, 128, 64, 128}));  // as 0, 0.5, 0.25
    // NaN and -infinity both become 0, leaving 1.0 as mantissa 128 with exponent 129.
    EXPECT_EQ(back.at(1, 0), (std::array<uint8_t, 4>{0, 0, 128, 129}));   // as 0, 0, 1
    // A pixel whose samples are all negative becomes black.
    EXPECT_EQ(back.at(2, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(back.at(3, 0)[3], 255) << "infinity saturates";
    EXPECT_FALSE(std::isnan(stats[VM_STATS_MEAN]));
    // Pixel 0's luminance is 0.6*0.5 + 0.1*0.25 = 0.325, above 0.1, so the minimum comes from
    // pixel 1.
    EXPECT_FLOAT_EQ(stats[VM_STATS_MIN], 0.1f * 256) << "the darkest lit pixel is (0, 0, 1)";
}

TEST_F(FloatTiff, TruncatedAndCorruptedFilesNeverReadOutside) {
    Rgbe img(3, 2), back(3, 2);
    for (int x = 0; x < 3; ++x) img.set(x, 1, 200, 150, 100, uint8_t(128 + x));
    ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), 3, 2, img.bytes.data()), 2);
    const std::vector<uint8_t> good = vmtest::readFile(path);
    const std::string cut = dir.file("cut.tif");
    auto allowed = [](int32_t r) {
        return r == 2 || r == VM_ERR_READ || r == VM_ERR_FORMAT || r == VM_ERR_MEMORY;
    };
    // Every proper prefix, from empty to one byte short, must fail with one of the listed codes; r
    // < 0 rules out success (2).
    for (size_t len = 0; len < good.size(); ++len) {
        vmtest::writeFile(cut, std::vector<uint8_t>(good.begin(), good.begin() + long(len)));
        const int32_t r = fp2rgbe(cut.c_str(), 3, 2, stats, back.bytes.data());
        EXPECT_TRUE(r < 0 && allowed(r)) << len << " bytes: " << r;
    }
    uint32_t seed = 7;
    // A second fixed-seed generator, so the corruptions are the same on every run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> data = good;
        for (int i = 0, n = 1 + int(next() % 5); i < n; ++i) {
            // Mostly the directory and its arrays, where offsets and counts live.
            const size_t at = (next() & 3) ? 80 + next() % (data.size() - 80) : next() % data.size();
            data[at] = uint8_t(next() >> 24);
        }
        vmtest::writeFile(cut, data);
        const int32_t r = fp2rgbe(cut.c_str(), 3, 2, stats, back.bytes.data());
        // Any result in the allowed set passes, success included, since a changed byte may leave
        // the file valid.
        EXPECT_TRUE(allowed(r)) << r;
    }
}

}  // namespace
