// The tone-mapping program's sources: a 16-bit TIFF whose header claims more
// than its strips hold is refused as a format fault before anything is
// allocated for it, and one that holds its claim but exceeds the memory
// is refused with the memory code; both in a 1 GB address space.
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include "engine_internal.h"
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
        {9000, 8000, 162, -3},
        {9000, 8000, 0, -4},
        {30000, 30000, 162, -3},
        {300, 200, 0, 0},
    };
    for (const Case& c : cases) {
        // Without the address-space limit (sanitizer) the machine may hold it.
        if (vmtest::kAddressSanitizer && c.expected == -4) continue;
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
    {
        Imf::RgbaOutputFile out(path.c_str(), w, h, Imf::WRITE_YC);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    vm3::SourceImage src;
    ASSERT_EQ(vm3::readSourceImage(path.c_str(), 101, src), 0);
    ASSERT_EQ(src.width, w);
    ASSERT_EQ(src.height, h);
    // Planar RGBE rows: red, green, blue, exponent planes of one row each.
    const uint8_t* row = src.pixels.data();
    EXPECT_GT(row[0], row[w]);
    EXPECT_GT(row[w], row[2 * w]);
}

}  // namespace
