#include <OpenEXR/ImfRgbaFile.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Velumetric25Lib.h"
#include "capped_threads.h"
#include "child_process.h"
#include "child_wait.h"
#include "exr_fixtures.h"
#include "failure_notes.h"
#include "fifo_valve.h"
#include "folder_events.h"
#include "odd_targets.h"
#include "program_result.h"
#include "small_address_space.h"
#include "test_support.h"
#include "tiff_fixtures.h"
#include "tonemap_fixtures.h"

using namespace vm3test;

namespace {

struct ProgramRun {
    int status = -1;
    int32_t result = 0;
    int error = 0;  // of an "error N" line
};

// Runs a program; the full result code is the last line "result <code>".
ProgramRun run(const std::string& commandLine) {
    ProgramRun r;
    FILE* p = popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char line[512];
    std::string last;
    while (std::fgets(line, sizeof line, p)) {
        last = line;
        if (last.rfind("error ", 0) == 0) {
            r.error = std::atoi(last.c_str() + 6);
            vmtest::noteProgramLine(last);
        }
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (last.rfind("result ", 0) == 0) r.result = std::atoi(last.c_str() + 7);
    return r;
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

// Unfinished files (".<name>.<writer>.part") left in a folder.
int partFilesIn(const std::string& folder) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".part") ++n;
    return n;
}

constexpr int kW = 96, kH = 64;

void writeHdr(const std::string& path) {
    const auto rgbe = toRgbe(makeScene(kW, kH));
    int32_t exif[VM_EXIF_SLOTS] = {};
    ASSERT_EQ(vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), kW, kH, exif, 0, rgbe.data()), kH);
}

void writeExr(const std::string& path) {
    const FloatImage img = makeScene(kW, kH);
    std::vector<Imf::Rgba> px(kW * kH);
    for (int i = 0; i < kW * kH; ++i) px[i] = Imf::Rgba(img.rgb[3 * i], img.rgb[3 * i + 1], img.rgb[3 * i + 2], 1);
    ASSERT_TRUE(vmtest::writeExrFixture(path, [&](Imf::OStream& stream) {
        Imf::RgbaOutputFile f(stream, Imf::Header(kW, kH), Imf::WRITE_RGBA);
        f.setFrameBuffer(px.data(), 1, kW);
        f.writePixels(kH);
    }));
}

// An RGB TIFF of w x h whose sample i of row y is linear(i, y) (0..1) through
// gamma 2.2; false when it cannot be written (the test has failed, saying why).
template <class Linear>
bool writeGammaTiff(const std::string& path, int w, int h, int bits, uint16_t compression, Linear linear) {
    TIFF* t = vmtest::openTiffFixture(path);
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    const int max = bits == 16 ? 65535 : 255;
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3 * bits / 8);
    bool written = true;
    for (int y = 0; y < h && written; ++y) {
        for (int i = 0; i < 3 * w; ++i) {
            const int v = static_cast<int>(std::lround(std::pow(linear(i, y), 1 / 2.2) * max));
            if (bits == 16)
                reinterpret_cast<uint16_t*>(row.data())[i] = static_cast<uint16_t>(v);
            else
                row[i] = static_cast<uint8_t>(v);
        }
        written = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    return vmtest::closeTiffFixture(t, path, written);
}

// A TIFF of gradient pixels at the given exposure (1 = as is).
void writeTiff(const std::string& path, int w, int h, int bits, float exposure,
               uint16_t compression = COMPRESSION_NONE) {
    ASSERT_TRUE(writeGammaTiff(path, w, h, bits, compression, [&](int i, int y) {
        return std::min(1.0, exposure * (0.02 + 0.98 * (i / 3 + y) / double(w + h)));
    }));
}

struct TiffFacts {
    bool ok = false;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0;
    std::string xmp;
};
TiffFacts readTiff(const std::string& path) {
    TiffFacts f;
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return f;
    f.ok = true;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
    uint32_t n = 0;
    const char* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &n, &data) && data) f.xmp.assign(data, n);
    TIFFClose(t);
    return f;
}

// The 20 fields after the program and the two paths: Local Detail defaults.
std::string fields(int bits, int method, const std::string& luminosity = "0") {
    return " " + luminosity + " 1 0 0,1333333 46 49.91 0 1 70 0 0 0 0 0 0 " + std::to_string(bits) + " 0 " +
           std::to_string(method) + " ";
}

}  // namespace

TEST(TonemapProgram, EndToEndAndEveryExitPath) {
    vmtest::TempDir dir;
    const std::string hdr = dir.file("room.hdr"), exr = dir.file("room.exr");
    writeHdr(hdr);
    writeExr(exr);
    writeTiff(dir.file("linear16.tif"), 40, 30, 16, 1.0f);
    writeTiff(dir.file("eight.tif"), 40, 30, 8, 1.0f);
    const std::string prog = q(VM_TONEMAP_PROGRAM);
    struct Case {
        const char* name;
        std::string args;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"local detail to TIFF", q(hdr) + " " + q(dir.file("ld.tif")) + fields(8, 1), kH},
        {"global tone to JPEG", q(hdr) + " " + q(dir.file("gt.jpg")) + fields(8, 2), kH},
        {"16-bit TIFF", q(hdr) + " " + q(dir.file("ld16.tif")) + fields(16, 1), kH},
        {"OpenEXR source", q(exr) + " " + q(dir.file("exr.tif")) + fields(8, 1), kH},
        {"16-bit TIFF source", q(dir.file("linear16.tif")) + " " + q(dir.file("t16.tif")) + fields(8, 1), 30},
        {"missing source", q(dir.file("none.hdr")) + " " + q(dir.file("x.tif")) + fields(8, 1), -1},
        {"8-bit TIFF source", q(dir.file("eight.tif")) + " " + q(dir.file("x.tif")) + fields(8, 1), -2},
        {"result of another type", q(hdr) + " " + q(dir.file("x.png")) + fields(8, 1), -7},
        {"result folder missing", q(hdr) + " " + q(dir.file("no/x.tif")) + fields(8, 1), -6},
        {"too few fields", q(hdr) + " " + q(dir.file("x.tif")) + " 1 2 3", -9},
        {"not a number", q(hdr) + " " + q(dir.file("x.tif")) + fields(8, 1, "abc"), -9},
        {"unknown method", q(hdr) + " " + q(dir.file("x.tif")) + fields(8, 3), -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(prog + " " + c.args);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.status, c.result > 0 ? 0 : 1);  // the shell's convention
    }
    const TiffFacts ld = readTiff(dir.file("ld.tif"));
    ASSERT_TRUE(ld.ok);
    EXPECT_EQ(ld.w, static_cast<uint32_t>(kW));
    EXPECT_EQ(ld.bits, 8);
    EXPECT_NE(ld.xmp.find("<vmtm:Method>Local Detail</vmtm:Method>"), std::string::npos);
    EXPECT_NE(ld.xmp.find("<vmtm:Strength>70</vmtm:Strength>"), std::string::npos);
    EXPECT_EQ(readTiff(dir.file("ld16.tif")).bits, 16);
    const auto jpg = vmtest::readFile(dir.file("gt.jpg"));
    ASSERT_GT(jpg.size(), 2u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
}

// What a result file embeds, read back with libtiff or libjpeg: its ICC
// profile, whether it has an EXIF block, and that block's exposure time and ISO.
struct Embedded {
    std::vector<uint8_t> icc;
    bool exif = false;
    double exposureTime = 0;
    int iso = 0;
};

Embedded embeddedInTiff(const std::string& path) {
    Embedded e;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return e;
    uint32_t n = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &n, &data) && data)
        e.icc.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
    toff_t exifAt = 0;
    if (TIFFGetField(t, TIFFTAG_EXIFIFD, &exifAt) && TIFFReadEXIFDirectory(t, exifAt)) {
        e.exif = true;
        float time = 0;  // libtiff hands EXIF rationals out as floats
        if (TIFFGetField(t, EXIFTAG_EXPOSURETIME, &time)) e.exposureTime = time;
        uint16_t count = 0;
        uint16_t* iso = nullptr;
        if (TIFFGetField(t, EXIFTAG_ISOSPEEDRATINGS, &count, &iso) && count > 0) e.iso = iso[0];
    }
    TIFFClose(t);
    return e;
}

Embedded embeddedInJpeg(const std::string& path) {
    Embedded e;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return e;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
        JOCTET* icc = nullptr;
        unsigned int length = 0;
        if (jpeg_read_icc_profile(&d, &icc, &length) && icc) {
            e.icc.assign(icc, icc + length);
            std::free(icc);
        }
        for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next)
            if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
                e.exif = true;
    }
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    if (e.exif) {
        int32_t exif[VM_EXIF_SLOTS] = {};
        if (getmeta(path.c_str(), exif) > 0 && exif[VM_EXIF_EXPTIME_DEN] > 0) {
            e.exposureTime = double(exif[VM_EXIF_EXPTIME_NUM]) / exif[VM_EXIF_EXPTIME_DEN];
            e.iso = exif[VM_EXIF_ISO];
        }
    }
    return e;
}

std::string profileDescription(const std::vector<uint8_t>& icc) {
    cmsHPROFILE h = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!h) return {};
    char text[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(h);
    return text;
}

// Every source kind gives its EXIF data and colour profile to both result
// kinds; a source without a profile gives sRGB.
TEST(TonemapProgram, ResultsCarryTheSourcesExifAndProfile) {
    vmtest::TempDir dir;
    int32_t exif[VM_EXIF_SLOTS] = {};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = 125;
    exif[VM_EXIF_FNUMBER_NUM] = 8;
    exif[VM_EXIF_FNUMBER_DEN] = 1;
    exif[VM_EXIF_ISO] = 200;
    const std::string hdr = dir.file("room.hdr"), exr = dir.file("room.exr"), tif = dir.file("room16.tif");
    const auto rgbe = toRgbe(makeScene(kW, kH));
    ASSERT_EQ(vmtest::writing(hdr) << vm_io_rgbe_write(hdr.c_str(), kW, kH, exif, 0, rgbe.data()), kH);
    writeExr(exr);

    // A 16-bit TIFF with a profile of its own (ProPhoto-like primaries).
    const cmsCIExyY d50 = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE wide = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE own = cmsCreateRGBProfile(&d50, &wide, curves);
    cmsUInt32Number ownSize = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(own, nullptr, &ownSize));
    std::vector<uint8_t> ownIcc(ownSize);
    ASSERT_TRUE(cmsSaveProfileToMem(own, ownIcc.data(), &ownSize));
    cmsCloseProfile(own);
    cmsFreeToneCurve(gamma);
    std::vector<uint16_t> px(size_t(kW) * kH * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint16_t>(1000 + (i * 37) % 50000);
    int32_t info[VM_INFO_SLOTS] = {kW, kH, 3, 16, 300, 300, static_cast<int32_t>(ownSize)};
    int32_t settings[16] = {};
    ASSERT_EQ(vmtest::writing(tif) << buf2tif(px.data(), info, kW * 6, ownIcc.data(), exif, 0, settings,
                                              tif.c_str()),
              kH);

    struct Case {
        const char* name;
        std::string source;
        bool exif;                        // the source has camera data
        const std::vector<uint8_t>* icc;  // the source's profile; nullptr: sRGB expected
    };
    const std::vector<Case> cases = {
        {"Radiance", hdr, true, nullptr},
        {"OpenEXR", exr, false, nullptr},
        {"16-bit TIFF", tif, true, &ownIcc},
    };
    for (const Case& c : cases) {
        for (const char* ext : {".tif", ".jpg"}) {
            SCOPED_TRACE(std::string(c.name) + " to " + ext);
            const std::string out = dir.file(std::string("out_") + c.name[0] + ext);
            const ProgramRun r = run(q(VM_TONEMAP_PROGRAM) + " " + q(c.source) + " " + q(out) + fields(8, 1));
            ASSERT_GT(r.result, 0);
            EXPECT_EQ(r.status, 0);
            const Embedded e = std::string(ext) == ".tif" ? embeddedInTiff(out) : embeddedInJpeg(out);
            ASSERT_FALSE(e.icc.empty());
            if (c.icc)
                EXPECT_EQ(e.icc, *c.icc);
            else
                EXPECT_NE(profileDescription(e.icc).find("sRGB"), std::string::npos)
                    << profileDescription(e.icc);
            if (c.exif) {
                EXPECT_TRUE(e.exif);
                EXPECT_NEAR(e.exposureTime, 1.0 / 125, 1e-5);
                EXPECT_EQ(e.iso, 200);
            }
        }
    }
}

// Sources that cannot be read end with the code for an unreadable source,
// not with a calculation's: a corrupt Radiance file (size line, then too few
// pixel bytes), a whole one cut short, an OpenEXR file cut to two thirds or
// with its last third garbled, and an OpenEXR file claiming 30000 x 30000
// pixels in 441 bytes, which is refused before anything is allocated for it
// (so also within 1 GB of address space). One that holds its claim but not
// in that memory ends with the memory code.
TEST(TonemapProgram, UnreadableSourcesAreReportedAsSuch) {
    vmtest::TempDir dir;
    const std::string bad = dir.file("bad.hdr"), cut = dir.file("cut.hdr"), bomb = dir.file("bomb.exr"),
                      big = dir.file("big.exr"), cutExr = dir.file("cut.exr"),
                      garbled = dir.file("garbled.exr");
    const std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100 +X 100\n\x02\x02\x00\x64";
    vmtest::writeFile(bad, std::vector<uint8_t>(text.begin(), text.end()));
    writeHdr(cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 3);
    writeExr(cutExr);
    std::filesystem::resize_file(cutExr, std::filesystem::file_size(cutExr) * 2 / 3);
    writeExr(garbled);
    {
        std::vector<uint8_t> bytes = vmtest::readFile(garbled);
        uint32_t noise = 12345;
        for (size_t i = bytes.size() * 2 / 3; i < bytes.size(); ++i)
            bytes[i] = uint8_t((noise = noise * 1103515245 + 12345) >> 16);
        vmtest::writeFile(garbled, bytes);
    }
    vmtest::writeClaimingExr(bomb, 30000, 30000, 3, 0, 441);
    vmtest::writeClaimingExr(big, 12000, 12000, 3, 0, 1000000);
    const std::string limit = vmtest::kSanitizer ? "" : "ulimit -v 1048576; ";
    struct Case {
        std::string source, shell;
        int32_t result;
    };
    const Case cases[] = {
        {bad, "", -1},  {cut, "", -1},     {cutExr, "", -1}, {garbled, "", -1},
        {bomb, "", -1}, {bomb, limit, -1}, {big, limit, -4},
    };
    for (const Case& c : cases) {
        if (c.result == -4 && vmtest::kSanitizer) continue;  // the machine may hold it
        SCOPED_TRACE(c.source + " " + c.shell);
        const ProgramRun r = run(c.shell + q(VM_TONEMAP_PROGRAM) + " " + q(c.source) + " " +
                                 q(dir.file("x.tif")) + fields(8, 1));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(readTiff(dir.file("x.tif")).ok);
    }
}

TEST(MergeProgram, EndToEndAndEveryExitPath) {
    vmtest::TempDir dir;
    const int w = 50, h = 37;
    for (int k = 0; k < 3; ++k) writeTiff(dir.file("b" + std::to_string(k) + ".tif"), w, h, 8, std::exp2(2.0f * (k - 1)));
    writeTiff(dir.file("small.tif"), w - 1, h, 8, 1.0f);
    writeTiff(dir.file("deep.tif"), w, h, 16, 1.0f);
    writeTiff(dir.file("lzw.tif"), w, h, 8, 1.0f, COMPRESSION_LZW);
    const std::string prog = q(VM_MERGE_PROGRAM);
    const std::string bracket = " " + q(dir.file("b0.tif")) + " " + q(dir.file("b1.tif")) + " " + q(dir.file("b2.tif"));
    struct Case {
        const char* name;
        std::string args;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"spacing given", " -3 -m -e 2 -o " + q(dir.file("out")) + bracket, h},
        {"spacing with a decimal comma", " -3 -m -e 1,5 -o " + q(dir.file("comma")) + bracket, h},
        {"no exposure data", " -3 -m -o " + q(dir.file("x")) + bracket, -111},
        {"missing source", " -3 -m -e 1 -o " + q(dir.file("x")) + bracket + " " + q(dir.file("none.tif")), -110},
        {"sizes differ", " -3 -m -e 1 -o " + q(dir.file("x")) + bracket + " " + q(dir.file("small.tif")), -201},
        {"depths differ", " -3 -m -e 1 -o " + q(dir.file("x")) + bracket + " " + q(dir.file("deep.tif")), -202},
        {"compressed TIFF", " -3 -m -e 1 -o " + q(dir.file("x")) + bracket + " " + q(dir.file("lzw.tif")), -301},
        {"one image only", " -3 -m -e 1 -o " + q(dir.file("x")) + " " + q(dir.file("b0.tif")), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(prog + c.args);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.status, c.result > 0 ? 0 : 1);  // the shell's convention
    }
    // The HDR file reads back at the bracket's size.
    float primaries[8];
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_GE(rgbe_dim(dir.file("out.hdr").c_str(), primaries, info), 0);
    EXPECT_EQ(info[0], w);
    EXPECT_EQ(info[1], h);

    // Strips of 7 rows (the last one shorter) give the same file as one strip.
    setenv("VELUMETRIC_STRIP_ROWS", "7", 1);
    const ProgramRun strips = run(prog + " -3 -m -e 2 -o " + q(dir.file("strips")) + bracket);
    unsetenv("VELUMETRIC_STRIP_ROWS");
    EXPECT_EQ(strips.result, h);
    EXPECT_EQ(vmtest::readFile(dir.file("strips.hdr")), vmtest::readFile(dir.file("out.hdr")));
}

// A bracket whose rows 9 to 14 are clipped in every photograph and whose
// bottom rows are black in every one: the strips' fill of those pixels must
// come from the whole image, whatever the strip size, also when the strips
// above them are written before the whole image is known.
TEST(MergeProgram, StripsEqualTheOnePassMergeWithClippedAndBlackPixels) {
    vmtest::TempDir dir;
    const int w = 24, h = 30;
    std::string bracket;
    for (int k = 0; k < 3; ++k) {
        const std::string path = dir.file("c" + std::to_string(k) + ".tif");
        ASSERT_TRUE(writeGammaTiff(path, w, h, 8, COMPRESSION_NONE, [&](int i, int y) {
            const double scene =
                (y >= 9 && y < 15) ? 64.0 : (y >= 24 ? 0.0 : 0.01 * (1 + i + 3 * std::abs(y - 9)));
            return std::min(1.0, scene * std::exp2(2.0 * (k - 1)));
        }));
        bracket += " " + q(path);
    }
    const std::string prog = q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o ";
    ASSERT_EQ(run(prog + q(dir.file("whole")) + bracket).result, h);
    const std::vector<uint8_t> whole = vmtest::readFile(dir.file("whole.hdr"));
    ASSERT_FALSE(whole.empty());
    // Kept whole and filled at the end, or merged in two passes (a budget
    // smaller than the result); on one worker or several.
    for (const char* budget : {"", "VELUMETRIC_STRIP_BUDGET=1000 "})
        for (const char* threads : {"VELUMETRIC_THREADS=1 ", "VELUMETRIC_THREADS=4 "})
            for (const char* rows : {"1", "4", "7", "13", "29"}) {
                SCOPED_TRACE(std::string(budget) + threads + rows);
                const std::string env = std::string(budget) + threads + "VELUMETRIC_STRIP_ROWS=" + rows + " ";
                const ProgramRun r = run(env + prog + q(dir.file("s")) + bracket);
                EXPECT_EQ(r.result, h);
                EXPECT_EQ(vmtest::readFile(dir.file("s.hdr")), whole);
            }
}

// Exposure times from the files' EXIF data need no spacing.
TEST(MergeProgram, ExposuresFromExif) {
    vmtest::TempDir dir;
    const int w = 20, h = 10, stride = 60;
    std::string bracket;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> px(static_cast<size_t>(stride) * h);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(std::min(255.0, (20 + i % 200) * std::exp2(k - 1.0)));
        int32_t info[VM_INFO_SLOTS] = {};
        info[0] = w, info[1] = h, info[2] = 3, info[3] = 8, info[4] = 72;
        int32_t exif[VM_EXIF_SLOTS] = {};
        exif[VM_EXIF_EXPTIME_NUM] = 1;
        exif[VM_EXIF_EXPTIME_DEN] = 250 >> k;
        exif[VM_EXIF_FNUMBER_NUM] = 8, exif[VM_EXIF_FNUMBER_DEN] = 1, exif[VM_EXIF_ISO] = 100;
        int32_t settings[16] = {};
        const std::string path = dir.file("e" + std::to_string(k) + ".tif");
        ASSERT_EQ(vmtest::writing(path)
                      << buf2tif(px.data(), info, stride, nullptr, exif, 0, settings, path.c_str()),
                  h);
        bracket += " " + q(path);
    }
    const ProgramRun r = run(q(VM_MERGE_PROGRAM) + " -3 -m -o " + q(dir.file("hdr")) + bracket);
    EXPECT_EQ(r.result, h);
    EXPECT_EQ(r.status, 0);
}

// The engine's threads never change a result: one thread and several give
// the same file, for both methods.
TEST(TonemapProgram, ResultDoesNotDependOnTheThreadCount) {
    vmtest::TempDir dir;
    const std::string hdr = dir.file("room.hdr");
    writeHdr(hdr);
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        std::vector<std::vector<uint8_t>> files;
        for (const char* threads : {"1", "3", "8"}) {
            const std::string out = dir.file(std::string("t") + threads + ".tif");
            const ProgramRun r = run(std::string("VM3_THREADS=") + threads + " " + q(VM_TONEMAP_PROGRAM) + " " + q(hdr) +
                                     " " + q(out) + fields(16, method));
            ASSERT_EQ(r.result, kH);
            files.push_back(vmtest::readFile(out));
        }
        EXPECT_EQ(files[0], files[1]);
        EXPECT_EQ(files[0], files[2]);
    }
}

namespace {

// The words of a command line without quotes (no word holds a blank).
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    for (size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
        const size_t end = std::min(line.find(' ', at), line.size());
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// The code of the last line "result <code>", or 0.
int32_t resultIn(const std::string& output) {
    const size_t at = output.rfind("result ");
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + 7);
}

}  // namespace

// Both programs as a user whose processes and threads the system caps, with
// no thread beside the program's own or with two: each runs on the threads
// it could get (the merge in strips of four rows, tone mapping from OpenEXR
// and Radiance) and writes the bytes of a run without the cap.
TEST(BothPrograms, RunOnTheThreadsTheSystemGives) {
    // Under the cap ThreadSanitizer cannot start its symbolizer, a process of
    // its own, and without names its suppressions of oneTBB's internals miss.
    if (vmtest::kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer needs a process more than the cap gives";
    vmtest::TempDir dir;
    vmtest::openToEveryone(dir.path());
    const int w = 50, h = 37;
    std::vector<std::string> bracket;
    for (int k = 0; k < 3; ++k) {
        bracket.push_back(dir.file("b" + std::to_string(k) + ".tif"));
        writeTiff(bracket.back(), w, h, 8, std::exp2(2.0f * (k - 1)));
    }
    const std::string hdr = dir.file("room.hdr"), exr = dir.file("room.exr");
    writeHdr(hdr);
    writeExr(exr);
    struct Job {
        std::string name;
        std::vector<std::string> args;
        std::string result;
        int32_t code;
    };
    auto merge = [&](const std::string& out) {
        std::vector<std::string> args = {VM_MERGE_PROGRAM, "-3", "-m", "-e", "2", "-o", out};
        args.insert(args.end(), bracket.begin(), bracket.end());
        return Job{"merge", args, out + ".hdr", h};
    };
    auto tonemap = [&](const std::string& source, const std::string& out) {
        std::vector<std::string> args = {VM_TONEMAP_PROGRAM, source, out};
        for (const std::string& f : words(fields(8, 1))) args.push_back(f);
        return Job{"tone mapping " + source, args, out, kH};
    };
    const std::vector<std::string> strips = {"VELUMETRIC_STRIP_ROWS=4"};
    const Job uncapped[] = {merge(dir.file("m")), tonemap(exr, dir.file("e.tif")),
                            tonemap(hdr, dir.file("h.tif"))};
    for (const Job& job : uncapped) {
        std::string line;
        for (const std::string& a : job.args) line += q(a) + " ";
        ASSERT_EQ(run("VELUMETRIC_STRIP_ROWS=4 " + line).result, job.code) << job.name;
    }
    for (const int cap : {1, 3}) {
        const std::string n = std::to_string(cap);
        const Job capped[] = {merge(dir.file("m" + n)), tonemap(exr, dir.file("e" + n + ".tif")),
                              tonemap(hdr, dir.file("h" + n + ".tif"))};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(capped[i].name + ", at most " + n + " threads");
            const vmtest::CappedRun r = vmtest::runWithThreadCap(capped[i].args, cap, strips);
            ASSERT_TRUE(r.waited) << r.waited.says("the program under the cap did not end");
            if (!r.ran) GTEST_SKIP() << "needs root to run the programs as another user";
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(resultIn(r.output), capped[i].code);
            EXPECT_TRUE(vmtest::readFile(capped[i].result) == vmtest::readFile(uncapped[i].result))
                << "not the bytes of the run without the cap";
        }
    }
}

// However a program fails, its last line is a result line and its status 1:
// a thread the system refuses thrown to the program itself, one refused to
// a library's own thread (which ends the process), and memory.
TEST(BothPrograms, EveryFailureEndsWithAResultLine) {
    struct Case {
        const char* name;
        int32_t (*body)();
    };
    const Case cases[] = {
        {"thrown here",
         []() -> int32_t { throw std::system_error(EAGAIN, std::generic_category(), "no thread"); }},
        {"on another thread",
         []() -> int32_t {
             std::thread refused([] { throw std::runtime_error("no thread"); });
             refused.join();
             return 1;
         }},
        {"memory", []() -> int32_t { throw std::bad_alloc(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = vmtest::forkEndingWithTest();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::_exit(vmprog::runProgram(c.body));
        }
        ::close(out[1]);
        vmtest::StartedChild started(child);
        std::string output;
        int status = 0;
        const vmtest::ChildWait waited = vmtest::readUntilEnded(started, out[0], output, status);
        ::close(out[0]);
        ASSERT_TRUE(waited) << waited.says("the program did not end");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_TRUE(output.size() >= 10 && output.compare(output.size() - 10, 10, "result -4\n") == 0)
            << output;
    }
}

// A result path naming a source, in whatever spelling, is refused and the
// source stays as it was; a merge that cannot finish leaves no output.
TEST(BothPrograms, AResultThatNamesASourceIsRefused) {
    vmtest::TempDir dir;
    const int w = 40, h = 30;
    for (int k = 0; k < 2; ++k) writeTiff(dir.file("b" + std::to_string(k) + ".tif"), w, h, 8, std::exp2(2.0f * k));
    // A bracket image that happens to carry the output's name.
    writeTiff(dir.file("merged.hdr"), w, h, 8, 4.0f);
    writeTiff(dir.file("linear16.tif"), w, h, 16, 1.0f);
    const std::vector<uint8_t> mergedBefore = vmtest::readFile(dir.file("merged.hdr"));
    const std::vector<uint8_t> linearBefore = vmtest::readFile(dir.file("linear16.tif"));
    const std::string bracket = " " + q(dir.file("b0.tif")) + " " + q(dir.file("b1.tif"));
    const std::string roundabout = dir.path() + "/./sub/..";
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);

    const ProgramRun merge = run(q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o " + q(roundabout + "/merged") + bracket + " " +
                                 q(dir.file("merged.hdr")));
    EXPECT_EQ(merge.result, -5);
    EXPECT_EQ(vmtest::readFile(dir.file("merged.hdr")), mergedBefore);

    const ProgramRun tonemap =
        run(q(VM_TONEMAP_PROGRAM) + " " + q(dir.file("linear16.tif")) + " " + q(roundabout + "/linear16.tif") + fields(16, 1));
    EXPECT_EQ(tonemap.result, -5);
    EXPECT_EQ(vmtest::readFile(dir.file("linear16.tif")), linearBefore);

    // A source that cannot be read part-way (cut short after its first rows,
    // in strips of 7 rows) leaves the earlier output whole and no part file.
    writeTiff(dir.file("cut.tif"), w, h, 8, 1.0f);
    const std::vector<uint8_t> cut = vmtest::readFile(dir.file("cut.tif"));
    {
        std::FILE* f = std::fopen(dir.file("cut.tif").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), off_t(cut.size() / 2)), 0);
        std::fclose(f);
    }
    vmtest::writeFile(dir.file("earlier.hdr"), {'o', 'l', 'd'});
    setenv("VELUMETRIC_STRIP_ROWS", "7", 1);
    const ProgramRun broken =
        run(q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o " + q(dir.file("earlier")) + bracket + " " + q(dir.file("cut.tif")));
    unsetenv("VELUMETRIC_STRIP_ROWS");
    EXPECT_LT(broken.result, 0);
    EXPECT_EQ(vmtest::readFile(dir.file("earlier.hdr")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(partFilesIn(dir.path()), 0);
}

// A result file the user may not write (0444 in a writable folder) is left
// as it is, with its own result code, by both programs; one of mode 0600
// is replaced and keeps its mode.
TEST(BothPrograms, AWriteProtectedResultIsLeftAloneAndAPrivateOneStaysPrivate) {
    vmtest::TempDir dir;
    const int w = 40, h = 30;
    for (int k = 0; k < 2; ++k) writeTiff(dir.file("b" + std::to_string(k) + ".tif"), w, h, 8, std::exp2(2.0f * k));
    writeTiff(dir.file("linear16.tif"), w, h, 16, 1.0f);
    const std::string bracket = " " + q(dir.file("b0.tif")) + " " + q(dir.file("b1.tif"));
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        std::string command, result;  // result: the file the program writes
        mode_t mode;
        int32_t expected;
    };
    const std::string merge = q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o ";
    const std::string tonemap = q(VM_TONEMAP_PROGRAM) + " " + q(dir.file("linear16.tif")) + " ";
    const Case cases[] = {
        {"merge, protected", merge + q(dir.file("p")) + bracket, dir.file("p.hdr"), 0444, -8},
        {"merge, private", merge + q(dir.file("m")) + bracket, dir.file("m.hdr"), 0600, h},
        {"tonemap, protected", tonemap + q(dir.file("p.tif")) + fields(16, 1), dir.file("p.tif"), 0444, -8},
        {"tonemap, private", tonemap + q(dir.file("m.jpg")) + fields(8, 1), dir.file("m.jpg"), 0600, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vmtest::writeFile(c.result, old);
        ASSERT_EQ(::chmod(c.result.c_str(), c.mode), 0);
        const ProgramRun r = run(c.command);
        if (c.expected < 0) {
            EXPECT_EQ(r.result, c.expected);
            EXPECT_EQ(vmtest::readFile(c.result), old);
        } else {
            EXPECT_GT(r.result, 0);
            EXPECT_NE(vmtest::readFile(c.result), old);
        }
        struct stat st {};
        ASSERT_EQ(::stat(c.result.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(partFilesIn(dir.path()), 0);
}

// Runs a program, its output silenced, and ends it with SIGTERM the moment
// it creates its temporary result file in folder. Its wait status (of an
// end before the signal too), or -1 and a failure of the test when it
// stopped moving.
int statusStoppedWhileWriting(const std::vector<std::string>& args, const std::string& folder) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    vmtest::StartedChild program(vmtest::forkEndingWithTest());
    if (program.pid() == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (!program.started()) {
        ::close(watch);
        return -1;
    }
    bool stopped = false;
    int status = -1;
    vmtest::ChildWait waited = vmtest::waitWhileChildMoves(
        program.pid(), [&] { return stopped || (status = program.ended()) >= 0; },
        [&] {
            vmtest::takeFolderEvents(watch, [&](uint32_t, const std::string& name) {
                if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".part") != 0) return true;
                ::kill(program.pid(), SIGTERM);
                stopped = true;
                return false;
            });
        });
    ::close(watch);
    if (waited && stopped) waited = vmtest::endOf(program, status);
    if (!waited) {
        ADD_FAILURE() << waited.says("the program did not end");
        return -1;  // the guard kills it
    }
    return status;
}

// Both programs ended by SIGTERM while they write their result (the
// application ending, a log-out, Ctrl+C): they end as the signal says and
// leave the earlier result as it was, with no unfinished file beside it.
TEST(BothPrograms, EndedWhileWritingTheyLeaveOnlyTheEarlierResult) {
    vmtest::TempDir dir;
    const int w = 1500, h = 1000;
    {
        const auto rgbe = toRgbe(makeScene(w, h));
        int32_t exif[VM_EXIF_SLOTS] = {};
        const std::string large = dir.file("large.hdr");
        ASSERT_EQ(vmtest::writing(large) << vm_io_rgbe_write(large.c_str(), w, h, exif, 0, rgbe.data()), h);
    }
    for (int k = 0; k < 2; ++k)
        writeTiff(dir.file("b" + std::to_string(k) + ".tif"), 300, 200, 8, std::exp2(2.0f * k));
    const std::string results = dir.file("results");
    ASSERT_EQ(::mkdir(results.c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string result;
    };
    const std::string toneMapped = results + "/large.tif", merged = results + "/merged.hdr";
    std::vector<std::string> toneMapping = {VM_TONEMAP_PROGRAM, dir.file("large.hdr"), toneMapped};
    for (const char* field : {"0", "1", "0", "0,1333333", "46", "49.91", "0", "1", "70", "0", "0", "0", "0",
                              "0", "0", "16", "0", "2"})
        toneMapping.push_back(field);
    const Case cases[] = {
        {"tone mapping", toneMapping, toneMapped},
        {"merge in strips",
         {VM_MERGE_PROGRAM, "-3", "-m", "-e", "2", "-o", results + "/merged", dir.file("b0.tif"),
          dir.file("b1.tif")},
         merged},
    };
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    setenv("VELUMETRIC_STRIP_ROWS", "3", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tone mapping writes its result in a tenth of a second: on a
        // busy machine the signal may come only after it has ended. Then
        // it is tried again.
        int status = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            vmtest::writeFile(c.result, earlier);
            status = statusStoppedWhileWriting(c.args, results);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        EXPECT_EQ(vmtest::readFile(c.result), earlier);
        EXPECT_EQ(partFilesIn(results), 0);
        ASSERT_EQ(std::remove(c.result.c_str()), 0);
    }
    unsetenv("VELUMETRIC_STRIP_ROWS");
}

// Two merges writing one output at once: each trial ends with the whole
// file of one of them, and a run that reports success wrote a whole file.
TEST(MergeProgram, TwoRunsOnOneOutputLeaveAWholeFile) {
    vmtest::TempDir dir;
    const int w = 300, h = 200;
    for (int k = 0; k < 2; ++k) writeTiff(dir.file("b" + std::to_string(k) + ".tif"), w, h, 8, std::exp2(2.0f * k));
    const std::string prog = q(VM_MERGE_PROGRAM);
    const std::string wide = " " + q(dir.file("b0.tif")) + " " + q(dir.file("b1.tif"));
    setenv("VELUMETRIC_STRIP_ROWS", "3", 1);
    const std::string commandA = prog + " -3 -m -e 2 -o ", commandB = prog + " -3 -m -e 1 -o ";
    ASSERT_EQ(run(commandA + q(dir.file("a")) + wide).result, h);
    ASSERT_EQ(run(commandB + q(dir.file("b")) + wide).result, h);
    const std::vector<uint8_t> a = vmtest::readFile(dir.file("a.hdr")), b = vmtest::readFile(dir.file("b.hdr"));
    ASSERT_NE(a, b);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        const std::string out = q(dir.file("shared"));
        FILE* first = popen((commandA + out + wide + " 2>/dev/null").c_str(), "r");
        FILE* second = popen((commandB + out + wide + " 2>/dev/null").c_str(), "r");
        // Both read to their end and closed, whether or not both started.
        auto result = [](FILE* p) {
            if (!p) return 0;
            char line[256];
            std::string last;
            while (std::fgets(line, sizeof line, p)) last = line;
            pclose(p);
            return last.rfind("result ", 0) == 0 ? std::atoi(last.c_str() + 7) : 0;
        };
        const int32_t ra = result(first), rb = result(second);
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(ra == h || ra < 0) << ra;
        EXPECT_TRUE(rb == h || rb < 0) << rb;
        const std::vector<uint8_t> shared = vmtest::readFile(dir.file("shared.hdr"));
        if (ra == h || rb == h) {
            EXPECT_TRUE(shared == a || shared == b) << "a damaged file, reported as written";
        }
    }
    unsetenv("VELUMETRIC_STRIP_ROWS");
    EXPECT_EQ(partFilesIn(dir.path()), 0);
}

// Sources whose headers claim 30000 x 30000 pixels in 162 bytes: refused as
// unreadable at once, in 1 GB of address space (where allocating for the
// claim would fail as a memory fault).
TEST(MergeProgram, SourcesClaimingMoreThanTheirFilesHoldAreRefused) {
    vmtest::TempDir dir;
    std::string bracket;
    for (int k = 0; k < 3; ++k) {
        const std::string path = dir.file("forged" + std::to_string(k) + ".tif");
        vmtest::writeClaimingTiff16(path, 30000, 30000, 162, 30000);
        bracket += " " + q(path);
    }
    const std::string limit = vmtest::kSanitizer ? "" : "ulimit -v 1048576; ";
    const ProgramRun r = run(limit + q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o " + q(dir.file("out")) + bracket);
    EXPECT_EQ(r.result, -113);
}

namespace {

// A bracket rendered from a real HDR photograph: three exposures two EV
// apart through gamma 2.2, as RGB TIFFs of the given depth.
std::string renderBracket(const vmtest::TempDir& dir, const std::string& exr, int bits, int& width,
                          int& height) {
    Imf::RgbaInputFile in(exr.c_str());
    const Imath::Box2i dw = in.dataWindow();
    width = dw.max.x - dw.min.x + 1;
    height = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> px(static_cast<size_t>(width) * height);
    in.setFrameBuffer(px.data() - dw.min.x - static_cast<ptrdiff_t>(dw.min.y) * width, 1, width);
    in.readPixels(dw.min.y, dw.max.y);
    std::string bracket;
    for (int k = 0; k < 3; ++k) {
        const std::string path = dir.file("r" + std::to_string(bits) + "_" + std::to_string(k) + ".tif");
        const bool written = writeGammaTiff(path, width, height, bits, COMPRESSION_NONE, [&](int i, int y) {
            const Imf::Rgba& p = px[static_cast<size_t>(y) * width + i / 3];
            const float c = i % 3 == 0 ? p.r : (i % 3 == 1 ? p.g : p.b);
            return std::clamp(c * std::exp2(2.0 * (k - 1)), 0.0, 1.0);
        });
        if (!written) return {};
        bracket += " " + q(path);
    }
    return bracket;
}

}  // namespace

// The merge of a real photograph's bracket gives the same file on one worker
// or many, in strips of any size, with the whole result kept or merged in two
// passes, and with the vector loops or the plain ones.
TEST(MergeProgram, ResultDoesNotDependOnWorkersStripsOrVectorLoops) {
    vmtest::TempDir dir;
    const char* data = std::getenv("VM_TEST_DATA");
    const std::string exr = std::string(data ? data : VM_TEST_DATA_DIR) + "/hdr/MtTamWest_256.exr";
    struct Run {
        const char* env;
    };
    const Run runs[] = {
        {"VELUMETRIC_THREADS=3"},
        {"VELUMETRIC_THREADS=8 VELUMETRIC_STRIP_ROWS=1"},
        {"VELUMETRIC_THREADS=5 VELUMETRIC_STRIP_ROWS=7"},
        {"VELUMETRIC_THREADS=1 VELUMETRIC_STRIP_ROWS=13 VELUMETRIC_STRIP_BUDGET=4096"},  // two passes
        {"VELUMETRIC_THREADS=4 VELUMETRIC_STRIP_ROWS=13 VELUMETRIC_STRIP_BUDGET=4096"},
        {"VELUMETRIC_THREADS=8 VELUMETRIC_STRIP_ROWS=5 VM_SIMD=baseline"},
    };
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        int w = 0, h = 0;
        const std::string bracket = renderBracket(dir, exr, bits, w, h);
        ASSERT_FALSE(bracket.empty());
        // One worker, the whole image as one strip: the one-pass merge.
        const std::string prog = q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o ";
        const std::string whole = dir.file("whole" + std::to_string(bits));
        ASSERT_EQ(
            run("VELUMETRIC_THREADS=1 VELUMETRIC_STRIP_ROWS=100000 " + prog + q(whole) + bracket).result, h);
        const std::vector<uint8_t> expected = vmtest::readFile(whole + ".hdr");
        ASSERT_FALSE(expected.empty());
        for (const Run& r : runs) {
            SCOPED_TRACE(r.env);
            const std::string out = dir.file("run" + std::to_string(bits));
            EXPECT_EQ(run(std::string(r.env) + " " + prog + q(out) + bracket).result, h);
            EXPECT_EQ(vmtest::readFile(out + ".hdr"), expected);
        }
    }
}

// A source that is no regular file (a FIFO, whose open would wait for a
// writer for ever; a link to a device that never ends; a folder) is refused
// at once with the code of a source that cannot be read or opened.
TEST(BothPrograms, ASourceThatIsNoRegularFileIsRefusedAtOnce) {
    vmtest::TempDir dir;
    const int w = 40, h = 30;
    for (int k = 0; k < 2; ++k)
        writeTiff(dir.file("b" + std::to_string(k) + ".tif"), w, h, 8, std::exp2(2.0f * k));
    const std::string bracket = " " + q(dir.file("b0.tif")) + " " + q(dir.file("b1.tif"));
    std::vector<std::unique_ptr<vmtest::FifoValve>> fifos;
    for (const char* name : {"fifo.hdr", "fifo.exr", "fifo.tif"}) {
        fifos.push_back(std::make_unique<vmtest::FifoValve>(dir.file(name)));
        ASSERT_TRUE(fifos.back()->made()) << name;
    }
    for (const char* name : {"zero.hdr", "zero.exr", "zero.tif"})
        ASSERT_EQ(::symlink("/dev/zero", dir.file(name).c_str()), 0);
    for (const char* name : {"folder.hdr", "folder.tif"}) ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
    struct Case {
        std::string command;
        int32_t result;
    };
    std::vector<Case> cases;
    for (const char* name : {"fifo.hdr", "fifo.exr", "fifo.tif", "zero.hdr", "zero.exr", "zero.tif",
                             "folder.hdr", "folder.tif"}) {
        cases.push_back(
            {q(VM_TONEMAP_PROGRAM) + " " + q(dir.file(name)) + " " + q(dir.file("x.tif")) + fields(8, 1),
             -1});
    }
    for (const char* name : {"fifo.tif", "zero.tif", "folder.tif"})
        cases.push_back(
            {q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o " + q(dir.file("x")) + bracket + " " + q(dir.file(name)),
             -110});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramRun r = run(c.command);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.status, 1);
    }
    for (const auto& fifo : fifos)
        EXPECT_FALSE(fifo->released()) << fifo->path() << ": a program waited on it";
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.hdr")));
}

// A result that exists and is no regular file (a pipe, a socket, a device,
// a folder, a link to one of these) is refused by both programs at once,
// before any work: a result not written, with the error line (EISDIR for a
// folder, EINVAL for the others), and nothing written. The sources do not
// exist, so a program that looked at them first would end with their code
// instead; a program that opened a FIFO would be let go by its valve.
TEST(BothPrograms, AResultThatIsNoRegularFileIsRefusedAtOnce) {
    vmtest::TempDir sources;
    const std::string bracket = " " + q(sources.file("b0.tif")) + " " + q(sources.file("b1.tif"));
    for (const vmtest::OddTargetCase& c : vmtest::oddTargetCases()) {
        for (const bool merge : {true, false}) {
            SCOPED_TRACE(std::string(merge ? "merge" : "tone mapping") + " onto a " + c.name);
            vmtest::TempDir dir;
            // The merge program appends ".hdr" to the name it is given.
            const vmtest::OddTarget result(dir.file(merge ? "r.hdr" : "r.jpg"), c);
            if (!result.made()) {
                std::printf("left out: %s\n", result.whyNotMade().c_str());
                continue;
            }
            const std::string command =
                merge ? q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o " + q(dir.file("r")) + bracket
                      : q(VM_TONEMAP_PROGRAM) + " " + q(sources.file("linear16.tif")) + " " +
                            q(result.path()) + fields(8, 1);
            const ProgramRun r = run(command);
            EXPECT_EQ(r.result, -6);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.error, c.kind == vmtest::OddKind::Folder ? EISDIR : EINVAL);
            EXPECT_FALSE(result.waitedOn()) << "the program opened the FIFO";
            EXPECT_TRUE(result.intact());
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                    std::filesystem::directory_iterator()),
                      1)
                << "something written beside the result";
        }
    }
}

// A result may take the longest name the file system allows: the hidden
// temporary file the programs write first must not make the write fail, and
// nothing is left beside the result. The merge appends ".hdr" to the name.
TEST(BothPrograms, WriteTheirResultUnderTheLongestNameTheFolderAllows) {
    vmtest::TempDir dir;
    const std::string results = dir.file("results");
    ASSERT_EQ(::mkdir(results.c_str(), 0755), 0);
    const size_t longest = size_t(::pathconf(results.c_str(), _PC_NAME_MAX));
    const int w = 40, h = 30;
    for (int k = 0; k < 2; ++k)
        writeTiff(dir.file("b" + std::to_string(k) + ".tif"), w, h, 8, std::exp2(2.0f * k));
    const std::string hdr = dir.file("room.hdr");
    writeHdr(hdr);
    auto named = [&](const std::string& ext) { return std::string(longest - ext.size(), 'n') + ext; };
    struct Case {
        const char* name;
        std::string command, result;
        int32_t expected;
    };
    const Case cases[] = {
        {"tone mapping to TIFF",
         q(VM_TONEMAP_PROGRAM) + " " + q(hdr) + " " + q(results + "/" + named(".tif")) + fields(16, 1),
         named(".tif"), kH},
        {"tone mapping to JPEG",
         q(VM_TONEMAP_PROGRAM) + " " + q(hdr) + " " + q(results + "/" + named(".jpg")) + fields(8, 2),
         named(".jpg"), kH},
        {"merge",
         q(VM_MERGE_PROGRAM) + " -3 -m -e 2 -o " + q(results + "/" + std::string(longest - 4, 'm')) + " " +
             q(dir.file("b0.tif")) + " " + q(dir.file("b1.tif")),
         std::string(longest - 4, 'm') + ".hdr", h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.result.size(), longest);
        const ProgramRun r = run(c.command);
        EXPECT_EQ(r.result, c.expected);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::directory_iterator(results))
            entries.push_back(e.path().filename());
        EXPECT_EQ(entries, std::vector<std::string>{c.result});
        std::filesystem::remove(results + "/" + c.result);
    }
}
