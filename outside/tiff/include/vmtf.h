/* vmtf2 (TIFF probe, profile and reading) and vmtf1 (TIFF writing).
 * The second argument of the vmtf2 calls is reserved and must be 0. */
#ifndef VMTF_H
#define VMTF_H

#include "vm_outside_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- vmtf2 */

/* Probes the first image of a TIFF file. Returns the bits per sample: 8 or
 * 16 for unsigned-integer grey (1 sample, or 2 with alpha) and RGB (3, or 4
 * with alpha) images, 32 for IEEE-float RGB(A) images. Fills ImageInfo slots
 * 0 width, 1 height, 2 samples per pixel (1 for grey with alpha, else the
 * file's count), 4 and 5 the resolution in dpi (0 when absent), 6 the ICC
 * profile length (0 when none) and 7 the compression code (8 for every
 * deflate variant). -1 the file cannot be opened, -3 not a TIFF or a kind
 * that is not read (palette, CMYK, 1-bit, signed or 32-bit integer...). */
VM_OUTSIDE_API int32_t infotif(const char* path, int32_t reserved, int32_t* info);

/* Copies the embedded ICC profile into buffer, which holds capacity bytes.
 * Returns the profile length (at most 32767 is reported), 0 when none;
 * -1 cannot open, -3 not a TIFF or a profile longer than capacity. */
VM_OUTSIDE_API int32_t tif_profile(const char* path, int32_t reserved, uint8_t* buffer, int32_t capacity);

/* Decodes an 8- or 16-bit TIFF (strips or tiles, contiguous or separate
 * planes, any compression libtiff decodes) into rows of rowStride samples,
 * top row first, blue, green, red (or one grey sample); alpha is dropped.
 * width, height, channels (1 or 3, as infotif reported with 4 taken as 3)
 * and bits must match the file: the buffer holds rowStride x height samples
 * of bits / 8 bytes, 16-bit samples in machine order. Returns 1; -1 cannot
 * open, -3 a mismatch, a row stride shorter than a row or undecodable data. */
VM_OUTSIDE_API int32_t VMreadtif4dib(const char* path, int32_t reserved, int32_t width, int32_t height,
                                     int32_t rowStride, int32_t channels, int32_t bits, void* buffer);

/* As VMreadtif4dib into unpadded rows, red, green, blue order. */
VM_OUTSIDE_API int32_t VMreadtifflat(const char* path, int32_t reserved, int32_t width, int32_t height,
                                     int32_t channels, int32_t bits, void* buffer);

/* Decodes a 32-bit float RGB(A) TIFF of any layout libtiff reads (strips or
 * tiles, contiguous or separate planes, any compression and predictor) into
 * an RgbeImage of width x height x 4 bytes, the size infotif gave, and
 * writes its smallest positive, largest and mean luminance into stats.
 * Negative and NaN samples are taken as 0. Returns 1; -1 cannot open, -3 not
 * a float RGB(A) TIFF of that size or undecodable data, -4 no memory. */
VM_OUTSIDE_API int32_t VMreadtifrgbe(const char* path, int32_t reserved, int32_t width, int32_t height,
                                     float* stats, uint8_t* rgbe);

/* ---------------------------------------------------------------- vmtf1 */

/* Writes an uncompressed TIFF with outBits (8 or 16) bits per sample. info:
 * slot 0 width, 1 height, 2 samples per pixel (1 or 3), 3 bits of the given
 * pixels (8 or 16; 16-bit pixels written at 8 bits are rounded to the
 * nearest 8-bit level), 4 and 5 the resolution in dpi (not written when
 * slot 4 is 0), 6 the profile length (the profile is embedded when above 0).
 * rowStride counts samples; pixels top row first, red, green, blue. No EXIF.
 * Returns 1 when written; -1 the file cannot be created or written (a
 * partial file is removed), -3 bad geometry, depth or channel count. */
VM_OUTSIDE_API int32_t VMwritetif(int32_t outBits, const char* path, const int32_t* info, int32_t rowStride,
                                  const uint8_t* profile, const void* pixels);

#ifdef __cplusplus
}
#endif

#endif
