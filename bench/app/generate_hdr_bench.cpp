// "HDR erzeugen" from three open 6000 x 4000 8-bit windows, as the HDR
// window runs it after OK in the merge options (the bracket copied out of
// the windows, the merge, statistics and histogram, the first drawing), with
// the merge kernel alone beside it. Reported with the whole process's CPU
// time; longest_block_ms is the longest time the event loop went without
// turning during the road.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Velumetric25Lib.h"
#include "bench_application.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "event_loop_meter.h"
#include "frame/helpers.h"

namespace {

constexpr int kW = 6000, kH = 4000, kFrames = 3;

// A smooth scene with some texture, at -2, 0 and +2 EV, clipped to 8 bits.
uint8_t sample(int x, int y, int c, int k) {
    const float scene =
        0.02f + 0.9f * float(x) / kW * (0.5f + 0.5f * float(y) / kH) + 0.03f * float((x ^ y) & 7);
    const float v = scene * float(1 << (2 * k)) * 0.25f * (0.9f + 0.1f * float(c));
    return uint8_t(std::min(255.0f, 255.0f * std::pow(std::min(v, 1.0f), 1.0f / 2.2f)));
}

// Exposure rows: slot 4 holds the exposure value in thousandths.
std::vector<float> exposureRows() {
    std::vector<float> rows(size_t(kFrames) * VM_ROW_SLOTS, 0.0f);
    for (int k = 0; k < kFrames; ++k) rows[size_t(k) * VM_ROW_SLOTS + 4] = float(1000 * (1 - k));
    return rows;
}

struct Bracket {
    std::vector<std::unique_ptr<Form1>> windows;
    std::vector<uint8_t> stack;  // the kernel's input, the same pixels
};

const Bracket& bracket() {
    static const Bracket b = [] {
        vmbench::application();
        Bracket out;
        const int32_t stride = Module2::PaddedStride(3, kW);
        out.stack.resize(size_t(kFrames) * kW * 3 * kH);
        for (int k = 0; k < kFrames; ++k) {
            auto w = std::make_unique<Form1>();
            w->iMax = kW;
            w->jMax = kH;
            w->spp = 3;
            w->bps = 8;
            w->rowStride = stride;
            w->setWindowTitle(QStringLiteral("shot_%1.jpg").arg(k + 1));
            w->SrcImage.resize(size_t(stride) * kH);
            uint8_t* frame = out.stack.data() + size_t(k) * kW * 3 * kH;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const uint8_t v = sample(x, y, c, k);
                        w->SrcImage[size_t(y) * stride + x * 3 + c] = v;
                        frame[(size_t(y) * kW + x) * 3 + c] = v;
                    }
            out.windows.push_back(std::move(w));
        }
        return out;
    }();
    return b;
}

void BM_GenerateHdrFromWindows(benchmark::State& state) {
    bracket();
    double longestBlock = 0;
    for (auto _ : state) {
        vmbench::EventLoopMeter meter;
        meter.start();
        frmHDRI window;
        window.show();
        window.iMax = kW;
        window.jMax = kH;
        window.spp = 3;
        window.bps = 8;
        window.Kmax = kFrames;
        window.loadFromFile = 0;
        window.pInputExif = exposureRows();
        window.ghostSelectionType = 2;
        window.GenerateHDR();
        if (window.isResult != 2) state.SkipWithError("merge failed");
        meter.stop();
        longestBlock = std::max(longestBlock, double(meter.longestMs()));
    }
    state.counters["longest_block_ms"] = longestBlock;
}
BENCHMARK(BM_GenerateHdrFromWindows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MergeKernelAlone(benchmark::State& state) {
    const Bracket& b = bracket();
    std::vector<float> factors = exposureRows();
    get_ev(kFrames, factors.data());
    std::vector<float> curve(256, 0.0f);
    std::vector<uint8_t> rgbe(size_t(kW) * kH * 4);
    for (auto _ : state) {
        float stats[VM_STATS_SLOTS] = {};
        if (calc_hdr(0, kFrames, kW, kH, 3, 8, 0, curve.data(), 1.0f, factors.data(), b.stack.data(), stats,
                     rgbe.data()) < 1)
            state.SkipWithError("calc_hdr failed");
    }
}
BENCHMARK(BM_MergeKernelAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
