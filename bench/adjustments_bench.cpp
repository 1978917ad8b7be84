// Whole-image adjustments of a 24-megapixel RGB image: sharpening, brightness
// and contrast, and the 16-bit to 8-bit compression.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

constexpr int kW = 6000, kH = 4000, kC = 3;
// Rounds a row of kW * kC samples up to a multiple of 4: (18000 + 3) / 4 * 4 = 18000, so here the
// stride adds no padding.
constexpr int kStride = 4 * ((kW * kC + 3) / 4);

template <class T>
std::vector<T> sourceImage() {
    // kStride * kH = 72,000,000 samples, counted in elements of T.
    std::vector<T> v(static_cast<size_t>(kStride) * kH);
    // Multiplying by a fixed odd constant and shifting gives varied samples that are the same on
    // every run; the cast keeps the low bits for the sample width.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<T>(i * 2654435761u >> 9);
    return v;
}

void BM_Sharpen(benchmark::State& state) {
    // Built once, outside the timed loop.
    const auto src = sourceImage<uint8_t>();
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        // Each iteration reads the same source and overwrites the same destination.
        sharpen(0.12f, kW, kH, kStride, kC, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    // Items are pixels: 24,000,000 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kW) * kH);
    // Counts the 8-bit source read and the destination written.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size() + dst.size()));
}
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond);

void BM_Sharp16(benchmark::State& state) {
    const auto src = sourceImage<uint16_t>();
    std::vector<uint16_t> dst(src.size());
    for (auto _ : state) {
        sharp16(0.12f, kW, kH, kStride, kC, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kW) * kH);
    // Two bytes per 16-bit sample, for source and destination.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size() + dst.size()) * 2);
}
BENCHMARK(BM_Sharp16)->Unit(benchmark::kMillisecond);

void BM_Lumcontr16(benchmark::State& state) {
    auto img = sourceImage<uint16_t>();
    for (auto _ : state) {
        // In place: each iteration adjusts the output of the one before, not the original samples.
        lumcontr(0.4f, 20, 16, kW, kH, kStride, kC, img.data());
        benchmark::DoNotOptimize(img.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kW) * kH);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(img.size()) * 2 * 2);  // read and written
}
BENCHMARK(BM_Lumcontr16)->Unit(benchmark::kMillisecond);

void BM_Comp16(benchmark::State& state) {
    const auto src = sourceImage<uint16_t>();
    // Holds 8-bit output with as many elements as the 16-bit source.
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        comp16(5, kW, kH, kStride, kC, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kW) * kH);
    // The source counts two bytes per sample, the output one.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size() * 2 + dst.size()));
}
BENCHMARK(BM_Comp16)->Unit(benchmark::kMillisecond);

}  // namespace
