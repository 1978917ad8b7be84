// Sensor noise shows mostly as colour that changes from pixel to pixel:
// real texture changes brightness far more than hue, noise changes each
// channel on its own. Averaged over one-stop bands of luminance, the colour
// change between horizontal neighbours rises steeply towards the darkest
// bands of a noisy source and stays small in a clean one.
#include "shadow_noise.h"

#include <limits>

namespace vm3 {

namespace {

constexpr double kPopulated = 0.001;  // share of the samples a band needs

}  // namespace

void addNoiseRow(int width, float* r, const float* g, float* b, const float* logLum, float floorLuminance,
                 NoiseBands& bands) {
    // The channel ratios first, in a loop the compiler runs in vectors.
    for (int x = 0; x < width; ++x) {
        const float green = maxf(g[x], 0.0f) + floorLuminance;
        r[x] = fastLog2((maxf(r[x], 0.0f) + floorLuminance) / green);
        b[x] = fastLog2((maxf(b[x], 0.0f) + floorLuminance) / green);
    }
    const float floorLog = std::log2(floorLuminance);
    for (int x = 1; x < width; ++x) {
        const float band = logLum[x] - floorLog,
                    change = std::fabs(r[x] - r[x - 1]) + std::fabs(b[x] - b[x - 1]);
        if (!std::isfinite(band + change)) continue;
        const int i = std::clamp(static_cast<int>(band), 0, NoiseBands::kBands - 1);
        bands.change[i] += change;
        ++bands.count[i];
    }
}

float shadowNoiseFloor(const std::vector<NoiseBands>& rows, float floorLuminance) {
    NoiseBands all;
    int64_t total = 0;
    for (const NoiseBands& s : rows)
        for (int i = 0; i < NoiseBands::kBands; ++i) {
            all.change[i] += s.change[i];
            all.count[i] += s.count[i];
            total += s.count[i];
        }
    const auto populated = [&](int i) { return all.count[i] > kPopulated * static_cast<double>(total); };
    int i = 0;
    while (i < NoiseBands::kBands && !populated(i)) ++i;
    int top = -1;
    for (; i < NoiseBands::kBands && populated(i) &&
           all.change[i] >= kNoisyChroma * static_cast<double>(all.count[i]);
         ++i)
        top = i;
    if (top < 0) return -std::numeric_limits<float>::infinity();
    return std::log2(floorLuminance) + static_cast<float>(top + 1);
}

}  // namespace vm3
