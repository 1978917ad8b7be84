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
 * the file with its header, later strips are appended. The strips grow a
 * hidden ".<name>.part" file beside path that the last strip renames over
 * path (through a link, over the file it leads to), as every writer saves;
 * a failed strip removes it, a caller that gives up removes it. */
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
 * height): median luminance bin x 256, or the 95th-percentile bin x 256 for
 * very dark images. Returns (width x height) / 2. */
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

/* Each takes a bracket as an ImageStack and writes an LdrImage whose rows are
 * rowStride samples long; each returns the height, 0 for an unsupported bit
 * depth, VM_ERR_MEMORY when its scratch plane cannot be had. Channel slots are
 * 0,1,2 (0,0,0 for one channel, 0,1,1 for two); hsauto and moyenne use
 * 0,(C-1)/2,C-1. */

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

/* Aligns the N images of a W x H stack (C >= 3 samples, 8 or 16 bits) in
 * place by whole-pixel shifts. size[0] == 1 keeps W x H (uncovered border
 * white); otherwise the images are cropped to their common area and packed
 * anew. On return size[0], size[1] hold the new width and height. Returns the
 * total crop (x range + y range of the shifts), 0 without changing anything
 * when there is nothing to align (N < 2, C < 3, W < 25, other bit depths),
 * -4 when memory runs out (stack and size record unchanged). */
VM_API int32_t align(int32_t imageCount, int32_t width, int32_t height, int32_t samplesPerPixel,
                     int32_t bits, int32_t* sizeRecord, void* stack);

/* Cost functions of the interactive alignment search. rect = {x0, x1, y0, y1}
 * in reference coordinates; width/height/stride/samplesPerPixel describe the
 * moved image. Writes the sum of |product of the three sample differences|
 * and returns the number of samples taken (0 when none, or bits not 8/16). */
VM_API int32_t diffTrans(int32_t bits, int32_t dx, int32_t dy, const int32_t* rect,
                         int32_t referenceStride, int32_t referenceSamplesPerPixel,
                         const void* reference, int32_t width, int32_t height, int32_t stride,
                         int32_t samplesPerPixel, const void* image, float* sum);
VM_API int32_t fdiff(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle,
                     const int32_t* rect, int32_t referenceStride,
                     int32_t referenceSamplesPerPixel, const void* reference, int32_t width,
                     int32_t height, int32_t stride, int32_t samplesPerPixel, const void* image,
                     float* sum);
/* As fdiff; reference positions strictly inside zone = {x0, x1, y0, y1} are skipped. */
VM_API int32_t diffmov(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle,
                       const int32_t* rect, const int32_t* zone, int32_t referenceStride,
                       int32_t referenceSamplesPerPixel, const void* reference, int32_t width,
                       int32_t height, int32_t stride, int32_t samplesPerPixel, const void* image,
                       float* sum);

/* Resamplers matching the cost functions: destination pixel (x, y) takes the
 * source pixel the cost function compares with reference pixel (x, y); white
 * where that lies outside. Both buffers have the source's layout. Return
 * height, or 0 for bits other than 8 or 16. */
VM_API int32_t photoTrans(int32_t bits, int32_t dx, int32_t dy, int32_t width, int32_t height,
                          int32_t stride, int32_t samplesPerPixel,
                          int32_t destinationSamplesPerPixel, const void* source,
                          void* destination);
VM_API int32_t newphoto(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle,
                        int32_t width, int32_t height, int32_t stride, int32_t samplesPerPixel,
                        int32_t destinationSamplesPerPixel, const void* source,
                        void* destination);

/* photoTrans and newphoto for the destination rows [firstRow, endRow) alone
 * (clamped to the image), the same bytes there as the whole call writes:
 * the caller may share an image's rows out among its threads. Return the
 * number of rows written, 0 for bits other than 8 or 16. */
VM_API int32_t photoTransRows(int32_t bits, int32_t dx, int32_t dy, int32_t width, int32_t height,
                              int32_t stride, int32_t samplesPerPixel,
                              int32_t destinationSamplesPerPixel, const void* source,
                              void* destination, int32_t firstRow, int32_t endRow);
VM_API int32_t newphotoRows(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle,
                            int32_t width, int32_t height, int32_t stride, int32_t samplesPerPixel,
                            int32_t destinationSamplesPerPixel, const void* source,
                            void* destination, int32_t firstRow, int32_t endRow);

/* Mean brightness 0..255 of a sparse grid of the image. */
VM_API int32_t moy_image(int32_t width, int32_t height, int32_t stride, int32_t samplesPerPixel,
                         int32_t bits, const void* image);
/* Index of the median-bright image among count brightness values. */
VM_API int32_t mid_im(int32_t count, const int32_t* means);

/* --------------------------------------------------------- image geometry */

/* Nearest-neighbour zoom to an 8-bit display copy; scale = source pixels per
 * output pixel. 16-bit samples give their high byte. Returns the output height,
 * 0 for bits other than 8 or 16. */
VM_API int32_t zoom2(float scale, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                     int32_t outWidth, int32_t outHeight, int32_t outStride, int32_t channels, int32_t bits,
                     const void* source, uint8_t* out);
/* zoom2 with a 3x3 colour matrix (row-major, maps red, green, blue) applied to
 * 8-bit sources when matrix[0] > 0. */
VM_API int32_t zoom_cm(float scale, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                       int32_t outWidth, int32_t outHeight, int32_t outStride, int32_t channels, int32_t bits,
                       const float* matrix, const void* source, uint8_t* out);
VM_API int32_t retaille(int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t outWidth,
                        int32_t outHeight, int32_t outStride, int32_t channels, const uint8_t* source,
                        uint8_t* out);
VM_API int32_t crop_ldr(int32_t bits, int32_t sourceStride, int32_t outWidth, int32_t outHeight,
                        int32_t outStride, int32_t channels, int32_t x0, int32_t y0, const void* source,
                        void* out);
VM_API int32_t crop_hdr(int32_t sourceWidth, int32_t outWidth, int32_t outHeight, int32_t x0, int32_t y0,
                        const uint8_t* source, uint8_t* out);
/* Quarter turns: angle 90 clockwise, 270 counter-clockwise; the output is H
 * wide and W high. Returns W, 0 for other angles or bit depths. */
VM_API int32_t rot_ldr(int32_t angle, int32_t bits, int32_t width, int32_t height, int32_t sourceStride,
                       int32_t channels, int32_t outStride, const void* source, void* out);
VM_API int32_t rot_hdr(int32_t angle, int32_t width, int32_t height, const uint8_t* source, uint8_t* out);
VM_API int32_t bgr2rgb(int32_t width, int32_t height, int32_t stride, int32_t channels, int32_t bits,
                       void* image);
/* Turns a buffer upside down in place; returns the number of row pairs swapped. */
VM_API int32_t renverse(int32_t rows, int32_t bytesPerRow, int32_t unused, void* buffer);

/* --------------------------------------------------------- image adjustments */

/* 3x3 Laplacian sharpening; sharpen returns 1 without writing for grey images. */
VM_API int32_t sharpen(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels,
                       const uint8_t* source, uint8_t* dest);
VM_API int32_t sharp16(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels,
                       const uint16_t* source, uint16_t* dest);
/* The same for the rows firstRow .. firstRow + rows - 1 of dest only (source
 * whole): bands of rows give the bytes of the whole call. */
VM_API int32_t sharpen_rows(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels,
                            int32_t firstRow, int32_t rows, const uint8_t* source, uint8_t* dest);
VM_API int32_t sharp16_rows(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels,
                            int32_t firstRow, int32_t rows, const uint16_t* source, uint16_t* dest);
/* Brightness (8-bit units) and contrast (-1..1) in place through a tone-curve table. */
VM_API int32_t lumcontr(float contrast, int32_t brightness, int32_t bits, int32_t width, int32_t height,
                        int32_t stride, int32_t channels, void* image);
/* 16-bit to 8-bit compression lifting the shadows; exponent a * 0.01 + 0.5.
 * comp16qv works on the part x0..x0+w-1, y0..y0+h-1 and returns y0 + h. */
VM_API int32_t comp16qv(int32_t a, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t sourceStride,
                        int32_t destStride, int32_t channels, const uint16_t* source, uint8_t* dest);
VM_API int32_t comp16(int32_t a, int32_t width, int32_t height, int32_t stride, int32_t channels,
                      const uint16_t* source, uint8_t* dest);
/* comp16 for the rows firstRow .. firstRow + rows - 1 of dest only (source
 * whole): bands of rows give the bytes of the whole call. */
VM_API int32_t comp16_rows(int32_t a, int32_t width, int32_t height, int32_t stride, int32_t channels,
                           int32_t firstRow, int32_t rows, const uint16_t* source, uint8_t* dest);

/* --------------------------------------------------------- mirror-ball unwrap */

/* Unwraps a mirror-ball photograph (W x H, cropped to the ball) into a 2W x H
 * latitude-longitude panorama; interpolation 0 nearest, 1 bilinear, 2 Spline16.
 * Returns H; other interpolation codes leave the output untouched. remap_ldr
 * returns 0 without writing for bit depths other than 8 and 16. */
VM_API int32_t remap_ldr(int32_t interpolation, int32_t bits, int32_t width, int32_t height, int32_t sourceStride,
                         int32_t outStride, int32_t channels, const void* source, void* out);
VM_API int32_t remap_hdr(int32_t interpolation, int32_t width, int32_t height, const uint8_t* source,
                         uint8_t* out);
/* The same for the output rows firstRow .. firstRow + rows - 1 only: bands of
 * rows give the bytes of the whole call. */
VM_API int32_t remap_ldr_rows(int32_t interpolation, int32_t bits, int32_t width, int32_t height,
                              int32_t sourceStride, int32_t outStride, int32_t channels, int32_t firstRow,
                              int32_t rows, const void* source, void* out);
VM_API int32_t remap_hdr_rows(int32_t interpolation, int32_t width, int32_t height, int32_t firstRow, int32_t rows,
                              const uint8_t* source, uint8_t* out);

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

/* Probes a PSD file (RGB, 8 or 16 bits, at least 3 channels) and returns its
 * bits per channel. Fills ImageInfo slots 0 width, 1 height, 2 channels,
 * 3 the offset VMreadpsd starts from, and, when the file has them, 4/5 the
 * resolution and 6 the ICC profile length. -1 cannot open/read, -2 not a PSD
 * or truncated (also image data too short for the size claimed), -3 not RGB,
 * fewer than 3 channels, a depth other than 8/16, or image data that
 * VMreadpsd does not decode (coded other than raw or PackBits, or 16-bit
 * PackBits). */
VM_API int32_t psd_dim(const char* path, int32_t* info);

/* Copies the PSD's ICC profile into buffer, which must hold the length that
 * psd_dim put into slot 6. Returns the length, 0 when there is none; errors
 * as psd_dim. */
VM_API int32_t psd_profile(const char* path, uint8_t* buffer);

/* Reads the first three channels of the merged image into out as 3-sample
 * pixels, rows stride samples apart (stride >= 3 * width); bytes for 8 bits,
 * native uint16 for 16 bits. order 0 gives blue, green, red; above 0 red,
 * green, blue. Returns the compression code (0 raw, 1 PackBits).
 * -1 cannot open, seek or read (also data ending inside a run),
 * -3 bits other than 8/16, bad geometry or an unknown compression,
 * -4 16-bit PackBits, -5/-6 a repeat/literal run past the channel's samples. */
VM_API int32_t VMreadpsd(int32_t order, const char* path, int32_t bits, int32_t width,
                         int32_t height, int32_t stride, int32_t channels, int32_t dataOffset,
                         void* out);

/* ImageInfo slot that vmbmp_dim sets to 1 for a top-down bitmap (rows stored
 * top first, a negative height in the file) and to 0 for a bottom-up one.
 * Slot 1 always holds the height as a positive number. */
#define VM_INFO_BMP_TOP_DOWN 38

/* Probes a BMP file: slots 0 width, 1 height (positive), 2 channels (3 for
 * 24 bits, 1 for 8) and VM_INFO_BMP_TOP_DOWN; returns 8 (bits per sample).
 * -1 cannot open or read the signature, -2 not "BM" or header short,
 * -3 other bit counts, headers older than BITMAPINFOHEADER or bad sizes. */
VM_API int32_t vmbmp_dim(const char* path, int32_t* info);

/* --------------------------------------------------------- ICC profile helpers */

/* Gamma of the first rTRC/gTRC/bTRC tag met when scanning the profile bytes,
 * when that curve holds a single 8.8 value; 2.2 otherwise (also when the tag
 * points outside the bytes). Returns the scan position (>= 0) with *gamma
 * written. When the profile's size field differs from length, returns the
 * negated size field (the field itself when it is <= 0) and leaves *gamma;
 * -3 when length < 4. */
VM_API int32_t trc_from_profile(const uint8_t* profile, int32_t length, float* gamma);

/* Loads the installation's standard profile: kind 0 "sRGB Profile.icc",
 * 1 "AdobeRGB1998.icc", 2 "ProPhoto.icm", from the ICCProfiles folder under
 * the per-user settings value Path. Copies the profile's stored size in
 * bytes into buffer and returns that size; with buffer NULL only returns
 * the size, so the caller can size its buffer. Results: -(kind + 10) for a
 * kind above 2; -2 for a negative kind, no usable Path or a file that cannot
 * be opened; -3 fewer than 4 bytes, or a size larger than capacity; -4 a
 * stored size <= 0; -5 a file shorter than its stored size. */
VM_API int32_t extract_profile(int32_t kind, uint8_t* buffer, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* VELUMETRIC25LIB_H */
