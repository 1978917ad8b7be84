/* Velumetric25Lib2: camera RAW probe and conversion on LibRaw, RAW colour
 * profiles and matrices, down-sampling, 16-bit linear images to HDR, and the
 * monitor profile of a display. */
#ifndef VELUMETRIC25LIB2_H
#define VELUMETRIC25LIB2_H

#include "vm_outside_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Probes a camera RAW file (every format LibRaw opens, DNG included).
 * options: 13 floats; element 0 is the caller's, elements 1 to 9 receive the
 * camera's colour matrix (camera RGB to XYZ, row by row) for raw_profile.
 * Fills ImageInfo slots 0 width and 1 height of the converted image, 2 (3),
 * 4 and 5 (300 dpi), 7 exposure time x 10000 s, 8 f-number x 10000, 9 ISO,
 * 10 the value 45, 11 focal length x 10000 mm, 12 35 mm equivalent focal
 * length, 13 focal-plane X resolution x 10000, 14 its unit, bytes 60..123
 * the camera make and model and bytes 124..151 the capture date as
 * "YYYY:MM:DD HH:MM:SS" (NUL-terminated, zeros after). Values the file lacks
 * are 0. Returns 16; -1 the file cannot be opened, -3 not a RAW file or one
 * whose header claims more than the file can hold: more samples than its
 * coding can pack into it, or more than eight pixels a byte of it. */
VM_OUTSIDE_API int32_t get_raw_info(const char* path, float* options, int32_t* info);

/* raw_convert: modes, colour spaces and the ImageInfo slots it reads and
 * writes beside width and height. */
enum VmRawMode { VM_RAW_FULL_SIZE = 0, VM_RAW_PREVIEW = 2 };
enum VmRawColourSpace { VM_RAW_SRGB = 0, VM_RAW_ADOBE_RGB = 1, VM_RAW_PROPHOTO_RGB = 2, VM_RAW_CAMERA = 3 };
enum VmRawConvertSlot {
    VM_RAW_PREVIEW_WIDTH = 2,
    VM_RAW_PREVIEW_HEIGHT = 3,
    VM_RAW_GREY_RED = 4, /* grey point: a preview pixel, each byte 1..255 */
    VM_RAW_GREY_GREEN = 5,
    VM_RAW_GREY_BLUE = 6,
    VM_RAW_MUL_RED = 7, /* multipliers x 10000 relative to green */
    VM_RAW_MUL_BLUE = 8
};
#define VM_RAW_WB_AS_SHOT 0
#define VM_RAW_WB_AUTO (-1)

/* Converts a RAW file. colourSpace a VmRawColourSpace; whiteBalance 0 as
 * shot, -1 automatic, otherwise a colour temperature in kelvin (2000..50000;
 * above 25000 K the daylight locus ends and 25000 K is used; other negative
 * values count as as shot). A grey point (all three grey
 * slots 1..255) overrides the white-balance code: it corrects the
 * multipliers in the multiplier slots (as shot when 0), by which the preview
 * it was picked from was rendered, so that its colour becomes neutral.
 * Without a grey point the multiplier slots are not read, so a probe record
 * (resolution 300, exposure data in slots 7 and 8) converts like one whose
 * slots 4 to 8 are zero.
 * mode 0: 16-bit red, green, blue, each sample the linear value raised to
 *   the power 1/2.2 (no toe, no automatic brightening), so that the merge's
 *   standard response (curve type 0) recovers the linear values; unpadded
 *   rows, top row first, of the size in slots 0 and 1 (a file of another size
 *   is refused); out holds width x height x 6 bytes.
 * mode 2: an 8-bit blue, green, red preview of exactly the size in the
 *   preview slots (each side 1..16384), rows padded to a multiple of 4 bytes;
 *   the multipliers used go back into the multiplier slots.
 * Returns 1; -1 cannot open, -3 not a RAW file (or one claiming more than it
 * holds, as for get_raw_info, or whose samples end before its claim does), a
 * size mismatch or another mode, colour space or size, -4 no memory. On
 * failure the record is left as it was. */
VM_OUTSIDE_API int32_t raw_convert(const char* path, int32_t mode, int32_t colourSpace, int32_t whiteBalance,
                                   int32_t* info, void* out);

/* Builds the camera-native ICC profile (linear, matrix from options
 * elements 1..9 as get_raw_info left them) into buffer of capacity bytes.
 * Returns its length; with buffer NULL only the length. -3 no matrix in
 * options or a profile longer than capacity, -4 no memory. */
VM_OUTSIDE_API int32_t raw_profile(const float* options, uint8_t* buffer, int32_t capacity);

/* RGB-to-XYZ matrix of the primaries (CIE x, y of red, green, blue, white):
 * elements 0..8 row by row, element 9 = 1. Returns 1, or 0 when the
 * primaries do not span a colour space. */
VM_OUTSIDE_API int32_t rgbw2matrix(const float* primaries, float* matrix);

/* Display matrix from an rgbw2matrix matrix: the file's RGB to linear sRGB
 * (D65), white adapted with Bradford; elements 0..8, element 9 = 1.
 * Returns 1, or 0 when the matrix is not usable. */
VM_OUTSIDE_API int32_t rgb_in2out(const float* matrix, float* display);

/* Resizes an LdrImage (bits 8 or 16, row strides in samples) or an RgbeImage
 * (bits 32, strides ignored) to newWidth x newHeight in the same layout by
 * area averaging. Returns 1; -3 a size <= 0, a stride shorter than a row,
 * other bits or samples, -4 no memory. */
VM_OUTSIDE_API int32_t downsample(int32_t width, int32_t height, int32_t rowStride, int32_t newWidth,
                                  int32_t newHeight, int32_t newRowStride, int32_t samplesPerPixel,
                                  int32_t bits, const void* source, void* destination);
/* downsample for the output rows firstRow .. firstRow + rows - 1 only: bands
 * of rows give the bytes of the whole call. */
VM_OUTSIDE_API int32_t downsample_rows(int32_t width, int32_t height, int32_t rowStride, int32_t newWidth,
                                       int32_t newHeight, int32_t newRowStride, int32_t samplesPerPixel,
                                       int32_t bits, int32_t firstRow, int32_t rows, const void* source,
                                       void* destination);

/* 16-bit linear images (unpadded rows of 1 or 3 samples, red, green, blue,
 * as VMreadtifflat gives them) to HDR: a sample v becomes the
 * radiance scale x v / 65535 (callers pass scale 1). tif2hdr writes a Radiance file at path;
 * tif2exrbuf fills an RgbeImage of width x height x 4 bytes for vmexr_save.
 * Return 1; -1 the file cannot be written, -3 a size <= 0, other channel
 * counts or a scale below 1, -4 no memory. */
VM_OUTSIDE_API int32_t tif2hdr(const uint16_t* pixels, int32_t width, int32_t height, int32_t channels,
                               int32_t scale, const char* path);
VM_OUTSIDE_API int32_t tif2exrbuf(const uint16_t* pixels, int32_t width, int32_t height, int32_t channels,
                                  int32_t scale, uint8_t* rgbe);

/* A display device context on this platform: what the desktop tells of the
 * display's colour profile, either the path of its profile file (as the
 * colour daemon reports it) or the profile's bytes (as an X server publishes
 * them in the root window's _ICC_PROFILE property). Unused members are NULL
 * or 0. */
typedef struct VmDisplayContext {
    const char* profilePath;
    const uint8_t* profileData;
    int32_t profileLength;
} VmDisplayContext;

/* The monitor profile of a display: writes the path of a readable ICC
 * profile file into path (a buffer of 513 bytes: at most 512 bytes and a
 * terminating NUL) and its length in bytes into length[0] (length[1] is left
 * alone). A display known by its profile's bytes gets them kept in the
 * per-user cache folder ($XDG_CACHE_HOME or ~/.cache, "velumetric/"), one
 * file per distinct profile, whose path is returned. Returns 1; 0 when no
 * profile can be had (no context, no profile, a file that is not an ICC
 * profile, a path longer than 512 bytes, a cache that cannot be written),
 * path and length then unchanged. */
VM_OUTSIDE_API int32_t profile4dc(const VmDisplayContext* dc, int32_t* length, char* path);

#ifdef __cplusplus
}
#endif

#endif
