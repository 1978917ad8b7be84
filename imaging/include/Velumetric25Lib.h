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

/* Fills slots 0..6 (0 when absent), the numeric slots found, and the model
 * and date texts of an ExifInfo from a JPEG or TIFF file read whole. Returns
 * the file size (also without EXIF data), -1 open/seek, -2 short read,
 * -4 no memory. Shares its parsing state with tif_exif: not re-entrant. */
VM_API int32_t getmeta(const char* path, int32_t* exif);
/* Fills the numeric slots found in a TIFF file's EXIF IFD, reading through
 * seeks; other slots and the texts are left alone. Returns 1, -1 open,
 * -2 no byte-order mark, -3 magic other than 42. */
VM_API int32_t tif_exif(const char* path, int32_t* exif);
/* Clears in `kept` the exposure time, f-number and ISO that differ from
 * `other` (compared slot by slot). Returns 1. */
VM_API int32_t constant_exif(int32_t* kept, const int32_t* other);

/* --------------------------------------------------------- Radiance RGBE files */

/* --------------------------------------------------------- HDR statistics and histograms */

/* --------------------------------------------------------- HDR display rendering */

/* --------------------------------------------------------- HDR merge */

/* --------------------------------------------------------- exposure estimation, response curve */

/* --------------------------------------------------------- exposure-blending kernels */

/* --------------------------------------------------------- intensive blending kernels */

/* --------------------------------------------------------- alignment kernels */

/* --------------------------------------------------------- image geometry */

/* --------------------------------------------------------- image adjustments */

/* --------------------------------------------------------- mirror-ball unwrap */

/* --------------------------------------------------------- TIFF writer */

/* ToneMethodCode of the settings packet; 0 or less writes none. */
enum VmToneMethod { VM_TONE_NONE = 0, VM_TONE_LOCAL_DETAIL = 1, VM_TONE_GLOBAL_TONE = 2 };
#define VM_TONE_SETTINGS_SLOTS 16

/* Builds the EXIF data of a record as a big-endian TIFF block in `out`, which
 * holds 8 + 2 + 12K + 4 + M + 2 + 12E + 4 + X bytes; E, X, K, M, T must be
 * those the record gives (else -3). Every stored offset is its position plus
 * baseOffset. Returns baseOffset + position of the date text - 8. */
VM_API int32_t write_exif_buf(int32_t exifEntries, int32_t exifValueBytes, int32_t ifd0Entries,
                              int32_t modelLength, int32_t dateLength, const int32_t* exif,
                              int32_t baseOffset, uint8_t* out);
/* Writes an 8/16-bit image (info: width, height, channels, bits, resolution,
 * ICC length) as an uncompressed little-endian TIFF with EXIF, profile and,
 * for method > 0, the settings packet. 4 channels are written as 3, 2 as 1.
 * Returns the height; -1 create/memory, -2 header, -3 row not written or an
 * unsupported image (over 4 GiB, bad size, channels or bits), -12 directory. */
VM_API int32_t buf2tif(const void* pixels, const int32_t* info, int32_t rowStride,
                       const uint8_t* iccProfile, const int32_t* exif, int32_t method,
                       const int32_t* toneSettings, const char* path);

/* --------------------------------------------------------- floating-point TIFF */

/* Reads a float TIFF of the layout fp_save writes into an RgbeImage of
 * width x height x 4 bytes; stats: min (> 0), max and mean luminance x 256.
 * Returns the height; -1 open, -2 pixels cut short, -3 not "II" or not that
 * layout (compressed, tiled, planar, several strips, not 3 float samples,
 * other size), -4 magic other than 42 or no memory. */
VM_API int32_t fp2rgbe(const char* path, int32_t width, int32_t height, float* stats, uint8_t* rgbe);
/* Writes an RgbeImage as an uncompressed little-endian TIFF of three 32-bit
 * floats per pixel. Returns the height; -1 create, -2 write failed,
 * -3 bad size or a file over 4 GiB, -4 no memory. */
VM_API int32_t fp_save(const char* path, int32_t width, int32_t height, const uint8_t* rgbe);

/* --------------------------------------------------------- PSD and BMP readers */

/* --------------------------------------------------------- ICC profile helpers */

#ifdef __cplusplus
}
#endif

#endif /* VELUMETRIC25LIB_H */
