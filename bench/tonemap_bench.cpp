// Tone mapping: the preview stages of both methods on a 1024 x 683 preview
// (what every slider change costs) and the full-size run of both methods on
// a 24-megapixel HDR image (6000 x 4000), on a generated room-and-window scene.
#include <benchmark/benchmark.h>

#include "engine_internal.h"
#include "tonemap_fixtures.h"

namespace {

using namespace vm3test;

const std::vector<uint8_t>& image(int w, int h) {
    static std::vector<uint8_t> small, large;
    auto& slot = w > 2000 ? large : small;
    if (slot.empty()) slot = toRgbe(makeScene(w, h));
    return slot;
}

// The RGBE image read and the 8-bit RGB image written, per run.
void rgbeIn(benchmark::State& state, const std::vector<uint8_t>& rgbe) {
    state.SetBytesProcessed(state.iterations() * int64_t(rgbe.size() / 4 * (4 + 3)));
}

void BM_LocalDetailPreview(benchmark::State& state) {
    const int w = 1024, h = 683;
    const auto& rgbe = image(w, h);
    const auto s = localDetailDefaults();
    for (auto _ : state) {
        LdrResult r = runLocalDetail(rgbe, w, h, s, false, 8, true);
        benchmark::DoNotOptimize(r.bytes.data());
    }
    rgbeIn(state, rgbe);
}
BENCHMARK(BM_LocalDetailPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlobalTonePreview(benchmark::State& state) {
    const int w = 1024, h = 683;
    const auto& rgbe = image(w, h);
    std::vector<int32_t> hist(257, 0);
    for (auto _ : state) {
        hist[0] = 1;
        LdrResult r = runGlobalTone(rgbe, w, h, {}, 8, hist.data());
        benchmark::DoNotOptimize(r.bytes.data());
    }
    rgbeIn(state, rgbe);
}
BENCHMARK(BM_GlobalTonePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalDetailFullSize(benchmark::State& state) {
    const int w = 6000, h = 4000;
    const auto& rgbe = image(w, h);
    const auto s = localDetailDefaults();
    for (auto _ : state) {
        LdrResult r = runLocalDetail(rgbe, w, h, s, false, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(r.bytes.data());
    }
    rgbeIn(state, rgbe);
}
BENCHMARK(BM_LocalDetailFullSize)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_GlobalToneFullSize(benchmark::State& state) {
    const int w = 6000, h = 4000;
    const auto& rgbe = image(w, h);
    for (auto _ : state) {
        LdrResult r = runGlobalTone(rgbe, w, h, {}, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(r.bytes.data());
    }
    rgbeIn(state, rgbe);
}
BENCHMARK(BM_GlobalToneFullSize)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The final per-pixel step of both methods: display luminance and the
// source's colours of 24 MP (6000-pixel rows of the generated scene) to
// output samples and the luma histogram, on one thread. Bytes: the six float
// rows read and the samples written.
void BM_RowEncoder(benchmark::State& state) {
    const int w = 6000, rows = 64, bits = static_cast<int>(state.range(0)),
              spp = static_cast<int>(state.range(1));
    const FloatImage scene = makeScene(w, rows);
    std::vector<float> r(size_t(w) * rows), g(r.size()), b(r.size()), yd(r.size()), se(r.size());
    for (size_t i = 0; i < r.size(); ++i) {
        const float* p = &scene.rgb[3 * i];
        r[i] = p[0], g[i] = p[1], b[i] = p[2];
        yd[i] = std::min(1.0f, vm3::luminance(p[0], p[1], p[2]) * 3.0f);  // some pixels at white
        se[i] = 0.9f + 0.2f * (i % 7) / 7.0f;
    }
    vm3::RowEncoder enc;
    enc.tempR = 1.1f, enc.tempB = 1 / 1.1f, enc.shadowClip = 0.02f, enc.bits = bits, enc.spp = spp;
    std::vector<float> scratch(4 * size_t(w));
    std::vector<uint8_t> out(size_t(w) * spp * (bits / 8));
    vm3::Histogram hist{};
    for (auto _ : state) {
        for (int k = 0; k < 4000 / rows; ++k)
            for (int y = 0; y < rows; ++y) {
                const size_t o = size_t(y) * w;
                enc.encode(w, &r[o], &g[o], &b[o], &yd[o], &se[o], scratch.data(), out.data(), hist.data());
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(w) * 4000 * (5 * 4 + spp * (bits / 8)));
}
BENCHMARK(BM_RowEncoder)->Args({8, 3})->Args({16, 3})->Args({8, 1})->Unit(benchmark::kMillisecond);

}  // namespace
