// How far down a source's shadows carry picture rather than sensor noise.
#pragma once

#include <array>

#include "engine_internal.h"

namespace vm3 {

// Colour noise between neighbours (the sum of the two channel ratios'
// differences, in stops) beyond which a tone band counts as noise.
constexpr float kNoisyChroma = 0.6f;
// Rows sampled: every this many.
constexpr int kNoiseRowStep = 8;

// Colour change between horizontal neighbours summed over one-stop bands
// of log luminance above the floor.
struct NoiseBands {
    static constexpr int kBands = 40;
    std::array<double, kBands> change{};
    std::array<int64_t, kBands> count{};
};

// Adds one row of a source: its channels and its log luminance
// log2(luminance + floorLuminance). Overwrites r and b.
void addNoiseRow(int width, float* r, const float* g, float* b, const float* logLum, float floorLuminance,
                 NoiseBands& bands);

// The log2 luminance below which the source's pixels differ from their
// neighbours in colour by kNoisyChroma or more on average: the top of the
// run of such bands that starts at the darkest populated band. -infinity
// when the darkest band is clean. The rows' bands are taken in order, so the
// result does not depend on how the rows were shared out.
float shadowNoiseFloor(const std::vector<NoiseBands>& rows, float floorLuminance);

}  // namespace vm3
