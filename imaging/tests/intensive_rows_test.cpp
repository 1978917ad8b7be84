// The row-by-row intensive blends against their former ring-by-ring
// implementation, kept here as the reference: normal3 and the whole-image
// tables the application builds (strong weights, weak ring sums) must give
// the very same bytes and weights, on generated brackets and on brackets
// rendered from real photographs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "bracket_fixtures.h"
#include "vm_ring_sums.h"
#include "vmexr.h"

namespace {

// ---- The former implementation, ring by ring.

void referenceDiagonal(const uint8_t* first, ptrdiff_t step, ptrdiff_t rows, ptrdiff_t n, uint16_t* segment,
                       uint32_t* total) {
    // A group of at most 257 rows keeps the 16-bit segment from overflowing, since 257 × 255 =
    // 65535 is exactly the largest uint16_t. The segment is then added into the 32-bit total.
    constexpr ptrdiff_t kGroup = 257;
    for (ptrdiff_t r0 = 0; r0 < rows; r0 += kGroup) {
        const ptrdiff_t r1 = std::min(rows, r0 + kGroup);
        // The segment is cleared for each group, so it only ever holds that group's rows.
        std::fill(segment, segment + n, uint16_t{0});
        for (ptrdiff_t r = r0; r < r1; ++r) {
            // `step` moves one row and one column at once, so successive r walk along a diagonal
            // side of the ring.
            const uint8_t* src = first + r * step;
            for (ptrdiff_t i = 0; i < n; ++i) segment[i] = static_cast<uint16_t>(segment[i] + src[i]);
        }
        // Flushing after every group is what lets totals exceed 16 bits while each group stays
        // within them.
        for (ptrdiff_t i = 0; i < n; ++i) total[i] += segment[i];
    }
}

// Truncates toward zero into [0, top]. Because `!(x > 0.0)` also catches NaN, NaN, zero and
// negatives all give 0, and 254.9 gives 254.
int referenceTruncCap(double x, int top) {
    if (!(x > 0.0)) return 0;
    if (x >= static_cast<double>(top)) return top;
    return static_cast<int>(x);
}

// Blends one output row from the bordered work copy and the stack, chunk by chunk along the row.
// It returns width, or 0 when an argument is out of range, in which case nothing is written.
int32_t referenceNormal3(int32_t step, int32_t border, int32_t count, int32_t width, int32_t height,
                         int32_t rowStride, int32_t channels, int32_t row, const uint8_t* work,
                         const uint8_t* stack, uint8_t* output) {
    constexpr int kChunkSamples = 1536;
    // Rejecting channels above kChunkSamples keeps chunkPixels at 1 or more; with 0 the chunk loop
    // would never advance.
    if (count < 1 || width < 1 || height < 1 || channels < 1 || channels > kChunkSamples || border < 0 ||
        row < 0 || row >= height)
        return 0;
    // A step of 0 or below would leave h unchanged in the ring loop, so it counts as 1.
    step = std::max(step, 1);
    // The blends' slots (0, 1, 1 for two channels, which once read the next pixel).
    const vm::ChannelSlots slots = vm::firstThreeSlots(channels);
    const ptrdiff_t c = channels;
    // Layout of the work copy: each bordered row holds (width + 2·border)·c samples, and each
    // image holds (height + 2·border) such rows. The stack has no border, width·height·c samples
    // per image.
    const ptrdiff_t gridRow = (static_cast<ptrdiff_t>(width) + 2 * border) * c;
    const size_t gridImage = static_cast<size_t>(gridRow) * (static_cast<size_t>(height) + 2 * border);
    const size_t plane = static_cast<size_t>(width) * height * channels;
    // With c = 3 a chunk is 512 pixels, so a width of 600 runs as chunks of 512 and 88.
    const int chunkPixels = kChunkSamples / channels;
    std::vector<float> sums(kChunkSamples), acc(3 * kChunkSamples), weightSum(kChunkSamples);
    std::vector<uint32_t> ring(kChunkSamples);
    std::vector<uint16_t> segment(kChunkSamples);
    std::vector<uint8_t> smallest(3 * kChunkSamples);
    for (int x0 = 0; x0 < width; x0 += chunkPixels) {
        const int n = std::min(chunkPixels, width - x0);
        const ptrdiff_t samples = n * c;
        std::fill(acc.begin(), acc.end(), 0.0f);
        std::fill(weightSum.begin(), weightSum.end(), 0.0f);
        // Starting at 255 lets the min over the images find each pixel's smallest slot value.
        std::fill(smallest.begin(), smallest.end(), uint8_t{255});
        for (int k = 0; k < count; ++k) {
            const uint8_t* px = stack + k * plane + (static_cast<size_t>(row) * width + x0) * channels;
            for (int x = 0; x < n; ++x)
                for (int s = 0; s < 3; ++s)
                    smallest[3 * x + s] = std::min(smallest[3 * x + s], px[x * c + slots[s]]);
        }
        for (int k = 0; k < count; ++k) {
            // Points at the sample for (row, x0) inside the border, so rings can reach up to
            // `border` samples in any direction.
            const uint8_t* centre = work + k * gridImage + (row + border) * gridRow + (x0 + border) * c;
            for (ptrdiff_t i = 0; i < samples; ++i) sums[i] = centre[i];
            // Ring distances are 1, 1+step, … up to border: border 20, step 5 sums rings 1, 6, 11
            // and 16.
            for (int64_t h = 1; h <= border; h += step) {
                std::fill(ring.begin(), ring.end(), 0u);
                const ptrdiff_t hh = h;
                // The four calls cover the diamond |dx|+|dy| = h, with h points each and 4h in
                // all. Each side starts at one corner (below, right, above, left) and steps
                // diagonally, stopping before the next corner, so no point is counted twice.
                referenceDiagonal(centre + hh * gridRow, c - gridRow, hh, samples, segment.data(),
                                  ring.data());
                referenceDiagonal(centre + hh * c, -c - gridRow, hh, samples, segment.data(), ring.data());
                referenceDiagonal(centre - hh * gridRow, -c + gridRow, hh, samples, segment.data(),
                                  ring.data());
                referenceDiagonal(centre - hh * c, c + gridRow, hh, samples, segment.data(), ring.data());
                // The centre sample plus every chosen ring give this image's neighbourhood sum per
                // sample.
                for (ptrdiff_t i = 0; i < samples; ++i) sums[i] += static_cast<float>(ring[i]);
            }
            const uint8_t* px = stack + k * plane + (static_cast<size_t>(row) * width + x0) * channels;
            for (int x = 0; x < n; ++x) {
                const float* sx = &sums[x * c];
                // The weight falls as the product of the three slot sums grows. The +1 keeps the
                // divisor positive when any slot sum is 0; the weight is then 1e18.
                const float wk = 1e18f / (sx[slots[0]] * sx[slots[1]] * sx[slots[2]] + 1.0f);
                weightSum[x] += wk;
                for (int s = 0; s < 3; ++s)
                    acc[3 * x + s] += wk * static_cast<float>(px[x * c + slots[s]] - smallest[3 * x + s]);
            }
        }
        // Output rows are rowStride bytes apart, which need not equal width·channels.
        uint8_t* o = output + static_cast<size_t>(row) * rowStride + static_cast<size_t>(x0) * channels;
        // Only the three slot samples are written; any other sample of the pixel keeps its
        // previous byte.
        for (int x = 0; x < n; ++x)
            for (int s = 0; s < 3; ++s)
                o[x * c + slots[s]] = static_cast<uint8_t>(referenceTruncCap(
                    static_cast<float>(smallest[3 * x + s]) + acc[3 * x + s] / weightSum[x], 255));
    }
    return width;
}

// Weak weight of one pixel: 1/(1 + g), where g is the map value at the centre plus every chosen
// ring of the bordered int16 map. `offset` selects the image.
double referenceForm3l(int32_t step, int32_t border, int32_t offset, int32_t rowLength, int32_t column,
                       int32_t row, const int16_t* map) {
    step = std::max(step, 1);
    const int16_t* centre = map + offset + static_cast<ptrdiff_t>(row) * rowLength + column;
    double g = centre[0];
    for (int64_t h = 1; h <= border; h += step) {
        int64_t t = 0;
        // For each l the four points (l, h−l), (h−l, −l), (−l, −(h−l)) and (−(h−l), l) are taken,
        // giving 4h points over l = 0..h−1. The sum uses int64 so it cannot overflow.
        for (int l = 0; l < h; ++l) {
            const ptrdiff_t near = l, far = h - l;
            t += centre[near + far * rowLength] + centre[far - near * rowLength] +
                 centre[-near - far * rowLength] + centre[-far + near * rowLength];
        }
        g += static_cast<double>(t);
    }
    return 1.0 / (1.0 + g);
}

// ---- Fixtures.

struct Bracket {
    // Image count, width, height and samples per pixel. The stack is ordered image, row, pixel,
    // sample.
    int n, w, h, c;
    std::vector<uint8_t> stack;
};

// The same seed always gives the same bracket, so a failing case can be rerun.
Bracket randomBracket(int n, int w, int h, int c, unsigned seed) {
    std::mt19937 rng(seed);
    // Mostly noise with clipped patches, so that deviations vary.
    return {n, w, h, c, vmtest::makeStack<uint8_t>(n, w, h, c, [&](int k, int x, int y, int) {
                // Diagonal bands of 255 and of 0, shifted per image, sit among the noise, so
                // deviations from 128 range from small to the maximum.
                if ((x / 5 + y / 3 + k) % 7 == 0) return 255;
                if ((x / 4 + y / 6 + k) % 9 == 0) return 0;
                return static_cast<int>(rng() % 256);
            })};
}

std::string testData(const std::string& name) {
    // Falls back to a path relative to the working directory when VM_TEST_DATA is unset.
    const char* dir = std::getenv("VM_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/hdr/" + name;
}

// Three exposures, two stops apart through gamma 2.2, of a photograph reduced
// by `reduce` in each direction (box average); c = 1 gives the luminance.
Bracket photographBracket(const std::string& name, int reduce, int c) {
    int32_t info[40] = {};
    const std::string path = testData(name);
    // Returns an empty bracket when the file cannot be sized or read; callers check for an empty
    // stack.
    if (vmexr_dim(path.c_str(), info) != 1) return {};
    const int W = info[0], H = info[1];
    std::vector<uint8_t> rgbe(static_cast<size_t>(W) * H * 4);
    float stats[3] = {};
    if (vmexr_read(path.c_str(), stats, rgbe.data(), W, H) != 1) return {};
    // Integer division drops columns and rows that do not fill a whole reduce × reduce box.
    const int w = W / reduce, h = H / reduce, n = 3;
    auto linear = [&](int x, int y, int ch) {
        // As indexed here, each row read holds four planes of W bytes: three channels, then the
        // exponent. An exponent of 0 gives 0.
        const uint8_t* row = &rgbe[static_cast<size_t>(y) * W * 4];
        const int e = row[3 * W + x];
        return e == 0 ? 0.0 : row[ch * W + x] * std::ldexp(1.0, e - 136);
    };
    Bracket b{n, w, h, c, std::vector<uint8_t>(static_cast<size_t>(n) * w * h * c)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double rgb[3] = {0, 0, 0};
            for (int yy = 0; yy < reduce; ++yy)
                for (int xx = 0; xx < reduce; ++xx)
                    for (int ch = 0; ch < 3; ++ch) rgb[ch] += linear(x * reduce + xx, y * reduce + yy, ch);
            for (int k = 0; k < n; ++k)
                for (int ch = 0; ch < c; ++ch) {
                    // For c = 1 the standard Rec. 709 luminance weights combine the three
                    // channels.
                    const double v = c == 1 ? 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] : rgb[ch];
                    // Dividing by reduce² turns the box sum into an average. The factor 2^(2k−2)
                    // gives 1/4, 1 and 4 for k = 0, 1, 2.
                    const double exposed = v / (reduce * reduce) * std::ldexp(1.0, 2 * k - 2);
                    // Gamma 1/2.2 and a clamp to [0, 255], so anything brighter than 1 after
                    // exposure clips at 255.
                    b.stack[((static_cast<size_t>(k) * h + y) * w + x) * c + ch] =
                        static_cast<uint8_t>(std::clamp(255.0 * std::pow(exposed, 1 / 2.2), 0.0, 255.0));
                }
        }
    return b;
}

// The bordered work copy the application built for normal3: |v - 128|
// inside, `around` in the border.
std::vector<uint8_t> deviationCopy(const Bracket& b, int border, uint8_t around = 0) {
    const int gw = b.w + 2 * border, gh = b.h + 2 * border;
    // Every byte starts as `around`; only the interior is then overwritten, so the border keeps
    // it.
    std::vector<uint8_t> work(static_cast<size_t>(b.n) * gw * gh * b.c, around);
    for (int k = 0; k < b.n; ++k)
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w * b.c; ++x)
                work[((static_cast<size_t>(k) * gh + y + border) * gw + border) * b.c + x] =
                    static_cast<uint8_t>(
                        std::abs(b.stack[(static_cast<size_t>(k) * b.h + y) * b.w * b.c + x] - 128));
    return work;
}

// The application's former bordered luminance map for form3l.
std::vector<int16_t> sumMap(const Bracket& b, int border) {
    // One int16 per pixel holds the sum of its three slot deviations, at most 3 × 128 = 384.
    const int gw = b.w + 2 * border, gh = b.h + 2 * border;
    const vm::ChannelSlots slot = vm::firstThreeSlots(b.c);
    std::vector<int16_t> map(static_cast<size_t>(b.n) * gw * gh, 0);
    for (int k = 0; k < b.n; ++k)
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x) {
                const uint8_t* px = &b.stack[((static_cast<size_t>(k) * b.h + y) * b.w + x) * b.c];
                map[(static_cast<size_t>(k) * gh + y + border) * gw + x + border] = static_cast<int16_t>(
                    std::abs(px[slot[0]] - 128) + std::abs(px[slot[1]] - 128) + std::abs(px[slot[2]] - 128));
            }
    return map;
}

struct Case {
    // Image size and channels, ring reach, and ring step.
    int w, h, c, border, step;
};

std::string describe(const Case& cs) {
    return std::to_string(cs.w) + "x" + std::to_string(cs.h) + "x" + std::to_string(cs.c) + " border " +
           std::to_string(cs.border) + " step " + std::to_string(cs.step);
}

// Every row of normal3 and of the reference on the same work copy, into
// outputs of an odd stride that start out alike.
void expectSameNormal3(const Bracket& b, const Case& cs, const std::vector<uint8_t>& work) {
    // The three spare bytes at each row's end keep their 0xEE fill, so comparing whole buffers
    // also checks that neither blend writes outside the pixels or misuses the stride.
    const int stride = b.w * b.c + 3;
    std::vector<uint8_t> fast(static_cast<size_t>(stride) * b.h, 0xEE), reference(fast);
    for (int y = 0; y < b.h; ++y) {
        ASSERT_EQ(normal3(cs.step, cs.border, b.n, b.w, b.h, stride, b.c, y, work.data(), b.stack.data(),
                          fast.data()),
                  b.w);
        referenceNormal3(cs.step, cs.border, b.n, b.w, b.h, stride, b.c, y, work.data(), b.stack.data(),
                         reference.data());
    }
    ASSERT_EQ(fast, reference) << describe(cs);
}

// The application's tables filled strip by strip (strips of `stripRows`, in
// reverse order, as any worker may take any strip) against normal3's rows
// and form3l's weights.
void expectSameTables(const Bracket& b, const Case& cs, int stripRows) {
    const vm::Rings rings = vm::imageRings(cs.border, cs.step, b.w, b.h);
    // Both tables are compared only where these ring sums are exact; otherwise the case stops
    // here.
    ASSERT_TRUE(vm::strongSumsExact(rings, 128) && vm::weakSumsExact(rings)) << describe(cs);
    vm::RingSummer summer(b.w, b.h, rings.border, rings.step, stripRows);
    std::vector<uint32_t> totals(3 * static_cast<size_t>(stripRows) * b.w);
    const size_t cells = static_cast<size_t>(b.n) * b.w * b.h;
    // Filler values that no strip-filled cell would hold, so cells left unfilled would show up as
    // differences.
    std::vector<float> weights(cells, -1.0f);
    std::vector<uint32_t> sums(cells, 7);
    // The last strip starts at (h−1)/stripRows·stripRows: h = 100 with strips of 34 runs y0 = 68,
    // 34, 0.
    for (int y0 = (b.h - 1) / stripRows * stripRows; y0 >= 0; y0 -= stripRows) {
        const int y1 = std::min(b.h, y0 + stripRows);
        vm::strongWeightRows(summer, b.stack.data(), b.n, b.w, b.h, b.c, y0, y1, totals.data(),
                             weights.data());
        vm::weakSumRows(summer, b.stack.data(), b.n, b.w, b.h, b.c, y0, y1, sums.data());
    }

    const int stride = b.w * b.c + 1;
    const auto work = deviationCopy(b, cs.border);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * b.h, 0xEE), reference(rows);
    for (int y = 0; y < b.h; ++y) {
        // Builds the row from the stored strong weights alone, unlike referenceNormal3, which sums
        // rings itself.
        vm::strongRow(weights.data(), b.stack.data(), b.n, b.w, b.h, b.c, stride, y, rows.data());
        referenceNormal3(cs.step, cs.border, b.n, b.w, b.h, stride, b.c, y, work.data(), b.stack.data(),
                         reference.data());
    }
    ASSERT_EQ(rows, reference) << describe(cs) << " strips of " << stripRows;

    const auto map = sumMap(b, cs.border);
    // size is one bordered map image, so k·size is image k's offset.
    const int gw = b.w + 2 * cs.border, size = gw * (b.h + 2 * cs.border);
    for (int k = 0; k < b.n; ++k)
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x) {
                const double expected = referenceForm3l(cs.step, cs.border, k * size, gw, x + cs.border,
                                                        y + cs.border, map.data());
                // Exact equality of doubles: the table path must reproduce form3l's arithmetic bit
                // for bit.
                ASSERT_EQ(vm::weakWeight(sums[(static_cast<size_t>(k) * b.h + y) * b.w + x]), expected)
                    << describe(cs) << " image " << k << " at " << x << "," << y;
                ASSERT_EQ(form3l(cs.step, cs.border, k * size, gw, x + cs.border, y + cs.border, map.data()),
                          expected);
            }
}

const Case kCases[] = {
    {45, 45, 3, 20, 5},   // the application's finest setting
    {64, 40, 3, 90, 5},   // the coarsest, border beyond the image
    {37, 23, 1, 20, 2},   // one channel
    {21, 19, 4, 9, 2},    // four channels: slots 0, 1, 2
    {29, 11, 2, 20, 5},   // two channels: slots 0, 1, 1
    {30, 30, 3, 0, 5},    // no rings: the centre alone
    {30, 12, 3, 1, 5},    // the first ring only
    {25, 9, 3, 6, 100},   // a step past the border
    {19, 14, 3, 12, 0},   // a step below 1 counts as 1
    {9, 5, 3, 40, 5},     // image far smaller than the border
    {1, 17, 3, 6, 1},     // one pixel wide
    {17, 1, 3, 7, 3},     // one row
    {1, 1, 3, 20, 5},     // one pixel
    {600, 3, 3, 20, 5},   // several runs of pixels along a row
    {1700, 2, 1, 11, 2},  // several runs, one channel
    {40, 100, 3, 6, 1},   // several strips
};

}  // namespace

TEST(IntensiveRows, Normal3GivesTheFormerBytes) {
    for (const Case& cs : kCases) {
        const Bracket b = randomBracket(3, cs.w, cs.h, cs.c, cs.w * 131 + cs.border);
        expectSameNormal3(b, cs, deviationCopy(b, cs.border));
    }
    // Widths 1 to 17 at a few heights, one and three channels.
    for (int w = 1; w <= 17; ++w)
        for (int h : {1, 2, 7})
            for (int c : {1, 3}) {
                // Border 8 with step 3 sums rings 1, 4 and 7, so each image's rings reach past its
                // edges on most of these sizes.
                const Case cs{w, h, c, 8, 3};
                const Bracket b = randomBracket(2, w, h, c, w * 7 + h);
                expectSameNormal3(b, cs, deviationCopy(b, cs.border));
            }
}

// normal3 sums whatever the caller's copy holds: any byte, also in the
// border, and rings past 16-bit sides or too long for its scratch.
TEST(IntensiveRows, Normal3GivesTheFormerBytesOnAnyWorkCopy) {
    // Borders of 300 and 257 make ring sides of 257 or more, so the reference runs a second 16-bit
    // group or fills a group exactly.
    const Case cases[] = {
        {23, 17, 3, 20, 5},   {40, 6, 1, 90, 1}, {7, 5, 3, 300, 7},  // sides longer than 257
        {20, 4, 30, 120, 4},                                         // many samples: ring by ring
        {13, 11, 4, 257, 64},                                        // sides of 257 exactly
    };
    for (const Case& cs : cases) {
        const Bracket b = randomBracket(2, cs.w, cs.h, cs.c, cs.border + cs.c);
        std::mt19937 rng(cs.w);
        // The border starts at 200, and about a third of all bytes, border included, are then
        // replaced with random bytes.
        std::vector<uint8_t> work = deviationCopy(b, cs.border, 200);
        for (uint8_t& v : work)
            if (rng() % 3 == 0) v = static_cast<uint8_t>(rng());
        expectSameNormal3(b, cs, work);
    }
}

TEST(IntensiveRows, TablesGiveNormal3sBytesAndForm3lsWeights) {
    for (const Case& cs : kCases) {
        const Bracket b = randomBracket(3, cs.w, cs.h, cs.c, cs.w * 17 + cs.step);
        const vm::Rings rings = vm::imageRings(cs.border, cs.step, b.w, b.h);
        // The size the summer would choose, single rows, and about a third of the height.
        for (int stripRows : {vm::RingSummer::stripRowsFor(b.h, rings), 1, std::max(1, b.h / 3)})
            expectSameTables(b, cs, stripRows);
    }
}

TEST(IntensiveRows, PhotographsGiveTheFormerBytes) {
    struct Photo {
        const char* name;
        int reduce, c;
    } photos[] = {{"Desk_192.exr", 2, 3}, {"MtTamWest_256.exr", 3, 3}, {"OrientationLatLong_256.exr", 4, 1}};
    for (const Photo& p : photos) {
        const Bracket b = photographBracket(p.name, p.reduce, p.c);
        ASSERT_FALSE(b.stack.empty()) << "cannot read " << p.name;
        // The finest and coarsest settings of the case table, plus one with step 2.
        for (auto [border, step] : {std::pair{20, 5}, {90, 5}, {40, 2}}) {
            const Case cs{b.w, b.h, b.c, border, step};
            // Adds the photograph's name to every failure reported inside this scope.
            SCOPED_TRACE(p.name);
            expectSameNormal3(b, cs, deviationCopy(b, border));
            expectSameTables(b, cs,
                             vm::RingSummer::stripRowsFor(b.h, vm::imageRings(border, step, b.w, b.h)));
        }
    }
}
