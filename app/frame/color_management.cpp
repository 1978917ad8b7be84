#include "color_management.h"

#include <lcms2.h>

#include "../platform/display_profiles.h"

namespace modColorManagement {

namespace {
// The lookup's path buffer: longer paths are not taken (a device reporting
// one is skipped rather than cut short).
constexpr int kPathCapacity = 512;
constexpr int kShortestPath = 7;

void ignoreLittleCmsError(cmsContext, cmsUInt32Number, const char*) {}
}  // namespace

QString GetMonitorProfilePath() {
    for (const vm::platform::DisplayProfile& display : vm::platform::DisplayProfiles::current().displays()) {
        if (!display.usable || display.path.size() > kPathCapacity) continue;
        if (display.path.size() >= kShortestPath) return QString::fromLocal8Bit(display.path);
    }
    return QString();
}

void ApplyMonitorProfile(const uint8_t* iccProfile, int32_t iccLength, uint8_t* pixels, int32_t width,
                         int32_t height, int32_t rowBytes) {
    if (!iccProfile || iccLength <= 0 || !pixels || width <= 0 || height <= 0) return;
    cmsSetLogErrorHandler(ignoreLittleCmsError);
    const QString monitorPath = GetMonitorProfilePath();
    cmsHPROFILE image = cmsOpenProfileFromMem(iccProfile, static_cast<cmsUInt32Number>(iccLength));
    if (!image) return;
    cmsHPROFILE monitor = monitorPath.isEmpty()
                              ? cmsCreate_sRGBProfile()
                              : cmsOpenProfileFromFile(monitorPath.toLocal8Bit().constData(), "r");
    if (monitor) {
        cmsHTRANSFORM transform =
            cmsCreateTransform(image, TYPE_BGR_8, monitor, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        if (transform) {
            for (int32_t row = 0; row < height; ++row) {
                uint8_t* line = pixels + static_cast<size_t>(row) * static_cast<size_t>(rowBytes);
                cmsDoTransform(transform, line, line, static_cast<cmsUInt32Number>(width));
            }
            cmsDeleteTransform(transform);
        }
        cmsCloseProfile(monitor);
    }
    cmsCloseProfile(image);
}

}  // namespace modColorManagement
