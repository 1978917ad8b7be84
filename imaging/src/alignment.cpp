// Alignment of a bracket by whole-pixel shifts found on pyramids of
// median-threshold bitmaps, and the cost functions, resamplers and reference
// pickers that the interactive alignment windows build their search on.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "alignment_internal.h"
#include "internal.h"
#include "vm_thread_sanitizer.h"

namespace vm::alignment {

namespace {

// Luminance weights of the alignment family, applied to slots 0, 1, 2.
constexpr int kWeight0 = 54, kWeight1 = 183, kWeight2 = 19;

// Fitting a count moves it in 5 % steps; from any start it either lands in
// range, stalls or jumps across well within this many steps.
constexpr int kMaxFitSteps = 4096;

// The pixel loops are also built for AVX2 and picked at load time: stride-3
// byte loads vectorise well only with byte shuffles (clang cannot clone templates).
// Not under ThreadSanitizer: the load-time pick would run before it has started.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !VM_THREAD_SANITIZER
#define VM_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VM_PIXEL_LOOP
#endif

inline int byteOf(uint8_t s) { return s; }
inline int byteOf(uint16_t s) { return s >> 8; }

template <class Sample>
inline int luminance(const Sample* p) {
    return (kWeight0 * byteOf(p[0]) + kWeight1 * byteOf(p[1]) + kWeight2 * byteOf(p[2])) >> 8;
}

// Luminance of n pixels into out. The weighted sum of three bytes stays below
// 65536, so the fixed-channel loops run in 16-bit lanes once vectorised.
template <int Channels, class Sample>
VM_PIXEL_LOOP void luminanceRunFixed(const Sample* __restrict in, size_t n, uint8_t* __restrict out) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t y = static_cast<uint16_t>(kWeight0 * byteOf(in[Channels * i]) +
                                                 kWeight1 * byteOf(in[Channels * i + 1]) +
                                                 kWeight2 * byteOf(in[Channels * i + 2]));
        out[i] = static_cast<uint8_t>(y >> 8);
    }
}

template <class Sample>
void luminanceRun(const Sample* in, size_t n, int channels, uint8_t* out) {
    if (channels == 3) return luminanceRunFixed<3>(in, n, out);
    if (channels == 4) return luminanceRunFixed<4>(in, n, out);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(luminance(in + i * channels));
}

// Counts in four interleaved tables so that runs of equal levels do not wait
// on each other's increments.
template <class Sample>
void luminanceHistogram(const Sample* image, int32_t width, int32_t height, int channels,
                        Histogram& histogram) {
    std::vector<uint8_t> row(static_cast<size_t>(width));
    std::vector<uint32_t> tables(4 * 256, 0);
    histogram.fill(0);
    const size_t rowSamples = static_cast<size_t>(width) * channels;
    const int32_t rowsPerFold = std::max<int32_t>(1, (1 << 30) / width);
    int32_t rowsSinceFold = 0;
    for (int32_t y = 0; y < height; ++y) {
        luminanceRun(image + y * rowSamples, static_cast<size_t>(width), channels, row.data());
        size_t i = 0;
        for (; i + 4 <= row.size(); i += 4) {
            ++tables[row[i]];
            ++tables[256 + row[i + 1]];
            ++tables[512 + row[i + 2]];
            ++tables[768 + row[i + 3]];
        }
        for (; i < row.size(); ++i) ++tables[row[i]];
        // Fold into the 64-bit histogram before a 32-bit count could overflow.
        if (++rowsSinceFold == rowsPerFold || y + 1 == height) {
            for (int t = 0; t < 4; ++t)
                for (int l = 0; l < 256; ++l) histogram[l] += tables[t * 256 + l];
            std::fill(tables.begin(), tables.end(), 0u);
            rowsSinceFold = 0;
        }
    }
}

// One bit per pixel, most significant bit first; only whole bytes of a row
// carry pixels, the bits of a last partial byte stay 0.
VM_PIXEL_LOOP void writeBitmap(const uint8_t* plane, int32_t width, int32_t height, int threshold, uint8_t* out) {
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    const size_t wholeBytes = static_cast<size_t>(width) / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = plane + static_cast<size_t>(y) * width;
        uint8_t* bits = out + static_cast<size_t>(y) * rowBytes;
        for (size_t b = 0; b < wholeBytes; ++b) {
            const uint8_t* px = row + 8 * b;
            unsigned v = 0;
            for (int k = 0; k < 8; ++k) v = (v << 1) | (px[k] > threshold ? 1u : 0u);
            bits[b] = static_cast<uint8_t>(v);
        }
        if (wholeBytes < rowBytes) bits[wholeBytes] = 0;
    }
}

// Halves a luminance plane with a 3x3 kernel centred on the odd pixels; the
// last column and row use their own (uneven) border weights.
VM_PIXEL_LOOP void reducePlane(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
    const int32_t w2 = width / 2, h2 = height / 2;
    if (w2 < 1 || h2 < 1) return;
    auto put = [](int sum) { return static_cast<uint8_t>(std::min(sum >> 8, 255)); };
    for (int32_t j = 0; j < h2; ++j) {
        const size_t cy = 2 * static_cast<size_t>(j) + 1;
        const uint8_t* up = src + (cy - 1) * width;
        const uint8_t* mid = src + cy * width;
        uint8_t* out = dst + static_cast<size_t>(j) * w2;
        const int32_t last = w2 - 1;
        if (j < h2 - 1) {
            const uint8_t* down = src + (cy + 1) * width;
            for (int32_t i = 0; i < last; ++i) {
                const size_t c = 2 * static_cast<size_t>(i) + 1;
                out[i] = put(64 * mid[c] + 32 * (mid[c - 1] + mid[c + 1] + up[c] + down[c]) +
                             16 * (up[c - 1] + up[c + 1] + down[c - 1] + down[c + 1]));
            }
            const size_t c = 2 * static_cast<size_t>(last) + 1;
            out[last] = put(85 * mid[c] + 43 * (mid[c - 1] + up[c] + down[c]) +
                            21 * (up[c - 1] + down[c - 1]));
        } else {
            for (int32_t i = 0; i < last; ++i) {
                const size_t c = 2 * static_cast<size_t>(i) + 1;
                out[i] = put(83 * mid[c] + 43 * (mid[c - 1] + mid[c + 1] + up[c]) +
                             21 * (up[c - 1] + up[c + 1]));
            }
            const size_t c = 2 * static_cast<size_t>(last) + 1;
            out[last] = put(113 * mid[c] + 57 * (mid[c - 1] + up[c]) + 16 * up[c - 1]);
        }
    }
}

// Fills the bitmap pyramid of one image thresholded at the level of count in
// its own histogram, so both images of a pair get the same share of set bits.
// Returns that level.
template <class Sample>
int buildThresholdBitmaps(const Sample* image, int32_t width, int32_t height, int channels,
                          const Histogram& histogram, int64_t count,
                          const std::vector<Level>& levels, uint8_t* plane, uint8_t* reduction,
                          uint8_t* bitmaps) {
    luminanceRun(image, static_cast<size_t>(width) * height, channels, plane);
    const int threshold = levelOfCount(histogram, count);
    uint8_t* current = plane;
    uint8_t* next = reduction;
    for (size_t l = 0; l < levels.size(); ++l) {
        if (l > 0) {
            reducePlane(current, levels[l - 1].width, levels[l - 1].height, next);
            std::swap(current, next);
        }
        writeBitmap(current, levels[l].width, levels[l].height, threshold, bitmaps + levels[l].offset);
    }
    return threshold;
}

struct Shift {
    int32_t x = 0;
    int32_t y = 0;
};

struct Step {
    int x = 0;
    int y = 0;
};

// The best of nine candidate steps, cost[1 + dy][1 + dx]. A candidate no
// better than staying put (nine equal counts on a uniform image, or a
// repeating pattern) leaves the level unmoved. Beside a straight edge the
// steps along it cost the same, give or take the few bits the image border
// changes; the first of the scan would let the shift drift along the edge
// level after level. So among the moves within a hair of the best, the one
// whose neighbourhood is cheapest wins: the middle of the valley.
Step bestStep(const int64_t (&cost)[3][3]) {
    int64_t best = cost[0][0];
    for (const auto& row : cost)
        for (int64_t c : row) best = std::min(best, c);
    if (cost[1][1] == best) return Step{};
    const int64_t nearBest = best + best / 128;
    Step chosen;
    int64_t chosenSum = 0, chosenCount = 1;
    bool first = true;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            if (cost[y][x] > nearBest || (x == 1 && y == 1)) continue;
            int64_t sum = cost[y][x], count = 1;
            const int near[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : near) {
                if (n[0] < 0 || n[0] > 2 || n[1] < 0 || n[1] > 2) continue;
                sum += cost[n[1]][n[0]];
                ++count;
            }
            // Means compared without division: sum / count < chosenSum / chosenCount.
            if (first || sum * chosenCount < chosenSum * count) {
                chosen = Step{x - 1, y - 1};
                chosenSum = sum;
                chosenCount = count;
                first = false;
            }
        }
    }
    return chosen;
}

// Coarse to fine: at each level the best of the nine one-pixel steps around
// the carried shift is taken, then the shift doubles for the next level.
Shift searchShift(const uint8_t* reference, const uint8_t* moving, const std::vector<Level>& levels,
                  std::vector<uint8_t>& rowScratch) {
    int32_t sx = 0, sy = 0;
    for (size_t l = levels.size(); l-- > 0;) {
        const Level& level = levels[l];
        const Window window = commonWindow(level, sx, sy);
        int64_t cost[3][3];
        for (int ay = -1; ay <= 1; ++ay)
            for (int ax = -1; ax <= 1; ++ax)
                cost[ay + 1][ax + 1] =
                    countDifferencesInside(reference, moving, level, sx + ax, sy + ay, window, rowScratch);
        const Step step = bestStep(cost);
        sx = 2 * (sx + step.x);
        sy = 2 * (sy + step.y);
    }
    return Shift{sx / 2, sy / 2};
}

inline uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Portable bit count; the builtin becomes a library call without a
// hardware popcount target.
inline int popcount64(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

// Moves image k of the stack to its new place and size: output (x, y) takes
// source (x + dx, y + dy), white where that lies outside. dx, dy >= 0 and the
// new images are never larger, so each row's destination lies at or before
// its source and the move can run in place, image by image, row by row.
template <class Sample>
void shiftImagesInPlace(Sample* stack, int32_t n, int32_t width, int32_t height, int channels,
                        int32_t newWidth, int32_t newHeight, const std::vector<int64_t>& dxs,
                        const std::vector<int64_t>& dys, Sample white) {
    const size_t oldImage = static_cast<size_t>(width) * height * channels;
    const size_t newImage = static_cast<size_t>(newWidth) * newHeight * channels;
    const size_t newRow = static_cast<size_t>(newWidth) * channels;
    for (int32_t k = 0; k < n; ++k) {
        const Sample* src = stack + k * oldImage;
        Sample* dst = stack + k * newImage;
        const int64_t dx = dxs[k], dy = dys[k];
        const int64_t inside = std::clamp<int64_t>(width - dx, 0, newWidth);
        for (int32_t y = 0; y < newHeight; ++y) {
            Sample* d = dst + y * newRow;
            const int64_t sy = y + dy;
            size_t copied = 0;
            if (sy < height && inside > 0) {
                const Sample* s = src + (static_cast<size_t>(sy) * width + static_cast<size_t>(dx)) * channels;
                copied = static_cast<size_t>(inside) * channels;
                if (s != d) std::memmove(d, s, copied * sizeof(Sample));
            }
            std::fill(d + copied, d + newRow, white);
        }
    }
}

template <class Sample>
int32_t alignStack(int32_t n, int32_t width, int32_t height, int32_t channels, int32_t* sizeRecord,
                   Sample* stack) {
    const size_t pixels = static_cast<size_t>(width) * height;
    const size_t imageSamples = pixels * channels;
    const int64_t pixelCount = static_cast<int64_t>(pixels);
    const int64_t c17 = static_cast<int64_t>(0.17 * static_cast<double>(pixelCount));
    const int64_t c50 = static_cast<int64_t>(0.5 * static_cast<double>(pixelCount));
    const int64_t c95 = static_cast<int64_t>(0.95 * static_cast<double>(pixelCount));

    std::vector<Histogram> histograms(n);
    std::vector<int64_t> counts(n), keys(n);
    for (int32_t k = 0; k < n; ++k) {
        luminanceHistogram(stack + k * imageSamples, width, height, channels, histograms[k]);
        const int median = levelOfCount(histograms[k], c50);
        counts[k] = thresholdCount(histograms[k], pixelCount);
        // Very dark images sort below all others, by their 95th percentile.
        keys[k] = median > 4 ? 256 * median : levelOfCount(histograms[k], c95);
    }
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return keys[a] > keys[b]; });

    const std::vector<Level> levels = pyramidGeometry(width, height, pyramidLevels(width));
    const size_t bitmapBytes = pyramidBytes(levels);
    struct Pyramid {
        std::vector<uint8_t> bits;
        int32_t image = -1;
        int64_t count = -1;
    };
    Pyramid pyramids[2];
    pyramids[0].bits.resize(bitmapBytes);
    pyramids[1].bits.resize(bitmapBytes);
    std::vector<uint8_t> plane(pixels);
    std::vector<uint8_t> reduction(static_cast<size_t>(width / 2) * (height / 2));
    std::vector<uint8_t> rowScratch;

    auto ensure = [&](Pyramid& p, int32_t image, int64_t count) {
        if (p.image == image && p.count == count) return;
        buildThresholdBitmaps(stack + image * imageSamples, width, height, channels, histograms[image],
                              count, levels, plane.data(), reduction.data(), p.bits.data());
        p.image = image;
        p.count = count;
    };

    // order[1] is the anchor; each next image is aligned to its neighbour in
    // the order and inherits that neighbour's shift.
    std::vector<Shift> shifts(n);
    int64_t previousCount = -1;
    for (int32_t e = 1; e < n; ++e) {
        const int32_t ref = order[e - 1], mov = order[e];
        int64_t t;
        if (e == 1) {
            t = counts[order[0]];
            if (counts[order[0]] != c17 && counts[order[1]] != c50) t = counts[order[1]];
            t = fitThresholdCount(histograms[order[1]], t);
        } else {
            t = counts[mov];
            if (counts[ref] != c50) t = counts[ref];
            if (e > 2 || t != previousCount) t = fitThresholdCount(histograms[ref], t);
        }
        previousCount = t;
        const int r = (pyramids[1].image == ref && pyramids[1].count == t) ? 1 : 0;
        ensure(pyramids[r], ref, t);
        ensure(pyramids[1 - r], mov, t);
        Shift s = searchShift(pyramids[r].bits.data(), pyramids[1 - r].bits.data(), levels, rowScratch);
        if (e == 1) {
            shifts[mov] = s;
        } else {
            shifts[mov].x = s.x + shifts[ref].x;
            shifts[mov].y = s.y + shifts[ref].y;
        }
    }

    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const Shift& s : shifts) {
        minX = std::min<int64_t>(minX, s.x);
        maxX = std::max<int64_t>(maxX, s.x);
        minY = std::min<int64_t>(minY, s.y);
        maxY = std::max<int64_t>(maxY, s.y);
    }
    int64_t newWidth = width - (maxX - minX), newHeight = height - (maxY - minY);
    // A chain of shifts that leaves no common area keeps the full size rather
    // than producing empty images.
    if (sizeRecord[0] == 1 || newWidth < 1 || newHeight < 1) {
        newWidth = width;
        newHeight = height;
    }
    std::vector<int64_t> dxs(n), dys(n);
    for (int32_t k = 0; k < n; ++k) {
        dxs[k] = shifts[k].x - minX;
        dys[k] = shifts[k].y - minY;
    }
    const Sample white = sizeof(Sample) == 1 ? Sample(255) : Sample(65535);
    shiftImagesInPlace(stack, n, width, height, channels, static_cast<int32_t>(newWidth),
                       static_cast<int32_t>(newHeight), dxs, dys, white);
    sizeRecord[0] = static_cast<int32_t>(newWidth);
    sizeRecord[1] = static_cast<int32_t>(newHeight);
    return static_cast<int32_t>((maxX - minX) + (maxY - minY));
}

// Channel slots of a pixel: the first three samples when there are three or
// more, otherwise sample 0 three times (never a neighbour's samples).
struct Slots {
    size_t a, b, c;
};
inline Slots slotsFor(int32_t samplesPerPixel) {
    return samplesPerPixel >= 3 ? Slots{0, 1, 2} : Slots{0, 0, 0};
}

// Mapping of a reference position into the moving image.
struct Translation {
    int64_t dx, dy;
    bool operator()(int64_t x, int64_t y, int64_t& X, int64_t& Y) const {
        X = x + dx;
        Y = y + dy;
        return true;
    }
};

struct Rotation {
    int64_t dx, dy, cx, cy;
    double cosA, sinA;
    Rotation(int32_t dx_, int32_t dy_, int32_t cx_, int32_t cy_, float angle)
        : dx(dx_), dy(dy_), cx(cx_), cy(cy_), cosA(std::cos(double(angle))), sinA(std::sin(double(angle))) {}
    bool operator()(int64_t x, int64_t y, int64_t& X, int64_t& Y) const {
        const float u = static_cast<float>(x - cx), v = static_cast<float>(y - cy);
        const double fx = std::trunc(cosA * u + sinA * v), fy = std::trunc(cosA * v - sinA * u);
        constexpr double kLimit = 9.0e15;  // beyond any image; keeps the casts defined
        if (!(std::fabs(fx) < kLimit && std::fabs(fy) < kLimit)) return false;
        X = dx + cx + static_cast<int64_t>(fx);
        Y = dy + cy + static_cast<int64_t>(fy);
        return true;
    }
};

// A moving image is addressable when its rows hold its pixels.
bool layoutHolds(int32_t width, int32_t height, int32_t stride, int32_t samplesPerPixel) {
    return width > 0 && height > 0 && samplesPerPixel > 0 &&
           static_cast<int64_t>(stride) >= static_cast<int64_t>(width) * samplesPerPixel;
}

// Sum of |product of the three sample differences| over a sparse grid of the
// compare rectangle. The product is formed in 64 bits: three 16-bit
// differences need up to 49 bits.
template <class Sample, class Map>
int32_t sampleCost(const int32_t* rect, const int32_t* zone, int32_t refStride, int32_t refSpp,
                   const Sample* reference, int32_t width, int32_t height, int32_t stride, int32_t spp,
                   const Sample* image, float* sum, const Map& map) {
    float total = 0.0f;
    int32_t taken = 0;
    if (refStride > 0 && refSpp > 0 && layoutHolds(width, height, stride, spp)) {
        const Slots rs = slotsFor(refSpp), ms = slotsFor(spp);
        const int64_t x0 = rect[0], x1 = rect[1], y0 = rect[2], y1 = rect[3];
        // The step is at least 1 so that small rectangles are sampled densely
        // instead of never advancing.
        const int64_t gx = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(x1 - x0) * 0.006));
        const int64_t gy = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(y1 - y0) * 0.006));
        for (int64_t y = y0; y < y1; y += gy) {
            if (y < 0) continue;
            for (int64_t x = x0; x < x1; x += gx) {
                // Reference positions left of or past its rows are not in the image.
                if (x < 0 || x * refSpp + static_cast<int64_t>(rs.c) >= refStride) continue;
                if (zone && zone[0] < x && x < zone[1] && zone[2] < y && y < zone[3]) continue;
                int64_t X, Y;
                if (!map(x, y, X, Y) || X < 0 || X >= width || Y < 0 || Y >= height) continue;
                const Sample* r = reference + y * refStride + x * refSpp;
                const Sample* m = image + Y * stride + X * spp;
                const int64_t p = (int64_t(r[rs.a]) - m[ms.a]) * (int64_t(r[rs.b]) - m[ms.b]) *
                                  (int64_t(r[rs.c]) - m[ms.c]);
                total += static_cast<float>(p < 0 ? -p : p);
                ++taken;
            }
        }
    }
    *sum = total;
    return taken;
}

template <class Map>
int32_t sampleCostByBits(int32_t bits, const int32_t* rect, const int32_t* zone, int32_t refStride,
                         int32_t refSpp, const void* reference, int32_t width, int32_t height,
                         int32_t stride, int32_t spp, const void* image, float* sum, const Map& map) {
    if (bits == 8)
        return sampleCost(rect, zone, refStride, refSpp, static_cast<const uint8_t*>(reference), width,
                          height, stride, spp, static_cast<const uint8_t*>(image), sum, map);
    if (bits == 16)
        return sampleCost(rect, zone, refStride, refSpp, static_cast<const uint16_t*>(reference), width,
                          height, stride, spp, static_cast<const uint16_t*>(image), sum, map);
    *sum = 0.0f;
    return 0;
}

template <class Sample>
inline void copyPixel(const Sample* s, Slots ss, Sample* d, Slots ds) {
    d[ds.a] = s[ss.a];
    d[ds.b] = s[ss.b];
    d[ds.c] = s[ss.c];
}

template <class Sample>
inline void whitePixel(Sample* d, Slots ds, Sample white) {
    d[ds.a] = white;
    d[ds.b] = white;
    d[ds.c] = white;
}

// Destination slots follow the destination's sample count, but the buffer
// has the source's layout, so three slots are written only where it has them.
inline Slots destinationSlots(int32_t spp, int32_t destinationSpp) {
    return slotsFor(std::min(spp, destinationSpp));
}

template <class Sample>
void translateImage(int64_t dx, int64_t dy, int32_t width, int32_t height, int32_t stride, int32_t spp,
                    int32_t destinationSpp, const Sample* source, Sample* destination, Sample white,
                    int64_t first, int64_t end) {
    const Slots ss = slotsFor(spp), ds = destinationSlots(spp, destinationSpp);
    const int64_t xBegin = std::clamp<int64_t>(-dx, 0, width);
    const int64_t xEnd = std::clamp<int64_t>(width - dx, xBegin, width);
    for (int64_t y = first; y < end; ++y) {
        Sample* d = destination + y * stride;
        const int64_t sy = y + dy;
        if (sy < 0 || sy >= height) {
            for (int64_t x = 0; x < width; ++x) whitePixel(d + x * spp, ds, white);
            continue;
        }
        const Sample* s = source + sy * stride + dx * spp;
        for (int64_t x = 0; x < xBegin; ++x) whitePixel(d + x * spp, ds, white);
        for (int64_t x = xBegin; x < xEnd; ++x) copyPixel(s + x * spp, ss, d + x * spp, ds);
        for (int64_t x = xEnd; x < width; ++x) whitePixel(d + x * spp, ds, white);
    }
}

template <class Sample>
void rotateImage(const Rotation& map, int32_t width, int32_t height, int32_t stride, int32_t spp,
                 int32_t destinationSpp, const Sample* source, Sample* destination, Sample white,
                 int64_t first, int64_t end) {
    const Slots ss = slotsFor(spp), ds = destinationSlots(spp, destinationSpp);
    for (int64_t y = first; y < end; ++y) {
        Sample* d = destination + y * stride;
        for (int64_t x = 0; x < width; ++x) {
            int64_t X, Y;
            if (map(x, y, X, Y) && X >= 0 && X < width && Y >= 0 && Y < height)
                copyPixel(source + Y * stride + X * spp, ss, d + x * spp, ds);
            else
                whitePixel(d + x * spp, ds, white);
        }
    }
}

template <class Sample>
int32_t meanBrightness(int32_t width, int32_t height, int32_t stride, int32_t spp, const Sample* image) {
    if (width <= 0 || height <= 0 || spp <= 0 || stride <= 0) return 0;
    const Slots s = slotsFor(spp);
    const int32_t stepX = width / 50 + 1, stepY = height / 50 + 1;
    float sum = 0.0f;
    int64_t sampled = 0;
    for (int64_t y = 0; y < height; y += stepY) {
        const Sample* row = image + y * stride;
        for (int64_t x = 0; x < width; x += stepX) {
            const Sample* p = row + x * spp;
            sum += static_cast<float>(byteOf(p[s.a]) + byteOf(p[s.b]) + byteOf(p[s.c]));
            ++sampled;
        }
    }
    if (sampled == 0) return 0;
    return static_cast<int32_t>(static_cast<double>(sum) / (3.0 * static_cast<double>(sampled)));
}

}  // namespace

int pyramidLevels(int32_t width) {
    if (width <= 0) return 0;
    return static_cast<int>(std::log(0.08 * width) / std::log(2.0));
}

int levelOfCount(const Histogram& histogram, int64_t count) {
    return vm::firstBinAbove(histogram.data(), 256, count);
}

int64_t thresholdCount(const Histogram& histogram, int64_t pixelCount) {
    const double p = static_cast<double>(pixelCount);
    const int median = levelOfCount(histogram, static_cast<int64_t>(0.5 * p));
    if (median > 235) return static_cast<int64_t>(0.17 * p);
    if (median < 15) return static_cast<int64_t>(0.9 * p);
    return static_cast<int64_t>(0.5 * p);
}

int64_t fitThresholdCount(const Histogram& histogram, int64_t count) {
    int level = levelOfCount(histogram, count);
    const bool startedDark = level <= 14;
    for (int step = 0; step < kMaxFitSteps; ++step) {
        if (level > 14 && level < 236) return count;
        const double factor = level <= 14 ? 1.05 : 0.95;
        const int64_t next = static_cast<int64_t>(static_cast<double>(count) * factor);
        if (next == count) return count;  // 5 % of a small count is nothing
        const int nextLevel = levelOfCount(histogram, next);
        // Jumping from one side of the range to the other means no count
        // brings the level inside (uniform or two-valued image).
        if ((startedDark && nextLevel >= 236) || (!startedDark && nextLevel <= 14)) return count;
        count = next;
        level = nextLevel;
    }
    return count;
}

std::vector<Level> pyramidGeometry(int32_t width, int32_t height, int levels) {
    std::vector<Level> out;
    size_t offset = 0;
    for (int l = 0; l < levels; ++l) {
        out.push_back(Level{width, height, offset});
        offset += (static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(height);
        width /= 2;
        height /= 2;
    }
    return out;
}

size_t pyramidBytes(const std::vector<Level>& levels) {
    if (levels.empty()) return 0;
    const Level& last = levels.back();
    return last.offset + (static_cast<size_t>(last.width) + 7) / 8 * static_cast<size_t>(last.height);
}

Window commonWindow(const Level& level, int32_t sx, int32_t sy) {
    const Window all{0, level.width, 0, level.height};
    // Only whole bytes of a bitmap row carry pixels.
    const int32_t columns = level.width / 8 * 8;
    const Window w{std::max(0, 2 - sx), std::min(columns, columns - 1 - sx), std::max(0, 2 - sy),
                   std::min(level.height, level.height - 1 - sy)};
    return (w.x0 < w.x1 && w.y0 < w.y1) ? w : all;
}

int64_t countDifferences(const uint8_t* reference, const uint8_t* moving, const Level& level, int32_t ox,
                         int32_t oy, std::vector<uint8_t>& rowScratch) {
    return countDifferencesInside(reference, moving, level, ox, oy, Window{0, level.width, 0, level.height},
                                  rowScratch);
}

VM_PIXEL_LOOP int64_t countDifferencesInside(const uint8_t* reference, const uint8_t* moving,
                                             const Level& level, int32_t ox, int32_t oy, const Window& window,
                                             std::vector<uint8_t>& scratch) {
    if (level.width <= 0 || level.height <= 0 || window.x0 >= window.x1 || window.y0 >= window.y1) return 0;
    const size_t rowBytes = (static_cast<size_t>(level.width) + 7) / 8;
    const uint8_t* refBits = reference + level.offset;
    const uint8_t* movBits = moving + level.offset;
    // Shift by q whole bytes and r bits (floor division, 0 <= r < 8).
    const int64_t q = (ox >= 0) ? ox / 8 : -((-static_cast<int64_t>(ox) + 7) / 8);
    const int r = static_cast<int>(ox - 8 * q);
    const int64_t rb = static_cast<int64_t>(rowBytes);
    const bool reachable = q >= -rb - 1 && q <= rb + 1;
    // The moving row sits in the middle of a zeroed buffer so that reads
    // before and after it give 0 without tests in the inner loop; after it
    // comes the mask of the window's columns.
    const size_t pad = rowBytes + 16;
    scratch.assign(rowBytes + 2 * pad + rowBytes + 8, 0);
    uint8_t* middle = scratch.data() + pad;
    const uint8_t* shifted = middle + q;
    uint8_t* mask = scratch.data() + rowBytes + 2 * pad;
    for (int32_t x = window.x0; x < window.x1; ++x) mask[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    int64_t total = 0;
    for (int32_t y = window.y0; y < window.y1; ++y) {
        const uint8_t* refRow = refBits + static_cast<size_t>(y) * rowBytes;
        const int64_t sy = static_cast<int64_t>(y) + oy;
        if (!reachable || sy < 1 || sy >= level.height) {  // every reference bit differs
            for (size_t b = 0; b < rowBytes; ++b) total += popcount64(refRow[b] & mask[b]);
            continue;
        }
        std::memcpy(middle, movBits + static_cast<size_t>(sy) * rowBytes, rowBytes);
        middle[0] &= 0x7F;  // column 0 of the moving bitmap never contributes
        size_t b = 0;
        for (; b + 8 <= rowBytes; b += 8) {
            const uint64_t bits = (loadBigEndian64(shifted + b) << r) |
                                  (static_cast<uint64_t>(shifted[b + 8]) >> (8 - r));
            total += popcount64((bits ^ loadBigEndian64(refRow + b)) & loadBigEndian64(mask + b));
        }
        for (; b < rowBytes; ++b) {
            const unsigned bits = ((static_cast<unsigned>(shifted[b]) << 8 | shifted[b + 1]) >> (8 - r)) & 0xFFu;
            total += popcount64((bits ^ refRow[b]) & mask[b]);
        }
    }
    return total;
}

}  // namespace vm::alignment

using namespace vm::alignment;

extern "C" {

int32_t align(int32_t imageCount, int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bits,
              int32_t* sizeRecord, void* stack) {
    // Nothing to align: fewer than two images, no three colour samples, an
    // image too narrow for one pyramid level, or an unknown depth. The
    // bracket stays as it is at its full size.
    if (imageCount < 2 || samplesPerPixel < 3 || height < 1 || pyramidLevels(width) < 1 ||
        (bits != 8 && bits != 16)) {
        sizeRecord[0] = width;
        sizeRecord[1] = height;
        return 0;
    }
    return vm::guarded([&]() -> int32_t {
        if (bits == 8)
            return alignStack(imageCount, width, height, samplesPerPixel, sizeRecord,
                              static_cast<uint8_t*>(stack));
        return alignStack(imageCount, width, height, samplesPerPixel, sizeRecord,
                          static_cast<uint16_t*>(stack));
    });
}

int32_t diffTrans(int32_t bits, int32_t dx, int32_t dy, const int32_t* rect, int32_t referenceStride,
                  int32_t referenceSamplesPerPixel, const void* reference, int32_t width, int32_t height,
                  int32_t stride, int32_t samplesPerPixel, const void* image, float* sum) {
    return sampleCostByBits(bits, rect, nullptr, referenceStride, referenceSamplesPerPixel, reference,
                            width, height, stride, samplesPerPixel, image, sum, Translation{dx, dy});
}

int32_t fdiff(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle, const int32_t* rect,
              int32_t referenceStride, int32_t referenceSamplesPerPixel, const void* reference,
              int32_t width, int32_t height, int32_t stride, int32_t samplesPerPixel, const void* image,
              float* sum) {
    return sampleCostByBits(bits, rect, nullptr, referenceStride, referenceSamplesPerPixel, reference,
                            width, height, stride, samplesPerPixel, image, sum,
                            Rotation(dx, dy, cx, cy, angle));
}

int32_t diffmov(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle,
                const int32_t* rect, const int32_t* zone, int32_t referenceStride,
                int32_t referenceSamplesPerPixel, const void* reference, int32_t width, int32_t height,
                int32_t stride, int32_t samplesPerPixel, const void* image, float* sum) {
    return sampleCostByBits(bits, rect, zone, referenceStride, referenceSamplesPerPixel, reference,
                            width, height, stride, samplesPerPixel, image, sum,
                            Rotation(dx, dy, cx, cy, angle));
}

int32_t photoTransRows(int32_t bits, int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t stride,
                       int32_t samplesPerPixel, int32_t destinationSamplesPerPixel, const void* source,
                       void* destination, int32_t firstRow, int32_t endRow) {
    if (bits != 8 && bits != 16) return 0;
    if (!layoutHolds(width, height, stride, samplesPerPixel)) return 0;
    const int32_t first = std::clamp(firstRow, 0, height);
    const int32_t end = std::clamp(endRow, first, height);
    if (bits == 8)
        translateImage<uint8_t>(dx, dy, width, height, stride, samplesPerPixel, destinationSamplesPerPixel,
                                static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), 255,
                                first, end);
    else
        translateImage<uint16_t>(dx, dy, width, height, stride, samplesPerPixel, destinationSamplesPerPixel,
                                 static_cast<const uint16_t*>(source), static_cast<uint16_t*>(destination),
                                 65535, first, end);
    return end - first;
}

int32_t photoTrans(int32_t bits, int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t stride,
                   int32_t samplesPerPixel, int32_t destinationSamplesPerPixel, const void* source,
                   void* destination) {
    return photoTransRows(bits, dx, dy, width, height, stride, samplesPerPixel, destinationSamplesPerPixel,
                          source, destination, 0, height);
}

int32_t newphotoRows(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle, int32_t width,
                     int32_t height, int32_t stride, int32_t samplesPerPixel, int32_t destinationSamplesPerPixel,
                     const void* source, void* destination, int32_t firstRow, int32_t endRow) {
    if (bits != 8 && bits != 16) return 0;
    if (!layoutHolds(width, height, stride, samplesPerPixel)) return 0;
    const int32_t first = std::clamp(firstRow, 0, height);
    const int32_t end = std::clamp(endRow, first, height);
    const Rotation map(dx, dy, cx, cy, angle);
    if (bits == 8)
        rotateImage<uint8_t>(map, width, height, stride, samplesPerPixel, destinationSamplesPerPixel,
                             static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), 255,
                             first, end);
    else
        rotateImage<uint16_t>(map, width, height, stride, samplesPerPixel, destinationSamplesPerPixel,
                              static_cast<const uint16_t*>(source), static_cast<uint16_t*>(destination),
                              65535, first, end);
    return end - first;
}

int32_t newphoto(int32_t bits, int32_t dx, int32_t dy, int32_t cx, int32_t cy, float angle, int32_t width,
                 int32_t height, int32_t stride, int32_t samplesPerPixel, int32_t destinationSamplesPerPixel,
                 const void* source, void* destination) {
    return newphotoRows(bits, dx, dy, cx, cy, angle, width, height, stride, samplesPerPixel,
                        destinationSamplesPerPixel, source, destination, 0, height);
}

int32_t moy_image(int32_t width, int32_t height, int32_t stride, int32_t samplesPerPixel, int32_t bits,
                  const void* image) {
    if (bits == 8)
        return meanBrightness(width, height, stride, samplesPerPixel, static_cast<const uint8_t*>(image));
    if (bits == 16)
        return meanBrightness(width, height, stride, samplesPerPixel, static_cast<const uint16_t*>(image));
    return 0;
}

int32_t mid_im(int32_t count, const int32_t* means) {
    // Picks from the brightest down, each pick strictly darker than the last;
    // when nothing qualifies the last pick repeats. Only the entry at
    // position count / 2 of that order is needed.
    int32_t limit = 255, picked = 0;
    const int32_t wanted = count / 2;
    for (int32_t round = 0; round < count; ++round) {
        int32_t found = -1;
        for (int32_t j = 0; j < count; ++j)
            if (means[j] > 0 && means[j] < limit && (found < 0 || means[j] > means[found])) found = j;
        if (found >= 0) {
            picked = found;
            limit = means[found];
        } else {
            limit = 0;
        }
        if (round == wanted) return picked;
    }
    return 0;
}

}  // extern "C"
