// Reading whole HDR images for the engine's file calls: Radiance files
// scanline by scanline (so a reduced copy needs no full image in memory),
// OpenEXR files, and 16-bit TIFF files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vm3 {

// An image for the tone-mapping stages: an RgbeImage (docType 0) or a 16-bit
// LdrImage (docType 1, blue-green-red).
struct SourceImage {
    int docType = 0, width = 0, height = 0, spp = 3;
    std::vector<uint8_t> pixels;
};

// Reads a whole file: format 100 Radiance, 101 OpenEXR, 102 16-bit TIFF.
// 0 on success; -1 cannot read, -2 a TIFF that is not 16 bits, -3 bad
// content, -4 memory.
int32_t readSourceImage(const char* path, int format, SourceImage& out);

}  // namespace vm3
