// Headers that claim a huge image in a small file: refused before anything
// is allocated for them. Each probe runs in a child process whose address
// space is limited to 1 GB, so an allocation sized from the header would
// fail there (or be killed) instead of passing unnoticed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "forged_raws.h"
#include "small_address_space.h"
#include "test_support.h"
#include "vmexr.h"
#include "vmtf.h"

namespace {

using vmtest::probeInSmallAddressSpace;

void putBE16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

TEST(ForgedHeaders, AJpegClaimingAHugeImageIsRefused) {
    vmtest::TempDir dir;
    const std::string path = dir.file("bomb.jpg");
    const int w = 16, h = 16;
    const std::vector<uint8_t> px(size_t(w) * h * 3, 90);
    const int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    ASSERT_EQ(vmtest::writing(path) << VMwritejpg(path.c_str(), 90, info, w * 3, nullptr, nullptr, px.data()),
              VM_OK);
    std::vector<uint8_t> bytes = vmtest::readFile(path);
    size_t sof = 0;
    for (size_t i = 2; i + 9 < bytes.size() && !sof; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) sof = i;
    ASSERT_NE(sof, 0u);
    putBE16(bytes, sof + 5, 65500);
    putBE16(bytes, sof + 7, 65500);
    vmtest::writeFile(path, bytes);
    int32_t out[VM_INFO_SLOTS] = {};
    EXPECT_LT(probeInSmallAddressSpace([&] { return infojpg(path.c_str(), out); }), 0);
    EXPECT_LT(probeInSmallAddressSpace([&] {
                  std::vector<uint8_t> small(64);
                  return VMreadjpg4dib(path.c_str(), 8, small.data(), 65500, 65500, 3);
              }),
              0);
}

TEST(ForgedHeaders, AnExrWhoseDataWindowIsHugeIsRefused) {
    vmtest::TempDir dir;
    const std::string path = dir.file("bomb.exr");
    const int w = 8, h = 8;
    const std::vector<uint8_t> rgbe(size_t(w) * h * 4, 128);
    ASSERT_EQ(vmtest::writing(path) << vmexr_save(path.c_str(), w, h, 3, rgbe.data()), VM_OK);
    const std::vector<uint8_t> valid = vmtest::readFile(path);
    const char name[] = "dataWindow\0box2i";
    const auto at = std::search(valid.begin(), valid.end(), name, name + sizeof name);
    ASSERT_NE(at, valid.end());
    // box2i: min x, min y, max x, max y after the name, type and size.
    const size_t box = size_t(at - valid.begin()) + sizeof name + 4;
    // Beyond the largest side we open (the format's own check); within it
    // but more than the file holds; and in a file long enough for the claim
    // (a hole after the pixels) but beyond the memory, where the memory
    // check must be the reason.
    struct Case {
        int32_t side;
        uint64_t fileBytes;  // 0: as written
        int32_t expected;
    };
    for (const Case c : {Case{2000000000, 0, VM_ERR_FORMAT}, Case{1000000, 0, VM_ERR_FORMAT},
                         Case{100000, 0, VM_ERR_FORMAT}, Case{100000, 64 << 20, VM_ERR_MEMORY},
                         Case{20000, 0, VM_ERR_FORMAT}, Case{20000, 4 << 20, VM_ERR_MEMORY}}) {
        // Without the address-space limit (sanitizer) the machine may hold it.
        if (vmtest::kSanitizer && c.side == 20000 && c.expected == VM_ERR_MEMORY) continue;
        const int32_t side = c.side;
        std::vector<uint8_t> bytes = valid;
        std::memcpy(&bytes[box + 8], &side, 4);
        std::memcpy(&bytes[box + 12], &side, 4);
        vmtest::writeFile(path, bytes);
        if (c.fileBytes) std::filesystem::resize_file(path, c.fileBytes);
        int32_t out[VM_INFO_SLOTS] = {};
        EXPECT_EQ(probeInSmallAddressSpace([&] { return vmexr_dim(path.c_str(), out); }), c.expected)
            << side << ", " << c.fileBytes << " bytes";
        float stats[4];
        uint8_t pixel[4];
        EXPECT_EQ(probeInSmallAddressSpace(
                      [&] { return vmexr_read(path.c_str(), stats, pixel, side + 1, side + 1); }),
                  c.expected)
            << side << ", " << c.fileBytes << " bytes";
    }
}

TEST(ForgedHeaders, ATiffClaimingMoreThanItsStripsHoldIsRefused) {
    vmtest::TempDir dir;
    const std::string path = dir.file("bomb.tif");
    struct Case {
        uint32_t width, height;
        uint64_t fileBytes;  // 0: as long as the claim
        bool holds;
    };
    const Case cases[] = {
        {9000, 8000, 162, false},
        {9000, 8000, 4096 + 9000ull * 6 * 8000 - 1, false},
        {9000, 8000, 0, true},
        {64, 48, 0, true},
    };
    for (const Case& c : cases) {
        vmtest::writeClaimingTiff16(path, c.width, c.height, c.fileBytes, c.fileBytes == 162 ? c.height : 16);
        int32_t info[VM_INFO_SLOTS] = {};
        EXPECT_EQ(infotif(path.c_str(), 0, info), c.holds ? 16 : VM_ERR_FORMAT) << c.fileBytes;
        if (c.holds) continue;
        const vmtest::SmallSpaceRun run = vmtest::runInSmallAddressSpace([&]() -> int32_t {
            const int w = int(c.width), h = int(c.height);
            int32_t probe[VM_INFO_SLOTS] = {};
            if (infotif(path.c_str(), 0, probe) < 0) return VM_ERR_FORMAT;
            std::vector<uint16_t> flat(size_t(w) * h * 3);
            return VMreadtifflat(path.c_str(), 0, w, h, 3, 16, flat.data());
        });
        EXPECT_EQ(run.result, VM_ERR_FORMAT) << c.fileBytes;
        EXPECT_LT(run.touchedMb, 64) << c.fileBytes;
    }
}

// Both conversions of the RAW file at path, whose header claims width x
// height pixels, refuse it before anything is sized from the claim.
void expectConversionsRefuse(const std::string& path, uint32_t width, uint32_t height,
                             const std::string& what) {
    for (const int32_t mode : {VM_RAW_FULL_SIZE, VM_RAW_PREVIEW}) {
        const vmtest::SmallSpaceRun run = vmtest::runInSmallAddressSpace([&]() -> int32_t {
            int32_t record[VM_INFO_SLOTS] = {int32_t(width), int32_t(height), 160, 160};
            // Room for what a conversion that believed the claim would write, where that is small.
            const uint64_t full = uint64_t(width) * height * 6;
            std::vector<uint8_t> out(mode == VM_RAW_PREVIEW ? 160 * 480 : full < (64u << 20) ? full : 6);
            return raw_convert(path.c_str(), mode, VM_RAW_SRGB, VM_RAW_WB_AS_SHOT, record, out.data());
        });
        EXPECT_EQ(run.result, VM_ERR_FORMAT) << what << ", mode " << mode;
        EXPECT_LT(run.touchedMb, 64) << what << ", mode " << mode;
    }
}

// A camera RAW file whose header claims more samples than the file can hold
// is refused by the probe and by both conversions before anything is sized
// from the claim: stored samples against the file's size, coded ones against
// the fewest bits their coding spends on a sample (lossless JPEG one, a
// baseline JPEG two for a block of up to 32 x 32 pixels' samples, deflate
// 1/1032 of a stored one), and every coding against eight pixels a byte of
// the file, which the lossy and deflated ones reach first. A linear RGB image
// claims three samples a pixel. A claim the file holds is probed as ever.
TEST(ForgedHeaders, ARawFileClaimingMoreThanItHoldsIsRefused) {
    vmtest::TempDir dir;
    const std::string path = dir.file("bomb.dng");
    constexpr uint32_t kStored = 1, kLosslessJpeg = 7, kDeflate = 8, kLossyJpeg = 34892;
    const uint64_t samples = 2000ull * 1500;  // of a 2000 x 1500 mosaic
    const uint64_t claimed = samples * 2;     // its 16-bit samples' bytes
    struct Case {
        uint32_t width, height, compression;
        uint64_t fileBytes;  // 0: the 546 bytes of a bare header
        bool holds;
        uint32_t samplesPerPixel = 1;
    };
    const Case cases[] = {
        {30000, 30000, kStored, 0, false},
        {30000, 30000, kLosslessJpeg, 0, false},
        {2000, 1500, kStored, claimed - 1, false},
        {2000, 1500, kStored, claimed + 4096, true},
        {2000, 1500, kLosslessJpeg, claimed / 1032 - 64, false},
        {2000, 1500, kLosslessJpeg, claimed / 2, true},
        // One bit a sample, and a byte less.
        {2000, 1500, kLosslessJpeg, samples / 8, true},
        {2000, 1500, kLosslessJpeg, samples / 8 - 1, false},
        // What deflate's ratio let through: 1.75 MB claiming 30000 x 30000
        // samples, 376 KB claiming 16000 x 12000.
        {30000, 30000, kLosslessJpeg, 1792u * 1024, false},
        {16000, 12000, kLosslessJpeg, 376u * 1024, false},
        {2000, 1500, kDeflate, claimed / 1032 - 64, false},
        // Within deflate's ratio, but not a bit a pixel; and a bit a pixel.
        {2000, 1500, kDeflate, claimed / 1032 + 64, false},
        {2000, 1500, kDeflate, samples / 8 - 1, false},
        {2000, 1500, kDeflate, samples / 8, true},
        // Three 8-bit samples a pixel, 18 bits for 3072 of them, and the
        // file-wide bound of a bit a pixel beyond it.
        {2000, 1500, kLossyJpeg, samples * 3 * 18 / 3072 / 8 - 64, false, 3},
        {2000, 1500, kLossyJpeg, samples * 3 * 18 / 3072 / 8 + 64, false, 3},
        {2000, 1500, kLossyJpeg, samples / 8 - 1, false, 3},
        {2000, 1500, kLossyJpeg, samples / 8, true, 3},
        // Linear RGB: three samples a pixel, the file a third of the claim or all of it.
        {2000, 1500, kStored, claimed + 4096, false, 3},
        {2000, 1500, kStored, claimed * 3 - 1, false, 3},
        {2000, 1500, kStored, claimed * 3 + 4096, true, 3},
        {2000, 1500, kLosslessJpeg, samples * 3 / 8 - 1, false, 3},
        {2000, 1500, kLosslessJpeg, samples * 3 / 8, true, 3},
    };
    for (const Case& c : cases) {
        vmtest::writeClaimingDng(path, c.width, c.height, c.compression, c.fileBytes ? c.fileBytes : 546,
                                 c.samplesPerPixel);
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                                 std::to_string(c.samplesPerPixel) + ", coding " +
                                 std::to_string(c.compression) + ", " + std::to_string(c.fileBytes) +
                                 " bytes";
        float options[13] = {};
        int32_t info[VM_INFO_SLOTS] = {};
        EXPECT_EQ(get_raw_info(path.c_str(), options, info), c.holds ? 16 : VM_ERR_FORMAT) << what;
        if (c.holds) continue;
        expectConversionsRefuse(path, c.width, c.height, what);
    }
}

// The same of a camera maker's own layout, its samples stored whole (16
// bits) or packed (12 bits): at least a byte each, so 30000 x 30000 samples
// cannot come from 2 MB (deflate's ratio let them through), while a file
// that holds its claim is probed as ever.
TEST(ForgedHeaders, AMakersRawFileClaimingMoreThanItHoldsIsRefused) {
    vmtest::TempDir dir;
    const std::string path = dir.file("bomb.cr2");
    const uint64_t samples = 2000ull * 1500;
    struct Case {
        const char *maker, *model;
        uint32_t bits, width, height;
        uint64_t fileBytes;
        bool holds;
    };
    const Case cases[] = {
        {"Canon", "Canon EOS 5D", 16, 30000, 30000, 2u << 20, false},
        {"NIKON CORPORATION", "NIKON D800", 12, 30000, 30000, 2u << 20, false},
        {"Canon", "Canon EOS 5D", 16, 2000, 1500, samples - 1, false},
        {"NIKON CORPORATION", "NIKON D800", 12, 2000, 1500, samples - 1, false},
        {"Canon", "Canon EOS 5D", 16, 2000, 1500, samples * 2 + 4096, true},
        {"NIKON CORPORATION", "NIKON D800", 12, 2000, 1500, samples * 3 / 2 + 4096, true},
    };
    for (const Case& c : cases) {
        vmtest::writeClaimingCameraRaw(path, c.maker, c.model, c.width, c.height, c.bits, c.fileBytes);
        const std::string what = std::string(c.maker) + ", " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) + " at " + std::to_string(c.bits) + " bits, " +
                                 std::to_string(c.fileBytes) + " bytes";
        float options[13] = {};
        int32_t info[VM_INFO_SLOTS] = {};
        const int32_t probed = get_raw_info(path.c_str(), options, info);
        if (c.holds) {
            EXPECT_GT(probed, 0) << what;
            continue;
        }
        EXPECT_EQ(probed, VM_ERR_FORMAT) << what;
        expectConversionsRefuse(path, c.width, c.height, what);
    }
}

// The size the makers' coded files below claim.
constexpr uint32_t kWidth = 2400, kHeight = 1200;
constexpr uint64_t kPixels = uint64_t(kWidth) * kHeight;

// A file of each of the makers' codings whose run codes may spend less than
// a bit on a sample, or whose rows are read from where a table points, may
// claim at most eight pixels a byte of its size; one whose every sample
// takes some bits (Olympus six, Kodak's 65000 coding a four-bit length for
// each of its samples) at most what those bits allow. A byte less is refused
// by the probe and by both conversions before anything is sized from the
// claim; the file at its bound is probed as ever.
TEST(ForgedHeaders, AMakersCodedRawFileClaimingMorePixelsThanItsSizeAllowsIsRefused) {
    vmtest::TempDir dir;
    using vmtest::RawCoding;
    struct Case {
        const char* what;
        RawCoding coding;
        uint32_t leastBitsPerPixel;  // 1: no more than eight pixels a byte
    };
    const Case cases[] = {
        {"Canon CR3", RawCoding::CanonCr3, 1},
        {"Canon CRW", RawCoding::CanonCrw, 1},
        {"Canon sRAW", RawCoding::CanonSraw, 1},
        {"Fuji compressed", RawCoding::FujiCompressed, 1},
        {"Fuji compressed X-Trans", RawCoding::FujiCompressedXTrans, 1},
        {"Kodak 262", RawCoding::Kodak262, 1},
        {"Phase One compressed", RawCoding::PhaseOneCompressed, 1},
        {"Olympus compressed", RawCoding::OlympusCompressed, 6},
        {"Kodak 65000", RawCoding::Kodak65000, 4},
        {"Kodak 65000 RGB", RawCoding::KodakRgb, 12},
        {"Kodak 65000 YCbCr", RawCoding::KodakYCbCr, 6},
    };
    for (const Case& c : cases) {
        const uint64_t bound = kPixels * c.leastBitsPerPixel / 8;
        for (const uint64_t fileBytes : {bound - 1, bound}) {
            const std::string path =
                vmtest::writeClaimingRawOf(dir.file("bomb.raw"), c.coding, kWidth, kHeight, fileBytes);
            const std::string what = std::string(c.what) + ", " + std::to_string(fileBytes) + " bytes";
            float options[13] = {};
            int32_t info[VM_INFO_SLOTS] = {};
            const int32_t probed = get_raw_info(path.c_str(), options, info);
            if (fileBytes == bound) {
                EXPECT_EQ(probed, 16) << what;
                continue;
            }
            EXPECT_EQ(probed, VM_ERR_FORMAT) << what;
            expectConversionsRefuse(path, kWidth, kHeight, what);
        }
    }
}

// A file whose claim its size allows but whose samples end before the claim
// does (each coding's data read as dear samples: Kodak's stored ones, Fuji's
// and Canon's long codes) is refused by both conversions once the decoder
// asked for more than the file holds, instead of opening as stripes; Fuji's
// decoder, which throws from its parallel loop when its data run out, ends
// nothing (or this test program). With cheap samples the same files convert.
TEST(ForgedHeaders, ARawFileWhoseSamplesEndBeforeItsClaimIsRefused) {
    vmtest::TempDir dir;
    using vmtest::RawCoding;
    struct Case {
        const char* what;
        RawCoding coding;
        uint64_t fileBytes;
        uint8_t fill;
        bool holds;
    };
    const Case cases[] = {
        {"Kodak 65000, lengths over 12", RawCoding::Kodak65000, kPixels / 2, 0xFF, false},
        {"Kodak 65000, lengths of 0", RawCoding::Kodak65000, kPixels / 2 + 4096, 0x00, true},
        {"Fuji compressed, zero bits", RawCoding::FujiCompressed, kPixels / 4, 0x00, false},
        {"Fuji compressed X-Trans, zero bits", RawCoding::FujiCompressedXTrans, kPixels / 4, 0x00, false},
        {"Fuji compressed, set bits", RawCoding::FujiCompressed, kPixels / 2, 0xFF, true},
        {"Canon CRW, set bits", RawCoding::CanonCrw, kPixels / 4, 0xFF, false},
        {"Canon CRW, zero bits", RawCoding::CanonCrw, kPixels / 4, 0x00, true},
    };
    for (const Case& c : cases) {
        const std::string path =
            vmtest::writeClaimingRawOf(dir.file("short.raw"), c.coding, kWidth, kHeight, c.fileBytes, c.fill);
        float options[13] = {};
        int32_t info[VM_INFO_SLOTS] = {};
        ASSERT_EQ(get_raw_info(path.c_str(), options, info), 16) << c.what;
        // In this process: LibRaw's parallel loops would wait for ever in a
        // child forked after they once ran, and the claims are small.
        for (const int32_t mode : {VM_RAW_FULL_SIZE, VM_RAW_PREVIEW}) {
            int32_t record[VM_INFO_SLOTS] = {info[VM_INFO_WIDTH], info[VM_INFO_HEIGHT], 160, 80};
            std::vector<uint8_t> out(mode == VM_RAW_PREVIEW
                                         ? 160 * 80 * 3
                                         : size_t(info[VM_INFO_WIDTH]) * size_t(info[VM_INFO_HEIGHT]) * 6);
            EXPECT_EQ(raw_convert(path.c_str(), mode, VM_RAW_SRGB, VM_RAW_WB_AS_SHOT, record, out.data()),
                      c.holds ? VM_OK : VM_ERR_FORMAT)
                << c.what << ", mode " << mode;
        }
    }
}

}  // namespace
