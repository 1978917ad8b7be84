// Starting with three 6000 x 4000 JPEG photographs given on the command
// line: the main window opens them into three image windows, each drawn
// fitted to the screen. Beside it the JPEG reader alone on the same files,
// one after the other. Reported with the whole process's CPU time;
// longest_block_ms is the longest time the event loop went without turning.
#include <benchmark/benchmark.h>

#include <QMdiArea>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "bench_application.h"
#include "event_loop_meter.h"
#include "frame/helpers.h"
#include "mainwindow/frmMain.h"

namespace {

constexpr int kW = 6000, kH = 4000, kFiles = 3;

// Three exposures of a smooth scene with fine texture, as camera JPEGs.
const QStringList& photographs() {
    static QTemporaryDir dir;
    static const QStringList paths = [] {
        vmbench::application();
        QStringList out;
        const int32_t stride = kW * 3;
        std::vector<uint8_t> rgb(size_t(stride) * kH);
        for (int k = 0; k < kFiles; ++k) {
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const float scene = 0.02f + 0.9f * float(x) / kW * (0.5f + 0.5f * float(y) / kH) +
                                            0.03f * float((x ^ y) & 7);
                        const float v = std::min(1.0f, scene * float(1 << (2 * k)) * 0.25f * (0.9f + 0.1f * c));
                        rgb[size_t(y) * stride + size_t(x) * 3 + c] = uint8_t(255.0f * std::sqrt(v));
                    }
            int32_t info[VM_INFO_SLOTS] = {};
            info[VM_INFO_WIDTH] = kW;
            info[VM_INFO_HEIGHT] = kH;
            info[VM_INFO_CHANNELS] = 3;
            info[VM_INFO_OFFSET_OR_BITS] = 8;
            const QString path = dir.filePath(QStringLiteral("shot_%1.jpg").arg(k + 1));
            if (VMwritejpg(path.toLocal8Bit().constData(), 92, info, stride, nullptr, nullptr, rgb.data()) <= 0)
                return QStringList();
            out << path;
        }
        return out;
    }();
    return paths;
}

// The main window as its start-up reaches the command line's files.
class StartingMain : public frmMain {
public:
    using frmMain::OpenImageFiles;
};

void BM_StartWithThreeJpegs(benchmark::State& state) {
    const QStringList& files = photographs();
    if (files.size() != kFiles) {
        state.SkipWithError("could not write the photographs");
        return;
    }
    double longestBlock = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto main = std::make_unique<StartingMain>();
        main->show();
        QApplication::processEvents();
        state.ResumeTiming();

        vmbench::EventLoopMeter meter;
        meter.start();
        main->OpenImageFiles(files);
        meter.stop();
        longestBlock = std::max(longestBlock, double(meter.longestMs()));
        if (main->mdiArea()->subWindowList().size() != kFiles) state.SkipWithError("windows missing");

        state.PauseTiming();
        main.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = longestBlock;
}
BENCHMARK(BM_StartWithThreeJpegs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_JpegReaderAlone(benchmark::State& state) {
    const QStringList& files = photographs();
    const int32_t stride = Module2::PaddedStride(3, kW);
    std::vector<uint8_t> pixels(size_t(stride) * kH);
    for (auto _ : state)
        for (const QString& path : files)
            if (VMreadjpg4dib(path.toLocal8Bit().constData(), stride, pixels.data(), kW, kH, 3) < 0)
                state.SkipWithError("unreadable");
}
BENCHMARK(BM_JpegReaderAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
