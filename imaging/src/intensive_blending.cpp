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
#include "vm_ring_sums.h"
#include "vm_thread_sanitizer.h"

namespace {

using vm::ChannelSlots;
using vm::validGeometry;

using vm::ringCells;
using vm::ringStep;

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
    const vm::Rings rings = vm::imageRings(border, step, w, h);
    border = rings.border;
    step = rings.step;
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

    const int stripRows = vm::RingSummer::stripRowsFor(h, rings);
    vm::RingSummer summer(w, h, border, step, stripRows);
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

// Not under ThreadSanitizer: the load-time pick would run before it has started.
#if defined(__x86_64__) && defined(__GNUC__) && !VM_THREAD_SANITIZER
#define VM_VECTOR_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VM_VECTOR_LOOP
#endif

// Adds `rows` runs of n bytes, the first at `first` and each next one `step`
// bytes on, into `total`. Runs are summed in 16 bits (257 x 255 fits) and
// widened once per group, which doubles the lanes of the vector adds.
VM_VECTOR_LOOP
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

VM_VECTOR_LOOP
void addBytes(uint16_t* __restrict acc, const uint8_t* __restrict src, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) acc[i] = static_cast<uint16_t>(acc[i] + src[i]);
}

// sums += the ring totals that four segment sums make.
VM_VECTOR_LOOP
void addRing(const uint16_t* __restrict a, const uint16_t* __restrict b, const uint16_t* __restrict c,
             const uint16_t* __restrict d, ptrdiff_t n, float* __restrict sums) {
    for (ptrdiff_t i = 0; i < n; ++i)
        sums[i] += static_cast<float>(static_cast<int32_t>(a[i]) + b[i] + c[i] + d[i]);
}

// normal3's ring sums of a run of pixels of one row of a bordered work copy,
// each ring's exact total added in single precision, ring by ring.
class RowRingSums {
public:
    // Segments are summed in 16 bits: 257 values of 255 fit.
    static constexpr int64_t kLongestSegment = 257;
    static constexpr ptrdiff_t kSegmentSamples = 4096;

    RowRingSums(int border, int step, int channels, ptrdiff_t gridRow)
        : border_(border), step_(step), c_(channels), gridRow_(gridRow), last_(vm::lastRing(border, step)) {}

    // The segment sums need a run of pixels plus the farthest ring in
    // scratch; past that, or past 16 bits, each ring is summed on its own.
    bool bySegments() const { return last_ <= kLongestSegment && 2 * last_ * c_ <= kSegmentSamples; }
    int mostPixels(int chunkPixels) const {
        return bySegments() ? std::min<int>(chunkPixels, static_cast<int>(kSegmentSamples / c_ - last_ + 1))
                            : chunkPixels;
    }

    // Sums of the n pixels from `centre` (the work copy at the run's first
    // pixel) into sums[0 .. n x channels).
    void run(const uint8_t* centre, int n, float* sums) {
        const ptrdiff_t c = c_, samples = n * c;
        for (ptrdiff_t i = 0; i < samples; ++i) sums[i] = centre[i];
        if (last_ == 0) return;
        if (!bySegments()) {
            for (int64_t h = 1; h <= border_; h += step_) {
                std::fill(ring_, ring_ + samples, 0u);
                const ptrdiff_t hh = h;
                // The ring's four sides, each h rows of the work copy stepping diagonally.
                addDiagonal(centre + hh * gridRow_, c - gridRow_, hh, samples, segment_, ring_);
                addDiagonal(centre + hh * c, -c - gridRow_, hh, samples, segment_, ring_);
                addDiagonal(centre - hh * gridRow_, -c + gridRow_, hh, samples, segment_, ring_);
                addDiagonal(centre - hh * c, c + gridRow_, hh, samples, segment_, ring_);
                for (ptrdiff_t i = 0; i < samples; ++i) sums[i] += static_cast<float>(ring_[i]);
            }
            return;
        }
        // The ring at distance h of pixel X (row Y) has four sides of h
        // values, each starting next to the centre's row or column:
        //   (X+h, Y) up-left, (X-h, Y) down-right, (X+h-1, Y+1) down-left and
        //   (X-h+1, Y-1) up-right.
        // Partial sums of length d along those four directions, kept for every
        // start column the run needs, grow by one row of the work copy per d;
        // at d = h each side of every ring h is one of them.
        const ptrdiff_t last = last_, G = gridRow_;
        const ptrdiff_t len = (n + last - 1) * c;
        uint16_t* upLeft = segments_;          // starts at pixels x0+1 .. x0+n+last-1
        uint16_t* downRight = upLeft + len;    // x0-last ..
        uint16_t* downLeft = downRight + len;  // x0 ..
        uint16_t* upRight = downLeft + len;    // x0-last+1 ..
        std::fill(segments_, segments_ + 4 * len, uint16_t{0});
        for (ptrdiff_t d = 0; d < last; ++d) {
            addBytes(upLeft, centre - d * G + (1 - d) * c, len);
            addBytes(downRight, centre + d * G + (d - last) * c, len);
            addBytes(downLeft, centre + (1 + d) * G - d * c, len);
            addBytes(upRight, centre - (1 + d) * G + (1 - last + d) * c, len);
            const ptrdiff_t h = d + 1;
            if (d % step_ == 0)
                addRing(upLeft + (h - 1) * c, downRight + (last - h) * c, downLeft + (h - 1) * c,
                        upRight + (last - h) * c, samples, sums);
        }
    }

private:
    int64_t border_, step_;
    ptrdiff_t c_, gridRow_;
    int64_t last_;
    uint16_t segments_[4 * kSegmentSamples];
    uint32_t ring_[vm::StrongMeans::kPixels];
    uint16_t segment_[vm::StrongMeans::kPixels];
};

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
    constexpr int kChunkSamples = vm::StrongMeans::kPixels;
    if (!validGeometry(count, width, height, channels) || channels > kChunkSamples || border < 0 || row < 0 ||
        row >= height)
        return 0;
    step = ringStep(step);
    const ChannelSlots slots = vm::firstThreeSlots(channels);
    const ptrdiff_t c = channels;
    const ptrdiff_t gridRow = (static_cast<ptrdiff_t>(width) + 2 * border) * c;
    const size_t gridImage = static_cast<size_t>(gridRow) * (static_cast<size_t>(height) + 2 * border);
    const size_t plane = static_cast<size_t>(width) * height * channels;

    RowRingSums rings(border, step, channels, gridRow);
    const int chunkPixels = rings.mostPixels(kChunkSamples / channels);
    float sums[kChunkSamples];
    vm::StrongMeans means;
    for (int x0 = 0; x0 < width; x0 += chunkPixels) {
        const int n = std::min(chunkPixels, width - x0);
        auto image = [&](int k) {
            return stack + k * plane + (static_cast<size_t>(row) * width + x0) * channels;
        };
        means.start(n, count, channels, slots.s, image);
        for (int k = 0; k < count; ++k) {
            rings.run(work + k * gridImage + (row + border) * gridRow + (x0 + border) * c, n, sums);
            const uint8_t* px = image(k);
            for (int x = 0; x < n; ++x) {
                const float* sx = sums + x * c;
                means.add(x, vm::strongWeight(sx[slots[0]], sx[slots[1]], sx[slots[2]]), px + x * c);
            }
        }
        means.write(output + static_cast<size_t>(row) * rowStride + static_cast<size_t>(x0) * channels);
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
    return vm::weakWeight(g);
}

}  // extern "C"
