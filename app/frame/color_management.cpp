#include "color_management.h"

#include <lcms2.h>

#include <QFile>
#include <algorithm>
#include <mutex>
#include <vector>

#include "../platform/background_jobs.h"
#include "../platform/display_profiles.h"

namespace modColorManagement {

namespace {
// The lookup's path buffer: longer paths are not taken (a device reporting
// one is skipped rather than cut short).
constexpr int kPathCapacity = 512;
constexpr int kShortestPath = 7;
// Fewer pixels than this a worker costs more to hand out than they take.
constexpr int64_t kLeastPixelsPerThread = 65536;

void ignoreLittleCmsError(cmsContext, cmsUInt32Number, const char*) {}

// A transform made, with what it was made from: the image's profile, the
// monitor's path and the bytes its file held. Making a transform costs more
// than converting a preview, and the next display of the same image on the
// same monitor needs the same one: every transform a display still holds is
// found again, and the last one made is kept besides.
struct KeptTransform {
    QByteArray imageProfile;
    QString monitorPath;
    QByteArray monitorProfile;
    std::weak_ptr<const MonitorTransform> transform;
};
std::mutex keptMutex;
std::vector<KeptTransform> made;
std::shared_ptr<const MonitorTransform> lastMade;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

cmsHTRANSFORM makeTransform(const uint8_t* iccProfile, int32_t iccLength, const QString& monitorPath) {
    cmsHPROFILE image = cmsOpenProfileFromMem(iccProfile, static_cast<cmsUInt32Number>(iccLength));
    if (!image) return nullptr;
    cmsHPROFILE monitor = monitorPath.isEmpty()
                              ? cmsCreate_sRGBProfile()
                              : cmsOpenProfileFromFile(monitorPath.toLocal8Bit().constData(), "r");
    cmsHTRANSFORM transform = nullptr;
    if (monitor) {
        transform = cmsCreateTransform(image, TYPE_BGR_8, monitor, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(monitor);  // the transform keeps what it needs
    }
    cmsCloseProfile(image);
    return transform;
}

// Converts the rows in bands on the worker threads; one transform serves
// all of them at once (each call keeps its own cache).
void transformRows(const MonitorTransform& transform, uint8_t* pixels, int32_t width, int32_t height,
                   int32_t rowBytes) {
    const int64_t pixelCount = int64_t(width) * height;
    const int32_t mostBands = int32_t(std::clamp<int64_t>(pixelCount / kLeastPixelsPerThread, 1, height));
    vm::platform::onWorkerThreads(mostBands, [&](int32_t band, int32_t bands) {
        const int32_t first = int32_t(int64_t(height) * band / bands),
                      last = int32_t(int64_t(height) * (band + 1) / bands);
        transform.convertRows(pixels + static_cast<size_t>(first) * static_cast<size_t>(rowBytes), width,
                              last - first, rowBytes);
    });
}
}  // namespace

MonitorTransform::~MonitorTransform() {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void MonitorTransform::convertRows(uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes) const {
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* line = pixels + static_cast<size_t>(row) * static_cast<size_t>(rowBytes);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), line, line,
                       static_cast<cmsUInt32Number>(width));
    }
}

QString GetMonitorProfilePath() {
    for (const vm::platform::DisplayProfile& display : vm::platform::DisplayProfiles::current().displays()) {
        if (!display.usable || display.path.size() > kPathCapacity) continue;
        if (display.path.size() >= kShortestPath) return QString::fromLocal8Bit(display.path);
    }
    return QString();
}

std::shared_ptr<const MonitorTransform> monitorTransform(const uint8_t* iccProfile, int32_t iccLength) {
    if (!iccProfile || iccLength <= 0) return nullptr;
    cmsSetLogErrorHandler(ignoreLittleCmsError);
    const QString monitorPath = GetMonitorProfilePath();
    const QByteArray monitorProfile = monitorPath.isEmpty() ? QByteArray() : fileBytes(monitorPath);
    const QByteArray imageProfile =
        QByteArray::fromRawData(reinterpret_cast<const char*>(iccProfile), iccLength);
    std::lock_guard<std::mutex> lock(keptMutex);
    made.erase(std::remove_if(made.begin(), made.end(),
                              [](const KeptTransform& k) { return k.transform.expired(); }),
               made.end());
    for (const KeptTransform& k : made) {
        if (k.imageProfile != imageProfile || k.monitorPath != monitorPath ||
            k.monitorProfile != monitorProfile)
            continue;
        if (std::shared_ptr<const MonitorTransform> transform = k.transform.lock()) return transform;
    }
    cmsHTRANSFORM transform = makeTransform(iccProfile, iccLength, monitorPath);
    if (!transform) return nullptr;
    lastMade = std::make_shared<const MonitorTransform>(transform);
    made.push_back(
        {QByteArray(imageProfile.constData(), imageProfile.size()), monitorPath, monitorProfile, lastMade});
    return lastMade;
}

void ApplyMonitorProfile(const uint8_t* iccProfile, int32_t iccLength, uint8_t* pixels, int32_t width,
                         int32_t height, int32_t rowBytes) {
    if (!pixels || width <= 0 || height <= 0) return;
    if (const std::shared_ptr<const MonitorTransform> transform = monitorTransform(iccProfile, iccLength))
        transformRows(*transform, pixels, width, height, rowBytes);
}

}  // namespace modColorManagement
