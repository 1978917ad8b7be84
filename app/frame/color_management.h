#pragma once
// Colour management of the image displays: the monitor's profile and the
// conversion of an 8-bit blue-green-red display copy into it.
#include <QString>
#include <cstdint>
#include <memory>

namespace modColorManagement {

// The path of the first display's profile whose path is longer than 6
// characters, or "" when no display gives one.
QString GetMonitorProfilePath();

// Converts the rows of an 8-bit blue-green-red display buffer in place from
// the image's embedded profile to the monitor profile (perceptual). Without
// a monitor profile the display is taken to be sRGB. Nothing is changed when
// the embedded profile cannot be read or no transform can be made.
void ApplyMonitorProfile(const uint8_t* iccProfile, int32_t iccLength, uint8_t* pixels, int32_t width,
                         int32_t height, int32_t rowBytes);

// The conversion ApplyMonitorProfile makes, held by a display that converts
// its pixels part by part: making one costs more than converting a view,
// and the monitor's profile is looked up once for it.
class MonitorTransform {
public:
    explicit MonitorTransform(void* transform) : transform_(transform) {}
    ~MonitorTransform();
    MonitorTransform(const MonitorTransform&) = delete;
    MonitorTransform& operator=(const MonitorTransform&) = delete;

    // Converts rows in place on the calling thread; several threads may
    // convert with one transform at once.
    void convertRows(uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes) const;

private:
    void* transform_;
};

// The transform from the image's embedded profile to the present monitor
// profile, shared with every display of that profile on that monitor; null
// when the profile cannot be read or no transform can be made.
std::shared_ptr<const MonitorTransform> monitorTransform(const uint8_t* iccProfile, int32_t iccLength);

}  // namespace modColorManagement
