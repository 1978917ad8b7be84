// The automatic Exposure Blend as the application runs it on three
// 24-megapixel 8-bit photographs (6000 x 4000): the stack packed from the
// windows' images, hsauto, the slight sharpening of the result (through the spent stack), the display
// copy reduced by zoom2 to two thirds of a 1920 x 1200 screen and its
// conversion from the embedded profile to the monitor's. Beside it the
// kernel alone, on a stack built outside the timing.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

constexpr int kW = 6000, kH = 4000, kC = 3, kN = 3;
constexpr int kStride = kW * kC;  // samples per row; a multiple of 4, as the windows pad it
constexpr size_t kImage = static_cast<size_t>(kStride) * kH;
constexpr int kDisplayW = 1280, kDisplayH = 853;  // 2/3 of 1920 x 1200, the longer side fitted

// The open windows' images of a bracket: a gradient each exposure shifts, with texture.
const std::vector<std::vector<uint8_t>>& windowImages() {
    static const std::vector<std::vector<uint8_t>> images = [] {
        std::vector<std::vector<uint8_t>> v(kN, std::vector<uint8_t>(kImage));
        for (int k = 0; k < kN; ++k)
            for (size_t i = 0; i < kImage; ++i) {
                const uint32_t noise = static_cast<uint32_t>(i * 2654435761u) >> 26;
                v[k][i] = static_cast<uint8_t>((30 + 80 * k + (i % kStride) / 96 + noise) & 255);
            }
        return v;
    }();
    return images;
}

std::vector<uint8_t> packedStack() {
    std::vector<uint8_t> stack(kImage * kN);
    for (int k = 0; k < kN; ++k) loadrows(k, kW, kH, kStride, kC, 8, windowImages()[k].data(), stack.data());
    return stack;
}

// The embedded profile (Adobe RGB primaries) to the monitor's (sRGB), as
// the display of a result with a profile converts its copy.
void toMonitor(std::vector<uint8_t>& display, int stride) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE image = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsHPROFILE monitor = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(image, TYPE_BGR_8, monitor, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    for (int y = 0; y < kDisplayH; ++y) {
        uint8_t* row = display.data() + static_cast<size_t>(y) * stride;
        cmsDoTransform(t, row, row, kDisplayW);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(monitor);
    cmsCloseProfile(image);
    cmsFreeToneCurve(gamma);
}

void megapixels(benchmark::State& state) {
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kW) * kH * state.iterations(),
                                                 benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void BM_AutomaticBlendInApplication(benchmark::State& state) {
    windowImages();
    for (auto _ : state) {
        std::vector<uint8_t> stack = packedStack();
        std::vector<uint8_t> result(kImage, 0);
        hsauto(kN, kW, kH, kStride, 8, kC, stack.data(), result.data());
        // The sharpening copies the result into the stack the kernel is done with.
        std::copy(result.begin(), result.end(), stack.begin());
        sharpen(0.075f, kW, kH, kStride, kC, stack.data(), result.data());
        stack = {};
        const int displayStride = 4 * ((kDisplayW * kC + 3) / 4);
        std::vector<uint8_t> display(static_cast<size_t>(displayStride) * kDisplayH);
        zoom2(static_cast<float>(static_cast<double>(kW) / kDisplayW), kW, kH, kStride, kDisplayW, kDisplayH,
              displayStride, kC, 8, result.data(), display.data());
        toMonitor(display, displayStride);
        benchmark::DoNotOptimize(display.data());
    }
    megapixels(state);
}

void BM_AutomaticBlendKernel(benchmark::State& state) {
    windowImages();
    std::vector<uint8_t> result(kImage);
    for (auto _ : state) {
        state.PauseTiming();  // the kernel overwrites its stack
        std::vector<uint8_t> stack = packedStack();
        state.ResumeTiming();
        benchmark::DoNotOptimize(hsauto(kN, kW, kH, kStride, 8, kC, stack.data(), result.data()));
    }
    megapixels(state);
}

}  // namespace

BENCHMARK(BM_AutomaticBlendKernel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AutomaticBlendInApplication)->Unit(benchmark::kMillisecond)->Iterations(3);
