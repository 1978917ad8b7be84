// Aligning a hand-held bracket of three 24-megapixel RGB images (6000 x 4000),
// shifted by a few pixels against each other and exposed two stops apart,
// with cropping to the common area as the merge and the blends ask for it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

// kMargin is the extra scene border on each side; the largest frame offset, 7 pixels, stays well
// inside it.
constexpr int kWidth = 6000, kHeight = 4000, kChannels = 3, kImages = 3, kMargin = 32;

// Mixes lattice coordinates and octave into 64 bits; the same arguments always give the same value
// from 0 up to below 1.
double lattice(int64_t x, int64_t y, uint64_t octave) {
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                 (octave << 56);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Scene luminance in 0..1 with structure from 3 to 300 pixels.
std::vector<float> makeScene(int w, int h) {
    std::vector<float> scene(static_cast<size_t>(w) * h, 0.0f);
    // Four octaves from 300- to 3-pixel cells. The weights add up to 1.0, so the sum of values in
    // 0..1 stays in 0..1.
    const double cells[] = {300.0, 60.0, 12.0, 3.0};
    const double weights[] = {0.45, 0.25, 0.18, 0.12};
    for (int o = 0; o < 4; ++o) {
        const double cell = cells[o];
        for (int y = 0; y < h; ++y) {
            const double gy = std::floor(y / cell);
            double fy = y / cell - gy;
            // Smoothstep 3f² - 2f³ flattens the blend at cell corners. Example: f = 0.25 gives
            // 0.15625, and f = 0.5 stays 0.5.
            fy = fy * fy * (3 - 2 * fy);
            for (int x = 0; x < w; ++x) {
                const double gx = std::floor(x / cell);
                double fx = x / cell - gx;
                fx = fx * fx * (3 - 2 * fx);
                const int64_t ix = static_cast<int64_t>(gx), iy = static_cast<int64_t>(gy);
                // Bilinear blend of the four corner values of the cell, using the smoothed
                // fractions.
                const double v = (lattice(ix, iy, o) * (1 - fx) + lattice(ix + 1, iy, o) * fx) * (1 - fy) +
                                 (lattice(ix, iy + 1, o) * (1 - fx) + lattice(ix + 1, iy + 1, o) * fx) * fy;
                scene[static_cast<size_t>(y) * w + x] += static_cast<float>(weights[o] * v);
            }
        }
    }
    return scene;
}

template <class Sample>
const std::vector<Sample>& bracket() {
    // The static initialiser builds each Sample type's bracket once, on the first benchmark call
    // before timing starts, and later runs reuse it.
    static const std::vector<Sample> stack = [] {
        // The scene is larger than a frame by kMargin on every side, so shifted reads stay in
        // bounds.
        const int sw = kWidth + 2 * kMargin, sh = kHeight + 2 * kMargin;
        const std::vector<float> scene = makeScene(sw, sh);
        const double top = sizeof(Sample) == 1 ? 255.0 : 65535.0;
        // Frame k's pixel (x, y) is read from scene point (x + dx, y + dy).
        const int offsets[kImages][2] = {{0, 0}, {5, -3}, {-7, 4}};
        // 0.25 is two stops below the first frame; at 1.9 the bright parts of the scene saturate.
        const double gains[kImages] = {1.0, 0.25, 1.9};
        std::vector<Sample> out(static_cast<size_t>(kImages) * kWidth * kHeight * kChannels);
        Sample* p = out.data();
        for (int k = 0; k < kImages; ++k)
            for (int y = 0; y < kHeight; ++y) {
                // Row pointer into the scene for frame row y, moved by the margin and the frame's
                // offset.
                const float* row = &scene[static_cast<size_t>(y + kMargin + offsets[k][1]) * sw + kMargin + offsets[k][0]];
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < kChannels; ++c)
                        *p++ = static_cast<Sample>(std::min(top, gains[k] * row[x] * (0.85 + 0.1 * c) * top));
            }
        return out;
    }();
    return stack;
}

template <class Sample, int Bits>
void BM_AlignBracket(benchmark::State& state) {
    const std::vector<Sample>& source = bracket<Sample>();
    // A working copy, refilled each iteration because align changes the stack.
    std::vector<Sample> stack(source.size());
    int32_t crop = 0;
    for (auto _ : state) {
        // The refill and the reset of size run with timing paused, so only align is measured.
        state.PauseTiming();
        std::memcpy(stack.data(), source.data(), source.size() * sizeof(Sample));
        int32_t size[3] = {0, 0, 0};
        state.ResumeTiming();
        // Only the last iteration's return value is kept, and it is reported as the crop counter.
        crop = align(kImages, kWidth, kHeight, kChannels, Bits, size, stack.data());
        benchmark::DoNotOptimize(stack.data());
    }
    state.counters["crop"] = crop;
    // The stack is read and shifted in place.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size() * sizeof(Sample)) * 2);
    // With kIsIterationInvariantRate the value, 3 * 6000 * 4000 / 1e6 = 72 megapixels, is
    // multiplied by the iterations and divided by elapsed time, giving Mpx/s.
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kImages) * kWidth * kHeight / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// Each instantiation has its own static bracket and is reported under the given name.
BENCHMARK(BM_AlignBracket<uint8_t, 8>)->Name("BM_Align3x24MpRgb8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignBracket<uint16_t, 16>)->Name("BM_Align3x24MpRgb16")->Unit(benchmark::kMillisecond);
