// Writes the standard RGB profiles that the library hands out: sRGB, and
// matrix/TRC profiles compatible with Adobe RGB (1998) and ProPhoto (ROMM) RGB,
// built from the published primaries, white points and tone curves.
//
// Usage: make_icc_profiles <output folder>
#include <lcms2.h>

#include <cstdio>
#include <string>

namespace {

struct ProfileRecipe {
    const char* fileName;
    const char* description;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
};

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyY kD50 = {0.3457, 0.3585, 1.0};

// IEC 61966-2-1: 2.4 power with a linear toe.
cmsToneCurve* srgbCurve() {
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

bool writeText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu) return false;
    const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

bool writeProfile(const std::string& folder, const ProfileRecipe& recipe, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};  // one shared tag for all three channels
    cmsHPROFILE profile = cmsCreateRGBProfile(&recipe.white, &recipe.primaries, curves);
    if (!profile) return false;
    // Version 2 keeps single-gamma curves as one 8.8 value, which every reader understands.
    cmsSetProfileVersion(profile, 2.1);
    bool ok = writeText(profile, cmsSigProfileDescriptionTag, recipe.description) &&
              writeText(profile, cmsSigCopyrightTag, "No copyright, use freely");
    const std::string path = folder + "/" + recipe.fileName;
    ok = ok && cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    if (!ok) std::fprintf(stderr, "make_icc_profiles: cannot write %s\n", path.c_str());
    return ok;
}

void reportLcmsError(cmsContext, cmsUInt32Number, const char* text) {
    std::fprintf(stderr, "make_icc_profiles: %s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
    cmsSetLogErrorHandler(reportLcmsError);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icc_profiles <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];

    const ProfileRecipe srgb = {"sRGB Profile.icc", "sRGB IEC61966-2.1", kD65,
                                {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
    const ProfileRecipe adobe = {"AdobeRGB1998.icc", "Wide-gamut RGB (compatible with Adobe RGB (1998))", kD65,
                                 {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}};
    const ProfileRecipe romm = {"ProPhoto.icm", "ProPhoto RGB (compatible with ROMM RGB)", kD50,
                                {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}};

    cmsToneCurve* srgbTrc = srgbCurve();
    cmsToneCurve* adobeTrc = cmsBuildGamma(nullptr, 563.0 / 256.0);  // 2 51/256
    cmsToneCurve* rommTrc = cmsBuildGamma(nullptr, 1.8);
    bool ok = srgbTrc && adobeTrc && rommTrc && writeProfile(folder, srgb, srgbTrc) &&
              writeProfile(folder, adobe, adobeTrc) && writeProfile(folder, romm, rommTrc);
    if (srgbTrc) cmsFreeToneCurve(srgbTrc);
    if (adobeTrc) cmsFreeToneCurve(adobeTrc);
    if (rommTrc) cmsFreeToneCurve(rommTrc);
    return ok ? 0 : 1;
}
