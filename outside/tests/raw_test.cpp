// RAW probe and converter on a small DNG made here and on a real camera DNG:
// probe record, both conversion modes, white balance by code, temperature
// and grey point, the camera-native profile, and files that are not RAW.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "colorchart_greys.h"
#include "small_dng.h"
#include "test_support.h"
#include "vmtf.h"

namespace {

using vmtest::kH;
using vmtest::kW;
using vmtest::writeSmallDng;

// VM_TEST_DATA overrides the data folder fixed at build time.
std::string realDng() {
    const char* data = std::getenv("VM_TEST_DATA");
    return std::string(data ? data : VM_TEST_DATA_DIR) + "/raw/colorchart.dng";
}

// Text is stored inside the int32 record at byte offsets, and this returns it as chars.
const char* text(const int32_t* info, int at) {
    return reinterpret_cast<const char*>(info) + at;
}

// Mean of each channel over a block of a 16-bit RGB image.
void blockMean(const std::vector<uint16_t>& img, int w, int x0, int y0, int size, double out[3]) {
    // Sums a size × size block starting at (x0, y0) per channel, then divides by its pixel count;
    // the caller keeps the block inside the image.
    out[0] = out[1] = out[2] = 0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            for (int c = 0; c < 3; ++c) out[c] += img[(size_t(y) * w + x) * 3 + c];
    for (int c = 0; c < 3; ++c) out[c] /= size * size;
}

// Red, green, blue of a preview pixel (blue-green-red rows of `stride` bytes).
void previewPixel(const std::vector<uint8_t>& px, int stride, int x, int y, int rgb[3]) {
    // Rows are stride bytes long, pixels are 3 bytes, and blue is stored first.
    const uint8_t* p = px.data() + size_t(y) * stride + 3 * x;
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

// Rounds 3·w up to a multiple of 4: w = 30 gives 90, rounded to 92, and w = 32 gives 96 with no
// padding.
int strideOf(int w) {
    return 4 * ((3 * w + 3) / 4);
}

struct Preview {
    std::vector<uint8_t> pixels;
    int32_t info[VM_INFO_SLOTS] = {};
    int32_t result = 0;
};

Preview preview(const std::string& path, int w, int h, int whiteBalance, const int32_t grey[3] = nullptr,
                int32_t mulR = 0, int32_t mulB = 0) {
    // Slots 2 and 3 carry the preview size, 4 to 6 an optional grey point, and 7 and 8 the red and
    // blue multipliers. The tests read back the multipliers the converter used from slots 7 and 8.
    Preview p;
    p.info[2] = w;
    p.info[3] = h;
    if (grey)
        for (int c = 0; c < 3; ++c) p.info[4 + c] = grey[c];
    p.info[7] = mulR;
    p.info[8] = mulB;
    // 16 bytes past the image, together with the 0xEE fill, reveal any write beyond the last row
    // or into row padding.
    p.pixels.assign(size_t(strideOf(w)) * h + 16, 0xEE);
    // Mode 2 is the preview. White balance 0 is as shot, -1 is automatic, and values such as 2850
    // are a colour temperature in kelvin.
    p.result = raw_convert(path.c_str(), 2, 1, whiteBalance, p.info, p.pixels.data());
    return p;
}

// ------------------------------------------------------------ tests

TEST(RawProbe, SmallDngFillsTheRecord) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir);
    // The probe leaves options[0] as given and fills the following slots with camera data.
    float options[13] = {1.0f};
    int32_t info[VM_INFO_SLOTS] = {};
    // A successful RAW probe returns 16.
    ASSERT_EQ(get_raw_info(path.c_str(), options, info), 16);
    EXPECT_EQ(info[VM_INFO_WIDTH], kW);
    EXPECT_EQ(info[VM_INFO_HEIGHT], kH);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 3);
    EXPECT_EQ(info[VM_INFO_COMPRESSION], 200);  // 1/50 s x 10000
    EXPECT_EQ(info[VM_INFO_RAW_FNUMBER], 80000);
    EXPECT_EQ(info[VM_INFO_RAW_ISO], 200);
    // 45 in this slot marks the record as filled by a RAW probe.
    EXPECT_EQ(info[VM_INFO_RAW_MARKER], 45);
    EXPECT_EQ(info[VM_INFO_RAW_FOCAL], 350000);
    EXPECT_EQ(info[VM_INFO_RAW_FOCAL35], 52);
    EXPECT_EQ(info[VM_INFO_RAW_FPXRES], 40000000);
    EXPECT_EQ(info[VM_INFO_RAW_FPUNIT], 3);
    // Searching rather than comparing allows other text around the model name.
    EXPECT_NE(std::string(text(info, VM_INFO_RAW_MODEL_BYTE)).find("Test Body"), std::string::npos);
    EXPECT_STREQ(text(info, VM_INFO_RAW_DATE_BYTE), "2024:05:06 07:08:09");
    EXPECT_EQ(options[0], 1.0f);
    EXPECT_NE(options[1], 0.0f);  // camera matrix for the native profile
}

// LibRaw takes the APEX values 0 for 1 s and f/1.0; the file has no data.
TEST(RawProbe, DngWithoutExposureDataReportsNone) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir, false);
    float options[13] = {1.0f};
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(get_raw_info(path.c_str(), options, info), 16);
    EXPECT_EQ(info[VM_INFO_COMPRESSION], 0);  // exposure time absent
    EXPECT_EQ(info[VM_INFO_RAW_FNUMBER], 0);
    EXPECT_EQ(info[VM_INFO_RAW_ISO], 0);
    EXPECT_EQ(info[VM_INFO_RAW_FOCAL], 350000);  // what the file has still counts
    EXPECT_STREQ(text(info, VM_INFO_RAW_DATE_BYTE), "2024:05:06 07:08:09");
}

TEST(RawConvert, FullSizeIsPowerEncodedAndNeutralAtTheWhiteBalanceAsShot) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir);
    float options[13] = {1.0f};
    int32_t probe[VM_INFO_SLOTS] = {};
    ASSERT_EQ(get_raw_info(path.c_str(), options, probe), 16);

    // The probe record as the probe left it (exposure data in slots 7 and 8,
    // resolution in 4 and 5) converts exactly like one with slots 4..8 zeroed.
    int32_t zeroed[VM_INFO_SLOTS];
    std::memcpy(zeroed, probe, sizeof zeroed);
    for (int i = 4; i <= 8; ++i) zeroed[i] = 0;
    // b starts at 1, so equality shows the second call wrote every sample.
    std::vector<uint16_t> a(size_t(kW) * kH * 3), b(a.size(), 1);
    ASSERT_EQ(raw_convert(path.c_str(), 0, 0, 0, zeroed, a.data()), 1);
    ASSERT_EQ(raw_convert(path.c_str(), 0, 0, 0, probe, b.data()), 1);
    EXPECT_EQ(a, b);
    probe[VM_INFO_ICC_LENGTH] = 560;  // as the application marks RAW sources
    ASSERT_EQ(raw_convert(path.c_str(), 0, 0, 0, probe, b.data()), 1);
    EXPECT_EQ(a, b);

    double left[3], right[3];
    // These are two 16-pixel blocks at x 8 and x 40, both from y 16; as the checks show, the right
    // one gets twice the light of the left.
    blockMean(a, kW, 8, 16, 16, left);
    blockMean(a, kW, 40, 16, 16, right);
    for (int c = 0; c < 3; ++c) {
        // Each channel is within 3% of green, so the as-shot balance leaves the patch neutral.
        EXPECT_NEAR(left[c] / left[1], 1.0, 0.03) << c;
        // Twice the light gives 2^(1/2.2) times the sample.
        EXPECT_NEAR(right[c] / left[c], std::pow(2.0, 1 / 2.2), 0.05) << c;
    }
    // Both patches stay well inside the 16-bit range, neither dark nor clipped.
    EXPECT_GT(left[1], 2000);
    EXPECT_LT(right[1], 60000);
}

TEST(RawConvert, FullSizeRefusesAnotherSizeAndBadArguments) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir);
    std::vector<uint16_t> out(size_t(kW) * kH * 3 + 64, 0x1234);
    // Only width and height are set, with the width 2 short of the file's; the buffer keeps 0x1234
    // after the refusal.
    int32_t info[VM_INFO_SLOTS] = {kW - 2, kH};
    EXPECT_EQ(raw_convert(path.c_str(), 0, 1, 0, info, out.data()), -3);
    for (uint16_t v : out) ASSERT_EQ(v, 0x1234);
    info[0] = kW;
    EXPECT_EQ(raw_convert(path.c_str(), 1, 1, 0, info, out.data()), -3);  // no mode 1
    // The third argument is the colour space, and 4 is refused.
    EXPECT_EQ(raw_convert(path.c_str(), 0, 4, 0, info, out.data()), -3);
    int32_t noPreviewSize[VM_INFO_SLOTS] = {};
    // A preview with size 0 × 0 is refused.
    EXPECT_EQ(raw_convert(path.c_str(), 2, 1, 0, noPreviewSize, out.data()), -3);
}

TEST(RawConvert, PreviewHasTheAskedSizeAndReportsItsMultipliers) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir);
    const int w = 30, h = 23;  // rows of 90 bytes padded to 92
    const Preview p = preview(path, w, h, 0);
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p.info[2], w);
    EXPECT_EQ(p.info[3], h);
    // As shot: the camera's white (0.5, 1, 0.7) gives multipliers 2 and 1/0.7.
    EXPECT_NEAR(p.info[7], 20000, 400);
    EXPECT_NEAR(p.info[8], 14286, 300);
    const int stride = strideOf(w);
    // Bytes 90 and 91 of every row are padding and stay 0xEE.
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(p.pixels[size_t(y) * stride + 90], 0xEE);
        EXPECT_EQ(p.pixels[size_t(y) * stride + 91], 0xEE);
    }
    // The first byte after the last row belongs to the guard area.
    EXPECT_EQ(p.pixels[size_t(stride) * h], 0xEE);
    int left[3], right[3];
    previewPixel(p.pixels, stride, 5, 10, left);
    previewPixel(p.pixels, stride, 25, 10, right);
    // At x 5 the patch is neutral within 4 levels, and at x 25 the brighter patch is lighter by
    // more than 20.
    EXPECT_NEAR(left[0], left[1], 4);
    EXPECT_NEAR(left[2], left[1], 4);
    EXPECT_GT(right[1], left[1] + 20);
}

TEST(RawConvert, ColourTemperatureAndAutomaticWhiteBalance) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir);
    // 32 pixels make 96-byte rows, already a multiple of 4.
    const int stride = strideOf(32);
    int warm[3], cold[3], daylight[3], automatic[3];
    // Balanced for tungsten light, a daylight grey turns blue; for shade, orange.
    const Preview a = preview(path, 32, 24, 2850);
    const Preview b = preview(path, 32, 24, 7500);
    const Preview c = preview(path, 32, 24, 6500);
    const Preview d = preview(path, 32, 24, -1);
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(b.result, 1);
    ASSERT_EQ(c.result, 1);
    ASSERT_EQ(d.result, 1);
    previewPixel(a.pixels, stride, 4, 12, warm);
    previewPixel(b.pixels, stride, 4, 12, cold);
    previewPixel(c.pixels, stride, 4, 12, daylight);
    previewPixel(d.pixels, stride, 4, 12, automatic);
    // Tungsten balance lifts blue over red by more than 20, and shade balance lifts red over blue.
    EXPECT_GT(warm[2], warm[0] + 20);
    EXPECT_GT(cold[0], cold[2] + 5);
    // The camera matrix is that of sRGB, so 6500 K is close to neutral.
    EXPECT_NEAR(daylight[0], daylight[2], 6);
    // Automatic balance brings all three channels within 6 levels of each other.
    EXPECT_NEAR(automatic[0], automatic[1], 6);
    EXPECT_NEAR(automatic[2], automatic[1], 6);
    // The red multiplier grows with the temperature.
    EXPECT_LT(a.info[7], c.info[7]);
    EXPECT_LT(c.info[7], b.info[7]);
}

TEST(RawConvert, GreyPointNeutralisesThePickedColour) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir);
    const int w = 32, h = 24, stride = strideOf(w);
    const Preview tinted = preview(path, w, h, 3000);
    ASSERT_EQ(tinted.result, 1);
    int picked[3];
    previewPixel(tinted.pixels, stride, 6, 12, picked);
    ASSERT_GT(std::abs(picked[0] - picked[2]), 20);
    const int32_t grey[3] = {picked[0], picked[1], picked[2]};
    // The picked RGB becomes the grey point, passed together with the multipliers the tinted run
    // reported.
    const Preview fixed = preview(path, w, h, 3000, grey, tinted.info[7], tinted.info[8]);
    ASSERT_EQ(fixed.result, 1);
    int now[3];
    previewPixel(fixed.pixels, stride, 6, 12, now);
    // The picked pixel turns neutral within 6 levels.
    EXPECT_NEAR(now[0], now[1], 6);
    EXPECT_NEAR(now[2], now[1], 6);
    // A grey point with a value outside 1..255 is no grey point.
    const int32_t notGrey[3] = {72, 72, 560};
    // With 560 out of range, neither the grey point nor the multipliers 12345 and 23456 change
    // anything: the pixels match the plain 3000 K run byte for byte.
    const Preview same = preview(path, w, h, 3000, notGrey, 12345, 23456);
    EXPECT_EQ(same.pixels, tinted.pixels);
}

TEST(RawConvert, CameraNativeOutputAndItsProfile) {
    vmtest::TempDir dir;
    const std::string path = writeSmallDng(dir);
    // options[0] = 3 here and colour space 3 in the conversion go together with the camera-native
    // profile built from the probed data.
    float options[13] = {3.0f};
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(get_raw_info(path.c_str(), options, info), 16);
    std::vector<uint16_t> native(size_t(kW) * kH * 3);
    ASSERT_EQ(raw_convert(path.c_str(), 0, 3, 0, info, native.data()), 1);

    // A null buffer with capacity 0 asks only for the profile size.
    const int32_t size = raw_profile(options, nullptr, 0);
    ASSERT_GT(size, 128);
    EXPECT_LE(size, 505);  // what the batch reserves for it
    // The buffer has one spare byte, but the call is given exactly size as its capacity.
    std::vector<uint8_t> icc(size_t(size) + 1);
    ASSERT_EQ(raw_profile(options, icc.data(), size), size);
    cmsHPROFILE h = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(size));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
    // Camera white (1, 1, 1) maps to the PCS white.
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // A relative colorimetric transform into an XYZ profile gives PCS values directly.
    cmsHTRANSFORM t = cmsCreateTransform(h, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    const double white[3] = {1, 1, 1};
    cmsCIEXYZ out;
    cmsDoTransform(t, white, &out, 1);
    // The expected values are the D50 white, which the ICC PCS uses.
    EXPECT_NEAR(out.X, 0.9642, 0.01);
    EXPECT_NEAR(out.Y, 1.0, 0.01);
    EXPECT_NEAR(out.Z, 0.8249, 0.01);
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    cmsCloseProfile(h);

    // A capacity one byte short is refused, and so are all-zero options that carry no camera data.
    EXPECT_EQ(raw_profile(options, icc.data(), size - 1), -3);
    const float none[13] = {};
    EXPECT_EQ(raw_profile(none, icc.data(), size), -3);
}

TEST(RawRealCamera, ProbeAndBothModesOfTheColourChart) {
    const std::string path = realDng();
    float options[13] = {1.0f};
    int32_t info[VM_INFO_SLOTS] = {};
    // The path is streamed into the failure message, so a missing data file shows up by name.
    ASSERT_EQ(get_raw_info(path.c_str(), options, info), 16) << path;
    EXPECT_EQ(info[VM_INFO_RAW_MARKER], 45);
    EXPECT_GT(info[VM_INFO_WIDTH], 1000);
    EXPECT_GT(info[VM_INFO_HEIGHT], 500);
    EXPECT_GT(std::strlen(text(info, VM_INFO_RAW_MODEL_BYTE)), 0u);
    EXPECT_EQ(info[VM_INFO_COMPRESSION], 0);  // its exposure data are all zero: none
    EXPECT_EQ(info[VM_INFO_RAW_FNUMBER], 0);

    // The open dialog's thumbnail: longer side 120, Adobe RGB, as shot.
    const int tw = 120, th = int(std::lround(120.0 * info[1] / info[0]));
    // Slots 0 and 1 hold the full size, and slots 2 and 3 the preview size.
    int32_t thumb[VM_INFO_SLOTS] = {info[0], info[1], tw, th};
    const int stride = strideOf(tw);
    std::vector<uint8_t> px(size_t(stride) * th, 0);
    ASSERT_EQ(raw_convert(path.c_str(), 2, 1, 0, thumb, px.data()), 1);
    double mean = 0;
    for (uint8_t v : px) mean += v;
    mean /= double(px.size());
    // A mean between 10 and 245 shows the picture is neither black nor blown out.
    EXPECT_GT(mean, 10);
    EXPECT_LT(mean, 245);

    std::vector<uint16_t> full(size_t(info[0]) * info[1] * 3);
    // Slots 4 to 8 are cleared before a full-size conversion at 5500 K.
    for (int i = 4; i <= 8; ++i) info[i] = 0;
    ASSERT_EQ(raw_convert(path.c_str(), 0, 1, 5500, info, full.data()), 1);
    uint16_t top = 0;
    for (uint16_t v : full) top = std::max(top, v);
    EXPECT_GT(top, 1000);
}

TEST(RawRealCamera, FullSizeDecodesToTheLinearRenderingThroughThe22Power) {
    const std::string path = realDng();
    float options[13] = {1.0f};
    int32_t info[VM_INFO_SLOTS] = {};
    ASSERT_EQ(get_raw_info(path.c_str(), options, info), 16) << path;
    for (int i = 4; i <= 8; ++i) info[i] = 0;
    const int w = info[0];
    std::vector<uint16_t> full(size_t(w) * info[1] * 3);
    // Each output space is compared against its own reference values for the chart's grey patches.
    for (int space : {VM_RAW_SRGB, VM_RAW_ADOBE_RGB}) {
        ASSERT_EQ(raw_convert(path.c_str(), 0, space, VM_RAW_WB_AS_SHOT, info, full.data()), 1);
        for (const colorchart::GreyPatch& p : colorchart::kGreyPatches) {
            const double* ref = space == VM_RAW_SRGB ? p.srgb : p.adobe;
            for (int c = 0; c < 3; ++c) {
                const double mean = colorchart::patchMean(p, c, [&](int x, int y, int ch) {
                    // This undoes the 2.2 power: the sample over 65536, raised to 2.2 and scaled
                    // back, is linear and comparable with the references.
                    return 65536.0 * std::pow(full[(size_t(y) * w + x) * 3 + ch] / 65536.0, 2.2);
                });
                // Every channel of every grey patch must lie within 2% of its reference.
                EXPECT_NEAR(mean / ref[c], 1.0, 0.02)
                    << "space " << space << " patch " << p.x << " channel " << c;
            }
        }
    }
}

TEST(RawProbe, FilesThatAreNotRaw) {
    vmtest::TempDir dir;
    float options[13] = {};
    int32_t info[VM_INFO_SLOTS] = {};
    std::vector<uint8_t> out(size_t(kW) * kH * 6);

    // An ordinary TIFF is not taken as RAW.
    const std::string tif = dir.file("plain.tif");
    std::vector<uint8_t> px(size_t(kW) * kH * 3, 100);
    int32_t desc[VM_INFO_SLOTS] = {kW, kH, 3, 8, 72, 72, 0};
    ASSERT_EQ(vmtest::writing(tif) << VMwritetif(8, tif.c_str(), desc, kW * 3, nullptr, px.data()), 1);
    // A TIFF written by the library itself gets a negative result from the RAW probe.
    EXPECT_LT(get_raw_info(tif.c_str(), options, info), 0);
    // The marker slot is not set to 45 for a file that is not RAW.
    EXPECT_NE(info[VM_INFO_RAW_MARKER], 45);

    const std::string dng = writeSmallDng(dir);
    const auto whole = vmtest::readFile(dng);
    const std::string cut = dir.file("cut.dng");
    // Only the last 4000 bytes of the DNG are dropped.
    vmtest::writeFile(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() - 4000)));
    int32_t full[VM_INFO_SLOTS] = {kW, kH};
    const int32_t r = raw_convert(cut.c_str(), 0, 1, 0, full, out.data());
    EXPECT_TRUE(r == 1 || r == -3) << r;  // short pixel data may decode as black, never crash

    const std::string headerOnly = dir.file("head.dng");
    // 100 bytes are too few to probe or convert.
    vmtest::writeFile(headerOnly, std::vector<uint8_t>(whole.begin(), whole.begin() + 100));
    EXPECT_LT(get_raw_info(headerOnly.c_str(), options, info), 0);
    EXPECT_LT(raw_convert(headerOnly.c_str(), 0, 1, 0, full, out.data()), 0);

    const std::string garbage = dir.file("g.cr2");
    std::vector<uint8_t> noise(20000);
    // Noise gets -3 as an unrecognised format, and so does an empty file; a missing file gets -1.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 77 + i / 300);
    vmtest::writeFile(garbage, noise);
    EXPECT_EQ(get_raw_info(garbage.c_str(), options, info), -3);
    const std::string empty = dir.file("e.nef");
    vmtest::writeFile(empty, {});
    EXPECT_EQ(get_raw_info(empty.c_str(), options, info), -3);
    EXPECT_EQ(get_raw_info(dir.file("absent.dng").c_str(), options, info), -1);
    EXPECT_EQ(raw_convert(dir.file("absent.dng").c_str(), 0, 1, 0, full, out.data()), -1);
}

}  // namespace
