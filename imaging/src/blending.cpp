// Exposure-blending kernels: a bracket (ImageStack) straight into one 8- or
// 16-bit image by averaging, by the automatic and adjustable highlight and
// shadow blends, and by the two-image blend.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "blend_pixels.h"
#include "internal.h"

namespace {

using vm::ChannelSlots;
using vm::validGeometry;

// Multiplies in size_t so that the pixel count of a large image does not overflow int before it
// scales any offset.
size_t area(int w, int h) {
    return static_cast<size_t>(w) * static_cast<size_t>(h);
}

// Reduces a sample to 8 bits. A 16-bit sample keeps its upper byte (0xABCD gives 0xAB), and an
// 8-bit sample is returned unchanged.
template <class T>
uint32_t highByte(T v) {
    if constexpr (sizeof(T) == 2)
        return static_cast<uint32_t>(v) >> 8;
    else
        return v;
}

// ---------------------------------------------------------------- sampling

// Brightness is measured on at most 50 x 50 grid points.
int gridStep(int n) {
    // A side of 120 gives step 120/50+1 = 3, so x = 0, 3, ..., 117 yields 40 points. Sides of up
    // to 50 are visited at every position.
    return n > 50 ? n / 50 + 1 : 1;
}

// Per image, the sum over the grid of the three slot values (high bytes of
// 16-bit samples unless full values are asked for).
template <class T>
std::vector<uint32_t> gridSums(const T* stack, int count, int w, int h, int c, ChannelSlots slots,
                               bool fullValues) {
    // Each image adds at most 2500 grid points with three slot values each. Even with full 16-bit
    // values that is below 2500*3*65535, which fits in uint32_t.
    const int sx = gridStep(w), sy = gridStep(h);
    std::vector<uint32_t> sums(static_cast<size_t>(count), 0);
    for (int k = 0; k < count; ++k) {
        // Stack images lie back to back, each w*h*c samples with no row padding.
        const T* image = stack + static_cast<size_t>(k) * area(w, h) * c;
        uint32_t sum = 0;
        for (int y = 0; y < h; y += sy)
            for (int x = 0; x < w; x += sx) {
                const T* px = image + (static_cast<size_t>(y) * w + x) * c;
                for (int i = 0; i < 3; ++i) sum += fullValues ? px[slots[i]] : highByte(px[slots[i]]);
            }
        sums[static_cast<size_t>(k)] = sum;
    }
    return sums;
}

// ---------------------------------------------------------------- box smoothing

// One byte per pixel seen through a pixel and a row step (in bytes).
struct BytePlane {
    // Steps are in bytes, so the same view covers a packed mask (steps 1 and w) and also the first
    // byte of every pixel in a padded 8- or 16-bit image.
    uint8_t* base;
    ptrdiff_t pixelStep;
    ptrdiff_t rowStep;
    uint8_t& at(int x, int y) const { return base[y * rowStep + x * pixelStep]; }
};

struct Span {
    int64_t a, b;  // positions a .. b-1
};

// The positions p+lo .. p+hi that a box takes: position 0 never enters a box,
// nor does anything past the image.
Span clippedWindow(int64_t p, int64_t lo, int64_t hi, int64_t n) {
    // Example: p = 0, lo = -2, hi = 2, n = 10 gives positions 1 .. 2, and p = 9 gives 7 .. 9. A
    // box lying wholly outside 1 .. n-1 gets b raised to a, an empty window.
    const int64_t a = std::max<int64_t>(1, p + lo);
    int64_t b = std::min<int64_t>(n, p + hi + 1);
    if (b < a) b = a;
    return {a, b};
}

// Moves a running window forward to `next` (both ends only move forward).
template <class Add, class Sub, class Clear>
void slideWindow(Span& cur, Span next, Add add, Sub sub, Clear clear) {
    // Callers move both ends forward only. A window that starts at or after the current end
    // therefore shares nothing with it, and the sum is cleared instead of removing positions one
    // by one.
    if (next.a >= cur.b) {
        clear();
        cur = {next.a, next.a};
    } else {
        // Positions leaving on the left are subtracted here. New positions on the right are added
        // below in both cases.
        for (int64_t p = cur.a; p < next.a; ++p) sub(p);
        cur.a = next.a;
    }
    for (int64_t p = cur.b; p < next.b; ++p) add(p);
    cur.b = next.b;
}

struct BoxShape {
    // Inclusive offsets: lo = -2, hi = 2 is a five-position box.
    int64_t lo, hi;  // window offsets around the position
};

// floor(sum / n) for window sums of bytes (sum <= 255 n): one multiplication
// while 255 n^2 < 2^32, a division beyond.
class WindowDivisor {
public:
    // magic = floor(2^32 / n) + 1 gives the exact floor quotient for sums up to 255 n while 255
    // n^2 < 2^32, that is for n up to 4104. With n = 0, magic is 0 and the plain division path
    // remains, so callers check n first.
    explicit WindowDivisor(uint32_t n)
        : n_(n), magic_(n && uint64_t{255} * n * n < (uint64_t{1} << 32) ? (uint64_t{1} << 32) / n + 1 : 0) {}
    uint32_t operator()(uint32_t sum) const {
        // Example n = 5: magic = 858993460, and sum 12 gives (12 * 858993460) >> 32 = 2 =
        // floor(12/5).
        return magic_ ? static_cast<uint32_t>((sum * magic_) >> 32) : sum / n_;
    }
    uint32_t count() const { return n_; }

private:
    uint32_t n_;
    uint64_t magic_;
};

// Separable box average: rows of `src` into the packed `scratch` plane, then
// columns of `scratch` into `dst`; each average is the truncated quotient of
// the window's sum by its positions. A window without positions (an image one
// pixel wide or high) leaves the value unsmoothed instead of dividing by 0.
void smoothBox(const BytePlane& src, uint8_t* scratch, const BytePlane& dst, int w, int h, BoxShape across,
               BoxShape down) {
    // The row pass reads only src and writes only scratch. All of the source is therefore taken in
    // before the column pass writes dst, which lets src and dst be the same or overlapping bytes.
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = &src.at(0, y);
        const ptrdiff_t step = src.pixelStep;
        uint8_t* out = scratch + static_cast<size_t>(y) * w;
        uint32_t sum = 0;
        Span cur{1, 1};
        // Starts at count 0 so the first average builds a divisor for the real window size. It is
        // rebuilt only when the window's count changes near the edges.
        WindowDivisor divide(0);
        auto average = [&](int64_t x) {
            slideWindow(
                cur, clippedWindow(x, across.lo, across.hi, w), [&](int64_t p) { sum += row[p * step]; },
                [&](int64_t p) { sum -= row[p * step]; }, [&] { sum = 0; });
            // The count is the number of positions the window holds after clipping, not hi-lo+1.
            const uint32_t n = static_cast<uint32_t>(cur.b - cur.a);
            if (n != divide.count()) divide = WindowDivisor(n);
            // An empty window (w = 1, or a box lying wholly left of position 1) copies the source
            // byte unchanged.
            out[x] = n ? static_cast<uint8_t>(divide(sum)) : row[x * step];
        };
        // Columns whose window lies wholly inside 1 .. w-1 slide by one
        // position in, one out; the others are clipped.
        const int64_t first = std::max<int64_t>(0, 1 - across.lo),
                      last = std::min<int64_t>(w - 1, w - 1 - across.hi);
        // Example r = 2, w = 10: first = 3 and last = 7. Columns 0..3 go through average, and
        // column 3 leaves the full 5-position divisor. Columns 4..7 add x+2 and drop x-3, and
        // columns 8 and 9 are clipped again.
        int64_t x = 0;
        // An empty box, or an image too narrow for an unclipped run, sends every column through
        // the clipped path.
        if (across.lo <= across.hi && first < last) {
            for (; x <= first; ++x) average(x);
            for (; x <= last; ++x) {
                sum += row[(x + across.hi) * step];
                sum -= row[(x + across.lo - 1) * step];
                // The divisor still holds the full count hi-lo+1 that average set at x = first.
                out[x] = static_cast<uint8_t>(divide(sum));
            }
            // Gives the clipped path the window of `last`, so its later slides start from the
            // right ends.
            cur = {last + across.lo, last + across.hi + 1};
        }
        for (; x < w; ++x) average(x);
    }

    // The column pass works in blocks of up to 256 columns. Each block keeps one running sum per
    // column on the stack, advanced row by row.
    constexpr int kBlock = 256;
    uint32_t sums[kBlock];
    uint8_t averages[kBlock];
    for (int x0 = 0; x0 < w; x0 += kBlock) {
        const int bw = std::min(kBlock, w - x0);
        const uint8_t* col = scratch + x0;
        std::fill(sums, sums + bw, 0u);
        Span cur{1, 1};
        for (int y = 0; y < h; ++y) {
            slideWindow(
                cur, clippedWindow(y, down.lo, down.hi, h),
                [&](int64_t p) {
                    // Scratch rows are packed w bytes apart, so row p of the block starts at col +
                    // p*w.
                    const uint8_t* r = col + p * w;
                    for (int i = 0; i < bw; ++i) sums[i] += r[i];
                },
                [&](int64_t p) {
                    const uint8_t* r = col + p * w;
                    for (int i = 0; i < bw; ++i) sums[i] -= r[i];
                },
                [&] { std::fill(sums, sums + bw, 0u); });
            // The divisor is built per row because the clipped row count changes only near the top
            // and bottom.
            const uint32_t n = static_cast<uint32_t>(cur.b - cur.a);
            const uint8_t* own = col + static_cast<size_t>(y) * w;
            if (n) {
                const WindowDivisor divide(n);
                for (int i = 0; i < bw; ++i) averages[i] = static_cast<uint8_t>(divide(sums[i]));
            } else {
                // A row whose window is empty keeps the row-smoothed value from scratch.
                std::copy(own, own + bw, averages);
            }
            // Writes go through dst's steps, which can place each byte in the first byte of a
            // padded output pixel.
            for (int i = 0; i < bw; ++i) dst.at(x0 + i, y) = averages[i];
        }
    }
}

// Symmetric box of radius r in both passes.
void smoothSymmetric(const BytePlane& src, uint8_t* scratch, const BytePlane& dst, int w, int h, int64_t r) {
    // Radius r covers up to 2r+1 positions each way. For example, r = 2 averages at most 5 x 5
    // bytes, fewer at the edges and never column or row 0.
    smoothBox(src, scratch, dst, w, h, {-r, r}, {-r, r});
}

// Asymmetric box of half-width d: 2d columns x-d .. x+d-1, 2d+1 rows y-d .. y+d.
void smoothAsymmetric(const BytePlane& src, uint8_t* scratch, const BytePlane& dst, int w, int h, int64_t d) {
    smoothBox(src, scratch, dst, w, h, {-d, d - 1}, {-d, d});
}

// The same box over a plane in place, with a scratch plane of its own.
void smoothAsymmetricInPlace(const BytePlane& plane, int w, int h, int64_t d) {
    const std::unique_ptr<uint8_t[]> scratch(new uint8_t[area(w, h)]);  // fully written by the first pass
    smoothAsymmetric(plane, scratch.get(), plane, w, h, d);
}

// ---------------------------------------------------------------- means

// Replaces every sum by floor(sum / n): one multiplication while sum * n
// stays below 2^32, which holds for 8- and 16-bit samples of up to 255 images.
void divideAll(uint32_t* sums, size_t count, uint32_t n, uint32_t largestSum) {
    // A count of 1 leaves the sums as they are.
    if (n == 1) return;
    if (static_cast<uint64_t>(largestSum) * n < (uint64_t{1} << 32)) {
        // Example n = 3: magic = 1431655766, and sum 10 gives (10 * magic) >> 32 = 3.
        const uint64_t magic = (uint64_t{1} << 32) / n + 1;
        for (size_t i = 0; i < count; ++i) sums[i] = static_cast<uint32_t>((sums[i] * magic) >> 32);
    } else {
        for (size_t i = 0; i < count; ++i) sums[i] /= n;
    }
}

// Writes the per-slot mean of the images into the output and hands the
// three means of each pixel, in pixel order, to `perPixel(index, a0, a1, a2)`
// after the pixel's stack values have been read.
template <class T, class PerPixel>
void writeMeans(int count, int w, int h, int stride, int c, const T* stack, T* out, PerPixel perPixel) {
    // Slots are 0, 1, 2 for c = 3 and 0, 1, 3 for c = 4.
    const ChannelSlots slots = vm::outerSlots(c);
    const size_t plane = area(w, h) * c;
    // A mean never exceeds top, so top * count bounds every sum passed to divideAll.
    const uint32_t top = sizeof(T) == 2 ? 65535u : 255u;
    const size_t rowSamples = static_cast<size_t>(w) * c;
    constexpr size_t kChunk = 1536;  // samples summed at a time, on the stack
    uint32_t sums[kChunk];
    for (int y = 0; y < h; ++y) {
        // Stack rows are unpadded (w*c samples), while output rows advance by stride samples.
        const T* in = stack + static_cast<size_t>(y) * rowSamples;
        T* o = out + static_cast<size_t>(y) * stride;
        if (c <= 3) {
            // The slots cover every sample of the pixel: contiguous passes.
            for (size_t i0 = 0; i0 < rowSamples; i0 += kChunk) {
                // Chunks of 1536 samples keep the running sums on the stack. Each chunk is
                // finished before the next starts, so rows of any length work.
                const size_t n = std::min(kChunk, rowSamples - i0);
                for (size_t i = 0; i < n; ++i) sums[i] = in[i0 + i];
                for (int k = 1; k < count; ++k) {
                    const T* src = in + k * plane + i0;
                    for (size_t i = 0; i < n; ++i) sums[i] += src[i];
                }
                // Every sample of the pixel is averaged here, including any that is not one of the
                // three slots.
                divideAll(sums, n, static_cast<uint32_t>(count), top * static_cast<uint32_t>(count));
                for (size_t i = 0; i < n; ++i) o[i0 + i] = static_cast<T>(std::min(sums[i], top));
            }
        } else {
            // With more than three channels only the three slots are averaged. The other samples
            // of the output pixel are not written.
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < 3; ++s) {
                    const size_t i = static_cast<size_t>(x) * c + slots[s];
                    uint32_t sum = 0;
                    for (int k = 0; k < count; ++k) sum += in[k * plane + i];
                    // Single sums go through the same divisor, one at a time.
                    divideAll(&sum, 1, static_cast<uint32_t>(count), top * static_cast<uint32_t>(count));
                    o[i] = static_cast<T>(std::min(sum, top));
                }
        }
        // perPixel runs only after the whole row has been averaged. It receives index y*w+x and
        // the output means, not raw stack samples.
        for (int x = 0; x < w; ++x) {
            const T* px = o + static_cast<size_t>(x) * c;
            perPixel(static_cast<size_t>(y) * w + x, px[slots[0]], px[slots[1]], px[slots[2]]);
        }
    }
}

// ---------------------------------------------------------------- automatic blend

template <class T>
int32_t automaticBlend(int count, int w, int h, int stride, int c, T* stack, T* out) {
    constexpr bool wide = sizeof(T) == 2;
    uint8_t* mask = reinterpret_cast<uint8_t*>(stack);
    // The inverted luminance mask goes over the stack's first bytes, each byte
    // after the samples it replaces have been read.
    writeMeans(count, w, h, stride, c, stack, out, [&](size_t p, uint32_t a0, uint32_t a1, uint32_t a2) {
        // The weights sum to 256, so the shift brings the luminance back to 0..255 for both
        // depths. Example: 8-bit means (200, 100, 50) give (3800 + 18300 + 2700) >> 8 = 96 and a
        // mask byte of 159.
        const uint32_t lum = 19 * a0 + 183 * a1 + 54 * a2;
        mask[p] = vm::clampByteU8(255 - static_cast<int>(lum >> (wide ? 16 : 8)));
    });
    // A one-channel image ends with the plain mean. With two or more channels and at least one
    // image, the stack holds at least 2*w*h bytes, so the smoothing scratch fits right after the
    // mask.
    if (c == 1) return h;

    // The box grows with the bracket. Three images give d = 14, a box of 28 columns by 29 rows.
    const int64_t d = 4 * static_cast<int64_t>(count) + 2;
    const BytePlane maskPlane{mask, 1, w};
    smoothAsymmetric(maskPlane, mask + area(w, h), maskPlane, w, h, d);

    const ChannelSlots slots = vm::outerSlots(c);
    for (int y = 0; y < h; ++y) {
        T* o = out + static_cast<size_t>(y) * stride;
        const uint8_t* mrow = mask + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int m = mrow[x];
            for (int s = 0; s < 3; ++s) {
                T& sample = o[static_cast<size_t>(x) * c + slots[s]];
                const int v = sample;
                int r;
                // a pulls the sample down and b lifts it, each weighted by the sample itself. For
                // v = 128, mask 0 gives 64, mask 128 gives 127 and mask 255 gives 190, so the
                // inverted luminance lifts dark areas.
                if constexpr (wide) {
                    // In 16 bits, a and b still come out in 0..255, and the final >> 8 restores
                    // the 16-bit range. For example, v = 65535 with mask 255 gives 65279.
                    const int a = (v * m) >> 16;
                    const int b = 255 - (((65535 - v) * (255 - m)) >> 16);
                    r = std::min((b * v + a * (65535 - v)) >> 8, 65535);
                } else {
                    const int a = (v * m) >> 8;
                    const int b = 255 - (((255 - v) * (255 - m)) >> 8);
                    r = std::min((b * v + a * (255 - v)) >> 8, 255);
                }
                sample = static_cast<T>(r);
            }
        }
    }
    return h;
}

// ---------------------------------------------------------------- adjustable blend

// Ranks images brightest first by repeated selection below a falling limit.
// When no image qualifies in the first round (all sums 0, or none below the
// starting limit), the brightest image is taken so that every rank stays
// within 0 .. count-1.
std::vector<int> rankByBrightness(const std::vector<uint32_t>& sums, uint32_t limit) {
    const int count = static_cast<int>(sums.size());
    std::vector<int> rank(sums.size(), 0);
    int previous = -1;
    for (int j = 0; j < count; ++j) {
        int pick = -1;
        for (int k = 0; k < count; ++k)
            if (sums[k] > 0 && sums[k] < limit && (pick < 0 || sums[k] > sums[pick])) pick = k;
        // Once nothing lies strictly below the limit, the previous pick is ranked again, so its
        // rank becomes j. An image never picked keeps rank 0.
        if (pick < 0) pick = previous;
        if (pick < 0) pick = static_cast<int>(std::max_element(sums.begin(), sums.end()) - sums.begin());
        rank[static_cast<size_t>(pick)] = j;
        limit = sums[static_cast<size_t>(pick)];
        previous = pick;
    }
    return rank;
}

// In = stack samples; Out = output samples (8-bit output from high bytes).
template <class In, class Out>
int32_t adjustableBlend(float strength, int radius, int count, int w, int h, int stride, int c,
                        const In* stack, Out* out, bool eightBitRules) {
    constexpr bool fullOut = sizeof(Out) == 2;
    constexpr int top = fullOut ? 65535 : 255;
    // A one-channel stack reads slot 0 three times.
    const ChannelSlots slots = vm::firstThreeSlots(c);
    const size_t plane = area(w, h) * c;
    // The output buffer doubles as storage for the lightness mask until the final loop writes the
    // blended samples.
    uint8_t* outBytes = reinterpret_cast<uint8_t*>(out);

    const std::vector<uint32_t> sums = gridSums(stack, count, w, h, c, slots, false);
    const std::vector<int> rank = rankByBrightness(sums, static_cast<uint32_t>(c) * 255u * 2500u);
    const uint32_t sMax = *std::max_element(sums.begin(), sums.end());
    const uint32_t sMin = *std::min_element(sums.begin(), sums.end());
    // Equal sums give spread 1, and the quotient below is then 0 for every image.
    const uint32_t spread = sMax == sMin ? 1 : sMax - sMin;
    std::vector<int> target(static_cast<size_t>(count));
    // The integer quotient is 1 only for images at the smallest sum, so those get target 255 and
    // the rest 0. Example: sums {900, 500, 300} give spread 600 and targets 0, 0, 255.
    for (int k = 0; k < count; ++k) target[k] = static_cast<int>((sMax - sums[k]) / spread) * 255;

    // Lightness mask, packed at the start of the output.
    for (size_t p = 0; p < area(w, h); ++p) {
        uint32_t total = 0;
        for (int k = 0; k < count; ++k) {
            const In* px = stack + k * plane + p * c;
            const uint32_t v0 = highByte(px[slots[0]]), v1 = highByte(px[slots[1]]),
                           v2 = highByte(px[slots[2]]);
            // The midpoint of the largest and smallest high byte, doubled. For one image with
            // (200, 100, 50), the mask byte becomes 250 / 2 = 125.
            total += std::max({v0, v1, v2}) + std::min({v0, v1, v2});
        }
        outBytes[p] = static_cast<uint8_t>(total / (2u * static_cast<uint32_t>(count)));
    }

    // The 8-bit entry with a single image uses radius 1 and then leaves through the plain copy
    // below.
    if (eightBitRules && count < 2) radius = 1;
    {
        const std::unique_ptr<uint8_t[]> scratch(new uint8_t[area(w, h)]);  // fully written by the first pass
        // Reads the packed mask from the start of the output and writes each smoothed byte into
        // the first byte of its output pixel. The row pass has copied every packed byte into
        // scratch before any such write.
        smoothSymmetric(BytePlane{outBytes, 1, w}, scratch.get(),
                        BytePlane{outBytes, static_cast<ptrdiff_t>(c * sizeof(Out)),
                                  static_cast<ptrdiff_t>(stride * sizeof(Out))},
                        w, h, radius);
    }

    if (eightBitRules && count < 2) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const In* px = stack + (static_cast<size_t>(y) * w + x) * c;
                Out* o = out + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * c;
                for (int s = 0; s < 3; ++s) o[slots[s]] = static_cast<Out>(px[slots[s]]);
            }
        return h;
    }

    // Weight curves: one per image, tabulated over the 256 mask values.
    const float base = count == 2 ? 0.6f : count == 4 ? 0.45f : count >= 5 ? 0.4f : 0.5f;
    std::vector<float> weight(static_cast<size_t>(256) * count);
    std::vector<double> weightSum(256, 0.0);
    for (int k = 0; k < count; ++k) {
        // d is the rank's distance from the middle rank. Even counts are pushed 0.5 further out so
        // that no image sits at 0: four images give -2, -1, 1, 2, and three give -1, 0, 1.
        float d = static_cast<float>(rank[k] + 1) - static_cast<float>(count + 1) / 2.0f;
        if (count % 2 == 0) d = d < 0.0f ? d - 0.5f : d + 0.5f;
        const float s = base - d * strength;
        // Example with three images and strength 0.1: the brightest (d = -1) gets s = 0.6 and
        // sigma = 2*0.36*255 = 183.6. The darkest gets s = 0.4 and sigma = 81.6.
        const float sigma = 2.0f * s * s * 255.0f;
        for (int m = 0; m < 256; ++m) {
            float wk;
            if (sigma > 0.0f) {
                const float q = static_cast<float>(m - target[k]) / sigma;
                // At m - target = sigma the weight is e^-1, about 0.37.
                wk = std::exp(-(q * q));
            } else {
                // A curve of width 0 only keeps the image at its own target.
                wk = m == target[k] ? 1.0f : 0.0f;
            }
            // A NaN weight, for instance from a NaN strength, becomes 0.
            if (!(wk >= 0.0f)) wk = 0.0f;
            // Stored with the mask value as the major index, so the count weights for one mask
            // byte are contiguous.
            weight[static_cast<size_t>(m) * count + k] = wk;
            weightSum[m] += wk;
        }
    }

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t place = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * c;
            // The smoothed mask byte is the first byte of this same output pixel. It is read here,
            // before slot 0 overwrites it.
            const int m = outBytes[place * sizeof(Out)];
            const float* wm = &weight[static_cast<size_t>(m) * count];
            const double ws = weightSum[m];
            const In* px = stack + (static_cast<size_t>(y) * w + x) * c;
            for (int s = 0; s < 3; ++s) {
                const In* first = px + slots[s];
                auto value = [&](int k) {
                    const In v = first[k * plane];
                    // 16-bit output keeps full samples. 8-bit output takes high bytes, which for
                    // an 8-bit stack are the samples themselves.
                    return static_cast<int>(fullOut ? v : highByte(v));
                };
                int smallest = value(0);
                for (int k = 1; k < count; ++k) smallest = std::min(smallest, value(k));
                vm::WeightedMean<double> mean(smallest);
                for (int k = 0; k < count; ++k) mean.add(wm[k], value(k));
                // A mask value whose weights are all 0 yields 0. Otherwise the mean is truncated
                // and capped to 0..top, with NaN mapped to 0.
                out[place + slots[s]] = static_cast<Out>(ws > 0.0 ? vm::truncCap(mean.value(ws), top) : 0);
            }
        }
    return h;
}

// ---------------------------------------------------------------- soft light on a given mask

int64_t maskHalfWidth(int r) {
    // r = 2 gives half-width 10, a box of 20 columns by 21 rows.
    return 4 * static_cast<int64_t>(r) + 2;
}

// ---------------------------------------------------------------- two images

template <class T>
int32_t twoImageBlend(int w, int h, int stride, int c, const T* stack, T* out) {
    constexpr int top = sizeof(T) == 2 ? 65535 : 255;
    const ChannelSlots slots = vm::firstThreeSlots(c);
    const size_t plane = area(w, h) * c;
    const std::vector<uint32_t> sums = gridSums(stack, 2, w, h, c, slots, false);
    const uint32_t norm = 2500u * static_cast<uint32_t>(c);
    // Dividing by 2500*c compares coarse levels, and equal levels make image 1 the bright one.
    // Example: with c = 3, sums 300000 and 302000 both give 40, so image 1 is taken.
    const int bright = sums[0] / norm > sums[1] / norm ? 0 : 1;
    const T* dark = stack + (1 - bright) * plane;
    const T* light = stack + bright * plane;

    uint8_t* outBytes = reinterpret_cast<uint8_t*>(out);
    // The mask lives in the first byte of every output pixel, so it needs no buffer of its own
    // beyond the smoothing scratch.
    const BytePlane maskPlane{outBytes, static_cast<ptrdiff_t>(c * sizeof(T)),
                              static_cast<ptrdiff_t>(stride * sizeof(T))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const T* px = dark + (static_cast<size_t>(y) * w + x) * c;
            const int s =
                static_cast<int>(highByte(px[slots[0]]) + highByte(px[slots[1]]) + highByte(px[slots[2]]));
            // The three high bytes sum to 0..765, and 204 maps to 128. A sum of 0 gives 50,
            // because -78.2 is truncated toward zero, and sums from 536 upward reach 255.
            maskPlane.at(x, y) =
                vm::clampByteU8(static_cast<int>(static_cast<float>(s - 204) * 0.38333333f) + 128);
        }
    // Half-width 10 is a box of 20 columns by 21 rows.
    smoothAsymmetricInPlace(maskPlane, w, h, 10);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // alpha is the weight on the dark image. A high mask, where the dark image is bright,
            // keeps mostly the dark image, while a low mask takes mostly the light one. Mask 128
            // mixes the two half and half.
            const float alpha = static_cast<float>(maskPlane.at(x, y)) / 256.0f;
            const float beta = 1.0f - alpha;
            const size_t i = (static_cast<size_t>(y) * w + x) * c;
            T* o = out + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * c;
            for (int s = 0; s < 3; ++s) {
                const float v = static_cast<float>(dark[i + slots[s]]) * alpha +
                                static_cast<float>(light[i + slots[s]]) * beta;
                // Slot 0 overwrites this pixel's mask byte only after alpha has been taken from
                // it.
                o[slots[s]] = static_cast<T>(vm::truncCap(v, top));
            }
        }
    return h;
}

// Smooths the automatic blend's 8-bit mask in place with the asymmetric box
// of half-width maskHalfWidth(r).
void smoothMaskInPlace(uint8_t* mask, int width, int height, int r) {
    smoothAsymmetricInPlace(BytePlane{mask, 1, width}, width, height, maskHalfWidth(r));
}

}  // namespace

extern "C" {

int32_t gqv2(float strength, int32_t radius, int32_t count, int32_t width, int32_t height, int32_t rowStride,
             int32_t channels, const uint8_t* stack, uint8_t* output) {
    // Geometry that validGeometry rejects returns 0 without touching the output.
    if (!validGeometry(count, width, height, channels)) return 0;
    return vm::guarded([&] {
        // eightBitRules selects the single-image copy path used by this 8-bit entry.
        return adjustableBlend(strength, radius, count, width, height, rowStride, channels, stack, output,
                               true);
    });
}

int32_t gqv16(int32_t outputBits, float strength, int32_t radius, int32_t count, int32_t width,
              int32_t height, int32_t rowStride, int32_t channels, const uint16_t* stack, void* output) {
    if (!validGeometry(count, width, height, channels)) return 0;
    return vm::guarded([&] {
        // Only 8- and 16-bit output are produced. Any other outputBits returns 0.
        if (outputBits == 16)
            return adjustableBlend(strength, radius, count, width, height, rowStride, channels, stack,
                                   static_cast<uint16_t*>(output), false);
        if (outputBits == 8)
            return adjustableBlend(strength, radius, count, width, height, rowStride, channels, stack,
                                   static_cast<uint8_t*>(output), false);
        return 0;
    });
}

int32_t vm_combi_adjust(float strength, int32_t radius, int32_t count, int32_t width, int32_t height,
                        int32_t rowStride, int32_t channels, int32_t bits, const void* stack, void* output) {
    // A radius outside 2..10 falls back to 2 rather than to the nearest bound, so 12 becomes 2.
    // Strength is clamped to ±0.1667.
    if (radius < 2 || radius > 10) radius = 2;
    if (strength < -0.1667f) strength = -0.1667f;
    if (strength > 0.1667f) strength = 0.1667f;
    if (bits == 8)
        return gqv2(strength, radius, count, width, height, rowStride, channels,
                    static_cast<const uint8_t*>(stack), static_cast<uint8_t*>(output));
    // 16-bit stacks always give 16-bit output through this entry.
    if (bits == 16)
        return gqv16(16, strength, radius, count, width, height, rowStride, channels,
                     static_cast<const uint16_t*>(stack), output);
    return 0;
}

// The stack is not const because automaticBlend overwrites its first bytes with the mask and the
// smoothing scratch.
int32_t hsauto(int32_t count, int32_t width, int32_t height, int32_t rowStride, int32_t bits,
               int32_t channels, void* stack, void* output) {
    if (!validGeometry(count, width, height, channels)) return 0;
    if (bits == 8)
        return automaticBlend(count, width, height, rowStride, channels, static_cast<uint8_t*>(stack),
                              static_cast<uint8_t*>(output));
    if (bits == 16)
        return automaticBlend(count, width, height, rowStride, channels, static_cast<uint16_t*>(stack),
                              static_cast<uint16_t*>(output));
    return 0;
}

int32_t pauto(int32_t r, int32_t width, int32_t height, int32_t rowStride, int32_t channels, uint8_t* mask,
              uint8_t* image) {
    if (!validGeometry(1, width, height, channels)) return 0;
    return vm::guarded([&] {
        // The packed mask (width bytes per row) is smoothed with half-width 4r+2 before it is
        // applied.
        smoothMaskInPlace(mask, width, height, r);
        const ChannelSlots slots = vm::firstThreeSlots(channels);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int m = mask[static_cast<size_t>(y) * width + x];
                uint8_t* px = image + static_cast<size_t>(y) * rowStride + static_cast<size_t>(x) * channels;
                // Slot by slot, each result stored before the next slot is read.
                for (int s = 0; s < 3; ++s) {
                    // With one channel the slots are 0, 0, 0, so the same sample goes through the
                    // mix three times in a row.
                    const int v = px[slots[s]];
                    const int a = v * m / 255;
                    const int b = 255 - (255 - v) * (255 - m) / 255;
                    // Example v = 128: mask 255 gives (255*128 + 128*127)/255 = 191, and mask 0
                    // gives 128*128/255 = 64.
                    px[slots[s]] = vm::clampByteU8((b * v + a * (255 - v)) / 255);
                }
            }
        return height;
    });
}

int32_t paut16(int32_t r, int32_t width, int32_t height, int32_t rowStride, int32_t channels, uint8_t* mask,
               const uint8_t* guide, const uint16_t* source, uint16_t* output) {
    if (!validGeometry(1, width, height, channels)) return 0;
    return vm::guarded([&] {
        smoothMaskInPlace(mask, width, height, r);
        const ChannelSlots slots = vm::firstThreeSlots(channels);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t p = static_cast<size_t>(y) * width + x;
                const int m = mask[p];
                uint16_t* o = output + static_cast<size_t>(y) * rowStride + static_cast<size_t>(x) * channels;
                for (int s = 0; s < 3; ++s) {
                    // The 8-bit guide shapes a and b, while the 16-bit source is the value they
                    // act on. Both are unpadded, and only the output uses rowStride.
                    const int g = guide[p * channels + slots[s]];
                    const float v = source[p * channels + slots[s]];
                    const float a = static_cast<float>(g * m) / 65025.0f;
                    const float b = 1.0f - static_cast<float>((255 - g) * (255 - m)) / 65025.0f;
                    // Example g = 128, mask 255, v = 32768: a is about 0.502 and b = 1, giving
                    // about 32768 + 32767*0.502 = 49216.
                    o[slots[s]] = static_cast<uint16_t>(vm::truncCap(v * b + (65535.0f - v) * a, 65535));
                }
            }
        return height;
    });
}

int32_t hs2im(int32_t width, int32_t height, int32_t rowStride, int32_t bits, int32_t channels,
              const void* stack, void* output) {
    if (!validGeometry(2, width, height, channels)) return 0;
    return vm::guarded([&] {
        if (bits == 8)
            return twoImageBlend(width, height, rowStride, channels, static_cast<const uint8_t*>(stack),
                                 static_cast<uint8_t*>(output));
        if (bits == 16)
            return twoImageBlend(width, height, rowStride, channels, static_cast<const uint16_t*>(stack),
                                 static_cast<uint16_t*>(output));
        return 0;
    });
}

int32_t hs2b16(int32_t width, int32_t height, int32_t rowStride, int32_t channels, const uint16_t* source,
               uint16_t* output) {
    if (!validGeometry(2, width, height, channels)) return 0;
    return vm::guarded([&] {
        const ChannelSlots slots = vm::firstThreeSlots(channels);
        const size_t plane = area(width, height) * channels;
        // Full 16-bit values are summed and raw sums compared, so any difference decides, and a
        // tie makes image 1 the bright one.
        const std::vector<uint32_t> sums = gridSums(source, 2, width, height, channels, slots, true);
        const int bright = sums[0] > sums[1] ? 0 : 1;
        const uint16_t* dark = source + (1 - bright) * plane;
        const uint16_t* light = source + bright * plane;

        // The mask takes the first byte of every output pixel as if rows were
        // unpadded; the sources are unpadded stack images.
        const BytePlane maskPlane{reinterpret_cast<uint8_t*>(output), static_cast<ptrdiff_t>(2 * channels),
                                  static_cast<ptrdiff_t>(2) * channels * width};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint16_t* px = dark + (static_cast<size_t>(y) * width + x) * channels;
                // The weights sum to 256, so lum is a 0..255 luminance of the dark image's high
                // bytes. A lum of 68 maps to 128, 0 maps to 49, and 179 upward maps to 255.
                const int lum = static_cast<int>(19 * highByte(px[slots[0]]) + 183 * highByte(px[slots[1]]) +
                                                 54 * highByte(px[slots[2]])) >>
                                8;
                maskPlane.at(x, y) =
                    vm::clampByteU8(static_cast<int>(static_cast<float>(lum - 68) * 1.15f + 128.0f));
            }
        // Half-width 20 is a box of 40 columns by 41 rows.
        smoothAsymmetricInPlace(maskPlane, width, height, 20);

        // Last pixel first: a padded output place never lies before its own
        // unpadded mask byte, so no mask byte is overwritten before it is read.
        for (int y = height - 1; y >= 0; --y)
            for (int x = width - 1; x >= 0; --x) {
                // Read before any slot of this pixel is written.
                const float alpha = static_cast<float>(maskPlane.at(x, y)) / 256.0f;
                const float beta = 1.0f - alpha;
                const size_t i = (static_cast<size_t>(y) * width + x) * channels;
                uint16_t* o = output + static_cast<size_t>(y) * rowStride + static_cast<size_t>(x) * channels;
                for (int s = 2; s >= 0; --s) {
                    const float v = static_cast<float>(dark[i + slots[s]]) * alpha +
                                    static_cast<float>(light[i + slots[s]]) * beta;
                    o[slots[s]] = static_cast<uint16_t>(vm::truncCap(v, 65535));
                }
            }
        return height;
    });
}

int32_t moyenne(int32_t count, int32_t width, int32_t height, int32_t rowStride, int32_t channels,
                int32_t bits, const void* stack, void* output) {
    if (!validGeometry(count, width, height, channels)) return 0;
    // Averaging alone: the per-pixel means are discarded, and the stack is only read.
    auto ignore = [](size_t, uint32_t, uint32_t, uint32_t) {};
    if (bits == 8) {
        writeMeans(count, width, height, rowStride, channels, static_cast<const uint8_t*>(stack),
                   static_cast<uint8_t*>(output), ignore);
        return height;
    }
    if (bits == 16) {
        writeMeans(count, width, height, rowStride, channels, static_cast<const uint16_t*>(stack),
                   static_cast<uint16_t*>(output), ignore);
        return height;
    }
    return 0;
}

}  // extern "C"
