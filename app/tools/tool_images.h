#pragma once
// The Werkzeuge's full-size results: each library kernel run in bands of
// rows beside the windows (see tool_steps.h), with the same bytes as one
// call of the kernel; a result's buffer and its bands are one step.
// LdrImages are 8/16-bit interleaved rows of `stride` samples; RgbeImages
// hold four planes of a row each. Each throws when the kernel refuses.
#include <cstdint>
#include <vector>

namespace vm::tools {

struct LdrLayout {
    int32_t width = 0, height = 0, stride = 0, spp = 0, bits = 0;
};

// Laplacian sharpening; a grey 8-bit image comes back as it was.
std::vector<uint8_t> sharpenedLdr(float amount, const LdrLayout& image, const std::vector<uint8_t>& pixels);

// Brightness and contrast in place.
void adjustLdr(float contrast, int32_t brightness, const LdrLayout& image, uint8_t* pixels);

// A 16-bit image compressed to 8 bits, same stride in samples.
std::vector<uint8_t> compressedLdr(int32_t shadows, const LdrLayout& image, const uint8_t* pixels);

// Quarter turns (90 clockwise, 270 counter-clockwise): H wide, W high.
std::vector<uint8_t> rotatedLdr(int32_t angle, const LdrLayout& image, const std::vector<uint8_t>& pixels);
std::vector<uint8_t> rotatedHdr(int32_t angle, int32_t width, int32_t height,
                                const std::vector<uint8_t>& pixels);

// Area-averaged to newWidth x newHeight.
std::vector<uint8_t> resizedLdr(const LdrLayout& image, int32_t newWidth, int32_t newHeight,
                                int32_t newStride, const std::vector<uint8_t>& pixels);
std::vector<uint8_t> resizedHdr(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight,
                                const std::vector<uint8_t>& pixels);

// A mirror ball unwrapped to a 2W x H panorama.
std::vector<uint8_t> unwrappedLdr(int32_t interpolation, const LdrLayout& image, int32_t newStride,
                                  const std::vector<uint8_t>& pixels);
std::vector<uint8_t> unwrappedHdr(int32_t interpolation, int32_t width, int32_t height,
                                  const std::vector<uint8_t>& pixels);

}  // namespace vm::tools
