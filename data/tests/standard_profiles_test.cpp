// The generated standard profiles: what the library reads from them, and
// that they describe the published colour spaces.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Names from kStandard are appended straight onto this, so it has to end with the slash.
const std::string kProfiles = std::string(VM_BUILD_DATA_DIR) + "/ICCProfiles/";

// One standard profile. kind is the index the third test passes to extract_profile, and the file
// must be the one that call hands back.
struct Expected {
    int kind;
    const char* file;
    float gamma;  // what trc_from_profile reports
    double colorants[3][3];  // rXYZ, gXYZ, bXYZ adapted to D50, as published
};

// The tests check gamma to within 1/256 and each colorant component to within 0.002. Those
// tolerances absorb the fixed-point rounding of XYZ values stored in a profile.
const Expected kStandard[] = {
    {0, "sRGB Profile.icc", 2.2f,  // a sampled curve: the default
     {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}}},
    {1, "AdobeRGB1998.icc", 2.19921875f,
     {{0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}}},
    {2, "ProPhoto.icm", 1.8f,
     {{0.7977, 0.2880, 0.0000}, {0.1352, 0.7119, 0.0000}, {0.0313, 0.0001, 0.8249}}},
};

// Each profile is read twice: by the library's own trc_from_profile and by Little CMS. So a file
// the library reads correctly but that describes the wrong space still fails.
TEST(GeneratedProfiles, CurveGammaAndColorants) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (const Expected& e : kStandard) {
        SCOPED_TRACE(e.file);
        const Bytes p = vmtest::readFile(kProfiles + e.file);
        // 128 bytes is the size of the ICC header alone. An ASSERT here returns from the whole
        // test, so the remaining profiles are not checked.
        ASSERT_GT(p.size(), 128u);
        float gamma = 0;
        // A positive return means a curve was found. The gamma it wrote is compared next.
        EXPECT_GT(trc_from_profile(p.data(), int32_t(p.size()), &gamma), 0);
        EXPECT_NEAR(gamma, e.gamma, 1.0 / 256);

        cmsHPROFILE h = cmsOpenProfileFromMem(p.data(), cmsUInt32Number(p.size()));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
        // Only matrix-shaper profiles carry the three colorant tags read below, so this is checked
        // first.
        EXPECT_TRUE(cmsIsMatrixShaper(h));
        for (int c = 0; c < 3; ++c) {
            // The tag data belongs to the profile handle and stays valid until cmsCloseProfile, so
            // it is not freed here.
            const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, tags[c]));
            ASSERT_NE(xyz, nullptr);
            EXPECT_NEAR(xyz->X, e.colorants[c][0], 0.002) << "channel " << c;
            EXPECT_NEAR(xyz->Y, e.colorants[c][1], 0.002) << "channel " << c;
            EXPECT_NEAR(xyz->Z, e.colorants[c][2], 0.002) << "channel " << c;
        }
        cmsCloseProfile(h);
    }
}

// Every byte of a colour grid is converted from the generated sRGB to Little CMS's built-in sRGB.
// Each output byte must stay within 1 of its input.
TEST(GeneratedProfiles, SrgbMatchesTheReferenceSrgb) {
    const Bytes p = vmtest::readFile(kProfiles + "sRGB Profile.icc");
    cmsHPROFILE ours = cmsOpenProfileFromMem(p.data(), cmsUInt32Number(p.size()));
    cmsHPROFILE reference = cmsCreate_sRGBProfile();
    ASSERT_NE(ours, nullptr);
    // Without cache and optimisation, Little CMS evaluates the profiles' own curves and matrices
    // rather than a precomputed approximation of them.
    cmsHTRANSFORM t = cmsCreateTransform(ours, TYPE_RGB_8, reference, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> in, out;
    // Steps of 51, 17 and 85 give 6, 16 and 4 levels. That makes 384 colours, 1152 bytes, each
    // including 0 and 255.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 85) in.insert(in.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    out.resize(in.size());
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size() / 3));
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 1) << "sample " << i;
    cmsDeleteTransform(t);
    cmsCloseProfile(reference);
    cmsCloseProfile(ours);
}

// A settings file whose Path points at the build data directory is placed in the nested folders
// under a fresh XDG_CONFIG_HOME. extract_profile must then return each standard file byte for
// byte.
TEST(GeneratedProfiles, HandedOutThroughThePathSetting) {
    vmtest::TempDir dir;
    const std::string config = dir.file("config");
    mkdir(config.c_str(), 0700);
    mkdir((config + "/Quillmarsh").c_str(), 0700);
    mkdir((config + "/Quillmarsh/Velumetric").c_str(), 0700);
    const std::string settings = "Path=sz:" + std::string(VM_BUILD_DATA_DIR) + "\n";
    vmtest::writeFile(config + "/Quillmarsh/Velumetric/settings.ini", Bytes(settings.begin(), settings.end()));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    for (const Expected& e : kStandard) {
        SCOPED_TRACE(e.file);
        const Bytes file = vmtest::readFile(kProfiles + e.file);
        // With a null buffer and size 0 the call only reports the size needed. The second call
        // fills a buffer of that size and returns the same count.
        const int32_t size = extract_profile(e.kind, nullptr, 0);
        ASSERT_EQ(size, int32_t(file.size()));
        Bytes buf(size);
        EXPECT_EQ(extract_profile(e.kind, buf.data(), size), size);
        EXPECT_EQ(buf, file);
        float gamma = 0;
        EXPECT_GT(trc_from_profile(buf.data(), size, &gamma), 0);
    }
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
