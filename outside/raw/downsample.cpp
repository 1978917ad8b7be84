// Area-averaging resize. Each output pixel is the mean of the source area it
// covers, partly covered source pixels weighted by their share. Column
// weights are built once per call; each source row is reduced horizontally
// once and added into the output rows it covers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Velumetric25Lib2.h"
#include "internal.h"
#include "raw_session.h"
#include "rgbe_pixel.h"

namespace {

// Source spans of the output cells along one axis: cell i covers
// [i * scale, (i + 1) * scale) of the source.
struct Spans {
    std::vector<int32_t> first;   // first source index of each cell
    std::vector<int32_t> offset;  // start of each cell's weights in `weight`
    std::vector<float> weight;    // share of each source index, summing to 1

    Spans(int32_t from, int32_t to) : first(size_t(to)), offset(size_t(to) + 1) {
        const double scale = double(from) / to;
        for (int32_t i = 0; i < to; ++i) {
            const double a = i * scale, b = std::min((i + 1) * scale, double(from));
            int32_t s = std::min(int32_t(a), from - 1);
            first[size_t(i)] = s;
            offset[size_t(i)] = int32_t(weight.size());
            for (; s < from && s < b; ++s) {
                const double lo = std::max(a, double(s)), hi = std::min(b, double(s + 1));
                if (hi > lo)
                    weight.push_back(float((hi - lo) / (b - a)));
                else if (weight.size() == size_t(offset[size_t(i)]))
                    first[size_t(i)] = s + 1;
            }
        }
        offset[size_t(to)] = int32_t(weight.size());
    }
    int32_t count(int32_t i) const { return offset[size_t(i) + 1] - offset[size_t(i)]; }
    const float* weights(int32_t i) const { return weight.data() + offset[size_t(i)]; }
};

// Reduces rows of `samples` floats per pixel. readRow(y, row) fills one source
// row of width * samples floats; writeRow(y, row) takes one output row, for
// the output rows firstRow .. endRow - 1. Each output row is summed alone, so
// bands of rows give the same values as one call.
template <class Read, class Write>
void resizeFloatRows(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight, int32_t samples,
                     int32_t firstRow, int32_t endRow, Read readRow, Write writeRow) {
    const Spans cols(width, newWidth), rows(height, newHeight);
    std::vector<float> source(size_t(width) * samples), reduced(size_t(newWidth) * samples),
        acc(size_t(newWidth) * samples);
    int32_t cached = -1;
    std::vector<float> cachedRow(reduced.size());
    for (int32_t y = firstRow; y < endRow; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* wy = rows.weights(y);
        for (int32_t k = 0; k < rows.count(y); ++k) {
            const int32_t sy = rows.first[size_t(y)] + k;
            if (sy != cached) {
                readRow(sy, source.data());
                for (int32_t x = 0; x < newWidth; ++x) {
                    const float* wx = cols.weights(x);
                    const float* in = source.data() + size_t(cols.first[size_t(x)]) * samples;
                    float* o = cachedRow.data() + size_t(x) * samples;
                    for (int32_t c = 0; c < samples; ++c) o[c] = 0.0f;
                    for (int32_t j = 0; j < cols.count(x); ++j, in += samples)
                        for (int32_t c = 0; c < samples; ++c) o[c] += wx[j] * in[c];
                }
                cached = sy;
            }
            const float w = wy[k];
            for (size_t i = 0; i < acc.size(); ++i) acc[i] += w * cachedRow[i];
        }
        writeRow(y, acc.data());
    }
}

// Interleaved 8- or 16-bit rows (strides in samples), rounded to the nearest value.
template <class T>
void resizeSamples(int32_t width, int32_t height, int64_t stride, int32_t newWidth, int32_t newHeight,
                   int64_t newStride, int32_t samples, int32_t firstRow, int32_t endRow, const T* in, T* out) {
    const size_t n = size_t(width) * samples, m = size_t(newWidth) * samples;
    const float top = float(std::numeric_limits<T>::max());
    resizeFloatRows(
        width, height, newWidth, newHeight, samples, firstRow, endRow,
        [&](int32_t y, float* row) {
            const T* s = in + y * stride;
            for (size_t i = 0; i < n; ++i) row[i] = s[i];
        },
        [&](int32_t y, const float* row) {
            T* d = out + y * newStride;
            for (size_t i = 0; i < m; ++i) d[i] = T(std::min(row[i] + 0.5f, top));
        });
}

}  // namespace

namespace vm {

int32_t resizeLdr(int32_t width, int32_t height, int64_t stride, int32_t newWidth, int32_t newHeight,
                  int64_t newStride, int32_t samples, int32_t bits, const void* source, void* destination,
                  int32_t firstRow, int32_t endRow) {
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0 || samples < 1 || samples > 4 ||
        (bits != 8 && bits != 16) || stride < int64_t(width) * samples ||
        newStride < int64_t(newWidth) * samples)
        return VM_ERR_FORMAT;
    endRow = std::min(endRow, newHeight);
    if (bits == 8)
        resizeSamples(width, height, stride, newWidth, newHeight, newStride, samples, firstRow, endRow,
                      static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination));
    else
        resizeSamples(width, height, stride, newWidth, newHeight, newStride, samples, firstRow, endRow,
                      static_cast<const uint16_t*>(source), static_cast<uint16_t*>(destination));
    return VM_OK;
}

}  // namespace vm

extern "C" int32_t downsample(int32_t width, int32_t height, int32_t rowStride, int32_t newWidth,
                              int32_t newHeight, int32_t newRowStride, int32_t samplesPerPixel, int32_t bits,
                              const void* source, void* destination) {
    return downsample_rows(width, height, rowStride, newWidth, newHeight, newRowStride, samplesPerPixel, bits, 0,
                           newHeight, source, destination);
}

extern "C" int32_t downsample_rows(int32_t width, int32_t height, int32_t rowStride, int32_t newWidth,
                                   int32_t newHeight, int32_t newRowStride, int32_t samplesPerPixel, int32_t bits,
                                   int32_t firstRow, int32_t rows, const void* source, void* destination) {
    if (!source || !destination) return VM_ERR_FORMAT;
    const int32_t first = std::max(firstRow, 0), end = std::min(newHeight, firstRow + std::max(rows, 0));
    return vm::guarded([&]() -> int32_t {
        if (bits != 32)
            return vm::resizeLdr(width, height, rowStride, newWidth, newHeight, newRowStride, samplesPerPixel,
                                 bits, source, destination, first, end);
        if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0) return VM_ERR_FORMAT;
        const uint8_t* in = static_cast<const uint8_t*>(source);
        uint8_t* out = static_cast<uint8_t*>(destination);
        const size_t w = size_t(width), nw = size_t(newWidth);
        const float* scale = vm::rgbeScale().t;
        resizeFloatRows(
            width, height, newWidth, newHeight, 3, first, end,
            [&](int32_t y, float* row) {
                const uint8_t* s = in + size_t(y) * w * 4;
                for (size_t x = 0; x < w; ++x) {
                    const float f = scale[s[3 * w + x]];
                    row[3 * x] = s[x] * f;
                    row[3 * x + 1] = s[w + x] * f;
                    row[3 * x + 2] = s[2 * w + x] * f;
                }
            },
            [&](int32_t y, const float* row) {
                uint8_t* d = out + size_t(y) * nw * 4;
                for (size_t x = 0; x < nw; ++x) {
                    const vm::RgbePixel p = vm::encodeRgbe(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
                    vm::storeRgbe(d, nw, x, p);
                }
            });
        return VM_OK;
    });
}
