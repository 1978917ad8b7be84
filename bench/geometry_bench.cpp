// Display zoom of a 24-megapixel image, run on every redraw and scroll of an
// image window, and the other whole-image copies (rotation, crop).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

// The test image is 6000 x 4000 with three samples per pixel, the size every benchmark in this
// file reads from.
constexpr int kW = 6000, kH = 4000, kC = 3;
// Rounds a row of width * channels samples up to a multiple of 4. For example, width 5 with 3
// channels gives 15 samples, which becomes 16; 6000 x 3 = 18000 is already a multiple and stays as
// it is.
int strideFor(int width, int channels) { return 4 * ((width * channels + 3) / 4); }

template <class T>
std::vector<T> sourceImage() {
    std::vector<T> v(static_cast<size_t>(strideFor(kW, kC)) * kH);
    // Multiplying the index by the constant and shifting scatters neighbouring samples over
    // different values. The cast to T then keeps only the low bits, so the image varies without
    // any random generator and is the same on every run.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<T>(i * 2654435761u >> 7);
    return v;
}

// Args: bits, output width (the image is reduced to it, aspect kept).
void BM_Zoom2(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    // The output height follows the aspect ratio by integer division: outW 1920 gives 1920 * 4000
    // / 6000 = 1280, and 1500 gives 1000.
    const int ow = static_cast<int>(state.range(1)), oh = ow * kH / kW, ostride = strideFor(ow, kC);
    // Source pixels per output pixel, for example 6000 / 1920 = 3.125; at outW 6000 the scale is
    // exactly 1.
    const float scale = static_cast<float>(kW) / static_cast<float>(ow);
    // Only the buffer that matches bits is filled and the other stays empty, so memory holds a
    // single source image and src points at the one that was built.
    const auto src8 = bits == 8 ? sourceImage<uint8_t>() : std::vector<uint8_t>();
    const auto src16 = bits == 16 ? sourceImage<uint16_t>() : std::vector<uint16_t>();
    const void* src = bits == 8 ? static_cast<const void*>(src8.data()) : static_cast<const void*>(src16.data());
    std::vector<uint8_t> out(static_cast<size_t>(ostride) * oh);
    for (auto _ : state) {
        zoom2(scale, kW, kH, strideFor(kW, kC), ow, oh, ostride, kC, bits, src, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ow) * oh);
    // Bytes are the padded source read at bits / 8 bytes per sample plus the 8-bit output written;
    // for 16 bits at 1920 that is 18000 * 4000 * 2 + 5760 * 1280.
    state.SetBytesProcessed(state.iterations() *
                            (static_cast<int64_t>(strideFor(kW, kC)) * kH * (bits / 8) + int64_t(out.size())));
}
BENCHMARK(BM_Zoom2)
    ->ArgNames({"bits", "outW"})
    ->Args({8, 1920})
    ->Args({16, 1920})
    ->Args({8, 1500})
    ->Args({8, 6000})
    ->Args({16, 6000})
    ->Unit(benchmark::kMillisecond);

void BM_RotLdr(benchmark::State& state) {
    const auto src = sourceImage<uint8_t>();
    // A 90-degree turn swaps the sides, so the output has kH columns (its stride comes from kH)
    // and kW rows.
    std::vector<uint8_t> out(static_cast<size_t>(strideFor(kH, kC)) * kW);
    for (auto _ : state) {
        rot_ldr(90, 8, kW, kH, strideFor(kW, kC), kC, strideFor(kH, kC), src.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kW) * kH);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size() + out.size()));
}
BENCHMARK(BM_RotLdr)->Unit(benchmark::kMillisecond);

void BM_CropLdr16(benchmark::State& state) {
    const auto src = sourceImage<uint16_t>();
    const int ow = 4000, oh = 3000, ostride = strideFor(ow, kC);
    std::vector<uint16_t> out(static_cast<size_t>(ostride) * oh);
    for (auto _ : state) {
        // The 4000 x 3000 window starts at column 1000 and row 500, and ends at 5000 and 3500,
        // inside the 6000 x 4000 source.
        crop_ldr(16, strideFor(kW, kC), ow, oh, ostride, kC, 1000, 500, src.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ow) * oh);
    // One factor of 2 is the bytes per 16-bit sample.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()) * 2 * 2);  // read and written
}
BENCHMARK(BM_CropLdr16)->Unit(benchmark::kMillisecond);

}  // namespace
