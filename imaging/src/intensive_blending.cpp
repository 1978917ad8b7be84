// Intensive highlight and shadow blends: every image is weighted, per pixel,
// by how little its neighbourhood deviates from mid-grey, measured over the
// pixel and diamond-shaped rings around it (city-block distances 1, 1 + step,
// 1 + 2 step, ... up to the border).
#include "intensive_blending.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "blend_pixels.h"
#include "internal.h"

namespace {

using vm::ChannelSlots;
using vm::validGeometry;

// A step below 1 would never reach the border.
int ringStep(int step) {
    return std::max(step, 1);
}

int64_t ringCount(int64_t border, int64_t step) {
    return border < 1 ? 0 : (border - 1) / step + 1;
}

// Number of grid positions a ring sum covers (the centre and every ring).
int64_t ringCells(int64_t border, int64_t step) {
    const int64_t m = ringCount(border, step);
    return 1 + 4 * (m + step * m * (m - 1) / 2);
}

// Sum of the 4h values at city-block distance exactly h from `centre`, in a
// grid of `rowLength` values per row: for l = 0 .. h-1 the offsets (column,
// row) (l, h-l), (h-l, -l), (-l, -(h-l)) and (-(h-l), l).
template <class V>
int64_t ringTotal(const V* centre, ptrdiff_t rowLength, int h) {
    int64_t t = 0;
    for (int l = 0; l < h; ++l) {
        const ptrdiff_t near = l, far = h - l;
        t += centre[near + far * rowLength] + centre[far - near * rowLength] +
             centre[-near - far * rowLength] + centre[-far + near * rowLength];
    }
    return t;
}

// The ring sum at image position (x, y) of a field given by f(x, y), which
// answers 0 outside the image; each ring total is added into `Acc`.
template <class Acc, class Field>
Acc directRingSum(const Field& f, int x, int y, int border, int step) {
    Acc sum = static_cast<Acc>(f(x, y));
    for (int64_t h = 1; h <= border; h += step) {
        int64_t t = 0;
        const int hh = static_cast<int>(h);
        for (int l = 0; l < hh; ++l)
            t +=
                f(x + l, y + hh - l) + f(x + hh - l, y - l) + f(x - l, y - (hh - l)) + f(x - (hh - l), y + l);
        sum += static_cast<Acc>(t);
    }
    return sum;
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
        for (int r = 0; r < rows; ++r) {
            const ptrdiff_t Y = M + r;
            // Every pointer is offset so that index x reads the band column of image column x.
            const uint32_t* __restrict c = field + Y * bw + M;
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
            uint32_t* __restrict t = totals + static_cast<size_t>(r) * w_;
            for (ptrdiff_t x = 0; x < w_; ++x) {
                const uint32_t lowerRight = ra1[x + L] - ra1[x - s] - (caBelow[x - 1] - caBelowEnd[x - 1]);
                const uint32_t upperLeft = (caAbove[x] - caAboveEnd[x]) - (ra0[x - 1] - ra0[x - 1 - K]);
                const uint32_t upperRight = rd0[x + 1 + L] - rd0[x + 1 - s] - (cdUp[x] - cdUpLo[x]);
                const uint32_t lowerLeft = (cdHi[x - 1] - cdLo[x - 1]) - (rdUp[x - 2] - rdUp[x - 2 - K]);
                t[x] = c[x] + lowerRight + upperLeft + upperRight + lowerLeft;
            }
        }
    }

private:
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

int absDev(int v) {
    return std::abs(v - 128);
}

// Whole-image intensive blend. perChannel: ring sums per channel slot and the
// strong weight 10^10 / (S0 S1 S2 + 1); otherwise one ring sum G of the
// per-pixel sum over the slots and the weak weight 10^6 / (G + 1).
// equalOnly (strong only): a ring pixel counts only where its value equals
// the centre's (vm::eqOrZero).
int32_t intensiveBlend(bool perChannel, int step, int border, int count, int w, int h, int stride, int c,
                       const uint8_t* stack, uint8_t* out, bool equalOnly = false) {
    // Rings farther than any two pixels of the image hold nothing but border,
    // and a step past the border leaves the first ring only.
    border = static_cast<int>(std::min<int64_t>(border, static_cast<int64_t>(w) + h));
    step = std::min(ringStep(step), std::max(border, 1));
    const ChannelSlots slots = vm::firstThreeSlots(c);
    const size_t plane = static_cast<size_t>(w) * h * c;
    const int fields = perChannel ? (c > 1 ? 3 : 1) : 1;
    auto fieldSlot = [&](int slot) { return fields == 3 ? slot : 0; };

    // One row of a field: |v - 128| of one slot, or the sum over the slots.
    auto fillRow = [&](int k, int field, int y, uint32_t* row) {
        const uint8_t* px = stack + k * plane + static_cast<size_t>(y) * w * c;
        if (c == 3 && perChannel) {
            for (int x = 0; x < w; ++x) row[x] = static_cast<uint32_t>(absDev(px[3 * x + field]));
        } else if (c == 3) {
            for (int x = 0; x < w; ++x)
                row[x] =
                    static_cast<uint32_t>(absDev(px[3 * x]) + absDev(px[3 * x + 1]) + absDev(px[3 * x + 2]));
        } else if (c == 1) {
            for (int x = 0; x < w; ++x) row[x] = static_cast<uint32_t>((perChannel ? 1 : 3) * absDev(px[x]));
        } else {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = px + static_cast<size_t>(x) * c;
                row[x] = static_cast<uint32_t>(perChannel ? absDev(p[slots[field]])
                                                          : absDev(p[slots[0]]) + absDev(p[slots[1]]) +
                                                                absDev(p[slots[2]]));
            }
        }
    };

    auto value = [&](int k, int field, int x, int y) -> int {
        const uint8_t* px = stack + k * plane + (static_cast<size_t>(y) * w + x) * c;
        if (perChannel) return absDev(px[slots[field]]);
        return absDev(px[slots[0]]) + absDev(px[slots[1]]) + absDev(px[slots[2]]);
    };

    auto blendPixel = [&](int x, int y, auto weightOf) {
        const uint8_t* first = stack + (static_cast<size_t>(y) * w + x) * c;
        int smallest[3] = {255, 255, 255};
        for (int k = 0; k < count; ++k)
            for (int s = 0; s < 3; ++s) smallest[s] = std::min<int>(smallest[s], first[k * plane + slots[s]]);
        vm::WeightedMean<double> mean[3] = {vm::WeightedMean<double>(smallest[0]),
                                            vm::WeightedMean<double>(smallest[1]),
                                            vm::WeightedMean<double>(smallest[2])};
        double weightSum = 0.0;
        for (int k = 0; k < count; ++k) {
            const double wk = weightOf(k);
            weightSum += wk;
            for (int s = 0; s < 3; ++s) mean[s].add(wk, first[k * plane + slots[s]]);
        }
        uint8_t* o = out + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * c;
        for (int s = 0; s < 3; ++s)
            o[slots[s]] = static_cast<uint8_t>(vm::truncCap(mean[s].value(weightSum), 255));
    };

    // The fast sums are exact integers; the strong weight adds ring totals in
    // single precision, which stays exact below 2^24.
    const int64_t largest = ringCells(border, step) * (perChannel ? 128 : 384);
    const bool fast = !equalOnly && largest < (perChannel ? (int64_t{1} << 24) : (int64_t{1} << 32));
    if (!fast) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                blendPixel(x, y, [&](int k) {
                    auto field = [&](int f) {
                        const int centre = value(k, f, x, y);
                        return [&, f, centre](int xx, int yy) {
                            if (xx < 0 || yy < 0 || xx >= w || yy >= h) return 0;
                            const int v = value(k, f, xx, yy);
                            return equalOnly ? vm::eqOrZero(v, centre) : v;
                        };
                    };
                    if (!perChannel) return 1e6 / (directRingSum<double>(field(0), x, y, border, step) + 1.0);
                    const double s0 = directRingSum<float>(field(0), x, y, border, step);
                    if (fields == 1) return 1e10 / (s0 * s0 * s0 + 1.0);
                    const double s1 = directRingSum<float>(field(1), x, y, border, step);
                    const double s2 = directRingSum<float>(field(2), x, y, border, step);
                    return 1e10 / (s0 * s1 * s2 + 1.0);
                });
        return h;
    }

    const int margin = border + step + 2;
    const int stripRows = std::min(h, std::max(64, 2 * margin));
    RingSummer summer(w, h, border, step, stripRows);
    const size_t stripSize = static_cast<size_t>(stripRows) * w;
    std::vector<uint32_t> totals(stripSize * count * fields);
    for (int y0 = 0; y0 < h; y0 += stripRows) {
        const int y1 = std::min(h, y0 + stripRows);
        for (int k = 0; k < count; ++k)
            for (int f = 0; f < fields; ++f)
                summer.run(
                    y0, y1, [&](int y, uint32_t* row) { fillRow(k, f, y, row); },
                    totals.data() + (static_cast<size_t>(k) * fields + f) * stripSize);
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = static_cast<size_t>(y - y0) * w + x;
                auto total = [&](int k, int f) {
                    return static_cast<double>(
                        totals[(static_cast<size_t>(k) * fields + f) * stripSize + at]);
                };
                blendPixel(x, y, [&](int k) {
                    if (!perChannel) return 1e6 / (total(k, 0) + 1.0);
                    return 1e10 / (total(k, 0) * total(k, fieldSlot(1)) * total(k, fieldSlot(2)) + 1.0);
                });
            }
    }
    return h;
}

// Adds `rows` runs of n bytes, the first at `first` and each next one `step`
// bytes on, into `total`. Runs are summed in 16 bits (257 x 255 fits) and
// widened once per group, which doubles the lanes of the vector adds.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void addDiagonal(const uint8_t* first, ptrdiff_t step, ptrdiff_t rows, ptrdiff_t n, uint16_t* __restrict segment,
                 uint32_t* __restrict total) {
    constexpr ptrdiff_t kGroup = 257;
    for (ptrdiff_t r0 = 0; r0 < rows; r0 += kGroup) {
        const ptrdiff_t r1 = std::min(rows, r0 + kGroup);
        std::fill(segment, segment + n, uint16_t{0});
        for (ptrdiff_t r = r0; r < r1; ++r) {
            const uint8_t* __restrict src = first + r * step;
            for (ptrdiff_t i = 0; i < n; ++i) segment[i] = static_cast<uint16_t>(segment[i] + src[i]);
        }
        for (ptrdiff_t i = 0; i < n; ++i) total[i] += segment[i];
    }
}

}  // namespace

namespace vm {

int32_t eqOrZero(int32_t a, int32_t b) {
    const int64_t difference = std::llabs(int64_t{a} - b);
    return static_cast<int32_t>(a * (128 / (128 + difference)));
}

int32_t enhancedpEq(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height,
                    int32_t rowStride, int32_t channels, const uint8_t* stack, uint8_t* output) {
    if (!validGeometry(count, width, height, channels)) return 0;
    return guarded([&] {
        return intensiveBlend(true, step, border, count, width, height, rowStride, channels, stack, output,
                              true);
    });
}

}  // namespace vm

extern "C" {

int32_t enhancedp(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height,
                  int32_t rowStride, int32_t channels, const uint8_t* stack, uint8_t* output) {
    if (!validGeometry(count, width, height, channels)) return 0;
    return vm::guarded([&] {
        return intensiveBlend(true, step, border, count, width, height, rowStride, channels, stack, output);
    });
}

int32_t lightp(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height, int32_t rowStride,
               int32_t channels, const uint8_t* stack, uint8_t* output) {
    if (!validGeometry(count, width, height, channels)) return 0;
    return vm::guarded([&] {
        return intensiveBlend(false, step, border, count, width, height, rowStride, channels, stack, output);
    });
}

int32_t normal3(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height, int32_t rowStride,
                int32_t channels, int32_t row, const uint8_t* work, const uint8_t* stack, uint8_t* output) {
    // Works in chunks of pixels held on the stack: this export allocates nothing.
    constexpr int kChunkSamples = 1536;
    if (!validGeometry(count, width, height, channels) || channels > kChunkSamples || border < 0 || row < 0 ||
        row >= height)
        return 0;
    step = ringStep(step);
    const ChannelSlots slots = vm::firstThreeSlots(channels);
    const ptrdiff_t c = channels;
    const ptrdiff_t gridRow = (static_cast<ptrdiff_t>(width) + 2 * border) * c;
    const size_t gridImage = static_cast<size_t>(gridRow) * (static_cast<size_t>(height) + 2 * border);
    const size_t plane = static_cast<size_t>(width) * height * channels;
    const int chunkPixels = kChunkSamples / channels;

    float sums[kChunkSamples];
    uint32_t ring[kChunkSamples];
    uint16_t segment[kChunkSamples];
    float acc[3 * kChunkSamples];
    float weightSum[kChunkSamples];
    uint8_t smallest[3 * kChunkSamples];

    for (int x0 = 0; x0 < width; x0 += chunkPixels) {
        const int n = std::min(chunkPixels, width - x0);
        const ptrdiff_t samples = n * c;
        std::fill(acc, acc + 3 * n, 0.0f);
        std::fill(weightSum, weightSum + n, 0.0f);
        // Weighted means are taken above each sample's smallest value.
        std::fill(smallest, smallest + 3 * n, uint8_t{255});
        for (int k = 0; k < count; ++k) {
            const uint8_t* px = stack + k * plane + (static_cast<size_t>(row) * width + x0) * channels;
            for (int x = 0; x < n; ++x)
                for (int s = 0; s < 3; ++s)
                    smallest[3 * x + s] = std::min(smallest[3 * x + s], px[x * c + slots[s]]);
        }
        for (int k = 0; k < count; ++k) {
            const uint8_t* centre = work + k * gridImage + (row + border) * gridRow + (x0 + border) * c;
            for (ptrdiff_t i = 0; i < samples; ++i) sums[i] = centre[i];
            for (int64_t h = 1; h <= border; h += step) {
                std::fill(ring, ring + samples, 0u);
                const ptrdiff_t hh = h;
                // The ring's four sides, each h rows of the work copy stepping diagonally.
                addDiagonal(centre + hh * gridRow, c - gridRow, hh, samples, segment, ring);
                addDiagonal(centre + hh * c, -c - gridRow, hh, samples, segment, ring);
                addDiagonal(centre - hh * gridRow, -c + gridRow, hh, samples, segment, ring);
                addDiagonal(centre - hh * c, c + gridRow, hh, samples, segment, ring);
                for (ptrdiff_t i = 0; i < samples; ++i) sums[i] += static_cast<float>(ring[i]);
            }
            const uint8_t* px = stack + k * plane + (static_cast<size_t>(row) * width + x0) * channels;
            for (int x = 0; x < n; ++x) {
                const float* sx = sums + x * c;
                const float wk = 1e18f / (sx[slots[0]] * sx[slots[1]] * sx[slots[2]] + 1.0f);
                weightSum[x] += wk;
                for (int s = 0; s < 3; ++s)
                    acc[3 * x + s] += wk * static_cast<float>(px[x * c + slots[s]] - smallest[3 * x + s]);
            }
        }
        uint8_t* o = output + static_cast<size_t>(row) * rowStride + static_cast<size_t>(x0) * channels;
        for (int x = 0; x < n; ++x)
            for (int s = 0; s < 3; ++s)
                o[x * c + slots[s]] = static_cast<uint8_t>(vm::truncCap(
                    static_cast<float>(smallest[3 * x + s]) + acc[3 * x + s] / weightSum[x], 255));
    }
    return width;
}

double form3l(int32_t step, int32_t border, int32_t offset, int32_t rowLength, int32_t column, int32_t row,
              const int16_t* map) {
    step = ringStep(step);
    const int16_t* centre = map + offset + static_cast<ptrdiff_t>(row) * rowLength + column;
    double g = centre[0];
    for (int64_t h = 1; h <= border; h += step)
        g += static_cast<double>(ringTotal(centre, rowLength, static_cast<int>(h)));
    return 1.0 / (1.0 + g);
}

}  // extern "C"
