// BMP writer: layout of the file, grey palette, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Velumetric25Lib.h"
#include "test_support.h"
#include "vmbm.h"

namespace {

// Reads a little-endian 32-bit field at byte offset at; the top byte is widened to uint32_t before
// the shift so that a byte of 0x80 or more cannot shift into an int's sign bit.
uint32_t u32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

TEST(SaveBmp, ColourRowsAreBottomUpBgrPaddedToFourBytes) {
    vmtest::TempDir dir;
    const std::string path = dir.file("c.bmp");
    // 3 x 2 pixels, rows 12 bytes apart in the caller's buffer (9 used).
    std::vector<uint8_t> px(24, 0xEE);
    const uint8_t top[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, bottom[9] = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    std::memcpy(px.data(), top, 9);
    std::memcpy(px.data() + 12, bottom, 9);
    // The arguments are width 3, height 2, stride 12 samples, 3 samples per pixel and 8 bits; 1
    // means the file was written.
    ASSERT_EQ(vmtest::writing(path) << savebmp(path.c_str(), 3, 2, 12, 3, 8, px.data()), 1);
    const auto d = vmtest::readFile(path);
    // A file row is 3 pixels × 3 bytes = 9, padded up to 12, so two rows after the 54-byte header
    // make 78 bytes.
    ASSERT_EQ(d.size(), 54u + 2 * 12);
    EXPECT_EQ(d[0], 'B');
    // Offset 2 holds the file size, 10 the offset of the pixel data, 22 the height and 28 the bits
    // per pixel.
    EXPECT_EQ(u32(d, 2), d.size());
    EXPECT_EQ(u32(d, 10), 54u);
    EXPECT_EQ(u32(d, 22), 2u);  // positive height: bottom-up
    EXPECT_EQ(d[28], 24);
    // The caller's bottom row comes first, each pixel's bytes reversed (13, 12, 11 from 11, 12,
    // 13), then three zero padding bytes; the 0xEE filling the stride gap never reaches the file.
    const uint8_t firstRow[12] = {13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0};
    const uint8_t secondRow[12] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(d.data() + 54, firstRow, 12));
    EXPECT_EQ(0, std::memcmp(d.data() + 66, secondRow, 12));

    int32_t info[VM_INFO_SLOTS] = {};
    EXPECT_EQ(vmbmp_dim(path.c_str(), info), 8);
    EXPECT_EQ(info[VM_INFO_WIDTH], 3);
    EXPECT_EQ(info[VM_INFO_HEIGHT], 2);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 3);
}

TEST(SaveBmp, GreyGetsAPaletteOfItsLevels) {
    vmtest::TempDir dir;
    const std::string path = dir.file("g.bmp");
    const uint8_t px[10] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};  // 5 x 2, stride 5
    ASSERT_EQ(vmtest::writing(path) << savebmp(path.c_str(), 5, 2, 5, 1, 8, px), 1);
    const auto d = vmtest::readFile(path);
    // 5-byte rows are padded to 8, and a 256-entry palette of 4 bytes each moves the pixel data to
    // 54 + 1024.
    ASSERT_EQ(d.size(), 54u + 1024 + 2 * 8);
    EXPECT_EQ(u32(d, 10), 54u + 1024);
    EXPECT_EQ(d[28], 8);
    // Palette entry 200 holds 200 in both bytes checked, so each index shows its own grey level.
    EXPECT_EQ(d[54 + 4 * 200], 200);
    EXPECT_EQ(d[54 + 4 * 200 + 2], 200);
    // The caller's second row (60 to 100) is stored first, and the top row (starting at 10)
    // follows 8 bytes later.
    EXPECT_EQ(d[54 + 1024], 60);  // bottom row first
    EXPECT_EQ(d[54 + 1024 + 8], 10);
    int32_t info[VM_INFO_SLOTS] = {};
    EXPECT_EQ(vmbmp_dim(path.c_str(), info), 8);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 1);
}

TEST(SaveBmp, RefusesWhatItCannotWrite) {
    vmtest::TempDir dir;
    const std::string path = dir.file("r.bmp");
    std::vector<uint8_t> px(64, 0);
    struct Case {
        int32_t w, h, stride, spp, bits, expected;
    };
    // In order: 16-bit samples, two samples per pixel, zero width, negative height, a stride
    // shorter than the row's 6 samples, and 70000 × 70000 pixels; each must give -3.
    const Case cases[] = {
        {2, 2, 6, 3, 16, -3}, {2, 2, 6, 2, 8, -3}, {0, 2, 6, 3, 8, -3},
        {2, -1, 6, 3, 8, -3}, {2, 2, 5, 3, 8, -3}, {70000, 70000, 210000, 3, 8, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(savebmp(path.c_str(), c.w, c.h, c.stride, c.spp, c.bits, px.data()), c.expected)
            << c.w << "x" << c.h << " stride " << c.stride << " spp " << c.spp << " bits " << c.bits;
    // A path inside a folder that does not exist gives -1 rather than -3.
    EXPECT_EQ(savebmp(dir.file("missing/x.bmp").c_str(), 2, 2, 6, 3, 8, px.data()), -1);
}

}  // namespace
