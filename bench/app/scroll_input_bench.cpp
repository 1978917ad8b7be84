// A wheel notch and a scroll key on camera-size photographs (24 and 96 MP,
// camera_pictures.h) at 100, 400 and 1600 %, from the middle of the
// picture, on the offscreen platform: the notch over the picture and over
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

#include "camera_pictures.h"
#include "documents/Form1.h"
#include "frame/helpers.h"
#include "mainwindow/frmMain.h"

namespace {

using vmbench::desk;
using vmbench::photograph;

// At percent, from the middle of the picture (untimed); false when a box came instead.
bool inTheMiddleAt(Form1& form, int64_t percent) {
    if (Module2::RoundEven(100.0 * form.wImage / form.iMax) != percent)
        form.ZoomImage(float(100.0 / double(percent)), form.iMax, form.jMax);
    form.derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased, form.derouleur->HMax() / 2);
    form.derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased, form.derouleur->VMax() / 2);
    QCoreApplication::processEvents();
    return desk().boxes.shown.isEmpty();
}

// Times `step` and the repaint after it, from the middle at the zoom of range(1).
template <class Step>
void timeScroll(benchmark::State& state, Step step) {
    Form1* form = photograph(state.range(0));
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
