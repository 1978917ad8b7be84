// Memory checks and the preview sources: the whole image reduced by box
// averaging, or a full-resolution crop, in the source's own layout.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Velumetric25Lib3.h"
#include "engine_internal.h"
#include "rgbe_pixel.h"

namespace {

using namespace vm3;

// Box-averages a planar RGBE image, whose rows are four planes of w bytes (red, green, blue,
// exponent), into pw x ph. Preview rows are split among parallelFor chunks, each with its own
// accumulator, so chunks share nothing but the read-only source.
void reduceRgbe(int w, int h, int pw, int ph, const uint8_t* src, uint8_t* dst) {
    const std::vector<int> xs = boxSpans(w, pw), ys = boxSpans(h, ph);
    const float* scale = vm::rgbeScale().t;
    parallelFor(ph, [&](int p0, int p1) {
        std::vector<double> acc(static_cast<size_t>(pw) * 3);
        for (int py = p0; py < p1; ++py) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int y = ys[py]; y < std::min(h, ys[py + 1]); ++y) {
                const uint8_t* row = src + static_cast<int64_t>(y) * w * 4;
                for (int px = 0; px < pw; ++px)
                    for (int x = xs[px]; x < std::min(w, xs[px + 1]); ++x) {
                        // The exponent byte picks a linear factor from the table, so sums are
                        // taken in linear light and each output pixel is re-encoded only once.
                        const float s = scale[row[3 * w + x]];
                        acc[3 * px] += row[x] * s;
                        acc[3 * px + 1] += row[w + x] * s;
                        acc[3 * px + 2] += row[2 * w + x] * s;
                    }
            }
            uint8_t* out = dst + static_cast<int64_t>(py) * pw * 4;
            const int rowsIn = std::min(h, ys[py + 1]) - ys[py];
            for (int px = 0; px < pw; ++px) {
                // n is the number of source pixels in the box; the min with w and h keeps the
                // count equal to what the loops above summed.
                const double n = static_cast<double>(rowsIn) * (std::min(w, xs[px + 1]) - xs[px]);
                const vm::RgbePixel p = vm::encodeRgbe(acc[3 * px] / n, acc[3 * px + 1] / n, acc[3 * px + 2] / n);
                vm::storeRgbe(out, pw, px, p);
            }
        }
    });
}

// Same averaging for interleaved 8- or 16-bit samples; strides count samples of T, not bytes, and
// each average is rounded to nearest by adding 0.5 before truncation, e.g. 3.5 gives 4.
template <class T>
void reduceLdr(int w, int h, int spp, int64_t srcStride, int64_t dstStride, int pw, int ph, const T* src, T* dst) {
    const std::vector<int> xs = boxSpans(w, pw), ys = boxSpans(h, ph);
    parallelFor(ph, [&](int p0, int p1) {
        std::vector<double> acc(static_cast<size_t>(pw) * spp);
        for (int py = p0; py < p1; ++py) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int y = ys[py]; y < std::min(h, ys[py + 1]); ++y) {
                const T* row = src + y * srcStride;
                for (int px = 0; px < pw; ++px)
                    for (int x = xs[px]; x < std::min(w, xs[px + 1]); ++x)
                        for (int c = 0; c < spp; ++c) acc[px * spp + c] += row[x * spp + c];
            }
            T* out = dst + py * dstStride;
            const int rowsIn = std::min(h, ys[py + 1]) - ys[py];
            for (int px = 0; px < pw; ++px) {
                const double n = static_cast<double>(rowsIn) * (std::min(w, xs[px + 1]) - xs[px]);
                for (int c = 0; c < spp; ++c) out[px * spp + c] = static_cast<T>(acc[px * spp + c] / n + 0.5);
            }
        }
    });
}

// RGBE rows are packed at w*4 bytes and take no stride; other types need each stride to hold a
// full row of samples, checked in 64 bits so w*spp cannot overflow.
bool stridesFit(int docType, int w, int spp, int srcStride, int pw, int dstStride) {
    if (docType == kDocRgbe) return true;
    return static_cast<int64_t>(srcStride) >= static_cast<int64_t>(w) * spp &&
           static_cast<int64_t>(dstStride) >= static_cast<int64_t>(pw) * spp;
}

}  // namespace

extern "C" {

// Returns -1 for a negative size, -4 when the size exceeds physical memory (if the system reports
// it) or one malloc of that size fails, else 0. The block is freed at once, so success only means
// the allocation worked at that moment.
int32_t verif_mem(int64_t bytes) {
    if (bytes < 0) return -1;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0 && bytes > static_cast<int64_t>(pages) * pageSize) return -4;
    void* p = std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
    if (!p) return -4;
    std::free(p);
    return 0;
}

int32_t copie_mem(const void* source, int64_t bytes, void* destination) {
    if (!source || !destination || bytes < 0) return -1;
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    const size_t n = static_cast<size_t>(bytes);
    // Disjoint ranges go to the parallel copy; overlapping ones fall back to memmove, whose result
    // is defined for overlap.
    if (to + n <= from || from + n <= to)
        parallelCopy(to, from, n);  // a full-size source is copied on all cores
    else
        std::memmove(to, from, n);
    return 1;
}

int32_t extract_qv(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t sourceStride,
                   int32_t previewStride, int32_t previewWidth, int32_t previewHeight, const uint8_t* source,
                   uint8_t* preview) {
    // Returns -1 for null buffers, an image validImage rejects, a preview empty or larger than the
    // source, or strides that cannot hold a row; otherwise previewHeight.
    if (!source || !preview || !validImage(docType, width, height, spp)) return -1;
    if (previewWidth <= 0 || previewHeight <= 0 || previewWidth > width || previewHeight > height) return -1;
    if (!stridesFit(docType, width, spp, sourceStride, previewWidth, previewStride)) return -1;
    return vm::guarded([&]() -> int32_t {
        // kDoc16 buffers are read as uint16_t samples; every other non-RGBE type as bytes.
        if (docType == kDocRgbe)
            reduceRgbe(width, height, previewWidth, previewHeight, source, preview);
        else if (docType == kDoc16)
            reduceLdr(width, height, spp, sourceStride, previewStride, previewWidth, previewHeight,
                      reinterpret_cast<const uint16_t*>(source), reinterpret_cast<uint16_t*>(preview));
        else
            reduceLdr(width, height, spp, sourceStride, previewStride, previewWidth, previewHeight, source, preview);
        return previewHeight;
    });
}

int32_t extract_zoom(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t sourceStride,
                     int32_t previewStride, int32_t previewWidth, int32_t previewHeight, int32_t x0, int32_t y0,
                     const uint8_t* source, uint8_t* preview) {
    if (!source || !preview || !validImage(docType, width, height, spp)) return -1;
    if (previewWidth <= 0 || previewHeight <= 0 || previewWidth > width || previewHeight > height) return -1;
    if (!stridesFit(docType, width, spp, sourceStride, previewWidth, previewStride)) return -1;
    // The crop always lies inside the image.
    x0 = std::clamp(x0, 0, width - previewWidth);
    y0 = std::clamp(y0, 0, height - previewHeight);
    for (int y = 0; y < previewHeight; ++y) {
        if (docType == kDocRgbe) {
            const uint8_t* row = source + static_cast<int64_t>(y0 + y) * width * 4;
            uint8_t* out = preview + static_cast<int64_t>(y) * previewWidth * 4;
            // Each of the four planes is copied on its own: plane p of the source row starts at
            // p*width, of the preview row at p*previewWidth.
            for (int p = 0; p < 4; ++p) std::memcpy(out + p * previewWidth, row + p * width + x0, previewWidth);
        } else {
            const int bytes = docType == kDoc16 ? 2 : 1;
            // Offsets are computed in samples, then scaled by the sample size in bytes.
            const uint8_t* row = source + (static_cast<int64_t>(y0 + y) * sourceStride + static_cast<int64_t>(x0) * spp) * bytes;
            uint8_t* out = preview + static_cast<int64_t>(y) * previewStride * bytes;
            std::memcpy(out, row, static_cast<size_t>(previewWidth) * spp * bytes);
        }
    }
    return previewHeight;
}

}  // extern "C"
