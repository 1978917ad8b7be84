/*
 * Tests the library's slider-to-parameter mapping, its copies between strided image buffers and a
 * stack of images, its folder helpers, the value clamps in internal.h and the RGBE pixel encoding.
 * Each test calls a function directly and checks worked values, including edge cases such as exact
 * halves, NaN, infinity, overflow and stride padding.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Velumetric25Lib.h"
#include "internal.h"
#include "test_support.h"

TEST(SliderMapping, WorkedExamples) {
    EXPECT_EQ(slider2param(50, 1.0), 50000);
    EXPECT_EQ(param2slider(50000.0f, 1.0), 50);
    EXPECT_EQ(slider2param(0, 1.58), 0);
    EXPECT_EQ(slider2param(100, 1.58), 100000);
    EXPECT_EQ(clipvar(50, 1.0), 500);
}

// Each comment gives the value before rounding; only an exact .5 goes down, so 7.5000001 still
// rounds up to 8.
TEST(SliderMapping, ExactHalfRoundsDown) {
    EXPECT_EQ(fclipvar(25.0f, 2.0), 62);         // 62.5 -> 62
    EXPECT_EQ(fclipvar(0.25f, 1.0), 2);          // 2.5 -> 2
    EXPECT_EQ(param2slider(2500.0f, 1.0), 2);    // 2.5 -> 2
    EXPECT_EQ(vm::roundHalfDown(7.5), 7);
    EXPECT_EQ(vm::roundHalfDown(7.5000001), 8);
    EXPECT_EQ(vm::roundHalfDown(7.49), 7);
}

TEST(SliderMapping, NonFiniteAndHugeProductsStayInRange) {
    EXPECT_EQ(slider2param(-50, 1.58), 0);  // negative base, fractional exponent: NaN
    // The product is far beyond int's range, so the slider saturates at INT_MAX rather than
    // wrapping.
    EXPECT_EQ(param2slider(1e30f, 2.0), INT_MAX);
}

// The first argument picks the image slot in the stack, so image 1 starts at w*h*spp = 18; the
// 0xEE padding bytes must not be copied, and the call returns the row count.
TEST(BufferCopies, LoadrowsDropsStridePadding) {
    // 3x2 RGB 8-bit image with a stride of 12 samples (3 padding bytes per row).
    const int w = 3, h = 2, spp = 3, stride = 12;
    std::vector<uint8_t> src(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * spp; ++i) src[y * stride + i] = static_cast<uint8_t>(y * 100 + i);
    std::vector<uint8_t> stack(2 * w * h * spp, 0x11);
    EXPECT_EQ(loadrows(1, w, h, stride, spp, 8, src.data(), stack.data()), h);
    for (int i = 0; i < w * h * spp; ++i) EXPECT_EQ(stack[i], 0x11) << "image 0 untouched";
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * spp; ++i)
            EXPECT_EQ(stack[w * h * spp + y * w * spp + i], y * 100 + i);
}

// The stride counts samples, not bytes: only the first of every 4 samples is image data, and the
// 0xFFFF padding is dropped.
TEST(BufferCopies, Loadrows16Bit) {
    const int w = 1, h = 3, spp = 1, stride = 4;
    std::vector<uint16_t> src(stride * h, 0xFFFF);
    for (int y = 0; y < h; ++y) src[y * stride] = static_cast<uint16_t>(1000 + y);
    std::vector<uint16_t> stack(h);
    EXPECT_EQ(loadrows(0, w, h, stride, spp, 16, src.data(), stack.data()), h);
    EXPECT_EQ(stack, (std::vector<uint16_t>{1000, 1001, 1002}));
}

// Each sample keeps its high byte: 32768 and 33023 (0x80FF) give 128, 65535 gives 255, 255 gives
// 0; the 9s are stride padding.
TEST(BufferCopies, Load16to8KeepsHighByte) {
    const int w = 2, h = 2, spp = 1, stride = 4;
    std::vector<uint16_t> src = {32768, 33023, 9, 9, 65535, 255, 9, 9};
    std::vector<uint8_t> stack(2 * w * h, 0);
    EXPECT_EQ(load16to8(1, w, h, stride, spp, src.data(), stack.data()), h);
    EXPECT_EQ(std::vector<uint8_t>(stack.begin() + 4, stack.end()),
              (std::vector<uint8_t>{128, 128, 255, 0}));
}

TEST(BufferCopies, StackInAndOut) {
    std::vector<uint8_t> stack(12, 0), a = {1, 2, 3, 4}, out(4);
    EXPECT_EQ(loadbuf(2, 4, a.data(), stack.data()), 1);
    EXPECT_EQ(extractbuf(2, 4, stack.data(), out.data()), 1);
    EXPECT_EQ(out, a);
    int32_t info[39] = {};
    const char model[] = "Camera X";
    // The model string sits at byte 60 of info and must arrive at byte 64 of exif after a 64-byte
    // copy.
    std::memcpy(reinterpret_cast<char*>(info) + 60, model, sizeof model);
    int32_t exif[40] = {};
    EXPECT_EQ(gjmemcpyint(exif, 64, info, 60, 64), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(exif) + 64, "Camera X");
}

// The working directory is saved and restored so that no folder call leaves the process somewhere
// else.
TEST(Folders, CheckMakeDelete) {
    vmtest::TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(vm_checkfolder(dir.path().c_str()), 0);
    EXPECT_EQ(vm_checkfolder(dir.file("absent").c_str()), -1);
    vmtest::writeFile(dir.file("plain.txt"), {1, 2, 3});
    EXPECT_EQ(vm_checkfolder(dir.file("plain.txt").c_str()), 0) << "a plain file counts too";
    EXPECT_EQ(vm_deletef(dir.file("plain.txt").c_str()), 0);
    EXPECT_EQ(vm_deletef(dir.file("plain.txt").c_str()), -1);
    EXPECT_EQ(vm_makefolder(dir.path().c_str(), "Results"), 0);
    EXPECT_EQ(vm_checkfolder(dir.file("Results").c_str()), 0);
    EXPECT_EQ(vm_makefolder(dir.path().c_str(), "Results"), -1) << "exists already";
    EXPECT_EQ(vm_makefolder(dir.file("absent").c_str(), "x"), -1);
    ASSERT_EQ(chdir(cwd), 0);
}

// Fractions are cut off (254.9 gives 254), NaN gives 0, and clampIndex caps at its second argument
// (9.7 gives 9).
TEST(InternalHelpers, Clamps) {
    EXPECT_EQ(vm::clampFloatByte(254.9f), 254);
    EXPECT_EQ(vm::clampFloatByte(255.0f), 255);
    EXPECT_EQ(vm::clampFloatByte(-0.5f), 0);
    EXPECT_EQ(vm::clampFloatByte(std::nanf("")), 0);
    EXPECT_EQ(vm::clampByte(256), 255);
    EXPECT_EQ(vm::clampByte(-3), 0);
    EXPECT_EQ(vm::clampWord(70000), 65535);
    EXPECT_EQ(vm::clampIndex(9.7f, 9), 9);
    EXPECT_EQ(vm::clampIndex(8.7f, 9), 8);
}

#include "rgbe_pixel.h"

TEST(RgbePixel, EncodeDecodeRoundTrip) {
    struct Case { float r, g, b; };
    for (Case c : {Case{1.0f, 0.5f, 0.25f}, Case{1000.0f, 3.0f, 0.0f}, Case{1e-3f, 2e-3f, 4e-3f}}) {
        vm::RgbePixel p = vm::encodeRgbe(c.r, c.g, c.b);
        float r, g, b;
        vm::decodeRgbe(p.r, p.g, p.b, p.e, r, g, b);
        // The three channels share one exponent, so the error allowed grows with the largest
        // channel.
        const float m = std::max({c.r, c.g, c.b});
        EXPECT_NEAR(r, c.r, m / 128) << c.r;
        EXPECT_NEAR(g, c.g, m / 128);
        EXPECT_NEAR(b, c.b, m / 128);
    }
    vm::RgbePixel one = vm::encodeRgbe(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(one.r, 128);
    // 128/256 × 2^(129−128) decodes back to exactly 1.0.
    EXPECT_EQ(one.e, 129);
}

// Tiny or negative input encodes as black (e = 0), negative and NaN channels read 0, and infinity
// takes the top exponent 255.
TEST(RgbePixel, BlackNegativeAndNonFinite) {
    vm::RgbePixel black = vm::encodeRgbe(0.0f, 1e-33f, -5.0f);
    EXPECT_EQ(black.e, 0);
    vm::RgbePixel clipped = vm::encodeRgbe(-1.0f, 2.0f, 0.0f);
    EXPECT_EQ(clipped.r, 0);
    EXPECT_EQ(clipped.g, 128);
    vm::RgbePixel nan = vm::encodeRgbe(std::nanf(""), 1.0f, 1.0f);
    EXPECT_EQ(nan.r, 0);
    EXPECT_EQ(vm::encodeRgbe(INFINITY, 1.0f, 1.0f).e, 255);
}
