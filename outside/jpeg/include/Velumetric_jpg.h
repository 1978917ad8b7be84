/* Velumetric_jpg: JPEG probe, ICC profile, reading and writing. */
#ifndef VELUMETRIC_JPG_H
#define VELUMETRIC_JPG_H

#include "vm_outside_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Probes a JPEG file. Fills ImageInfo slots 0 width, 1 height, 2 samples per
 * pixel (1 grey, 3 colour), 4 and 5 the resolution in dots per inch (from
 * the JFIF density, else the EXIF resolution; 0 when the file has none) and
 * 6 the length of the embedded ICC profile (0 when none). Returns 8;
 * -1 the file cannot be opened, -3 not a JPEG this library decodes
 * (corrupt, CMYK, 12-bit). */
VM_OUTSIDE_API int32_t infojpg(const char* path, int32_t* info);

/* Copies the embedded ICC profile into buffer, which holds capacity bytes.
 * Returns the profile length (at most 32767 is reported; callers take the
 * length from the probe), 0 when the file has none; -1 cannot open, -3 not
 * a readable JPEG or a profile longer than capacity. */
VM_OUTSIDE_API int32_t jpg_profile(const char* path, uint8_t* buffer, int32_t capacity);

/* Decodes the JPEG into 8-bit rows of rowStride bytes, top row first, blue,
 * green, red (or one grey sample). width, height and channels are what the
 * caller's buffer was sized for (rowStride x height bytes); a file of another
 * size or channel count is refused. Returns 1; -1 cannot open, -3 a geometry
 * mismatch, a row stride shorter than a row or a corrupt file. */
VM_OUTSIDE_API int32_t VMreadjpg4dib(const char* path, int32_t rowStride, uint8_t* buffer, int32_t width,
                                     int32_t height, int32_t channels);

/* As VMreadjpg4dib into unpadded rows of width x channels bytes, red, green,
 * blue order (one image of an image stack). */
VM_OUTSIDE_API int32_t VMreadjpgflat(const char* path, uint8_t* buffer, int32_t width, int32_t height,
                                     int32_t channels);

/* Writes a baseline JPEG. quality 0..100; info slots 0 width, 1 height,
 * 2 samples per pixel (1 or 3), 3 bits of the given pixels (8, or 16 whose
 * high bytes are written), 4 and 5 the resolution in dpi, 6 the profile
 * length; rowStride in bytes; profile the ICC bytes, embedded when slot 6 is
 * above 0; exif an ExifInfo record (may be NULL) written as an EXIF APP1
 * segment; pixels top row first, red, green, blue. Returns 1 when written;
 * -1 the file cannot be created or written (a partial file is removed),
 * -3 bad geometry, depth or channel count. */
VM_OUTSIDE_API int32_t VMwritejpg(const char* path, int32_t quality, const int32_t* info, int32_t rowStride,
                                  const uint8_t* profile, const int32_t* exif, const void* pixels);

#ifdef __cplusplus
}
#endif

#endif
