// Radiance files: writer output byte for byte, round trips through the probe
// and both readers, files laid out by hand as other writers make them, and
// malformed files. An independent decoder, written from the public
// description of the format, checks that what we write is readable by others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "file_size_limit.h"
#include "radiance_scanlines.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Image {
    int32_t width = 0, height = 0;
    Bytes planes;  // RgbeImage layout: per row R, G, B, E planes
    // Each row takes 4 * width bytes, so row y starts at y * 4 * width; for width 10, row 2 starts
    // at byte 80. The size_t cast keeps the product out of int range for the wide images used
    // below.
    uint8_t* row(int y) { return planes.data() + size_t(y) * 4 * width; }
};

// Rows mixing long runs, short runs and noise, so both run kinds occur.
Image makeImage(int32_t w, int32_t h, uint32_t seed) {
    // The size is multiplied in size_t from the first factor on, so 40000-wide images do not
    // overflow int.
    Image img{w, h, Bytes(size_t(4) * w * h)};
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 4; ++c) {
            // Each of the four planes of a row is filled on its own, as a run of segments.
            uint8_t* p = img.row(y) + size_t(c) * w;
            int x = 0;
            while (x < w) {
                // Kind 0 is one repeated value up to 200 long, kind 1 alternates v and v + 1 so no
                // two neighbours are equal, and kind 2 is noise; kinds 1 and 2 stay short, at most
                // 6 bytes.
                const int kind = rng() % 3;
                // The segment is clipped to what is left of the plane, so it never spills into the
                // next plane. It is always at least one byte long, so the loop always advances.
                const int len = std::min<int>(w - x, 1 + rng() % (kind == 0 ? 200 : 6));
                const uint8_t v = uint8_t(rng());
                for (int i = 0; i < len; ++i)
                    p[x + i] = kind == 0 ? v : kind == 1 ? uint8_t(v + i % 2) : uint8_t(rng());
                x += len;
            }
        }
    return img;
}

Bytes asBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// The public Radiance description: the header ends at an empty line, the
// resolution line follows, then each scanline is either new-style run
// coded (2, 2, width high, width low, then four components, a count above
// 128 repeating the next byte count-128 times, otherwise that many literal
// bytes) or flat R, G, B, E quadruples. Widths below 8 or above 32767 are
// always flat.
bool independentDecode(const Bytes& file, Image& out) {
    // p is the read position and moves through the header lines first, then through the scanlines.
    size_t p = 0;
    bool sawEmpty = false;
    std::string resolution;
    // Each header line must end in a line feed. The line after the first empty one is taken as the
    // size line, and its line feed ends the header.
    while (p < file.size()) {
        size_t e = p;
        while (e < file.size() && file[e] != '\n') ++e;
        // A last line with no line feed means the header never ended, so the file is refused.
        if (e == file.size()) return false;
        std::string line(file.begin() + p, file.begin() + e);
        p = e + 1;
        if (sawEmpty) {
            resolution = line;
            break;
        }
        if (line.empty()) sawEmpty = true;
    }
    int w = 0, h = 0;
    // Only the usual "-Y height +X width" orientation is accepted, with both numbers positive.
    if (std::sscanf(resolution.c_str(), "-Y %d +X %d", &h, &w) != 2 || w <= 0 || h <= 0) return false;
    out = Image{w, h, Bytes(size_t(4) * w * h)};
    // need(n) says whether n more bytes remain after p, so no read runs past the file.
    auto need = [&](size_t n) { return p + n <= file.size(); };
    for (int y = 0; y < h; ++y) {
        uint8_t* row = out.row(y);
        // Widths below 8 or above 0x7fff cannot carry a run-coded scanline; lines of such widths
        // are always read as flat quadruples.
        const bool mayRun = w >= 8 && w <= 0x7fff;
        // A line counts as run coded only if it starts with 2, 2 and a third byte with its high
        // bit clear. Anything else at a run-codeable width is read as flat pixels.
        if (mayRun && need(4) && file[p] == 2 && file[p + 1] == 2 && !(file[p + 2] & 0x80)) {
            // The width stated in the scanline header must match the size line; for width 300 that
            // is bytes 1 and 44.
            if (((file[p + 2] << 8) | file[p + 3]) != w) return false;
            p += 4;
            for (int c = 0; c < 4; ++c) {
                uint8_t* dst = row + size_t(c) * w;
                int x = 0;
                while (x < w) {
                    if (!need(1)) return false;
                    // Each component fills its own plane of the row, one code at a time, until
                    // exactly w bytes are written.
                    int code = file[p++];
                    // Codes 129 to 255 repeat the next byte (code - 128) times, so 136 gives 8
                    // copies. Code 128 falls to the literal branch as 128 literal bytes.
                    if (code > 128) {
                        code &= 127;
                        if (!need(1) || x + code > w) return false;
                        std::memset(dst + x, file[p++], size_t(code));
                    } else {
                        // A literal code of 0 would never advance x, so it is refused. So is any
                        // run that would pass the plane's end or the end of the file.
                        if (code == 0 || !need(size_t(code)) || x + code > w) return false;
                        std::memcpy(dst + x, &file[p], size_t(code));
                        p += size_t(code);
                    }
                    x += code;
                }
            }
        } else {
            // A flat line is w interleaved R, G, B, E quadruples, which are spread into the four
            // planes at row[c * w + x].
            if (!need(size_t(4) * w)) return false;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) row[size_t(c) * w + x] = file[p + 4 * size_t(x) + c];
            p += size_t(4) * w;
        }
    }
    // Bytes left over after the last scanline make the file invalid, so a writer that adds
    // trailing data fails here.
    return p == file.size();
}

// Holds what rgbe_dim reports: its return code, the info slots and the eight primaries.
struct Probe {
    int32_t result = 0;
    int32_t info[VM_INFO_SLOTS] = {};
    float primaries[VM_PRIMARIES_SLOTS] = {};
};

// slot6 is placed in the ICC length slot before the call, because the probe reads that slot as an
// input as well as writing it. PrimariesRules shows how its value changes which primaries come
// back.
Probe probe(const std::string& path, int32_t slot6 = 0) {
    Probe p;
    p.info[VM_INFO_ICC_LENGTH] = slot6;
    // The primaries start at -1 so that a test can tell whether the probe wrote them; round trips
    // expect 0.
    for (float& v : p.primaries) v = -1.0f;
    p.result = rgbe_dim(path.c_str(), p.primaries, p.info);
    return p;
}

struct Read {
    int32_t result;
    Bytes pixels;
};

// Reads with a buffer of exactly the size the numbers ask for, so the
// sanitizer sees any write past it.
Read readWith(int32_t (*reader)(const char*, const int32_t*, uint8_t*), const std::string& path, int32_t w,
              int32_t h, int32_t fileSize) {
    // The readers take width, height and the file's size in bytes as one three-element array.
    const int32_t size[3] = {w, h, fileSize};
    // The buffer is filled with 0xEE, so bytes a reader leaves untouched can be seen and compared.
    // Negative sizes clamp to an empty buffer.
    Read r{0, Bytes(size_t(4) * std::max(w, 0) * std::max(h, 0), 0xEE)};
    r.result = reader(path.c_str(), size, r.pixels.data());
    return r;
}

// Camera settings as rationals in their slots; the writer prints them as text lines, for example
// 1/60 as SHUTTER=0.016667 and 56/10 as APERTURE=5.60.
std::vector<int32_t> fullExif() {
    std::vector<int32_t> exif(VM_EXIF_SLOTS, 0);
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = 60;
    exif[VM_EXIF_FNUMBER_NUM] = 56;
    exif[VM_EXIF_FNUMBER_DEN] = 10;
    exif[VM_EXIF_ISO] = 400;
    exif[VM_EXIF_FOCAL_NUM] = 50;
    exif[VM_EXIF_FOCAL_DEN] = 1;
    exif[VM_EXIF_FOCAL35] = 75;
    exif[VM_EXIF_FPXRES_NUM] = 38000;
    exif[VM_EXIF_FPXRES_DEN] = 10;
    exif[VM_EXIF_FPUNIT] = 3;
    // The model and date texts are stored as bytes at fixed byte offsets inside the same int32
    // array.
    char* b = reinterpret_cast<char*>(exif.data());
    std::strcpy(b + VM_EXIF_MODEL_BYTE, "Test Camera X1");
    std::strcpy(b + VM_EXIF_DATE_BYTE, "2024:03:05 10:11:12");
    return exif;
}

// The header the one-shot writer produces when it has no camera lines: the signature, a generator
// line, the format line and the empty line. That is four lines ahead of the size line.
const char* kPlainHeader =
    "#?RADIANCE\nGenerated with Velumetric Pro 2.5 for Windows\nFORMAT=32-bit_rle_rgbe\n\n";

}  // namespace

TEST(RadianceWriter, CodesRunsAndLiteralsByteForByte) {
    vmtest::TempDir dir;
    Image img{10, 1, Bytes(40)};
    const uint8_t r[10] = {7, 7, 7, 7, 7, 7, 7, 7, 1, 2};  // run of 8, then a two-byte tail
    const uint8_t g[10] = {1, 5, 5, 5, 5, 2, 3, 4, 6, 9};  // four equal bytes stay literal
    const uint8_t e[10] = {128, 128, 128, 128, 128, 129, 129, 129, 129, 129};
    std::memcpy(img.row(0), r, 10);
    std::memcpy(img.row(0) + 10, g, 10);
    std::memset(img.row(0) + 20, 200, 10);
    std::memcpy(img.row(0) + 30, e, 10);
    const std::string path = dir.file("small.hdr");
    std::vector<int32_t> exif(VM_EXIF_SLOTS, 0);
    ASSERT_EQ(
        vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), 10, 1, exif.data(), 0, img.planes.data()), 1);

    // The expected file is the plain header, the size line, then one run-coded scanline starting
    // 2, 2, 0, 10, since the width is 10.
    Bytes expected = asBytes(std::string(kPlainHeader) + "-Y 1 +X 10\n");
    append(expected, {2, 2, 0, 10});
    // Red is 136, 7 (a run of 8), then the literal count 2 with the bytes 1 and 2.
    append(expected, {136, 7, 2, 1, 2});
    // Green is a single literal of all 10 bytes, because the four 5s are too short to be coded as
    // a run.
    append(expected, {10, 1, 5, 5, 5, 5, 2, 3, 4, 6, 9});
    append(expected, {138, 200});
    // Blue, on the line before, is one run of 10 (138). The exponent is two runs of 5 (133), one
    // for each value.
    append(expected, {133, 128, 133, 129});
    EXPECT_EQ(vmtest::readFile(path), expected);
}

TEST(RadianceWriter, LongDistinctComponentSplitsIntoLiteralRuns) {
    vmtest::TempDir dir;
    Image img{300, 1, Bytes(1200, 0)};
    // x * 7 changes by 7 at each step, so no two neighbours are ever equal modulo 256.
    for (int x = 0; x < 300; ++x) img.row(0)[x] = uint8_t(x * 7);  // no two neighbours equal
    const std::string path = dir.file("lit.hdr");
    ASSERT_EQ(vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), 300, 1, nullptr, 0, img.planes.data()),
              1);
    const Bytes file = vmtest::readFile(path);
    // start skips the header, the size line and the four-byte scanline header, landing on the
    // first count byte of the red plane.
    const size_t start = std::strlen(kPlainHeader) + std::strlen("-Y 1 +X 300\n") + 4;
    ASSERT_GT(file.size(), start + 300);
    EXPECT_EQ(file[start], 127);
    EXPECT_EQ(file[start + 128], 127);
    // Red's 300 literal bytes split as 127 + 127 + 46. Each count byte is followed by its data, so
    // the counts sit at offsets 0, 128 and 256.
    EXPECT_EQ(file[start + 256], 46);
    // 256 + 1 + 46 = 303 is where green starts, and its 300 zeros begin with a run of 127, coded
    // 255.
    EXPECT_EQ(file[start + 303], 128 + 127) << "then the zero green plane as repeated runs";
}

TEST(RadianceWriter, CameraLinesAreBoundedToTheirFields) {
    vmtest::TempDir dir;
    std::vector<int32_t> exif = fullExif();
    char* b = reinterpret_cast<char*>(exif.data());
    // A model filling all 64 bytes has no terminator, and a date filling its
    // 28 bytes runs into the unused slot after it.
    std::memset(b + VM_EXIF_MODEL_BYTE, 'M', VM_EXIF_MODEL_LEN);
    std::memcpy(b + VM_EXIF_DATE_BYTE, "2024:03:05 10:11:12 +01:00 X", 28);
    // Slot 39 is filled with non-zero bytes, so a writer that read the date past its 28 bytes
    // would put them into CAPDATE. The expected header shows they do not appear.
    exif[39] = 0x41414141;
    Image img = makeImage(9, 2, 1);
    const std::string path = dir.file("cam.hdr");
    ASSERT_EQ(
        vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), 9, 2, exif.data(), 0, img.planes.data()), 2);
    const Bytes file = vmtest::readFile(path);
    const std::string text(file.begin(), file.end());
    const std::string header = text.substr(0, text.find("-Y 2 +X 9\n"));
    // Nine camera lines come between the signature and the generator line; the rationals are
    // printed as 1/60 → 0.016667, 56/10 → 5.60, 50/1 → 50.00 and 38000/10 → 3800.00.
    EXPECT_EQ(header, "#?RADIANCE\nCAMERA=" + std::string(64, 'M') +
                          "\nCAPDATE=2024:03:05 10:11:12 +01:00 X\nSHUTTER=0.016667\nAPERTURE=5.60\nISO=400\n"
                          "FOCAL_LENGTH=50.00\n35MM_EQUIV=75\nFOCAL_PLANE_XRESOLUTION=3800.00\n"
                          "FOCAL_PLANE_RESOLUTIONUNIT=3\nGenerated with Velumetric Pro 2.5 for Windows\n"
                          "FORMAT=32-bit_rle_rgbe\n\n");

    // A date that already ends its line gets no second line feed; one with a
    // line feed inside cannot start a header line of its own.
    std::memset(b + VM_EXIF_DATE_BYTE, 0, 28);
    std::strcpy(b + VM_EXIF_DATE_BYTE, "2024:03:05 10:11:12\n");
    // A line feed inside the model cuts CAMERA at "MMMMM", and the "-Y 1 +X 1" after it must not
    // reach the file as a line of its own.
    b[VM_EXIF_MODEL_BYTE + 5] = '\n';
    std::memcpy(b + VM_EXIF_MODEL_BYTE + 6, "-Y 1 +X 1", 9);
    ASSERT_EQ(
        vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), 9, 2, exif.data(), 0, img.planes.data()), 2);
    const Bytes again = vmtest::readFile(path);
    const std::string t2(again.begin(), again.end());
    EXPECT_NE(t2.find("\nCAMERA=MMMMM\nCAPDATE=2024:03:05 10:11:12\nSHUTTER="), std::string::npos);
    // The probe still finds the true 9 by 2 size line, so the text in the model did not become
    // one.
    Probe p = probe(path);
    EXPECT_EQ(p.info[VM_INFO_WIDTH], 9);
    EXPECT_EQ(p.info[VM_INFO_HEIGHT], 2);
}

// Sizes covering flat narrow lines, the smallest run-coded width, ordinary
// widths, the widest run-coded width and flat wide lines.
struct RoundTripCase {
    // width and height of the written image. camera says whether the nine camera lines are
    // written.
    int32_t width, height;
    bool camera;
};

class RadianceRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RadianceRoundTrip, WriterProbeAndBothReadersAgree) {
    const RoundTripCase c = GetParam();
    vmtest::TempDir dir;
    // Each case gets its own seed derived from its size, so different sizes get different content.
    Image img = makeImage(c.width, c.height, uint32_t(c.width * 31 + c.height));
    img.row(0)[0] = 10;  // a line feed as the very first pixel byte
    const std::vector<int32_t> exif = c.camera ? fullExif() : std::vector<int32_t>(VM_EXIF_SLOTS, 0);
    const std::string path = dir.file("rt.hdr");
    ASSERT_EQ(vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), c.width, c.height, exif.data(), 0,
                                                        img.planes.data()),
              c.height);
    const Bytes file = vmtest::readFile(path);

    const Probe p = probe(path);
    // fullExif yields nine camera lines in the header, as the previous test's expected header
    // shows.
    const int32_t cameraLines = c.camera ? 9 : 0;
    // In every file here the probe's result is the number of lines ahead of the size line: four
    // for the plain header, plus the camera lines.
    EXPECT_EQ(p.result, 4 + cameraLines);
    EXPECT_EQ(p.info[VM_INFO_WIDTH], c.width);
    EXPECT_EQ(p.info[VM_INFO_HEIGHT], c.height);
    // The slot named VM_INFO_CHANNELS carries the file's length in bytes, and that is the size
    // handed to the readers below.
    EXPECT_EQ(p.info[VM_INFO_CHANNELS], int32_t(file.size()));
    EXPECT_EQ(p.info[VM_INFO_ICC_LENGTH], 0);
    // Without a PRIMARIES line, and with 0 put in the ICC slot, the probe writes zeros over the -1
    // preset.
    for (float v : p.primaries) EXPECT_EQ(v, 0.0f);

    const bool flat = c.width < 8 || c.width > 32767;
    // The data start after "+X ", the width digits and the line feed; for width 300 that is 3 + 3
    // + 1 = 7 bytes past the "+X " match.
    const size_t data = std::string(reinterpret_cast<const char*>(file.data()), file.size()).find("+X ") +
                        std::to_string(c.width).size() + 4;
    ASSERT_LE(data + 4, file.size());
    // The scanline marker 2, 2 with a third byte below 128 must appear exactly when the width
    // allows run coding.
    EXPECT_EQ(file[data] == 2 && file[data + 1] == 2 && file[data + 2] < 128, !flat);
    if (flat) {
        // Flat files hold nothing after the size line but four bytes per pixel.
        EXPECT_EQ(file.size() - data, size_t(4) * c.width * c.height);
    }

    Image other;
    // Decoding with the independent decoder checks that the writer's output follows the format,
    // not only that it matches our own readers.
    ASSERT_TRUE(independentDecode(file, other));
    EXPECT_EQ(other.planes, img.planes);

    // Both readers get the file size the probe reported and must each return the row count and the
    // same planes the writer was given.
    const Read a = readWith(decomp_rle, path, c.width, c.height, p.info[VM_INFO_CHANNELS]);
    const Read b = readWith(decomp2, path, c.width, c.height, p.info[VM_INFO_CHANNELS]);
    EXPECT_EQ(a.result, c.height);
    EXPECT_EQ(b.result, c.height);
    EXPECT_EQ(a.pixels, img.planes);
    EXPECT_EQ(b.pixels, img.planes);

    std::vector<int32_t> back(VM_EXIF_SLOTS, 0);
    // Reading the camera data back returns the same line count as the probe.
    EXPECT_EQ(extract_rgbe_exif(path.c_str(), back.data()), 4 + cameraLines);
    if (c.camera) {
        // The shutter comes back as 100 over the whole part of 100 / 0.016667, which is 5999, not
        // the 1/60 that was written. Aperture and focal length come back in hundredths.
        EXPECT_EQ(back[VM_EXIF_EXPTIME_NUM], 100);
        EXPECT_EQ(back[VM_EXIF_EXPTIME_DEN], 5999);
        EXPECT_EQ(back[VM_EXIF_FNUMBER_NUM], 560);
        EXPECT_EQ(back[VM_EXIF_FNUMBER_DEN], 100);
        EXPECT_EQ(back[VM_EXIF_ISO], 400);
        EXPECT_EQ(back[VM_EXIF_FOCAL_NUM], 5000);
        EXPECT_EQ(back[VM_EXIF_FOCAL_DEN], 100);
        EXPECT_STREQ(reinterpret_cast<const char*>(back.data()) + VM_EXIF_MODEL_BYTE, "Test Camera X1");
        EXPECT_STREQ(reinterpret_cast<const char*>(back.data()) + VM_EXIF_DATE_BYTE, "2024:03:05 10:11:12");
    } else {
        // A header without camera lines leaves every slot at 0.
        EXPECT_EQ(back, std::vector<int32_t>(VM_EXIF_SLOTS, 0));
    }
}

// The cases are the flat widths 1 and 7, the smallest run-coded width 8, the ordinary widths 300
// and 1000, the widest run-coded width 32767, and the flat widths 32768 and 40000.
INSTANTIATE_TEST_SUITE_P(Sizes, RadianceRoundTrip,
                         ::testing::Values(RoundTripCase{1, 1, false}, RoundTripCase{1, 1, true},
                                           RoundTripCase{7, 3, false}, RoundTripCase{7, 3, true},
                                           RoundTripCase{8, 1, false}, RoundTripCase{8, 1, true},
                                           RoundTripCase{300, 2, true}, RoundTripCase{1000, 600, false},
                                           RoundTripCase{32767, 2, true}, RoundTripCase{32768, 2, false},
                                           RoundTripCase{40000, 1, true}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& i) {
                             // Case names look like "300x2_camera", so a failing size can be seen
                             // in the output.
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height) +
                                    (i.param.camera ? "_camera" : "");
                         });

TEST(RadianceRoundTripSmall, EveryWidthUpToThreeLiteralRuns) {
    // Widths around the literal limits (127, 128, 254, 255) with random
    // content, read back by the independent decoder and by ours.
    vmtest::TempDir dir;
    const std::string path = dir.file("w.hdr");
    // Widths go up one at a time to 260 and then in steps of 7 up to 400, so widths around 127,
    // 128, 254 and 255 are all covered.
    for (int w = 1; w <= 400; w += (w < 260 ? 1 : 7)) {
        Image img = makeImage(w, 2, uint32_t(w));
        // For every third width, i * 37 + i / 5 is written instead. Its neighbours always differ
        // by 37 or 38, so each plane is all literal bytes.
        if (w % 3 == 0)
            for (size_t i = 0; i < img.planes.size(); ++i) img.planes[i] = uint8_t(i * 37 + i / 5);
        ASSERT_EQ(
            vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), w, 2, nullptr, 0, img.planes.data()), 2);
        const Bytes file = vmtest::readFile(path);
        Image other;
        ASSERT_TRUE(independentDecode(file, other)) << w;
        ASSERT_EQ(other.planes, img.planes) << w;
        // Each reader is given the file's real length as the size.
        ASSERT_EQ(readWith(decomp_rle, path, w, 2, int32_t(file.size())).pixels, img.planes) << w;
        ASSERT_EQ(readWith(decomp2, path, w, 2, int32_t(file.size())).pixels, img.planes) << w;
    }
}

TEST(RadianceScanlineReader, ReadsWhatTheWholeImageReadersRead) {
    // Run-coded (width 300) and flat (widths 5 and 40000) files, row by row,
    // then a file cut short inside its pixels.
    vmtest::TempDir dir;
    const std::string path = dir.file("s.hdr");
    // Width 300 is run coded; widths 5 and 40000 lie outside the run-codeable range and are
    // written flat.
    for (int w : {300, 5, 40000}) {
        const int h = 3;
        Image img = makeImage(w, h, uint32_t(w) + 11);
        ASSERT_EQ(
            vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), w, h, nullptr, 0, img.planes.data()), h);
        vm::RadianceScanlines reader;
        ASSERT_EQ(reader.open(path.c_str()), 0) << w;
        EXPECT_EQ(reader.width(), w);
        EXPECT_EQ(reader.height(), h);
        Bytes row(size_t(4) * w);
        for (int y = 0; y < h; ++y) {
            // readRow returns 1 for each row delivered and writes 4 * width bytes in plane layout.
            ASSERT_EQ(reader.readRow(row.data()), 1) << w << " row " << y;
            EXPECT_EQ(0, std::memcmp(row.data(), img.row(y), row.size())) << w << " row " << y;
        }
        EXPECT_LT(reader.readRow(row.data()), 0) << "no scanline past the last";
    }
    // A run-length file cut short opens (its rows could still fit) and fails
    // at the row that is missing.
    const Image rle = makeImage(300, 3, 5);
    ASSERT_EQ(vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), 300, 3, nullptr, 0, rle.planes.data()),
              3);
    Bytes file = vmtest::readFile(path);
    // Dropping the last 10 bytes cuts into the third row's data only.
    file.resize(file.size() - 10);
    vmtest::writeFile(path, file);
    vm::RadianceScanlines cut;
    ASSERT_EQ(cut.open(path.c_str()), 0);
    Bytes row(size_t(4) * 300);
    int32_t rc = 1;
    // Rows are read until the first one that does not return a positive value, which must happen
    // by the third row.
    for (int y = 0; y < 3 && rc > 0; ++y) rc = cut.readRow(row.data());
    EXPECT_LT(rc, 0);
    EXPECT_EQ(vm::RadianceScanlines().open(dir.file("absent.hdr").c_str()), VM_ERR_FILE);
    // A file whose header is only "#?R" and an empty line, with no size line, opens as a format
    // error.
    vmtest::writeFile(path, Bytes{'#', '?', 'R', '\n', '\n'});
    EXPECT_EQ(vm::RadianceScanlines().open(path.c_str()), VM_ERR_FORMAT);
    // A size line claiming far more rows than the file holds is refused
    // before the caller sizes a buffer from it.
    const std::string forged = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 60000 +X 60000\n" + std::string(4000, 'x');
    vmtest::writeFile(path, Bytes(forged.begin(), forged.end()));
    EXPECT_EQ(vm::RadianceScanlines().open(path.c_str()), VM_ERR_FORMAT);
}

TEST(RadianceRoundTripSmall, UniformAndTinyFilesReopen) {
    // Files of a hundred bytes or so, which a size-dependent header limit
    // could not reopen.
    vmtest::TempDir dir;
    // Widths 1 and 7 are flat, and 8 and 64 are run coded; each row is one uniform value per
    // plane.
    for (int w : {1, 7, 8, 64}) {
        Image img{w, 1, Bytes(size_t(4) * w, 0)};
        std::memset(img.row(0), 128, size_t(3) * w);
        std::memset(img.row(0) + 3 * w, 129, size_t(w));
        const std::string path = dir.file("u" + std::to_string(w) + ".hdr");
        ASSERT_EQ(
            vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), w, 1, nullptr, 0, img.planes.data()), 1);
        // Each file stays under 128 bytes, the case a limit based on file size would get wrong.
        ASSERT_LT(vmtest::readFile(path).size(), 128u);
        const Probe p = probe(path);
        EXPECT_EQ(p.result, 4) << w;
        EXPECT_EQ(readWith(decomp_rle, path, w, 1, p.info[2]).pixels, img.planes) << w;
        EXPECT_EQ(readWith(decomp2, path, w, 1, p.info[2]).pixels, img.planes) << w;
    }
}

TEST(RadianceStripWriter, StripsMakeTheSameImage) {
    vmtest::TempDir dir;
    const int w = 20, h = 7, r = 3;
    Image img = makeImage(w, h, 99);
    const std::string path = dir.file("strips.hdr");
    // Writing strip 1 before strip 0 has created the file fails with VM_ERR_FILE.
    EXPECT_EQ(vm_write_strip_rgbe(path.c_str(), 1, r, w, h, 0, img.row(3)), VM_ERR_FILE)
        << "no file begun yet";
    // A strip holds at most r = 3 rows; the third strip covers only row 6, the last of the 7.
    const int32_t expected[3] = {3, 3, 1};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(vmtest::writing(path) << vm_write_strip_rgbe(path.c_str(), k, r, w, h, 0, img.row(k * r)),
                  expected[k]);
    const Bytes file = vmtest::readFile(path);
    const std::string text(file.begin(), file.end());
    // rfind with start 0 only matches at the start of the text, so this checks the file begins
    // with the strip writer's header. That header has a different generator comment from the
    // one-shot writer's.
    EXPECT_EQ(
        text.rfind("#?RADIANCE\n# Generated by Velumetric Pro v2.4\nFORMAT=32-bit_rle_rgbe\n\n-Y 7 +X 20\n",
                   0),
        0u);
    Image other;
    ASSERT_TRUE(independentDecode(file, other));
    EXPECT_EQ(other.planes, img.planes);
    const Probe p = probe(path);
    EXPECT_EQ(p.result, 4);
    EXPECT_EQ(readWith(decomp2, path, w, h, p.info[2]).pixels, img.planes);
}

// The run coder as files have always been written, one byte at a time: the
// fast coder must give the same bytes, the odd 128-byte literal at a row's
// end included.
void referenceComponent(const uint8_t* s, int32_t w, Bytes& out) {
    // f is the first byte not yet written out, and e is the length of the pending literal that
    // starts at f.
    int32_t f = 0, e = 0;
    while (f < w) {
        // g counts the equal bytes that start at f + e. The first loop stops e where a byte equals
        // its neighbour, or at 127.
        int32_t g = 1;
        while (f + e + 1 < w && e < 127 && s[f + e] != s[f + e + 1]) ++e;
        while (f + e + g < w && g < 127 && s[f + e + g - 1] == s[f + e + g]) ++g;
        // Runs shorter than 5 are not coded as runs and are folded into the literal instead.
        if (g < 5) {
            // At the row's last byte, a single byte joins the literal even when the literal is
            // already 127 long. With 128 distinct bytes, e stops at 127 and this makes it 128: the
            // odd 128-byte literal.
            if (g == 1 && f + e + 1 >= w)
                e += 1;
            else if (g > 1)
                e = std::min(e + g, 127);
            // With bytes left and room in the literal, scanning goes on, and the literal grows
            // further in the next round.
            if (f + e < w && e < 127) continue;
            out.push_back(uint8_t(e));
            out.insert(out.end(), s + f, s + f + e);
            f += e;
            e = 0;
        } else {
            // A pending literal is flushed first, so that f lands on the run's first byte and s[f]
            // is its value.
            if (e > 0) {
                out.push_back(uint8_t(e));
                out.insert(out.end(), s + f, s + f + e);
                f += e;
                e = 0;
            }
            // The run is written as 128 + g and the repeated byte; g is at most 127, so the count
            // byte is at most 255.
            out.push_back(uint8_t(128 + g));
            out.push_back(s[f]);
            f += g;
        }
    }
}

TEST(RadianceWriter, RunCodingMatchesTheByteByByteCoder) {
    vmtest::TempDir dir;
    const std::string path = dir.file("runs.hdr");
    std::mt19937 rng(7);
    for (int t = 0; t < 400; ++t) {
        // Run-length widths near the 127-byte limits and plain ones, with
        // rows from noise to long runs.
        const int32_t w = t % 2 ? 8 + int32_t(rng() % 600) : 127 * int32_t(1 + rng() % 3) + int32_t(rng() % 3);
        // The value changes with a chance of about 1 in change per byte, so runs grow longer from
        // case to case.
        const int change = 1 + t % 40;
        Bytes row(size_t(4) * w);
        uint8_t v = 0;
        for (auto& b : row) {
            const uint32_t r = rng();
            // Every third case uses only the values 0 to 3, so short equal stretches occur often.
            if (r % change == 0) v = uint8_t(t % 3 ? r >> 8 : r >> 8 & 3);
            // Every fifth case is pure noise.
            b = t % 5 == 0 ? uint8_t(r >> 16) : v;
        }
        ASSERT_EQ(vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), w, 1, nullptr, 0, row.data()), 1);
        const Bytes file = vmtest::readFile(path);
        // The expected scanline begins with the 2, 2 marker and the width as two bytes, high byte
        // first.
        Bytes expected{2, 2, uint8_t(w >> 8), uint8_t(w & 255)};
        for (int c = 0; c < 4; ++c) referenceComponent(row.data() + size_t(c) * w, w, expected);
        ASSERT_GE(file.size(), expected.size());
        // With a single row the scanline is the end of the file, so the file's tail is compared
        // against the reference coding.
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), file.end() - expected.size()))
            << "width " << w << ", case " << t;
    }
}

TEST(RadianceWriter, FailedWritesAreReported) {
    Image img = makeImage(16, 4, 5);
    EXPECT_EQ(vm_io_rgbe_write("/nonexistent-folder/x.hdr", 16, 4, nullptr, 0, img.planes.data()),
              VM_ERR_FILE);
    const vmtest::TempDir dir;
    const std::string path = dir.file("full.hdr");
    // FileSizeLimit(0) is set for this scope, so no bytes can be written, and both the one-shot
    // and the strip writer must report VM_ERR_FILE.
    const vmtest::FileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    EXPECT_EQ(vm_io_rgbe_write(path.c_str(), 16, 4, nullptr, 0, img.planes.data()), VM_ERR_FILE);
    EXPECT_EQ(vm_write_strip_rgbe(path.c_str(), 0, 2, 16, 4, 0, img.planes.data()), VM_ERR_FILE);
}

// ------------------------------------------------- files laid out by hand

namespace {

// A header as other programs write it: comment, primaries and camera lines
// before the format line.
std::string handHeader(int w, int h) {
    // The header has twelve lines ahead of the size line: the signature, a comment, PRIMARIES, six
    // camera lines, EXPOSURE, FORMAT and the empty line.
    return "#?RADIANCE\n# made by hand\nPRIMARIES= 0.64 0.33 0.30 0.60 0.15 0.06 0.3127 0.3290\n"
           "CAMERA=Hand Cam\nCAPDATE=2023:12:24 18:00:00\nSHUTTER=0.5\nAPERTURE=11\nISO=100\n"
           "FOCAL_LENGTH=24.5\nEXPOSURE=1.0\nFORMAT=32-bit_rle_rgbe\n\n-Y " +
           std::to_string(h) + " +X " + std::to_string(w) + "\n";
}

}  // namespace

TEST(RadianceReaders, ReadHandMadeRunCodedFile) {
    // Width 130: a literal run of 128 (the longest the format allows), runs
    // of two and three (which our writer never makes), runs of 127.
    const int w = 130, h = 2;
    Image want{w, h, Bytes(size_t(4) * w * h)};
    Bytes file = asBytes(handHeader(w, h));
    for (int y = 0; y < h; ++y) {
        // The width 130 fits in the low byte, so the scanline header is 2, 2, 0, 130.
        append(file, {2, 2, 0, uint8_t(w)});
        uint8_t* row = want.row(y);
        // red: literal 128 then a run of 2
        file.push_back(128);
        for (int x = 0; x < 128; ++x) file.push_back(row[x] = uint8_t(x * 3 + y));
        // 130 is a run of 2, filling x = 128 and 129.
        append(file, {130, 77});
        row[128] = row[129] = 77;
        // green: run 127 then run 3
        append(file, {255, 9, 131, 10});
        std::memset(row + w, 9, 127);
        std::memset(row + w + 127, 10, 3);
        // blue: literal 1, run 127, run 2
        append(file, {1, 50, 255, 51, 130, 52});
        row[2 * w] = 50;
        std::memset(row + 2 * w + 1, 51, 127);
        std::memset(row + 2 * w + 128, 52, 2);
        // exponent: run 127 + literal 3
        append(file, {255, 140, 3, 141, 142, 143});
        std::memset(row + 3 * w, 140, 127);
        row[3 * w + 127] = 141;
        row[3 * w + 128] = 142;
        row[3 * w + 129] = 143;
    }
    vmtest::TempDir dir;
    const std::string path = dir.file("hand.hdr");
    vmtest::writeFile(path, file);

    const Probe p = probe(path);
    // The twelve header lines ahead of the size line.
    EXPECT_EQ(p.result, 12);
    // With a full PRIMARIES line, the ICC slot reads 32 although the probe put 0 in it, and the
    // eight values are taken from the line.
    EXPECT_EQ(p.info[VM_INFO_ICC_LENGTH], 32);
    const float primaries[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(p.primaries[i], primaries[i]);
    EXPECT_EQ(readWith(decomp_rle, path, w, h, p.info[2]).pixels, want.planes);
    EXPECT_EQ(readWith(decomp2, path, w, h, p.info[2]).pixels, want.planes);

    // Every slot starts at 7 so that slots the reader never writes can be seen.
    std::vector<int32_t> exif(VM_EXIF_SLOTS, 7);  // slots without a line keep their values
    EXPECT_EQ(extract_rgbe_exif(path.c_str(), exif.data()), 12);
    const char* b = reinterpret_cast<const char*>(exif.data());
    // The texts are copied with their terminating zero, which the comparison of 9 and 20 bytes
    // includes.
    EXPECT_EQ(std::string(b + VM_EXIF_MODEL_BYTE, 9), std::string("Hand Cam\0", 9));
    EXPECT_EQ(std::string(b + VM_EXIF_DATE_BYTE, 20), std::string("2023:12:24 18:00:00\0", 20));
    // SHUTTER=0.5 becomes 100/200, APERTURE=11 becomes 1100/100 and FOCAL_LENGTH=24.5 becomes
    // 2450/100.
    EXPECT_EQ(exif[VM_EXIF_EXPTIME_NUM], 100);
    EXPECT_EQ(exif[VM_EXIF_EXPTIME_DEN], 200);
    EXPECT_EQ(exif[VM_EXIF_FNUMBER_NUM], 1100);
    EXPECT_EQ(exif[VM_EXIF_FNUMBER_DEN], 100);
    EXPECT_EQ(exif[VM_EXIF_ISO], 100);
    EXPECT_EQ(exif[VM_EXIF_FOCAL_NUM], 2450);
    EXPECT_EQ(exif[VM_EXIF_FOCAL_DEN], 100);
    // The EXPOSURE line does not set the EV slot, and there are no lines for the 35 mm or curve
    // slots, so all three keep 7.
    EXPECT_EQ(exif[VM_EXIF_EV1000], 7);
    EXPECT_EQ(exif[VM_EXIF_FOCAL35], 7);
    EXPECT_EQ(exif[VM_EXIF_CURVE_FLAG], 7);
}

TEST(RadianceReaders, CameraTextsOfCrLfHeadersEndAtTheCarriageReturn) {
    // Each header line ends in a carriage return and a line feed; the empty line is a bare line
    // feed.
    const std::string header =
        "#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\nCAMERA=Hand Cam\r\nCAPDATE=2023:12:24 18:00:00\r\n"
        "ISO=200\r\n\n-Y 1 +X 1\n";
    Bytes file = asBytes(header);
    // One flat pixel follows the size line.
    append(file, {128, 128, 128, 128});
    vmtest::TempDir dir;
    const std::string path = dir.file("crlf.hdr");
    vmtest::writeFile(path, file);
    std::vector<int32_t> exif(VM_EXIF_SLOTS, 0);
    EXPECT_GT(extract_rgbe_exif(path.c_str(), exif.data()), 0);
    const char* b = reinterpret_cast<const char*>(exif.data());
    EXPECT_STREQ(b + VM_EXIF_MODEL_BYTE, "Hand Cam");
    EXPECT_STREQ(b + VM_EXIF_DATE_BYTE, "2023:12:24 18:00:00");
    EXPECT_EQ(exif[VM_EXIF_ISO], 200);
}

TEST(RadianceReaders, FlatFilesOfEveryWidthReadAlike) {
    // Flat scanlines, as other writers store narrow images (and as some store
    // any image); the first red byte is a line feed, which must not be
    // mistaken for the end of the size line.
    vmtest::TempDir dir;
    // All four widths are written flat, including 8 and 33, which could have been run coded.
    for (int w : {1, 5, 8, 33}) {
        const int h = 3;
        Image want = makeImage(w, h, uint32_t(w));
        // The first red and green bytes of row 0 are line feeds, so the data begin with two line
        // feeds that could be read as more header lines.
        want.row(0)[0] = 10;
        want.row(0)[w] = 10;
        Bytes file = asBytes(handHeader(w, h));
        // Each pixel is written as R, G, B, E, taken from the four planes at c * w + x.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) file.push_back(want.row(y)[size_t(c) * w + x]);
        const std::string path = dir.file("flat" + std::to_string(w) + ".hdr");
        vmtest::writeFile(path, file);
        const Probe p = probe(path);
        // The hand header puts twelve lines ahead of the size line.
        ASSERT_EQ(p.result, 12) << w;
        const Read a = readWith(decomp_rle, path, w, h, p.info[2]);
        const Read b = readWith(decomp2, path, w, h, p.info[2]);
        EXPECT_EQ(a.result, h) << w;
        EXPECT_EQ(a.pixels, want.planes) << w;
        EXPECT_EQ(b.result, h) << w;
        EXPECT_EQ(b.pixels, want.planes) << w;
    }
}

TEST(RadianceReaders, NarrowRunCodedFilesOfEarlierVersionsStillRead) {
    // Before narrow lines were stored flat, a 3-pixel image was run coded.
    const int w = 3, h = 2;
    Image want{w, h, Bytes(size_t(4) * w * h)};
    Bytes file = asBytes(std::string(kPlainHeader) + "-Y 2 +X 3\n");
    for (int y = 0; y < h; ++y) {
        // Each row starts with the run-coded marker even though the width is 3, below the smallest
        // run-coded width the writer uses now.
        append(file, {2, 2, 0, 3});
        for (int c = 0; c < 4; ++c) {
            // Each component is a single literal of 3 bytes: c + 1, the row number and 200 + c.
            append(file, {3, uint8_t(c + 1), uint8_t(y), uint8_t(200 + c)});
            uint8_t* p = want.row(y) + c * w;
            p[0] = uint8_t(c + 1), p[1] = uint8_t(y), p[2] = uint8_t(200 + c);
        }
    }
    vmtest::TempDir dir;
    const std::string path = dir.file("old3.hdr");
    vmtest::writeFile(path, file);
    EXPECT_EQ(readWith(decomp_rle, path, w, h, int32_t(file.size())).pixels, want.planes);
    EXPECT_EQ(readWith(decomp2, path, w, h, int32_t(file.size())).pixels, want.planes);
}

TEST(RadianceProbe, PrimariesRules) {
    vmtest::TempDir dir;
    // body gives a one-pixel flat image, so only the header differs from case to case.
    const std::string body = "FORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n" + std::string("\x80\x80\x80\x81", 4);
    struct Case {
        const char* header;
        int32_t slot6In;
        int32_t slot6Out;
        std::vector<float> primaries;
    };
    // The values the probe fills in for primaries the file does not supply.
    const std::vector<float> defaults = {0.648431f, 0.330856f, 0.321152f, 0.597871f,
                                         0.155886f, 0.066044f, 0.3101f,   0.3162f};
    // In order: no primaries line and 0 in the slot gives zeros; 560 in the slot is kept and gives
    // the fallback values; four numbers with 0 give zeros; four numbers with 1 fill the first four
    // and fall back for the rest; eight numbers turn 0 into 32 and are taken as they are, even out
    // of range.
    const std::vector<Case> cases = {
        {"#?RADIANCE\n", 0, 0, std::vector<float>(8, 0.0f)},
        {"#?RADIANCE\n", 560, 560, defaults},
        {"#?RADIANCE\nPRIMARIES= 0.7 0.3 0.2 0.7\n", 0, 0, std::vector<float>(8, 0.0f)},
        {"#?RADIANCE\nPRIMARIES= 0.7 0.3 0.2 0.7\n",
         1,
         1,
         {0.7f, 0.3f, 0.2f, 0.7f, 0.155886f, 0.066044f, 0.3101f, 0.3162f}},
        {"#?RADIANCE\nPRIMARIES=1 2 3 4 5 6 7 8\n", 0, 32, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("p.hdr");
        vmtest::writeFile(path, asBytes(c.header + body));
        const Probe p = probe(path, c.slot6In);
        EXPECT_GE(p.result, 0) << c.header;
        EXPECT_EQ(p.info[VM_INFO_ICC_LENGTH], c.slot6Out) << c.header;
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(p.primaries[i], c.primaries[i]) << c.header << i;
    }
}

TEST(RadianceProbe, HeaderLineLimitDoesNotDependOnFileSize) {
    vmtest::TempDir dir;
    // These files have no signature, no format line and no empty line; only comment lines come
    // ahead of the size line.
    for (int comments : {0, 99, 100}) {
        std::string text;
        for (int i = 0; i < comments; ++i) text += "# comment line\n";
        text += "-Y 1 +X 1\n";
        Bytes file = asBytes(text);
        append(file, {128, 128, 128, 129});
        const std::string path = dir.file("limit.hdr");
        vmtest::writeFile(path, file);
        const Probe p = probe(path);
        const Read a = readWith(decomp_rle, path, 1, 1, int32_t(file.size()));
        const Read b = readWith(decomp2, path, 1, 1, int32_t(file.size()));
        std::vector<int32_t> exif(VM_EXIF_SLOTS, 0);
        const int32_t ex = extract_rgbe_exif(path.c_str(), exif.data());
        // Up to 99 lines ahead of the size line, every function reads the file and the probe
        // returns the line count.
        if (comments < 100) {
            EXPECT_EQ(p.result, comments);
            EXPECT_EQ(a.result, 1);
            EXPECT_EQ(b.result, 1);
            EXPECT_EQ(ex, comments);
        } else {
            EXPECT_EQ(p.result, VM_ERR_FORMAT);
            EXPECT_EQ(a.result, VM_ERR_FORMAT);
            EXPECT_EQ(b.result, VM_ERR_FORMAT);
            EXPECT_EQ(ex, 100);
        }
    }
}

TEST(RadianceProbe, LongLinesCountAsSeveral) {
    // A 300-character comment is read as three pieces, so the size line is
    // piece 4 after the signature and the comment.
    vmtest::TempDir dir;
    // The comment line is "#" and 299 x, 300 characters in all.
    Bytes file = asBytes("#?RADIANCE\n#" + std::string(299, 'x') + "\n-Y 1 +X 1\n");
    append(file, {128, 128, 128, 129});
    const std::string path = dir.file("long.hdr");
    vmtest::writeFile(path, file);
    EXPECT_EQ(probe(path).result, 4);
}

// ------------------------------------------------------- malformed files

namespace {

// One damaged file together with the codes each function must return for it.
struct Malformed {
    const char* name;
    Bytes file;
    int32_t width, height;  // the numbers handed to the readers
    // Expected results for rgbe_dim, decomp_rle and decomp2, in that order.
    int32_t probe, rle, stream;
};

// Puts the plain header and a size line ahead of the given pixel bytes, so each case differs only
// in its data.
Bytes rleFile(int w, int h, const Bytes& data) {
    Bytes f =
        asBytes(std::string(kPlainHeader) + "-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n");
    append(f, data);
    return f;
}

// One good run-coded scanline of width 8.
Bytes goodLine() {
    // Four runs of 8 (136) with the values 1, 2, 3 and 130 make the 12 bytes of one 8-wide line.
    return {2, 2, 0, 8, 136, 1, 136, 2, 136, 3, 136, 130};
}

}  // namespace

TEST(RadianceReaders, MalformedFilesGiveTheirCodes) {
    Bytes twoLines = goodLine();
    append(twoLines, goodLine());
    // The lambda takes its own copy and keeps only the first keep bytes.
    auto cut = [](Bytes b, size_t keep) {
        b.resize(keep);
        return b;
    };
    // The second line's header claims width 9 for an 8-wide image; both readers return
    // VM_ERR_MEMORY for it.
    Bytes wrongWidth = goodLine();
    append(wrongWidth, {2, 2, 0, 9, 136, 1, 136, 2, 136, 3, 136, 130});
    // The second line's third byte is 128, so it is not a valid run-coded header; both readers
    // give VM_ERR_LITERAL.
    Bytes highThird = goodLine();
    append(highThird, {2, 2, 128, 8, 136, 1, 136, 2, 136, 3, 136, 130});
    // In these cases the probe's answer follows the data's length: files with at least 12 data
    // bytes per row get 4, and shorter ones get VM_ERR_FORMAT even when the damage is elsewhere.
    // The readers name the fault in the pixel data.
    const std::vector<Malformed> cases = {
        {"empty file", {}, 1, 1, VM_ERR_READ, VM_ERR_READ, VM_ERR_READ},
        {"header without size line", asBytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"), 1, 1, VM_ERR_READ,
         VM_ERR_FORMAT, VM_ERR_READ},
        {"zero width", rleFile(0, 1, goodLine()), 0, 1, VM_ERR_FORMAT, VM_ERR_FORMAT, VM_ERR_FORMAT},
        {"negative height", rleFile(8, -1, goodLine()), 8, -1, VM_ERR_FORMAT, VM_ERR_FORMAT, VM_ERR_FORMAT},
        {"size differs from the caller's", rleFile(8, 2, twoLines), 8, 1, 4, VM_ERR_FORMAT, VM_ERR_FORMAT},
        {"size line promises more lines than the file holds", rleFile(8, 50, twoLines), 8, 50, VM_ERR_FORMAT,
         VM_ERR_READ, VM_ERR_READ},
        {"repeated run past the line's end", rleFile(8, 1, {2, 2, 0, 8, 137, 1}), 8, 1, VM_ERR_FORMAT,
         VM_ERR_RUN, VM_ERR_RUN},
        {"literal run past the line's end", rleFile(8, 1, {2, 2, 0, 8, 136, 1, 9, 1, 2, 3}), 8, 1,
         VM_ERR_FORMAT, VM_ERR_LITERAL, VM_ERR_LITERAL},
        {"empty literal run", rleFile(8, 1, {2, 2, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7}), 8, 1, 4, VM_ERR_LITERAL,
         VM_ERR_LITERAL},
        {"second scanline states another width", rleFile(8, 2, wrongWidth), 8, 2, 4, VM_ERR_MEMORY,
         VM_ERR_MEMORY},
        {"scanline header third byte 128", rleFile(8, 2, highThird), 8, 2, 4, VM_ERR_LITERAL, VM_ERR_LITERAL},
        {"ends where a run byte is due", rleFile(8, 1, cut(goodLine(), 6)), 8, 1, VM_ERR_FORMAT, VM_ERR_FILE,
         VM_ERR_FILE},
        {"ends inside a repeated run", rleFile(8, 1, cut(goodLine(), 9)), 8, 1, VM_ERR_FORMAT, VM_ERR_FILE,
         VM_ERR_FILE},
        {"ends inside a literal run", rleFile(8, 1, {2, 2, 0, 8, 8, 1, 2, 3}), 8, 1, VM_ERR_FORMAT,
         VM_ERR_FILE, VM_ERR_FILE},
        {"ends inside a scanline header", rleFile(8, 2, cut(twoLines, 14)), 8, 2, VM_ERR_FORMAT, VM_ERR_READ,
         VM_ERR_READ},
        {"flat data cut short", rleFile(4, 2, Bytes(20, 128)), 4, 2, VM_ERR_FORMAT, VM_ERR_READ, VM_ERR_READ},
    };
    vmtest::TempDir dir;
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.hdr");
        vmtest::writeFile(path, c.file);
        EXPECT_EQ(probe(path).result, c.probe);
        // Each reader gets the real length of the damaged file as its size.
        const int32_t size = int32_t(c.file.size());
        EXPECT_EQ(readWith(decomp_rle, path, c.width, c.height, size).result, c.rle);
        EXPECT_EQ(readWith(decomp2, path, c.width, c.height, size).result, c.stream);
    }
}

TEST(RadianceReaders, MissingFileAndLyingCopySize) {
    vmtest::TempDir dir;
    const std::string missing = dir.file("missing.hdr");
    // A missing file gives VM_ERR_FILE from all four functions.
    EXPECT_EQ(probe(missing).result, VM_ERR_FILE);
    std::vector<int32_t> exif(VM_EXIF_SLOTS, 0);
    EXPECT_EQ(extract_rgbe_exif(missing.c_str(), exif.data()), VM_ERR_FILE);
    EXPECT_EQ(readWith(decomp_rle, missing, 1, 1, 100).result, VM_ERR_FILE);
    EXPECT_EQ(readWith(decomp2, missing, 1, 1, 100).result, VM_ERR_FILE);

    // A file size larger than the file cannot be read whole.
    const std::string path = dir.file("ok.hdr");
    Image img = makeImage(8, 2, 3);
    ASSERT_EQ(vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), 8, 2, nullptr, 0, img.planes.data()),
              2);
    // A size far beyond the file, or a negative size, gives VM_ERR_READ.
    EXPECT_EQ(readWith(decomp_rle, path, 8, 2, 2000000000).result, VM_ERR_READ);
    EXPECT_EQ(readWith(decomp_rle, path, 8, 2, -5).result, VM_ERR_READ);
    // A smaller one ends the data early; the reader stops there.
    const int32_t whole = int32_t(vmtest::readFile(path).size());
    // A size 3 bytes short of the file makes the last row incomplete, so the result is negative.
    EXPECT_LT(readWith(decomp_rle, path, 8, 2, whole - 3).result, 0);
}

TEST(RadianceReaders, DamagedPixelDataGivesTheSameAnswerFromBothReaders) {
    // Every truncation and a few hundred byte changes in the pixel data of a
    // written file: both readers agree on the code and on what they decoded,
    // and neither touches memory it should not.
    vmtest::TempDir dir;
    const int w = 40, h = 4;
    Image img = makeImage(w, h, 17);
    const std::string good = dir.file("good.hdr");
    ASSERT_EQ(vmtest::writing(good) << vm_io_rgbe_write(good.c_str(), w, h, nullptr, 0, img.planes.data()),
              h);
    const Bytes file = vmtest::readFile(good);
    // The pixel data start right after the plain header and the size line.
    const size_t dataStart = std::strlen(kPlainHeader) + std::strlen("-Y 4 +X 40\n");
    const std::string path = dir.file("damaged.hdr");
    // Both readers must return the same code and the same buffer, including any 0xEE bytes they
    // did not write.
    auto compare = [&](const Bytes& damaged) {
        vmtest::writeFile(path, damaged);
        const Read a = readWith(decomp_rle, path, w, h, int32_t(damaged.size()));
        const Read b = readWith(decomp2, path, w, h, int32_t(damaged.size()));
        EXPECT_EQ(a.result, b.result);
        EXPECT_EQ(a.pixels, b.pixels);
    };
    // Every third length is tried, from an empty data section up to one byte short of the file.
    for (size_t keep = dataStart; keep < file.size(); keep += 3)
        compare(Bytes(file.begin(), file.begin() + keep));
    std::mt19937 rng(4);
    for (int i = 0; i < 300; ++i) {
        Bytes damaged = file;
        // Three random bytes of the pixel data are overwritten in each of 300 copies of the file.
        for (int k = 0; k < 3; ++k) damaged[dataStart + rng() % (file.size() - dataStart)] = uint8_t(rng());
        compare(damaged);
    }
}
