// The tone-mapping settings packet (XMP) that the TIFF writer embeds.
#pragma once

#include <cstdint>
#include <string>

namespace vm {

// Namespace of the tone-mapping elements; every packet uses this one.
constexpr const char* kToneSettingsNamespace = "http://www.velumetric.com/tone_mapping_settings";

// The packet for method 1 (Local Detail) or 2 (Global Tone) with the 16
// ToneSettings values; any other method gives the frame and version only.
std::string toneSettingsXmp(int32_t method, const int32_t* settings);

}  // namespace vm
