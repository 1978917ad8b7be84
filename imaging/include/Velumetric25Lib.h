/*
 * Velumetric25Lib: the imaging library of Velumetric.
 *
 * Plain C exports. Every image, table and record is a caller-owned array
 * passed as a pointer to its first element; the library keeps no pointer
 * after it returns, allocates nothing that outlives a call and shows no
 * messages. Every export returns a 32-bit integer: 0 or more is success
 * (a count or a measured value), failures are the small negative codes below.
 */
#ifndef VELUMETRIC25LIB_H
#define VELUMETRIC25LIB_H

#include <stdint.h>

#if defined(VM_BUILDING_LIBRARY)
#define VM_API __attribute__((visibility("default")))
#else
#define VM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- results */

enum VmResult {
    VM_OK = 1,               /* exports that have nothing to count */
    VM_ERR_FILE = -1,        /* cannot open, create, position or write a file */
    VM_ERR_READ = -2,        /* short read, missing signature, header not written */
    VM_ERR_FORMAT = -3,      /* content of an unsupported kind or size */
    VM_ERR_MEMORY = -4,      /* working memory could not be had (and a few format cases) */
    VM_ERR_RUN = -5,         /* empty or overlong run of repeated bytes */
    VM_ERR_LITERAL = -6,     /* empty or overlong run of literal bytes */
    VM_ERR_DIRECTORY = -12   /* TIFF directory block not written */
};

/* ------------------------------------------------------------ shared records
 * Records are plain int32/float arrays; the constants name their slots. */

/* ImageInfo: 39 int32 slots filled by every file probe and read by the writers. */
enum VmImageInfoSlot {
    VM_INFO_WIDTH = 0,
    VM_INFO_HEIGHT = 1,
    VM_INFO_CHANNELS = 2,        /* samples per pixel (low 16 bits); rgbe_dim: file size */
    VM_INFO_OFFSET_OR_BITS = 3,  /* psd_dim: pixel data offset; buf2tif: bits per sample */
    VM_INFO_XRES = 4,
    VM_INFO_YRES = 5,
    VM_INFO_ICC_LENGTH = 6,
    VM_INFO_COMPRESSION = 7,     /* TIFF compression; RAW: exposure time x 10000 */
    VM_INFO_RAW_FNUMBER = 8,     /* f-number x 10000 */
    VM_INFO_RAW_ISO = 9,
    VM_INFO_RAW_MARKER = 10,     /* 45 when the RAW probe accepts the file */
    VM_INFO_RAW_FOCAL = 11,      /* focal length x 10000 */
    VM_INFO_RAW_FOCAL35 = 12,
    VM_INFO_RAW_FPXRES = 13,     /* focal-plane X resolution x 10000 */
    VM_INFO_RAW_FPUNIT = 14,
    VM_INFO_RAW_MODEL = 15,      /* slots 15..30: 64-byte camera model */
    VM_INFO_RAW_DATE = 31,       /* slots 31..37: 28-byte capture date */
    VM_INFO_SLOTS = 39
};
#define VM_INFO_RAW_MODEL_BYTE 60
#define VM_INFO_RAW_DATE_BYTE 124
#define VM_INFO_RAW_MARKER_VALUE 45

/* ExifInfo: 40 int32 slots; a value counts as present only when > 0. */
enum VmExifSlot {
    VM_EXIF_EXPTIME_NUM = 0,
    VM_EXIF_EXPTIME_DEN = 1,
    VM_EXIF_FNUMBER_NUM = 2,
    VM_EXIF_FNUMBER_DEN = 3,
    VM_EXIF_EV1000 = 4,
    VM_EXIF_ISO = 5,
    VM_EXIF_CURVE_FLAG = 6,
    VM_EXIF_FOCAL_NUM = 10,
    VM_EXIF_FOCAL_DEN = 11,
    VM_EXIF_FOCAL35 = 12,
    VM_EXIF_FPXRES_NUM = 13,
    VM_EXIF_FPXRES_DEN = 14,
    VM_EXIF_FPUNIT = 15,
    VM_EXIF_SLOTS = 40
};
#define VM_EXIF_MODEL_BYTE 64   /* camera model: bytes 64..127 */
#define VM_EXIF_MODEL_LEN 64
#define VM_EXIF_DATE_BYTE 128   /* capture date: bytes 128..155 */
#define VM_EXIF_DATE_FIELD 28
#define VM_EXIF_DATE_LEN 20     /* what the EXIF readers fill */

/* ExposureRow: 7 values per source image of a bracket. */
enum VmExposureRowSlot {
    VM_ROW_EXPTIME_NUM = 0,
    VM_ROW_EXPTIME_DEN = 1,
    VM_ROW_FNUMBER_NUM = 2,
    VM_ROW_FNUMBER_DEN = 3,
    VM_ROW_EV1000 = 4,
    VM_ROW_ISO = 5,
    VM_ROW_CURVE_FLAG = 6,
    VM_ROW_SLOTS = 7
};

/* PixelStats: 3 floats on the statistics scale (256 x radiance). */
enum VmPixelStatsSlot { VM_STATS_MIN = 0, VM_STATS_MAX = 1, VM_STATS_MEAN = 2, VM_STATS_SLOTS = 3 };

/* RgbePrimaries: 8 floats, CIE x,y of red, green, blue and white. */
#define VM_PRIMARIES_SLOTS 8

/* RgbeImage: per scanline four planes of width bytes: R, G, B mantissas,
 * shared exponent; channel = mantissa * 2^(E - 136), black when E == 0. */
#define VM_RGBE_EXPONENT_BIAS 136

/* ---------------------------------------- buffer copies, folders, sliders */

VM_API int32_t gjmemcpyint(void* destination, int32_t destinationOffset, const void* source,
                           int32_t sourceOffset, int32_t byteCount);
VM_API int32_t extractbuf(int32_t k, int32_t byteCount, const void* stack, void* destination);
VM_API int32_t loadbuf(int32_t k, int32_t byteCount, const void* source, void* stack);
VM_API int32_t loadrows(int32_t k, int32_t width, int32_t height, int32_t sourceStride,
                        int32_t samplesPerPixel, int32_t bits, const void* source, void* stack);
VM_API int32_t load16to8(int32_t k, int32_t width, int32_t height, int32_t sourceStride,
                         int32_t samplesPerPixel, const uint16_t* source, uint8_t* stack);
VM_API int32_t vm_deletef(const char* path);
VM_API int32_t vm_checkfolder(const char* path);
VM_API int32_t vm_makefolder(const char* parentFolder, const char* name);
VM_API int32_t clipvar(int32_t slider, double exponent);
VM_API int32_t fclipvar(float slider, double exponent);
VM_API int32_t slider2param(int32_t slider, double exponent);
VM_API int32_t param2slider(float parameter, double exponent);

/* --------------------------------------------------------- EXIF reading */

/* --------------------------------------------------------- Radiance RGBE files */

/* --------------------------------------------------------- HDR statistics and histograms */

/* --------------------------------------------------------- HDR display rendering */

/* --------------------------------------------------------- HDR merge */

/* --------------------------------------------------------- exposure estimation, response curve */

/* --------------------------------------------------------- exposure-blending kernels */

/* Each takes a bracket as an ImageStack and writes an LdrImage whose rows are
 * rowStride samples long; each returns the height, 0 for an unsupported bit
 * depth, VM_ERR_MEMORY when its scratch plane cannot be had. Channel slots are
 * 0,1,2 (0,0,0 for one channel); hsauto and moyenne use 0,(C-1)/2,C-1. */

/* Adjustable blend of an 8-bit bracket: images weighted by a smoothed
 * lightness mask; strength about -0.17..0.17, box radius. */
VM_API int32_t gqv2(float strength, int32_t radius, int32_t count, int32_t width, int32_t height,
                    int32_t rowStride, int32_t channels, const uint8_t* stack, uint8_t* output);
/* The same on a 16-bit bracket; outputBits 16 (uint16_t output) or 8 (bytes
 * from the high bytes). */
VM_API int32_t gqv16(int32_t outputBits, float strength, int32_t radius, int32_t count, int32_t width,
                     int32_t height, int32_t rowStride, int32_t channels, const uint16_t* stack,
                     void* output);
/* gqv2 (bits 8) or gqv16 with 16-bit output (bits 16) after clamping the
 * radius to 2..10 (outside: 2) and the strength to +-0.1667; 0 otherwise. */
VM_API int32_t vm_combi_adjust(float strength, int32_t radius, int32_t count, int32_t width,
                               int32_t height, int32_t rowStride, int32_t channels, int32_t bits,
                               const void* stack, void* output);
/* Automatic blend: the mean through a smoothed inverted luminance mask (soft
 * light). The stack is used as working memory and is destroyed. */
VM_API int32_t hsauto(int32_t count, int32_t width, int32_t height, int32_t rowStride, int32_t bits,
                      int32_t channels, void* stack, void* output);
/* Smooths the mask (width x height bytes, in place) with half-width 4r+2 and
 * soft-lights the 8-bit image with it in place. */
VM_API int32_t pauto(int32_t r, int32_t width, int32_t height, int32_t rowStride, int32_t channels,
                     uint8_t* mask, uint8_t* image);
/* The same mask stage for 16-bit: guide (8-bit) and source (16-bit) are
 * unpadded, the output has the given row stride. */
VM_API int32_t paut16(int32_t r, int32_t width, int32_t height, int32_t rowStride, int32_t channels,
                      uint8_t* mask, const uint8_t* guide, const uint16_t* source, uint16_t* output);
/* Blend of exactly two images (bits 8 or 16) through a mask from the darker. */
VM_API int32_t hs2im(int32_t width, int32_t height, int32_t rowStride, int32_t bits, int32_t channels,
                     const void* stack, void* output);
/* Two 16-bit images, luminance mask of half-width 20. */
VM_API int32_t hs2b16(int32_t width, int32_t height, int32_t rowStride, int32_t channels,
                      const uint16_t* source, uint16_t* output);
/* Per-slot mean of all images (bits 8 or 16). */
VM_API int32_t moyenne(int32_t count, int32_t width, int32_t height, int32_t rowStride, int32_t channels,
                       int32_t bits, const void* stack, void* output);

/* --------------------------------------------------------- intensive blending kernels */

/* 8-bit brackets. Ring sums: the value at a position plus the values at
 * city-block distances 1, 1+step, 1+2 step, ... up to the border. */

/* Strong blend of the whole image: per-channel ring sums of |v-128|, image
 * weight 1e10 / (S0 S1 S2 + 1). Returns the height or VM_ERR_MEMORY. */
VM_API int32_t enhancedp(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height,
                         int32_t rowStride, int32_t channels, const uint8_t* stack, uint8_t* output);
/* Weak blend: ring sum G of the summed |v-128|, weight 1e6 / (G + 1). */
VM_API int32_t lightp(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height,
                      int32_t rowStride, int32_t channels, const uint8_t* stack, uint8_t* output);
/* One output row of the strong blend from a caller-built bordered work copy
 * ((width+2 border) x (height+2 border) x channels bytes per image, |v-128|
 * inside, 0 in the border). Returns the width. */
VM_API int32_t normal3(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height,
                       int32_t rowStride, int32_t channels, int32_t row, const uint8_t* work,
                       const uint8_t* stack, uint8_t* output);
/* Weak weight 1 / (1 + G) of one image at bordered position (column, row) of
 * a caller-built sum map whose image starts at `offset`. */
VM_API double form3l(int32_t step, int32_t border, int32_t offset, int32_t rowLength, int32_t column,
                     int32_t row, const int16_t* map);

/* --------------------------------------------------------- alignment kernels */

/* --------------------------------------------------------- image geometry */

/* --------------------------------------------------------- image adjustments */

/* --------------------------------------------------------- mirror-ball unwrap */

/* --------------------------------------------------------- TIFF writer */

/* --------------------------------------------------------- floating-point TIFF */

/* --------------------------------------------------------- PSD and BMP readers */

/* --------------------------------------------------------- ICC profile helpers */

#ifdef __cplusplus
}
#endif

#endif /* VELUMETRIC25LIB_H */
