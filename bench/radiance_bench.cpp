// Radiance files and HDR display on a 24-megapixel image: writing, both
// readers, the screen rendering at an exposure, the viewer window, and the
// statistics run on every open.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "rgbe_pixel.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// A photograph-like image: smooth gradients with grain, so runs and
// literals both occur as in real files.
const std::vector<uint8_t>& image() {
    // An immediately invoked lambda builds the image once, on the first call.
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(size_t(4) * kWidth * kHeight);
        std::mt19937 rng(1);
        std::normal_distribution<float> grain(1.0f, 0.02f);
        for (int y = 0; y < kHeight; ++y) {
            // Each row is stored as four planes of kWidth bytes: all red values, then green, blue
            // and the exponent.
            uint8_t* row = v.data() + size_t(y) * 4 * kWidth;
            for (int x = 0; x < kWidth; ++x) {
                // Brightness climbs from 2^-4 to 2^4 across a row, 8 stops, and is scaled by up to
                // ±50% by a sine over y.
                const float base = std::exp2(8.0f * x / kWidth - 4.0f) * (1.0f + 0.5f * std::sin(y * 0.01f));
                const bool sky = y < kHeight / 4;
                // The top quarter gets no grain, so its smooth rows give the encoder long runs.
                const float n = sky ? 1.0f : grain(rng);
                const vm::RgbePixel p = vm::encodeRgbe(base * 0.9f * n, base * n, base * 1.1f * n);
                row[x] = p.r;
                row[kWidth + x] = p.g;
                row[2 * kWidth + x] = p.b;
                row[3 * kWidth + x] = p.e;
            }
        }
        return v;
    }();
    return img;
}

int64_t fileBytes(const std::string& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    // A missing file or any error counts as 0 bytes.
    return ec ? 0 : int64_t(n);
}

std::string path() {
    // TMPDIR is used when set and non-empty, otherwise /tmp, and the process id keeps parallel
    // runs apart.
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/vm_radiance_bench_" +
           std::to_string(::getpid()) + ".hdr";
}

void BM_WriteRgbe(benchmark::State& state) {
    const auto& img = image();
    const std::string p = path();
    for (auto _ : state)
        benchmark::DoNotOptimize(vm_io_rgbe_write(p.c_str(), kWidth, kHeight, nullptr, 0, img.data()));
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    // The file size is read after the loop, from the last write.
    state.SetBytesProcessed(state.iterations() * (int64_t(img.size()) + fileBytes(p)));
    std::remove(p.c_str());
}

// The same image in strips of 64 rows, as the merge program writes it.
void BM_WriteRgbeStrips(benchmark::State& state) {
    const auto& img = image();
    const std::string p = path();
    constexpr int kRows = 64;
    for (auto _ : state)
        for (int k = 0; k * kRows < kHeight; ++k)
            benchmark::DoNotOptimize(vm_write_strip_rgbe(p.c_str(), k, kRows, kWidth, kHeight, 0,
                                                         img.data() + size_t(4) * kWidth * kRows * k));
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * (int64_t(img.size()) + fileBytes(p)));
    std::remove(p.c_str());
}

// Both readers share this signature, so one body times each of them.
template <int32_t (*Reader)(const char*, const int32_t*, uint8_t*)>
void BM_Read(benchmark::State& state) {
    const std::string p = path();
    vm_io_rgbe_write(p.c_str(), kWidth, kHeight, nullptr, 0, image().data());
    float primaries[8];
    int32_t info[VM_INFO_SLOTS] = {};
    // rgbe_dim fills info, whose third slot is reported as the file_MB counter and passed
    // unchanged to the reader.
    rgbe_dim(p.c_str(), primaries, info);
    state.counters["file_MB"] = info[2] / 1e6;
    std::vector<uint8_t> out(size_t(4) * kWidth * kHeight);
    for (auto _ : state) benchmark::DoNotOptimize(Reader(p.c_str(), info, out.data()));
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * (int64_t(out.size()) + fileBytes(p)));
    std::remove(p.c_str());
}

void BM_RgbeRep(benchmark::State& state) {
    const auto& img = image();
    // The output is 3 bytes per pixel, with each row padded up to a multiple of 4 bytes: 18000
    // here.
    const int stride = 4 * ((3 * kWidth + 3) / 4);
    std::vector<uint8_t> out(size_t(stride) * kHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize(rgbe_rep(kWidth, kHeight, stride, 200.0f, img.data(), out.data()));
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(img.size() + out.size()));
}

void BM_HdrDisplay(benchmark::State& state) {
    const auto& img = image();
    const int ww = 512, wh = 384;
    std::vector<uint8_t> out(size_t(3) * ww * wh);
    std::vector<float> table(256);
    int x = 0;
    for (auto _ : state) {
        // The table is rebuilt on every iteration, so its cost counts as part of each redraw.
        exp_lut(table.data());
        // The window moves 997 columns per redraw, modulo the width (0, 997, 1994, ...), so
        // successive redraws read different parts of the image.
        x = (x + 997) % kWidth;
        benchmark::DoNotOptimize(
            hdr_display(kWidth, kHeight, 32, x, kHeight / 2, ww, wh, table.data(), img.data(), out.data()));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ww) * wh);
    // Each window pixel costs 4 RGBE bytes read and 3 RGB bytes written.
    state.SetBytesProcessed(state.iterations() * int64_t(ww) * wh * (4 + 3));
}

void BM_StatisticsOnOpen(benchmark::State& state) {
    const auto& img = image();
    float stats[3];
    std::vector<int32_t> histo(VM_LOG_HISTOGRAM_BINS);
    for (auto _ : state) {
        hdrMinMax(kWidth, kHeight, img.data(), stats);
        // Counts are reset before each pass, so every iteration starts from an empty histogram.
        std::fill(histo.begin(), histo.end(), 0);
        benchmark::DoNotOptimize(getHisto32(kWidth, kHeight, img.data(), stats, histo.data()));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(img.size()) * 2);  // two passes
}

}  // namespace

BENCHMARK(BM_WriteRgbe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRgbeStrips)->Unit(benchmark::kMillisecond);
// Name replaces the template spelling with a readable benchmark name.
BENCHMARK(BM_Read<decomp_rle>)->Name("BM_ReadDecompRle")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<decomp2>)->Name("BM_ReadDecomp2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbeRep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrDisplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatisticsOnOpen)->Unit(benchmark::kMillisecond);
