// Tone mapping: the preview stages of both methods on a 1024 x 683 preview
// (what every slider change costs) and the full-size run of both methods on
// a 24-megapixel HDR image (6000 x 4000), on a generated room-and-window scene.
#include <benchmark/benchmark.h>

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

}  // namespace
