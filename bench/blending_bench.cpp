// Blending kernels on a bracket of three 12-megapixel RGB images (4000 x 3000).
// Whole-image kernels run once per iteration; form3l, called once per pixel
// and image by the weak full-size run, is timed on a band of rows. The
// application's runs build whole-image ring-sum tables first (one core here):
// BM_normal3Tables and BM_form3lTables time those runs whole.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Velumetric25Lib.h"
#include "vm_ring_sums.h"

namespace {

// The bracket is kN images of kW x kH pixels with kC interleaved samples each, rows packed with no
// padding, so every kernel below gets a stride of kW * kC.
constexpr int kW = 4000, kH = 3000, kC = 3, kN = 3;
// Samples in one image (36,000,000); image k of a stack starts at k * kImage.
constexpr size_t kImage = static_cast<size_t>(kW) * kH * kC;

// Sample i of image k is a level that rises 80 per exposure, plus a ramp of one step per 64
// columns (i / 3 is the pixel index, % kW its column), plus 0..63 of hashed noise, wrapped to a
// byte. Example: image 1, column 640 gives 40 + 80 + 10 = 130, plus noise, so 130..193.
int sample(int k, size_t i) {
    // The product is cut to 32 bits and shifted down by 24; only its low six bits (x & 63) reach
    // the sample.
    const uint32_t x = static_cast<uint32_t>(i * 2654435761u) >> 24;
    return static_cast<int>((40 + 80 * k + (i / 3 % kW) / 64 + (x & 63)) & 255);
}

// The function-local static builds the 8-bit stack once, on the first call, and every benchmark
// then reads the same copy.
const std::vector<uint8_t>& bracket8() {
    static const std::vector<uint8_t> s = [] {
        std::vector<uint8_t> v(kImage * kN);
        for (int k = 0; k < kN; ++k)
            for (size_t i = 0; i < kImage; ++i) v[k * kImage + i] = static_cast<uint8_t>(sample(k, i));
        return v;
    }();
    return s;
}

// The 16-bit stack is derived from the 8-bit one: b * 257 spreads 0..255 over 0..65535 (255 * 257
// = 65535), and i & 255 varies the low byte.
const std::vector<uint16_t>& bracket16() {
    static const std::vector<uint16_t> s = [] {
        std::vector<uint16_t> v(kImage * kN);
        // Calling this first also builds the 8-bit stack.
        const auto& b = bracket8();
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(b[i] * 257 + (i & 255));
        return v;
    }();
    return s;
}

// Builds the brackets outside the timed loops.
void warm() {
    // Both stacks (108 MB at 8 bits, 216 MB at 16) are made here, so their one-time generation
    // never falls inside a timed iteration.
    bracket8();
    bracket16();
}

// Pixel rate, and bytes read plus written at bytesPerPixel for each pixel.
void perPixel(benchmark::State& state, int64_t bytesPerPixel) {
    // Bytes per iteration are the pixel count times bytesPerPixel; for BM_moyenne at 8 bits, 3 *
    // (3 + 2) = 15 bytes, 180 MB per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * bytesPerPixel);
    // kIsRate divides the pixel count by the run's time; kIs1000 makes the prefixes decimal.
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kW) * kH * state.iterations(),
                                                 benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void BM_moyenne(benchmark::State& state) {
    warm();
    // range(0) is 8 or 16 and selects both the stack and the bits argument, so the two always
    // agree.
    const int bits = static_cast<int>(state.range(0));
    std::vector<uint16_t> out(kImage);
    for (auto _ : state) {
        const void* s = bits == 8 ? static_cast<const void*>(bracket8().data()) : bracket16().data();
        benchmark::DoNotOptimize(moyenne(kN, kW, kH, kW * kC, kC, bits, s, out.data()));
    }
    // Per sample: kN inputs of bits / 8 bytes and one 2-byte output; at 16 bits 3 * (6 + 2) = 24
    // bytes per pixel.
    perPixel(state, kC * (kN * bits / 8 + 2));
}

void BM_hsauto(benchmark::State& state) {
    warm();
    const int bits = static_cast<int>(state.range(0));
    std::vector<uint8_t> s8;
    std::vector<uint16_t> s16, out(kImage);
    for (auto _ : state) {
        state.PauseTiming();  // the kernel overwrites its stack
        if (bits == 8)
            s8 = bracket8();
        else
            s16 = bracket16();
        state.ResumeTiming();
        // Taken after the refill, since the first assignment is what gives the vector its buffer.
        void* s = bits == 8 ? static_cast<void*>(s8.data()) : static_cast<void*>(s16.data());
        benchmark::DoNotOptimize(hsauto(kN, kW, kH, kW * kC, bits, kC, s, out.data()));
    }
    perPixel(state, kC * (kN * bits / 8 + 2));
}

// range(0) (2 or 10 at registration) is passed as the kernel's second argument; only the 8-bit
// stack is used.
void BM_gqv2(benchmark::State& state) {
    warm();
    std::vector<uint8_t> out(kImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(gqv2(0.1f, static_cast<int>(state.range(0)), kN, kW, kH, kW * kC, kC,
                                      bracket8().data(), out.data()));
    // Three 8-bit inputs and one 8-bit output per sample: 12 bytes per pixel.
    perPixel(state, kC * (kN + 1));
}

void BM_gqv16(benchmark::State& state) {
    warm();
    std::vector<uint16_t> out(kImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(gqv16(16, 0.1f, static_cast<int>(state.range(0)), kN, kW, kH, kW * kC, kC,
                                       bracket16().data(), out.data()));
    // As for gqv2 but with 2-byte samples: 24 bytes per pixel.
    perPixel(state, kC * 2 * (kN + 1));
}

// Fixed arguments 0.1f and 5, on the 16-bit stack only.
void BM_vm_combi_adjust(benchmark::State& state) {
    warm();
    std::vector<uint16_t> out(kImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vm_combi_adjust(0.1f, 5, kN, kW, kH, kW * kC, kC, 16, bracket16().data(), out.data()));
    perPixel(state, kC * 2 * (kN + 1));
}

void BM_pauto(benchmark::State& state) {
    warm();
    std::vector<uint8_t> mask(static_cast<size_t>(kW) * kH), image(kImage);
    for (auto _ : state) {
        // Mask and image are rebuilt outside the timing so every iteration starts from the same
        // inputs, whatever the kernel writes into them.
        state.PauseTiming();
        // i * 7 cut to a byte repeats every 256 pixels, since 7 is odd.
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 7);
        // Only the first image of the bracket is copied.
        std::copy(bracket8().begin(), bracket8().begin() + kImage, image.begin());
        state.ResumeTiming();
        benchmark::DoNotOptimize(pauto(3, kW, kH, kW * kC, kC, mask.data(), image.data()));
    }
    // One mask byte, and each sample read and written: 7 bytes per pixel.
    perPixel(state, 1 + 2 * kC);
}

void BM_paut16(benchmark::State& state) {
    warm();
    std::vector<uint8_t> mask(static_cast<size_t>(kW) * kH);
    std::vector<uint16_t> out(kImage);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 7);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            paut16(3, kW, kH, kW * kC, kC, mask.data(), bracket8().data(), bracket16().data(), out.data()));
    }
    // Mask byte, 8-bit and 16-bit inputs, 16-bit output: 1 + 3 + 6 + 6 = 16 bytes per pixel.
    perPixel(state, 1 + kC + 2 * kC + 2 * kC);
}

void BM_hs2im(benchmark::State& state) {
    warm();
    const int bits = static_cast<int>(state.range(0));
    std::vector<uint16_t> out(kImage);
    for (auto _ : state) {
        const void* s = bits == 8 ? static_cast<const void*>(bracket8().data()) : bracket16().data();
        benchmark::DoNotOptimize(hs2im(kW, kH, kW * kC, bits, kC, s, out.data()));
    }
    // One image in at bits / 8 bytes per sample, 2 bytes out.
    perPixel(state, kC * (bits / 8 + 2));
}

void BM_hs2b16(benchmark::State& state) {
    warm();
    std::vector<uint16_t> out(kImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(hs2b16(kW, kH, kW * kC, kC, bracket16().data(), out.data()));
    // Two bytes in and two out per sample: 12 bytes per pixel.
    perPixel(state, kC * 2 * 2);
}

// Intensive kernels: arguments border, ring step.
void BM_enhancedp(benchmark::State& state) {
    warm();
    std::vector<uint8_t> out(kImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(enhancedp(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)),
                                           kN, kW, kH, kW * kC, kC, bracket8().data(), out.data()));
    perPixel(state, kC * (kN + 1));
}

void BM_lightp(benchmark::State& state) {
    warm();
    std::vector<uint8_t> out(kImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(lightp(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)),
                                        kN, kW, kH, kW * kC, kC, bracket8().data(), out.data()));
    perPixel(state, kC * (kN + 1));
}

// Every row of the strong full-size run, from the bordered work copy.
void BM_normal3(benchmark::State& state) {
    warm();
    const int border = static_cast<int>(state.range(0)), step = static_cast<int>(state.range(1));
    // The work frame is the image grown by border on every side; border 20 gives 4040 x 3040.
    const int gw = kW + 2 * border, gh = kH + 2 * border;
    // The border stays zero; at border 20 the buffer is 4040 * 3040 * 3 * 3 = 110,534,400 bytes.
    std::vector<uint8_t> work(static_cast<size_t>(gw) * gh * kC * kN, 0), out(kImage);
    const auto& s = bracket8();
    for (int k = 0; k < kN; ++k)
        for (int y = 0; y < kH; ++y)
            for (int i = 0; i < kW * kC; ++i)
                work[((static_cast<size_t>(k) * gh + y + border) * gw + border) * kC + i] =
                    static_cast<uint8_t>(
                        std::abs(s[k * kImage + static_cast<size_t>(y) * kW * kC + i] - 128));
    // One normal3 call per row; each reads the work frame and the original stack and writes out.
    for (auto _ : state)
        for (int y = 0; y < kH; ++y)
            benchmark::DoNotOptimize(
                normal3(step, border, kN, kW, kH, kW * kC, kC, y, work.data(), s.data(), out.data()));
    // Per sample, the work frame and the stack for every image plus one output: 21 bytes per
    // pixel.
    perPixel(state, kC * (2 * kN + 1));
}

// form3l for every pixel and image of 30 rows; Mpx/s counts pixels of those rows.
void BM_form3l(benchmark::State& state) {
    warm();
    const int border = static_cast<int>(state.range(0)), step = static_cast<int>(state.range(1));
    const int gw = kW + 2 * border, gh = kH + 2 * border, rows = 30;
    // One int16 per pixel and image, in the same bordered frame as BM_normal3.
    std::vector<int16_t> map(static_cast<size_t>(gw) * gh * kN, 0);
    const auto& s = bracket8();
    for (int k = 0; k < kN; ++k)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* px = &s[k * kImage + (static_cast<size_t>(y) * kW + x) * kC];
                // The sum of the three channels' distances from 128 is at most 384, well inside
                // int16.
                map[(static_cast<size_t>(k) * gh + y + border) * gw + x + border] = static_cast<int16_t>(
                    std::abs(px[0] - 128) + std::abs(px[1] - 128) + std::abs(px[2] - 128));
            }
    double total = 0;
    // Rows 1500..1529, mid-image; each call gets image k's plane offset, the frame's row pitch gw
    // and coordinates shifted into the frame.
    for (auto _ : state)
        for (int y = kH / 2; y < kH / 2 + rows; ++y)
            for (int x = 0; x < kW; ++x)
                for (int k = 0; k < kN; ++k)
                    total += form3l(step, border, k * gw * gh, gw, x + border, y + border, map.data());
    // Summing every weight keeps the calls from being discarded.
    benchmark::DoNotOptimize(total);
    // The kN map values of a pixel, the least it must read.
    state.SetBytesProcessed(state.iterations() * int64_t(kW) * rows * kN * int64_t(sizeof(int16_t)));
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kW) * rows * state.iterations(),
                                                 benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

// The strong full-size run as the application does it: the weight table of
// the whole image, strip by strip, then every row from it.
void BM_normal3Tables(benchmark::State& state) {
    warm();
    // range(0) and range(1) are border and step, turned into ring sizes for this image.
    const vm::Rings rings =
        vm::imageRings(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kW, kH);
    const int stripRows = vm::RingSummer::stripRowsFor(kH, rings);
    // One float weight per pixel and image.
    std::vector<float> weights(kImage / kC * kN);
    // Scratch for one strip, reused by every strip.
    std::vector<uint32_t> totals(3 * static_cast<size_t>(stripRows) * kW);
    std::vector<uint8_t> out(kImage);
    const auto& s = bracket8();
    for (auto _ : state) {
        // Made inside the loop, so its setup is timed on each run as the application pays it.
        vm::RingSummer summer(kW, kH, rings.border, rings.step, stripRows);
        // The last strip is clipped at kH: if stripRows were 7, it would cover rows 2996..2999.
        for (int y0 = 0; y0 < kH; y0 += stripRows)
            vm::strongWeightRows(summer, s.data(), kN, kW, kH, kC, y0, std::min(kH, y0 + stripRows),
                                 totals.data(), weights.data());
        // Rows are blended only after every strip has filled the weight table.
        for (int y = 0; y < kH; ++y)
            vm::strongRow(weights.data(), s.data(), kN, kW, kH, kC, kW * kC, y, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    perPixel(state, kC * (kN + 1));
}

// The weak full-size run's weights as the application takes them: the ring
// sum table of the whole image, then form3l's weight of every pixel and image.
void BM_form3lTables(benchmark::State& state) {
    warm();
    const vm::Rings rings =
        vm::imageRings(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kW, kH);
    const int stripRows = vm::RingSummer::stripRowsFor(kH, rings);
    // One uint32 ring sum per pixel and image.
    std::vector<uint32_t> sums(kImage / kC * kN);
    const auto& s = bracket8();
    double total = 0;
    for (auto _ : state) {
        vm::RingSummer summer(kW, kH, rings.border, rings.step, stripRows);
        for (int y0 = 0; y0 < kH; y0 += stripRows)
            vm::weakSumRows(summer, s.data(), kN, kW, kH, kC, y0, std::min(kH, y0 + stripRows), sums.data());
        // Accumulating every weight keeps the table's work live.
        for (uint32_t g : sums) total += vm::weakWeight(g);
    }
    benchmark::DoNotOptimize(total);
    // The stack read once; counted per pixel like BM_form3l, on the whole image.
    state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * kN * kC);
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kW) * kH * state.iterations(),
                                                 benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

}  // namespace

// Whole-image kernels get three fixed iterations; Arg is the bit depth.
BENCHMARK(BM_moyenne)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_hsauto)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
// Args are the kernel's second argument.
BENCHMARK(BM_gqv2)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_gqv16)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_vm_combi_adjust)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_pauto)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_paut16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_hs2im)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_hs2b16)->Unit(benchmark::kMillisecond)->Iterations(3);
// {border, step}: a wider border at step 5, then a finer step at border 20; one iteration each.
BENCHMARK(BM_enhancedp)
    ->Args({20, 5})
    ->Args({90, 5})
    ->Args({20, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_lightp)
    ->Args({20, 5})
    ->Args({90, 5})
    ->Args({20, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_normal3)
    ->Args({20, 5})
    ->Args({90, 5})
    ->Args({20, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_form3l)
    ->Args({20, 5})
    ->Args({90, 5})
    ->Args({20, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_normal3Tables)
    ->Args({20, 5})
    ->Args({90, 5})
    ->Args({20, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_form3lTables)
    ->Args({20, 5})
    ->Args({90, 5})
    ->Args({20, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
