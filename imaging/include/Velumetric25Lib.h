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

/* Exposure factors from count ExposureRows (7 floats each), written over the
 * first count elements of rows. */
VM_API int32_t get_ev(int32_t count, float* rows);
/* Merges count images of an ImageStack into an RgbeImage (out, 4 x width x
 * height bytes; out[0] carries the ripple option on entry: 0 off, 1 normal,
 * 2 strong). order: 0 blue-green-red stack, otherwise red-green-blue; 2 also
 * leaves clipped pixels marked. Curve type 0 gamma 2.2, 1 gamma in response[0],
 * 2 linear. response (256 or 65536 floats) and factors are overwritten with
 * the table and the reciprocal exposures used. An image whose factor is not a
 * positive finite number is left out (factor 0 on return); when no factor is
 * usable every image is taken at factor 1. Returns height, -3 for unsupported
 * arguments, -4 when memory is short. */
VM_API int32_t calc_hdr(int32_t order, int32_t count, int32_t width, int32_t height, int32_t samplesPerPixel,
                        int32_t bits, int32_t curveType, float* response, float x, float* factors,
                        const void* stack, float* stats, uint8_t* out);
/* calc_hdr with ghost reduction toward the middle exposure: ghostMode 2 by
 * luminance, anything else by channel. */
VM_API int32_t hdr_unghost(int32_t order, int32_t ghostMode, int32_t count, int32_t width, int32_t height,
                           int32_t samplesPerPixel, int32_t bits, int32_t curveType, float* response, float x,
                           float* factors, const void* stack, float* stats, uint8_t* out);

/* --------------------------------------------------------- exposure estimation, response curve */

/* Brightness of each of count images (image k at sample k x samplesPerRow x
 * height): median luminance bin x 256, or the 95th-percentile bin for very
 * dark images. Returns (width x height) / 2. */
VM_API int32_t moy_images(int32_t count, int32_t width, int32_t height, int32_t samplesPerRow,
                          int32_t samplesPerPixel, int32_t bits, const void* stack, int32_t* out);
/* Orders images by brightness and spaces them: x > 0 fixed EV steps (factors
 * at each image's index); otherwise estimated, as factors 2^EV (mode 0) or as
 * the order in brightness[] and whole EVs per position in out (mode != 0). */
VM_API int32_t guess_ev(int32_t mode, int32_t count, float x, int32_t* brightness, float* out);
/* Measures, orders (brightest first) and spaces an 8-bit stack in one call;
 * returns the EV of the darkest image. */
VM_API int32_t rankvig(int32_t count, int32_t width, int32_t height, int32_t samplesPerRow,
                       int32_t samplesPerPixel, const uint8_t* stack, int32_t* order, int32_t* ev);
/* out[i] = i^(exponent1000 / 1000) x scale for i = 1..255, out[0] = out[1]; returns 256. */
VM_API int32_t gen_courbe(int32_t exponent1000, float scale, float* out);
/* Estimates the response gamma of a bracket: gamma x 1000, 0 when no pair of
 * images gives one, -1 when fewer than two sample points are usable. */
VM_API int32_t calc_courbe(int32_t count, int32_t width, int32_t height, int32_t bits, int32_t samplesPerPixel,
                           const float* factors, const void* stack, float* table);

/* --------------------------------------------------------- exposure-blending kernels */

/* --------------------------------------------------------- intensive blending kernels */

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
