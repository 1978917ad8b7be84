// Reading whole HDR images for the engine's file calls: Radiance files
// scanline by scanline (so a reduced copy needs no full image in memory),
// OpenEXR files, and 16-bit TIFF files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_internal.h"

namespace vm3 {

// An image for the tone-mapping stages: an RgbeImage (docType 0) or a 16-bit
// LdrImage (docType 1, blue-green-red). The readers write every byte.
struct SourceImage {
    int docType = 0, width = 0, height = 0, spp = 3;
    LargeBuffer<uint8_t> pixels;
    size_t bytes = 0;
};

// Reads a whole file: format 100 Radiance, 101 OpenEXR, 102 16-bit TIFF.
// 0 on success; -1 the file cannot be read (missing, damaged, or claiming
// more than it holds), -2 a TIFF that is not 16 bits, -4 memory (the image
// is larger than the engine can work with here).
int32_t readSourceImage(const char* path, int format, SourceImage& out);

}  // namespace vm3
