// A wheel notch and a scroll key on camera-size pictures (24 and 96 MP) at
// 100, 400 and 1600 %, from the middle of the picture, on the offscreen
// platform (a 1600 x 1000 main window on a 1920 x 1200 screen, the picture
// in the window File > Open gives it): the notch over the picture and over
// the vertical bar, the Down key (a line) and Bild ab (a view). The CPU
// column is the window thread's own time for the event, its repaint
// included; the counter `moved` is how far the picture went.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QWheelEvent>
#include <map>

#include "bench_application.h"
#include "documents/Form1.h"
#include "frame/helpers.h"
#include "image_files_double.h"
#include "mainwindow/frmMain.h"
#include "platform/testing/scripted.h"
#include "test_windows.h"

namespace {

using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

struct ScrollDesk {
    FixedScreen screen{QSize(1920, 1200)};
    ScriptedMessageBoxes boxes;
    frmMain main;
    ScrollDesk() {
        main.resize(1600, 1000);
        main.show();
        QCoreApplication::processEvents();
    }
};

ScrollDesk& scrollDesk() {
    static ScrollDesk* d = [] {
        vmbench::application();
        return new ScrollDesk;
    }();
    return *d;
}

// One colour photograph of each size, opened once as File > Open shows it.
Form1* cameraPhotograph(int64_t megapixels) {
    static std::map<int64_t, Form1*> open;
    Form1*& form = open[megapixels];
    ScrollDesk& d = scrollDesk();
    if (!form) {
        const QSize size = megapixels >= 96 ? QSize(12000, 8000) : QSize(6000, 4000);
        RecordingImageFiles files;
        files.fill = [size](uint8_t* buffer, int32_t stride) {
            for (int32_t y = 0; y < size.height(); ++y) {
                uint8_t* row = buffer + size_t(y) * stride;
                for (int32_t x = 0; x < 3 * size.width(); ++x) row[x] = uint8_t(x * 7 + y * 13 + (x >> 6));
            }
        };
        form = new Form1;
        form->ImportFromTiff(QStringLiteral("/bilder/kamera.tif"), size.width(), size.height(), 3, 8);
        addChild(d.main, form);
        form->showFitted();
        form->DejaSauve = true;
    }
    d.main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
    QCoreApplication::processEvents();
    return form;
}

// At percent, from the middle of the picture (untimed); false when a box came instead.
bool inTheMiddleAt(Form1& form, int64_t percent) {
    if (Module2::RoundEven(100.0 * form.wImage / form.iMax) != percent)
        form.ZoomImage(float(100.0 / double(percent)), form.iMax, form.jMax);
    form.derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased, form.derouleur->HMax() / 2);
    form.derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased, form.derouleur->VMax() / 2);
    QCoreApplication::processEvents();
    return scrollDesk().boxes.shown.isEmpty();
}

// Times `step` and the repaint after it, from the middle at the zoom of range(1).
template <class Step>
void timeScroll(benchmark::State& state, Step step) {
    Form1* form = cameraPhotograph(state.range(0));
    int64_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = inTheMiddleAt(*form, state.range(1));
        const QPoint before = form->Picture1->pos();
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("the picture could not be shown at that zoom");
            return;
        }
        step(*form);
        QCoreApplication::processEvents();
        state.PauseTiming();
        moved = (form->Picture1->pos() - before).manhattanLength();
        state.ResumeTiming();
    }
    state.counters["moved"] = double(moved);
}

// One notch towards the user; range(2): 0 over the picture, 1 over the vertical bar.
void BM_WheelNotch(benchmark::State& state) {
    timeScroll(state, [&](Form1& form) {
        QWidget* over =
            state.range(2) == 0 ? static_cast<QWidget*>(&form) : form.derouleur->scrollBar(Class1::kVertical);
        const QPointF at = QPointF(over->rect().center());
        QWheelEvent notch(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(over, &notch);
    });
}

// range(2): 0 Down (a line), 1 Bild ab (a view), to the window that has the keyboard.
void BM_KeyStep(benchmark::State& state) {
    timeScroll(state, [&](Form1& form) {
        QKeyEvent press(QEvent::KeyPress, state.range(2) == 0 ? Qt::Key_Down : Qt::Key_PageDown,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &press);
    });
}

#define VM_SCROLL_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(5)

VM_SCROLL_BENCHMARK(BM_WheelNotch)
    ->ArgNames({"MP", "percent", "over_bar"})
    ->ArgsProduct({{24, 96}, {100, 400, 1600}, {0, 1}});
VM_SCROLL_BENCHMARK(BM_KeyStep)
    ->ArgNames({"MP", "percent", "page"})
    ->ArgsProduct({{24, 96}, {100, 400, 1600}, {0, 1}});

}  // namespace
