// The automatic Exposure Blend as the user runs it at camera size: three
// 6000 x 4000 8-bit photographs open in image windows, the automatic
// window's OK through to the finished result window (stack, kernel,
// sharpening, display), driven on the offscreen platform. Beside it the
// kernel alone on the same stack. The counter longest_block_ms is the
// longest time the event loop went unserved during OK.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "bench_application.h"
#include "blend/Form6.h"
#include "blend_test_windows.h"
#include "frame/program_settings.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "test_windows.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kImages = 3;

struct Desk {
    vm::platform::testing::ScriptedMessageBoxes boxes;  // the large-image warning: Yes
    frmMain main;
    std::vector<Form1*> sources;
};

Desk& desk() {
    static Desk* d = [] {
        vmbench::application();
        auto* made = new Desk;
        for (int k = 0; k < kImages; ++k)
            made->sources.push_back(
                blendtest::addSource(made->main, QStringLiteral("bild%1.jpg").arg(k), k, kWidth, kHeight));
        return made;
    }();
    return *d;
}

void BM_AutomaticBlendWindow(benchmark::State& state) {
    Desk& d = desk();
    Module1::AddSharpeningFlag = 1;
    int64_t longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.boxes.answer(vm::platform::MsgAnswer::Yes);
        d.main.mnuUeck_Click();
        auto* window =
            qobject_cast<Form6*>(vm::platform::FormRegistry::instance().findByName(QStringLiteral("Form6")));
        if (!window) {
            state.SkipWithError("no automatic blend window");
            break;
        }
        window->chkAlign->setChecked(false);  // the blend alone; the alignment has a benchmark of its own
        QElapsedTimer clock;
        int64_t last = 0;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longest = std::max<int64_t>(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        state.ResumeTiming();
        clock.start();
        beat.start();
        window->btnOK_Click();
        longest = std::max<int64_t>(longest, clock.elapsed() - last);
        state.PauseTiming();
        beat.stop();
        if (!window->hasResult()) state.SkipWithError("no result");
        window->DejaSauve = true;
        vm::platform::unloadForm(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = double(longest);
}
BENCHMARK(BM_AutomaticBlendWindow)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_AutomaticBlendKernelOnly(benchmark::State& state) {
    Desk& d = desk();
    const std::vector<uint8_t> stack = blendtest::packedStack(d.sources, kWidth, kHeight);
    std::vector<uint8_t> result(blendtest::resultBytes(kWidth, kHeight, 3, 8));
    std::vector<uint8_t> work(stack.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(stack.begin(), stack.end(), work.begin());  // the kernel works on its stack
        state.ResumeTiming();
        hsauto(kImages, kWidth, kHeight, Module2::PaddedStride(3, kWidth), 8, 3, work.data(), result.data());
    }
}
BENCHMARK(BM_AutomaticBlendKernelOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
