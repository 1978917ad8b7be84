// Packing a 24-megapixel 16-bit RGB image into a bracket stack, the copy the
// merge, blending and alignment commands make for every source image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Velumetric25Lib.h"

static void BM_LoadrowsRgb16(benchmark::State& state) {
    const int w = 6000, h = 4000, spp = 3, stride = 4 * ((spp * w + 3) / 4);
    std::vector<uint16_t> src(static_cast<size_t>(stride) * h, 1234);
    std::vector<uint16_t> stack(static_cast<size_t>(w) * h * spp);
    for (auto _ : state) {
        loadrows(0, w, h, stride, spp, 16, src.data(), stack.data());
        benchmark::DoNotOptimize(stack.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stack.size()) * 2);
}
BENCHMARK(BM_LoadrowsRgb16)->Unit(benchmark::kMillisecond);

// The yardstick of the kernels' bandwidth: a plain copy of 96 MB, counted as
// bytes read plus bytes written like every kernel here.
static void BM_CopyBandwidth(benchmark::State& state) {
    std::vector<uint8_t> src(size_t(96) << 20, 7), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()) * 2);
}
BENCHMARK(BM_CopyBandwidth)->Unit(benchmark::kMillisecond);
