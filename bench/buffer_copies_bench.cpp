// Packing a 24-megapixel 16-bit RGB image into a bracket stack, the copy the
// merge, blending and alignment commands make for every source image.
#include <benchmark/benchmark.h>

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
