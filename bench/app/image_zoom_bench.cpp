// Zooming and scrolling camera-size pictures (24 and 96 MP) as the user
// does, from the main window's commands on the offscreen platform (a
// 1600 x 1000 main window on a 1920 x 1200 screen): each zoom step from the
// fitted picture through 100 % to 1600 % (F9, F8, F7, F6), a scroll step
// (one line, one page) at 100, 400 and 1600 %, an exposure change of an
// HDR window at 100 and 400 %, and the crop with its fit. The CPU column is
// the window thread's own time for the step, its repaint included; the
// state before each step is made untimed. Counters: percent shown after
// the step, rss_mb (the program's resident memory after it) and
// step_peak_mb (how far its resident peak rose above that before the step).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <cmath>
#include <map>
#include <vector>

#include "Velumetric25Lib.h"
#include "bench_application.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "hdr_test_files.h"
#include "hdr_test_window.h"
#include "image_files_double.h"
#include "mainwindow/frmMain.h"
#include "platform/screen.h"
#include "platform/testing/scripted.h"
#include "process_memory.h"
#include "test_windows.h"

namespace {

using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

struct Desk {
    FixedScreen screen{QSize(1920, 1200)};
    ScriptedMessageBoxes boxes;
    frmMain main;
    Desk() {
        main.resize(1600, 1000);
        main.show();
        QCoreApplication::processEvents();
    }
};

Desk& desk() {
    static Desk* d = [] {
        vmbench::application();
        return new Desk;
    }();
    return *d;
}

QSize cameraSize(int64_t megapixels) {
    return megapixels >= 96 ? QSize(12000, 8000) : QSize(6000, 4000);
}

uint8_t sample(int32_t x, int32_t y, int32_t c) {
    return uint8_t((x * 7 + y * 13 + c * 71) ^ (x >> 4));
}

void activate(QWidget* window) {
    auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    desk().main.mdiArea()->setActiveSubWindow(frame);
}

// A colour photograph as File > Open shows it: fitted, in a window sized to it.
Form1* openPhotograph(QSize size) {
    Desk& d = desk();
    RecordingImageFiles files;
    files.fill = [size](uint8_t* buffer, int32_t stride) {
        for (int32_t y = 0; y < size.height(); ++y) {
            uint8_t* row = buffer + size_t(y) * stride;
            for (int32_t x = 0; x < size.width(); ++x)
                for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = sample(x, y, c);
        }
    };
    auto* form = new Form1;
    form->ImportFromTiff(QStringLiteral("/bilder/kamera.tif"), size.width(), size.height(), 3, 8);
    addChild(d.main, form);
    const QSize shown = Module2::FittedSize(size.width(), size.height(), Module2::FitBox());
    form->ZoomImage(float(double(size.width()) / shown.width()), size.width(), size.height());
    using vm::platform::twipsToPixels;
    qobject_cast<QMdiSubWindow*>(form->parentWidget())
        ->resize(shown.width() + twipsToPixels(380), shown.height() + twipsToPixels(680));
    form->setWindowTitle(QStringLiteral("kamera.tif | 100% | "));
    form->DejaSauve = true;
    QCoreApplication::processEvents();
    return form;
}

// One photograph of each size, opened once.
Form1* photograph(int64_t megapixels) {
    static std::map<int64_t, Form1*> open;
    Form1*& form = open[megapixels];
    if (!form) form = openPhotograph(cameraSize(megapixels));
    activate(form);
    return form;
}

frmHDRI* openHdr(QSize size) {
    frmHDRI* window =
        hdrtest::addHdrWindow(desk().main, size.width(), size.height(), hdrtest::makeRgbe(size.width(), size.height()));
    window->setWindowTitle(QStringLiteral("szene.hdr | 100% | "));
    QCoreApplication::processEvents();
    return window;
}

frmHDRI* hdrImage(int64_t megapixels) {
    static std::map<int64_t, frmHDRI*> open;
    frmHDRI*& window = open[megapixels];
    if (!window) window = openHdr(cameraSize(megapixels));
    activate(window);
    return window;
}

// Shown at percent of the image's size (untimed preparation).
bool showAt(ImageWindow& window, double percent) {
    window.ZoomImage(float(100.0 / percent), window.iMax, window.jMax);
    QCoreApplication::processEvents();
    return desk().boxes.shown.isEmpty();
}

// The shown sizes F8 reaches from 100 %: k steps.
QSize afterZoomIns(QSize size, int64_t k) {
    for (int64_t i = 0; i < k; ++i)
        size = QSize(Module2::RoundEven(size.width() / 0.8), Module2::RoundEven(size.height() / 0.8));
    return size;
}

int64_t percentShown(const ImageWindow& window) {
    return Module2::RoundEven(100.0 * window.wImage / window.iMax);
}

// Runs the step timed, with the memory counters; prepare runs untimed before it.
template <class Prepare, class Step>
void timeStep(benchmark::State& state, Prepare prepare, Step step) {
    Desk& d = desk();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.boxes.shown.clear();
        if (!prepare()) {
            state.ResumeTiming();
            state.SkipWithError("the window could not be brought to the state before the step");
            return;
        }
        const double before = vmtest::residentMb();
        vmtest::resetPeakResident();
        state.ResumeTiming();
        step();
        QCoreApplication::processEvents();
        state.PauseTiming();
        peak = std::max(peak, vmtest::peakResidentMb() - before);
        if (!d.boxes.shown.isEmpty()) {
            static std::string message;
            message = d.boxes.shown.first().text.toStdString();
            state.ResumeTiming();
            state.SkipWithError(message.c_str());
            return;
        }
        state.ResumeTiming();
    }
    state.counters["rss_mb"] = vmtest::residentMb();
    state.counters["step_peak_mb"] = peak;
}

// F9 from the fitted picture.
void BM_ZoomTo100(benchmark::State& state) {
    Form1* form = photograph(state.range(0));
    const QSize fitted = Module2::FittedSize(form->iMax, form->jMax, Module2::FitBox());
    timeStep(
        state,
        [&] {
            form->ZoomImage(1, fitted.width(), fitted.height());
            QCoreApplication::processEvents();
            return desk().boxes.shown.isEmpty();
        },
        [&] { desk().main.zoom_Click(3); });
    state.counters["percent"] = double(percentShown(*form));
}

// F8 after k F8 steps from 100 %.
void BM_ZoomIn(benchmark::State& state) {
    Form1* form = photograph(state.range(0));
    const QSize before = afterZoomIns({form->iMax, form->jMax}, state.range(1));
    timeStep(
        state,
        [&] {
            form->ZoomImage(1, before.width(), before.height());
            QCoreApplication::processEvents();
            return desk().boxes.shown.isEmpty();
        },
        [&] { desk().main.zoom_Click(1); });
    state.counters["percent"] = double(percentShown(*form));
}

// F7 and F6 from the 13th F8 step (1455 %), scrolled to the far corner.
void zoomFromDeepest(benchmark::State& state, int16_t index) {
    Form1* form = photograph(state.range(0));
    const QSize before = afterZoomIns({form->iMax, form->jMax}, 12);
    timeStep(
        state,
        [&] {
            form->ZoomImage(1, before.width(), before.height());
            form->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kToEnd);
            form->derouleur->ScrollerMessage(Class1::kVertical, Class1::kToEnd);
            QCoreApplication::processEvents();
            return desk().boxes.shown.isEmpty();
        },
        [&] { desk().main.zoom_Click(index); });
    state.counters["percent"] = double(percentShown(*form));
}

void BM_ZoomOut(benchmark::State& state) {
    zoomFromDeepest(state, 2);
}

void BM_ZoomFit(benchmark::State& state) {
    zoomFromDeepest(state, 4);
}

// A line (10 pixels) or page step of the horizontal bar at a zoom, from the middle.
void BM_ScrollStep(benchmark::State& state) {
    Form1* form = photograph(state.range(0));
    const double percent = double(state.range(1));
    const auto request = state.range(2) == 0 ? Class1::kLineForward : Class1::kPageForward;
    timeStep(
        state,
        [&] {
            if (percentShown(*form) != int64_t(percent) && !showAt(*form, percent)) return false;
            form->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased,
                                             form->derouleur->HMax() / 2);
            form->derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased,
                                             form->derouleur->VMax() / 2);
            QCoreApplication::processEvents();
            return true;
        },
        [&] { form->derouleur->ScrollerMessage(Class1::kHorizontal, request); });
    state.counters["percent"] = double(percentShown(*form));
}

// Heller, then Dunkler at the next iteration, at a zoom.
void BM_HdrExposure(benchmark::State& state) {
    frmHDRI* hdr = hdrImage(state.range(0));
    const double percent = double(state.range(1));
    bool brighter = true;
    timeStep(
        state, [&] { return percentShown(*hdr) == int64_t(percent) || showAt(*hdr, percent); },
        [&] {
            desk().main.ChangeExposureView(brighter ? 1 : 4);
            brighter = !brighter;
        });
    state.counters["percent"] = double(percentShown(*hdr));
}

// A crop of most of the fitted picture and its new fitted display: the
// crop command whole, Recadre's copy of the part included.
void closeWindow(Form1* form) {
    form->DejaSauve = true;
    form->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_CropAndFit(benchmark::State& state) {
    Form1* form = nullptr;
    timeStep(
        state,
        [&] {
            if (form) closeWindow(form);
            form = openPhotograph(cameraSize(state.range(0)));
            form->Picture1_MouseDown(1, 2, 10, 10);
            form->Picture1_MouseMove(1, 2, float(form->wImage - 10), float(form->hImage - 10));
            form->Picture1_MouseUp(1, 2, float(form->wImage - 10), float(form->hImage - 10));
            return true;
        },
        [&] { desk().main.mnuCrop_Click(); });
    if (!form) return;
    state.counters["percent"] = double(percentShown(*form));
    closeWindow(form);
}

// The same for an HDR window: the crop of the RgbeImage and its new fitted
// drawing, the full-size rendering of the part included.
void BM_HdrCropAndFit(benchmark::State& state) {
    frmHDRI* hdr = nullptr;
    auto close = [&] {
        hdr->DejaSauve = true;
        hdr->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    timeStep(
        state,
        [&] {
            if (hdr) close();
            hdr = openHdr(cameraSize(state.range(0)));
            hdr->Picture1_MouseDown(1, 2, 10, 10);
            hdr->Picture1_MouseMove(1, 2, float(hdr->wImage - 10), float(hdr->hImage - 10));
            hdr->Picture1_MouseUp(1, 2, float(hdr->wImage - 10), float(hdr->hImage - 10));
            return true;
        },
        [&] { desk().main.mnuCrop_Click(); });
    if (!hdr) return;
    state.counters["percent"] = double(percentShown(*hdr));
    close();
}

#define VM_ZOOM_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(3)

VM_ZOOM_BENCHMARK(BM_ZoomTo100)->ArgName("MP")->Arg(24)->Arg(96);
VM_ZOOM_BENCHMARK(BM_ZoomIn)
    ->ArgNames({"MP", "from_step"})
    ->ArgsProduct({{24, 96}, benchmark::CreateDenseRange(0, 12, 1)});
VM_ZOOM_BENCHMARK(BM_ZoomOut)->ArgName("MP")->Arg(24)->Arg(96);
VM_ZOOM_BENCHMARK(BM_ZoomFit)->ArgName("MP")->Arg(24)->Arg(96);
VM_ZOOM_BENCHMARK(BM_ScrollStep)
    ->ArgNames({"MP", "percent", "page"})
    ->ArgsProduct({{24, 96}, {100, 400, 1600}, {0, 1}});
VM_ZOOM_BENCHMARK(BM_HdrExposure)->ArgNames({"MP", "percent"})->ArgsProduct({{24, 96}, {100, 400}});
VM_ZOOM_BENCHMARK(BM_CropAndFit)->ArgName("MP")->Arg(24)->Arg(96);
VM_ZOOM_BENCHMARK(BM_HdrCropAndFit)->ArgName("MP")->Arg(24)->Arg(96);

}  // namespace
