// Sensor noise shows mostly as colour that changes from pixel to pixel:
// real texture changes brightness far more than hue, noise changes each
// channel on its own. Averaged over one-stop bands of luminance, the colour
// change between horizontal neighbours rises steeply towards the darkest
// bands of a noisy source and stays small in a clean one.
#include "shadow_noise.h"

#include <array>
#include <limits>

namespace vm3 {

namespace {

constexpr int kBands = 40;            // one-stop bands above the floor
constexpr int kRowStep = 4;           // rows sampled
constexpr double kPopulated = 0.001;  // share of the samples a band needs

struct BandSums {
    std::array<double, kBands> change{};
    std::array<int64_t, kBands> count{};
};

}  // namespace

float shadowNoiseFloor(const Decoder& d, float floorLuminance) {
    const int w = d.width, h = d.height;
    const float floorLog = std::log2(floorLuminance);
    const int chunks = rowChunks(h);
    std::vector<BandSums> sums(chunks);
    parallelFor(chunks, [&](int c0, int c1) {
        std::vector<float> r(w), g(w), b(w);
        for (int k = c0; k < c1; ++k) {
            const auto [y0, y1] = chunkRows(h, chunks, k);
            BandSums& s = sums[k];
            for (int y = (y0 + kRowStep - 1) / kRowStep * kRowStep; y < y1; y += kRowStep) {
                d.row(y, r.data(), g.data(), b.data());
                float redPrev = 0, bluePrev = 0;
                for (int x = 0; x < w; ++x) {
                    const float gl = fastLog2(std::max(g[x], 0.0f) + floorLuminance);
                    const float red = fastLog2(std::max(r[x], 0.0f) + floorLuminance) - gl;
                    const float blue = fastLog2(std::max(b[x], 0.0f) + floorLuminance) - gl;
                    if (x > 0) {
                        const float l =
                            fastLog2(std::max(luminance(r[x], g[x], b[x]), 0.0f) + floorLuminance);
                        const float band = l - floorLog;
                        if (std::isfinite(band) && std::isfinite(red) && std::isfinite(blue)) {
                            const int i = std::clamp(static_cast<int>(band), 0, kBands - 1);
                            s.change[i] += std::fabs(red - redPrev) + std::fabs(blue - bluePrev);
                            ++s.count[i];
                        }
                    }
                    redPrev = red, bluePrev = blue;
                }
            }
        }
    });
    BandSums all;
    int64_t total = 0;
    for (const BandSums& s : sums)
        for (int i = 0; i < kBands; ++i) {
            all.change[i] += s.change[i];
            all.count[i] += s.count[i];
            total += s.count[i];
        }
    const auto populated = [&](int i) { return all.count[i] > kPopulated * static_cast<double>(total); };
    int i = 0;
    while (i < kBands && !populated(i)) ++i;
    int top = -1;
    for (; i < kBands && populated(i) && all.change[i] >= kNoisyChroma * static_cast<double>(all.count[i]);
         ++i)
        top = i;
    return top < 0 ? -std::numeric_limits<float>::infinity() : floorLog + static_cast<float>(top + 1);
}

}  // namespace vm3
