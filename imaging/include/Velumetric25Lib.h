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

/* Probes a Radiance file: width, height and file size into info slots 0..2,
 * slot 6 = 32 when a complete PRIMARIES= line was read; writes 8 primaries
 * (or zeros). Returns the 0-based index of the size line. */
VM_API int32_t rgbe_dim(const char* path, float* primaries, int32_t* info);
/* Reads the camera lines of a Radiance header into an ExifInfo record. */
VM_API int32_t extract_rgbe_exif(const char* path, int32_t* exif);
/* Decode the pixels into an RgbeImage of 4 x width x height bytes; sizeInfo
 * holds width, height and file size (slots 0..2 of the probe's record).
 * Both give the same pixels; decomp_rle holds the file to the given size. */
VM_API int32_t decomp_rle(const char* path, const int32_t* sizeInfo, uint8_t* rgbe);
VM_API int32_t decomp2(const char* path, const int32_t* sizeInfo, uint8_t* rgbe);
/* Writes an RgbeImage as a Radiance file with the camera data of exif. */
VM_API int32_t vm_io_rgbe_write(const char* path, int32_t width, int32_t height, const int32_t* exif,
                                int32_t unused, const uint8_t* rgbe);
/* Writes strip k (rows k*rowsPerStrip onward) of an image; strip 0 creates
 * the file with its header, later strips are appended. */
VM_API int32_t vm_write_strip_rgbe(const char* path, int32_t k, int32_t rowsPerStrip, int32_t width,
                                   int32_t height, int32_t unused, const uint8_t* rgbeStrip);

/* --------------------------------------------------------- HDR statistics and histograms */

/* LogHistogram: 512 int32 counts; HistogramStats: 10 floats. */
#define VM_LOG_HISTOGRAM_BINS 512
enum VmHistogramStatsSlot {
    VM_HSTATS_LOW_PERCENT = 0,  /* in: low percentile; out: value at bin 128 */
    VM_HSTATS_HIGH_PERCENT = 1, /* in: high percentile; out: value at bin 256 */
    VM_HSTATS_AT_384 = 2,
    VM_HSTATS_AT_512 = 3,
    VM_HSTATS_MEAN = 4,
    VM_HSTATS_MEDIAN = 5,
    VM_HSTATS_LOW_VALUE = 6,
    VM_HSTATS_HIGH_VALUE = 7,
    VM_HSTATS_PEAK = 8,
    VM_HSTATS_STOPS = 9,
    VM_HSTATS_SLOTS = 10
};

VM_API int32_t hdrMinMax(int32_t width, int32_t height, const uint8_t* rgbe, float* stats);
VM_API int32_t getHisto32(int32_t width, int32_t height, const uint8_t* rgbe, const float* stats,
                          int32_t* histogram);
VM_API int32_t hist32info(const float* minMax, int32_t mode, const int32_t* histogram, float* info);
VM_API int32_t histcolors(int32_t width, int32_t height, int32_t rowStride, int32_t samplesPerPixel,
                          int32_t bits, const void* image, int32_t* countsA, int32_t* countsB,
                          int32_t* countsC);
VM_API int32_t histlum(int32_t width, int32_t height, int32_t rowStride, int32_t samplesPerPixel,
                       int32_t bits, const void* image, int32_t* counts);
VM_API int32_t hist16(int32_t width, int32_t height, int32_t rowStride, int32_t samplesPerPixel,
                      const uint16_t* image, float* minMax, int32_t* counts);

/* --------------------------------------------------------- HDR display rendering */

VM_API int32_t exp_lut(float* table);
VM_API int32_t rgbe_rep(int32_t width, int32_t height, int32_t outStride, float exposure,
                        const uint8_t* rgbe, uint8_t* bgr);
VM_API int32_t hdr_rep8(int32_t width, int32_t height, int32_t outWidth, int32_t outHeight,
                        int32_t outStride, float exposure, const uint8_t* rgbe, uint8_t* bgr);
/* Renders a window x window-height BGR view around the cursor, exposed from
 * its central half; writes luminance, red, green, blue of the cursor pixel
 * over table[0..3]. Returns the first row of the measuring window. */
VM_API int32_t hdr_display(int32_t width, int32_t height, int32_t bits, int32_t cursorX, int32_t cursorY,
                           int32_t windowWidth, int32_t windowHeight, float* table, const void* image,
                           uint8_t* bgr);
VM_API int32_t camcurve(int32_t mode, int32_t n, float* curve);

/* --------------------------------------------------------- HDR merge */

/* --------------------------------------------------------- exposure estimation, response curve */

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
