// What a test writes itself, and the results of the writers it checks, say
// why when the disk cannot take them: a fixture fails its test there,
// naming the file and the system's reason, also when the disk fills part
// way and the reason comes only as the file is closed; a writer's failed
// result is shown with its file and the reason it left.
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "exr_fixtures.h"
#include "fixture_checks.h"
#include "read_only_mount.h"
#include "small_address_space.h"
#include "test_support.h"
#include "tiff_fixtures.h"

namespace {

constexpr int kSide = 512;  // a fixture of a megabyte or so, more than a full disk takes

bool writeTiff(const std::string& path) {
    TIFF* tif = vmtest::openTiffFixture(path);
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint8_t> row(size_t(kSide) * 3, 99);
    bool written = true;
    for (int y = 0; y < kSide && written; ++y)
        written = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    return vmtest::closeTiffFixture(tif, path, written);
}

bool writeExr(const std::string& path) {
    std::vector<Imf::Rgba> pixels(size_t(kSide) * kSide, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
    return vmtest::writeExrFixture(path, [&](Imf::OStream& stream) {
        Imf::RgbaOutputFile out(stream, Imf::Header(kSide, kSide), Imf::WRITE_RGB);
        out.setFrameBuffer(pixels.data(), 1, kSide);
        out.writePixels(kSide);
    });
}

TEST(FixtureWriters, AFixtureTheDiskCannotTakeNamesItselfAndWhy) {
    const vmtest::TempDir dir;
    const std::vector<uint8_t> bytes(size_t(kSide) * kSide * 4, 7);
    const struct Writer {
        const char* name;
        std::function<bool(const std::string&)> write;
    } writers[] = {
        {"whole file", [&](const std::string& path) { return vmtest::writeFile(path, bytes); }},
        {"cut file",
         [&](const std::string& path) { return vmtest::writeCutFixture(path, bytes, 2 * bytes.size()); }},
        {"libtiff", writeTiff},
        {"OpenEXR", writeExr},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string path = dir.file("fixture");
        auto whatWritingSays = [&] {
            const vmtest::ReportedFailures failures;
            const bool written = writer.write(path);
            return (written ? "written; " : "not written; ") + failures.text();
        };
        const vmtest::MountedRun run = vmtest::onFullDisk(dir.path(), [&] {
            // The disk's one page is taken: freed, so that the file's start fits.
            std::remove(dir.file("full").c_str());
            return whatWritingSays();
        });
        ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the full disk");
        if (!run.mounted) GTEST_SKIP() << run.text;
        EXPECT_EQ(run.text, "not written; cannot write " + path + ": " + std::strerror(ENOSPC));
        EXPECT_EQ(whatWritingSays(), "written; ");
    }
}

// A writer's result is shown with its file and the reason it left, where
// the write failed; an error number from before the write is no reason.
TEST(FixtureWriters, AWritersFailedResultNamesTheFileAndTheReason) {
    const vmtest::TempDir dir;
    const std::string path = dir.file("result.hdr");
    const std::vector<uint8_t> rgbe(size_t(64) * 64 * 4, 128);
    auto shown = [&] {
        return testing::PrintToString(vmtest::writing(path)
                                      << vm_io_rgbe_write(path.c_str(), 64, 64, nullptr, 0, rgbe.data()));
    };
    const vmtest::MountedRun run = vmtest::onFullDisk(dir.path(), shown);
    ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the full disk");
    if (!run.mounted) GTEST_SKIP() << run.text;
    EXPECT_EQ(run.text, "-1 (cannot write " + path + ": " + std::strerror(ENOSPC) + ")");
    EXPECT_EQ(shown(), "64");
    errno = EACCES;
    EXPECT_EQ(testing::PrintToString(vmtest::writing(path) << -3),
              "-3 (cannot write " + path + ": no reason given)");
}

}  // namespace
