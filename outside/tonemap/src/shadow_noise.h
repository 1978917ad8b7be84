// How far down a source's shadows carry picture rather than sensor noise.
#pragma once

#include "engine_internal.h"

namespace vm3 {

// Colour noise between neighbours (the sum of the two channel ratios'
// differences, in stops) beyond which a tone band counts as noise.
constexpr float kNoisyChroma = 0.6f;

// The log2 luminance below which the source's pixels differ from their
// neighbours in colour by kNoisyChroma or more on average: the top of the
// run of such one-stop bands that starts at the darkest populated band
// (above floorLuminance). -infinity when the darkest band is clean. Samples
// every fourth row; the same for any number of threads.
float shadowNoiseFloor(const Decoder& d, float floorLuminance);

}  // namespace vm3
