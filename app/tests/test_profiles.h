#pragma once
// An sRGB profile made by Little CMS, for images that carry a profile.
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
