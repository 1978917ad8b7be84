/*
 * Checks the EXIF readers getmeta and tif_exif, and also constant_exif and fp2rgbe, against files
 * built in memory with TiffBuilder. cameraTiff lays out a camera-like TIFF, and inContainer can
 * wrap it in a JPEG. Each test writes the bytes through the ExifFile fixture's temporary folder
 * and inspects the int32 record that a reader fills. Records are first set to a marker value, so a
 * test can tell the slots a reader wrote from the slots it left alone. The later tests feed
 * truncated, corrupted, looping and oversized structures, and check that each reader returns one
 * of its codes, stays inside the data and does bounded work.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "test_support.h"
#include "tiff_builder.h"

using vmtest::TiffBuilder;
using vmtest::TiffTestEntry;

namespace {

using Record = std::array<int32_t, VM_EXIF_SLOTS>;
using EntryMaker = std::function<std::vector<TiffTestEntry>(const TiffBuilder&)>;

// The tag ids the readers look up. kExifIfd is the IFD0 entry whose value is patched afterwards to
// point at the EXIF directory.
constexpr uint16_t kExposureTime = 33434, kFNumber = 33437, kExifIfd = 34665, kIso = 34855,
                   kDateOriginal = 36867, kDateDigitized = 36868, kShutter = 37377, kAperture = 37378,
                   kMaxAperture = 37381, kFocal = 37386, kFpXRes = 41486, kFpUnit = 41488,
                   kExposureIndex = 41493, kFocal35 = 41989, kModel = 272;

// Holds every EXIF value the readers map to a record slot. Both dates are present and differ, so a
// reader's preference between them is visible.
std::vector<TiffTestEntry> fullExif(const TiffBuilder& b) {
    return {b.rationalE(kExposureTime, 10, 2500),
            b.rationalE(kFNumber, 28, 10),
            b.shortE(kIso, 200),
            b.asciiE(kDateOriginal, "2001:01:01 00:00:00"),
            b.asciiE(kDateDigitized, "2023:07:14 18:30:05"),
            b.rationalE(kFocal, 50, 1),
            b.rationalE(kFpXRes, 4000, 1),
            b.shortE(kFpUnit, 2),
            b.shortE(kFocal35, 75)};
}

// A camera-like TIFF structure: IFD0 with image entries, the model and the
// ExifIFD pointer, the EXIF IFD, a thumbnail IFD1, and room at the end.
std::vector<uint8_t> cameraTiff(bool big, const EntryMaker& exifEntries,
                                const std::string& model = "Velu Cam X100") {
    // A true `big` gives the big-endian layout, which inContainer picks for JpegBE and TiffBE.
    TiffBuilder b(big);
    b.pad(12, 0x40);  // a 2x2 RGB strip at offset 8
    std::vector<TiffTestEntry> ifd0 = {b.shortE(256, 2), b.shortE(257, 2), b.shortsE(258, {8, 8, 8}),
                                       b.shortE(259, 1), b.shortE(262, 2)};
    // An empty model omits the entry, so the ExifIFD pointer pushed below stays the last entry
    // either way.
    if (!model.empty()) ifd0.push_back(b.asciiE(kModel, model));
    ifd0.insert(ifd0.end(), {b.longE(273, 8), b.shortE(277, 3), b.shortE(278, 2), b.longE(279, 12),
                             b.longE(kExifIfd, 0)});
    const uint32_t i0 = b.addIfd(ifd0);
    b.setFirstIfd(i0);
    // The ExifIFD pointer went in last with a placeholder 0. Once the EXIF directory's offset is
    // known, setEntryField patches entry ifd0.size() - 1 with it.
    const uint32_t exif = b.addIfd(exifEntries(b));
    b.setEntryField(i0, ifd0.size() - 1, exif);
    // A small second directory is chained after IFD0, so a reader walking the chain meets a
    // directory with no EXIF pointer after the one that has it.
    const uint32_t i1 = b.addIfd({b.shortE(256, 1), b.shortE(257, 1), b.shortE(259, 6), b.longE(513, 0)});
    b.setNextIfd(i0, i1);
    b.pad(32);
    return b.bytes;
}

enum class Container { JpegLE, JpegBE, TiffLE, TiffBE };

// The JPEG variants wrap the TIFF bytes in an EXIF segment behind a JFIF APP0 at 72 by 72. The
// TIFF variants return the bytes as they are.
std::vector<uint8_t> inContainer(Container c, const EntryMaker& exif,
                                 const std::string& model = "Velu Cam X100") {
    const bool big = c == Container::JpegBE || c == Container::TiffBE;
    std::vector<uint8_t> tiff = cameraTiff(big, exif, model);
    if (c == Container::JpegLE || c == Container::JpegBE)
        return vmtest::jpegWithExif(tiff, vmtest::jfifApp0(72, 72));
    return tiff;
}

bool isTiff(Container c) {
    return c == Container::TiffLE || c == Container::TiffBE;
}

// Sets every slot to v, a marker that shows afterwards which slots a reader wrote.
Record filled(int32_t v) {
    Record r;
    r.fill(v);
    return r;
}

// Reads at most len bytes from byte offset `byte` of the record and stops at the first NUL. A
// field filled to its full length with no terminator therefore still comes back whole.
std::string text(const Record& r, int byte, int len) {
    const char* p = reinterpret_cast<const char*>(r.data()) + byte;
    return std::string(p, strnlen(p, size_t(len)));
}

// Gives each test a temporary folder. write stores the data there under `name` and returns the
// path that is handed to the readers.
class ExifFile : public ::testing::Test {
protected:
    vmtest::TempDir dir;
    std::string write(const std::vector<uint8_t>& data, const std::string& name = "img") {
        const std::string p = dir.file(name);
        vmtest::writeFile(p, data);
        return p;
    }
};

// ------------------------------------------------------------------ values

class ExifContainers : public ExifFile, public ::testing::WithParamInterface<Container> {};

// On success getmeta returns the file's size. EV1000 and the curve flag come back 0 although the
// file holds no such values, and slot 7 shows that slots with no meaning stay untouched.
TEST_P(ExifContainers, GetmetaReadsEveryValue) {
    const std::vector<uint8_t> data = inContainer(GetParam(), fullExif);
    Record r = filled(-7);
    EXPECT_EQ(getmeta(write(data).c_str(), r.data()), int32_t(data.size()));
    EXPECT_EQ(r[VM_EXIF_EXPTIME_NUM], 10);
    EXPECT_EQ(r[VM_EXIF_EXPTIME_DEN], 2500);
    EXPECT_EQ(r[VM_EXIF_FNUMBER_NUM], 28);
    EXPECT_EQ(r[VM_EXIF_FNUMBER_DEN], 10);
    EXPECT_EQ(r[VM_EXIF_EV1000], 0);
    EXPECT_EQ(r[VM_EXIF_ISO], 200);
    EXPECT_EQ(r[VM_EXIF_CURVE_FLAG], 0);
    EXPECT_EQ(r[VM_EXIF_FOCAL_NUM], 50);
    EXPECT_EQ(r[VM_EXIF_FOCAL_DEN], 1);
    EXPECT_EQ(r[VM_EXIF_FOCAL35], 75);
    EXPECT_EQ(r[VM_EXIF_FPXRES_NUM], 4000);
    EXPECT_EQ(r[VM_EXIF_FPXRES_DEN], 1);
    EXPECT_EQ(r[VM_EXIF_FPUNIT], 2);
    EXPECT_EQ(r[7], -7) << "unused slots stay";
    // VM_EXIF_MODEL_BYTE and VM_EXIF_DATE_BYTE are byte offsets into the record, not slot indexes.
    EXPECT_EQ(text(r, VM_EXIF_MODEL_BYTE, 64), "Velu Cam X100");
    EXPECT_EQ(text(r, VM_EXIF_DATE_BYTE, 20), "2023:07:14 18:30:05")
        << "the digitized date, not the original";
    EXPECT_EQ(r[37], -7) << "date bytes past the 20 the reader fills stay";
}

// The second case lists the digitized date before the original, so the digitized date must win
// whatever its position. The first case shows the original date used alone.
TEST_P(ExifContainers, GetmetaTakesTheOriginalDateWhenNoDigitizedDateIsThere) {
    struct Case {
        std::vector<std::pair<uint16_t, const char*>> dates;
        const char* expected;
    };
    const Case cases[] = {
        {{{kDateOriginal, "2001:01:01 00:00:00"}}, "2001:01:01 00:00:00"},
        {{{kDateDigitized, "2023:07:14 18:30:05"}, {kDateOriginal, "2001:01:01 00:00:00"}},
         "2023:07:14 18:30:05"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = inContainer(GetParam(), [&](const TiffBuilder& b) {
            std::vector<TiffTestEntry> e;
            for (auto& d : c.dates) e.push_back(b.asciiE(d.first, d.second));
            return e;
        });
        Record r = filled(0);
        ASSERT_GT(getmeta(write(data).c_str(), r.data()), 0);
        EXPECT_EQ(text(r, VM_EXIF_DATE_BYTE, 20), c.expected);
    }
}

// Only TIFF containers are accepted. For a JPEG, tif_exif returns VM_ERR_READ and leaves the
// record exactly as it was.
TEST_P(ExifContainers, TifExifReadsNumbersAndLeavesTextsAlone) {
    if (!isTiff(GetParam())) {
        Record r = filled(9);
        EXPECT_EQ(tif_exif(write(inContainer(GetParam(), fullExif)).c_str(), r.data()), VM_ERR_READ);
        EXPECT_EQ(r, filled(9));
        return;
    }
    // With a TIFF, tif_exif returns 1 and fills the numeric slots. It leaves EV1000, the curve
    // flag and every slot from 16 on, where the texts live, untouched.
    Record r = filled(0x5A5A5A5A);
    EXPECT_EQ(tif_exif(write(inContainer(GetParam(), fullExif)).c_str(), r.data()), 1);
    EXPECT_EQ(r[VM_EXIF_EXPTIME_NUM], 10);
    EXPECT_EQ(r[VM_EXIF_EXPTIME_DEN], 2500);
    EXPECT_EQ(r[VM_EXIF_FNUMBER_NUM], 28);
    EXPECT_EQ(r[VM_EXIF_FNUMBER_DEN], 10);
    EXPECT_EQ(r[VM_EXIF_ISO], 200);
    EXPECT_EQ(r[VM_EXIF_FOCAL_NUM], 50);
    EXPECT_EQ(r[VM_EXIF_FOCAL35], 75);
    EXPECT_EQ(r[VM_EXIF_FPXRES_NUM], 4000);
    EXPECT_EQ(r[VM_EXIF_FPUNIT], 2);
    EXPECT_EQ(r[VM_EXIF_EV1000], 0x5A5A5A5A);
    EXPECT_EQ(r[VM_EXIF_CURVE_FLAG], 0x5A5A5A5A);
    for (int s = 16; s < VM_EXIF_SLOTS; ++s) EXPECT_EQ(r[s], 0x5A5A5A5A) << "text slot " << s;
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, ExifContainers,
                         ::testing::Values(Container::JpegLE, Container::JpegBE, Container::TiffLE,
                                           Container::TiffBE));

// One APEX shutter speed value num/den, with the exposure time each reader must derive from it.
// getmeta gives whole numbers as N/1 or 1/N; tif_exif gives thousandths of a second, or millionths
// below 1/1000 s.
struct ShutterCase {
    int32_t num, den;
    int32_t getmetaNum, getmetaDen;  // 0, 0: absent
    int32_t tifNum, tifDen;
};

class ShutterSpeed : public ExifFile, public ::testing::WithParamInterface<ShutterCase> {};

// Only ISO and ShutterSpeedValue are given, so slots 0 and 1 must come from 2^-v. getmeta reads a
// little-endian JPEG and tif_exif a big-endian TIFF, which covers both byte orders.
TEST_P(ShutterSpeed, DerivesExposureTimeInEachReadersWay) {
    const ShutterCase c = GetParam();
    auto exif = [&](const TiffBuilder& b) {
        return std::vector<TiffTestEntry>{b.shortE(kIso, 100), b.srationalE(kShutter, c.num, c.den)};
    };
    Record g{}, t{};
    ASSERT_GT(getmeta(write(inContainer(Container::JpegLE, exif), "a.jpg").c_str(), g.data()), 0);
    EXPECT_EQ(g[0], c.getmetaNum);
    EXPECT_EQ(g[1], c.getmetaDen);
    ASSERT_EQ(tif_exif(write(inContainer(Container::TiffBE, exif), "a.tif").c_str(), t.data()), 1);
    EXPECT_EQ(t[0], c.tifNum);
    EXPECT_EQ(t[1], c.tifDen);
}

// v = -3/2 gives 2^1.5 = 2.828 s, which getmeta rounds to 3/1 and tif_exif stores as 2828/1000. v
// = 8 gives 1/256 s = 3.906 ms, stored as 3/1000. v = 12 gives 1/4096 s, stored as 244 millionths.
INSTANTIATE_TEST_SUITE_P(
    Apex, ShutterSpeed,
    ::testing::Values(ShutterCase{8, 1, 1, 256, 3, 1000},         // 1/256 s
                      ShutterCase{-1, 1, 2, 1, 2000, 1000},       // 2 s
                      ShutterCase{-3, 2, 3, 1, 2828, 1000},       // 2.83 s rounds up to 3
                      ShutterCase{-5, 4, 2, 1, 2378, 1000},       // 2.38 s rounds down to 2
                      ShutterCase{5, 0, 1, 32, 31, 1000},         // denominator 0: the numerator alone
                      ShutterCase{0, 1, 0, 0, 0, 0},              // v = 0 gives no time
                      ShutterCase{12, 1, 1, 4096, 244, 1000000},  // shorter than 1/1000 s: in millionths
                      ShutterCase{100, 1, 0, 0, 0, 0},            // far too short for either form
                      ShutterCase{-100, 1, 0, 0, 0, 0}));         // far too long to count

// When both ExposureTime and ShutterSpeedValue are present, both readers keep ExposureTime's 1/60
// rather than the 1/256 the speed value would give.
TEST_F(ExifFile, ExposureTimeWinsOverShutterSpeed) {
    auto exif = [](const TiffBuilder& b) {
        return std::vector<TiffTestEntry>{b.rationalE(kExposureTime, 1, 60), b.srationalE(kShutter, 8, 1)};
    };
    Record g{}, t{};
    getmeta(write(inContainer(Container::TiffLE, exif)).c_str(), g.data());
    tif_exif(write(inContainer(Container::TiffLE, exif)).c_str(), t.data());
    EXPECT_EQ(std::make_pair(g[0], g[1]), std::make_pair(1, 60));
    EXPECT_EQ(std::make_pair(t[0], t[1]), std::make_pair(1, 60));
}

// One ISO scenario: the entries in file order, and the ISO each reader must report.
struct IsoCase {
    const char* name;
    std::vector<std::array<uint32_t, 3>> entries;  // tag, numerator or value, denominator
    int32_t iso;
};

// ExposureIndex's quotient is used when there is no ISO entry: 400/3 gives 133, truncated, and a
// zero denominator falls back to the numerator, 800. An ISO entry wins whether it comes before or
// after the index. With neither entry the result is 0.
TEST_F(ExifFile, IsoSpeedAndExposureIndex) {
    const IsoCase cases[] = {
        {"index only", {{kExposureIndex, 400, 3}}, 133},
        {"index over zero", {{kExposureIndex, 800, 0}}, 800},
        {"ISO wins", {{kIso, 100, 0}, {kExposureIndex, 400, 3}}, 100},
        {"ISO wins from after", {{kExposureIndex, 400, 1}, {kIso, 250, 0}}, 250},
        {"neither", {}, 0},
    };
    for (const IsoCase& c : cases) {
        auto exif = [&](const TiffBuilder& b) {
            std::vector<TiffTestEntry> e;
            for (const auto& t : c.entries)
                e.push_back(t[0] == kIso ? b.shortE(kIso, t[1]) : b.rationalE(uint16_t(t[0]), t[1], t[2]));
            return e;
        };
        // getmeta is checked on a big-endian JPEG and on a little-endian TIFF. tif_exif is checked
        // only on the TIFF, since it refuses JPEGs.
        for (Container k : {Container::JpegBE, Container::TiffLE}) {
            Record g{};
            getmeta(write(inContainer(k, exif)).c_str(), g.data());
            EXPECT_EQ(g[VM_EXIF_ISO], c.iso) << c.name << " getmeta";
            if (isTiff(k)) {
                Record t{};
                tif_exif(write(inContainer(k, exif)).c_str(), t.data());
                EXPECT_EQ(t[VM_EXIF_ISO], c.iso) << c.name << " tif_exif";
            }
        }
    }
}

// APEX aperture values become f-numbers in tenths. Av 6 gives 2^(6/2) = 8, stored as 80/10; Av 5
// gives 2^2.5 = 5.657, stored as 57/10. The first of ApertureValue and MaxApertureValue met is
// used, FNumber wins over both, and a zero denominator leaves 0/0.
TEST_F(ExifFile, ApertureValueStandsInForAMissingFNumber) {
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 3>> entries;
        int32_t num, den;
    } cases[] = {
        {"aperture f/8", {{kAperture, 6, 1}}, 80, 10},
        {"max aperture f/2", {{kMaxAperture, 2, 1}}, 20, 10},
        {"f/5.6 as APEX 5", {{kAperture, 5, 1}}, 57, 10},
        {"first one met", {{kAperture, 6, 1}, {kMaxAperture, 2, 1}}, 80, 10},
        {"FNumber wins", {{kFNumber, 56, 10}, {kAperture, 6, 1}}, 56, 10},
        {"zero denominator", {{kAperture, 6, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        auto exif = [&](const TiffBuilder& b) {
            std::vector<TiffTestEntry> e;
            for (const auto& t : c.entries) e.push_back(b.rationalE(uint16_t(t[0]), t[1], t[2]));
            return e;
        };
        Record g{}, t{};
        getmeta(write(inContainer(Container::TiffLE, exif)).c_str(), g.data());
        tif_exif(write(inContainer(Container::TiffLE, exif)).c_str(), t.data());
        EXPECT_EQ(std::make_pair(g[2], g[3]), std::make_pair(c.num, c.den)) << c.name;
        EXPECT_EQ(std::make_pair(t[2], t[3]), std::make_pair(c.num, c.den)) << c.name;
    }
}

// A 70-character model fills all 64 model bytes with no terminator, and the date that follows in
// the record still reads correctly.
TEST_F(ExifFile, LongModelFillsAllSixtyFourBytes) {
    const std::string model(70, 'M');
    Record r = filled(0x11111111);
    getmeta(write(inContainer(Container::JpegLE, fullExif, model)).c_str(), r.data());
    const char* bytes = reinterpret_cast<const char*>(r.data());
    EXPECT_EQ(std::string(bytes + VM_EXIF_MODEL_BYTE, 64), std::string(64, 'M'));
    EXPECT_EQ(text(r, VM_EXIF_DATE_BYTE, 20), "2023:07:14 18:30:05");
}

// "D7X" plus its NUL takes four bytes, which fits in the entry's own value field instead of behind
// an offset. This checks that inline form in big-endian order.
TEST_F(ExifFile, ShortModelSitsInItsEntry) {
    Record r{};
    getmeta(write(inContainer(Container::TiffBE, fullExif, "D7X")).c_str(), r.data());
    EXPECT_EQ(text(r, VM_EXIF_MODEL_BYTE, 64), "D7X");
}

// A first read fills every group. A JPEG without EXIF then returns its size and zeroes slots 0
// through the curve flag, including the values set by hand, and also the model and date slots 16
// to 36. The focal and focal-plane slots keep the first file's values.
TEST_F(ExifFile, JpegWithoutExifClearsRowAndTextsButKeepsFocalSlots) {
    Record r{};
    getmeta(write(inContainer(Container::JpegLE, fullExif), "first.jpg").c_str(), r.data());
    ASSERT_EQ(text(r, VM_EXIF_DATE_BYTE, 20), "2023:07:14 18:30:05");
    r[VM_EXIF_EV1000] = 1500;
    r[VM_EXIF_CURVE_FLAG] = 2;
    // An empty TIFF yields a JPEG that carries no EXIF, only its APP0 at 300 dpi.
    const std::vector<uint8_t> plain = vmtest::jpegWithExif({}, vmtest::jfifApp0(300, 300));
    EXPECT_EQ(getmeta(write(plain, "plain.jpg").c_str(), r.data()), int32_t(plain.size()));
    for (int s = 0; s <= VM_EXIF_CURVE_FLAG; ++s) EXPECT_EQ(r[s], 0) << "slot " << s;
    EXPECT_EQ(r[VM_EXIF_FOCAL_NUM], 50);
    EXPECT_EQ(r[VM_EXIF_FPUNIT], 2);
    for (int s = 16; s < 16 + 16 + 5; ++s) EXPECT_EQ(r[s], 0) << "model and date bytes, slot " << s;
}

TEST_F(ExifFile, JpegMarkersAreWalkedToTheExifSegment) {
    // JFIF densities whose bytes look like APP1, start of scan or end of
    // image, and segments before the EXIF one, hide nothing.
    const std::vector<uint8_t> tiff = cameraTiff(false, fullExif);
    // Inserts a segment with the given marker right after the first two bytes, ahead of APP0. Its
    // big-endian length counts the two length bytes plus the payload, so a 3-byte payload gives 00
    // 05.
    auto withSegmentFirst = [&](uint8_t marker, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> j = vmtest::jpegWithExif(tiff, vmtest::jfifApp0(300, 300));
        const size_t len = payload.size() + 2;
        std::vector<uint8_t> segment = {0xFF, marker, uint8_t(len >> 8), uint8_t(len)};
        segment.insert(segment.end(), payload.begin(), payload.end());
        j.insert(j.begin() + 2, segment.begin(), segment.end());
        return j;
    };
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t exposureDen;
    } cases[] = {
        {"plain APP0", vmtest::jpegWithExif(tiff, vmtest::jfifApp0(72, 72)), 2500},
        {"225 dpi (0xE1) in APP0", vmtest::jpegWithExif(tiff, vmtest::jfifApp0(225, 225)), 2500},
        {"218 dpi (0xDA) in APP0", vmtest::jpegWithExif(tiff, vmtest::jfifApp0(218, 218)), 2500},
        {"217 dpi (0xD9) in APP0", vmtest::jpegWithExif(tiff, vmtest::jfifApp0(217, 217)), 2500},
        {"XMP APP1 first", withSegmentFirst(0xE1, std::vector<uint8_t>(xmp.begin(), xmp.end())), 2500},
        {"0xE1 bytes in a comment", withSegmentFirst(0xFE, {0xE1, 0xE1, 0xFF, 0xE1}), 2500},
        {"start of scan before EXIF", withSegmentFirst(0xDA, {0, 1, 2}), 0},
        {"not a JPEG", std::vector<uint8_t>(40, 0xE1), 0},
    };
    // Every case returns the file size and prints nothing. A start of scan before the EXIF segment
    // ends the marker walk, so the exposure stays 0. The 40 bytes of 0xE1 are not taken as a JPEG
    // at all.
    for (const Case& c : cases) {
        Record r{};
        const std::string p = write(c.file);
        vmtest::CapturedStderr captured;
        EXPECT_EQ(getmeta(p.c_str(), r.data()), int32_t(c.file.size())) << c.name;
        EXPECT_EQ(captured.text(), "") << c.name;
        EXPECT_EQ(r[VM_EXIF_EXPTIME_DEN], c.exposureDen) << c.name;
        if (c.exposureDen) {
            EXPECT_EQ(r[VM_EXIF_ISO], 200) << c.name;
        }
    }
}

// A missing file returns VM_ERR_FILE and prints "can't open" with the path. It zeroes slots 0 to 6
// and leaves every other slot at 3.
TEST_F(ExifFile, GetmetaFailuresClearOnlyTheExposureRow) {
    Record r = filled(3);
    const std::string missing = dir.file("missing.jpg");
    vmtest::CapturedStderr captured;
    EXPECT_EQ(getmeta(missing.c_str(), r.data()), VM_ERR_FILE);
    EXPECT_EQ(captured.text(), "can't open " + missing + "\n");
    for (int s = 0; s < VM_EXIF_SLOTS; ++s) EXPECT_EQ(r[s], s <= 6 ? 0 : 3) << "slot " << s;
}

// An empty file is not an open failure. getmeta returns its size, 0, clears slots 0 to 6 and
// writes the model as zeros, while the focal slot keeps 4. tif_exif returns VM_ERR_READ and
// changes nothing.
TEST_F(ExifFile, EmptyFile) {
    Record r = filled(4);
    EXPECT_EQ(getmeta(write({}).c_str(), r.data()), 0);
    for (int s = 0; s <= 6; ++s) EXPECT_EQ(r[s], 0);
    EXPECT_EQ(r[VM_EXIF_FOCAL_NUM], 4);
    EXPECT_EQ(r[16], 0) << "model written as zeros";
    Record t = filled(4);
    EXPECT_EQ(tif_exif(write({}).c_str(), t.data()), VM_ERR_READ);
    EXPECT_EQ(t, filled(4));
}

// tif_exif reports a missing file as VM_ERR_FILE. It refuses the builder's file made with 43 as
// VM_ERR_FORMAT and leaves the record unchanged. getmeta reads the same bytes as a file without
// EXIF and returns its size.
TEST_F(ExifFile, TifExifRefusals) {
    Record r = filled(8);
    EXPECT_EQ(tif_exif(dir.file("missing.tif").c_str(), r.data()), VM_ERR_FILE);
    TiffBuilder b(false, 43);
    b.addIfd({b.shortE(kIso, 100)});
    b.setFirstIfd(8);
    EXPECT_EQ(tif_exif(write(b.bytes).c_str(), r.data()), VM_ERR_FORMAT);
    EXPECT_EQ(r, filled(8));
    Record g{};
    EXPECT_EQ(getmeta(write(b.bytes).c_str(), g.data()), int32_t(b.size())) << "getmeta takes it as no EXIF";
}

// An IFD0 of 255 entries ends the chain walk, so only exifA's ISO 100 is read. With 254 entries
// the walk goes on to IFD1, whose EXIF directory overwrites the ISO with 800 and adds 1/8 s.
TEST_F(ExifFile, DirectoryOfExactly255EntriesEndsTheWalk) {
    for (int entries : {255, 254}) {
        TiffBuilder b(true);
        std::vector<TiffTestEntry> ifd0;
        for (int i = 0; i < entries - 1; ++i) ifd0.push_back(b.shortE(uint16_t(40000 + i), 1));
        ifd0.push_back(b.longE(kExifIfd, 0));
        const uint32_t i0 = b.addIfd(ifd0);
        b.setFirstIfd(i0);
        const uint32_t exifA = b.addIfd({b.shortE(kIso, 100)});
        b.setEntryField(i0, ifd0.size() - 1, exifA);
        const uint32_t i1 = b.addIfd({b.longE(kExifIfd, 0)});
        b.setNextIfd(i0, i1);
        const uint32_t exifB = b.addIfd({b.rationalE(kExposureTime, 1, 8), b.shortE(kIso, 800)});
        b.setEntryField(i1, 0, exifB);
        Record r{};
        ASSERT_EQ(tif_exif(write(b.bytes).c_str(), r.data()), 1);
        EXPECT_EQ(r[VM_EXIF_ISO], entries == 255 ? 100 : 800) << entries << " entries";
        EXPECT_EQ(r[VM_EXIF_EXPTIME_DEN], entries == 255 ? 0 : 8) << entries << " entries";
    }
}

// constant_exif keeps a pair in `kept` (slots 0–1, slots 2–3) or slot 5 only when `other` stores
// the same numbers; otherwise it zeroes them. 1/100 against 10/1000 counts as different although
// the two are equal in value. It returns 1.
TEST(ConstantExif, KeepsOnlySharedStoredValues) {
    struct Case {
        const char* name;
        std::array<int32_t, 5> kept, other, result;  // slots 0, 1, 2, 3, 5
    } cases[] = {
        {"all equal", {1, 100, 8, 1, 200}, {1, 100, 8, 1, 200}, {1, 100, 8, 1, 200}},
        {"equal times stored apart", {1, 100, 8, 1, 200}, {10, 1000, 8, 1, 200}, {0, 0, 8, 1, 200}},
        {"denominator differs", {1, 100, 8, 1, 200}, {1, 125, 8, 1, 200}, {0, 0, 8, 1, 200}},
        {"f-number differs", {1, 100, 8, 1, 200}, {1, 100, 56, 10, 200}, {1, 100, 0, 0, 200}},
        {"ISO differs", {1, 100, 8, 1, 200}, {1, 100, 8, 1, 400}, {1, 100, 8, 1, 0}},
    };
    for (const Case& c : cases) {
        // The slots outside the five compared start at 77 and 66, so any write to them, such as to
        // slot 4 or the focal slot, would show.
        Record kept = filled(77), other = filled(66);
        const int slots[5] = {0, 1, 2, 3, 5};
        for (int i = 0; i < 5; ++i) {
            kept[slots[i]] = c.kept[i];
            other[slots[i]] = c.other[i];
        }
        EXPECT_EQ(constant_exif(kept.data(), other.data()), 1);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(kept[slots[i]], c.result[i]) << c.name << " slot " << slots[i];
        EXPECT_EQ(kept[VM_EXIF_FOCAL_NUM], 77) << c.name;
        EXPECT_EQ(kept[4], 77) << c.name;
    }
}

// ------------------------------------------------------------------ malformed files

TEST_F(ExifFile, ValuesOutsideTheFileAreIgnored) {
    // Each bad entry's value lies past the end of the file or overflows 32-bit arithmetic; for
    // example, 0xFFFFFFFC plus 20 date bytes wraps to 16. The readers skip these, leaving
    // exposure, f-number and date at 0, and still read the good ISO and focal entries beside them.
    auto exif = [](const TiffBuilder& b) {
        return std::vector<TiffTestEntry>{
            b.fieldE(kExposureTime, 5, 1, 0xFFFFFFF0),  // rational far past the end
            b.fieldE(kFNumber, 5, 1, 0x7FFFFFFF),
            b.shortE(kIso, 160),
            b.fieldE(kDateDigitized, 2, 20, 0xFFFFFFFC),  // date wrapping around
            b.fieldE(kShutter, 10, 1, 0xFFFFFFFF),
            b.fieldE(kExposureIndex, 5, 1, 0x80000000),
            b.rationalE(kFocal, 35, 1),
        };
    };
    for (Container k : {Container::JpegLE, Container::JpegBE, Container::TiffLE, Container::TiffBE}) {
        Record r{};
        const std::vector<uint8_t> data = inContainer(k, exif);
        EXPECT_EQ(getmeta(write(data).c_str(), r.data()), int32_t(data.size()));
        EXPECT_EQ(r[VM_EXIF_EXPTIME_DEN], 0);
        EXPECT_EQ(r[VM_EXIF_FNUMBER_DEN], 0);
        EXPECT_EQ(r[VM_EXIF_ISO], 160);
        EXPECT_EQ(r[VM_EXIF_FOCAL_NUM], 35);
        EXPECT_EQ(r[32], 0) << "no date";
        if (isTiff(k)) {
            Record t{};
            EXPECT_EQ(tif_exif(write(data).c_str(), t.data()), 1);
            EXPECT_EQ(t[VM_EXIF_EXPTIME_DEN], 0);
            EXPECT_EQ(t[VM_EXIF_ISO], 160);
            EXPECT_EQ(t[VM_EXIF_FOCAL_NUM], 35);
        }
    }
}

// IFD0 and IFD1 name each other next, or IFD0 names itself, and the EXIF directory names itself.
// Both readers must still stop and report ISO 640 from the EXIF directory.
TEST_F(ExifFile, LoopingDirectoryChainsEnd) {
    // IFD0 -> IFD1 -> IFD0 ..., and a directory that names itself next.
    for (bool selfLoop : {false, true}) {
        TiffBuilder b(false);
        const uint32_t i0 = b.addIfd({b.longE(kExifIfd, 0)});
        b.setFirstIfd(i0);
        const uint32_t exif = b.addIfd({b.shortE(kIso, 640), b.rationalE(kExposureTime, 1, 30)});
        b.setEntryField(i0, 0, exif);
        const uint32_t i1 = b.addIfd({b.longE(kExifIfd, exif)});
        b.setNextIfd(i0, selfLoop ? i0 : i1);
        if (!selfLoop) b.setNextIfd(i1, i0);
        b.setNextIfd(exif, exif);
        b.pad(32);
        Record t{}, g{};
        EXPECT_EQ(tif_exif(write(b.bytes).c_str(), t.data()), 1);
        EXPECT_EQ(t[VM_EXIF_ISO], 640);
        EXPECT_EQ(t[VM_EXIF_EXPTIME_DEN], 30);
        EXPECT_EQ(getmeta(write(b.bytes).c_str(), g.data()), int32_t(b.size()));
        EXPECT_EQ(g[VM_EXIF_ISO], 640);
    }
}

// IFD0's count bytes are set to 0xFF 0xFF, claiming far more entries than the file holds. tif_exif
// still returns 1 but reads no ISO, and getmeta returns the file size.
TEST_F(ExifFile, HugeEntryCountsInShortFiles) {
    for (bool big : {false, true}) {
        TiffBuilder b(big);
        const uint32_t i0 = b.addIfd({b.longE(kExifIfd, 0), b.shortE(kIso, 100)});
        b.setFirstIfd(i0);
        b.bytes[i0] = 0xFF;  // 65535 or 65280 entries in a file of a few dozen bytes
        b.bytes[i0 + 1] = 0xFF;
        Record t{}, g{};
        EXPECT_EQ(tif_exif(write(b.bytes).c_str(), t.data()), 1);
        EXPECT_EQ(getmeta(write(b.bytes).c_str(), g.data()), int32_t(b.size()));
        EXPECT_EQ(t[VM_EXIF_ISO], 0);
    }
}

// Every cut of a valid file and many corrupted copies: each reader answers
// with one of its codes and stays inside the data (the sanitizer build checks).
TEST_F(ExifFile, TruncatedAndCorruptedFilesNeverReadOutside) {
    // A JPEG and both TIFF byte orders, each cut at every length from 0 up to its full size.
    const std::vector<std::vector<uint8_t>> originals = {inContainer(Container::JpegLE, fullExif),
                                                         inContainer(Container::TiffBE, fullExif),
                                                         inContainer(Container::TiffLE, fullExif)};
    const std::string path = dir.file("cut");
    vmtest::CapturedStderr complaints;  // the scan's about cut headers
    for (const auto& original : originals) {
        for (size_t len = 0; len <= original.size(); ++len) {
            std::vector<uint8_t> cut(original.begin(), original.begin() + long(len));
            vmtest::writeFile(path, cut);
            Record r{};
            // getmeta returns the cut length for every prefix, 0 included.
            EXPECT_EQ(getmeta(path.c_str(), r.data()), int32_t(len));
            const int32_t t = tif_exif(path.c_str(), r.data());
            EXPECT_TRUE(t == 1 || t == VM_ERR_READ || t == VM_ERR_FORMAT) << t;
        }
    }
    // A fixed seed makes the 3000 corrupted copies the same on every run, so a failure can be
    // replayed.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> data = originals[size_t(round) % originals.size()];
        // Each round changes 1 to 6 bytes of one original, taking the originals in turn. A byte
        // becomes either a random value or the old byte with its top bit flipped.
        const int changes = 1 + int(next() % 6);
        for (int i = 0; i < changes; ++i) {
            const size_t at = next() % data.size();
            data[at] = (next() & 1) ? uint8_t(next() >> 24) : uint8_t(data[at] ^ 0x80);
        }
        vmtest::writeFile(path, data);
        Record r{};
        EXPECT_EQ(getmeta(path.c_str(), r.data()), int32_t(data.size()));
        const int32_t t = tif_exif(path.c_str(), r.data());
        EXPECT_TRUE(t == 1 || t == VM_ERR_READ || t == VM_ERR_FORMAT) << t;
    }
    // The captured complaints are read and dropped; only return codes and memory access are
    // checked.
    complaints.text();
}

}  // namespace

namespace {

// Thousands of distinct directories of 65535 entries each, overlapping in a
// file of under a megabyte: directory k at 8 + 4k names directory k + 1 next.
std::vector<uint8_t> overlappingDirectories(int count) {
    // Every count read from the 0xFF fill claims 65535 entries, so a table is 2 + 12 * 65535 =
    // 786422 bytes. Directory k's next offset sits at 8 + 4k + 786422. For 4000 directories the
    // file is 8 + 786422 + 16000 + 16 = 802446 bytes.
    const size_t first = 8, table = 2 + 12 * 65535;
    std::vector<uint8_t> file(first + table + 4 * size_t(count) + 16, 0xFF);
    // A little-endian header that names the first directory at offset 8.
    const uint8_t head[8] = {'I', 'I', 42, 0, uint8_t(first), 0, 0, 0};
    std::memcpy(file.data(), head, 8);
    for (int k = 0; k < count; ++k) {
        // The last directory's next offset is 0, which ends the chain.
        const uint32_t next = k + 1 < count ? uint32_t(first + 4 * (k + 1)) : 0;
        for (int b = 0; b < 4; ++b) file[first + 4 * size_t(k) + table + b] = uint8_t(next >> (8 * b));
    }
    return file;
}

// The processor time this thread has taken: what a call costs, however
// busy or slow the machine.
double threadSeconds() {
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, and the seconds and
    // nanoseconds are summed into seconds.
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TEST_F(ExifFile, OverlappingDirectoriesCostBoundedWork) {
    // Both stream readers walk such chains; each stops after a bounded
    // number of entries, which 16 directories of 65535 just stay below. So a
    // chain of 4000 costs about what one of 16 costs; walking it all would
    // cost 250 times as much. Compared on this machine, in processor time.
    const std::string bound = write(overlappingDirectories(16), "bound");
    const std::string chain = write(overlappingDirectories(4000), "chain");
    Record r{};
    float stats[3];
    std::vector<uint8_t> rgbe(16);
    // Measures one call's processor time on this thread.
    const auto cost = [](const std::function<void()>& call) {
        const double start = threadSeconds();
        call();
        return threadSeconds() - start;
    };
    const double exifBound = cost([&] { tif_exif(bound.c_str(), r.data()); });
    const double exifChain = cost([&] { EXPECT_EQ(tif_exif(chain.c_str(), r.data()), 1); });
    // The chain may cost five times the bounded file plus 20 ms, far below the 250-fold cost a
    // full walk would take.
    EXPECT_LT(exifChain, 5 * exifBound + 0.02) << "tif_exif";
    // fp2rgbe gets a 2 by 2 size and 16 output bytes. On the chain file it must return
    // VM_ERR_FORMAT.
    const double floatBound = cost([&] { fp2rgbe(bound.c_str(), 2, 2, stats, rgbe.data()); });
    const double floatChain =
        cost([&] { EXPECT_EQ(fp2rgbe(chain.c_str(), 2, 2, stats, rgbe.data()), VM_ERR_FORMAT); });
    EXPECT_LT(floatChain, 5 * floatBound + 0.02) << "fp2rgbe";
}

}  // namespace
