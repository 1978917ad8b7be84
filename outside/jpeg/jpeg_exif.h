// The EXIF APP1 segment of the JPEG writer, built by the imaging library's
// EXIF block writer.
#pragma once

#include <cstdint>
#include <vector>

namespace vm {

// "Exif\0\0" followed by the record's EXIF data as a TIFF block whose
// offsets count from the block's start; empty when the record holds nothing
// the writers store. Throws std::bad_alloc.
std::vector<uint8_t> jpegExifSegment(const int32_t* exif);

}  // namespace vm
