// What every writer does with a path it cannot write: it fails with -1 and
// leaves whatever stands there alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "test_support.h"
#include "vmbm.h"
#include "vmexr.h"
#include "vmtf.h"

namespace {

TEST(Writers, APathTheyCannotOpenIsLeftAlone) {
    vmtest::TempDir dir;
    const int w = 4, h = 3;
    const std::vector<uint8_t> px(size_t(w) * h * 4, 100);
    const std::vector<uint16_t> wide(size_t(w) * h * 3, 1000);
    const int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    struct Writer {
        const char* name;
        std::function<int32_t(const char*)> write;
    };
    const Writer writers[] = {
        {"jpeg", [&](const char* p) { return VMwritejpg(p, 90, info, w * 3, nullptr, nullptr, px.data()); }},
        {"tiff", [&](const char* p) { return VMwritetif(8, p, info, w * 3, nullptr, px.data()); }},
        {"bmp", [&](const char* p) { return savebmp(p, w, h, w * 3, 3, 8, px.data()); }},
        {"exr", [&](const char* p) { return vmexr_save(p, w, h, 3, px.data()); }},
        {"hdr", [&](const char* p) { return tif2hdr(wide.data(), w, h, 3, 1, p); }},
    };
    for (const Writer& writer : writers) {
        // An empty folder where the file should go: a careless clean-up
        // after the failed open would remove it.
        const std::string path = dir.file(std::string("taken.") + writer.name);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        EXPECT_EQ(writer.write(path.c_str()), -1) << writer.name;
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << writer.name << " removed the folder";
        EXPECT_EQ(writer.write(dir.file(std::string("missing/x.") + writer.name).c_str()), -1) << writer.name;
    }
}

}  // namespace
