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

// An RGB profile with D65 white, the given red primary (green and blue as
// Adobe RGB's) and one gamma for all three channels, as ICC bytes.
inline QByteArray rgbProfileBytes(double redX, double redY, double gamma) {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{redX, redY, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A wide-gamut RGB profile (Adobe RGB primaries, gamma 2.2).
inline QByteArray wideProfileBytes() {
    return rgbProfileBytes(0.64, 0.33, 2.2);
}
