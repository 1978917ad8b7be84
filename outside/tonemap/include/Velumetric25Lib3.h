/*
 * Velumetric25Lib3: the tone-mapping engine ("Local Detail" and "Global
 * Tone") and the tone-mapping settings files.
 *
 * Plain C exports; integers are 32-bit, arrays are caller-owned and passed
 * as the address of their first element. Images:
 *   docType 0  RgbeImage: per scanline four planes of width bytes (R, G, B
 *              mantissas, shared exponent); channel = mantissa * expLut[E].
 *   docType 1  16-bit LdrImage, docType 2  8-bit LdrImage: interleaved
 *              blue, green, red (or one grey sample), rows of
 *              4 * ceil(spp * width / 4) samples.
 * Results: 0 or more is success; -1 bad arguments or unreadable file,
 * -3 inconsistent values, -4 memory could not be had.
 *
 * Local Detail runs in stages: tm_dim sizes the work, vm_tm1 builds the log
 * luminance plane (padded by dims[0] columns each side, width dims[1]),
 * vm_tm2 replaces it by its edge-aware base layer, vm_tm2f crops the base to
 * the image, and vm_tm3 / qv_tm3 compose the result from the source, the
 * base and the settings snapshot. Spatial scales follow the image size, so a
 * reduced image gives the reduced result. The engine may use threads inside
 * a call; results do not depend on their number.
 */
#ifndef VELUMETRIC25LIB3_H
#define VELUMETRIC25LIB3_H

#include <stdint.h>

#if defined(VM3_BUILDING_LIBRARY)
#define VM3_API __attribute__((visibility("default")))
#else
#define VM3_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Slots of the 14-integer work-size record filled by tm_dim. The caller
 * writes slots 0 to 2 after the call. */
enum Vm3Dims {
    VM3_DIM_PAD = 0,         /* columns of panorama padding on each side (caller) */
    VM3_DIM_WIDTH = 1,       /* padded width (caller) */
    VM3_DIM_HEIGHT = 2,      /* height (caller) */
    VM3_DIM_RADIUS = 3,      /* base filter radius in grid cells */
    VM3_DIM_EPSILON = 4,     /* edge threshold of the base filter, stops^2 * 10000 */
    VM3_DIM_PLANE = 5,       /* singles of the log-luminance plane */
    VM3_DIM_SCRATCH = 6,     /* singles the base stage needs in the same plane */
    VM3_DIM_CELLS = 7,       /* 15 * width / cells = padding that covers the filter */
    VM3_DIM_GRID_STEP = 8,   /* pixels per grid cell of the base filter */
    VM3_DIM_SMOOTHING = 11   /* smoothing level + 2 (0..4) */
};

/* Slots of the 7-single first-stage record. */
enum Vm3Stage {
    VM3_STAGE_LOW = 0,       /* low percentile of log2 luminance */
    VM3_STAGE_HIGH = 1,      /* high percentile of log2 luminance */
    VM3_STAGE_FLOOR = 2,     /* log2 of the luminance floor added before the log */
    VM3_STAGE_LUMINOSITY = 3,
    VM3_STAGE_MICROCONTRAST = 4,
    VM3_STAGE_MICROSMOOTHING = 5,
    VM3_STAGE_PANO = 6
};

/* Bit set in a parse_xmp result when the file holds a Gamma element, so a
 * stored gamma position 0 (gamma 2.0) can be told from an absent one. */
#define VM3_XMP_GAMMA_PRESENT 0x10000

VM3_API int32_t verif_mem(int64_t bytes);
VM3_API int32_t copie_mem(const void* source, int64_t bytes, void* destination);

VM3_API int32_t tm_dim(int32_t width, int32_t height, int32_t smoothing, int32_t valueBytes, int32_t* dims);
VM3_API int32_t extract_qv(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t sourceStride,
                           int32_t previewStride, int32_t previewWidth, int32_t previewHeight,
                           const uint8_t* source, uint8_t* preview);
VM3_API int32_t extract_zoom(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t sourceStride,
                             int32_t previewStride, int32_t previewWidth, int32_t previewHeight, int32_t x0,
                             int32_t y0, const uint8_t* source, uint8_t* preview);

VM3_API int32_t vm_tm1(uint8_t* work, int32_t docType, int32_t width, int32_t height, int32_t spp,
                       int32_t rowLength, int32_t* dims, int32_t luminosity, int32_t microcontrast,
                       float microSmoothing, int32_t pano, const float* expLut, const float* curve,
                       float* stage, float* plane);
VM3_API int32_t vm_tm2(int32_t width, int32_t height, int32_t radius, int32_t epsilon, int32_t cells,
                       int32_t gridStep, int32_t planeLength, int32_t smoothing, float* plane);
VM3_API int32_t vm_tm2f(int32_t width, int32_t height, int32_t paddedWidth, int32_t pad, int32_t pano,
                        const float* plane, float* base);
VM3_API int32_t vm_tm3(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t stride,
                       const int32_t* snapshot, int32_t bits, const float* stage, const float* expLut,
                       const float* curve, const uint8_t* source, const float* base, uint8_t* output);
VM3_API int32_t qv_tm3(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t stride,
                       const int32_t* snapshot, int32_t bits, const float* stage, const float* expLut,
                       const float* curve, const uint8_t* source, const float* base, int32_t* histogram,
                       uint8_t* output);

VM3_API int32_t logMinMaxMoy(int32_t width, int32_t height, const float* expLut, const uint8_t* rgbe,
                             float* stats);
VM3_API int32_t tm_simple(int32_t mode, int32_t width, int32_t height, int32_t spp, int32_t stride,
                          float contrast, float key, float brightness, float white, float black,
                          int32_t colorTemperature, int32_t saturation, int32_t bits, const float* stats,
                          const float* expLut, const uint8_t* rgbe, int32_t* histogram, uint8_t* output);

/* A reduced RgbeImage (width x height, at most the file's size) read from a
 * Radiance file scanline by scanline. -1 cannot open, -3 bad file. */
VM3_API int32_t qv_from_file(int32_t width, int32_t height, const char* path, uint8_t* rgbe);

/* Local Detail / Global Tone of a saved HDR file (hdrFormat 100 Radiance,
 * 101 OpenEXR), writing a TIFF (with EXIF, profile and the settings packet)
 * or a JPEG by the output path's extension. resolution: ICC length, x and y
 * resolution, 0. Results: the rows written (above 0); -1 source unreadable,
 * -3 inconsistent values, -4 memory, -6 result not written, -7 output type
 * not TIFF or JPEG. */
VM3_API int32_t tonemap(const char* hdrPath, int32_t hdrFormat, const int32_t* settings, int32_t bits, int32_t pano,
                        int32_t jpegQuality, const int32_t* resolution, const int32_t* exif, const uint8_t* icc,
                        const char* outPath);
VM3_API int32_t tms(const char* hdrPath, int32_t hdrFormat, float contrast, float compression, float brightness,
                    float white, float black, int32_t colorTemperature, int32_t saturation, int32_t bits,
                    int32_t jpegQuality, const int32_t* resolution, const int32_t* exif, const int32_t* settings,
                    const uint8_t* icc, const char* outPath);

/* The engine keeps the full-size work planes a run released for a few
 * seconds, for a run that follows. An idle program calls this now and then
 * (there is no thread of the engine's own to do it): the planes whose time
 * is up are freed; returns how many are kept still. */
VM3_API int32_t expire_kept_blocks(void);

VM3_API int32_t parse_xmp(const char* path, int32_t method, int32_t* settings);
VM3_API int32_t write_xmp(const char* path, int32_t method, const int32_t* settings);

#ifdef __cplusplus
}
#endif

#endif
