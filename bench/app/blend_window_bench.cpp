// The blends as the user runs them at camera size: three 6000 x 4000 8-bit
// photographs open in image windows, driven on the offscreen platform. The
// automatic window's OK through to the finished result window (stack,
// kernel, sharpening, display), and beside it the kernel alone on the same
// stack; the intensive blends at precision 5 from the dialog's OK to the
// finished result window. The counter longest_block_ms is the longest time
// the event loop went unserved during the run, first_progress_ms when the
// intensive run's bar first moved.
//
// VM_BENCH_SOURCES=a.jpg:b.jpg:... blends those images instead (the same
// size each); VM_BENCH_SAVE=folder writes each run's result there as raw
// bytes, to compare the results of two builds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <functional>
#include <vector>

#include "bench_application.h"
#include "blend/Form10.h"
#include "blend/Form11.h"
#include "blend/Form3.h"
#include "blend/Form6.h"
#include "blend_test_windows.h"
#include "event_loop_meter.h"
#include "frame/program_settings.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "test_windows.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kImages = 3;

struct Desk {
    vm::platform::testing::ScriptedMessageBoxes boxes;  // the large-image warning: Yes
    vm::platform::testing::ScriptedModal modal;
    frmMain main;
    std::vector<Form1*> sources;
    int32_t width = kWidth, height = kHeight;
};

// The given photographs' pixels in the windows, in place of the made ones.
void loadSources(Desk& d, const QStringList& paths) {
    for (int k = 0; k < paths.size(); ++k) {
        const QImage image = QImage(paths[k]).convertToFormat(QImage::Format_RGB888);
        d.width = image.width();
        d.height = image.height();
        Form1* f = blendtest::addSource(d.main, QStringLiteral("bild%1.jpg").arg(k), k, 1, 1);
        f->iMax = f->wImage = d.width;
        f->jMax = f->hImage = d.height;
        f->rowStride = Module2::PaddedStride(3, d.width);
        f->SrcImage.assign(size_t(f->rowStride) * d.height, 0);
        for (int32_t y = 0; y < d.height; ++y) {
            const uchar* s = image.constScanLine(y);
            uint8_t* row = f->SrcImage.data() + size_t(y) * f->rowStride;
            for (int32_t x = 0; x < d.width; ++x)  // blue, green, red in the window
                for (int c = 0; c < 3; ++c) row[3 * x + c] = s[3 * x + 2 - c];
        }
        d.sources.push_back(f);
    }
}

Desk& desk() {
    static Desk* d = [] {
        vmbench::application();
        auto* made = new Desk;
        const QString given = qEnvironmentVariable("VM_BENCH_SOURCES");
        if (!given.isEmpty()) {
            loadSources(*made, given.split(QLatin1Char(':')));
        } else {
            for (int k = 0; k < kImages; ++k)
                made->sources.push_back(blendtest::addSource(made->main, QStringLiteral("bild%1.jpg").arg(k),
                                                             k, kWidth, kHeight));
        }
        return made;
    }();
    return *d;
}

// Writes a result for the comparison of two builds, when asked to.
void saveResult(const char* name, const std::vector<uint8_t>& bytes) {
    const QString folder = qEnvironmentVariable("VM_BENCH_SAVE");
    if (folder.isEmpty()) return;
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

void BM_AutomaticBlendWindow(benchmark::State& state) {
    Desk& d = desk();
    Module1::AddSharpeningFlag = 1;
    vmbench::EventLoopMeter meter;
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
        state.ResumeTiming();
        meter.start();
        window->btnOK_Click();
        meter.stop();
        state.PauseTiming();
        if (!window->hasResult()) state.SkipWithError("no result");
        saveResult("automatic_blend.raw", window->ResImage);
        window->DejaSauve = true;
        vm::platform::unloadForm(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = double(meter.longestMs());
}
BENCHMARK(BM_AutomaticBlendWindow)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_AutomaticBlendKernelOnly(benchmark::State& state) {
    Desk& d = desk();
    const std::vector<uint8_t> stack = blendtest::packedStack(d.sources, d.width, d.height);
    std::vector<uint8_t> result(blendtest::resultBytes(d.width, d.height, 3, 8));
    std::vector<uint8_t> work(stack.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(stack.begin(), stack.end(), work.begin());  // the kernel works on its stack
        state.ResumeTiming();
        hsauto(int32_t(d.sources.size()), d.width, d.height, Module2::PaddedStride(3, d.width), 8, 3,
               work.data(), result.data());
    }
}
BENCHMARK(BM_AutomaticBlendKernelOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The intensive blend at precision 5, weak (0) or strong (1), timed from the
// dialog's OK; the dialog's own opening (its stack and preview) is not.
void BM_IntensiveBlendWindow(benchmark::State& state) {
    Desk& d = desk();
    const bool strong = state.range(0) == 1;
    const QString name = strong ? QStringLiteral("Form11") : QStringLiteral("Form3");
    Module1::AddSharpeningFlag = 1;
    int64_t firstProgress = -1;
    vmbench::EventLoopMeter meter([&](int64_t now) {
        auto* run = qobject_cast<vm::blend::IntensiveRunWindow*>(
            vm::platform::FormRegistry::instance().findByName(name));
        if (firstProgress < 0 && run && run->ProgressBar1->value() > 0) firstProgress = now;
    });
    for (auto _ : state) {
        state.PauseTiming();
        firstProgress = -1;
        d.boxes.answer(vm::platform::MsgAnswer::Yes);
        d.modal.onShow(QStringLiteral("Form10"), [&](QDialog& shown) {
            auto& dialog = static_cast<Form10&>(shown);
            (strong ? dialog.Option2 : dialog.Option1)->setChecked(true);
            dialog.Slider1->setValue(5);
            state.ResumeTiming();
            meter.start();
            dialog.btnOK->click();
        });
        d.main.mnuBlending_Click();
        meter.stop();
        state.PauseTiming();
        auto* window = qobject_cast<vm::blend::IntensiveRunWindow*>(
            vm::platform::FormRegistry::instance().findByName(name));
        if (!window || !window->hasResult()) {
            state.SkipWithError("no result");
            break;
        }
        saveResult(strong ? "intensive_strong.raw" : "intensive_weak.raw", window->ResImage);
        window->DejaSauve = true;
        vm::platform::unloadForm(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = double(meter.longestMs());
    state.counters["first_progress_ms"] = double(firstProgress);
}
BENCHMARK(BM_IntensiveBlendWindow)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
