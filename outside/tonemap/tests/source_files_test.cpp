// The tone-mapping program's sources: a 16-bit TIFF whose header claims more
// than its strips hold is refused as a format fault before anything is
// allocated for it, and one that holds its claim but exceeds the memory
// is refused with the memory code; both in a 1 GB address space.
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

}  // namespace
