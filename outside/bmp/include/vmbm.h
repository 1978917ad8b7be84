/* vmbm: BMP writing. */
#ifndef VMBM_H
#define VMBM_H

#include "vm_outside_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes an uncompressed BMP from 8-bit pixels given top row first, in red,
 * green, blue order (or one grey sample), rows rowStride bytes apart:
 * 24 bits per pixel for 3 samples, 8 bits with a grey palette for 1.
 * Returns 1 when written; -1 the file cannot be created or written (a partly
 * written file is removed), -3 bits other than 8, samples other than 1 or 3,
 * a size <= 0, a row stride shorter than a row or a file too large for BMP. */
VM_OUTSIDE_API int32_t savebmp(const char* path, int32_t width, int32_t height, int32_t rowStride,
                               int32_t samplesPerPixel, int32_t bits, const uint8_t* pixels);

#ifdef __cplusplus
}
#endif

#endif
