/* vmexr: OpenEXR size, reading and writing of RgbeImage buffers. */
#ifndef VMEXR_H
#define VMEXR_H

#include "vm_outside_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Probes an OpenEXR file with R, G and B channels (half, float or uint; any
 * compression, scanlines or tiles). Fills ImageInfo slots 0 width and
 * 1 height of the data window. Returns 1; -1 the file cannot be opened,
 * -3 not an OpenEXR file this library reads (no R, G and B channels, or a
 * data window larger than the file can hold), -4 an image beyond the
 * memory. */
VM_OUTSIDE_API int32_t vmexr_dim(const char* path, int32_t* info);

/* Decodes the data window into an RgbeImage of width x height x 4 bytes
 * (width and height as vmexr_dim gave them; a file of another size is
 * refused) and writes its smallest positive, largest and mean luminance on
 * the statistics scale into stats. Negative, NaN values are taken as 0 and
 * infinities saturate. Returns 1; -1 cannot open, -3 not readable, a size
 * mismatch or corrupt data, -4 no memory. */
VM_OUTSIDE_API int32_t vmexr_read(const char* path, float* stats, uint8_t* rgbe, int32_t width,
                                  int32_t height);

/* Writes an RgbeImage as an OpenEXR file of half-float R, G, B channels with
 * compression 3 (ZIP) or 4 (PIZ); values above the half range are clamped to
 * its largest finite value. Returns 1; -1 the file cannot be written (a
 * partial file is removed), -3 a size <= 0 or another compression. */
VM_OUTSIDE_API int32_t vmexr_save(const char* path, int32_t width, int32_t height, int32_t compression,
                                  const uint8_t* rgbe);

#ifdef __cplusplus
}
#endif

#endif
