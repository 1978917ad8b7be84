// JPEG probe, profile, readers and writer: round trips, files made directly
// with libjpeg, geometry checks and damaged files.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "test_support.h"

namespace {

// A smooth colour image, which survives JPEG coding within a few levels.
std::vector<uint8_t> gradient(int w, int h, int channels) {
    // Samples run row by row with channels interleaved. For 37 × 21 colour the largest sample is
    // 40 + 72 + 20 + 60 = 192, so the uint8_t cast does not wrap in the tests that compare pixels.
    std::vector<uint8_t> px(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                px[(size_t(y) * w + x) * channels + c] = uint8_t(40 + 2 * x + y + 30 * c);
    return px;
}

// These are deterministic bytes that are not a valid ICC profile, so the writer and jpg_profile
// must carry them as opaque data. The index wraps modulo 256 through the uint8_t cast.
std::vector<uint8_t> fakeProfile(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 7 + 3);
    return p;
}

// Returns the largest absolute per-byte difference over n bytes, or 0 when n is 0. It serves as
// the tolerance measure for lossy round trips.
int maxDifference(const uint8_t* a, const uint8_t* b, size_t n) {
    int worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Writes a JPEG with libjpeg itself: grey or colour, with an optional APP1.
void writeWithLibjpeg(const std::string& path, int w, int h, int channels, const std::vector<uint8_t>& px,
                      bool jfif, int densityUnit, int density, const std::vector<uint8_t>& app1) {
    // jpeg_std_error installs libjpeg's standard error manager, whose fatal-error handler exits
    // the process instead of returning. A libjpeg failure here therefore ends the whole test run.
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = channels;
    c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space to choose the JPEG colour space, so it must follow
    // that assignment. It also resets the quality, JFIF and density fields, so it must come before
    // them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    // With jfif false no JFIF APP0 segment is written, so the density values set next never reach
    // the file; the EXIF-resolution test depends on this.
    c.write_JFIF_header = jfif;
    // In JFIF, unit 2 means dots per centimetre, 1 means per inch and 0 means aspect ratio only.
    c.density_unit = UINT8(densityUnit);
    c.X_density = c.Y_density = UINT16(density);
    jpeg_start_compress(&c, TRUE);
    // A marker can only be written after jpeg_start_compress and before the first scanline. The
    // payload goes in as given, and libjpeg adds the marker code and length.
    if (!app1.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    while (c.next_scanline < c.image_height) {
        // libjpeg takes a non-const row pointer but only reads it while compressing.
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + size_t(c.next_scanline) * w * channels);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// Holds the file path together with the exact pixel and profile bytes handed to the writer, for
// comparison after reading back.
struct Written {
    std::string path;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> profile;
};

Written writeColour(const vmtest::TempDir& dir, int w, int h, size_t profileBytes) {
    Written out{dir.file("c.jpg"), gradient(w, h, 3), fakeProfile(profileBytes)};
    // The slots in order are width, height, channels, bits per sample, horizontal and vertical
    // resolution and profile length; the rest are zero. The two resolutions differ, so the probe
    // test can tell them apart.
    int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 300, 150, int32_t(profileBytes)};
    // EXPECT is used rather than ASSERT because gtest's ASSERT only works in functions returning
    // void. The stride w * 3 packs rows tightly.
    EXPECT_EQ(vmtest::writing(out.path) << VMwritejpg(out.path.c_str(), 95, info, w * 3, out.profile.data(),
                                                      nullptr, out.pixels.data()),
              1);
    return out;
}

TEST(Jpeg, ColourRoundTripKeepsPixelsProfileAndResolution) {
    vmtest::TempDir dir;
    const int w = 37, h = 21;
    const Written f = writeColour(dir, w, h, 300);

    int32_t info[VM_INFO_SLOTS] = {};
    // A successful probe returns 8, as every probe in this file expects.
    ASSERT_EQ(infojpg(f.path.c_str(), info), 8);
    EXPECT_EQ(info[VM_INFO_WIDTH], w);
    EXPECT_EQ(info[VM_INFO_HEIGHT], h);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 3);
    EXPECT_EQ(info[VM_INFO_XRES], 300);
    EXPECT_EQ(info[VM_INFO_YRES], 150);
    EXPECT_EQ(info[VM_INFO_ICC_LENGTH], 300);

    // The buffer is one byte larger than the profile, so the capacity check passes, and the call
    // returns the number of bytes copied.
    std::vector<uint8_t> icc(301, 0);
    EXPECT_EQ(jpg_profile(f.path.c_str(), icc.data(), int32_t(icc.size())), 300);
    EXPECT_EQ(0, std::memcmp(icc.data(), f.profile.data(), 300));

    std::vector<uint8_t> flat(size_t(w) * h * 3);
    ASSERT_EQ(VMreadjpgflat(f.path.c_str(), flat.data(), w, h, 3), 1);
    // At quality 95 this smooth gradient keeps every sample within 4 levels.
    EXPECT_LE(maxDifference(flat.data(), f.pixels.data(), flat.size()), 4);

    // Padded blue-green-red rows: the same pixels, padding left alone.
    const int stride = 4 * ((3 * w + 3) / 4);
    // The 0xAB fill marks the bytes the reader must not touch.
    std::vector<uint8_t> dib(size_t(stride) * h, 0xAB);
    ASSERT_EQ(VMreadjpg4dib(f.path.c_str(), stride, dib.data(), w, h, 3), 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dib[size_t(y) * stride + 3 * x + c], flat[(size_t(y) * w + x) * 3 + 2 - c]);
        // Padding bytes past the 3 * w pixel bytes of each row still hold 0xAB.
        for (int p = 3 * w; p < stride; ++p) ASSERT_EQ(dib[size_t(y) * stride + p], 0xAB);
    }
}

TEST(Jpeg, ExifWrittenBesideTheProfileReadsBackThroughTheLibrary) {
    vmtest::TempDir dir;
    const int w = 16, h = 12;
    const std::vector<uint8_t> px = gradient(w, h, 3);
    const std::vector<uint8_t> icc = fakeProfile(200);
    // The EXIF record is an int32 array: rationals occupy numerator and denominator slot pairs,
    // and text sits at byte offsets inside the same array.
    int32_t exif[VM_EXIF_SLOTS] = {};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = 250;
    exif[VM_EXIF_FNUMBER_NUM] = 56;
    exif[VM_EXIF_FNUMBER_DEN] = 10;
    exif[VM_EXIF_ISO] = 400;
    exif[VM_EXIF_FOCAL_NUM] = 50;
    exif[VM_EXIF_FOCAL_DEN] = 1;
    char* bytes = reinterpret_cast<char*>(exif);
    std::strcpy(bytes + VM_EXIF_MODEL_BYTE, "Test Camera");
    std::strcpy(bytes + VM_EXIF_DATE_BYTE, "2024:05:06 07:08:09");
    // The record sets 72 dpi both ways and a profile length of 200 that matches icc.
    int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 200};
    const std::string path = dir.file("x.jpg");
    ASSERT_EQ(vmtest::writing(path) << VMwritejpg(path.c_str(), 90, info, w * 3, icc.data(), exif, px.data()),
              1);

    int32_t back[VM_EXIF_SLOTS] = {};
    // getmeta fills the same record layout and returns a positive value when it finds EXIF data;
    // the focal length is not read back here.
    ASSERT_GT(getmeta(path.c_str(), back), 0);
    EXPECT_EQ(back[VM_EXIF_EXPTIME_NUM], 1);
    EXPECT_EQ(back[VM_EXIF_EXPTIME_DEN], 250);
    EXPECT_EQ(back[VM_EXIF_FNUMBER_NUM], 56);
    EXPECT_EQ(back[VM_EXIF_FNUMBER_DEN], 10);
    EXPECT_EQ(back[VM_EXIF_ISO], 400);
    EXPECT_STREQ(reinterpret_cast<char*>(back) + VM_EXIF_MODEL_BYTE, "Test Camera");
    // The library's reader takes the date from DateTimeDigitized, the EXIF
    // writer stores DateTimeOriginal (0x9003): look for that entry directly.
    const auto file = vmtest::readFile(path);
    const std::string text(file.begin(), file.end());
    // The bytes are tag 0x9003, type 2 (ASCII) and count 0x14, in big-endian order; 20 is the 19
    // date characters plus the terminating zero.
    EXPECT_NE(text.find(std::string("\x90\x03\x00\x02\x00\x00\x00\x14", 8)), std::string::npos);
    EXPECT_NE(text.find("2024:05:06 07:08:09"), std::string::npos);

    // With EXIF present, the profile length and resolution still probe correctly and the pixels
    // still decode.
    int32_t probe[VM_INFO_SLOTS] = {};
    ASSERT_EQ(infojpg(path.c_str(), probe), 8);
    EXPECT_EQ(probe[VM_INFO_ICC_LENGTH], 200);
    EXPECT_EQ(probe[VM_INFO_XRES], 72);
    std::vector<uint8_t> flat(size_t(w) * h * 3);
    EXPECT_EQ(VMreadjpgflat(path.c_str(), flat.data(), w, h, 3), 1);

    // A record without any stored value adds no segment.
    const int32_t empty[VM_EXIF_SLOTS] = {};
    // This writes the same image again, this time with an EXIF record that is all zeros.
    const std::string plain = dir.file("p.jpg");
    ASSERT_EQ(
        vmtest::writing(plain) << VMwritejpg(plain.c_str(), 90, info, w * 3, icc.data(), empty, px.data()),
        1);
    const auto data = vmtest::readFile(plain);
    // In a JPEG stream, 0xFF followed by 0xE1 can only be an APP1 marker, because coded data
    // stuffs a zero after every 0xFF. Finding none shows no EXIF segment was written.
    for (size_t i = 0; i + 1 < data.size(); ++i) ASSERT_FALSE(data[i] == 0xFF && data[i + 1] == 0xE1);
}

TEST(Jpeg, SixteenBitPixelsAreWrittenByTheirHighBytes) {
    vmtest::TempDir dir;
    const int w = 16, h = 8;
    const std::vector<uint8_t> eight = gradient(w, h, 3);
    std::vector<uint16_t> wide(eight.size());
    // The high byte carries the 8-bit value. The low byte 0x7F is below half, so the expected
    // 8-bit result is exactly that high byte.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint16_t(eight[i] << 8 | 0x7F);
    int32_t info[VM_INFO_SLOTS] = {w, h, 3, 16, 72, 72, 0};
    const std::string path = dir.file("w.jpg");
    // The stride w * 6 counts bytes: three 2-byte samples per pixel. No profile and no EXIF are
    // passed.
    ASSERT_EQ(
        vmtest::writing(path) << VMwritejpg(path.c_str(), 100, info, w * 6, nullptr, nullptr, wide.data()),
        1);
    std::vector<uint8_t> back(eight.size());
    ASSERT_EQ(VMreadjpgflat(path.c_str(), back.data(), w, h, 3), 1);
    EXPECT_LE(maxDifference(back.data(), eight.data(), back.size()), 3);
}

TEST(Jpeg, GreyFileFromLibjpegWithDensityInCentimetres) {
    vmtest::TempDir dir;
    const std::string path = dir.file("g.jpg");
    const int w = 24, h = 10;
    const std::vector<uint8_t> px = gradient(w, h, 1);
    // This writes a JFIF header with unit 2 (per centimetre), density 100 and no APP1.
    writeWithLibjpeg(path, w, h, 1, px, true, 2, 100, {});

    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(infojpg(path.c_str(), info), 8);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 1);
    // 100 dots per centimetre is reported as 254 per inch (100 × 2.54).
    EXPECT_EQ(info[VM_INFO_XRES], 254);
    EXPECT_EQ(info[VM_INFO_ICC_LENGTH], 0);
    uint8_t none[4] = {9, 9, 9, 9};
    // A file without a profile returns 0.
    EXPECT_EQ(jpg_profile(path.c_str(), none, 4), 0);

    // 24 grey bytes per row is already a multiple of 4, so this DIB has no padding and compares
    // directly with px.
    const int stride = 24;
    std::vector<uint8_t> dib(size_t(stride) * h);
    ASSERT_EQ(VMreadjpg4dib(path.c_str(), stride, dib.data(), w, h, 1), 1);
    EXPECT_LE(maxDifference(dib.data(), px.data(), px.size()), 3);

    // A buffer sized for colour pixels is not filled from a grey file.
    std::vector<uint8_t> colour(size_t(w) * h * 3, 0x55);
    // The call is refused with -3, and the buffer keeps its 0x55 fill.
    EXPECT_EQ(VMreadjpgflat(path.c_str(), colour.data(), w, h, 3), -3);
    EXPECT_EQ(colour[0], 0x55);
}

TEST(Jpeg, ResolutionFromExifWhenThereIsNoJfifDensity) {
    vmtest::TempDir dir;
    const std::string path = dir.file("e.jpg");
    // "Exif\0\0" and a big-endian TIFF block whose IFD0 holds XResolution
    // 240/1, YResolution 480/2 and ResolutionUnit inch.
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 3};
    // Each 12-byte IFD entry is a big-endian tag, type, count of 1 and a 4-byte value or offset.
    // uint8_t(type) keeps only the low byte, which is enough for types 3 and 5.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        const uint8_t e[12] = {uint8_t(tag >> 8),
                               uint8_t(tag),
                               0,
                               uint8_t(type),
                               0,
                               0,
                               0,
                               1,
                               uint8_t(value >> 24),
                               uint8_t(value >> 16),
                               uint8_t(value >> 8),
                               uint8_t(value)};
        app1.insert(app1.end(), e, e + 12);
    };
    // Type 5 is a rational, so the field holds an offset: 8 header bytes + 2 count bytes + 3 × 12
    // entry bytes + 4 next-IFD bytes = 50. The second 8-byte rational then starts at 58.
    entry(0x011A, 5, 50);
    entry(0x011B, 5, 58);
    // A type-3 short sits left-justified in the 4-byte field, so the value 2 is shifted into the
    // upper two bytes.
    entry(0x0128, 3, 2u << 16);
    // Four zero bytes end the IFD chain. Then come 240/1 at offset 50 and 480/2 at 58, where the
    // bytes 1, 224 make 480.
    app1.insert(app1.end(), {0, 0, 0, 0, 0, 0, 0, 240, 0, 0, 0, 1, 0, 0, 1, 224, 0, 0, 0, 2});
    // With no JFIF header, the APP1 block is the only source of resolution; the density arguments
    // never reach the file.
    writeWithLibjpeg(path, 8, 8, 3, gradient(8, 8, 3), false, 0, 1, app1);
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(infojpg(path.c_str(), info), 8);
    EXPECT_EQ(info[VM_INFO_XRES], 240);
    // YResolution 480/2 comes out as 240, so the rational is divided rather than its numerator
    // taken.
    EXPECT_EQ(info[VM_INFO_YRES], 240);
}

TEST(Jpeg, ProfileSpanningSeveralSegmentsAndTheCapacityCheck) {
    vmtest::TempDir dir;
    // 70000 bytes exceeds what one ICC APP2 segment can carry (65519 profile bytes at most), so
    // the profile must be split across segments.
    const Written f = writeColour(dir, 8, 8, 70000);
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(infojpg(f.path.c_str(), info), 8);
    EXPECT_EQ(info[VM_INFO_ICC_LENGTH], 70000);
    std::vector<uint8_t> icc(70001);
    // The length is in the probe; the result stays within 16 bits.
    EXPECT_EQ(jpg_profile(f.path.c_str(), icc.data(), int32_t(icc.size())), 32767);
    EXPECT_EQ(0, std::memcmp(icc.data(), f.profile.data(), 70000));
    std::vector<uint8_t> small(1000, 0x11);
    // A buffer smaller than the profile is refused with -3 and left untouched.
    EXPECT_EQ(jpg_profile(f.path.c_str(), small.data(), int32_t(small.size())), -3);
    EXPECT_EQ(small[0], 0x11);
}

TEST(Jpeg, ReadersRefuseABufferOfAnotherGeometry) {
    vmtest::TempDir dir;
    const int w = 20, h = 10;
    const Written f = writeColour(dir, w, h, 0);
    struct Case {
        int32_t w, h, channels, stride;
        bool flatToo;
    };
    // Each case changes one thing from the file's 20 × 10 × 3: width, height, channel count, a
    // stride of 59 below the 60 bytes a row needs, or width 0. The stride case skips the flat
    // reader, which takes no stride.
    const Case cases[] = {{w + 1, h, 3, 64, true},
                          {w, h - 1, 3, 60, true},
                          {w, h, 1, 60, true},
                          {w, h, 3, 59, false},
                          {0, h, 3, 60, true}};
    // 64 × 11 bytes covers every case's request, and the 0x77 fill must survive every refusal.
    std::vector<uint8_t> buffer(size_t(64) * (h + 1), 0x77);
    for (const Case& c : cases) {
        EXPECT_EQ(VMreadjpg4dib(f.path.c_str(), c.stride, buffer.data(), c.w, c.h, c.channels), -3) << c.w;
        if (c.flatToo) {
            EXPECT_EQ(VMreadjpgflat(f.path.c_str(), buffer.data(), c.w, c.h, c.channels), -3) << c.w;
        }
    }
    for (uint8_t b : buffer) ASSERT_EQ(b, 0x77);
}

TEST(Jpeg, WriterRefusesBadDescriptionsAndUnwritablePaths) {
    vmtest::TempDir dir;
    std::vector<uint8_t> px(4096, 0);
    const std::string path = dir.file("x.jpg");
    struct Case {
        int32_t w, h, spp, bits, stride;
    };
    // The refused cases are four channels, 12 bits, width 0, stride 23 below the 24 bytes of eight
    // RGB pixels, and 16 bits with a stride of 24 where 48 are needed.
    const Case cases[] = {
        {8, 8, 4, 8, 32}, {8, 8, 3, 12, 24}, {0, 8, 3, 8, 24}, {8, 8, 3, 8, 23}, {8, 8, 3, 16, 24}};
    for (const Case& c : cases) {
        // Only the first four slots are set, so resolution and profile length stay zero, matching
        // the null profile pointer.
        int32_t info[VM_INFO_SLOTS] = {c.w, c.h, c.spp, c.bits};
        EXPECT_EQ(VMwritejpg(path.c_str(), 90, info, c.stride, nullptr, nullptr, px.data()), -3) << c.spp;
    }
    int32_t info[VM_INFO_SLOTS] = {8, 8, 3, 8};
    // The description is valid, but the folder does not exist, so opening the file fails with -1
    // rather than -3.
    EXPECT_EQ(VMwritejpg(dir.file("no/such.jpg").c_str(), 90, info, 24, nullptr, nullptr, px.data()), -1);
}

TEST(Jpeg, DamagedFilesGiveNegativeResults) {
    vmtest::TempDir dir;
    const int w = 64, h = 48;
    // 64 × 48 gives enough coded data after the start of scan to cut in the middle.
    const Written f = writeColour(dir, w, h, 100);
    const std::vector<uint8_t> good = vmtest::readFile(f.path);
    std::vector<uint8_t> buffer(size_t(w) * h * 3);
    int32_t info[VM_INFO_SLOTS] = {};

    const std::string truncated = dir.file("t.jpg");
    size_t sos = 0;
    while (sos + 1 < good.size() && !(good[sos] == 0xFF && good[sos + 1] == 0xDA)) ++sos;
    ASSERT_LT(sos + 100, good.size());
    const size_t cut = sos + (good.size() - sos) / 2;  // inside the coded data
    vmtest::writeFile(truncated, std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    EXPECT_EQ(infojpg(truncated.c_str(), info), 8);  // the header is intact
    // Coded data that ends before the image does is reported as -3.
    EXPECT_EQ(VMreadjpgflat(truncated.c_str(), buffer.data(), w, h, 3), -3);

    const std::string headerOnly = dir.file("h.jpg");
    // 30 bytes are too few for the probe to get the image description, so it fails.
    vmtest::writeFile(headerOnly, std::vector<uint8_t>(good.begin(), good.begin() + 30));
    EXPECT_LT(infojpg(headerOnly.c_str(), info), 0);
    EXPECT_LT(VMreadjpg4dib(headerOnly.c_str(), w * 3, buffer.data(), w, h, 3), 0);

    const std::string garbage = dir.file("g.jpg");
    std::vector<uint8_t> noise(5000);
    // The noise starts with byte 7, not the 0xFF 0xD8 start marker, so it is refused as not JPEG.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 131 + 7);
    vmtest::writeFile(garbage, noise);
    EXPECT_EQ(infojpg(garbage.c_str(), info), -3);
    EXPECT_EQ(jpg_profile(garbage.c_str(), buffer.data(), 100), -3);

    const std::string empty = dir.file("e.jpg");
    vmtest::writeFile(empty, {});
    // An empty file is a format failure (-3); a missing file is an open failure (-1).
    EXPECT_EQ(infojpg(empty.c_str(), info), -3);
    EXPECT_EQ(infojpg(dir.file("absent.jpg").c_str(), info), -1);
    EXPECT_EQ(VMreadjpgflat(dir.file("absent.jpg").c_str(), buffer.data(), w, h, 3), -1);

    // Flipped bytes in the entropy-coded data must not crash the decoder.
    std::vector<uint8_t> flipped = good;
    // Every 97th byte from one third of the way in is XORed with 0x5A. The loop stops two bytes
    // short, so the closing marker stays intact.
    for (size_t i = good.size() / 3; i < good.size() - 2; i += 97) flipped[i] ^= 0x5A;
    const std::string bad = dir.file("b.jpg");
    vmtest::writeFile(bad, flipped);
    // The result is ignored, so either a decode or a refusal passes; only a crash fails the test.
    VMreadjpgflat(bad.c_str(), buffer.data(), w, h, 3);
}

}  // namespace
