// Shared pieces of the tone-mapping engine: row-parallel loops, decoding of
// every source layout to linear RGB, box and guided filters, percentiles.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "internal.h"
#include "vm_thread_sanitizer.h"

// Pixel loops are also built for AVX2 and picked when the program loads;
// not under ThreadSanitizer, which that pick would run before, nor with
// clang, whose pick (14) is not found from the other files of the shared
// library that call the loop.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !VM_THREAD_SANITIZER
#define VM3_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VM3_PIXEL_LOOP
#endif

namespace vm3 {

constexpr int kDocRgbe = 0;
constexpr int kDoc16 = 1;
constexpr int kDoc8 = 2;

// Large work buffers, left uninitialised, on transparent huge pages where the
// system offers them: first touching a 24-megapixel plane then costs a few
// dozen page faults instead of tens of thousands, which otherwise take more
// time than the arithmetic and do not spread over the cores.
// Blocks up to a few preview planes are kept when released and handed out
// again for the same size: the next preview then touches no fresh memory.
void* allocateLarge(size_t bytes);  // throws std::bad_alloc
void releaseLarge(void* p, size_t bytes);
// Asks for huge pages under an allocation made elsewhere (a std::vector's,
// before its first touch); only whole 2 MB blocks inside [p, p + bytes).
void adviseHugePages(void* p, size_t bytes);
struct LargeFree {
    size_t bytes = 0;
    void operator()(void* p) const { releaseLarge(p, bytes); }
};
template <class T>
using LargeBuffer = std::unique_ptr<T[], LargeFree>;
template <class T>
LargeBuffer<T> newLarge(size_t n) {
    return LargeBuffer<T>(static_cast<T*>(allocateLarge(n * sizeof(T))), LargeFree{n * sizeof(T)});
}

// Sets v to n zero bytes in a fresh allocation on huge pages where offered.
inline void assignZeroedLarge(std::vector<uint8_t>& v, size_t n) {
    std::vector<uint8_t>().swap(v);
    v.reserve(n);
    adviseHugePages(v.data(), n);
    v.assign(n, 0);
}

// A work plane left uninitialised: every user writes it whole before reading.
using Plane = LargeBuffer<float>;
inline Plane newPlane(size_t n) {
    return newLarge<float>(n);
}

// Copies n bytes on all cores (a source copied into a work buffer).
void parallelCopy(void* dst, const void* src, size_t n);

// Rows of an LdrImage in samples.
inline int64_t ldrStride(int width, int spp) { return 4 * ((static_cast<int64_t>(width) * spp + 3) / 4); }

// Bytes of a source in its layout.
int64_t sourceBytes(int docType, int width, int height, int spp);

bool validImage(int docType, int width, int height, int spp);

// Runs body(first, last) over [0, count) in contiguous chunks on a few
// threads. Each index is handled by exactly one call, and the chunks depend
// on count alone, so results never depend on the number of threads.
void parallelFor(int count, const std::function<void(int, int)>& body);
// The same on `threads` threads instead of the engine's number (tests).
void parallelForOn(int threads, int count, const std::function<void(int, int)>& body);
// The engine's number of threads, the caller's among them: the processors
// this process may run on, or VM3_THREADS.
int threadCount();

// parallelFor that also names the thread running each piece: slot is below
// workerSlots() and no two pieces run at once under the same slot, so each
// slot may gather into an accumulator of its own without locks. Which
// indices a slot gets varies from run to run: only for results that do not
// depend on the grouping (integer counts), never for sums of floats.
int workerSlots();
void parallelForSlots(int count, const std::function<void(int, int, int)>& body);

// Reduction of `full` pixels to `reduced` (at most full) by box averaging:
// source pixels [first[i], first[i + 1]) make reduced pixel i.
inline std::vector<int> boxSpans(int full, int reduced) {
    std::vector<int> first(reduced + 1);
    for (int i = 0; i <= reduced; ++i) first[i] = static_cast<int>(static_cast<int64_t>(full) * i / reduced);
    return first;
}

// Results gathered per chunk of rows (sums, percentiles, histograms) use a
// fixed split into rowChunks(height) chunks, so they never depend on the
// number of threads either. chunkRows gives rows [first, last) of chunk k.
inline int rowChunks(int height) { return std::min(height, 16); }
inline std::pair<int, int> chunkRows(int height, int chunks, int k) {
    return {static_cast<int>(static_cast<int64_t>(height) * k / chunks),
            static_cast<int>(static_cast<int64_t>(height) * (k + 1) / chunks)};
}

// The 8-bit luma histogram of one chunk, and the total of all chunks bin by
// bin (each bin at most the int32 maximum).
using Histogram = std::array<int64_t, 256>;
void totalHistogram(const std::vector<Histogram>& parts, int32_t* histogram);

// Decodes one row of a source into linear red, green, blue (grey sources
// fill all three with the same value). expLut may be null (2^(E-136)); curve
// is the 256- or 65536-entry linearising table of 8- and 16-bit sources
// (values 0..n-1), null for a 2.2 power law.
struct Decoder {
    int docType, width, height, spp;
    const uint8_t* source;
    const float* expLut;
    const float* curve;
    std::vector<float> ownCurve;

    Decoder(int docType, int width, int height, int spp, const uint8_t* source, const float* expLut,
            const float* curve);
    void row(int y, float* r, float* g, float* b) const;
};

// Builds of the explicitly dispatched loops: the plain build and one per
// instruction set (Highway's: SSE4, AVX2, AVX-512; NEON, SVE on ARM), each
// compiled from the same plain loops, which the compiler runs in vectors.
// VM3_SIMD=baseline makes them run their plain build whatever the processor
// offers.
enum class SimdLevel : int64_t { Baseline = 0 };  // else Highway's bit of the instruction set
// The plain build and every instruction set this processor runs.
std::vector<SimdLevel> simdLevels();
bool simdLevelAvailable(SimdLevel level);
bool simdForcedToBaseline();
// The build the dispatched loops run: the best instruction set the
// processor has, unless forced to the baseline.
SimdLevel dispatchedSimdLevel();

// Minimum and maximum by value (if-converted in vectorised loops).
inline float minf(float a, float b) { return a < b ? a : b; }
inline float maxf(float a, float b) { return a > b ? a : b; }

// log2 and 2^x to about 3e-6 (log) and 1e-8 (relative, exp); no branches,
// so loops over them vectorise. fastLog2 takes x > 0.
inline float fastLog2(float x) {
    int32_t i;
    std::memcpy(&i, &x, 4);
    const float e = static_cast<float>(((i >> 23) & 255) - 127);
    i = (i & 0x007FFFFF) | 0x3F800000;
    float m;
    std::memcpy(&m, &i, 4);
    const float p = -3.02915154f + m * (6.06687145f + m * (-5.26168251f + m * (3.21280029f + m * (-1.22929101f + m * (0.265024293f + m * -0.0245685347f)))));
    return e + p;
}
inline float fastExp2(float x) {
    x = minf(maxf(x, -126.0f), 126.0f);
    const float xi = std::floor(x);  // one rounding instruction in the AVX2 build, so loops vectorise
    const int i = static_cast<int>(xi);
    const float f = x - xi;
    const float p = 1.0f + f * (0.693146933f + f * (0.240230454f + f * (0.0554806302f + f * (0.00968418631f + f * (0.00123913318f + f * 0.000218657848f)))));
    const int32_t bits = (i + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, 4);
    return p * scale;
}
// x^y for x >= 0 (0 gives 0).
inline float fastPow(float x, float y) { return x > 0 ? fastExp2(y * fastLog2(x)) : 0.0f; }

inline float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Box mean over (2 * radius + 1)^2 windows, clamped at the borders (mean over
// the pixels inside) or, with wrap, horizontally periodic.
void boxMean(const float* in, float* out, int width, int height, int radius, bool wrapX);

// Edge-aware smoothing of `guide` by itself (guided filter), flat where the
// local variance is below eps and following the guide across strong edges,
// computed on a grid of step x step blocks and applied at
// full resolution (out = A * guide + B with A, B interpolated from the grid):
// the same edges, detail kept at full resolution, cost and memory of the grid.
// radius is in grid cells.
void fastGuidedFilter(const float* guide, float* out, int width, int height, int step, int radius, float eps,
                      bool wrapX);

// Value below which the given fraction of the values lies, from a histogram
// between lo and hi.
class Percentiles {
public:
    Percentiles(float lo, float hi, int bins = 4096) : lo_(lo), hi_(hi > lo ? hi : lo + 1e-6f), counts_(bins, 0) {}
    void add(float v) {
        const int n = static_cast<int>(counts_.size());
        const float t = (v - lo_) / (hi_ - lo_) * n;  // NaN falls into the first bin
        const int i = t > 0 ? (t < n ? static_cast<int>(t) : n - 1) : 0;
        counts_[i] += 1;  // the heap block is this object's own
    }
    // add() for each of count values (the bins found in vectors).
    void addAll(const float* values, int64_t count);
    // Adds the counts of parts[1..] into parts[0] (all with the same bins).
    static void mergeAll(std::vector<Percentiles>& parts);
    float at(double fraction) const;

private:
    float lo_, hi_;
    std::vector<int64_t> counts_;
};

inline float smoothstep(float a, float b, float x) {
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Turns one row of display luminance (0..1, linear) and the source's linear
// colours into output samples: colour ratios with temperature and a
// saturation exponent per pixel, colours beyond white brought back towards
// their luminance (hue kept), display encoding, shadow clipping, 8- or
// 16-bit blue-green-red (or grey) samples, and the 8-bit luma histogram.
struct RowEncoder {
    // The brightest channel of a colour rolls off above kShoulder towards
    // white, reached only far beyond it (slope 1 at the shoulder).
    static constexpr float kShoulder = 0.8f;

    float tempR = 1, tempB = 1;  // colour temperature factors
    float encodeExp = 1 / 2.2f;  // display encoding exponent
    float shadowClip = 0;        // display level clipped to black
    int bits = 8, spp = 3;

    // Scratch of 4 * width floats. Every build gives the same samples.
    void encode(int width, const float* r, const float* g, const float* b, const float* yd, const float* satExp,
                float* scratch, uint8_t* out, int64_t* histogram) const;
    // One given build (it must be available).
    void encodeAt(SimdLevel level, int width, const float* r, const float* g, const float* b, const float* yd,
                  const float* satExp, float* scratch, uint8_t* out, int64_t* histogram) const;
};

}  // namespace vm3
