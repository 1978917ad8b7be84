#pragma once
// Profiles made by Little CMS: sRGB for images that carry a profile, and a
// wide-gamut one for a monitor whose profile changes what is shown.
#include <lcms2.h>

#include <QByteArray>

inline QByteArray srgbProfileBytes() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(srgb, bytes.data(), &size);
    cmsCloseProfile(srgb);
    return bytes;
}

// A wide-gamut RGB profile (Adobe RGB primaries, gamma 2.2).
inline QByteArray wideProfileBytes() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(wide, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(wide, bytes.data(), &size);
    cmsCloseProfile(wide);
    return bytes;
}
