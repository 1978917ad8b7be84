// The monitor profile of a display context: a profile file's path as given,
// or a profile's bytes kept in the per-user cache; refusals leave the
// caller's record and buffer as they were.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Velumetric25Lib2.h"
#include "test_support.h"

namespace {

// This uses lcms2's two-call pattern: a save with a null buffer reports the size in n, and the
// second save writes that many bytes.
std::vector<uint8_t> srgbProfile() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(h, bytes.data(), &n);
    cmsCloseProfile(h);
    return bytes;
}

// result starts at -1 so an answer never filled in stands out. length[0] receives the path length,
// and length[1] is expected to stay 0.
struct Answer {
    int32_t result = -1;
    int32_t length[2] = {0, 0};
    std::string path;
};

Answer ask(const VmDisplayContext* dc) {
    Answer a;
    // The zeroed buffer makes path empty when the call writes nothing.
    char buffer[513] = {};
    a.result = profile4dc(dc, a.length, buffer);
    a.path = buffer;
    return a;
}

// XDG_CACHE_HOME pointed at a scratch folder for one test.
class CacheHome {
public:
    // Any previous value is saved so the destructor can restore it, or unset the variable if there
    // was none.
    explicit CacheHome(const std::string& folder) {
        if (const char* v = std::getenv("XDG_CACHE_HOME")) old_ = v, had_ = true;
        setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    }
    ~CacheHome() {
        if (had_)
            setenv("XDG_CACHE_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(MonitorProfile, ProfileFilePathsAreHandedOnWhenTheyHoldAProfile) {
    vmtest::TempDir dir;
    const std::string icc = dir.file("monitor.icc"), text = dir.file("notes.icc");
    vmtest::writeFile(icc, srgbProfile());
    vmtest::writeFile(text, std::vector<uint8_t>(300, 'x'));
    // 1 + 520 + 4 = 525 characters, more than the 513-byte answer buffer.
    const std::string tooLong = "/" + std::string(520, 'a') + ".icc";

    // The context gives a path and no profile bytes.
    VmDisplayContext dc{icc.c_str(), nullptr, 0};
    Answer a = ask(&dc);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.path, icc);
    // length[0] is the length of the path, not the size of the profile.
    EXPECT_EQ(a.length[0], int32_t(icc.size()));
    EXPECT_EQ(a.length[1], 0);

    const struct {
        const char* name;
        const char* path;
    } refused[] = {{"not a profile", text.c_str()},
                   {"no such file", "/nonexistent/monitor.icc"},
                   {"longer than the buffer", tooLong.c_str()},
                   {"empty path", ""}};
    // Each refusal returns 0 and leaves both the length and the path buffer empty.
    for (const auto& r : refused) {
        VmDisplayContext none{r.path, nullptr, 0};
        a = ask(&none);
        EXPECT_EQ(a.result, 0) << r.name;
        EXPECT_EQ(a.length[0], 0) << r.name;
        EXPECT_EQ(a.path, "") << r.name;
    }
    EXPECT_EQ(ask(nullptr).result, 0);
}

TEST(MonitorProfile, ProfileBytesAreKeptOnceInTheCache) {
    vmtest::TempDir dir;
    // The cache is redirected into the scratch folder for this test only.
    CacheHome cache(dir.path());
    const std::vector<uint8_t> profile = srgbProfile();
    VmDisplayContext dc{nullptr, profile.data(), int32_t(profile.size())};
    const Answer a = ask(&dc);
    ASSERT_EQ(a.result, 1);
    // rfind with position 0 tests that the path starts with the prefix.
    EXPECT_EQ(a.path.rfind(dir.path() + "/velumetric/monitor-", 0), 0u) << a.path;
    EXPECT_EQ(a.length[0], int32_t(a.path.size()));
    EXPECT_EQ(vmtest::readFile(a.path), profile);
    // The same bytes again: the same file; other bytes: another file.
    EXPECT_EQ(ask(&dc).path, a.path);
    std::vector<uint8_t> other = profile;
    // Changing only the last byte still gives a new name, and the first file keeps its original
    // bytes.
    other[other.size() - 1] ^= 0x55;
    VmDisplayContext changed{nullptr, other.data(), int32_t(other.size())};
    const Answer b = ask(&changed);
    ASSERT_EQ(b.result, 1);
    EXPECT_NE(b.path, a.path);
    EXPECT_EQ(vmtest::readFile(a.path), profile);

    // Bytes that are no profile, or fewer than it declares, are refused.
    std::vector<uint8_t> junk(400, 7);
    VmDisplayContext bad{nullptr, junk.data(), int32_t(junk.size())};
    EXPECT_EQ(ask(&bad).result, 0);
    // This is one byte short of the size the profile declares in its header.
    VmDisplayContext cut{nullptr, profile.data(), int32_t(profile.size()) - 1};
    EXPECT_EQ(ask(&cut).result, 0);
}
