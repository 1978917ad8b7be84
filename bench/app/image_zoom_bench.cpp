// Zooming and scrolling camera-size pictures (24 and 96 MP) as the user
// does, from the main window's commands on the offscreen platform (a
// 1600 x 1000 main window on a 1920 x 1200 screen whose monitor has a
// profile; the pictures carry Adobe RGB, as a camera's and a merge's do):
// each zoom step from the fitted picture through 100 % to 1600 % (F9, F8,
// F7, F6), the first F9 and the first F12 of a window just opened, a
// scroll step (one line, one page; across and down) and a thumb drag at
// 100, 400 and 1600 %, maximising a zoomed window, an exposure change of an
// HDR window at 100 and 400 %, and the crop with its fit. The CPU column is
// the window thread's own time for the step, its repaint included; the
// state before each step is made untimed. Counters: percent shown after
// the step, rss_mb (the program's resident memory after it) and
// step_peak_mb (how far its resident peak rose above that before the step).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "Velumetric25Lib.h"
#include "bench_application.h"
#include "camera_pictures.h"
#include "blend/blend_window.h"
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

using vmbench::activate;
using vmbench::cameraSize;
using vmbench::desk;
using vmbench::Desk;
using vmbench::openPhotograph;
using vmbench::photograph;
using vmbench::pictureProfile;
using vmbench::sample;

// An HDR window as a merge of camera RAW files leaves it, with the profile of their colour space.
frmHDRI* openHdr(QSize size) {
    frmHDRI* window = hdrtest::addHdrWindow(desk().main, size.width(), size.height(),
                                            hdrtest::makeRgbe(size.width(), size.height()), pictureProfile());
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

// A blending result as its run hands it over: colour-managed at every
// drawing, as the two-image blend's window is.
class BlendResult : public vm::blend::BlendWindow {
public:
    BlendResult() : BlendWindow(QStringLiteral("Form5"), SaveDepths::EightAndSixteen, Display{}) {}
    using BlendWindow::handOver;
};

BlendResult* openResult(QSize size) {
    auto* window = addChild(desk().main, new BlendResult);
    window->iMax = size.width();
    window->jMax = size.height();
    window->spp = 3;
    window->bps = 8;
    window->rowStride = Module2::PaddedStride(3, size.width());
    const QByteArray profile = pictureProfile();
    window->iccProfile.assign(profile.begin(), profile.end());
    window->iccLength = int32_t(profile.size());
    std::vector<uint8_t> result(size_t(window->rowStride) * size.height());
    for (int32_t y = 0; y < size.height(); ++y) {
        uint8_t* row = result.data() + size_t(y) * window->rowStride;
        for (int32_t x = 0; x < size.width(); ++x)
            for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = sample(x, y, c);
    }
    window->handOver(std::move(result));
    window->setWindowTitle(QStringLiteral("Ergebnis | 100% | "));
    window->DejaSauve = true;
    QCoreApplication::processEvents();
    return window;
}

enum class Kind { Photograph, Hdr, Result };

ImageWindow* openKind(Kind kind, QSize size) {
    switch (kind) {
        case Kind::Photograph:
            return openPhotograph(size);
        case Kind::Hdr:
            return openHdr(size);
        case Kind::Result:
            return openResult(size);
    }
    return nullptr;
}

void closeWindow(ImageWindow* window) {
    window->DejaSauve = true;
    window->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// Shown at percent, the bars at the given parts of their ranges (untimed preparation).
bool shownAndScrolled(ImageWindow& window, double percent, double across, double down) {
    if (percentShown(window) != int64_t(percent) && !showAt(window, percent)) return false;
    Class1& bars = *window.derouleur;
    bars.ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased, int32_t(bars.HMax() * across));
    bars.ScrollerMessage(Class1::kVertical, Class1::kThumbReleased, int32_t(bars.VMax() * down));
    QCoreApplication::processEvents();
    return true;
}

// A line (10 pixels) or page step of the horizontal bar at a zoom, from the middle.
void BM_ScrollStep(benchmark::State& state) {
    Form1* form = photograph(state.range(0));
    const double percent = double(state.range(1));
    const auto request = state.range(2) == 0 ? Class1::kLineForward : Class1::kPageForward;
    timeStep(
        state, [&] { return shownAndScrolled(*form, percent, 0.5, 0.5); },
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
    timeStep(
        state,
        [&] {
            if (hdr) closeWindow(hdr);
            hdr = openHdr(cameraSize(state.range(0)));
            hdr->Picture1_MouseDown(1, 2, 10, 10);
            hdr->Picture1_MouseMove(1, 2, float(hdr->wImage - 10), float(hdr->hImage - 10));
            hdr->Picture1_MouseUp(1, 2, float(hdr->wImage - 10), float(hdr->hImage - 10));
            return true;
        },
        [&] { desk().main.mnuCrop_Click(); });
    if (!hdr) return;
    state.counters["percent"] = double(percentShown(*hdr));
    closeWindow(hdr);
}

// F9, or F12 on an HDR window, as the first step of a window just opened
// (fitted): what a window pays once, it pays here.
void firstStep(benchmark::State& state, const std::function<void()>& step) {
    ImageWindow* window = nullptr;
    timeStep(
        state,
        [&] {
            if (window) closeWindow(window);
            window = openKind(Kind(state.range(0)), cameraSize(state.range(1)));
            return true;
        },
        step);
    if (!window) return;
    state.counters["percent"] = double(percentShown(*window));
    closeWindow(window);
}

void BM_FirstZoomTo100(benchmark::State& state) {
    firstStep(state, [] { desk().main.zoom_Click(3); });
}

void BM_HdrFirstBrighter(benchmark::State& state) {
    firstStep(state, [] { desk().main.mnuHDRIExposureUp_Click(); });
}

// A step of the vertical bar at a zoom, from the middle: a line (a key
// step), three lines (a wheel notch), or the thumb dragged by a tenth of
// the range, as one mouse move of a quick drag takes it.
void BM_VerticalScroll(benchmark::State& state) {
    Form1* form = photograph(state.range(0));
    const double percent = double(state.range(1));
    const int64_t kind = state.range(2);
    timeStep(
        state, [&] { return shownAndScrolled(*form, percent, 0.5, 1.0 / 3); },
        [&] {
            Class1& bars = *form->derouleur;
            if (kind == 2) {
                bars.ScrollerMessage(Class1::kVertical, Class1::kThumbDragged,
                                     bars.VPos() + bars.VMax() / 10);
                return;
            }
            for (int line = 0; line < (kind == 1 ? 3 : 1); ++line)
                bars.ScrollerMessage(Class1::kVertical, Class1::kLineForward);
        });
    state.counters["percent"] = double(percentShown(*form));
}

// Maximising an HDR window shown at a zoom, scrolled to the middle: the
// window grows to the main window's area and shows what comes into view.
void BM_HdrMaximiseZoomed(benchmark::State& state) {
    frmHDRI* hdr = hdrImage(state.range(0));
    const double percent = double(state.range(1));
    auto* frame = qobject_cast<QMdiSubWindow*>(hdr->parentWidget());
    timeStep(
        state,
        [&] {
            // The window as opened, sized to its fitted picture.
            const QSize fitted = Module2::FittedSize(hdr->iMax, hdr->jMax, Module2::FitBox());
            hdr->sizeWindowToPicture(fitted.width(), fitted.height());
            return showAt(*hdr, percent) && shownAndScrolled(*hdr, percent, 0.5, 0.5) &&
                   !frame->isMaximized();
        },
        [&] { frame->showMaximized(); });
    state.counters["percent"] = double(percentShown(*hdr));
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
VM_ZOOM_BENCHMARK(BM_FirstZoomTo100)->ArgNames({"kind", "MP"})->ArgsProduct({{0, 1, 2}, {24, 96}});
VM_ZOOM_BENCHMARK(BM_HdrFirstBrighter)->ArgNames({"kind", "MP"})->ArgsProduct({{1}, {24, 96}});
VM_ZOOM_BENCHMARK(BM_VerticalScroll)
    ->ArgNames({"MP", "percent", "step"})
    ->ArgsProduct({{24, 96}, {100, 400, 1600}, {0, 1, 2}});
VM_ZOOM_BENCHMARK(BM_HdrMaximiseZoomed)->ArgNames({"MP", "percent"})->ArgsProduct({{24, 96}, {100, 400}});
VM_ZOOM_BENCHMARK(BM_HdrExposure)->ArgNames({"MP", "percent"})->ArgsProduct({{24, 96}, {100, 400}});
VM_ZOOM_BENCHMARK(BM_CropAndFit)->ArgName("MP")->Arg(24)->Arg(96);
VM_ZOOM_BENCHMARK(BM_HdrCropAndFit)->ArgName("MP")->Arg(24)->Arg(96);

}  // namespace
