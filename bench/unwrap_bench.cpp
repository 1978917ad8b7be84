// Mirror-ball unwrap of a 2000 x 2000 ball into a 4000 x 2000 panorama.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

// Times the mirror-ball remap into a panorama twice as wide as the ball, once on 16-bit samples
// and once on four-byte-per-pixel HDR buffers, each at modes 0, 1 and 2. Both fill the ball with a
// multiplicative hash pattern so the input is not constant.
constexpr int kSide = 2000, kC = 3;
// Row strides in samples, rounded up to a multiple of four: 2000 x 3 gives 6000 for the ball and
// 12000 for the panorama.
constexpr int kIn = 4 * ((kSide * kC + 3) / 4), kOut = 4 * ((2 * kSide * kC + 3) / 4);

void BM_RemapLdr16(benchmark::State& state) {
    std::vector<uint16_t> ball(static_cast<size_t>(kIn) * kSide);
    for (size_t i = 0; i < ball.size(); ++i) ball[i] = static_cast<uint16_t>(i * 2654435761u >> 9);
    std::vector<uint16_t> pano(static_cast<size_t>(kOut) * kSide);
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        remap_ldr(mode, 16, kSide, kSide, kIn, kOut, kC, ball.data(), pano.data());
        benchmark::DoNotOptimize(pano.data());
    }
    // Items are panorama pixels: 2 x 2000 x 2000, a 4000 x 2000 panorama.
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(kSide) * kSide);
    // The element counts times two bytes per 16-bit sample.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ball.size() + pano.size()) * 2);
}
BENCHMARK(BM_RemapLdr16)->ArgName("mode")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_RemapHdr(benchmark::State& state) {
    std::vector<uint8_t> ball(4u * kSide * kSide);
    for (size_t i = 0; i < ball.size(); ++i) ball[i] = static_cast<uint8_t>(i * 2654435761u >> 9) | 0x80;
    // Four bytes per pixel over twice the ball's width.
    std::vector<uint8_t> pano(8u * kSide * kSide);
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        remap_hdr(mode, kSide, kSide, ball.data(), pano.data());
        benchmark::DoNotOptimize(pano.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(kSide) * kSide);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ball.size() + pano.size()));
}
BENCHMARK(BM_RemapHdr)->ArgName("mode")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
