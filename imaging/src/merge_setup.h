// Per-call preparation of the HDR merge: the response table, the normalised
// exposures and their order, and the lookup tables of the pixel loops.
// Internal to the merge family; the tests reach it to check each table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rgbe_pixel.h"

namespace vm::merge {

constexpr size_t kTableSize = 65536;      // one entry per luminance index
constexpr int32_t kDarkLuminance = 1280;  // below this a photograph is nearly black
constexpr float kSaturationMark = 1e9f;   // channel value of a pixel clipped everywhere

// Entries of the response table: 256 for 8-bit, 65536 for 16-bit brackets.
inline size_t responseSize(int32_t bits) { return bits == 16 ? 65536u : 256u; }

// Fills the response table for the curve type; type 1 takes its gamma from
// table[0] on entry (a gamma that is not a positive finite number gives the
// standard curve). Type 2 is the identity, i / n.
void buildResponseTable(int32_t curveType, int32_t bits, float* table);

// The bracket's exposures after normalisation. Photographs whose factor is not
// a positive finite number cannot be placed and are left out of the merge;
// when none can be placed every photograph is taken at factor 1.
struct Exposures {
    std::vector<int32_t> order;  // merged photographs, darkest first
    std::vector<float> recip;    // per stack index: 1 / normalised factor, 0 when left out
};
Exposures normaliseExposures(int32_t count, float x, const float* factors);

// Per stack index: the luminance index above which the photograph counts as
// clipped, 64000 for the darkest down to 60160 for the brightest.
std::vector<int32_t> saturationThresholds(const Exposures& ex, int32_t count);

// Per order position: the stops to the previous (darker) photograph x 8192.
std::vector<float> exposureSteps(const Exposures& ex);

// hat[j] = (1 - 4 (j/65536 - 0.5)^2)^2 for every luminance index.
void buildHat(float* hat);

// The hat with its right half narrowed to reach 0 at the threshold: the
// curve's factor there (4 in the plain hat).
double narrowedCurve(int32_t threshold);
void buildWeightTable(int32_t threshold, float* table);

// Expected rise of the luminance index per 8192 (one stop) at a mid luminance.
void buildRippleTable(float* table);

// What the merge learns of the whole image before it fills the clipped and
// black pixels and reports its statistics: luminances of the pixels that are
// not clipped everywhere.
struct MergeExtremes {
    double yMin = 1e11;  // smallest positive luminance (1e11: none)
    double yMax = 0.0;
    double ySum = 0.0;
    int64_t counted = 0;
    bool marks = false;   // a pixel is clipped in every photograph
    bool blacks = false;  // a pixel came out black: the fill gives it the darkest value
    void add(const MergeExtremes& other);
};

// calc_hdr of an image merged strip by strip, the tables prepared once for
// every strip. Only read while merging: strips may be merged side by side.
class StripMerger {
public:
    // As calc_hdr: fills the response table, writes the reciprocal factors
    // back; option is the ripple test (0: none, 1, 2). Throws bad_alloc.
    StripMerger(int32_t order, int32_t count, int32_t width, int32_t samplesPerPixel, int32_t bits,
                int32_t curveType, float* response, float x, float* factors, int32_t option);
    ~StripMerger();
    StripMerger(const StripMerger&) = delete;
    StripMerger& operator=(const StripMerger&) = delete;

    // Merges `rows` rows of the bracket (stacked as calc_hdr reads them)
    // into out. The strip's extremes go to `seen` when given; with `whole`
    // (every strip's extremes added up beforehand) the strip is filled and
    // measured as the one-pass merge of the whole image would, so the strips
    // equal it bit for bit. With fill false, clipped and black pixels keep
    // their marks (exponent 255 and 0) for fillMarked. Returns rows or an
    // error code.
    int32_t merge(int32_t rows, const void* stack, float* stats, uint8_t* out, MergeExtremes* seen,
                  const MergeExtremes* whole, bool fill = true) const;

    // Fills the marked pixels of rows merged with fill false, from the whole
    // image's extremes: afterwards they equal the one-pass merge.
    void fillMarked(int32_t rows, uint8_t* out, const MergeExtremes& whole) const;

private:
    struct Tables;
    int32_t order_, count_, width_, spp_, bits_;
    Tables* t_;
};

// The merge runs the vector loops of the best instruction set the processor
// has (AVX-512, AVX2, SSE4; NEON, SVE), unless the environment sets
// VM_SIMD=baseline (plain loops) or names another set (VM_SIMD=avx2, sse4,
// ...). Tests switch between them; all give the same bytes.
constexpr int64_t kPlainLoops = 0;  // the plain loops
constexpr int64_t kBestLoops = -1;  // as the environment says, else the best set
// The instruction sets with vector loops this processor runs, best first.
std::vector<int64_t> vectorTargets();
// Chooses the loops of the following merges: kPlainLoops, kBestLoops or one
// of vectorTargets() (any other gives the plain loops).
void useLoops(int64_t target);
const char* loopsName(int64_t target);

// The weights the vector loops of a set compute instead of looking them up,
// at every luminance index: the hat (threshold < 0) or buildWeightTable's
// curve. False when this processor has no such loops.
bool vectorWeights(int64_t target, int32_t threshold, float* out);

}  // namespace vm::merge
