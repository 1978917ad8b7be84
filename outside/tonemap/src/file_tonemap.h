// Tone mapping of whole images read from files, and writing the result file;
// shared by the engine's file calls and the command-line program.
#pragma once

#include <cstdint>
#include <vector>

#include "hdr_files.h"

namespace vm3 {

// Result codes of the file calls besides the readers' (-1 source unreadable,
// -2 TIFF source not 16 bits, -3 inconsistent values, -4 memory).
constexpr int32_t kResultNotWritten = -6;
constexpr int32_t kUnknownOutputType = -7;

struct LocalDetailJob {
    int32_t snapshot[31] = {};  // ToneSettings in slots 0..14
    int32_t luminosityLevel = 7;
    int32_t microcontrast = 0;
    float microSmoothing = 0;
    int32_t smoothing = 1;  // engine level -2..2
    int32_t pano = 0;
};

struct GlobalToneJob {
    float contrast = 0.5f;     // 1 - (position + 10) / 20
    int32_t compression = 0;   // position -10..10
    float brightness = 0;      // position -10..10
    float white = 0, black = 0;  // clip parameter / 100
    int32_t colorTemperature = 0, saturation = 0;
};

struct LdrResult {
    int width = 0, height = 0, stride = 0, bits = 8;  // stride in samples
    std::vector<uint8_t> pixels;                      // blue, green, red
};

int luminosityLevel(int position);
float microSmoothingFactor(int position);
int microSmoothingPosition(float factor);
int gammaPosition(float gamma);  // a gamma of 0 or less counts as 1.0
float globalToneKey(float mean, int compression);

// A Local Detail job from a ToneSettings array.
LocalDetailJob localDetailJob(const int32_t* settings, int pano);

int32_t localDetail(const SourceImage& src, const LocalDetailJob& job, int bits, LdrResult& out);
int32_t globalTone(const SourceImage& src, const GlobalToneJob& job, int bits, LdrResult& out);

// TIFF (with EXIF, profile and the settings packet of method 1 or 2) or
// JPEG by the path's extension. resolution: ICC length, x and y resolution.
int32_t writeResult(const char* path, LdrResult& image, int jpegQuality, const int32_t* resolution,
                    const int32_t* exif, const uint8_t* icc, int method, const int32_t* settings);

}  // namespace vm3
