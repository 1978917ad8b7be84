// Point and neighbourhood adjustments of 8/16-bit images: Laplacian sharpening,
// brightness and contrast through a tone-curve table, and the compression of
// 16-bit images to 8 bits steered by a smoothed luminance mask.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "internal.h"

namespace {

// Sample slot k (0, 1, 2) of a pixel with the given number of samples: grey
// pixels name sample 0 three times, and no slot lies beyond the pixel.
inline int slotOf(int k, int32_t channels) { return std::min(k, std::max(channels, 1) - 1); }
inline int distinctSlots(int32_t channels) { return std::min(std::max(channels, 1), 3); }

// Neighbour weights of a pixel for the 3x3 Laplacian. A neighbour outside the
// image weighs 0. With `mirrorBorders` an orthogonal neighbour counts twice
// when the image ends on the perpendicular axis (so a left-column pixel takes
// up and down twice), which keeps the border sums balanced; otherwise every
// present neighbour counts once. `centre` is the sum of the weights, so a
// uniform image is left unchanged either way.
struct Stencil {
    int up, down, left, right, upLeft, upRight, downLeft, downRight, centre;
};

Stencil borderStencil(int32_t x, int32_t y, int32_t width, int32_t height, bool mirrorBorders) {
    const bool hasL = x > 0, hasR = x < width - 1, hasU = y > 0, hasD = y < height - 1;
    const int vertical = (mirrorBorders && !(hasL && hasR)) ? 2 : 1;
    const int horizontal = (mirrorBorders && !(hasU && hasD)) ? 2 : 1;
    Stencil s{};
    s.up = hasU ? vertical : 0;
    s.down = hasD ? vertical : 0;
    s.left = hasL ? horizontal : 0;
    s.right = hasR ? horizontal : 0;
    s.upLeft = (hasU && hasL) ? 1 : 0;
    s.upRight = (hasU && hasR) ? 1 : 0;
    s.downLeft = (hasD && hasL) ? 1 : 0;
    s.downRight = (hasD && hasR) ? 1 : 0;
    s.centre = s.up + s.down + s.left + s.right + s.upLeft + s.upRight + s.downLeft + s.downRight;
    return s;
}

// v - trunc(amount * laplacian), clamped to 0..top. Written without branches
// so the row loops vectorise; the product is exact in double precision, and
// beyond +-1e9 the result saturates either way.
inline int sharpened(int v, int laplacian, double amount, int top) {
    double t = amount * static_cast<double>(laplacian);
    t = t < -1e9 ? -1e9 : t;
    t = t > 1e9 ? 1e9 : t;
    const int r = v - static_cast<int>(t);
    return r < 0 ? 0 : (r > top ? top : r);
}

// Writes the rows firstRow .. endRow - 1 of dest; each reads only its own
// and its two neighbouring source rows, so bands of rows can be sharpened
// apart with the same result.
template <class T>
void laplacianSharpen(double amount, int32_t width, int32_t height, int32_t stride, int32_t channels,
                      const T* source, T* dest, bool mirrorBorders, int top, int32_t firstRow, int32_t endRow) {
    if (!std::isfinite(amount)) amount = 0.0;
    const size_t step = static_cast<size_t>(channels), rowStep = static_cast<size_t>(stride);
    const int slots = distinctSlots(channels);
    auto at = [&](int32_t x, int32_t y) { return static_cast<size_t>(y) * rowStep + static_cast<size_t>(x) * step; };

    auto borderPixel = [&](int32_t x, int32_t y) {
        const Stencil w = borderStencil(x, y, width, height, mirrorBorders);
        const size_t c = at(x, y);
        const ptrdiff_t L = -static_cast<ptrdiff_t>(step), R = static_cast<ptrdiff_t>(step);
        const ptrdiff_t U = -static_cast<ptrdiff_t>(rowStep), D = static_cast<ptrdiff_t>(rowStep);
        for (int k = 0; k < slots; ++k) {
            const T* p = source + c + k;
            auto n = [&](int weight, ptrdiff_t off) { return weight ? int64_t(weight) * p[off] : int64_t(0); };
            const int64_t sum = n(w.up, U) + n(w.down, D) + n(w.left, L) + n(w.right, R) + n(w.upLeft, U + L) +
                                n(w.upRight, U + R) + n(w.downLeft, D + L) + n(w.downRight, D + R);
            dest[c + k] = static_cast<T>(sharpened(p[0], static_cast<int>(sum - int64_t(w.centre) * p[0]), amount, top));
        }
    };

    for (int32_t y = firstRow; y < endRow; ++y) {
        const bool borderRow = y == 0 || y == height - 1;
        if (borderRow || width < 3) {
            for (int32_t x = 0; x < width; ++x) borderPixel(x, y);
            continue;
        }
        borderPixel(0, y);
        const T* up = source + at(0, y - 1);
        const T* mid = source + at(0, y);
        const T* down = source + at(0, y + 1);
        T* out = dest + at(0, y);
        const size_t end = static_cast<size_t>(width - 1) * step;
        if (slots == channels) {  // every sample of the row's inside is a pixel sample
            for (size_t j = step; j < end; ++j) {
                const int sum = up[j - step] + up[j] + up[j + step] + mid[j - step] + mid[j + step] +
                                down[j - step] + down[j] + down[j + step];
                out[j] = static_cast<T>(sharpened(mid[j], sum - 8 * mid[j], amount, top));
            }
            borderPixel(width - 1, y);
            continue;
        }
        for (size_t i = step; i < end; i += step) {
            for (int k = 0; k < slots; ++k) {
                const size_t j = i + k;
                const int sum = up[j - step] + up[j] + up[j + step] + mid[j - step] + mid[j + step] +
                                down[j - step] + down[j] + down[j + step];
                out[j] = static_cast<T>(sharpened(mid[j], sum - 8 * mid[j], amount, top));
            }
        }
        borderPixel(width - 1, y);
    }
}

// Tone curve of lumcontr through (0,0), (q(1+d), q(1-d)), (q(3-d), q(3+d)),
// (top, top), sampled into a table of top + 1 entries. d is held within
// [-1, 1] so every point lies inside the sample range and the points stay in
// order; at |d| = 1 the curve reaches its limit (a threshold, or a flat grey).
std::vector<int32_t> toneCurve(float d, int32_t q, int32_t top) {
    if (!(d == d)) d = 0.0f;
    d = std::max(-1.0f, std::min(1.0f, d));
    auto coord = [top](float v) { return std::max(0, std::min(top, static_cast<int32_t>(v))); };
    const float qf = static_cast<float>(q);
    const int32_t px[4] = {0, coord(qf * (1.0f + d)), coord(qf * (3.0f - d)), top};
    const int32_t py[4] = {0, coord(qf * (1.0f - d)), coord(qf * (3.0f + d)), top};
    std::vector<int32_t> table(static_cast<size_t>(top) + 1, 0);
    for (int s = 0; s < 3; ++s) {
        const int32_t x0 = px[s], x1 = px[s + 1];
        if (x1 <= x0) continue;
        const float slope = static_cast<float>(py[s + 1] - py[s]) / static_cast<float>(x1 - x0);
        const float intercept = static_cast<float>(py[s]) - static_cast<float>(x0) * slope;
        for (int32_t i = x0; i < x1; ++i) {
            const float v = slope * static_cast<float>(i) + intercept;
            table[i] = std::max(0, std::min(top, static_cast<int32_t>(v)));
        }
    }
    table[top] = top;
    return table;
}

template <class T>
void applyCurve(const std::vector<int32_t>& curve, int64_t offset, int32_t width, int32_t height, int32_t stride,
                int32_t channels, T* image) {
    // Brightness folded into the table: one lookup per sample.
    const int64_t top = static_cast<int64_t>(curve.size()) - 1;
    std::vector<T> lut(curve.size());
    for (int64_t v = 0; v <= top; ++v) lut[v] = static_cast<T>(curve[std::max<int64_t>(0, std::min(top, v + offset))]);
    const int slots = distinctSlots(channels);
    for (int32_t y = 0; y < height; ++y) {
        T* p = image + static_cast<size_t>(y) * stride;
        if (slots == channels) {
            const size_t n = static_cast<size_t>(width) * channels;
            for (size_t i = 0; i < n; ++i) p[i] = lut[p[i]];
        } else {
            for (int32_t x = 0; x < width; ++x, p += channels)
                for (int k = 0; k < slots; ++k) p[k] = lut[p[k]];
        }
    }
}

// Truncating mean of a box of at most 17 mask values. Division in single
// precision is exact here (sums below 2^13, at least 1/17 from the next
// integer) and, unlike integer division, vectorises.
inline uint8_t boxMean(int32_t sum, int32_t count) {
    return static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(sum) / static_cast<float>(count)));
}

// Compression of a w x h part of a 16-bit image (top-left pixel `source`) into
// an 8-bit image: a luminance mask, box-smoothed over 17 x 17, mixes the plain
// high byte (bright areas) with the power curve v^e (dark areas). Only the
// output rows firstRow .. endRow - 1 are written; the mask is made for them
// and the 8 rows either side, so bands of rows give the same bytes as the
// whole part at once (the sums are whole numbers).
void compress16(int32_t a, int32_t w, int32_t h, int32_t sourceStride, int32_t destStride, int32_t channels,
                const uint16_t* source, uint8_t* dest, int32_t firstRow, int32_t endRow) {
    if (firstRow >= endRow) return;
    const int s0 = slotOf(0, channels), s1 = slotOf(1, channels), s2 = slotOf(2, channels);
    const size_t step = static_cast<size_t>(std::max(channels, 1));
    const size_t W = static_cast<size_t>(w);

    // Power curve for every 16-bit value, built once.
    const double e = a * 0.01 + 0.5;
    std::vector<uint8_t> curve(65536);
    for (int v = 0; v < 65536; ++v) {
        const double p = std::pow(static_cast<double>(v), e);
        curve[v] = p >= 255.0 ? 255 : (p > 0.0 ? static_cast<uint8_t>(static_cast<int>(p)) : 0);
    }

    // Mask rows, each smoothed horizontally into the plane. A box covers the
    // positions 1..w-1 within 8 of the pixel; where it covers none (a part one
    // pixel wide) the pixel keeps its own value.
    const int32_t planeFirst = std::max(0, firstRow - 8), planeEnd = std::min(h, endRow + 8);
    std::vector<uint8_t> planeRows(W * static_cast<size_t>(planeEnd - planeFirst));
    // Row y of the mask plane, for planeFirst <= y < planeEnd.
    auto planeRow = [&](int32_t y) { return planeRows.data() + static_cast<size_t>(y - planeFirst) * W; };
    std::vector<uint8_t> maskRow(W);
    std::vector<int32_t> prefix(W + 1);
    for (int32_t y = planeFirst; y < planeEnd; ++y) {
        const uint16_t* row = source + static_cast<size_t>(y) * sourceStride;
        for (size_t x = 0; x < W; ++x) {
            const uint16_t* p = row + x * step;
            const float lum = 0.3086f * static_cast<float>(p[s0] >> 8) + 0.6094f * static_cast<float>(p[s1] >> 8) +
                              0.082f * static_cast<float>(p[s2] >> 8);
            const int m = static_cast<int>((static_cast<float>(static_cast<int>(lum)) - 68.0f) * 1.15f + 128.0f);
            maskRow[x] = vm::clampByteU8(m);
        }
        prefix[0] = 0;
        for (size_t x = 0; x < W; ++x) prefix[x + 1] = prefix[x] + maskRow[x];
        uint8_t* out = planeRow(y);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t lo = std::max(1, x - 8), hi = std::min(w - 1, x + 8);
            out[x] = lo > hi ? maskRow[x] : boxMean(prefix[hi + 1] - prefix[lo], hi - lo + 1);
        }
    }

    // Vertical box with running column sums over rows lo..hi, then the mix.
    std::vector<int32_t> columnSum(W, 0);
    std::vector<uint8_t> smooth(W);
    int32_t lo = std::max(1, firstRow - 8), hi = lo - 1;  // rows currently summed: none
    for (int32_t y = firstRow; y < endRow; ++y) {
        const int32_t wantLo = std::max(1, y - 8), wantHi = std::min(h - 1, y + 8);
        while (hi < wantHi) {
            ++hi;
            const uint8_t* r = planeRow(hi);
            for (size_t x = 0; x < W; ++x) columnSum[x] += r[x];
        }
        while (lo < wantLo) {
            const uint8_t* r = planeRow(lo);
            for (size_t x = 0; x < W; ++x) columnSum[x] -= r[x];
            ++lo;
        }
        if (wantLo > wantHi) {
            std::copy_n(planeRow(y), W, smooth.data());
        } else {
            const int32_t count = wantHi - wantLo + 1;
            for (size_t x = 0; x < W; ++x) smooth[x] = boxMean(columnSum[x], count);
        }

        const uint16_t* row = source + static_cast<size_t>(y) * sourceStride;
        uint8_t* out = dest + static_cast<size_t>(y) * destStride;
        const int slots = distinctSlots(channels);
        for (size_t x = 0; x < W; ++x) {
            const float g = static_cast<float>(smooth[x]) / 255.0f;
            const float rest = 1.0f - g;
            const uint16_t* p = row + x * step;
            uint8_t* o = out + x * step;
            for (int k = 0; k < slots; ++k) {
                const uint16_t v = p[k];
                float mixed = static_cast<float>(v >> 8) * g + rest * static_cast<float>(curve[v]);
                mixed = mixed < 0.0f ? 0.0f : (mixed > 255.0f ? 255.0f : mixed);
                o[k] = static_cast<uint8_t>(static_cast<int>(mixed));
            }
        }
    }
}

}  // namespace

extern "C" {

int32_t sharpen(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels, const uint8_t* source,
                uint8_t* dest) {
    return sharpen_rows(amount, width, height, stride, channels, 0, height, source, dest);
}

int32_t sharpen_rows(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels, int32_t firstRow,
                     int32_t rows, const uint8_t* source, uint8_t* dest) {
    if (channels == 1) return 1;
    const int32_t endRow = std::min(height, firstRow + std::max(rows, 0));
    laplacianSharpen(static_cast<double>(amount), width, height, stride, channels, source, dest, true, 255,
                     std::max(firstRow, 0), endRow);
    return height;
}

int32_t sharp16(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels, const uint16_t* source,
                uint16_t* dest) {
    return sharp16_rows(amount, width, height, stride, channels, 0, height, source, dest);
}

int32_t sharp16_rows(float amount, int32_t width, int32_t height, int32_t stride, int32_t channels, int32_t firstRow,
                     int32_t rows, const uint16_t* source, uint16_t* dest) {
    const int32_t endRow = std::min(height, firstRow + std::max(rows, 0));
    laplacianSharpen(static_cast<double>(amount), width, height, stride, channels, source, dest, false, 65535,
                     std::max(firstRow, 0), endRow);
    return height;
}

int32_t lumcontr(float contrast, int32_t brightness, int32_t bits, int32_t width, int32_t height, int32_t stride,
                 int32_t channels, void* image) {
    if (bits != 8 && bits != 16) return height;
    return vm::guarded([&] {
        if (bits == 8)
            applyCurve(toneCurve(contrast, 64, 255), brightness, width, height, stride, channels,
                       static_cast<uint8_t*>(image));
        else
            applyCurve(toneCurve(contrast, 16384, 65535), int64_t(256) * brightness, width, height, stride, channels,
                       static_cast<uint16_t*>(image));
        return height;
    });
}

int32_t comp16qv(int32_t a, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t sourceStride, int32_t destStride,
                 int32_t channels, const uint16_t* source, uint8_t* dest) {
    if (w <= 0 || h <= 0) return y0 + std::max(h, 0);
    return vm::guarded([&] {
        const uint16_t* corner =
            source + static_cast<size_t>(y0) * sourceStride + static_cast<size_t>(x0) * std::max(channels, 1);
        compress16(a, w, h, sourceStride, destStride, channels, corner, dest, 0, h);
        return y0 + h;
    });
}

int32_t comp16(int32_t a, int32_t width, int32_t height, int32_t stride, int32_t channels, const uint16_t* source,
               uint8_t* dest) {
    return comp16_rows(a, width, height, stride, channels, 0, height, source, dest);
}

int32_t comp16_rows(int32_t a, int32_t width, int32_t height, int32_t stride, int32_t channels, int32_t firstRow,
                    int32_t rows, const uint16_t* source, uint8_t* dest) {
    if (width <= 0 || height <= 0) return std::max(height, 0);
    return vm::guarded([&] {
        compress16(a, width, height, stride, stride, channels, source, dest, std::max(firstRow, 0),
                   std::min(height, firstRow + std::max(rows, 0)));
        return height;
    });
}

}  // extern "C"
