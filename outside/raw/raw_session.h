// A LibRaw decoder that reports nothing on stderr, and the pieces of the
// conversion shared by the probe and the converter.
#pragma once

#include <libraw/libraw.h>

#include <cstdint>
#include <memory>

#include "raw_stream.h"

namespace vm {

// A RAW file opened in a decoder of its own, which reads it through stream.
struct RawFile {
    explicit RawFile(const char* path) : stream(path) {}
    RawFileStream stream;
    LibRaw raw{LIBRAW_OPTIONS_NONE};  // after the stream, so that it goes first
};

// Opens path in a fresh decoder; returns nullptr with *failure -1 when the
// file cannot be opened, -3 when LibRaw does not take it as a RAW file or its
// header claims more than the file can hold: more samples than its coding can
// pack into the file, or more pixels than any camera's coding makes of a
// file of its size. The decoder may then take no more memory than such a
// file can need.
// exifTag, when given, sees every EXIF tag while the file is parsed.
std::unique_ptr<RawFile> openRaw(const char* path, int32_t* failure, exif_parser_callback exifTag = nullptr,
                                 void* exifContext = nullptr);

// Reads the samples of an opened file; false when LibRaw fails or the
// decoder had to read on past the file's end for them (a file that claims
// more than it holds).
bool unpackRaw(RawFile& file);

// White-balance multipliers of a colour temperature for the opened camera,
// normalised to green = 1 (red, green, blue). False when the camera has no
// usable colour matrix.
bool kelvinMultipliers(const LibRaw& raw, double kelvin, double mul[3]);

// CIE xy chromaticity of a light source of the given colour temperature:
// the Planckian locus below 4000 K, the daylight locus from 4000 K.
void whitePointXy(double kelvin, double& x, double& y);

// Area-averaging resize of interleaved 8/16-bit rows (strides in samples),
// writing the output rows firstRow .. endRow - 1 (at most all of them).
int32_t resizeLdr(int32_t width, int32_t height, int64_t stride, int32_t newWidth, int32_t newHeight,
                  int64_t newStride, int32_t samples, int32_t bits, const void* source, void* destination,
                  int32_t firstRow = 0, int32_t endRow = INT32_MAX);

}  // namespace vm
