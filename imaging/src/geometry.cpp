// Pixel copies between layouts: display zoom (with an optional colour matrix),
// nearest-neighbour resize, crops, quarter turns, channel swap and vertical flip.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "internal.h"

namespace {

// Truncates a non-negative source coordinate and keeps it within 0..last;
// negative, NaN or huge products land on the nearest end instead of
// overflowing the integer conversion.
inline int32_t sourceIndex(float v, int32_t last) {
    // Writing !(v > 0) instead of v <= 0 also sends NaN to 0. Example: scale 0.5 at x = 7 gives
    // 3.5, which truncates to column 3.
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(last)) return last;
    return static_cast<int32_t>(v);
}

// The three channel slots a copy touches: 0, 1, 2 for colour pixels, sample 0
// for grey ones; two-sample pixels copy their two samples only, so a copy
// never reaches into the next pixel.
inline int copiedSlots(int32_t channels) { return channels >= 3 ? 3 : (channels == 2 ? 2 : 1); }

// Reduces a sample to 8 bits. 8-bit values pass through unchanged; a 16-bit value keeps its high
// byte, so 0x1234 becomes 0x12.
inline uint8_t high(uint8_t v) { return v; }
inline uint8_t high(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Source sample offset of every output column, built once per call.
std::vector<size_t> zoomColumns(float scale, int32_t sourceWidth, int32_t outWidth, int32_t channels) {
    // A non-positive source width removes the upper limit on columns, so the positions depend only
    // on scale.
    const int32_t last = sourceWidth > 0 ? sourceWidth - 1 : INT32_MAX;
    std::vector<size_t> cols(static_cast<size_t>(outWidth));
    for (int32_t x = 0; x < outWidth; ++x)
        cols[x] = static_cast<size_t>(sourceIndex(scale * static_cast<float>(x), last)) * channels;
    return cols;
}

template <class T>
void zoomCopy(float scale, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t outWidth,
              int32_t outHeight, int32_t outStride, int32_t channels, const T* source, uint8_t* out) {
    const std::vector<size_t> cols = zoomColumns(scale, sourceWidth, outWidth, channels);
    // For 3 channels, mid is 1 and lastSlot is 2. For 4 channels they are 1 and 3, so the general
    // branch copies slots 0, 1 and 3. For 2 channels they are 0 and 1.
    const size_t mid = static_cast<size_t>((channels - 1) / 2), lastSlot = static_cast<size_t>(channels - 1);
    // At 100 % with whole pixels copied (1 or 3 samples) a row is one run.
    const bool wholeRows = scale == 1.0f && (channels == 1 || channels == 3) &&
                           (sourceWidth <= 0 || outWidth <= sourceWidth);
    for (int32_t y = 0; y < outHeight; ++y) {
        // Rows are clamped to the last source row the same way columns are, which is why
        // sourceHeight must be positive.
        const int32_t sy = sourceIndex(scale * static_cast<float>(y), sourceHeight - 1);
        const T* row = source + static_cast<size_t>(sy) * sourceStride;
        uint8_t* o = out + static_cast<size_t>(y) * outStride;
        if (wholeRows) {
            const size_t n = static_cast<size_t>(outWidth) * channels;
            // At scale 1 every column maps to itself, so a straight copy of outWidth * channels
            // samples from the row start gives the same result as the column table.
            for (size_t i = 0; i < n; ++i) o[i] = high(row[i]);
        } else if (channels == 3) {
            for (int32_t x = 0; x < outWidth; ++x) {
                const T* p = row + cols[x];
                o[3 * x] = high(p[0]);
                o[3 * x + 1] = high(p[1]);
                o[3 * x + 2] = high(p[2]);
            }
        } else if (channels == 1) {
            for (int32_t x = 0; x < outWidth; ++x) o[x] = high(row[cols[x]]);
        } else {
            // This branch handles counts other than 1 and 3. It writes only the first, middle and
            // last slot of each pixel and leaves any others in the output untouched.
            for (int32_t x = 0; x < outWidth; ++x) {
                const T* p = row + cols[x];
                uint8_t* q = o + static_cast<size_t>(x) * channels;
                q[0] = high(p[0]);
                q[mid] = high(p[mid]);
                q[lastSlot] = high(p[lastSlot]);
            }
        }
    }
}

void zoomMatrix(float scale, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t outWidth,
                int32_t outHeight, int32_t outStride, int32_t channels, const float* matrix, const uint8_t* source,
                uint8_t* out) {
    // Fixed-point matrix entries; 64-bit sums keep large entries from overflowing.
    int64_t k[9];
    for (int i = 0; i < 9; ++i) {
        // Entries become fixed point with 4 decimals (0.5 becomes 5000). Values that are not
        // finite become 0, and the rest are clamped to ±1e15 so the int64 conversion stays in
        // range.
        const float v = matrix[i] * 10000.0f;
        k[i] = std::isfinite(v) ? static_cast<int64_t>(std::max(-1e15f, std::min(1e15f, v))) : 0;
    }
    auto mix = [](int64_t a, int64_t b, int64_t c) {
        const int64_t v = a + b + c;
        // The integer division truncates toward zero, and the result is clamped to 0..255.
        // Example: a matrix row of (1, 0, 0) on red 200 gives 2000000 / 10000 = 200.
        return static_cast<uint8_t>(std::max<int64_t>(0, std::min<int64_t>(255, v / 10000)));
    };
    const std::vector<size_t> cols = zoomColumns(scale, sourceWidth, outWidth, channels);
    const size_t mid = static_cast<size_t>((channels - 1) / 2), lastSlot = static_cast<size_t>(channels - 1);
    for (int32_t y = 0; y < outHeight; ++y) {
        const int32_t sy = sourceIndex(scale * static_cast<float>(y), sourceHeight - 1);
        const uint8_t* row = source + static_cast<size_t>(sy) * sourceStride;
        uint8_t* o = out + static_cast<size_t>(y) * outStride;
        for (int32_t x = 0; x < outWidth; ++x) {
            const uint8_t* p = row + cols[x];
            const int64_t s0 = p[0], s1 = p[mid], s2 = p[lastSlot];  // blue, green, red
            uint8_t* q = o + static_cast<size_t>(x) * channels;
            // Matrix row 0 produces the red slot, row 1 green and row 2 blue, each applied to
            // (red, green, blue). With 1 channel all three slots are slot 0, so the last write
            // (row 2) is the one kept.
            q[lastSlot] = mix(k[0] * s2, k[1] * s1, k[2] * s0);
            q[mid] = mix(k[3] * s2, k[4] * s1, k[5] * s0);
            q[0] = mix(k[6] * s2, k[7] * s1, k[8] * s0);
        }
    }
}

template <class T>
void cropCopy(int32_t sourceStride, int32_t outWidth, int32_t outHeight, int32_t outStride, int32_t channels,
              int32_t x0, int32_t y0, const T* source, T* out) {
    // Strides and the origin are counted in samples of T, not bytes, because the pointer
    // arithmetic is done on T*.
    const int slots = copiedSlots(channels);
    for (int32_t y = 0; y < outHeight; ++y) {
        const T* s = source + static_cast<size_t>(y0 + y) * sourceStride + static_cast<size_t>(x0) * channels;
        T* o = out + static_cast<size_t>(y) * outStride;
        // When every sample is copied (1 to 3 channels), each row is a single memcpy. With 4 or
        // more channels, only the first three slots of each pixel are copied and the rest of the
        // output is left as it was.
        if (slots == channels) {
            std::memcpy(o, s, sizeof(T) * static_cast<size_t>(outWidth) * channels);
        } else {
            for (int32_t x = 0; x < outWidth; ++x)
                for (int k = 0; k < slots; ++k) o[static_cast<size_t>(x) * channels + k] = s[static_cast<size_t>(x) * channels + k];
        }
    }
}

// Quarter turn of a W x H image into an H x W one. The work goes in bands of
// source columns so that source rows are read in short contiguous runs.
template <class Pixel>
void quarterTurn(bool clockwise, int32_t width, int32_t height, Pixel&& movePixel) {
    // Output row y is source column y, and a band covers 64 of them. For each source row sx the
    // inner loop reads up to 64 adjacent pixels.
    const int32_t band = 64;
    for (int32_t y0 = 0; y0 < width; y0 += band) {
        const int32_t y1 = std::min(width, y0 + band);
        for (int32_t x = 0; x < height; ++x) {
            for (int32_t y = y0; y < y1; ++y) {
                // output (x, y) <- source column sx, row sy
                const int32_t sx = clockwise ? y : width - 1 - y;
                const int32_t sy = clockwise ? height - 1 - x : x;
                movePixel(x, y, sx, sy);
            }
        }
    }
}

template <class T>
void rotateLdr(bool clockwise, int32_t width, int32_t height, int32_t sourceStride, int32_t channels,
               int32_t outStride, const T* source, T* out) {
    const int slots = copiedSlots(channels);
    quarterTurn(clockwise, width, height, [&](int32_t x, int32_t y, int32_t sx, int32_t sy) {
        const T* s = source + static_cast<size_t>(sy) * sourceStride + static_cast<size_t>(sx) * channels;
        // The output has width rows of height pixels. outStride must hold height pixels and is
        // counted in samples of T.
        T* o = out + static_cast<size_t>(y) * outStride + static_cast<size_t>(x) * channels;
        for (int k = 0; k < slots; ++k) o[k] = s[k];
    });
}

template <class T>
void swapFirstAndThird(int32_t width, int32_t height, int32_t stride, int32_t channels, T* image) {
    for (int32_t y = 0; y < height; ++y) {
        T* p = image + static_cast<size_t>(y) * stride;
        // Only slots 0 and 2 of each pixel are exchanged; any other slots stay where they are.
        for (int32_t x = 0; x < width; ++x, p += channels) std::swap(p[0], p[2]);
    }
}

}  // namespace

extern "C" {

int32_t zoom2(float scale, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t outWidth,
              int32_t outHeight, int32_t outStride, int32_t channels, int32_t bits, const void* source,
              uint8_t* out) {
    // Returns 0 for unsupported sample depths. Otherwise it returns the number of output rows
    // written.
    if (bits != 8 && bits != 16) return 0;
    if (sourceHeight <= 0) return 0;  // nothing to sample
    return vm::guarded([&] {
        if (bits == 8)
            zoomCopy(scale, sourceWidth, sourceHeight, sourceStride, outWidth, outHeight, outStride, channels,
                     static_cast<const uint8_t*>(source), out);
        else
            zoomCopy(scale, sourceWidth, sourceHeight, sourceStride, outWidth, outHeight, outStride, channels,
                     static_cast<const uint16_t*>(source), out);
        return outHeight;
    });
}

int32_t zoom_cm(float scale, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t outWidth,
                int32_t outHeight, int32_t outStride, int32_t channels, int32_t bits, const float* matrix,
                const void* source, uint8_t* out) {
    // The matrix path needs 8-bit samples, a matrix, a positive first entry and at least one
    // source row. In every other case the matrix is ignored and a plain zoom is done, including
    // for 16-bit input.
    if (bits == 8 && matrix && matrix[0] > 0.0f && sourceHeight > 0) {
        return vm::guarded([&] {
            zoomMatrix(scale, sourceWidth, sourceHeight, sourceStride, outWidth, outHeight, outStride, channels,
                       matrix, static_cast<const uint8_t*>(source), out);
            return outHeight;
        });
    }
    return zoom2(scale, sourceWidth, sourceHeight, sourceStride, outWidth, outHeight, outStride, channels, bits,
                 source, out);
}

int32_t retaille(int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t outWidth,
                 int32_t outHeight, int32_t outStride, int32_t channels, const uint8_t* source, uint8_t* out) {
    if (sourceHeight <= 0 || outWidth <= 0 || outHeight <= 0) return 0;  // nothing to sample
    return vm::guarded([&] {
        // Nearest-neighbour factors. Example: shrinking 200 columns to 50 gives rx = 4, so output
        // column 3 reads source column 12.
        const float rx = static_cast<float>(sourceWidth) / static_cast<float>(outWidth);
        const float ry = static_cast<float>(sourceHeight) / static_cast<float>(outHeight);
        const int slots = copiedSlots(channels);
        const std::vector<size_t> cols = zoomColumns(rx, sourceWidth, outWidth, channels);
        for (int32_t y = 0; y < outHeight; ++y) {
            const int32_t sy = sourceIndex(static_cast<float>(y) * ry, sourceHeight - 1);
            const uint8_t* row = source + static_cast<size_t>(sy) * sourceStride;
            uint8_t* o = out + static_cast<size_t>(y) * outStride;
            for (int32_t x = 0; x < outWidth; ++x)
                for (int k = 0; k < slots; ++k) o[static_cast<size_t>(x) * channels + k] = row[cols[x] + k];
        }
        return outHeight;
    });
}

int32_t crop_ldr(int32_t bits, int32_t sourceStride, int32_t outWidth, int32_t outHeight, int32_t outStride,
                 int32_t channels, int32_t x0, int32_t y0, const void* source, void* out) {
    // Negative origins are treated as 0. The caller is responsible for keeping the crop within the
    // source.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (bits == 8)
        cropCopy(sourceStride, outWidth, outHeight, outStride, channels, x0, y0, static_cast<const uint8_t*>(source),
                 static_cast<uint8_t*>(out));
    else if (bits == 16)
        cropCopy(sourceStride, outWidth, outHeight, outStride, channels, x0, y0, static_cast<const uint16_t*>(source),
                 static_cast<uint16_t*>(out));
    else
        return 0;
    return outHeight;
}

int32_t crop_hdr(int32_t sourceWidth, int32_t outWidth, int32_t outHeight, int32_t x0, int32_t y0,
                 const uint8_t* source, uint8_t* out) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (outWidth <= 0) return outHeight;
    const size_t sw = static_cast<size_t>(sourceWidth), ow = static_cast<size_t>(outWidth);
    for (int32_t y = 0; y < outHeight; ++y) {
        // Source row y0 + y starts at 4 * sw * (y0 + y). Each of its four planes is sw bytes long,
        // and x0 is added inside every plane.
        const uint8_t* s = source + 4 * sw * static_cast<size_t>(y0 + y) + static_cast<size_t>(x0);
        uint8_t* o = out + 4 * ow * static_cast<size_t>(y);
        // Copies the red, green, blue and exponent planes in turn. Each output plane is ow bytes
        // at o + plane * ow.
        for (size_t plane = 0; plane < 4; ++plane) std::memcpy(o + plane * ow, s + plane * sw, ow);
    }
    return outHeight;
}

int32_t rot_ldr(int32_t angle, int32_t bits, int32_t width, int32_t height, int32_t sourceStride, int32_t channels,
                int32_t outStride, const void* source, void* out) {
    if (angle != 90 && angle != 270) return 0;
    const bool clockwise = angle == 90;
    if (bits == 8)
        rotateLdr(clockwise, width, height, sourceStride, channels, outStride, static_cast<const uint8_t*>(source),
                  static_cast<uint8_t*>(out));
    else if (bits == 16)
        rotateLdr(clockwise, width, height, sourceStride, channels, outStride, static_cast<const uint16_t*>(source),
                  static_cast<uint16_t*>(out));
    else
        return 0;
    // Returns the number of output rows, which after a quarter turn equals the source width.
    return width;
}

int32_t rot_hdr(int32_t angle, int32_t width, int32_t height, const uint8_t* source, uint8_t* out) {
    if (angle != 90 && angle != 270) return 0;
    // The output is height pixels wide, so each output plane is height bytes long.
    const size_t sw = static_cast<size_t>(width), ow = static_cast<size_t>(height);
    quarterTurn(angle == 90, width, height, [&](int32_t x, int32_t y, int32_t sx, int32_t sy) {
        const uint8_t* s = source + 4 * sw * static_cast<size_t>(sy) + static_cast<size_t>(sx);
        uint8_t* o = out + 4 * ow * static_cast<size_t>(y) + static_cast<size_t>(x);
        // Moves one pixel's four plane bytes (red, green, blue, exponent) between the planar rows.
        for (size_t plane = 0; plane < 4; ++plane) o[plane * ow] = s[plane * sw];
    });
    return width;
}

int32_t bgr2rgb(int32_t width, int32_t height, int32_t stride, int32_t channels, int32_t bits, void* image) {
    if (bits != 8 && bits != 16) return 0;
    // Fewer than 3 channels has nothing to swap but still counts as success.
    if (channels < 3) return height;  // grey pixels have nothing to swap
    if (bits == 8)
        swapFirstAndThird(width, height, stride, channels, static_cast<uint8_t*>(image));
    else
        swapFirstAndThird(width, height, stride, channels, static_cast<uint16_t*>(image));
    return height;
}

int32_t renverse(int32_t rows, int32_t bytesPerRow, int32_t /*unused*/, void* buffer) {
    // Example: 5 rows give 2 pairs (0 with 4, 1 with 3), and the middle row stays in place. The
    // return value is the number of pairs.
    const int32_t pairs = rows > 0 ? rows / 2 : 0;
    // A non-positive row length swaps nothing but still returns the pair count.
    if (bytesPerRow <= 0) return pairs;
    uint8_t* base = static_cast<uint8_t*>(buffer);
    const size_t len = static_cast<size_t>(bytesPerRow);
    for (int32_t i = 0; i < pairs; ++i) {
        uint8_t* top = base + len * static_cast<size_t>(i);
        uint8_t* bottom = base + len * static_cast<size_t>(rows - 1 - i);
        std::swap_ranges(top, top + len, bottom);
    }
    return pairs;
}

}  // extern "C"
