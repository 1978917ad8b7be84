// The tone-mapping program's sources: a file whose header claims more than
// it holds is refused as unreadable before anything is allocated for it,
// and one that holds its claim but exceeds the memory is refused with the
// memory code; both in a 1 GB address space.
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include "engine_internal.h"
#include "exr_fixtures.h"
#include "hdr_files.h"
#include "small_address_space.h"
#include "test_support.h"

namespace {

TEST(TonemapSources, A16BitTiffIsRefusedForItsFileOrItsMemory) {
    vmtest::TempDir dir;
    const std::string path = dir.file("claim.tif");
    struct Case {
        uint32_t width, height;
        uint64_t fileBytes;  // 0: as long as the claim
        int32_t expected;
    };
    // 9000 x 8000 passes a check of 4 bytes a pixel in 512 MB, not one of
    // the 10 the reader holds (6 of samples, 4 of result).
    const Case cases[] = {
        {9000, 8000, 162, -1},
        {9000, 8000, 0, -4},
        {30000, 30000, 162, -1},
        {300, 200, 0, 0},
    };
    for (const Case& c : cases) {
        // Without the address-space limit (sanitizer) the machine may hold it.
        if (vmtest::kSanitizer && c.expected == -4) continue;
        vmtest::writeClaimingTiff16(path, c.width, c.height, c.fileBytes, c.fileBytes == 162 ? c.height : 16);
        const vmtest::SmallSpaceRun run = vmtest::runInSmallAddressSpace([&] {
            vm3::SourceImage src;
            return vm3::readSourceImage(path.c_str(), 102, src);
        });
        EXPECT_EQ(run.result, c.expected) << c.width << " x " << c.height << ", " << c.fileBytes << " bytes";
        if (c.expected < 0) {
            EXPECT_LT(run.touchedMb, 64) << c.width << " x " << c.height;
        }
    }
}

// An OpenEXR file of luminance and chroma (no R, G, B channels) is a source
// like any other: its grey and colour come through.
TEST(TonemapSources, AnExrOfLuminanceAndChromaIsRead) {
    vmtest::TempDir dir;
    const std::string path = dir.file("yc.exr");
    const int w = 16, h = 8;
    std::vector<Imf::Rgba> px(size_t(w) * h, Imf::Rgba(0.8f, 0.4f, 0.2f, 1.0f));
    ASSERT_TRUE(vmtest::writeExrFixture(path, [&](Imf::OStream& stream) {
        Imf::RgbaOutputFile out(stream, Imf::Header(w, h), Imf::WRITE_YC);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }));
    vm3::SourceImage src;
    ASSERT_EQ(vm3::readSourceImage(path.c_str(), 101, src), 0);
    ASSERT_EQ(src.width, w);
    ASSERT_EQ(src.height, h);
    // Planar RGBE rows: red, green, blue, exponent planes of one row each.
    const uint8_t* row = src.pixels.get();
    EXPECT_GT(row[0], row[w]);
    EXPECT_GT(row[w], row[2 * w]);
}

// OpenEXR files claiming 30000 x 30000 pixels in 441 bytes, in scanlines
// (uncompressed or ZIP) or ZIP tiles, and files long enough for their claim
// (a hole after the header): the first are refused as unreadable without
// touching memory, a claim beyond the memory with the memory code.
TEST(TonemapSources, AnExrIsRefusedForItsFileOrItsMemory) {
    vmtest::TempDir dir;
    const std::string path = dir.file("claim.exr");
    struct Case {
        int32_t width, height;
        uint8_t compression;
        uint32_t tileSide;
        uint64_t fileBytes;
        int32_t expected;
    };
    // 12000 x 12000 needs 576 MB as an RgbeImage, more than half the 1 GB;
    // uncompressed it takes 864 MB of file, under ZIP at least 786 KB (in
    // tiles of 64 another 990 KB for their offsets and headers).
    const Case cases[] = {
        {30000, 30000, 0, 0, 441, -1},      {30000, 30000, 3, 0, 441, -1},
        {30000, 30000, 3, 64, 441, -1},     {12000, 12000, 3, 0, 700000, -1},
        {12000, 12000, 3, 0, 1000000, -4},  {12000, 12000, 0, 0, 900000000, -4},
        {12000, 12000, 3, 64, 2000000, -4},
    };
    for (const Case& c : cases) {
        // Without the address-space limit (sanitizer) the machine may hold it.
        if (vmtest::kSanitizer && c.expected == -4) continue;
        vmtest::writeClaimingExr(path, c.width, c.height, c.compression, c.tileSide, c.fileBytes);
        const vmtest::SmallSpaceRun run = vmtest::runInSmallAddressSpace([&] {
            vm3::SourceImage src;
            return vm3::readSourceImage(path.c_str(), 101, src);
        });
        const std::string which = std::to_string(c.width) + " x " + std::to_string(c.height) +
                                  ", compression " + std::to_string(c.compression) + ", tiles " +
                                  std::to_string(c.tileSide) + ", " + std::to_string(c.fileBytes) + " bytes";
        EXPECT_EQ(run.result, c.expected) << which;
        EXPECT_LT(run.touchedMb, 64) << which;
    }
}

}  // namespace
