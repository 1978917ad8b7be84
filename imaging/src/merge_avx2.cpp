// The merge's pixel loops for processors with AVX2, eight pixels at a time,
// and with AVX-512, sixteen. Each lane does the plain loop's float operations
// in the same order (no reciprocals, no fused multiply-adds: the file is built
// with -ffp-contract=off; the luminance sum still grows pixel by pixel), so
// the bytes equal the plain loops'; the pixels a vector cannot reach at a
// row's end go through the plain per-pixel merge.
#if defined(__x86_64__) && defined(__GNUC__)

// GCC 12's AVX-512 headers start some results from deliberately undefined
// registers, which it then reports as (maybe) uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <cstring>

#include "merge_rows.h"

// Vector versions of the merge and unghost pixel loops. runRows and runWideRows walk each row in
// blocks of eight or sixteen pixels, ask a kernel (MergeKernel or UnghostKernel) for the blended
// channels of a block, and putBlock or putWideBlock encode them as RGBE bytes into the Finisher's
// four planes while updating its luminance statistics. The kernels load every photograph's samples
// at the block's sample offset, derive an integer luminance index and weights from it, and
// accumulate table-mapped channels across RowArgs::src. Per-lane maxima and minima stay in
// LaneExtremes or WideExtremes until the rows are done and are handed to the Finisher once, while
// the luminance sum and count reach it block by block so they keep pixel order. vectorWeights
// fills a weight table from the same curves; VM_AVX2 lets a function use AVX2 instructions
// whatever the file's base target.
#define VM_AVX2 __attribute__((target("avx2")))

namespace vm::merge {
namespace {

// Pixels per AVX2 block, one per 32-bit lane; the AVX-512 paths step by twice this, and the row
// loops only start a block when all of its pixels fit.
constexpr size_t kLanes = 8;
// How far ahead of the block the photographs are read into the cache.
constexpr size_t kPrefetchBytes = 2048;

// Where a pixel's three samples lie, in bytes: the eight pixels of a block
// and the channel slots within a pixel.
struct Layout {
    // Samples per pixel; 1 and 3 pick the contiguous load paths in loadSamples, anything else the
    // gathers.
    int32_t spp;
    // Byte offset of each of the eight pixels from the first, lane i = i * spp * sampleBytes; for
    // four 16-bit samples per pixel that is 0, 8, 16, ..., 56. Used as gather indices with scale
    // 1.
    __m256i lane;
    // Byte offsets of the second and third channel within a pixel, from Slots(spp) scaled by the
    // sample size.
    size_t c1, c2;
    size_t step, s1, s2;  // the same in samples
    VM_AVX2 Layout(int32_t samplesPerPixel, size_t sampleBytes)
        : spp(samplesPerPixel), step(static_cast<size_t>(samplesPerPixel)) {
        // This local step is bytes per pixel, not the member's samples; it is an int because the
        // gather takes 32-bit indices, so seven times it must fit in int32.
        const int step = static_cast<int>(static_cast<size_t>(spp) * sampleBytes);
        lane = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
        // Slots decides which samples of a pixel serve as the second and third channel; s1 and s2
        // keep them in samples, c1 and c2 in bytes.
        const Slots sl(spp);
        s1 = sl.c1;
        s2 = sl.c2;
        c1 = sl.c1 * sampleBytes;
        c2 = sl.c2 * sampleBytes;
    }
};

// Three channels of eight pixels, each sample zero-extended to a 32-bit lane so it can feed the
// luminance sum and serve directly as a table index.
struct Samples {
    __m256i r, g, b;
};

// Each lane reads four bytes at base plus its lane offset; on this little-endian processor the
// sample sits in the low bytes, and keep leaves only its 8 or 16 bits. The three bytes read past
// the sample are why vectorEnd holds back pixels for these layouts.
VM_AVX2 inline __m256i sampleAt(const char* base, __m256i lane, __m256i keep) {
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), lane, 1), keep);
}

// Bytes of three 16-byte pieces picked into one (-1: none).
VM_AVX2 inline __m128i pickBytes(__m128i a, __m128i b, __m128i c, __m128i fromA, __m128i fromB,
                                 __m128i fromC) {
    // A shuffle control byte of -1 has its high bit set, so that output byte becomes 0; as long as
    // each output byte is chosen from at most one source, ORing the three shuffles merges them
    // without overlap.
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB)),
                        _mm_shuffle_epi8(c, fromC));
}

// Eight RGB pixels of 16-bit samples: 48 bytes.
VM_AVX2 inline Samples rgb16(const char* p) {
    // 8 pixels times 3 samples times 2 bytes is exactly 48 bytes, so three loads read the block
    // and nothing past it. Pixel i's red word starts at byte 6i: pixels 0 to 2 lie in a, 3 to 5 at
    // bytes 2, 8, 14 of b, 6 and 7 at bytes 4, 10 of c.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i r =
        pickBytes(a, b, c, _mm_setr_epi8(0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 10, 11));
    const __m128i g =
        pickBytes(a, b, c, _mm_setr_epi8(2, 3, 8, 9, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 5, 10, 11, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 6, 7, 12, 13));
    const __m128i bl =
        pickBytes(a, b, c, _mm_setr_epi8(4, 5, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, 0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15));
    // The picked words are in pixel order in the low eight words; cvtepu16 widens them to the
    // 32-bit lanes.
    return {_mm256_cvtepu16_epi32(r), _mm256_cvtepu16_epi32(g), _mm256_cvtepu16_epi32(bl)};
}

// Eight RGB pixels of 8-bit samples: 24 bytes.
VM_AVX2 inline Samples rgb8(const char* p) {
    // 24 bytes: one 16-byte load and one 8-byte load cover the block exactly. Pixel i's red byte
    // is at 3i, so pixels 0 to 5 come from a and 6, 7 from bytes 2, 5 of b.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    // Used both as third source and as its control: with every control byte -1 that shuffle yields
    // 0, so only a and b contribute.
    const __m128i none = _mm_set1_epi8(-1);
    const __m128i r =
        pickBytes(a, b, none, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1), none);
    const __m128i g =
        pickBytes(a, b, none, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1), none);
    const __m128i bl =
        pickBytes(a, b, none, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                  _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1), none);
    return {_mm256_cvtepu8_epi32(r), _mm256_cvtepu8_epi32(g), _mm256_cvtepu8_epi32(bl)};
}

// The samples of eight pixels from the first one's. RGB and grey pixels are
// read as they lie; other layouts lane by lane, four bytes each, so a block
// of those must end at least three bytes before the image does.
template <typename Sample>
VM_AVX2 inline Samples loadSamples(const Sample* first, const Layout& l) {
    const char* base = reinterpret_cast<const char*>(first);
    // For RGB the shuffles read exactly the block's samples, which is why vectorEnd lets such
    // blocks run to the image's end.
    if (l.spp == 3) return sizeof(Sample) == 2 ? rgb16(base) : rgb8(base);
    // Grey: one load of eight samples, and all three channels share it, so the luminance index
    // becomes 256 times the (shifted) sample.
    if (l.spp == 1) {
        const __m256i v = sizeof(Sample) == 2
                              ? _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base)))
                              : _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base)));
        return {v, v, v};
    }
    // Other layouts: three gathers, one per channel slot, masked down to the sample width.
    const __m256i keep = _mm256_set1_epi32(sizeof(Sample) == 2 ? 0xffff : 0xff);
    return {sampleAt(base, l.lane, keep), sampleAt(base + l.c1, l.lane, keep),
            sampleAt(base + l.c2, l.lane, keep)};
}

// Integer luminance with weights 54, 183 and 19, which sum to 256; 16-bit samples lose their low
// byte first, so both widths give 0 to 65280, e.g. an 8-bit (255, 255, 255) pixel gives 255 * 256.
// This index drives the weight curves and the threshold tests.
template <typename Sample>
VM_AVX2 inline __m256i luminanceIndex(const Samples& s) {
    constexpr int sh = sizeof(Sample) == 2 ? 8 : 0;
    const __m256i r = _mm256_srli_epi32(s.r, sh), g = _mm256_srli_epi32(s.g, sh),
                  b = _mm256_srli_epi32(s.b, sh);
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(54)),
                                             _mm256_mullo_epi32(g, _mm256_set1_epi32(183))),
                            _mm256_mullo_epi32(b, _mm256_set1_epi32(19)));
}

// Table values by plain loads: gathers cost about twice as much per value
// on the processors measured, even from the first-level cache.
VM_AVX2 inline __attribute__((always_inline)) __m256 lookup(const float* table, __m256i index) {
    // Each 64-bit half of the index vector holds two lanes: the low 32 bits are the even lane, the
    // high bits the odd one. The indices passed here are never negative, so the unsigned casts
    // keep them.
    const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
    const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)),
                   b = static_cast<uint64_t>(_mm_extract_epi64(lo, 1)),
                   c = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)),
                   d = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
    return _mm256_setr_ps(table[static_cast<uint32_t>(a)], table[a >> 32], table[static_cast<uint32_t>(b)],
                          table[b >> 32], table[static_cast<uint32_t>(c)], table[c >> 32],
                          table[static_cast<uint32_t>(d)], table[d >> 32]);
}

// table[s] for the channel sample s of eight pixels, read where it lies;
// RGB pixels with fixed offsets.
template <typename Sample>
VM_AVX2 inline __attribute__((always_inline)) __m256 lookupStep(const float* table, const Sample* s,
                                                                size_t k) {
    // Pixel i's sample sits at s[i * k]; reading it straight from the photograph and indexing the
    // table with it skips widening the samples into a vector.
    return _mm256_setr_ps(table[s[0]], table[s[k]], table[s[2 * k]], table[s[3 * k]], table[s[4 * k]],
                          table[s[5 * k]], table[s[6 * k]], table[s[7 * k]]);
}

template <typename Sample>
VM_AVX2 inline __attribute__((always_inline)) __m256 lookupSamples(const float* table, const Sample* s,
                                                                   size_t step) {
    // Both branches give the same values; the first hands lookupStep a constant stride of 3 for
    // RGB pixels so their offsets are fixed.
    return step == 3 ? lookupStep(table, s, 3) : lookupStep(table, s, step);
}

// The weight curve of buildWeightTable (and of buildHat, with cRight 4 and no
// threshold) computed in double as those do, to the same float: cheaper here
// than a lookup in a table of 65536 values.
struct WeightCurve {
    // Coefficient of the curve to the right of its midpoint, used in place of 4 for narrowed
    // weights.
    __m256d cRight;
    // Lanes whose index is above this get weight 0 in weightAt<true>.
    __m256i threshold;
    VM_AVX2 WeightCurve(int32_t limit, double c)
        : cRight(_mm256_set1_pd(c)), threshold(_mm256_set1_epi32(limit)) {}
};

// For four indices j, all in double: d = j / 65536 - 0.5, h = 1 - c * d * d, result h * h. With c
// = 4, j = 49152 gives d = 0.25, h = 0.75 and 0.5625; j = 0 gives 0 and j = 32768 gives 1.
template <bool Narrowed>
VM_AVX2 inline __m256d weightHalf(const WeightCurve& wc, __m128i j) {
    const __m256d jd = _mm256_cvtepi32_pd(j);
    const __m256d d = _mm256_sub_pd(_mm256_mul_pd(jd, _mm256_set1_pd(1.0 / 65536.0)), _mm256_set1_pd(0.5));
    __m256d c = _mm256_set1_pd(4.0);
    // blendv keeps 4 where j is at most 32769 and takes cRight above it.
    if (Narrowed) c = _mm256_blendv_pd(wc.cRight, c, _mm256_cmp_pd(jd, _mm256_set1_pd(32769.0), _CMP_LE_OQ));
    const __m256d h = _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_mul_pd(c, d), d));
    return _mm256_mul_pd(h, h);
}

template <bool Narrowed>
VM_AVX2 inline __m256 weightAt(const WeightCurve& wc, __m256i j) {
    // Each double half is rounded to float only once, after the whole curve is computed, so the
    // float matches the table built the same way.
    const __m128 lo = _mm256_cvtpd_ps(weightHalf<Narrowed>(wc, _mm256_castsi256_si128(j)));
    const __m128 hi = _mm256_cvtpd_ps(weightHalf<Narrowed>(wc, _mm256_extracti128_si256(j, 1)));
    const __m256 w = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    if (!Narrowed) return w;
    // cmpgt sets all ones where j passes the threshold; andnot clears those weights.
    return _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(j, wc.threshold)), w);
}

VM_AVX2 inline __m256 asMask(__m256i m) {
    return _mm256_castsi256_ps(m);
}

// m ? a : b
VM_AVX2 inline __m256 pick(__m256 m, __m256 a, __m256 b) {
    // blendv takes a where the mask's sign bit is set; every mask passed here is all ones or all
    // zeros per lane.
    return _mm256_blendv_ps(b, a, m);
}

// Signed compare: lanes where a is below limit.
VM_AVX2 inline __m256 ifUnder(__m256i a, int32_t limit) {
    return asMask(_mm256_cmpgt_epi32(_mm256_set1_epi32(limit), a));
}

// Signed compare: lanes where a is above limit.
VM_AVX2 inline __m256 ifOver(__m256i a, int32_t limit) {
    return asMask(_mm256_cmpgt_epi32(a, _mm256_set1_epi32(limit)));
}

// The kernels' three merged channels for eight pixels, in the same v0, v1, v2 order as MergedPixel
// passes to fin.put.
struct Block {
    __m256 v0, v1, v2;
};

// The extremes that do not depend on the pixels' order, lane by lane; the
// finisher gets them at the end of the loop.
struct LaneExtremes {
    // Two vectors of four doubles per extreme, one for each half of the block; yMax starts at 0
    // and yMin at 1e11, and those are the values handTo compares for lanes no pixel changed.
    __m256d yMax[2], yMin[2];
    // marks: some block wrote an exponent byte of 255; blacks: some block wrote one of 0.
    bool marks = false, blacks = false;
    VM_AVX2 LaneExtremes() {
        yMax[0] = yMax[1] = _mm256_setzero_pd();
        yMin[0] = yMin[1] = _mm256_set1_pd(1e11);
    }
    // Stores the lanes to aligned arrays and folds each into the Finisher's MergeExtremes with
    // scalar compares, then ORs the flags; runRows calls it once after every row.
    VM_AVX2 void handTo(Finisher& fin) const {
        MergeExtremes& e = fin.extremes();
        alignas(32) double hi[8], lo[8];
        _mm256_store_pd(hi, yMax[0]);
        _mm256_store_pd(hi + 4, yMax[1]);
        _mm256_store_pd(lo, yMin[0]);
        _mm256_store_pd(lo + 4, yMin[1]);
        for (size_t i = 0; i < kLanes; ++i) {
            if (hi[i] > e.yMax) e.yMax = hi[i];
            if (lo[i] < e.yMin) e.yMin = lo[i];
        }
        e.marks |= marks;
        e.blacks |= blacks;
    }
};

// The lower (h 0) or upper (h 1) four floats, widened to double.
VM_AVX2 inline __m256d half(__m256 a, int h) {
    return _mm256_cvtps_pd(h ? _mm256_extractf128_ps(a, 1) : _mm256_castps256_ps128(a));
}

VM_AVX2 inline __m256 positivePart(__m256 a) {
    // The ordered compare is false for negatives, zero and NaN, so those lanes become 0.
    return _mm256_and_ps(a, _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ));
}

// Mantissa bytes (in 32 bits) of a channel: all ones where the pixel is
// saturated, 0 where it is black.
VM_AVX2 inline __m256i mantissa(__m256 c, __m256 scale, __m256i over, __m256i black) {
    // scale is 2^(8 - ex) with top below 2^ex, so c * scale stays under 256 and truncates to the
    // mantissa byte. Over lanes are then ORed with all ones, black lanes cleared, and the unsigned
    // min turns all ones into 255.
    const __m256i q = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(c, scale)), _mm256_set1_epi32(255));
    return _mm256_min_epu32(_mm256_andnot_si256(black, _mm256_or_si256(q, over)), _mm256_set1_epi32(255));
}

// Finisher::put for eight pixels at (x .. x + 7, y).
VM_AVX2 inline __attribute__((always_inline)) void putBlock(Finisher& fin, LaneExtremes& lx, size_t width,
                                                            size_t x, size_t y, const Block& v) {
    // Luminance in double, as the plain loop; the sum in pixel order.
    const __m256d mark = _mm256_set1_pd(kMarkLuminance);
    // Luminance as 0.3 v0 + 0.6 v1 + 0.1 v2 in double, in that order of adds.
    __m256d lum[2];
    // One bit per lane, lane i at bit i since half h shifts by 4h: below marks lum under
    // kMarkLuminance, bright lum at or above it; a NaN luminance sets neither.
    int below = 0, bright = 0;
    alignas(32) double summed[8];
    for (int h = 0; h < 2; ++h) {
        lum[h] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.3), half(v.v0, h)),
                                             _mm256_mul_pd(_mm256_set1_pd(0.6), half(v.v1, h))),
                               _mm256_mul_pd(_mm256_set1_pd(0.1), half(v.v2, h)));
        const __m256d counted = _mm256_cmp_pd(lum[h], mark, _CMP_LT_OQ);
        below |= _mm256_movemask_pd(counted) << (4 * h);
        bright |= _mm256_movemask_pd(_mm256_cmp_pd(lum[h], mark, _CMP_GE_OQ)) << (4 * h);
        const __m256d seenLum = _mm256_and_pd(lum[h], counted);  // others count as +0
        lx.yMax[h] = _mm256_max_pd(seenLum, lx.yMax[h]);
        const __m256d positive =
            _mm256_and_pd(counted, _mm256_cmp_pd(lum[h], _mm256_setzero_pd(), _CMP_GT_OQ));
        // Lanes that are not counted or not above zero offer 1e300, which never replaces the
        // starting 1e11 or a real minimum.
        lx.yMin[h] = _mm256_min_pd(_mm256_blendv_pd(_mm256_set1_pd(1e300), lum[h], positive), lx.yMin[h]);
        _mm256_store_pd(summed + 4 * h, seenLum);
    }
    MergeExtremes& e = fin.extremes();
    // Added lane by lane rather than as a vector so the double sum rounds in the same pixel order
    // as the per-pixel tail of each row.
    double sum = e.ySum;
    for (size_t i = 0; i < kLanes; ++i) sum += summed[i];  // + 0 leaves the sum as it is
    e.ySum = sum;
    // Each counted lane adds one to the finisher's count.
    e.counted += __builtin_popcount(static_cast<unsigned>(below));

    // Marked pixels: the largest channel as the plain loop finds it.
    __m256 m = v.v0;
    // Strict greater keeps the earlier channel on ties, and a NaN compares false, so the earlier
    // value stays.
    m = pick(_mm256_cmp_ps(v.v1, m, _CMP_GT_OQ), v.v1, m);
    m = pick(_mm256_cmp_ps(v.v2, m, _CMP_GT_OQ), v.v2, m);
    // Bit i for lane i, to turn the bright bit mask back into lane masks.
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i brightLanes = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bright), bit), bit);
    // Bright pixels with a largest channel above 1e-32 are marked: all four of their bytes become
    // 255.
    const __m256 marked =
        _mm256_and_ps(_mm256_cmp_ps(m, _mm256_set1_ps(1e-32f), _CMP_GT_OQ), asMask(brightLanes));

    // encodeRgbe, lane by lane.
    const __m256 red = positivePart(fin.redFirst() ? v.v0 : v.v2), green = positivePart(v.v1),
                 blue = positivePart(fin.redFirst() ? v.v2 : v.v0);
    const __m256 top = _mm256_max_ps(blue, _mm256_max_ps(green, red));
    // Black where the largest channel is at most 1e-32 or is NaN (the unordered compare is true):
    // all four bytes become 0.
    const __m256i black = _mm256_castps_si256(_mm256_cmp_ps(top, _mm256_set1_ps(1e-32f), _CMP_NGT_UQ));
    // The float's biased exponent minus 126 is the frexp exponent of top, top in [2^(ex - 1),
    // 2^ex); top = 1.0 has field 127 and so ex = 1.
    const __m256i ex = _mm256_sub_epi32(
        _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(top), 23), _mm256_set1_epi32(0xff)),
        _mm256_set1_epi32(126));
    // ex above 127 would put the exponent byte past 255; infinity and NaN also land here, since
    // field 255 gives ex 129. Marked lanes join so they saturate too.
    const __m256i over =
        _mm256_or_si256(_mm256_cmpgt_epi32(ex, _mm256_set1_epi32(127)), _mm256_castps_si256(marked));
    // Writing 135 - ex into the exponent field gives the float 2^(8 - ex). For top = 1.0, ex 1
    // gives scale 128, mantissa 128 and exponent byte 129.
    const __m256 scale =
        _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(135), ex), 23));
    // Exponent byte ex + 128, all ones where over, 0 where black.
    const __m256i expByte =
        _mm256_andnot_si256(black, _mm256_or_si256(_mm256_add_epi32(ex, _mm256_set1_epi32(128)), over));
    // Saturated lanes hold all ones: 255 once narrowed to bytes.
    const __m256i rg =
        _mm256_packus_epi32(mantissa(red, scale, over, black), mantissa(green, scale, over, black));
    const __m256i be = _mm256_packus_epi32(mantissa(blue, scale, over, black),
                                           _mm256_min_epu32(expByte, _mm256_set1_epi32(255)));
    // After the byte pack the dwords are red 0-3, green 0-3, blue 0-3, exponent 0-3, then the same
    // for pixels 4-7; the permute order 0, 4, 1, 5, 2, 6, 3, 7 puts each plane's eight bytes
    // together.
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(rg, be), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    // Eight bytes per plane: red, green in the low half, blue, exponent in the high.
    const __m128i redGreen = _mm256_castsi256_si128(bytes), blueExp = _mm256_extracti128_si256(bytes, 1);
    // The row holds four planes width bytes apart, one byte per pixel each: red, green, blue,
    // exponent.
    uint8_t* row = fin.row(y) + x;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), redGreen);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + width), _mm_unpackhi_epi64(redGreen, redGreen));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 2 * width), blueExp);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 3 * width), _mm_unpackhi_epi64(blueExp, blueExp));
    // The exponent plane is bytes 8 to 15 of blueExp, i.e. movemask bits 8 to 15.
    const int exponents = 0xff00;
    lx.marks |= (_mm_movemask_epi8(_mm_cmpeq_epi8(blueExp, _mm_set1_epi8(-1))) & exponents) != 0;
    lx.blacks |= (_mm_movemask_epi8(_mm_cmpeq_epi8(blueExp, _mm_setzero_si128())) & exponents) != 0;
}

// Merges eight pixels over every photograph in a.src: each adds its table-mapped channels weighted
// by its narrowed curve and its recip, and the sums are divided by the total weight. With Ripple,
// lanes whose luminance steps between photographs stray too far from rippleRef take the plain mean
// over a.byIndex instead.
template <typename Sample, bool Ripple>
VM_AVX2 Block mergeBlock(const RowArgs<Sample>& a, const Layout& l, size_t off) {
    const size_t n = a.src.size();
    // The plain curve with coefficient 4 and no threshold, used to weight ripple deviations.
    const WeightCurve hat(0, 4.0);
    __m256 wSum = _mm256_setzero_ps(), s0 = wSum, s1 = wSum, s2 = wSum, dev = wSum;
    __m256i saturated = _mm256_setzero_si256(), uPrev = saturated;
    for (size_t p = 0; p < n; ++p) {
        const Source<Sample>& im = a.src[p];
        // off is the sample offset of the block's first pixel; every photograph is read at the
        // same offset with the same Layout.
        const Sample* first = im.image + off;
        _mm_prefetch(reinterpret_cast<const char*>(first) + kPrefetchBytes, _MM_HINT_T0);
        const Samples s = loadSamples(first, l);
        const __m256i u = luminanceIndex<Sample>(s);
        const __m256i clipped = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(im.threshold));
        // The clipped mask is -1 per lane, so subtracting it counts the photographs clipped in
        // that lane.
        saturated = _mm256_sub_epi32(saturated, clipped);
        // An unclipped photograph darker than kDarkLuminance clears everything accumulated so far
        // in that lane, so the lane's merge starts again from this photograph.
        const __m256 dark = _mm256_andnot_ps(asMask(clipped), ifUnder(u, kDarkLuminance));
        wSum = _mm256_andnot_ps(dark, wSum);
        s0 = _mm256_andnot_ps(dark, s0);
        s1 = _mm256_andnot_ps(dark, s1);
        s2 = _mm256_andnot_ps(dark, s2);
        if (Ripple) {
            if (p > 0) {
                // Midpoint of two consecutive luminance indices, e.g. 30000 and 40000 give 35000.
                const __m256i mid = _mm256_srli_epi32(_mm256_add_epi32(u, uPrev), 1);
                const __m256 h = weightAt<false>(hat, mid);
                // The reference at the midpoint, at index 1 or more; e is its difference from the
                // measured step (u - uPrev) divided by the photograph's step, by a real division
                // as the plain loop does.
                const __m256 ref = lookup(a.rippleRef, _mm256_max_epi32(mid, _mm256_set1_epi32(1)));
                const __m256 e = _mm256_sub_ps(
                    ref,
                    _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(u, uPrev)), _mm256_set1_ps(im.step)));
                // Squared error weighted by the hat at the midpoint, so steps near the ends of the
                // range count little.
                dev = _mm256_add_ps(dev, _mm256_mul_ps(_mm256_mul_ps(e, e), h));
            }
            uPrev = u;
        }
        // This photograph's curve, with its own threshold and cRight; lanes above the threshold
        // add weight 0.
        const __m256 wt = weightAt<true>(WeightCurve(im.threshold, im.cRight), u);
        wSum = _mm256_add_ps(wSum, wt);
        // Weight times recip first, then times the table value: the plain loop's order, which
        // fixes the float result.
        const __m256 wr = _mm256_mul_ps(wt, _mm256_set1_ps(im.recip));
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(wr, lookupSamples(a.table, first, l.step)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(wr, lookupSamples(a.table, first + l.s1, l.step)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(wr, lookupSamples(a.table, first + l.s2, l.step)));
    }
    // Lanes where every photograph clipped get kSaturationMark with weight 1. With no photographs
    // at all, 0 equals n and every lane takes the mark.
    const __m256 allClipped =
        asMask(_mm256_cmpeq_epi32(saturated, _mm256_set1_epi32(static_cast<int32_t>(n))));
    wSum = pick(allClipped, _mm256_set1_ps(1.0f), wSum);
    s0 = pick(allClipped, _mm256_set1_ps(kSaturationMark), s0);
    s1 = pick(allClipped, _mm256_set1_ps(kSaturationMark), s1);
    s2 = pick(allClipped, _mm256_set1_ps(kSaturationMark), s2);
    const __m256 weighted = _mm256_cmp_ps(wSum, _mm256_setzero_ps(), _CMP_GT_OQ);
    if (Ripple) {
        const __m256 nf = _mm256_set1_ps(static_cast<float>(n));
        // Mean deviation dev / n above rippleLimit, only among lanes with positive weight.
        const __m256 moving = _mm256_and_ps(
            weighted, _mm256_cmp_ps(_mm256_div_ps(dev, nf), _mm256_set1_ps(a.rippleLimit), _CMP_GT_OQ));
        // The fallback loop runs only when some lane moves; it sums table value times recip over
        // every photograph in a.byIndex with an image, and the result is divided by n.
        if (_mm256_movemask_ps(moving)) {
            __m256 m0 = _mm256_setzero_ps(), m1 = m0, m2 = m0;
            for (const Source<Sample>& im : a.byIndex) {
                if (!im.image) continue;
                const Sample* first = im.image + off;
                const __m256 recip = _mm256_set1_ps(im.recip);
                m0 = _mm256_add_ps(m0, _mm256_mul_ps(lookupSamples(a.table, first, l.step), recip));
                m1 = _mm256_add_ps(m1, _mm256_mul_ps(lookupSamples(a.table, first + l.s1, l.step), recip));
                m2 = _mm256_add_ps(m2, _mm256_mul_ps(lookupSamples(a.table, first + l.s2, l.step), recip));
            }
            wSum = pick(moving, nf, wSum);
            s0 = pick(moving, m0, s0);
            s1 = pick(moving, m1, s1);
            s2 = pick(moving, m2, s2);
        }
    }
    // Every lane divides; the weighted mask then sets lanes with no positive weight, including 0 /
    // 0, to 0.
    return {_mm256_and_ps(weighted, _mm256_div_ps(s0, wSum)),
            _mm256_and_ps(weighted, _mm256_div_ps(s1, wSum)),
            _mm256_and_ps(weighted, _mm256_div_ps(s2, wSum))};
}

// acc += x in the lanes of m.
VM_AVX2 inline void addWhere(__m256 m, __m256& acc, __m256 x) {
    // Lanes outside m keep acc exactly, not acc + 0.
    acc = pick(m, _mm256_add_ps(acc, x), acc);
}

// var += (squares * wSum) / (sum * sum) - 1 where sum > 0.0001.
VM_AVX2 inline void addSpread(__m256& var, __m256 sum, __m256 squares, __m256 wSum) {
    // With s = sum of w c, squares = sum of w c^2 and W the total weight, this is 0 when every c
    // is equal; weights 1, 1 with c = 1, 3 give s 4, squares 10, W 2 and 20 / 16 - 1 = 0.25.
    const __m256 term = _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(squares, wSum), _mm256_mul_ps(sum, sum)),
                                      _mm256_set1_ps(1.0f));
    var = pick(_mm256_cmp_ps(sum, _mm256_set1_ps(0.0001f), _CMP_GT_OQ), _mm256_add_ps(var, term), var);
}

// Merges eight pixels with the plain hat while tracking how much the photographs disagree; the
// more they differ, the more the result leans to the colour of photograph a.middle. Mode 1
// measures the spread per channel, other modes on luminance. Lanes stop merging once clipped or
// dark under the rules below, and the loop ends early when none is left.
template <typename Sample, int Mode>
VM_AVX2 Block unghostBlock(const RowArgs<Sample>& a, const Layout& l, size_t off) {
    constexpr bool kWide = sizeof(Sample) == 2;
    const size_t n = a.src.size();
    const WeightCurve hat(0, 4.0);
    const __m256 zero = _mm256_setzero_ps();
    __m256 wSum = zero, sL = zero, s0 = zero, s1 = zero, s2 = zero;
    __m256 q0 = zero, q1 = zero, q2 = zero, qL = zero, r0 = zero, r1 = zero, r2 = zero, haveRef = zero;
    // All lanes start active; a lane stops for good once its bit is cleared.
    __m256 active = asMask(_mm256_set1_epi32(-1));  // lanes still merging
    for (size_t p = 0; p < n && _mm256_movemask_ps(active); ++p) {
        const Source<Sample>& im = a.src[p];
        Samples s = loadSamples(im.image + off, l);
        const __m256i u = luminanceIndex<Sample>(s);
        // Clipped here means an active lane with luminance above 64000, independent of the
        // photographs' thresholds.
        const __m256 clipped = _mm256_and_ps(active, ifOver(u, 64000));
        // Lanes clipped in the first photograph end at once with kSaturationMark and weight 1; the
        // others get 0, which they held anyway.
        if (p == 0) {
            wSum = pick(clipped, _mm256_set1_ps(1.0f), wSum);
            sL = s0 = s1 = s2 = _mm256_and_ps(clipped, _mm256_set1_ps(kSaturationMark));
            active = _mm256_andnot_ps(clipped, active);
        } else if (_mm256_movemask_ps(clipped)) {
            // Clipped: keep going only when the darker photograph was dark
            // here, and then with its colour.
            const Samples prev = loadSamples(a.src[p - 1].image + off, l);
            const __m256i uPrev = luminanceIndex<Sample>(prev);
            // A clipped lane whose luminance rose by less than 52000 since the previous photograph
            // stops before this photograph adds anything. From 13000 to 65000 the rise is 52000,
            // so that lane goes on.
            const __m256 stop = _mm256_and_ps(clipped, ifUnder(_mm256_sub_epi32(u, uPrev), 52000));
            active = _mm256_andnot_ps(stop, active);
            // Continuing clipped lanes take the previous photograph's samples but keep this
            // photograph's u and recip for the weight and luminance.
            const __m256i fromPrev = _mm256_castps_si256(_mm256_andnot_ps(stop, clipped));
            s.r = _mm256_blendv_epi8(s.r, prev.r, fromPrev);
            s.g = _mm256_blendv_epi8(s.g, prev.g, fromPrev);
            s.b = _mm256_blendv_epi8(s.b, prev.b, fromPrev);
        }
        // Active lanes darker than kDarkLuminance drop what they have accumulated and start again
        // from this photograph.
        const __m256 dark = _mm256_and_ps(active, ifUnder(u, kDarkLuminance));
        sL = _mm256_andnot_ps(dark, sL);
        s0 = _mm256_andnot_ps(dark, s0);
        s1 = _mm256_andnot_ps(dark, s1);
        s2 = _mm256_andnot_ps(dark, s2);
        wSum = _mm256_andnot_ps(dark, wSum);
        // An active lane that is dark in the last photograph stops, so its sums stay 0, wSum is 0
        // and the lane returns 0.
        if (p == n - 1) active = _mm256_andnot_ps(dark, active);

        const __m256 recip = _mm256_set1_ps(im.recip);
        const __m256 wt = weightAt<false>(hat, u);
        // Luminance in table units: index u itself for 16-bit samples, u >> 8 (0 to 255) for 8-bit
        // ones, times recip.
        const __m256 rL = _mm256_mul_ps(recip, lookup(a.table, kWide ? u : _mm256_srli_epi32(u, 8)));
        addWhere(active, sL, _mm256_mul_ps(rL, wt));
        addWhere(active, wSum, wt);
        const __m256 wr = _mm256_mul_ps(wt, recip);
        const __m256 t0 = lookup(a.table, s.r), t1 = lookup(a.table, s.g), t2 = lookup(a.table, s.b);
        // Mode 1 keeps each channel's recip-scaled colour and its weighted square per channel; the
        // other branch keeps one weighted square of the luminance.
        if (Mode == 1) {
            const __m256 c0 = _mm256_mul_ps(recip, t0), c1 = _mm256_mul_ps(recip, t1),
                         c2 = _mm256_mul_ps(recip, t2);
            addWhere(active, s0, _mm256_mul_ps(wr, t0));
            addWhere(active, s1, _mm256_mul_ps(wr, t1));
            addWhere(active, s2, _mm256_mul_ps(wr, t2));
            // The middle photograph's colour becomes the reference for lanes still active there;
            // haveRef records which lanes got one.
            if (p == a.middle) {
                r0 = pick(active, c0, r0);
                r1 = pick(active, c1, r1);
                r2 = pick(active, c2, r2);
                haveRef = _mm256_or_ps(haveRef, active);
            }
            addWhere(active, q0, _mm256_mul_ps(wt, _mm256_mul_ps(c0, c0)));
            addWhere(active, q1, _mm256_mul_ps(wt, _mm256_mul_ps(c1, c1)));
            addWhere(active, q2, _mm256_mul_ps(wt, _mm256_mul_ps(c2, c2)));
        } else {
            addWhere(active, qL, _mm256_mul_ps(_mm256_mul_ps(rL, rL), wt));
            addWhere(active, s0, _mm256_mul_ps(wr, t0));
            addWhere(active, s1, _mm256_mul_ps(wr, t1));
            addWhere(active, s2, _mm256_mul_ps(wr, t2));
            if (p == a.middle) {
                r0 = pick(active, _mm256_mul_ps(recip, t0), r0);
                r1 = pick(active, _mm256_mul_ps(recip, t1), r1);
                r2 = pick(active, _mm256_mul_ps(recip, t2), r2);
                haveRef = _mm256_or_ps(haveRef, active);
            }
        }
    }
    const __m256 weighted = _mm256_cmp_ps(wSum, zero, _CMP_GT_OQ);
    __m256 v0 = _mm256_div_ps(s0, wSum), v1 = _mm256_div_ps(s1, wSum), v2 = _mm256_div_ps(s2, wSum);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 g;
    // Mode 1 sums the three channel spreads and scales by 1 / 0.15; otherwise the luminance
    // spread, counted only where sL exceeds 0.0001, scaled by 1 / 0.18.
    if (Mode == 1) {
        __m256 var = zero;
        addSpread(var, s0, q0, wSum);
        addSpread(var, s1, q1, wSum);
        addSpread(var, s2, q2, wSum);
        g = _mm256_div_ps(var, _mm256_set1_ps(0.15f));
    } else {
        const __m256 term = _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(qL, wSum), _mm256_mul_ps(sL, sL)), one);
        const __m256 var = _mm256_and_ps(_mm256_cmp_ps(sL, _mm256_set1_ps(0.0001f), _CMP_GT_OQ), term);
        g = _mm256_div_ps(var, _mm256_set1_ps(0.18f));
    }
    // Clamped to 0 to 1; g = 0.25 later gives 75% of the merged colour and 25% of the reference.
    g = pick(_mm256_cmp_ps(g, zero, _CMP_LT_OQ), zero, pick(_mm256_cmp_ps(g, one, _CMP_GT_OQ), one, g));
    // Lanes without a reference keep the merged colour unchanged.
    g = _mm256_and_ps(haveRef, g);
    const __m256 keep = _mm256_sub_ps(one, g);
    v0 = _mm256_add_ps(_mm256_mul_ps(keep, v0), _mm256_mul_ps(g, r0));
    v1 = _mm256_add_ps(_mm256_mul_ps(keep, v1), _mm256_mul_ps(g, r1));
    v2 = _mm256_add_ps(_mm256_mul_ps(keep, v2), _mm256_mul_ps(g, r2));
    return {_mm256_and_ps(weighted, v0), _mm256_and_ps(weighted, v1), _mm256_and_ps(weighted, v2)};
}

// Sixteen pixels at a time where the processor has AVX-512: the same float
// operations lane by lane; the 8-bit response table is held in registers and
// read by permutes instead of loads.
#define VM_AVX512 __attribute__((target("avx2,avx512f")))

VM_AVX512 inline __m512i joinHalves(__m256i lo, __m256i hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// AVX-512F has the 256-bit insert only for 64-bit elements; the casts move the float bits
// unchanged.
VM_AVX512 inline __m512 joinHalves(__m256 lo, __m256 hi) {
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
}

VM_AVX512 inline __m256 highHalf(__m512 v) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}

VM_AVX512 inline __m256i highHalf(__m512i v) {
    return _mm512_extracti64x4_epi64(v, 1);
}

// Samples for sixteen pixels.
struct WideSamples {
    __m512i r, g, b;
};

template <typename Sample>
VM_AVX512 inline WideSamples loadWide(const Sample* first, const Layout& l) {
    // The second eight pixels start kLanes pixels, kLanes * step samples, after the first.
    const Samples lo = loadSamples(first, l), hi = loadSamples(first + kLanes * l.step, l);
    return {joinHalves(lo.r, hi.r), joinHalves(lo.g, hi.g), joinHalves(lo.b, hi.b)};
}

template <typename Sample>
VM_AVX512 inline __m512i wideLuminanceIndex(const WideSamples& s) {
    constexpr int sh = sizeof(Sample) == 2 ? 8 : 0;
    const __m512i r = _mm512_srli_epi32(s.r, sh), g = _mm512_srli_epi32(s.g, sh),
                  b = _mm512_srli_epi32(s.b, sh);
    return _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(r, _mm512_set1_epi32(54)),
                                             _mm512_mullo_epi32(g, _mm512_set1_epi32(183))),
                            _mm512_mullo_epi32(b, _mm512_set1_epi32(19)));
}

// The 256 values of an 8-bit response table in sixteen registers.
struct SmallTable {
    __m512 part[16];
    VM_AVX512 explicit SmallTable(const float* table) {
        for (int k = 0; k < 16; ++k) part[k] = _mm512_loadu_ps(table + 16 * k);
    }
    VM_AVX512 __m512 operator()(__m512i index) const {
        // Eight permutes cover 32 values each; index bits 5..7 pick among them.
        __m512 v[8];
        // permutex2var uses the index's low five bits to choose among part[2k] and part[2k + 1],
        // so v[k] holds table[32k + low five bits].
        for (int k = 0; k < 8; ++k) v[k] = _mm512_permutex2var_ps(part[2 * k], index, part[2 * k + 1]);
        const __mmask16 b5 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
        const __mmask16 b6 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
        const __mmask16 b7 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(128));
        // Each step reads v[2k] and v[2k + 1] and writes v[k], never an entry a later step still
        // reads. Index 200 has bits 7, 6 and 3 set: v[6] gives table[192 + 8], bit 5 clear keeps
        // it as v[3], bit 6 moves it to v[1], bit 7 returns it.
        for (int k = 0; k < 4; ++k) v[k] = _mm512_mask_mov_ps(v[2 * k], b5, v[2 * k + 1]);
        v[0] = _mm512_mask_mov_ps(v[0], b6, v[1]);
        v[1] = _mm512_mask_mov_ps(v[2], b6, v[3]);
        return _mm512_mask_mov_ps(v[0], b7, v[1]);
    }
};

// table[index] of sixteen lanes, by plain loads.
VM_AVX512 inline __m512 wideLookup(const float* table, __m512i index) {
    // Two eight-lane plain-load lookups joined.
    return joinHalves(lookup(table, _mm512_castsi512_si256(index)), lookup(table, highHalf(index)));
}

template <typename Sample>
VM_AVX512 inline __m512 wideLookupSamples(const float* table, const SmallTable* small, const Sample* s,
                                          __m512i samples, size_t step) {
    // With the register table, the already loaded samples are the indices; otherwise the table is
    // read at each sample's place in both groups of eight pixels.
    if (small) return (*small)(samples);
    return joinHalves(lookupSamples(table, s, step), lookupSamples(table, s + kLanes * step, step));
}

// The plain hat from integers: with k = j - 32768, 1 - 4 d^2 is
// (2^30 - k^2) / 2^30 without rounding, so only the square rounds, in double
// as in the table, then to float; the power of two comes off exactly.
VM_AVX512 inline __m512 wideHat(__m512i j) {
    // j = 49152 gives k = 16384, m = 2^30 - 2^28 = 3 * 2^28, m * m = 9 * 2^56, and times 2^-60
    // that is 0.5625, as weightHalf gives.
    const __m512i k = _mm512_sub_epi32(j, _mm512_set1_epi32(32768));
    // For j in 0 to 65535, k is -32768 to 32767, so k * k is at most 2^30 and m stays in 0 to 2^30
    // without overflow.
    const __m512i m = _mm512_sub_epi32(_mm512_set1_epi32(1 << 30), _mm512_mullo_epi32(k, k));
    const __m512d lo = _mm512_cvtepi32_pd(_mm512_castsi512_si256(m)), hi = _mm512_cvtepi32_pd(highHalf(m));
    const __m512 squares =
        joinHalves(_mm512_cvtpd_ps(_mm512_mul_pd(lo, lo)), _mm512_cvtpd_ps(_mm512_mul_pd(hi, hi)));
    return _mm512_mul_ps(squares, _mm512_set1_ps(0x1p-60f));
}

// The narrowed right half of the weight curve, in double as the table.
VM_AVX512 inline __m512d narrowedHalf(__m256i j, __m512d c) {
    const __m512d jd = _mm512_cvtepi32_pd(j);
    const __m512d d = _mm512_sub_pd(_mm512_mul_pd(jd, _mm512_set1_pd(1.0 / 65536.0)), _mm512_set1_pd(0.5));
    const __m512d h = _mm512_sub_pd(_mm512_set1_pd(1.0), _mm512_mul_pd(_mm512_mul_pd(c, d), d));
    return _mm512_mul_pd(h, h);
}

// weightAt for sixteen lanes: each half of the curve only where a lane needs it.
VM_AVX512 inline __m512 wideWeightAt(__m512i j, int32_t threshold, double cRight) {
    // Lanes above 32769 use the narrowed curve; the hat is skipped when every lane is there and
    // the narrowed curve when none is.
    const __mmask16 right = _mm512_cmpgt_epi32_mask(j, _mm512_set1_epi32(32769));
    __m512 w = right == 0xffff ? _mm512_setzero_ps() : wideHat(j);
    if (right) {
        const __m512d c = _mm512_set1_pd(cRight);
        w = _mm512_mask_mov_ps(w, right,
                               joinHalves(_mm512_cvtpd_ps(narrowedHalf(_mm512_castsi512_si256(j), c)),
                                          _mm512_cvtpd_ps(narrowedHalf(highHalf(j), c))));
    }
    // Lanes above the threshold get weight 0.
    return _mm512_maskz_mov_ps(_mm512_cmple_epi32_mask(j, _mm512_set1_epi32(threshold)), w);
}

struct WideBlock {
    __m512 v0, v1, v2;
};

// mergeBlock for sixteen pixels, with bit masks in place of lane masks and the register table for
// 8-bit samples.
template <typename Sample, bool Ripple>
VM_AVX512 WideBlock mergeWideBlock(const RowArgs<Sample>& a, const Layout& l, const SmallTable* small,
                                   size_t off) {
    const size_t n = a.src.size();
    const __m512 zero = _mm512_setzero_ps();
    __m512 wSum = zero, s0 = zero, s1 = zero, s2 = zero, dev = zero;
    __m512i saturated = _mm512_setzero_si512(), uPrev = saturated;
    for (size_t p = 0; p < n; ++p) {
        const Source<Sample>& im = a.src[p];
        const Sample* first = im.image + off;
        _mm_prefetch(reinterpret_cast<const char*>(first) + kPrefetchBytes, _MM_HINT_T0);
        const WideSamples s = loadWide(first, l);
        const __m512i u = wideLuminanceIndex<Sample>(s);
        const __mmask16 clipped = _mm512_cmpgt_epi32_mask(u, _mm512_set1_epi32(im.threshold));
        // Adds 1 in the clipped lanes only.
        saturated = _mm512_mask_add_epi32(saturated, clipped, saturated, _mm512_set1_epi32(1));
        // kept is the complement of (unclipped and darker than kDarkLuminance); maskz clears the
        // other lanes, restarting their merge.
        const __mmask16 kept = static_cast<__mmask16>(~_mm512_mask_cmplt_epi32_mask(
            static_cast<__mmask16>(~clipped), u, _mm512_set1_epi32(kDarkLuminance)));
        wSum = _mm512_maskz_mov_ps(kept, wSum);
        s0 = _mm512_maskz_mov_ps(kept, s0);
        s1 = _mm512_maskz_mov_ps(kept, s1);
        s2 = _mm512_maskz_mov_ps(kept, s2);
        if (Ripple) {
            if (p > 0) {
                const __m512i mid = _mm512_srli_epi32(_mm512_add_epi32(u, uPrev), 1);
                const __m512 h = wideHat(mid);
                const __m512 ref = wideLookup(a.rippleRef, _mm512_max_epi32(mid, _mm512_set1_epi32(1)));
                const __m512 e = _mm512_sub_ps(
                    ref,
                    _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(u, uPrev)), _mm512_set1_ps(im.step)));
                dev = _mm512_add_ps(dev, _mm512_mul_ps(_mm512_mul_ps(e, e), h));
            }
            uPrev = u;
        }
        const __m512 wt = wideWeightAt(u, im.threshold, im.cRight);
        wSum = _mm512_add_ps(wSum, wt);
        const __m512 wr = _mm512_mul_ps(wt, _mm512_set1_ps(im.recip));
        s0 = _mm512_add_ps(s0, _mm512_mul_ps(wr, wideLookupSamples(a.table, small, first, s.r, l.step)));
        s1 = _mm512_add_ps(s1,
                           _mm512_mul_ps(wr, wideLookupSamples(a.table, small, first + l.s1, s.g, l.step)));
        s2 = _mm512_add_ps(s2,
                           _mm512_mul_ps(wr, wideLookupSamples(a.table, small, first + l.s2, s.b, l.step)));
    }
    const __mmask16 allClipped =
        _mm512_cmpeq_epi32_mask(saturated, _mm512_set1_epi32(static_cast<int32_t>(n)));
    wSum = _mm512_mask_mov_ps(wSum, allClipped, _mm512_set1_ps(1.0f));
    s0 = _mm512_mask_mov_ps(s0, allClipped, _mm512_set1_ps(kSaturationMark));
    s1 = _mm512_mask_mov_ps(s1, allClipped, _mm512_set1_ps(kSaturationMark));
    s2 = _mm512_mask_mov_ps(s2, allClipped, _mm512_set1_ps(kSaturationMark));
    const __mmask16 weighted = _mm512_cmp_ps_mask(wSum, zero, _CMP_GT_OQ);
    if (Ripple) {
        const __m512 nf = _mm512_set1_ps(static_cast<float>(n));
        // The compare runs only in weighted lanes, so unweighted ones never move.
        const __mmask16 moving = _mm512_mask_cmp_ps_mask(weighted, _mm512_div_ps(dev, nf),
                                                         _mm512_set1_ps(a.rippleLimit), _CMP_GT_OQ);
        if (moving) {
            __m512 m0 = zero, m1 = zero, m2 = zero;
            for (const Source<Sample>& im : a.byIndex) {
                if (!im.image) continue;
                const Sample* first = im.image + off;
                // Samples are loaded here because the register-table path indexes with them.
                const WideSamples s = loadWide(first, l);
                const __m512 recip = _mm512_set1_ps(im.recip);
                m0 = _mm512_add_ps(
                    m0, _mm512_mul_ps(wideLookupSamples(a.table, small, first, s.r, l.step), recip));
                m1 = _mm512_add_ps(
                    m1, _mm512_mul_ps(wideLookupSamples(a.table, small, first + l.s1, s.g, l.step), recip));
                m2 = _mm512_add_ps(
                    m2, _mm512_mul_ps(wideLookupSamples(a.table, small, first + l.s2, s.b, l.step), recip));
            }
            wSum = _mm512_mask_mov_ps(wSum, moving, nf);
            s0 = _mm512_mask_mov_ps(s0, moving, m0);
            s1 = _mm512_mask_mov_ps(s1, moving, m1);
            s2 = _mm512_mask_mov_ps(s2, moving, m2);
        }
    }
    return {_mm512_maskz_mov_ps(weighted, _mm512_div_ps(s0, wSum)),
            _mm512_maskz_mov_ps(weighted, _mm512_div_ps(s1, wSum)),
            _mm512_maskz_mov_ps(weighted, _mm512_div_ps(s2, wSum))};
}

// Pixels from which on a block of eight would read past the image's end.
size_t vectorEnd(const MergeCall& c, size_t sampleBytes) {
    // RGB and grey loads read exactly the block's samples, so every pixel may start a block.
    if (c.spp == 1 || c.spp == 3) return c.pixels();
    const size_t pixelBytes = static_cast<size_t>(c.spp) * sampleBytes;
    // E.g. four 8-bit samples per pixel give 1 pixel, two 8-bit samples give (3 + 1) / 2 = 2.
    const size_t spare = (3 + pixelBytes - 1) / pixelBytes;  // pixels covering the last lane's extra bytes
    return c.pixels() > spare ? c.pixels() - spare : 0;
}

// Runs the rows: blocks of eight where they can be read, the rest pixel by pixel.
template <typename Sample, typename Kernel>
VM_AVX2 void runRows(const RowArgs<Sample>& a, Finisher& fin) {
    const Layout l(a.c.spp, sizeof(Sample));
    const size_t spp = static_cast<size_t>(a.c.spp);
    const size_t w = static_cast<size_t>(a.c.width);
    const size_t end = vectorEnd(a.c, sizeof(Sample));
    LaneExtremes lx;
    for (size_t y = 0; y < static_cast<size_t>(a.c.height); ++y) {
        size_t x = 0;
        // A block starts only if its eight pixels lie in this row and end at or before end,
        // counted in pixels from the image's start.
        for (; x + kLanes <= w && y * w + x + kLanes <= end; x += kLanes)
            putBlock(fin, lx, w, x, y, Kernel::block(a, l, (y * w + x) * spp));
        for (; x < w; ++x) {
            const MergedPixel v = Kernel::pixel(a, (y * w + x) * spp);
            fin.put(x, y, v.v0, v.v1, v.v2);
        }
    }
    // Per-lane extremes are folded in once, after all rows.
    lx.handTo(fin);
}

// table[index] of sixteen lanes: from the registers for 8-bit samples.
VM_AVX512 inline __m512 wideLookupIndex(const float* table, const SmallTable* small, __m512i index) {
    // The register table serves 8-bit samples, where indices stay within 0 to 255.
    return small ? (*small)(index) : wideLookup(table, index);
}

// unghostBlock for sixteen pixels, with bit masks and the register table for 8-bit samples.
template <typename Sample, int Mode>
VM_AVX512 WideBlock unghostWideBlock(const RowArgs<Sample>& a, const Layout& l, const SmallTable* small,
                                     size_t off) {
    constexpr bool kWide = sizeof(Sample) == 2;
    const size_t n = a.src.size();
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    __m512 wSum = zero, sL = zero, s0 = zero, s1 = zero, s2 = zero;
    __m512 q0 = zero, q1 = zero, q2 = zero, qL = zero, r0 = zero, r1 = zero, r2 = zero;
    __mmask16 haveRef = 0, active = 0xffff;  // active: lanes still merging
    for (size_t p = 0; p < n && active; ++p) {
        const Source<Sample>& im = a.src[p];
        const Sample* first = im.image + off;
        _mm_prefetch(reinterpret_cast<const char*>(first) + kPrefetchBytes, _MM_HINT_T0);
        WideSamples s = loadWide(first, l);
        const __m512i u = wideLuminanceIndex<Sample>(s);
        // The masked compare restricts clipping to active lanes.
        const __mmask16 clipped = _mm512_mask_cmpgt_epi32_mask(active, u, _mm512_set1_epi32(64000));
        if (p == 0) {
            wSum = _mm512_mask_mov_ps(wSum, clipped, one);
            sL = s0 = s1 = s2 = _mm512_maskz_mov_ps(clipped, _mm512_set1_ps(kSaturationMark));
            active = static_cast<__mmask16>(active & ~clipped);
        } else if (clipped) {
            // Clipped: keep going only when the darker photograph was dark
            // here, and then with its colour.
            const WideSamples prev = loadWide(a.src[p - 1].image + off, l);
            const __m512i uPrev = wideLuminanceIndex<Sample>(prev);
            const __mmask16 stop =
                _mm512_mask_cmplt_epi32_mask(clipped, _mm512_sub_epi32(u, uPrev), _mm512_set1_epi32(52000));
            active = static_cast<__mmask16>(active & ~stop);
            const __mmask16 fromPrev = static_cast<__mmask16>(clipped & ~stop);
            s.r = _mm512_mask_mov_epi32(s.r, fromPrev, prev.r);
            s.g = _mm512_mask_mov_epi32(s.g, fromPrev, prev.g);
            s.b = _mm512_mask_mov_epi32(s.b, fromPrev, prev.b);
        }
        const __mmask16 dark = _mm512_mask_cmplt_epi32_mask(active, u, _mm512_set1_epi32(kDarkLuminance));
        // Inactive lanes count as light, so only active dark lanes are cleared.
        const __mmask16 light = static_cast<__mmask16>(~dark);
        sL = _mm512_maskz_mov_ps(light, sL);
        s0 = _mm512_maskz_mov_ps(light, s0);
        s1 = _mm512_maskz_mov_ps(light, s1);
        s2 = _mm512_maskz_mov_ps(light, s2);
        wSum = _mm512_maskz_mov_ps(light, wSum);
        if (p == n - 1) active = static_cast<__mmask16>(active & light);

        const __m512 recip = _mm512_set1_ps(im.recip);
        // The plain hat, computed from integers.
        const __m512 wt = wideHat(u);
        const __m512 rL =
            _mm512_mul_ps(recip, wideLookupIndex(a.table, small, kWide ? u : _mm512_srli_epi32(u, 8)));
        sL = _mm512_mask_add_ps(sL, active, sL, _mm512_mul_ps(rL, wt));
        wSum = _mm512_mask_add_ps(wSum, active, wSum, wt);
        const __m512 wr = _mm512_mul_ps(wt, recip);
        const __m512 t0 = wideLookupIndex(a.table, small, s.r), t1 = wideLookupIndex(a.table, small, s.g),
                     t2 = wideLookupIndex(a.table, small, s.b);
        if (Mode == 1) {
            const __m512 c0 = _mm512_mul_ps(recip, t0), c1 = _mm512_mul_ps(recip, t1),
                         c2 = _mm512_mul_ps(recip, t2);
            s0 = _mm512_mask_add_ps(s0, active, s0, _mm512_mul_ps(wr, t0));
            s1 = _mm512_mask_add_ps(s1, active, s1, _mm512_mul_ps(wr, t1));
            s2 = _mm512_mask_add_ps(s2, active, s2, _mm512_mul_ps(wr, t2));
            if (p == a.middle) {
                r0 = _mm512_mask_mov_ps(r0, active, c0);
                r1 = _mm512_mask_mov_ps(r1, active, c1);
                r2 = _mm512_mask_mov_ps(r2, active, c2);
                haveRef = static_cast<__mmask16>(haveRef | active);
            }
            q0 = _mm512_mask_add_ps(q0, active, q0, _mm512_mul_ps(wt, _mm512_mul_ps(c0, c0)));
            q1 = _mm512_mask_add_ps(q1, active, q1, _mm512_mul_ps(wt, _mm512_mul_ps(c1, c1)));
            q2 = _mm512_mask_add_ps(q2, active, q2, _mm512_mul_ps(wt, _mm512_mul_ps(c2, c2)));
        } else {
            qL = _mm512_mask_add_ps(qL, active, qL, _mm512_mul_ps(_mm512_mul_ps(rL, rL), wt));
            s0 = _mm512_mask_add_ps(s0, active, s0, _mm512_mul_ps(wr, t0));
            s1 = _mm512_mask_add_ps(s1, active, s1, _mm512_mul_ps(wr, t1));
            s2 = _mm512_mask_add_ps(s2, active, s2, _mm512_mul_ps(wr, t2));
            if (p == a.middle) {
                r0 = _mm512_mask_mov_ps(r0, active, _mm512_mul_ps(recip, t0));
                r1 = _mm512_mask_mov_ps(r1, active, _mm512_mul_ps(recip, t1));
                r2 = _mm512_mask_mov_ps(r2, active, _mm512_mul_ps(recip, t2));
                haveRef = static_cast<__mmask16>(haveRef | active);
            }
        }
    }
    const __mmask16 weighted = _mm512_cmp_ps_mask(wSum, zero, _CMP_GT_OQ);
    __m512 v0 = _mm512_div_ps(s0, wSum), v1 = _mm512_div_ps(s1, wSum), v2 = _mm512_div_ps(s2, wSum);
    const __m512 small4 = _mm512_set1_ps(0.0001f);
    __m512 g;
    if (Mode == 1) {
        __m512 var = zero;
        const __m512 sums[3] = {s0, s1, s2}, squares[3] = {q0, q1, q2};
        // Each channel's spread is added only where that channel's sum exceeds 0.0001.
        for (int c = 0; c < 3; ++c) {
            const __m512 term = _mm512_sub_ps(
                _mm512_div_ps(_mm512_mul_ps(squares[c], wSum), _mm512_mul_ps(sums[c], sums[c])), one);
            var = _mm512_mask_add_ps(var, _mm512_cmp_ps_mask(sums[c], small4, _CMP_GT_OQ), var, term);
        }
        g = _mm512_div_ps(var, _mm512_set1_ps(0.15f));
    } else {
        const __m512 term = _mm512_sub_ps(_mm512_div_ps(_mm512_mul_ps(qL, wSum), _mm512_mul_ps(sL, sL)), one);
        const __m512 var = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(sL, small4, _CMP_GT_OQ), term);
        g = _mm512_div_ps(var, _mm512_set1_ps(0.18f));
    }
    const __mmask16 under = _mm512_cmp_ps_mask(g, zero, _CMP_LT_OQ),
                    over = _mm512_cmp_ps_mask(g, one, _CMP_GT_OQ);
    // over is applied first and under second; values already between 0 and 1 stay as they are.
    g = _mm512_mask_mov_ps(_mm512_mask_mov_ps(g, over, one), under, zero);
    g = _mm512_maskz_mov_ps(haveRef, g);
    const __m512 keep = _mm512_sub_ps(one, g);
    v0 = _mm512_add_ps(_mm512_mul_ps(keep, v0), _mm512_mul_ps(g, r0));
    v1 = _mm512_add_ps(_mm512_mul_ps(keep, v1), _mm512_mul_ps(g, r1));
    v2 = _mm512_add_ps(_mm512_mul_ps(keep, v2), _mm512_mul_ps(g, r2));
    return {_mm512_maskz_mov_ps(weighted, v0), _mm512_maskz_mov_ps(weighted, v1),
            _mm512_maskz_mov_ps(weighted, v2)};
}

// LaneExtremes for sixteen lanes.
struct WideExtremes {
    __m512d yMax[2], yMin[2];
    bool marks = false, blacks = false;
    VM_AVX512 WideExtremes() {
        yMax[0] = yMax[1] = _mm512_setzero_pd();
        yMin[0] = yMin[1] = _mm512_set1_pd(1e11);
    }
    VM_AVX512 void handTo(Finisher& fin) const {
        MergeExtremes& e = fin.extremes();
        alignas(64) double hi[16], lo[16];
        _mm512_store_pd(hi, yMax[0]);
        _mm512_store_pd(hi + 8, yMax[1]);
        _mm512_store_pd(lo, yMin[0]);
        _mm512_store_pd(lo + 8, yMin[1]);
        for (size_t i = 0; i < 2 * kLanes; ++i) {
            if (hi[i] > e.yMax) e.yMax = hi[i];
            if (lo[i] < e.yMin) e.yMin = lo[i];
        }
        e.marks |= marks;
        e.blacks |= blacks;
    }
};

VM_AVX512 inline __m512 widePositivePart(__m512 a) {
    // Keeps only lanes strictly above zero; negatives, zero and NaN become 0.
    return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_GT_OQ), a);
}

// mantissa for sixteen lanes.
VM_AVX512 inline __m128i wideMantissa(__m512 c, __m512 scale, __mmask16 over, __mmask16 black) {
    // The sixteen mantissa bytes of a plane, computed as mantissa does; after the min with 255
    // each value fits a byte, so the truncating narrow keeps it.
    const __m512i q = _mm512_min_epi32(_mm512_cvttps_epi32(_mm512_mul_ps(c, scale)), _mm512_set1_epi32(255));
    const __m512i m = _mm512_maskz_mov_epi32(static_cast<__mmask16>(~black),
                                             _mm512_mask_mov_epi32(q, over, _mm512_set1_epi32(-1)));
    return _mm512_cvtepi32_epi8(_mm512_min_epu32(m, _mm512_set1_epi32(255)));
}

// putBlock for sixteen pixels at (x .. x + 15, y).
VM_AVX512 inline __attribute__((always_inline)) void putWideBlock(Finisher& fin, WideExtremes& lx,
                                                                  size_t width, size_t x, size_t y,
                                                                  const WideBlock& v) {
    // Luminance is taken eight lanes at a time in double, the same formula and order as putBlock.
    const __m512d mark = _mm512_set1_pd(kMarkLuminance);
    __mmask16 below = 0, bright = 0;
    alignas(64) double summed[16];
    for (int h = 0; h < 2; ++h) {
        const __m256 c0 = h ? highHalf(v.v0) : _mm512_castps512_ps256(v.v0);
        const __m256 c1 = h ? highHalf(v.v1) : _mm512_castps512_ps256(v.v1);
        const __m256 c2 = h ? highHalf(v.v2) : _mm512_castps512_ps256(v.v2);
        const __m512d lum =
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(0.3), _mm512_cvtps_pd(c0)),
                                        _mm512_mul_pd(_mm512_set1_pd(0.6), _mm512_cvtps_pd(c1))),
                          _mm512_mul_pd(_mm512_set1_pd(0.1), _mm512_cvtps_pd(c2)));
        const __mmask8 counted = _mm512_cmp_pd_mask(lum, mark, _CMP_LT_OQ);
        // Lane i of the sixteen sits at bit i, since half h shifts by 8h.
        below |= static_cast<__mmask16>(counted << (8 * h));
        bright |= static_cast<__mmask16>(_mm512_cmp_pd_mask(lum, mark, _CMP_GE_OQ) << (8 * h));
        const __m512d seenLum = _mm512_maskz_mov_pd(counted, lum);  // others count as +0
        lx.yMax[h] = _mm512_max_pd(seenLum, lx.yMax[h]);
        const __mmask8 positive = _mm512_mask_cmp_pd_mask(counted, lum, _mm512_setzero_pd(), _CMP_GT_OQ);
        lx.yMin[h] = _mm512_min_pd(_mm512_mask_mov_pd(_mm512_set1_pd(1e300), positive, lum), lx.yMin[h]);
        _mm512_store_pd(summed + 8 * h, seenLum);
    }
    MergeExtremes& e = fin.extremes();
    double sum = e.ySum;
    for (size_t i = 0; i < 2 * kLanes; ++i) sum += summed[i];  // + 0 leaves the sum as it is
    e.ySum = sum;
    e.counted += __builtin_popcount(static_cast<unsigned>(below));

    // Marked pixels: the largest channel as the plain loop finds it.
    __m512 m = v.v0;
    m = _mm512_mask_mov_ps(m, _mm512_cmp_ps_mask(v.v1, m, _CMP_GT_OQ), v.v1);
    m = _mm512_mask_mov_ps(m, _mm512_cmp_ps_mask(v.v2, m, _CMP_GT_OQ), v.v2);
    // Only bright lanes are compared, so marked needs both conditions.
    const __mmask16 marked = _mm512_mask_cmp_ps_mask(bright, m, _mm512_set1_ps(1e-32f), _CMP_GT_OQ);

    // encodeRgbe, lane by lane.
    const __m512 red = widePositivePart(fin.redFirst() ? v.v0 : v.v2), green = widePositivePart(v.v1),
                 blue = widePositivePart(fin.redFirst() ? v.v2 : v.v0);
    const __m512 top = _mm512_max_ps(blue, _mm512_max_ps(green, red));
    const __mmask16 black = _mm512_cmp_ps_mask(top, _mm512_set1_ps(1e-32f), _CMP_NGT_UQ);
    const __m512i ex = _mm512_sub_epi32(
        _mm512_and_si512(_mm512_srli_epi32(_mm512_castps_si512(top), 23), _mm512_set1_epi32(0xff)),
        _mm512_set1_epi32(126));
    const __mmask16 over = _mm512_cmpgt_epi32_mask(ex, _mm512_set1_epi32(127)) | marked;
    const __m512 scale =
        _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_sub_epi32(_mm512_set1_epi32(135), ex), 23));
    // ex + 128, all ones where over, 0 where black, then clamped to 255 so the narrow to bytes
    // keeps it.
    const __m512i expWord = _mm512_min_epu32(
        _mm512_maskz_mov_epi32(
            static_cast<__mmask16>(~black),
            _mm512_mask_mov_epi32(_mm512_add_epi32(ex, _mm512_set1_epi32(128)), over, _mm512_set1_epi32(-1))),
        _mm512_set1_epi32(255));
    uint8_t* row = fin.row(y) + x;
    // Sixteen bytes per plane, stored unaligned, since x moves in steps of sixteen or eight.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), wideMantissa(red, scale, over, black));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + width), wideMantissa(green, scale, over, black));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * width), wideMantissa(blue, scale, over, black));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * width), _mm512_cvtepi32_epi8(expWord));
    // Read straight from the exponent words: 255 means a marked or saturated pixel, 0 a black one.
    lx.marks |= _mm512_cmpeq_epi32_mask(expWord, _mm512_set1_epi32(255)) != 0;
    lx.blacks |= _mm512_cmpeq_epi32_mask(expWord, _mm512_setzero_si512()) != 0;
}

// runRows with blocks of sixteen first.
template <typename Sample, typename Kernel>
VM_AVX512 void runWideRows(const RowArgs<Sample>& a, Finisher& fin) {
    const Layout l(a.c.spp, sizeof(Sample));
    const size_t spp = static_cast<size_t>(a.c.spp);
    const size_t w = static_cast<size_t>(a.c.width);
    const size_t end = vectorEnd(a.c, sizeof(Sample));
    // Loads table[0] to table[255] every call, but only 8-bit samples use it; 16-bit samples pass
    // null and read the table from memory.
    const SmallTable small(a.table);
    const SmallTable* smallTable = sizeof(Sample) == 1 ? &small : nullptr;
    // Both extreme sets are kept apart because each row may use both block widths; both are handed
    // over at the end.
    LaneExtremes lx;
    WideExtremes wx;
    for (size_t y = 0; y < static_cast<size_t>(a.c.height); ++y) {
        size_t x = 0;
        for (; x + 2 * kLanes <= w && y * w + x + 2 * kLanes <= end; x += 2 * kLanes)
            putWideBlock(fin, wx, w, x, y, Kernel::wide(a, l, smallTable, (y * w + x) * spp));
        for (; x + kLanes <= w && y * w + x + kLanes <= end; x += kLanes)
            putBlock(fin, lx, w, x, y, Kernel::block(a, l, (y * w + x) * spp));
        for (; x < w; ++x) {
            const MergedPixel v = Kernel::pixel(a, (y * w + x) * spp);
            fin.put(x, y, v.v0, v.v1, v.v2);
        }
    }
    lx.handTo(fin);
    wx.handTo(fin);
}

// The static interface the row loops call: wide for sixteen pixels, block for eight, pixel for one
// through mergePixel.
template <typename Sample, bool Ripple>
struct MergeKernel {
    VM_AVX512 static WideBlock wide(const RowArgs<Sample>& a, const Layout& l, const SmallTable* small,
                                    size_t off) {
        return mergeWideBlock<Sample, Ripple>(a, l, small, off);
    }
    VM_AVX2 static Block block(const RowArgs<Sample>& a, const Layout& l, size_t off) {
        return mergeBlock<Sample, Ripple>(a, l, off);
    }
    static MergedPixel pixel(const RowArgs<Sample>& a, size_t off) {
        return mergePixel<Sample, Ripple>(a, off);
    }
};

// The same interface for the unghost merge, using unghostPixel for single pixels.
template <typename Sample, int Mode>
struct UnghostKernel {
    VM_AVX512 static WideBlock wide(const RowArgs<Sample>& a, const Layout& l, const SmallTable* small,
                                    size_t off) {
        return unghostWideBlock<Sample, Mode>(a, l, small, off);
    }
    VM_AVX2 static Block block(const RowArgs<Sample>& a, const Layout& l, size_t off) {
        return unghostBlock<Sample, Mode>(a, l, off);
    }
    static MergedPixel pixel(const RowArgs<Sample>& a, size_t off) {
        return unghostPixel<Sample, Mode>(a, off);
    }
};

}  // namespace

namespace {

// Fills out with weights for indices 0 up to kTableSize, eight at a time with no tail, so out is
// written up to the next multiple of eight. A negative threshold takes the plain hat, since
// weightAt<true> would zero every index above it, which here is all of them.
VM_AVX2 void avx2Weights(int32_t threshold, float* out) {
    const WeightCurve curve(threshold, narrowedCurve(threshold));
    for (int32_t j = 0; j < static_cast<int32_t>(kTableSize); j += kLanes) {
        const __m256i index =
            _mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_storeu_ps(out + j,
                         threshold < 0 ? weightAt<false>(curve, index) : weightAt<true>(curve, index));
    }
}

// Sixteen at a time, with no tail; a negative threshold uses wideHat for the same reason, since
// wideWeightAt would zero every lane.
VM_AVX512 void avx512Weights(int32_t threshold, float* out) {
    for (int32_t j = 0; j < static_cast<int32_t>(kTableSize); j += 2 * kLanes) {
        const __m512i index = _mm512_add_epi32(
            _mm512_set1_epi32(j), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        _mm512_storeu_ps(out + j, threshold < 0 ? wideHat(index)
                                                : wideWeightAt(index, threshold, narrowedCurve(threshold)));
    }
}

}  // namespace

// Returns whether out was filled; on false out is left untouched.
bool vectorWeights(Loops loops, int32_t threshold, float* out) {
    // Baseline loops, or no AVX2 on this processor, fill nothing.
    if (loops == Loops::baseline || !__builtin_cpu_supports("avx2")) return false;
    if (loops == Loops::avx2) {
        avx2Weights(threshold, out);
        return true;
    }
    // Any other loops value needs AVX-512F; without it the function returns false even where AVX2
    // is present.
    if (!__builtin_cpu_supports("avx512f")) return false;
    avx512Weights(threshold, out);
    return true;
}

template <typename Sample, bool Ripple>
void mergeRowsAvx2(const RowArgs<Sample>& a, Finisher& fin) {
    runRows<Sample, MergeKernel<Sample, Ripple>>(a, fin);
}

template <typename Sample, int Mode>
void unghostRowsAvx2(const RowArgs<Sample>& a, Finisher& fin) {
    runRows<Sample, UnghostKernel<Sample, Mode>>(a, fin);
}

template <typename Sample, bool Ripple>
void mergeRowsAvx512(const RowArgs<Sample>& a, Finisher& fin) {
    runWideRows<Sample, MergeKernel<Sample, Ripple>>(a, fin);
}

template <typename Sample, int Mode>
void unghostRowsAvx512(const RowArgs<Sample>& a, Finisher& fin) {
    runWideRows<Sample, UnghostKernel<Sample, Mode>>(a, fin);
}

// The sixteen instantiations (8- and 16-bit samples, with and without ripple, modes 1 and 2, for
// AVX2 and AVX-512) that callers outside this file link against.
template void mergeRowsAvx2<uint8_t, false>(const RowArgs<uint8_t>&, Finisher&);
template void mergeRowsAvx2<uint8_t, true>(const RowArgs<uint8_t>&, Finisher&);
template void mergeRowsAvx2<uint16_t, false>(const RowArgs<uint16_t>&, Finisher&);
template void mergeRowsAvx2<uint16_t, true>(const RowArgs<uint16_t>&, Finisher&);
template void unghostRowsAvx2<uint8_t, 1>(const RowArgs<uint8_t>&, Finisher&);
template void unghostRowsAvx2<uint8_t, 2>(const RowArgs<uint8_t>&, Finisher&);
template void unghostRowsAvx2<uint16_t, 1>(const RowArgs<uint16_t>&, Finisher&);
template void unghostRowsAvx2<uint16_t, 2>(const RowArgs<uint16_t>&, Finisher&);
template void mergeRowsAvx512<uint8_t, false>(const RowArgs<uint8_t>&, Finisher&);
template void mergeRowsAvx512<uint8_t, true>(const RowArgs<uint8_t>&, Finisher&);
template void mergeRowsAvx512<uint16_t, false>(const RowArgs<uint16_t>&, Finisher&);
template void mergeRowsAvx512<uint16_t, true>(const RowArgs<uint16_t>&, Finisher&);
template void unghostRowsAvx512<uint8_t, 1>(const RowArgs<uint8_t>&, Finisher&);
template void unghostRowsAvx512<uint8_t, 2>(const RowArgs<uint8_t>&, Finisher&);
template void unghostRowsAvx512<uint16_t, 1>(const RowArgs<uint16_t>&, Finisher&);
template void unghostRowsAvx512<uint16_t, 2>(const RowArgs<uint16_t>&, Finisher&);

}  // namespace vm::merge

#endif
