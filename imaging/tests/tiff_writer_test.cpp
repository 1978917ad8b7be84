/*
 * Checks buf2tif, the TIFF writer, three ways: byte for byte against files written out by hand
 * with Bytes, by reading its output back through libtiff for each channel count, bit depth and
 * stride in RoundTrip, and by the error codes it returns for images it refuses or writes it cannot
 * finish. Other tests pin the text of the tone settings XMP packet, the EXIF block write_exif_buf
 * builds in memory, and what getmeta and tif_exif read back from a written file. Images are
 * described by an Info array from info() and metadata by a Record whose text fields setText fills;
 * each TiffWriter test writes out.tif in a folder of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "file_size_limit.h"
#include "test_support.h"
#include "tiff_reading.h"
#include "tone_settings_xmp.h"

namespace {

using Record = std::array<int32_t, VM_EXIF_SLOTS>;
using Info = std::array<int32_t, VM_INFO_SLOTS>;
using Settings = std::array<int32_t, VM_TONE_SETTINGS_SLOTS>;

// Little- or big-endian byte sequences written out by hand for the expected files.
struct Bytes {
    // Byte order of every value appended; false gives the little-endian order ('II') that buf2tif
    // writes.
    bool big = false;
    std::vector<uint8_t> b;
    Bytes& u16(uint32_t v) {
        if (big) {
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        } else {
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        }
        return *this;
    }
    // Splits v into 16-bit halves, high half first when big: u32(0x00010002) appends 00 01 00 02
    // big-endian and 02 00 01 00 little-endian.
    Bytes& u32(uint32_t v) { return big ? u16(v >> 16).u16(v & 0xFFFF) : u16(v & 0xFFFF).u16(v >> 16); }
    // Exactly n bytes: s cut to n or padded with NULs, so text("Velu Z7", 8) gives the seven
    // letters and one terminator.
    Bytes& text(const std::string& s, size_t n) {
        std::string t = s;
        t.resize(n, '\0');
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    Bytes& raw(std::initializer_list<uint8_t> v) {
        b.insert(b.end(), v);
        return *this;
    }
    // One 12-byte directory entry. A single SHORT sits in the first two bytes of its 4-byte field
    // with two zero bytes after, in either order; any other value, including the offset of a SHORT
    // array such as BitsPerSample, fills the field as a LONG.
    Bytes& entry(uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        u16(tag).u16(type).u32(count);
        return (type == 3 && count == 1) ? u16(value).u16(0) : u32(value);
    }
};

// Puts s at byte offset `byte` of the record: the whole field is zeroed first, then at most
// `field` bytes copied, so a string as long as the field has no terminator in the record.
void setText(Record& r, int byte, const std::string& s, size_t field) {
    char* p = reinterpret_cast<char*>(r.data()) + byte;
    std::memset(p, 0, field);
    std::memcpy(p, s.data(), std::min(s.size(), field));
}

// The image description buf2tif takes; the round trip expects the file's Y resolution to equal res
// as well, whatever the YRES slot holds.
Info info(int w, int h, int channels, int bits, int res = 72, int icc = 0) {
    Info i{};
    i[VM_INFO_WIDTH] = w;
    i[VM_INFO_HEIGHT] = h;
    i[VM_INFO_CHANNELS] = channels;
    i[VM_INFO_OFFSET_OR_BITS] = bits;
    i[VM_INFO_XRES] = res;
    i[VM_INFO_YRES] = 999;  // not read
    i[VM_INFO_ICC_LENGTH] = icc;
    return i;
}

// dir is declared before path so it exists when path is made from it; each test gets a fresh
// folder, removed with its file at the end.
class TiffWriter : public ::testing::Test {
protected:
    vmtest::TempDir dir;
    std::string path = dir.file("out.tif");
};

// ------------------------------------------------------------------ layout

TEST_F(TiffWriter, MinimalRgbFileIsByteExact) {
    const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    const Info in = info(2, 1, 3, 8);
    const Record exif{};
    // The stride of 8 is wider than the 6 bytes of the row, so only 6 bytes may reach the file; a
    // successful write returns the image height, here 1.
    ASSERT_EQ(
        vmtest::writing(path) << buf2tif(px, in.data(), 8, nullptr, exif.data(), 0, nullptr, path.c_str()),
        1);

    // D is 8 header bytes plus 6 pixel bytes = 14; the directory takes 2 + 12 × 13 + 4 = 162
    // bytes, so its values start at A = 176: three BitsPerSample shorts, then the X and Y
    // rationals at A + 6 and A + 14.
    const uint32_t D = 14, A = D + 6 + 12 * 13;
    Bytes e;
    // The pixels follow the header at offset 8 (the StripOffsets value) and come before the
    // directory.
    e.raw({'I', 'I'}).u16(42).u32(D).raw({1, 2, 3, 4, 5, 6}).u16(13);
    // Width 2, height 1, BitsPerSample at A, no compression, RGB photometric; then strip offset 8,
    // orientation 1, three samples, one row per strip, 6 strip bytes, the resolutions, contiguous
    // planes and a zero next-directory offset.
    e.entry(256, 3, 1, 2).entry(257, 3, 1, 1).entry(258, 3, 3, A).entry(259, 3, 1, 1).entry(262, 3, 1, 2);
    e.entry(273, 4, 1, 8).entry(274, 3, 1, 1).entry(277, 3, 1, 3).entry(278, 3, 1, 1).entry(279, 4, 1, 6);
    e.entry(282, 5, 1, A + 6).entry(283, 5, 1, A + 14).entry(284, 3, 1, 1).u32(0);
    // Three 8s, then 72 dpi stored as 72000/1000 for X and Y.
    e.u16(8).u16(8).u16(8).u32(72000).u32(1000).u32(72000).u32(1000);
    EXPECT_EQ(vmtest::readFile(path), e.b);
}

TEST_F(TiffWriter, ModelAndDateOnlyGiveAnExifIfdWithTheDate) {
    const uint8_t px[3] = {9, 8, 7};
    const Info in = info(1, 1, 3, 8);
    Record exif{};
    // Only the two text fields are set; every numeric slot stays zero, so the EXIF directory below
    // holds just the date.
    setText(exif, VM_EXIF_MODEL_BYTE, "Velu Z7", 64);
    setText(exif, VM_EXIF_DATE_BYTE, "2024:05:06 07:08:09", 28);
    ASSERT_EQ(
        vmtest::writing(path) << buf2tif(px, in.data(), 4, nullptr, exif.data(), 0, nullptr, path.c_str()),
        1);

    // D = 8 + 3 = 11; A = 11 + 2 + 12 × 15 + 4 = 197; the 8 model bytes at A + 6 push the
    // rationals to A + 14 and A + 22, and the EXIF directory starts at G = A + 30.
    const uint32_t D = 11, A = D + 6 + 12 * 15, G = A + 6 + 8 + 16;
    Bytes e;
    e.raw({'I', 'I'}).u16(42).u32(D).raw({9, 8, 7}).u16(15);
    e.entry(256, 3, 1, 1).entry(257, 3, 1, 1).entry(258, 3, 3, A).entry(259, 3, 1, 1).entry(262, 3, 1, 2);
    // Model: ASCII, count 8 for seven letters and the terminator.
    e.entry(272, 2, 8, A + 6);
    e.entry(273, 4, 1, 8).entry(274, 3, 1, 1).entry(277, 3, 1, 3).entry(278, 3, 1, 1).entry(279, 4, 1, 3);
    e.entry(282, 5, 1, A + 14).entry(283, 5, 1, A + 22).entry(284, 3, 1, 1).entry(34665, 4, 1, G).u32(0);
    e.u16(8).u16(8).u16(8).text("Velu Z7", 8).u32(72000).u32(1000).u32(72000).u32(1000);
    // EXIF directory: one entry, DateTimeOriginal of 19 characters plus a terminator, its value at
    // G + 2 + 12 + 4 = G + 18; the date closes the file.
    e.u16(1).entry(36867, 2, 20, G + 18).u32(0).text("2024:05:06 07:08:09", 20);
    EXPECT_EQ(vmtest::readFile(path), e.b);
}

TEST_F(TiffWriter, EveryOptionalEntryInItsPlace) {
    const uint8_t px[3] = {0, 0, 0};
    const std::vector<uint8_t> icc(40, 0xCC);
    const Info in = info(1, 1, 3, 8, 300, int(icc.size()));
    Record exif{};
    // Exposure 1/125 (slots 0 and 1), f-number 56/10 (2 and 3), ISO 400 (5), focal length 35/1 (10
    // and 11); every other slot stays zero.
    exif[0] = 1, exif[1] = 125, exif[2] = 56, exif[3] = 10, exif[5] = 400, exif[10] = 35, exif[11] = 1;
    setText(exif, VM_EXIF_MODEL_BYTE, "Velumetric Testcam", 64);
    setText(exif, VM_EXIF_DATE_BYTE, "2024:05:06 07:08:09", 28);
    const Settings s{};
    ASSERT_EQ(vmtest::writing(path) << buf2tif(px, in.data(), 4, icc.data(), exif.data(), 2, s.data(),
                                               path.c_str()),
              1);

    const std::vector<uint8_t> file = vmtest::readFile(path);
    const auto ifd0 = vmtest::rawDirectory(file, vmtest::le32(file, 4));
    // Entries in ascending tag order, values where they always stood.
    EXPECT_EQ(vmtest::tagsOf(ifd0), (std::vector<uint32_t>{256, 257, 258, 259, 262, 272, 273, 274, 277, 278,
                                                           279, 282, 283, 284, 700, 34665, 34675}));
    // By the order just checked, entry 15 is 34665, whose field is the EXIF directory's offset.
    const auto exifIfd = vmtest::rawDirectory(file, ifd0[15].field);
    // ISO fits in its entry, so four of these five values lie outside the directory.
    EXPECT_EQ(vmtest::tagsOf(exifIfd), (std::vector<uint32_t>{33434, 33437, 34855, 36867, 37386}));
    // Rationals in the record's order, the date after them.
    const uint32_t values = ifd0[15].field + 2 + 12 * 5 + 4;
    // Five entries make the directory 2 + 60 + 4 bytes; the three rationals follow in slot order
    // (exposure, f-number, focal length) 8 bytes apart, and the date sits 24 bytes in although its
    // entry comes before the focal length's.
    EXPECT_EQ(exifIfd[0].field, values);
    EXPECT_EQ(exifIfd[1].field, values + 8);
    EXPECT_EQ(exifIfd[4].field, values + 16);
    EXPECT_EQ(exifIfd[3].field, values + 24);
    // The focal length numerator, 35, read back at values + 16.
    EXPECT_EQ(vmtest::le32(file, values + 16), 35u);
    EXPECT_EQ(file.size(), values + 24 + 20) << "the date ends the file";
    // The packet: its length plus one blank.
    const std::string packet = vm::tonexmp::packet(2, s.data());
    // Entry 14 is tag 700, the packet, stored as BYTE.
    const vmtest::RawEntry xmp = ifd0[14];
    EXPECT_EQ(xmp.type, 1u);
    EXPECT_EQ(xmp.count, packet.size() + 1);
    EXPECT_EQ(std::string(file.begin() + xmp.field, file.begin() + xmp.field + packet.size()), packet);
    EXPECT_EQ(file[xmp.field + packet.size()], ' ');
    // Entry 16 is the ICC profile (34675); its 40 bytes end exactly where the packet begins.
    EXPECT_EQ(ifd0[16].field + icc.size(), xmp.field) << "the profile right before the packet";
}

// ------------------------------------------------------------------ libtiff reads what we write

struct RoundTrip {
    // strideBytes is the source row pitch, which may exceed width × channels × bytes per sample;
    // method 0 means no settings packet.
    const char* name;
    int width, height, channels, bits, strideBytes;
    bool withProfile, withExif;
    int method;
};

class TiffWriterRoundTrip : public TiffWriter, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(TiffWriterRoundTrip, LibtiffReadsPixelsAndMetadata) {
    const RoundTrip c = GetParam();
    const int bytesPerSample = c.bits / 8;
    // Samples per pixel expected in the file: four channels lose alpha and become 3, two become 1,
    // one and three stay.
    const int written = c.channels == 4 ? 3 : c.channels == 2 ? 1 : c.channels;
    // Bytes past each row's samples keep 0xEE, so stride padding copied into the file would show:
    // grey_alpha8 has 5 × 2 = 10 sample bytes in a 12-byte row.
    std::vector<uint8_t> pixels(size_t(c.strideBytes) * c.height, 0xEE);
    for (int y = 0; y < c.height; ++y)
        for (int i = 0; i < c.width * c.channels * bytesPerSample; ++i)
            pixels[size_t(y) * c.strideBytes + i] = uint8_t(y * 37 + i * 11 + 1);
    std::vector<uint8_t> icc(c.withProfile ? 132 : 0);
    for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i * 7);
    Record exif{};
    if (c.withExif) {
        // ISO 70000 exceeds the 65535 a SHORT holds and is expected back clamped; focal length
        // 35/2 reads back as 17.5.
        exif[0] = 1, exif[1] = 125, exif[2] = 56, exif[3] = 10, exif[5] = 70000, exif[10] = 35, exif[11] = 2;
        setText(exif, VM_EXIF_MODEL_BYTE, "Velumetric Testcam", 64);
        setText(exif, VM_EXIF_DATE_BYTE, "2024:05:06 07:08:09", 28);
    }
    Settings settings{};
    settings[5] = 2;
    const Info in = info(c.width, c.height, c.channels, c.bits, 240, int(icc.size()));
    // A successful write returns the row count, c.height.
    ASSERT_EQ(vmtest::writing(path) << buf2tif(pixels.data(), in.data(), c.strideBytes,
                                               icc.empty() ? nullptr : icc.data(), exif.data(), c.method,
                                               settings.data(), path.c_str()),
              c.height);

    // Made before TIFFOpen so warnings raised while the directory is read are collected too.
    vmtest::LibtiffErrors errors;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr) << errors.text();
    uint32_t w = 0, h = 0, rows = 0;
    // photometric starts at 99, a value no check accepts, so a missing tag fails instead of
    // passing on a zero.
    uint16_t spp = 0, bps = 0, photometric = 99, planar = 0, unit = 0;
    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    // Defaulted reads give libtiff's default where a tag is absent, so these check what a reader
    // sees.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    EXPECT_EQ(w, uint32_t(c.width));
    EXPECT_EQ(h, uint32_t(c.height));
    // Rows per strip equal to the height: the whole image is one strip.
    EXPECT_EQ(rows, uint32_t(c.height));
    EXPECT_EQ(spp, written);
    EXPECT_EQ(bps, c.bits);
    EXPECT_EQ(photometric, written == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(xres, 240.0f);
    EXPECT_FLOAT_EQ(yres, 240.0f);

    // A file row holds only the kept samples: rgba16 with 3 pixels gives 3 × 3 × 2 = 18 bytes.
    const size_t rowBytes = size_t(c.width) * written * bytesPerSample;
    ASSERT_EQ(size_t(TIFFScanlineSize(tif)), rowBytes);
    std::vector<uint8_t> line(rowBytes);
    for (int y = 0; y < c.height; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, line.data(), uint32_t(y)), 1) << errors.text();
        // Each file pixel must equal the first written × bytesPerSample bytes of its source pixel,
        // which lie channels × bytesPerSample apart, so the dropped alpha is the trailing sample.
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < written * bytesPerSample; ++k)
                ASSERT_EQ(line[size_t(x) * written * bytesPerSample + k],
                          pixels[size_t(y) * c.strideBytes + size_t(x) * c.channels * bytesPerSample + k])
                    << "row " << y << " pixel " << x << " byte " << k;
    }

    uint32_t iccLength = 0;
    void* iccData = nullptr;
    // TIFFGetField returns 1 only for a tag that is present, so without a profile the tag must be
    // absent, not empty.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &iccData), c.withProfile ? 1 : 0);
    if (c.withProfile) {
        const uint8_t* p = static_cast<const uint8_t*>(iccData);
        EXPECT_EQ(std::vector<uint8_t>(p, p + iccLength), icc);
    }

    uint32_t xmpLength = 0;
    void* xmp = nullptr;
    // Method 0 writes no packet; methods 1 and 2 write one, ended by a blank.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmpLength, &xmp), c.method > 0 ? 1 : 0);
    if (c.method > 0) {
        const std::string packet = vm::tonexmp::packet(c.method, settings.data());
        EXPECT_EQ(std::string((char*)xmp, xmpLength), packet + " ");
    }

    char* model = nullptr;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_MODEL, &model), c.withExif ? 1 : 0);
    toff_t exifOffset = 0;
    // The all-zero record gives neither a model nor an EXIF pointer.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset), c.withExif ? 1 : 0);
    if (c.withExif) {
        EXPECT_STREQ(model, "Velumetric Testcam");
        // Switches the handle to the EXIF directory, from which the tags below are read.
        ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifOffset)) << errors.text();
        EXPECT_NEAR(vmtest::exifRational(tif, EXIFTAG_EXPOSURETIME), 1.0 / 125.0, 1e-9);
        EXPECT_NEAR(vmtest::exifRational(tif, EXIFTAG_FNUMBER), 5.6, 1e-6);
        EXPECT_NEAR(vmtest::exifRational(tif, EXIFTAG_FOCALLENGTH), 17.5, 1e-6);
        uint16_t isoCount = 0;
        uint16_t* iso = nullptr;
        ASSERT_EQ(TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &isoCount, &iso), 1);
        ASSERT_EQ(isoCount, 1);
        EXPECT_EQ(iso[0], 65535) << "ISO above the SHORT range says the most it can";
        char* date = nullptr;
        ASSERT_EQ(TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &date), 1);
        EXPECT_STREQ(date, "2024:05:06 07:08:09");
    }
    TIFFClose(tif);
    // Checked after TIFFClose so nothing libtiff reports up to the close goes unseen.
    EXPECT_FALSE(errors.any()) << errors.text();
}

// Strides against row bytes: rgb8 9 in 12, rgb16 18 in 24, grey16 10 in 16, while rgba8 and
// grey_alpha16 rows fill their stride exactly.
INSTANTIATE_TEST_SUITE_P(Images, TiffWriterRoundTrip,
                         ::testing::Values(RoundTrip{"rgb8_everything", 3, 2, 3, 8, 12, true, true, 1},
                                           RoundTrip{"rgb16_profile", 3, 2, 3, 16, 24, true, false, 0},
                                           RoundTrip{"grey8_exif", 5, 3, 1, 8, 8, false, true, 2},
                                           RoundTrip{"grey16_profile", 5, 3, 1, 16, 16, true, false, 0},
                                           RoundTrip{"rgba8_drops_alpha", 3, 2, 4, 8, 12, false, true, 0},
                                           RoundTrip{"rgba16_drops_alpha", 3, 2, 4, 16, 24, true, true, 2},
                                           RoundTrip{"grey_alpha8", 5, 2, 2, 8, 12, false, false, 0},
                                           RoundTrip{"grey_alpha16", 2, 3, 2, 16, 8, false, true, 1}),
                         [](const ::testing::TestParamInfo<RoundTrip>& p) {
                             // The case name becomes the test name's suffix, so a failure names
                             // the image.
                             return std::string(p.param.name);
                         });

TEST_F(TiffWriter, FullTextFieldsGetATerminatorInTheFile) {
    const uint8_t px[3] = {1, 2, 3};
    const Info in = info(1, 1, 3, 8);
    Record exif{};
    // Both texts fill their whole field, leaving no terminator in the record.
    setText(exif, VM_EXIF_MODEL_BYTE, std::string(64, 'M'), 64);
    setText(exif, VM_EXIF_DATE_BYTE, std::string(28, '7'), 28);
    exif[39] = 0x33333333;  // the bytes just past the date field are never read
    ASSERT_EQ(
        vmtest::writing(path) << buf2tif(px, in.data(), 4, nullptr, exif.data(), 0, nullptr, path.c_str()),
        1);
    const std::vector<uint8_t> file = vmtest::readFile(path);
    const auto ifd0 = vmtest::rawDirectory(file, vmtest::le32(file, 4));
    // Entry 5 is the model, after 256, 257, 258, 259 and 262.
    const vmtest::RawEntry model = ifd0[5];
    ASSERT_EQ(model.tag, 272u);
    // The terminator is added in the file: 64 letters give count 65, 28 date characters give 29.
    EXPECT_EQ(model.count, 65u);
    EXPECT_EQ(std::string(file.begin() + model.field, file.begin() + model.field + 65),
              std::string(64, 'M') + '\0');
    // With no profile or packet, the last entry of the first directory is 34665; the date is the
    // EXIF directory's first entry.
    const vmtest::RawEntry date = vmtest::rawDirectory(file, ifd0.back().field)[0];
    EXPECT_EQ(date.count, 29u);
    EXPECT_EQ(std::string(file.begin() + date.field, file.begin() + date.field + 29),
              std::string(28, '7') + '\0');

    vmtest::LibtiffErrors errors;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    char* text = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_MODEL, &text), 1);
    EXPECT_EQ(std::string(text), std::string(64, 'M'));
    TIFFClose(tif);
    EXPECT_FALSE(errors.any()) << errors.text();
}

TEST_F(TiffWriter, SidesBeyondSixteenBitsAreWrittenAsLong) {
    // Each side in turn goes past 65535, the largest a SHORT holds, while the other stays 1.
    for (auto [w, h] : {std::pair<int, int>{70000, 1}, {1, 70000}}) {
        std::vector<uint8_t> px(size_t(w) * h);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13);
        const Info in = info(w, h, 1, 8);
        // Rows padded to a multiple of 4 bytes: 70000 stays 70000, 1 becomes 4.
        const int stride = (w + 3) / 4 * 4;
        std::vector<uint8_t> padded(size_t(stride) * h);
        for (int y = 0; y < h; ++y) std::memcpy(&padded[size_t(y) * stride], &px[size_t(y) * w], size_t(w));
        ASSERT_EQ(vmtest::writing(path) << buf2tif(padded.data(), in.data(), stride, nullptr, Record{}.data(),
                                                   0, nullptr, path.c_str()),
                  h);
        const std::vector<uint8_t> file = vmtest::readFile(path);
        for (const vmtest::RawEntry& e : vmtest::rawDirectory(file, vmtest::le32(file, 4))) {
            // Width, length and rows per strip are LONG (type 4) only when their value exceeds
            // 65535, else SHORT (3); either way the little-endian field reads as the value, since
            // a SHORT's upper bytes are zero.
            const bool wide = (e.tag == 256 && w > 65535) || ((e.tag == 257 || e.tag == 278) && h > 65535);
            if (e.tag == 256 || e.tag == 257 || e.tag == 278) {
                EXPECT_EQ(e.type, wide ? 4u : 3u) << "tag " << e.tag;
                EXPECT_EQ(e.field, uint32_t(e.tag == 256 ? w : h)) << "tag " << e.tag;
            }
        }
        vmtest::LibtiffErrors errors;
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr) << errors.text();
        uint32_t gotW = 0, gotH = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &gotW);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &gotH);
        EXPECT_EQ(gotW, uint32_t(w));
        EXPECT_EQ(gotH, uint32_t(h));
        std::vector<uint8_t> line(static_cast<size_t>(w));
        // The last row ends the single strip; its last byte must be the last source byte.
        ASSERT_EQ(TIFFReadScanline(tif, line.data(), uint32_t(h - 1)), 1);
        EXPECT_EQ(line[size_t(w) - 1], px.back());
        TIFFClose(tif);
        EXPECT_FALSE(errors.any()) << errors.text();
    }
}

// ------------------------------------------------------------------ refusals and failures

TEST_F(TiffWriter, RefusesWhatItCannotWrite) {
    // px holds only 16 bytes, so each case has to be refused before any pixel is read.
    const uint8_t px[16] = {};
    const Record exif{};
    struct Case {
        const char* name;
        Info in;
    } cases[] = {
        {"over 4 GiB", info(70000, 70000, 3, 8)}, {"zero width", info(0, 5, 3, 8)},
        {"negative height", info(5, -1, 3, 8)},   {"five channels", info(1, 1, 5, 8)},
        {"twelve bits", info(1, 1, 3, 12)},
    };
    // Over 4 GiB: 70000 × 70000 × 3 bytes is about 14.7 × 10^9. Each refusal returns VM_ERR_FORMAT
    // and must leave no file at path.
    for (const Case& c : cases) {
        EXPECT_EQ(buf2tif(px, c.in.data(), 4, nullptr, exif.data(), 0, nullptr, path.c_str()), VM_ERR_FORMAT)
            << c.name;
        struct stat st;
        EXPECT_NE(stat(path.c_str(), &st), 0) << c.name << ": no file left behind";
    }
}

TEST_F(TiffWriter, FailedWritesAreReported) {
    const Record exif{};
    std::vector<uint8_t> px(300 * 300 * 3, 1);
    const Info small = info(2, 2, 3, 8), large = info(300, 300, 3, 8);
    // A folder that does not exist gives VM_ERR_FILE.
    EXPECT_EQ(buf2tif(px.data(), small.data(), 8, nullptr, exif.data(), 0, nullptr,
                      dir.file("no/such/x.tif").c_str()),
              VM_ERR_FILE);
    // Under a file size limit of zero the test expects VM_ERR_DIRECTORY for the 2 × 2 image and
    // VM_ERR_FORMAT for the 300 × 300 one with stride 900.
    const vmtest::FileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    EXPECT_EQ(buf2tif(px.data(), small.data(), 8, nullptr, exif.data(), 0, nullptr, path.c_str()),
              VM_ERR_DIRECTORY);
    EXPECT_EQ(buf2tif(px.data(), large.data(), 900, nullptr, exif.data(), 0, nullptr, path.c_str()),
              VM_ERR_FORMAT);
}

// ------------------------------------------------------------------ the settings packet

std::string framed(const std::string& elements) {
    return std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n") +
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n" +
           "<rdf:Description rdf:about=''\n" + "xmlns:vmtm='" + vm::tonexmp::kNamespace + "'>\n" +
           "<vmtm:Version>2.5</vmtm:Version>\n" + elements +
           "</rdf:Description>\n\n</rdf:RDF>\n</x:xmpmeta>\n";
}

TEST(ToneSettingsPacket, LocalDetail) {
    // Method 1 slots: 0 luminosity, 1 strength, 2 saturation, 3 and 4 white and black clip in
    // units of 1/20000 (1000 gives 0.05), 5 smoothing, 6 and 7 microcontrast and microsmoothing, 8
    // gamma, 9 to 11 highlight and shadow values, 12 colour temperature, 13 and 14 saturations;
    // slot 15 appears nowhere, and elements do not follow slot order.
    const Settings s = {11, 22, 33, 1000, 2000, 1, 66, 77, 50, 99, 110, 121, 5500, 133, 144, 0};
    EXPECT_EQ(vm::tonexmp::packet(1, s.data()),
              framed("<vmtm:Method>Local Detail</vmtm:Method>\n"
                     "<vmtm:Strength>22</vmtm:Strength>\n"
                     "<vmtm:ColorSaturation>33</vmtm:ColorSaturation>\n"
                     "<vmtm:Luminosity>11</vmtm:Luminosity>\n"
                     "<vmtm:WhiteClip>0.050000</vmtm:WhiteClip>\n"
                     "<vmtm:BlackClip>0.100000</vmtm:BlackClip>\n"
                     "<vmtm:Smoothing>High    </vmtm:Smoothing>\n"
                     "<vmtm:Microcontrast>66</vmtm:Microcontrast>\n"
                     "<vmtm:Microsmoothing>77</vmtm:Microsmoothing>\n"
                     "<vmtm:Gamma>1.000000</vmtm:Gamma>\n"
                     "<vmtm:HighlightsSmoothing>99</vmtm:HighlightsSmoothing>\n"
                     "<vmtm:ShadowsSmoothing>110</vmtm:ShadowsSmoothing>\n"
                     "<vmtm:ShadowsClipping>121</vmtm:ShadowsClipping>\n"
                     "<vmtm:ColorTemperature>5500</vmtm:ColorTemperature>\n"
                     "<vmtm:SaturationHighlights>133</vmtm:SaturationHighlights>\n"
                     "<vmtm:SaturationShadows>144</vmtm:SaturationShadows>\n"));
}

TEST(ToneSettingsPacket, GlobalToneAndOtherMethods) {
    // Method 2 uses slots 0 to 4, 12 and 13 only, so the 9s elsewhere never appear; white clip 3
    // becomes 3 / 20000 = 0.000150.
    const Settings s = {-5, 60, 70, 3, 0, 9, 9, 9, 9, 9, 9, 9, 6500, -20, 9, 9};
    EXPECT_EQ(vm::tonexmp::packet(2, s.data()), framed("<vmtm:Method>Global Tone</vmtm:Method>\n"
                                                       "<vmtm:Brightness>-5</vmtm:Brightness>\n"
                                                       "<vmtm:Compression>60</vmtm:Compression>\n"
                                                       "<vmtm:Contrast>70</vmtm:Contrast>\n"
                                                       "<vmtm:WhiteClip>0.000150</vmtm:WhiteClip>\n"
                                                       "<vmtm:BlackClip>0.000000</vmtm:BlackClip>\n"
                                                       "<vmtm:ColorTemperature>6500</vmtm:ColorTemperature>\n"
                                                       "<vmtm:Saturation>-20</vmtm:Saturation>\n"));
    EXPECT_EQ(vm::tonexmp::packet(3, s.data()), framed(""));
}

TEST(ToneSettingsPacket, GammaAndSmoothingTexts) {
    // Sets one slot of otherwise zero settings and returns the text inside the named element of a
    // method 1 packet.
    auto line = [](int slot, int value, const char* name) {
        Settings s{};
        s[size_t(slot)] = value;
        const std::string p = vm::tonexmp::packet(1, s.data());
        const std::string open = std::string("<vmtm:") + name + ">";
        const size_t at = p.find(open) + open.size();
        return p.substr(at, p.find('<', at) - at);
    };
    // Gamma is 2^((50 − v) / 50): 50 gives 1, 0 gives 2, 100 gives 0.5, 25 gives √2 = 1.414214.
    EXPECT_EQ(line(8, 50, "Gamma"), "1.000000");
    EXPECT_EQ(line(8, 0, "Gamma"), "2.000000");
    EXPECT_EQ(line(8, 100, "Gamma"), "0.500000");
    EXPECT_EQ(line(8, 25, "Gamma"), "1.414214");
    // Texts are blank-padded to eight characters; values beyond 0..4 take the nearest end.
    const char* texts[] = {"Very High", "High    ", "Medium  ", "Low     ", "Very Low"};
    for (int v = 0; v < 5; ++v) EXPECT_EQ(line(5, v, "Smoothing"), texts[v]);
    EXPECT_EQ(line(5, -3, "Smoothing"), "Very High") << "out of range: the nearest text";
    EXPECT_EQ(line(5, 9, "Smoothing"), "Very Low");
}

// ------------------------------------------------------------------ EXIF block in memory

TEST(WriteExifBuf, BigEndianBlockIsByteExact) {
    Record exif{};
    exif[0] = 1, exif[1] = 125, exif[5] = 400;
    setText(exif, VM_EXIF_MODEL_BYTE, "Velu Z7", 64);
    setText(exif, VM_EXIF_DATE_BYTE, "2024:05:06 07:08:09", 28);
    // E and K are the entry counts of the EXIF and first directories, X and M their out-of-entry
    // bytes (one rational plus a 20-byte date; an 8-byte model), T the date's length.
    const int E = 3, X = 8 + 20, K = 2, M = 8, T = 20;
    // base shifts every offset in the block, as though it began that far into a larger file; the
    // bytes are otherwise the same.
    for (uint32_t base : {0u, 1000u}) {
        // Exactly the block's 116 bytes, filled with 0xAB so any byte left unwritten would show.
        std::vector<uint8_t> out(8 + 2 + 12 * K + 4 + M + 2 + 12 * E + 4 + X, 0xAB);
        // First directory at 8, model at 38, EXIF directory at 46, exposure at 88, date at 96; the
        // result is base + 88.
        EXPECT_EQ(write_exif_buf(E, X, K, M, T, exif.data(), int32_t(base), out.data()),
                  int32_t(base + 96 - 8));
        Bytes e{true, {}};
        e.raw({'M', 'M'}).u16(42).u32(base + 8).u16(2);
        e.entry(272, 2, 8, base + 38).entry(34665, 4, 1, base + 46).u32(0).text("Velu Z7", 8);
        // Among the numbers only exposure and ISO are set, so the f-number and focal length get no
        // entries; ISO 400 fits in its field.
        e.u16(3).entry(33434, 5, 1, base + 88).entry(34855, 3, 1, 400).entry(36867, 2, 20, base + 96).u32(0);
        e.u32(1).u32(125).text("2024:05:06 07:08:09", 20);
        EXPECT_EQ(out, e.b) << "base " << base;
    }
}

TEST(WriteExifBuf, RefusesSizesThatDoNotDescribeTheRecord) {
    Record exif{};
    exif[5] = 100;
    std::vector<uint8_t> out(64, 0xAB);
    // Only ISO set: one EXIF entry, one first-directory entry (the EXIF pointer), no out-of-entry
    // bytes; the block is 44 bytes and the result 36.
    EXPECT_EQ(write_exif_buf(1, 0, 1, 0, 0, exif.data(), 0, out.data()), 8 + 2 + 12 + 4 + 2 + 12 + 4 - 8);
    std::vector<uint8_t> untouched(64, 0xAB);
    // Counts that disagree with the record are refused with VM_ERR_FORMAT and leave the buffer as
    // it was.
    EXPECT_EQ(write_exif_buf(0, 0, 1, 0, 0, exif.data(), 0, untouched.data()), VM_ERR_FORMAT);
    EXPECT_EQ(write_exif_buf(1, 0, 2, 0, 0, exif.data(), 0, untouched.data()), VM_ERR_FORMAT);
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0xAB));
}

}  // namespace

namespace {

TEST(TiffWriterAndReaders, ExifValuesComeBackThroughBothReaders) {
    vmtest::TempDir dir;
    const std::string path = dir.file("round.tif");
    const uint8_t px[16] = {};
    const Info in = info(2, 2, 3, 8);
    Record exif{};
    // Exposure 1/250, f-number 8/1, ISO 800, focal length 24/1, in the same slots as the writer
    // tests.
    exif[0] = 1, exif[1] = 250, exif[2] = 8, exif[3] = 1, exif[5] = 800, exif[10] = 24, exif[11] = 1;
    setText(exif, VM_EXIF_MODEL_BYTE, "Velumetric Testcam", 64);
    setText(exif, VM_EXIF_DATE_BYTE, "2024:05:06 07:08:09", 28);
    ASSERT_EQ(
        vmtest::writing(path) << buf2tif(px, in.data(), 8, nullptr, exif.data(), 0, nullptr, path.c_str()),
        2);
    Record g{}, t{};
    // getmeta and tif_exif each read the file into their own record; both must give back the slots
    // written.
    EXPECT_GT(getmeta(path.c_str(), g.data()), 0);
    EXPECT_EQ(tif_exif(path.c_str(), t.data()), 1);
    for (const Record* r : {&g, &t}) {
        for (int s : {0, 1, 2, 3, 5, 10, 11}) EXPECT_EQ((*r)[size_t(s)], exif[size_t(s)]) << "slot " << s;
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(g.data()) + VM_EXIF_MODEL_BYTE, "Velumetric Testcam");
    EXPECT_STREQ(reinterpret_cast<const char*>(g.data()) + VM_EXIF_DATE_BYTE, "2024:05:06 07:08:09")
        << "the capture date survives a save and reopen";
}

}  // namespace
