// The live previews of the brightness/contrast and 16-bit compression
// dialogs on a 24-megapixel image, one slider step each,, beside the
// full-size apply their OK runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

constexpr int kW = 6000, kH = 4000, kC = 3;
int strideFor(int width, int channels) {
    return 4 * ((width * channels + 3) / 4);
}

template <class T>
std::vector<T> sourceImage() {
    std::vector<T> v(static_cast<size_t>(strideFor(kW, kC)) * kH);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<T>(i * 2654435761u >> 7);
    return v;
}

// The brightness dialog's preview box takes a landscape image at 403 pixels wide.
constexpr int kPreviewW = 403;
constexpr int kPreviewH = 269;

// Once per opening: the reduced 8-bit copy of a 16-bit image.
void BM_BrightnessPreviewReduction(benchmark::State& state) {
    const auto src = sourceImage<uint16_t>();
    const int stride = strideFor(kPreviewW, kC);
    std::vector<uint8_t> preview(static_cast<size_t>(stride) * kPreviewH);
    for (auto _ : state) {
        zoom2(float(kW) / kPreviewW, kW, kH, strideFor(kW, kC), kPreviewW, kPreviewH, stride, kC, 16,
              src.data(), preview.data());
        benchmark::DoNotOptimize(preview.data());
    }
    // zoom2 samples the source: about one 16-bit pixel read per preview pixel.
    state.SetBytesProcessed(state.iterations() * int64_t(preview.size()) * 3);
}
BENCHMARK(BM_BrightnessPreviewReduction)->Unit(benchmark::kMillisecond);

// Every scroll-bar step: a working copy of the reduced image, adjusted.
void BM_BrightnessPreviewUpdate(benchmark::State& state) {
    const int stride = strideFor(kPreviewW, kC);
    std::vector<uint8_t> preview(static_cast<size_t>(stride) * kPreviewH);
    for (size_t i = 0; i < preview.size(); ++i) preview[i] = static_cast<uint8_t>(i * 2654435761u >> 9);
    int step = 0;
    for (auto _ : state) {
        std::vector<uint8_t> work = preview;
        lumcontr(0.04f * (step % 20), 10 * (step % 10), 8, kPreviewW, kPreviewH, stride, kC, work.data());
        benchmark::DoNotOptimize(work.data());
        ++step;
    }
    state.SetBytesProcessed(state.iterations() * int64_t(preview.size()) * 3);  // copied, then adjusted in place
}
BENCHMARK(BM_BrightnessPreviewUpdate)->Unit(benchmark::kMicrosecond);

// OK: the whole image adjusted in place (8 and 16 bits).
void BM_BrightnessApply(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    auto img8 = bits == 8 ? sourceImage<uint8_t>() : std::vector<uint8_t>();
    auto img16 = bits == 16 ? sourceImage<uint16_t>() : std::vector<uint16_t>();
    void* img = bits == 8 ? static_cast<void*>(img8.data()) : static_cast<void*>(img16.data());
    for (auto _ : state) {
        lumcontr(0.4f, 20, bits, kW, kH, strideFor(kW, kC), kC, img);
        benchmark::DoNotOptimize(img);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(strideFor(kW, kC)) * kH * (bits / 8) * 2);
}
BENCHMARK(BM_BrightnessApply)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// Every slider or scroll-bar step: the 204 x 204 cut-out at one image pixel per screen pixel.
void BM_CompressionPreviewUpdate(benchmark::State& state) {
    const auto src = sourceImage<uint16_t>();
    constexpr int kSide = 204;
    const int cutStride = strideFor(kSide, kC);
    std::vector<uint8_t> out(static_cast<size_t>(cutStride) * kSide);
    int step = 0;
    for (auto _ : state) {
        comp16qv(step % 11, kW / 2 - kSide / 2, kH / 2 - kSide / 2, kSide, kSide, strideFor(kW, kC),
                 cutStride, kC, src.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        ++step;
    }
    state.SetBytesProcessed(state.iterations() * int64_t(out.size()) * 3);
}
BENCHMARK(BM_CompressionPreviewUpdate)->Unit(benchmark::kMicrosecond);

// OK: the whole image to 8 bits.
void BM_CompressionApply(benchmark::State& state) {
    const auto src = sourceImage<uint16_t>();
    for (auto _ : state) {
        std::vector<uint8_t> out(static_cast<size_t>(strideFor(kW, kC)) * kH);
        comp16(5, kW, kH, strideFor(kW, kC), kC, src.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(src.size()) * 3);
}
BENCHMARK(BM_CompressionApply)->Unit(benchmark::kMillisecond);

}  // namespace
