// TIFF writer and readers: round trips, files made with libtiff's own API
// (tiles, separate planes, compression, alpha, float), geometry checks and
// damaged files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "Velumetric25Lib.h"
#include "rgbe_pixel.h"
#include "test_support.h"
#include "tiff_fixtures.h"
#include "vmtf.h"

namespace {

template <class T>
std::vector<T> pattern(size_t n, int step) {
    // Fills n values with i * step + 11, wrapping in T, so neighbouring samples differ and a
    // swapped channel or shifted row shows up; with uint16_t and step 4099, i = 16 gives 65595,
    // which wraps to 59.
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = T(i * step + 11);
    return v;
}

// Profile bytes that only have to come back byte for byte: 1, 6, 11, … wrapping at 256.
std::vector<uint8_t> fakeProfile(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 5 + 1);
    return p;
}

// Writes a file with libtiff directly; `fill` sets the layout tags and
// writes the pixel data.
void makeTiff(const std::string& path, const std::function<void(TIFF*)>& fill) {
    TIFF* tif = vmtest::openTiffFixture(path);
    // When the fixture cannot be opened, `fill` is never called and nothing is closed, so the file
    // is absent and later reads of it fail.
    if (!tif) return;
    fill(tif);
    vmtest::closeTiffFixture(tif, path);
}

// Sets the tags every fixture shares. For RGB with four samples or grey with two, it marks the
// last sample as unassociated alpha; the reader tests then expect that sample to be dropped.
void setBasics(TIFF* tif, uint32_t w, uint32_t h, uint16_t spp, uint16_t bits, uint16_t photometric,
               uint16_t compression, uint16_t planar) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    if ((photometric == PHOTOMETRIC_RGB && spp == 4) || (photometric == PHOTOMETRIC_MINISBLACK && spp == 2)) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
}

// Writes padded rows with VMwritetif, then checks that the probe, the profile reader, the flat
// reader and the DIB reader all give back what was written, for 8 and 16 bits, grey and RGB.
TEST(Tiff, RoundTripKeepsPixelsProfileAndResolution) {
    vmtest::TempDir dir;
    // The stride is counted in samples: RGB rows use 39 of the 40 and grey rows 13, so each row
    // has padding the readers must skip.
    const int w = 13, h = 7, stride = 40;  // samples, padded
    struct Case {
        int outBits, inBits, channels;
    };
    const Case cases[] = {{8, 8, 3}, {16, 16, 3}, {8, 8, 1}, {16, 16, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outBits << " bits, " << c.channels << " channels");
        const std::string path = dir.file("r.tif");
        const size_t bytes = size_t(c.inBits / 8);
        std::vector<uint8_t> px(size_t(stride) * h * bytes);
        // The padding gets pattern bytes as well, so a reader that copied padding into the flat
        // rows would fail the comparison.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + 5);
        const std::vector<uint8_t> icc = fakeProfile(123);
        // Slots in the order the probe checks them: width, height, channels, bits, x and y
        // resolution, profile length.
        int32_t info[VM_INFO_SLOTS] = {w, h, c.channels, c.inBits, 300, 200, 123};
        ASSERT_EQ(vmtest::writing(path)
                      << VMwritetif(c.outBits, path.c_str(), info, stride, icc.data(), px.data()),
                  1);

        int32_t probe[VM_INFO_SLOTS] = {};
        // infotif returns the stored bit depth and fills the same slots; compression 1 means the
        // writer stored the samples uncompressed.
        ASSERT_EQ(infotif(path.c_str(), 0, probe), c.outBits);
        EXPECT_EQ(probe[VM_INFO_WIDTH], w);
        EXPECT_EQ(probe[VM_INFO_HEIGHT], h);
        EXPECT_EQ(probe[VM_INFO_CHANNELS], c.channels);
        EXPECT_EQ(probe[VM_INFO_XRES], 300);
        EXPECT_EQ(probe[VM_INFO_YRES], 200);
        EXPECT_EQ(probe[VM_INFO_ICC_LENGTH], 123);
        EXPECT_EQ(probe[VM_INFO_COMPRESSION], 1);
        // One byte more than the profile; tif_profile returns the profile's length, 123, not the
        // buffer's size.
        std::vector<uint8_t> profile(124);
        EXPECT_EQ(tif_profile(path.c_str(), 0, profile.data(), 124), 123);
        EXPECT_EQ(0, std::memcmp(profile.data(), icc.data(), 123));

        // Flat rows are the written rows without their padding.
        const size_t row = size_t(w) * c.channels * bytes;
        // A flat row has no padding: 13 × 3 × 2 = 78 bytes for 16-bit RGB, against 80 in the
        // written rows.
        std::vector<uint8_t> flat(row * h);
        ASSERT_EQ(VMreadtifflat(path.c_str(), 0, w, h, c.channels, c.outBits, flat.data()), 1);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(flat.data() + y * row, px.data() + size_t(y) * stride * bytes, row))
                << y;

        // Padded rows in blue-green-red order; the padding stays untouched.
        std::vector<uint8_t> dib(size_t(stride) * h * bytes, 0xCD);
        // The stride and channel count passed here must match the file;
        // ReadersRefuseABufferOfAnotherGeometry shows mismatches give -3.
        ASSERT_EQ(VMreadtif4dib(path.c_str(), 0, w, h, stride, c.channels, c.outBits, dib.data()), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < c.channels; ++s) {
                    // For RGB, DIB sample s comes from file sample 2 - s, so red and blue trade
                    // places; grey uses sample 0.
                    const int from = c.channels == 3 ? 2 - s : 0;
                    ASSERT_EQ(0, std::memcmp(dib.data() + ((size_t(y) * stride) + x * c.channels + s) * bytes,
                                             flat.data() + y * row + (x * c.channels + from) * bytes, bytes));
                }
        // The first byte of row 0's last sample is padding, so it must still hold the fill byte
        // 0xCD.
        EXPECT_EQ(dib[(size_t(stride) - 1) * bytes], 0xCD);

        // Grey files say BlackIsZero.
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        // Read with libtiff itself, since the library's probe does not report the photometric tag.
        uint16_t photometric = 0;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFClose(tif);
        EXPECT_EQ(photometric, c.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    }
}

// Strips of interleaved samples are decoded straight into the flat rows: a
// short last strip, big-endian samples and compressed strips come out as
// the file holds them, and not a byte is written past the last row (the
// merge reads each file into a slot of its stack).
TEST(Tiff, StripsDecodeIntoTheFlatRowsAndNoFurther) {
    // Each case writes a file with libtiff, one scanline at a time, then reads it into a buffer
    // with 16 guard bytes after the last row.
    vmtest::TempDir dir;
    const uint32_t w = 29, h = 11;
    struct Case {
        uint16_t spp, bits, compression;
        uint32_t rowsPerStrip;
        const char* mode;  // "w" this machine's byte order, "wb" big-endian
    };
    // With h = 11, four rows a strip leave a last strip of 3 rows, one row a strip gives 11
    // strips, and h rows a strip gives a single strip.
    const Case cases[] = {
        {3, 8, COMPRESSION_NONE, 4, "w"},   {3, 8, COMPRESSION_NONE, 1, "w"},
        {3, 8, COMPRESSION_NONE, h, "w"},   {3, 16, COMPRESSION_NONE, 3, "wb"},
        {1, 16, COMPRESSION_NONE, 5, "wb"}, {1, 8, COMPRESSION_NONE, 2, "w"},
        {3, 8, COMPRESSION_LZW, 4, "w"},    {3, 16, COMPRESSION_ADOBE_DEFLATE, 6, "wb"},
        {4, 8, COMPRESSION_NONE, 4, "w"},   {2, 16, COMPRESSION_NONE, 3, "w"},  // alpha dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.spp << " samples, " << c.bits << " bits, compression " << c.compression << ", "
                     << c.rowsPerStrip << " rows a strip, " << c.mode);
        const std::string path = dir.file("s.tif");
        // The reader returns three channels for three or more samples and one otherwise, so alpha
        // is never part of the result.
        const int channels = c.spp >= 3 ? 3 : 1;
        // For 4 samples at 8 bits, fileRow is 29 × 4 = 116 bytes while a returned row is 29 × 3 =
        // 87.
        const size_t bytes = c.bits / 8, fileRow = size_t(w) * c.spp * bytes,
                     row = size_t(w) * channels * bytes;
        const auto samples = pattern<uint16_t>(size_t(w) * h * c.spp, 4099);
        std::vector<uint8_t> file(fileRow * h), expected(row * h);
        for (size_t i = 0; i < samples.size(); ++i) {
            std::memcpy(&file[i * bytes], &samples[i], bytes);  // little-endian: the low byte first
            // Only the first `channels` samples of each pixel are expected: with spp 4, i = 5 is
            // pixel 1, sample 1, stored at expected index 1 × 3 + 1 = 4, while i = 7 is alpha and
            // skipped.
            if (i % c.spp < size_t(channels))
                std::memcpy(&expected[(i / c.spp * channels + i % c.spp) * bytes], &samples[i], bytes);
        }
        TIFF* tif = vmtest::openTiffFixture(path, c.mode);
        // A failed open returns from the whole test, so the remaining cases are not run either.
        if (!tif) return;
        setBasics(tif, w, h, c.spp, c.bits, c.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK,
                  c.compression, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
        std::vector<uint8_t> scanline(
            fileRow);  // libtiff turns the bytes of big-endian samples where they are
        for (uint32_t y = 0; y < h; ++y) {
            std::copy_n(file.begin() + ptrdiff_t(y * fileRow), fileRow, scanline.begin());
            TIFFWriteScanline(tif, scanline.data(), y, 0);
        }
        // As with opening, a failed close ends the test before any reading.
        if (!vmtest::closeTiffFixture(tif, path)) return;

        // 16 bytes of 0xA5 after the rows; counting all 16 afterwards shows the reader stopped at
        // the last row.
        std::vector<uint8_t> got(row * h + 16, 0xA5);
        ASSERT_EQ(VMreadtifflat(path.c_str(), 0, w, h, channels, c.bits, got.data()), 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
        EXPECT_EQ(std::count(got.begin() + ptrdiff_t(row * h), got.end(), 0xA5), 16);
    }
}

TEST(Tiff, DepthConversionsOfTheWriter) {
    vmtest::TempDir dir;
    const std::string path = dir.file("d.tif");
    const uint16_t wide[6] = {0, 128, 129, 257, 65406, 65535};  // nearest 8-bit level of v / 257
    // Two pixels of one row, three channels, 16 bits in, no resolution and no profile; the stride
    // of 6 samples has no padding.
    int32_t info16[VM_INFO_SLOTS] = {2, 1, 3, 16, 0, 0, 0};
    ASSERT_EQ(vmtest::writing(path) << VMwritetif(8, path.c_str(), info16, 6, nullptr, wide), 1);
    uint8_t narrow[6];
    ASSERT_EQ(VMreadtifflat(path.c_str(), 0, 2, 1, 3, 8, narrow), 1);
    // Traced: 128 / 257 ≈ 0.498 gives 0, 129 / 257 ≈ 0.502 gives 1, 257 gives exactly 1, and 65406
    // / 257 ≈ 254.49 gives 254.
    const uint8_t expected8[6] = {0, 0, 1, 1, 254, 255};
    EXPECT_EQ(0, std::memcmp(narrow, expected8, 6));
    int32_t probe[VM_INFO_SLOTS] = {};
    EXPECT_EQ(infotif(path.c_str(), 0, probe), 8);
    EXPECT_EQ(probe[VM_INFO_XRES], 0);  // no resolution given, none written

    // Going up, each 8-bit level is multiplied by 257, so 128 becomes 32896 and 255 fills the full
    // range as 65535.
    const uint8_t bytes[3] = {0, 128, 255};
    int32_t info8[VM_INFO_SLOTS] = {1, 1, 3, 8, 0, 0, 0};
    ASSERT_EQ(vmtest::writing(path) << VMwritetif(16, path.c_str(), info8, 3, nullptr, bytes), 1);
    uint16_t back[3];
    ASSERT_EQ(VMreadtifflat(path.c_str(), 0, 1, 1, 3, 16, back), 1);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 128 * 257);
    EXPECT_EQ(back[2], 65535);
}

TEST(Tiff, FilesFromLibtiffInOtherLayouts) {
    vmtest::TempDir dir;
    const uint32_t w = 37, h = 23;

    // 16-bit RGB in 16 x 16 LZW tiles, the last column and row of tiles partial.
    const std::string tiled = dir.file("tiled.tif");
    // 37 × 23 × 3 samples with step 97, wrapping at 65536.
    const auto rgb16 = pattern<uint16_t>(size_t(w) * h * 3, 97);
    makeTiff(tiled, [&](TIFF* tif) {
        setBasics(tif, w, h, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        // With 16 × 16 tiles, 37 columns need tiles at x 0, 16 and 32, the last holding only 5
        // columns; 23 rows need tiles at y 0 and 16, the last holding 7. The unused part of each
        // tile is zeroed.
        std::vector<uint16_t> tile(16 * 16 * 3);
        for (uint32_t ty = 0; ty < h; ty += 16)
            for (uint32_t tx = 0; tx < w; tx += 16) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = ty; y < std::min(h, ty + 16); ++y)
                    for (uint32_t x = tx; x < std::min(w, tx + 16); ++x)
                        for (int c = 0; c < 3; ++c)
                            tile[((y - ty) * 16 + (x - tx)) * 3 + c] = rgb16[(size_t(y) * w + x) * 3 + c];
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
    });
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(infotif(tiled.c_str(), 0, info), 16);
    EXPECT_EQ(info[VM_INFO_COMPRESSION], COMPRESSION_LZW);
    std::vector<uint16_t> got(rgb16.size());
    ASSERT_EQ(VMreadtifflat(tiled.c_str(), 0, w, h, 3, 16, got.data()), 1);
    EXPECT_EQ(got, rgb16);

    // 8-bit RGBA in separate planes, deflate strips of 5 rows: alpha dropped.
    const std::string planar = dir.file("planar.tif");
    // Four planes of w × h bytes one after another: red, green, blue, then alpha.
    const auto planes = pattern<uint8_t>(size_t(w) * h * 4, 13);
    makeTiff(planar, [&](TIFF* tif) {
        setBasics(tif, w, h, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_SEPARATE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        for (uint16_t s = 0; s < 4; ++s)
            for (uint32_t y = 0; y < h; ++y)
                TIFFWriteScanline(tif, const_cast<uint8_t*>(planes.data() + (size_t(s) * h + y) * w), y, s);
    });
    ASSERT_EQ(infotif(planar.c_str(), 0, info), 8);
    // The probe counts alpha in the channel slot, while the readers return three channels.
    EXPECT_EQ(info[VM_INFO_CHANNELS], 4);
    EXPECT_EQ(info[VM_INFO_COMPRESSION], 8);      // deflate, which the bracket loader refuses
    // For w = 37 this is 148 bytes: the three-channel DIB uses 111 of them and leaves the rest as
    // padding.
    const int stride = 4 * int((4 * w + 3) / 4);  // the four-channel stride, read as three channels
    std::vector<uint8_t> dib(size_t(stride) * h);
    ASSERT_EQ(VMreadtif4dib(planar.c_str(), 0, w, h, stride, 3, 8, dib.data()), 1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dib[size_t(y) * stride + x * 3 + c], planes[(size_t(2 - c) * h + y) * w + x]);

    // 16-bit grey with alpha: one channel.
    const std::string greyAlpha = dir.file("ga.tif");
    // Grey and alpha samples alternate, with step 501.
    const auto ga = pattern<uint16_t>(size_t(w) * h * 2, 501);
    makeTiff(greyAlpha, [&](TIFF* tif) {
        setBasics(tif, w, h, 2, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG);
        for (uint32_t y = 0; y < h; ++y)
            TIFFWriteScanline(tif, const_cast<uint16_t*>(ga.data() + size_t(y) * w * 2), y, 0);
    });
    ASSERT_EQ(infotif(greyAlpha.c_str(), 0, info), 16);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 1);
    std::vector<uint16_t> grey(size_t(w) * h);
    ASSERT_EQ(VMreadtifflat(greyAlpha.c_str(), 0, w, h, 1, 16, grey.data()), 1);
    // Each returned grey value is the first sample of its file pair; the alpha that follows is
    // dropped.
    for (size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(grey[i], ga[2 * i]);

    // 32-bit float RGB is reported as such; the 8/16-bit readers leave it.
    const std::string floats = dir.file("f.tif");
    makeTiff(floats, [&](TIFF* tif) {
        setBasics(tif, 4, 2, 3, 32, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        std::vector<float> row(12, 0.5f);
        for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    });
    ASSERT_EQ(infotif(floats.c_str(), 0, info), 32);
    std::vector<uint16_t> none(24, 7);
    // The 16-bit flat reader refuses float samples with -3 and leaves the buffer as it was: its
    // first value stays 7.
    EXPECT_EQ(VMreadtifflat(floats.c_str(), 0, 4, 2, 3, 16, none.data()), -3);
    EXPECT_EQ(none[0], 7);
}

TEST(Tiff, FloatFilesOfEveryLayoutBecomeRgbe) {
    vmtest::TempDir dir;
    const int w = 21, h = 18;
    // The library's own float TIFF reads the same through both readers.
    std::vector<uint8_t> img(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Channels grow with x and y while blue stays fixed, so every pixel of the 21 × 18
            // image differs.
            const vm::RgbePixel p = vm::encodeRgbe(0.1f * (x + 1), 0.05f * (y + 1), 0.3f);
            uint8_t* row = img.data() + size_t(y) * w * 4;
            // storeRgbe writes into one image row of 4 × w bytes; check below reads red at x, blue
            // at 2w + x and the exponent at 3w + x within such a row.
            vm::storeRgbe(row, w, x, p);
        }
    const std::string own = dir.file("own.tif");
    // fp_save reports success as a positive result; the probe then reads the file back as 32-bit.
    ASSERT_GT(vmtest::writing(own) << fp_save(own.c_str(), w, h, img.data()), 0);
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(infotif(own.c_str(), 0, info), 32);
    std::vector<uint8_t> a(img.size()), b(img.size());
    float sa[3], sb[3];
    // Both readers must give the same bytes, and those must equal the image that was saved.
    ASSERT_GT(fp2rgbe(own.c_str(), w, h, sa, a.data()), 0);
    ASSERT_EQ(VMreadtifrgbe(own.c_str(), 0, w, h, sb, b.data()), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, img);
    // Statistics on the scale and weights of hdrMinMax, like every reopened HDR.
    float sc[3];
    // The reader's three statistics must match what hdrMinMax computes over the same RGBE image.
    hdrMinMax(w, h, img.data(), sc);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sb[i], sc[i]);

    // Files from other software: tiled RGBA with LZW and the float predictor,
    // separate planes with deflate. The first pixel is negative in red.
    std::vector<float> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        rgba[4 * i] = 0.01f * float(i);
        rgba[4 * i + 1] = 2.0f;
        rgba[4 * i + 2] = 100.0f;
        rgba[4 * i + 3] = 1.0f;
    }
    // A negative red value in the first pixel; it must encode exactly as encodeRgbe encodes -5.
    rgba[0] = -5.0f;
    // For each pixel, compares red, blue and exponent with encodeRgbe of the source floats,
    // ignoring alpha; the reader's second statistic must exceed its first.
    auto check = [&](const std::string& path) {
        std::vector<uint8_t> got(size_t(w) * h * 4);
        float stats[3];
        ASSERT_EQ(VMreadtifrgbe(path.c_str(), 0, w, h, stats, got.data()), 1) << path;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float* p = &rgba[(size_t(y) * w + x) * 4];
                const vm::RgbePixel want = vm::encodeRgbe(p[0], p[1], p[2]);
                const uint8_t* row = got.data() + size_t(y) * w * 4;
                ASSERT_EQ(row[x], want.r) << x << "," << y;
                ASSERT_EQ(row[2 * w + x], want.b) << x << "," << y;
                ASSERT_EQ(row[3 * w + x], want.e) << x << "," << y;
            }
        EXPECT_GT(stats[1], stats[0]);
    };
    const std::string tiled = dir.file("tiled.tif");
    makeTiff(tiled, [&](TIFF* tif) {
        setBasics(tif, w, h, 4, 32, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<float> tile(16 * 16 * 4);
        // 21 × 18 pixels need 2 × 2 tiles of 16, the right and bottom ones partial and
        // zero-filled.
        for (int ty = 0; ty < h; ty += 16)
            for (int tx = 0; tx < w; tx += 16) {
                std::fill(tile.begin(), tile.end(), 0.0f);
                for (int y = ty; y < std::min(h, ty + 16); ++y)
                    for (int x = tx; x < std::min(w, tx + 16); ++x)
                        for (int c = 0; c < 4; ++c)
                            tile[(size_t(y - ty) * 16 + (x - tx)) * 4 + c] =
                                rgba[(size_t(y) * w + x) * 4 + c];
                TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
    });
    check(tiled);
    const std::string planar = dir.file("planar.tif");
    makeTiff(planar, [&](TIFF* tif) {
        setBasics(tif, w, h, 3, 32, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_SEPARATE);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        // Three planes of floats, written row by row for each sample in turn; the alpha of `rgba`
        // is never written.
        std::vector<float> row(w);
        for (uint16_t s = 0; s < 3; ++s)
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) row[x] = rgba[(size_t(y) * w + x) * 4 + s];
                TIFFWriteScanline(tif, row.data(), uint32_t(y), s);
            }
    });
    check(planar);

    std::vector<uint8_t> untouched(img.size(), 0x5D);
    float stats[3];
    // A width one larger than the file's is refused with -3.
    EXPECT_EQ(VMreadtifrgbe(planar.c_str(), 0, w + 1, h, stats, untouched.data()), -3);
    const std::string eightBit = dir.file("eight.tif");
    // Only width, height, channels and bits are given; the other slots are zero, so no resolution
    // or profile is written.
    int32_t desc[VM_INFO_SLOTS] = {w, h, 3, 8};
    std::vector<uint8_t> px(size_t(w) * h * 3, 1);
    ASSERT_EQ(vmtest::writing(eightBit) << VMwritetif(8, eightBit.c_str(), desc, w * 3, nullptr, px.data()),
              1);
    // An 8-bit file is refused by the RGBE reader too; the first byte still holding 0x5D shows
    // neither refusal wrote into the buffer.
    EXPECT_EQ(VMreadtifrgbe(eightBit.c_str(), 0, w, h, stats, untouched.data()), -3);
    EXPECT_EQ(untouched[0], 0x5D);
}

TEST(Tiff, JpegCompressedYCbCrIsDecodedAsRgb) {
    vmtest::TempDir dir;
    const std::string path = dir.file("j.tif");
    const uint32_t w = 32, h = 16;
    makeTiff(path, [&](TIFF* tif) {
        setBasics(tif, w, h, 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, PLANARCONFIG_CONTIG);
        // In RGB colour mode, libtiff takes RGB rows and converts them to YCbCr itself when it
        // encodes the JPEG strip.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<uint8_t> row(w * 3);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                row[3 * x] = 200;
                row[3 * x + 1] = 100;
                row[3 * x + 2] = 50;
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    });
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(infotif(path.c_str(), 0, info), 8);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 3);
    std::vector<uint8_t> px(size_t(w) * h * 3);
    ASSERT_EQ(VMreadtifflat(path.c_str(), 0, w, h, 3, 8, px.data()), 1);
    // JPEG is lossy, so each channel may be up to 4 levels away from the colour written.
    EXPECT_NEAR(px[0], 200, 4);
    EXPECT_NEAR(px[1], 100, 4);
    EXPECT_NEAR(px[2], 50, 4);
}

TEST(Tiff, KindsThatAreNotReadAreRefusedAtTheProbe) {
    vmtest::TempDir dir;
    struct Kind {
        const char* name;
        uint16_t spp, bits, photometric, format;
    };
    // Palette, CMYK, 1-bit, 32-bit integer, signed 16-bit and white-is-zero files must each be
    // refused by infotif with -3.
    const Kind kinds[] = {
        {"palette", 1, 8, PHOTOMETRIC_PALETTE, SAMPLEFORMAT_UINT},
        {"cmyk", 4, 8, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT},
        {"bilevel", 1, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT},
        {"uint32", 3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT},
        {"signed16", 3, 16, PHOTOMETRIC_RGB, SAMPLEFORMAT_INT},
        {"miniswhite", 1, 8, PHOTOMETRIC_MINISWHITE, SAMPLEFORMAT_UINT},
    };
    for (const Kind& k : kinds) {
        const std::string path = dir.file(std::string(k.name) + ".tif");
        makeTiff(path, [&](TIFF* tif) {
            setBasics(tif, 4, 4, k.spp, k.bits, k.photometric, COMPRESSION_NONE, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, k.format);
            if (k.photometric == PHOTOMETRIC_PALETTE) {
                std::vector<uint16_t> map(256, 0);
                // A palette image needs a colour map: 256 entries per channel for 8 bits, all zero
                // here.
                TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
            }
            // 64 bytes cover the widest row here, 4 pixels × 3 samples × 4 bytes = 48.
            std::vector<uint8_t> row(64, 0);
            for (uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
        });
        int32_t info[VM_INFO_SLOTS] = {};
        EXPECT_EQ(infotif(path.c_str(), 0, info), -3) << k.name;
    }
}

TEST(Tiff, ReadersRefuseABufferOfAnotherGeometry) {
    vmtest::TempDir dir;
    const std::string path = dir.file("g.tif");
    const int w = 10, h = 6;
    std::vector<uint8_t> px(size_t(w) * h * 3, 9);
    int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    ASSERT_EQ(vmtest::writing(path) << VMwritetif(8, path.c_str(), info, w * 3, nullptr, px.data()), 1);
    struct Case {
        int32_t w, h, stride, channels, bits;
    };
    // In order: one column too many, one row too many, grey instead of RGB, 16 bits instead of 8,
    // a stride of 29 bytes when a row needs 30, and four channels.
    const Case cases[] = {{w + 1, h, 40, 3, 8}, {w, h + 1, 40, 3, 8}, {w, h, 40, 1, 8},
                          {w, h, 40, 3, 16},    {w, h, 29, 3, 8},     {w, h, 40, 4, 8}};
    // Filled with 0x42 and checked after all the refusals, so none of them may write a byte.
    std::vector<uint8_t> buffer(4096, 0x42);
    for (const Case& c : cases)
        EXPECT_EQ(VMreadtif4dib(path.c_str(), 0, c.w, c.h, c.stride, c.channels, c.bits, buffer.data()), -3)
            << c.w << "x" << c.h << " stride " << c.stride << " ch " << c.channels << " bits " << c.bits;
    EXPECT_EQ(VMreadtifflat(path.c_str(), 0, w, h - 1, 3, 8, buffer.data()), -3);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0x42);
    std::vector<uint8_t> small(10, 0x42);
    // A file without a profile gives 0, not an error.
    EXPECT_EQ(tif_profile(path.c_str(), 0, small.data(), 10), 0);  // no profile
}

TEST(Tiff, WriterRefusals) {
    vmtest::TempDir dir;
    std::vector<uint8_t> px(1024, 0);
    const std::string path = dir.file("w.tif");
    struct Case {
        int32_t outBits, w, h, spp, inBits, stride;
    };
    // Refused in order: four samples, 12 input bits, 12 output bits, zero width, a stride of 11
    // when a row needs 12, and 70000 × 70000 pixels even though the stride matches.
    const Case cases[] = {{8, 4, 4, 4, 8, 16}, {8, 4, 4, 3, 12, 12}, {12, 4, 4, 3, 8, 12},
                          {8, 0, 4, 3, 8, 12}, {8, 4, 4, 3, 8, 11},  {8, 70000, 70000, 3, 8, 210000}};
    for (const Case& c : cases) {
        int32_t info[VM_INFO_SLOTS] = {c.w, c.h, c.spp, c.inBits};
        EXPECT_EQ(VMwritetif(c.outBits, path.c_str(), info, c.stride, nullptr, px.data()), -3) << c.spp;
    }
    int32_t info[VM_INFO_SLOTS] = {4, 4, 3, 8};
    // A file that cannot be created gives -1, which the tests keep apart from the -3 of a refused
    // geometry.
    EXPECT_EQ(VMwritetif(8, dir.file("none/w.tif").c_str(), info, 12, nullptr, px.data()), -1);
}

TEST(Tiff, DamagedFilesGiveNegativeResultsQuietly) {
    vmtest::TempDir dir;
    const std::string good = dir.file("good.tif");
    const int w = 64, h = 64;
    const auto px = pattern<uint8_t>(size_t(w) * h * 3, 7);
    makeTiff(good, [&](TIFF* tif) {
        setBasics(tif, w, h, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        for (uint32_t y = 0; y < uint32_t(h); ++y)
            TIFFWriteScanline(tif, const_cast<uint8_t*>(px.data() + size_t(y) * w * 3), y, 0);
    });
    const auto bytes = vmtest::readFile(good);
    std::vector<uint8_t> buffer(size_t(w) * h * 3);
    int32_t info[VM_INFO_SLOTS] = {};

    // Catches everything written to stderr from here on; the test ends by requiring it to be
    // empty, so libtiff's messages about these files must not reach the console.
    vmtest::CapturedStderr captured;
    // The directory stands at the end of the file: cutting the file loses it.
    const std::string cut = dir.file("cut.tif");
    // Keeps only the first half of the bytes.
    vmtest::writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
    EXPECT_LT(infotif(cut.c_str(), 0, info), 0);
    EXPECT_LT(VMreadtifflat(cut.c_str(), 0, w, h, 3, 8, buffer.data()), 0);

    // Strip data overwritten with noise: LZW decoding fails.
    std::vector<uint8_t> noisy = bytes;
    // Bytes from 8 to the middle are overwritten, which keeps the header and the directory at the
    // end intact: the probe still gives 8, but LZW decoding of the strips fails with -3.
    for (size_t i = 8; i < bytes.size() / 2; ++i) noisy[i] = uint8_t(i * 151);
    const std::string noise = dir.file("noise.tif");
    vmtest::writeFile(noise, noisy);
    ASSERT_EQ(infotif(noise.c_str(), 0, info), 8);
    EXPECT_EQ(VMreadtifflat(noise.c_str(), 0, w, h, 3, 8, buffer.data()), -3);

    const std::string notTiff = dir.file("n.tif");
    // A header with version 43 instead of 42, followed by bytes that form no directory.
    vmtest::writeFile(notTiff, {'I', 'I', 43, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(infotif(notTiff.c_str(), 0, info), -3);
    EXPECT_EQ(tif_profile(notTiff.c_str(), 0, buffer.data(), 10), -3);
    const std::string empty = dir.file("e.tif");
    vmtest::writeFile(empty, {});
    EXPECT_EQ(infotif(empty.c_str(), 0, info), -3);
    // A missing file gives -1 from the probe and from the DIB reader, while damaged content gives
    // -3.
    EXPECT_EQ(infotif(dir.file("absent.tif").c_str(), 0, info), -1);
    EXPECT_EQ(VMreadtif4dib(dir.file("absent.tif").c_str(), 0, w, h, w * 3, 3, 8, buffer.data()), -1);
    EXPECT_EQ(captured.text(), "");
}

}  // namespace
