/*
 * Tests three readers from the imaging library: trc_from_profile, which takes a gamma from the TRC
 * tags of an ICC profile; productKeyTextIn, which reads one key from settings text; and
 * extract_profile, which loads one of three standard profiles from the folder named by a settings
 * file. The helpers build minimal profiles in big-endian order: a 128-byte header whose first four
 * bytes hold the total size, a tag count at byte 128, one 12-byte table entry per tag (signature,
 * offset, size), then the tag elements in the same order. The StandardProfiles fixture points
 * XDG_CONFIG_HOME at a temporary folder in SetUp and restores it in TearDown, so settings written
 * by a test affect only that test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "settings_file.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v most significant byte first at byte `at`; the caller must already have sized b to hold
// at + 4 bytes.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Only the first four characters of signature are copied, so it must point to at least four.
struct Tag {
    const char* signature;
    Bytes element;
};

// A tiny profile: 128-byte header, tag count, tag table, then the elements.
Bytes profileWith(const std::vector<Tag>& tags) {
    // The table is sized before any element is appended, so each entry's offset is the buffer
    // length just before its element goes in; with one tag the table ends at 144 and that tag's
    // offset is 144.
    Bytes p(128 + 4 + 12 * tags.size(), 0);
    put32(p, 128, uint32_t(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t entry = 132 + 12 * i;
        std::copy(tags[i].signature, tags[i].signature + 4, p.begin() + entry);
        put32(p, entry + 4, uint32_t(p.size()));
        put32(p, entry + 8, uint32_t(tags[i].element.size()));
        p.insert(p.end(), tags[i].element.begin(), tags[i].element.end());
    }
    // The size field is written last, after every element is appended, so it equals the final
    // length that the readers compare against.
    put32(p, 0, uint32_t(p.size()));
    return p;
}

// Builds a 'curv' element: type, four reserved zero bytes, a 32-bit entry count at byte 8, then
// 16-bit big-endian entries; count 0 is the identity curve and count 1 holds a single gamma.
Bytes curve(std::vector<uint16_t> entries) {
    Bytes e = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0};
    put32(e, 8, uint32_t(entries.size()));
    for (uint16_t v : entries) {
        e.push_back(uint8_t(v >> 8));
        e.push_back(uint8_t(v));
    }
    return e;
}

// The gamma is 8.8 fixed point: (2, 51) gives 0x0233, that is 2 + 51/256 = 2.19921875.
Bytes gammaCurve(uint8_t integer, uint8_t fraction) { return curve({uint16_t(integer << 8 | fraction)}); }

// ------------------------------------------------------------- curve gamma

TEST(TrcFromProfile, GammaOfTheFirstCurveInByteOrder) {
    // An 'XYZ ' element with three 32-bit values, used as a non-curve tag that the scan has to
    // pass over.
    const Bytes xyz = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<Tag> tags;
        float gamma;
    };
    // The first curve in byte order decides: in "green comes first" gTRC sits before rTRC and
    // supplies 2 + 51/256. Identity, sampled and missing curves all fall back to 2.2; 1 + 205/256
    // = 1.80078125.
    const Case cases[] = {
        {"single gamma 2 51/256", {{"rTRC", gammaCurve(2, 51)}}, 2.19921875f},
        {"green comes first", {{"rXYZ", xyz}, {"gTRC", gammaCurve(2, 51)}, {"rTRC", gammaCurve(1, 0)}}, 2.19921875f},
        {"blue only", {{"bTRC", gammaCurve(1, 205)}}, 1.80078125f},
        {"identity curve", {{"rTRC", curve({})}}, 2.2f},
        {"sampled curve", {{"rTRC", curve({0, 1000, 30000, 65535})}}, 2.2f},
        {"no curves", {{"rXYZ", xyz}}, 2.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes p = profileWith(c.tags);
        float gamma = -1.0f;
        const int32_t at = trc_from_profile(p.data(), int32_t(p.size()), &gamma);
        EXPECT_FLOAT_EQ(gamma, c.gamma);
        EXPECT_GE(at, 0);
    }
}

TEST(TrcFromProfile, ReturnsTheScanPosition) {
    const Bytes p = profileWith({{"gTRC", gammaCurve(2, 0)}});
    float gamma = 0;
    // The gTRC signature starts at byte 132, the first table entry, and the expected result is one
    // past it. With no tags, the scan ends 12 bytes before the end and the gamma is the 2.2
    // default.
    EXPECT_EQ(trc_from_profile(p.data(), int32_t(p.size()), &gamma), 132 + 1);
    const Bytes none = profileWith({});
    EXPECT_EQ(trc_from_profile(none.data(), int32_t(none.size()), &gamma), int32_t(none.size()) - 12);
    EXPECT_FLOAT_EQ(gamma, 2.2f);
}

TEST(TrcFromProfile, SizeMismatchLeavesGammaAlone) {
    Bytes p(600, 0);
    struct Case {
        uint32_t sizeField;
        int32_t length;
        int32_t expected;
    };
    // A positive size field that differs from the length comes back negated, 3144 as -3144. A
    // field that is negative as a signed 32-bit value comes back unchanged, 0xFFFFFFF0 as -16 and
    // 0x80000000 as INT32_MIN. A zero field gives 0.
    const Case cases[] = {
        {3144, 560, -3144},
        {0, 560, 0},
        {0x80000000u, 560, INT32_MIN},
        {0xFFFFFFF0u, 560, -16},
    };
    for (const Case& c : cases) {
        put32(p, 0, c.sizeField);
        float gamma = 7.5f;
        EXPECT_EQ(trc_from_profile(p.data(), c.length, &gamma), c.expected) << c.sizeField;
        EXPECT_EQ(gamma, 7.5f);
    }
    float gamma = 7.5f;
    // Three bytes cannot hold the four-byte size field.
    EXPECT_EQ(trc_from_profile(p.data(), 3, &gamma), VM_ERR_FORMAT) << "too short to hold a size";
    EXPECT_EQ(gamma, 7.5f);
}

TEST(TrcFromProfile, CurveOffsetsOutsideTheBytesAreNotRead) {
    // The tag's offset is patched to point past the data, or so that the
    // count fits but the gamma bytes do not. ASan watches the exact-size copy.
    Bytes base = profileWith({{"rTRC", gammaCurve(3, 0)}});
    const uint32_t n = uint32_t(base.size());
    // The offsets tried are far past the data, exactly the end, n - 12 (the count fits but the
    // entry does not) and n - 8. Every one must leave the curve unread and the gamma at 2.2.
    for (uint32_t offset : {0xFFFFFFF0u, n, n - 12, n - 8}) {
        SCOPED_TRACE(offset);
        Bytes p = base;
        // Byte 136 is the offset field of the first table entry (132 + 4).
        put32(p, 136, offset);
        // At offset n - 12 the type, reserved and count bytes end exactly at n; setting the count
        // to 1 claims a gamma entry that would start at n.
        if (offset == n - 12) put32(p, n - 4, 1);  // count 1 in the last four bytes
        float gamma = 0;
        EXPECT_EQ(trc_from_profile(p.data(), int32_t(n), &gamma), 133);
        EXPECT_FLOAT_EQ(gamma, 2.2f);
    }
    // A profile of 12 bytes or fewer has no position to scan.
    Bytes tiny(12, 0);
    // The size field matches the length, so the only thing this case exercises is the lower bound
    // on the scan.
    put32(tiny, 0, 12);
    float gamma = 0;
    EXPECT_EQ(trc_from_profile(tiny.data(), 12, &gamma), 0);
    EXPECT_FLOAT_EQ(gamma, 2.2f);
}

// ---------------------------------------------------------- settings file

TEST(SettingsFile, ProductKeyTextValues) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"plain", "Path=sz:/usr/share/velumetric\n[General]\n", "/usr/share/velumetric"},
        {"name without case, blanks, CRLF", "; note\r\n\r\n  pATH = sz:/a b/c\r\n", "/a b/c"},
        {"escapes", "Path=sz:/x\\\\y\\nz\\q\n", "/x\\y\nz\\q"},
        {"first line decides", "Path=sz:/one\nPath=sz:/two\n", "/one"},
        {"other kind reads as missing", "Path=expand_sz:/a\nPath=sz:/b\n", std::nullopt},
        {"dword", "Path=dword:5\n", std::nullopt},
        {"only inside a section", "Other=sz:1\n[General]\nPath=sz:/a\n", std::nullopt},
        {"longer name", "PathX=sz:/a\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"no line feed at the end", "Path=sz:/end", "/end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        EXPECT_EQ(vm::productKeyTextIn(in, "Path"), c.path);
    }
}

// ---------------------------------------------------- standard profiles

// A private settings folder and installation folder for one test.
class StandardProfiles : public testing::Test {
protected:
    // Redirects the settings lookup to dir_/config and creates the Quillmarsh/Velumetric folder
    // chain so writeSettings can write into it; the mkdir results are not checked.
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        mkdir(dir_.file("config").c_str(), 0700);
        mkdir(dir_.file("config/Quillmarsh").c_str(), 0700);
        mkdir(dir_.file("config/Quillmarsh/Velumetric").c_str(), 0700);
    }
    void TearDown() override {
        // An empty oldConfig_ means the variable was unset before the test, so it is removed
        // rather than set to an empty value.
        if (oldConfig_) setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    void writeSettings(const std::string& text) {
        const std::string s = text;
        vmtest::writeFile(dir_.file("config/Quillmarsh/Velumetric/settings.ini"), Bytes(s.begin(), s.end()));
    }
    // Makes <folder>/ICCProfiles and points Path at the folder.
    std::string install(const std::string& folder, const std::string& pathValue) {
        mkdir(dir_.file(folder).c_str(), 0700);
        mkdir(dir_.file(folder + "/ICCProfiles").c_str(), 0700);
        // Only the Path before [General] should be read; the /nowhere entry after the section
        // checks that the reader ignores it.
        writeSettings("Path=sz:" + pathValue + "\n[General]\nPath=sz:/nowhere\n");
        // The trailing slash lets callers append a profile file name directly.
        return dir_.file(folder + "/ICCProfiles/");
    }

    vmtest::TempDir dir_;
    // Holds the XDG_CONFIG_HOME value found in SetUp; empty if the variable was not set.
    std::optional<std::string> oldConfig_;
};

TEST_F(StandardProfiles, KindsOutsideTheThreeAreRefused) {
    Bytes buf(8);
    // Kinds above 2 give the values listed, 3 giving -13 and 7 giving -17, while -1 gives
    // VM_ERR_READ.
    EXPECT_EQ(extract_profile(3, buf.data(), 8), -13);
    EXPECT_EQ(extract_profile(7, buf.data(), 8), -17);
    EXPECT_EQ(extract_profile(INT32_MAX, buf.data(), 8), INT32_MIN);
    EXPECT_EQ(extract_profile(-1, buf.data(), 8), VM_ERR_READ);
}

TEST_F(StandardProfiles, WithoutUsablePathEveryKindCannotBeOpened) {
    const std::string tooLong(PATH_MAX + 10, 'a');
    // Each entry leaves no usable Path: no file at all, Path only after a section, the dword kind,
    // an empty sz value, or a different key name.
    const char* settings[] = {
        nullptr,  // no file at all
        "[General]\nPath=sz:/x\n",
        "Path=dword:1\n",
        "Path=sz:\n",
        "Other=sz:/x\n",
    };
    for (const char* s : settings) {
        SCOPED_TRACE(s ? s : "no settings file");
        if (s) writeSettings(s);
        for (int kind = 0; kind < 3; ++kind) {
            Bytes buf(16);
            EXPECT_EQ(extract_profile(kind, buf.data(), 16), VM_ERR_READ);
        }
    }
    // A path longer than PATH_MAX is refused even when only the size is asked for (null buffer,
    // size 0).
    writeSettings("Path=sz:/" + tooLong + "\n");
    EXPECT_EQ(extract_profile(0, nullptr, 0), VM_ERR_READ);
    // Installed folder without the profile files.
    install("empty", dir_.file("empty"));
    EXPECT_EQ(extract_profile(1, nullptr, 0), VM_ERR_READ);
}

TEST_F(StandardProfiles, CopiesTheStoredSizeIntoABufferThatHoldsIt) {
    // The settings value holds a doubled backslash, which the escape rule turns back into the
    // single backslash in the folder's real name.
    const std::string folder = install("inst\\all", dir_.file("inst\\\\all"));  // an escaped backslash
    const char* names[] = {"sRGB Profile.icc", "AdobeRGB1998.icc", "ProPhoto.icm"};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Bytes p = profileWith({{"rTRC", gammaCurve(uint8_t(kind + 1), 0)}});
        Bytes file = p;
        file.insert(file.end(), 40, 0xEE);  // bytes past the stored size are not copied
        vmtest::writeFile(folder + names[kind], file);

        // A null buffer of size 0 asks only for the size stored in the profile's first four bytes;
        // the 40 trailing bytes are not included.
        const int32_t size = extract_profile(kind, nullptr, 0);
        ASSERT_EQ(size, int32_t(p.size()));
        // One extra sentinel byte of 0x5A catches any write past the returned size.
        Bytes buf(size + 1, 0x5A);
        EXPECT_EQ(extract_profile(kind, buf.data(), size), size);
        EXPECT_TRUE(std::equal(p.begin(), p.end(), buf.begin()));
        EXPECT_EQ(buf[size], 0x5A);

        Bytes small(size - 1, 0x5A);
        // A buffer one byte short is refused with VM_ERR_FORMAT before anything is copied.
        EXPECT_EQ(extract_profile(kind, small.data(), size - 1), VM_ERR_FORMAT);
        EXPECT_EQ(small, Bytes(size - 1, 0x5A)) << "a buffer too small is not written";
    }
}

TEST_F(StandardProfiles, BrokenProfileFiles) {
    const std::string folder = install("inst", dir_.file("inst"));
    struct Case {
        const char* name;
        Bytes file;
        int32_t expected;
    };
    // Fewer than four bytes give VM_ERR_FORMAT. A stored size of 0, or one negative as a signed
    // 32-bit value, gives VM_ERR_MEMORY. A file shorter than its stored size gives VM_ERR_RUN.
    const Case cases[] = {
        {"empty", {}, VM_ERR_FORMAT},
        {"three bytes", {0, 0, 1}, VM_ERR_FORMAT},
        {"stored size 0", {0, 0, 0, 0, 1, 2, 3}, VM_ERR_MEMORY},
        {"stored size negative", {0x80, 0, 0, 0, 1, 2, 3}, VM_ERR_MEMORY},
        {"shorter than stored", {0, 0, 0, 40, 1, 2, 3}, VM_ERR_RUN},
        {"stored size of nearly 2 GiB", {0x7F, 0xFF, 0xFF, 0xFF}, VM_ERR_RUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vmtest::writeFile(folder + "ProPhoto.icm", c.file);
        EXPECT_EQ(extract_profile(2, nullptr, 0), c.expected);
        Bytes buf(64, 0);
        const int32_t r = extract_profile(2, buf.data(), int32_t(buf.size()));
        // With a 64-byte buffer, the near-2-GiB size fails the buffer-size check first, so
        // VM_ERR_FORMAT comes back instead of the read failure.
        if (c.expected == VM_ERR_RUN && c.file[0] == 0x7F)
            EXPECT_EQ(r, VM_ERR_FORMAT) << "larger than the buffer";
        else
            EXPECT_EQ(r, c.expected);
    }
}

}  // namespace
