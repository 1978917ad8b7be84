#pragma once
// Ring sums of the intensive blends: the value at a pixel plus the values on
// the diamond-shaped rings around it (city-block distances 1, 1 + step,
// 1 + 2 step, ... up to the border), summed over whole images at a cost per
// pixel that does not depend on the border; and the per-image weights and
// weighted means made from them. The imaging library blends with these, and
// the application's row-by-row runs build whole-image tables with them once
// per run, so both give the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vm_channel_slots.h"

namespace vm {

// A step below 1 would never reach the border.
inline int ringStep(int step) {
    return std::max(step, 1);
}

inline int64_t ringCount(int64_t border, int64_t step) {
    return border < 1 ? 0 : (border - 1) / step + 1;
}

// Distance of the farthest ring, 0 without rings.
inline int64_t lastRing(int64_t border, int64_t step) {
    const int64_t m = ringCount(border, step);
    return m ? 1 + (m - 1) * step : 0;
}

// Number of grid positions a ring sum covers (the centre and every ring).
inline int64_t ringCells(int64_t border, int64_t step) {
    const int64_t m = ringCount(border, step);
    return 1 + 4 * (m + step * m * (m - 1) / 2);
}

// Border and step with the same ring sums over a width x height image with
// nothing around it: rings farther than any two pixels of the image hold
// nothing, and a step past the border leaves the first ring only.
struct Rings {
    int border, step;
};
inline Rings imageRings(int border, int step, int width, int height) {
    border = static_cast<int>(std::min<int64_t>(border, static_cast<int64_t>(width) + height));
    return Rings{border, std::min(ringStep(step), std::max(border, 1))};
}

// Exact ring sums of a field over the whole image, computed strip by strip at
// a cost per pixel that does not depend on the border.
//
// A ring is four diagonal segments; a segment's sum is the difference of two
// prefix sums along its diagonal. For one side of the diamond, the prefix
// values that all rings need lie at a fixed row (or column) spaced by the
// ring step, so a sum with that stride along the row (or column) adds them
// all in one more difference. Eight such differences and the centre give the
// ring sum. Unsigned arithmetic wraps, which leaves every difference exact as
// long as the true sum fits in 32 bits (the callers make sure of that).
class RingSummer {
public:
    // A strip of rows that keeps the work per pixel low for this border.
    static int stripRowsFor(int height, Rings rings) {
        return std::min(height, std::max(64, 2 * (rings.border + rings.step + 2)));
    }

    RingSummer(int width, int height, int border, int step, int stripRows)
        : w_(width),
          h_(height),
          s_(step),
          m_(static_cast<int>(ringCount(border, step))),
          margin_(border + step + 2),
          bw_(static_cast<size_t>(width) + 2 * static_cast<size_t>(margin_)),
          field_(m_ ? bw_ * (stripRows + 2 * static_cast<size_t>(margin_)) : 0),
          anti_(field_.size()),
          diag_(field_.size()),
          raw_(m_ ? 2 * bw_ : 0),
          rowsAnti_(m_ ? bw_ * (stripRows + 1) : 0),
          rowsDiag_(rowsAnti_.size()) {}

    // fill(y, row) writes the field values of image row y into row[0 .. width).
    template <class Fill>
    void run(int y0, int y1, const Fill& fill, uint32_t* totals) {
        const int rows = y1 - y0;
        if (m_ == 0) {
            for (int r = 0; r < rows; ++r) fill(y0 + r, totals + static_cast<size_t>(r) * w_);
            return;
        }
        const int M = margin_, s = s_;
        const int bh = rows + 2 * M;
        const size_t bw = bw_;
        uint32_t* field = field_.data();
        uint32_t* anti = anti_.data();
        uint32_t* diag = diag_.data();

        // Field values, 0 around the image.
        for (int Y = 0; Y < bh; ++Y) {
            uint32_t* row = field + Y * bw;
            const int y = y0 - M + Y;
            if (y < 0 || y >= h_) {
                std::fill(row, row + bw, 0u);
                continue;
            }
            std::fill(row, row + M, 0u);
            std::fill(row + M + w_, row + bw, 0u);
            fill(y, row + M);
        }
        // Bottom row first: prefix along each anti-diagonal (towards the lower
        // left), kept one row at a time, and its sums down each column with
        // the ring step (this row, the row s below, 2s below, ...).
        uint32_t* rawNext = raw_.data();
        uint32_t* rawThis = raw_.data() + bw;
        for (int Y = bh - 1; Y >= 0; --Y) {
            const uint32_t* __restrict f = field + Y * bw;
            if (Y == bh - 1) {
                std::copy(f, f + bw, rawThis);
            } else {
                rawThis[0] = f[0];
                for (size_t X = 1; X < bw; ++X) rawThis[X] = f[X] + rawNext[X - 1];
            }
            addRows(anti + Y * bw, rawThis, Y + s < bh ? anti + (Y + s) * bw : nullptr, bw);
            if (Y >= M && Y <= M + rows) stridedRowPrefix(rawThis, rowsAnti_.data() + (Y - M) * bw);
            std::swap(rawThis, rawNext);
        }
        // Top row first: prefix along each diagonal (towards the upper left)
        // and its sums up each column with the ring step.
        uint32_t* rawPrev = raw_.data();
        rawThis = raw_.data() + bw;
        for (int Y = 0; Y < bh; ++Y) {
            const uint32_t* __restrict f = field + Y * bw;
            if (Y == 0) {
                std::copy(f, f + bw, rawThis);
            } else {
                rawThis[0] = f[0];
                for (size_t X = 1; X < bw; ++X) rawThis[X] = f[X] + rawPrev[X - 1];
            }
            addRows(diag + Y * bw, rawThis, Y >= s ? diag + (Y - s) * bw : nullptr, bw);
            if (Y >= M - 1 && Y <= M - 1 + rows)
                stridedRowPrefix(rawThis, rowsDiag_.data() + (Y - M + 1) * bw);
            std::swap(rawThis, rawPrev);
        }

        const ptrdiff_t L = static_cast<ptrdiff_t>(m_ - 1) * s;  // farthest ring minus one
        const ptrdiff_t K = static_cast<ptrdiff_t>(m_) * s;      // span of the strided sums
        const ptrdiff_t width = w_;
        for (int r = 0; r < rows; ++r) {
            const ptrdiff_t Y = M + r;
            // Every pointer is offset so that index x reads the band column of image column x.
            const uint32_t* ra0 = rowsAnti_.data() + r * bw + M;        // row py
            const uint32_t* ra1 = rowsAnti_.data() + (r + 1) * bw + M;  // row py + 1
            const uint32_t* rdUp = rowsDiag_.data() + r * bw + M;       // row py - 1
            const uint32_t* rd0 = rowsDiag_.data() + (r + 1) * bw + M;  // row py
            const uint32_t* caBelow = anti + (Y + 2) * bw + M;
            const uint32_t* caBelowEnd = anti + (Y + 2 + K) * bw + M;
            const uint32_t* caAbove = anti + (Y - 1 - L) * bw + M;
            const uint32_t* caAboveEnd = anti + (Y - 1 + s) * bw + M;
            const uint32_t* cdUp = diag + (Y - 1) * bw + M;
            const uint32_t* cdUpLo = diag + (Y - 1 - K) * bw + M;
            const uint32_t* cdHi = diag + (Y + L) * bw + M;
            const uint32_t* cdLo = diag + (Y - s) * bw + M;
            // Each side of the diamond: (a - b) - (c - d) of four tables.
            combine(width, field + Y * bw + M, totals + static_cast<size_t>(r) * w_,  //
                    {ra1 + L, ra1 - s, caBelow - 1, caBelowEnd - 1},                  // lower right
                    {caAbove, caAboveEnd, ra0 - 1, ra0 - 1 - K},                      // upper left
                    {rd0 + 1 + L, rd0 + 1 - s, cdUp, cdUpLo},                         // upper right
                    {cdHi - 1, cdLo - 1, rdUp - 2, rdUp - 2 - K});                    // lower left
        }
    }

private:
    struct Side {
        const uint32_t *a, *b, *c, *d;
    };
    // t[x] = centre[x] + the four sides' sums (a - b) - (c - d) at x.
    static void combine(ptrdiff_t n, const uint32_t* centre, uint32_t* t, Side p, Side q, Side u, Side v) {
        std::copy(centre, centre + n, t);
        for (const Side& side : {p, q, u, v}) addSide(n, side.a, side.b, side.c, side.d, t);
    }
    // Restrict pointers of a function of its own let the compiler vectorise.
    static void addSide(ptrdiff_t n, const uint32_t* __restrict a, const uint32_t* __restrict b,
                        const uint32_t* __restrict c, const uint32_t* __restrict d, uint32_t* __restrict t) {
        for (ptrdiff_t x = 0; x < n; ++x) t[x] += (a[x] - b[x]) - (c[x] - d[x]);
    }
    // dst[X] = src[X] + dst[X - step]: one running sum per residue class,
    // carried in a register rather than through memory.
    void stridedRowPrefix(const uint32_t* __restrict src, uint32_t* __restrict dst) const {
        const size_t step = static_cast<size_t>(s_);
        for (size_t j = 0; j < step && j < bw_; ++j) {
            uint32_t sum = 0;
            for (size_t X = j; X < bw_; X += step) dst[X] = sum += src[X];
        }
    }
    // out = a + b, or a alone when there is no b.
    static void addRows(uint32_t* __restrict out, const uint32_t* __restrict a, const uint32_t* __restrict b,
                        size_t n) {
        if (b)
            for (size_t X = 0; X < n; ++X) out[X] = a[X] + b[X];
        else
            std::copy(a, a + n, out);
    }

    int w_, h_, s_, m_, margin_;
    size_t bw_;
    std::vector<uint32_t> field_, anti_, diag_, raw_, rowsAnti_, rowsDiag_;
};

// The strong blend's weight of an image from its three slots' ring sums,
// in single precision.
inline float strongWeight(float s0, float s1, float s2) {
    return 1e18f / (s0 * s1 * s2 + 1.0f);
}

// The weak blend's per-pixel weight of an image from its ring sum.
inline double weakWeight(double g) {
    return 1.0 / (1.0 + g);
}

// Single-precision sums of byte values stay exact up to 2^24, whatever the
// order of addition: then the strong blend's ring sums are the exact integer
// totals. largest: the greatest value a field holds.
inline bool strongSumsExact(Rings rings, int largest) {
    return ringCells(rings.border, rings.step) * largest <= (int64_t{1} << 24);
}

// The strong blend's weighted means over a run of up to kPixels pixels of one
// row: every image's samples weighted in single precision, taken above each
// slot's smallest sample, images added in their order.
class StrongMeans {
public:
    static constexpr int kPixels = 1536;

    // image(k) points at image k's first pixel of the run of n pixels.
    template <class Image>
    void start(int n, int count, int channels, const int* slotOf, const Image& image) {
        n_ = n;
        c_ = channels;
        std::copy(slotOf, slotOf + 3, slots_);
        std::fill(acc_, acc_ + 3 * n, 0.0f);
        std::fill(weightSum_, weightSum_ + n, 0.0f);
        std::fill(smallest_, smallest_ + 3 * n, uint8_t{255});
        for (int k = 0; k < count; ++k) {
            const uint8_t* px = image(k);
            for (int x = 0; x < n; ++x)
                for (int s = 0; s < 3; ++s)
                    smallest_[3 * x + s] = std::min(smallest_[3 * x + s], px[x * c_ + slots_[s]]);
        }
    }
    // Pixel x of one image, with that image's weight there.
    void add(int x, float weight, const uint8_t* pixel) {
        weightSum_[x] += weight;
        for (int s = 0; s < 3; ++s)
            acc_[3 * x + s] += weight * static_cast<float>(pixel[slots_[s]] - smallest_[3 * x + s]);
    }
    // Writes the means, truncated and capped to 255, into the run's slots.
    void write(uint8_t* out) const {
        for (int x = 0; x < n_; ++x)
            for (int s = 0; s < 3; ++s) {
                out[x * c_ + slots_[s]] =
                    truncated(static_cast<float>(smallest_[3 * x + s]) + acc_[3 * x + s] / weightSum_[x]);
            }
    }

private:
    // Truncated toward zero and capped to 0..255; NaN gives 0.
    static uint8_t truncated(double v) {
        if (!(v > 0.0)) return 0;
        return v >= 255.0 ? 255 : static_cast<uint8_t>(v);
    }

    int n_ = 0, c_ = 1, slots_[3] = {0, 0, 0};
    float acc_[3 * kPixels];
    float weightSum_[kPixels];
    uint8_t smallest_[3 * kPixels];
};

// Distance of a sample from mid-grey, written so that byte vectors can take it.
inline uint32_t deviation(uint8_t v) {
    const uint8_t mid = 128;
    return static_cast<uint32_t>(std::max(v, mid) - std::min(v, mid));
}

// The deviations of n samples `stride` bytes apart. Three channels get a
// constant stride, which the compiler vectorises.
inline void deviations(const uint8_t* __restrict px, int n, int stride, uint32_t* __restrict out) {
    if (stride == 3)
        for (int x = 0; x < n; ++x) out[x] = deviation(px[3 * static_cast<size_t>(x)]);
    else
        for (int x = 0; x < n; ++x) out[x] = deviation(px[static_cast<size_t>(x) * stride]);
}

// The summed deviations of the first three samples of n pixels (one
// channel: three times its one).
inline void summedDeviations(const uint8_t* __restrict px, int n, int channels, uint32_t* __restrict out) {
    if (channels == 3) {
        for (int x = 0; x < n; ++x, px += 3) out[x] = deviation(px[0]) + deviation(px[1]) + deviation(px[2]);
        return;
    }
    const ChannelSlots slot = firstThreeSlots(channels);
    for (int x = 0; x < n; ++x, px += channels)
        out[x] = deviation(px[slot[0]]) + deviation(px[slot[1]]) + deviation(px[slot[2]]);
}

// Whole-image tables of a packed 8-bit stack (count images of width x height
// pixels of `channels` samples, read in their firstThreeSlots), filled strip by
// strip: rows [y0, y1) at a time, with a summer made for the stack's geometry
// and its imageRings. Image k's value at pixel (x, y) is
// table[(k * height + y) * width + x].

// Strong weights from the ring sums of every slot's |v - 128| (one channel:
// that one three times). Exact only where strongSumsExact(rings, 128).
// totals: room for 3 x (y1 - y0) x width values.
inline void strongWeightRows(RingSummer& summer, const uint8_t* stack, int count, int width, int height,
                             int channels, int y0, int y1, uint32_t* totals, float* weights) {
    const int fields = channels > 1 ? 3 : 1;
    const ChannelSlots slot = firstThreeSlots(channels);
    const size_t strip = static_cast<size_t>(y1 - y0) * width;
    const size_t plane = static_cast<size_t>(width) * height * channels;
    for (int k = 0; k < count; ++k) {
        for (int f = 0; f < fields; ++f)
            summer.run(
                y0, y1,
                [&](int y, uint32_t* row) {
                    deviations(stack + k * plane + static_cast<size_t>(y) * width * channels + slot[f], width,
                               channels, row);
                },
                totals + f * strip);
        const uint32_t* t0 = totals;
        const uint32_t* t1 = totals + (fields > 1 ? strip : 0);
        const uint32_t* t2 = totals + (fields - 1) * strip;
        float* out = weights + (static_cast<size_t>(k) * height + y0) * width;
        for (size_t i = 0; i < strip; ++i)
            out[i] =
                strongWeight(static_cast<float>(t0[i]), static_cast<float>(t1[i]), static_cast<float>(t2[i]));
    }
}

// Ring sums of the per-pixel sum of |v - 128| over the first three samples
// (one channel: three times its one), the weak blend's sums.
inline void weakSumRows(RingSummer& summer, const uint8_t* stack, int count, int width, int height,
                        int channels, int y0, int y1, uint32_t* sums) {
    const size_t plane = static_cast<size_t>(width) * height * channels;
    for (int k = 0; k < count; ++k)
        summer.run(
            y0, y1,
            [&](int y, uint32_t* row) {
                summedDeviations(stack + k * plane + static_cast<size_t>(y) * width * channels, width,
                                 channels, row);
            },
            sums + (static_cast<size_t>(k) * height + y0) * width);
}

// Ring sums of the weak blend stay exact integers in 32 bits.
inline bool weakSumsExact(Rings rings) {
    return ringCells(rings.border, rings.step) * 384 < (int64_t{1} << 32);
}

// Output row y of the strong blend of the stack, from a table of its strong
// weights.
inline void strongRow(const float* weights, const uint8_t* stack, int count, int width, int height,
                      int channels, int rowStride, int y, uint8_t* output) {
    const ChannelSlots slot = firstThreeSlots(channels);
    const size_t plane = static_cast<size_t>(width) * height * channels;
    StrongMeans means;
    for (int x0 = 0; x0 < width; x0 += StrongMeans::kPixels) {
        const int n = std::min(StrongMeans::kPixels, width - x0);
        auto image = [&](int k) {
            return stack + k * plane + (static_cast<size_t>(y) * width + x0) * channels;
        };
        means.start(n, count, channels, slot.s, image);
        for (int k = 0; k < count; ++k) {
            const float* w = weights + (static_cast<size_t>(k) * height + y) * width + x0;
            const uint8_t* px = image(k);
            for (int x = 0; x < n; ++x) means.add(x, w[x], px + static_cast<size_t>(x) * channels);
        }
        means.write(output + static_cast<size_t>(y) * rowStride + static_cast<size_t>(x0) * channels);
    }
}

}  // namespace vm
