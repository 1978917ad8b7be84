// The Werkzeuge as the user runs them on a 6000 x 4000 photograph (the
// unwrap on a 4000 x 4000 mirror ball): each command from the main window
// through its dialog (scripted: Cancel right away for the openings, OK with
// a setting for the steps) to the redrawn window, on the offscreen platform.
// Reported with the whole process's CPU time; longest_block_ms is the
// longest time the event loop went unserved during the command. With
// VM_BENCH_SAVE_DIR set, each step's resulting pixels are written there
// (one raw file per benchmark) to compare builds byte for byte.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench_application.h"
#include "documents/Form1.h"
#include "event_loop_meter.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "image_files_double.h"
#include "platform/testing/scripted.h"
#include "test_windows.h"
#include "tools/Form12.h"
#include "tools/Form13.h"
#include "tools/Form16.h"
#include "tools/frmUnwrap.h"

namespace {

// kBall is the side of the square picture that only the unwrap road opens.
constexpr int32_t kWidth = 6000, kHeight = 4000, kBall = 4000;

using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

// One scripted message-box recorder, one modal-dialog script and the main window, shared by every
// benchmark in this file; the members are built in declaration order, so both scripts exist before
// the main window is constructed.
struct Desk {
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
};

// Built on first use and never deleted, so the Desk outlives every benchmark;
// vmbench::application() runs before the main window is constructed.
Desk& desk() {
    static Desk* d = [] {
        vmbench::application();
        return new Desk;
    }();
    return *d;
}

// A textured RGB picture, different in every sample.
uint16_t sample(int32_t x, int32_t y, int32_t c) {
    // Worked number: x=1, y=0, c=0 gives 7*257 + 1 = 1800, whose high byte 7 is what the 8-bit
    // path keeps.
    return uint16_t(((x * 7 + y * 13 + c * 71) & 0xFF) * 257 + ((x ^ y) & 0xFF));
}

// Opens a w x h, 3-channel picture of bps bits as a child of main, with the fill lambda writing
// sample() into a buffer that RecordingImageFiles holds.
Form1* openImage(frmMain& main, int32_t w, int32_t h, int16_t bps) {
    RecordingImageFiles files;
    files.fill = [=](uint8_t* buffer, int32_t stride) {
        for (int32_t y = 0; y < h; ++y) {
            // Stride is multiplied by the bytes per sample, so it counts samples: at 16 bits row y
            // starts y*stride*2 bytes into the buffer.
            uint8_t* row8 = buffer + size_t(y) * stride * (bps / 8);
            auto* row16 = reinterpret_cast<uint16_t*>(row8);
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    const uint16_t v = sample(x, y, c);
                    if (bps == 8)
                        row8[3 * x + c] = uint8_t(v >> 8);
                    else
                        row16[3 * x + c] = v;
                }
        }
    };
    auto* form = new Form1;
    form->ImportFromTiff(QStringLiteral("/images/bild.tif"), w, h, 3, bps);
    addChild(main, form);
    // Shown fitted to the screen, as File > Open shows it.
    const QSize shown = Module2::FittedSize(w, h, Module2::FitBox());
    // The zoom factor is the picture width over the fitted width; if the fit box allowed 1500
    // pixels across, a 6000-wide picture gets factor 4.0.
    form->ZoomImage(float(double(w) / shown.width()), w, h);
    form->setWindowTitle(QStringLiteral("bild.tif | 100% | "));
    form->DejaSauve = true;
    return form;
}

// Does nothing unless VM_BENCH_SAVE_DIR is set; the file is named <dir>/<name>.raw, and a file
// that fails to open is skipped without error.
void saveResult(const char* name, const std::vector<uint8_t>& pixels) {
    const QByteArray dir = qgetenv("VM_BENCH_SAVE_DIR");
    if (dir.isEmpty()) return;
    QFile file(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".raw"));
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(pixels.data()), qint64(pixels.size()));
}

// One command as the user runs it: the picture size and depth to open, an optional dialog name
// with the script that answers it, and the main-window command.
struct Road {
    const char* name;  // of the saved result
    int32_t w = kWidth, h = kHeight;
    int16_t bps = 16;
    const char* dialog = nullptr;  // the dialog the command opens, scripted by act
    std::function<void(QDialog&)> act;
    std::function<void(frmMain&)> command;
};

// Runs the road once per iteration on a fresh window; the window's making
// and closing are not timed.
void runRoad(benchmark::State& state, const Road& road) {
    Desk& d = desk();
    vmbench::EventLoopMeter blocks;
    std::vector<uint8_t> result;
    for (auto _ : state) {
        state.PauseTiming();
        Form1* image = openImage(d.main, road.w, road.h, road.bps);
        // The script is registered before the command runs, so it is in place when the dialog
        // appears; a road without a dialog registers nothing.
        if (road.dialog) d.modal.onShow(QString::fromLatin1(road.dialog), road.act);
        // Flushes the events left by opening the window so they fall outside the timed command.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        blocks.start();
        road.command(d.main);
        blocks.stop();
        state.PauseTiming();
        // Any message box shown during the command fails the benchmark, with the first box's text
        // as the error.
        if (!d.boxes.shown.isEmpty()) {
            static std::string message;
            message = d.boxes.shown.first().text.toStdString();
            state.SkipWithError(message.c_str());
            // Cleared so the next iteration starts with no recorded boxes.
            d.boxes.shown.clear();
        }
        // Copied before the windows close; after the loop only the last iteration's pixels remain
        // to be saved.
        result = image->SrcImage;
        closeAll(d.main);
        // Deletes the windows that closeAll left for deferred deletion now, before the next
        // iteration opens a new picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    saveResult(road.name, result);
    state.counters["longest_block_ms"] = double(blocks.longestMs());
}

// Closes the dialog without OK, so only the dialog's opening and closing are measured.
void cancel(QDialog& dialog) {
    dialog.close();
}

void BM_BrightnessOpening(benchmark::State& state) {
    runRoad(state, {"brightness_opening", kWidth, kHeight, 16, "Form13", cancel,
                    [](frmMain& m) { m.mnuBrightness_Click(); }});
}

void BM_BrightnessStep(benchmark::State& state) {
    runRoad(state, {"brightness_step", kWidth, kHeight, 16, "Form13",
                    [](QDialog& d) {
                        auto& dialog = static_cast<Form13&>(d);
                        // Brightness 30 and contrast 5 are applied on OK.
                        dialog.sldBrightness->setValue(30);
                        dialog.sldContrast->setValue(5);
                        dialog.btnOK_Click();
                    },
                    [](frmMain& m) { m.mnuBrightness_Click(); }});
}

void BM_CompressionOpening(benchmark::State& state) {
    runRoad(state, {"compression_opening", kWidth, kHeight, 16, "Form16", cancel,
                    [](frmMain& m) { m.mnuComp16_Click(); }});
}

void BM_CompressionStep(benchmark::State& state) {
    runRoad(state, {"compression_step", kWidth, kHeight, 16, "Form16",
                    [](QDialog& d) {
                        auto& dialog = static_cast<Form16&>(d);
                        dialog.sldShadow->setValue(7);
                        dialog.btnOK_Click();
                    },
                    [](frmMain& m) { m.mnuComp16_Click(); }});
}

// There is no dialog here: range(0) picks 8 or 16 bits per sample and also the saved file's name.
void BM_Sharpen(benchmark::State& state) {
    runRoad(state, {state.range(0) == 8 ? "sharpen8" : "sharpen16",
                    kWidth,
                    kHeight,
                    int16_t(state.range(0)),
                    nullptr,
                    {},
                    [](frmMain& m) { m.mnuSharpen_Click(); }});
}

void BM_Rotate90(benchmark::State& state) {
    runRoad(state, {state.range(0) == 8 ? "rotate8" : "rotate16",
                    kWidth,
                    kHeight,
                    int16_t(state.range(0)),
                    nullptr,
                    {},
                    [](frmMain& m) { m.mnuRotate90_Click(); }});
}

void BM_ResizeOpening(benchmark::State& state) {
    runRoad(state, {"resize_opening", kWidth, kHeight, 16, "Form12", cancel,
                    [](frmMain& m) { m.mnuResize_Click(); }});
}

void BM_ResizeStep(benchmark::State& state) {
    runRoad(state, {"resize_step", kWidth, kHeight, 16, "Form12",
                    [](QDialog& d) {
                        auto& dialog = static_cast<Form12&>(d);
                        dialog.Text1[0]->setText(QStringLiteral("4500"));
                        dialog.btnOK_Click();
                    },
                    [](frmMain& m) { m.mnuResize_Click(); }});
}

void BM_UnwrapStep(benchmark::State& state) {
    runRoad(state, {"unwrap_step", kBall, kBall, int16_t(state.range(0)), "frmUnwrap",
                    [](QDialog& d) { static_cast<frmUnwrap&>(d).btnOK_Click(); },
                    [](frmMain& m) { m.mnuUnwrap_Click(); }});
}

// Each tool benchmark runs exactly three iterations, reported in milliseconds of real time
// alongside the whole process's CPU time.
#define VM_TOOL_BENCHMARK(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3)

VM_TOOL_BENCHMARK(BM_BrightnessOpening);
VM_TOOL_BENCHMARK(BM_BrightnessStep);
VM_TOOL_BENCHMARK(BM_CompressionOpening);
VM_TOOL_BENCHMARK(BM_CompressionStep);
// Sharpen runs once at 8 and once at 16 bits per sample.
VM_TOOL_BENCHMARK(BM_Sharpen)->Arg(8)->Arg(16);
VM_TOOL_BENCHMARK(BM_Rotate90)->Arg(8)->Arg(16);
VM_TOOL_BENCHMARK(BM_ResizeOpening);
VM_TOOL_BENCHMARK(BM_ResizeStep);
// The unwrap is run only on the 8-bit mirror ball.
VM_TOOL_BENCHMARK(BM_UnwrapStep)->Arg(8);

}  // namespace
