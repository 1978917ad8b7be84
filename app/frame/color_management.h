#pragma once
// Colour management of the image displays: the monitor's profile and the
// conversion of an 8-bit blue-green-red display copy into it.
#include <QString>
#include <cstdint>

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

}  // namespace modColorManagement
