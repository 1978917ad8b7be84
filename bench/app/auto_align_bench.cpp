// The automatic alignment of a hand-held bracket of three 24-megapixel RGB
// images (6000 x 4000) rendered from a real photograph two stops apart: the
// median-bright reference, then for each other image the search and the
// resampling, as the automatic alignment window runs them (without widgets).
// The counters give the largest error of the recovered motions.
//
// Beside them the alignment windows as the user runs them on the same
// bracket in open image windows, driven on the offscreen platform: the
// automatic window from its OK to its end, and the semi-automatic window's
// opening and its OK with two control points. longest_block_ms is the
// longest time the event loop went unserved meanwhile. VM_BENCH_SAVE=folder
// writes the aligned images there as raw bytes, to compare two builds.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QRadioButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Velumetric25Lib.h"
#include "align/alignment_search.h"
#include "align/frmAlign.h"
#include "align/frmAutoAlign.h"
#include "align/source_windows.h"
#include "align_test_windows.h"
#include "bench_application.h"
#include "event_loop_meter.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "rendered_bracket.h"

namespace {

using namespace vm::align;
using align_test::Ldr;
using align_test::Motion;

constexpr int kWidth = 6000, kHeight = 4000;

// The photograph stretched to the camera's size.
struct Bracket {
    std::vector<Ldr> images;
    std::vector<Motion> motions;
};

// Shifted only, or shifted and turned, about the middle of the frame.
Bracket makeBracket(bool rotate);

const Bracket& bracket(bool rotate) {
    if (rotate) {
        static const Bracket turned = makeBracket(true);
        return turned;
    }
    static const Bracket shifted = makeBracket(false);
    return shifted;
}

Bracket makeBracket(bool rotate) {
    setenv("VM_TEST_DATA", VM_TEST_DATA_DIR, 0);
    align_test::Scene small;
    small.load(align_test::testData("MtTamWest_607.exr"));
    align_test::Scene big;
    big.width = kWidth;
    big.height = kHeight;
    big.rgb.resize(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            small.sample(x * (small.width - 1.0) / kWidth, y * (small.height - 1.0) / kHeight,
                         &big.rgb[(size_t(y) * kWidth + x) * 3]);
    Bracket out;
    const double degree = rotate ? M_PI / 180.0 : 0.0;
    out.motions = {{41, -27, 3000, 2000, 0.7 * degree}, {}, {-58, 36, 3000, 2000, -0.4 * degree}};
    const double gains[] = {0.25, 1.0, 4.0};
    for (int i = 0; i < 3; ++i) out.images.push_back(align_test::render(big, out.motions[i], gains[i]));
    // VM_ALIGN_BENCH_DUMP=folder writes the bracket as PPM files, to time
    // other aligners on the same images.
    if (const char* dump = std::getenv("VM_ALIGN_BENCH_DUMP")) {
        for (int i = 0; i < 3; ++i) {
            const std::string path =
                std::string(dump) + (rotate ? "/turned" : "/shifted") + std::to_string(i) + ".ppm";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
                const Ldr& im = out.images[i];
                std::vector<uint8_t> row(size_t(kWidth) * 3);
                for (int y = 0; y < kHeight; ++y) {
                    const uint8_t* s = &im.bytes[size_t(y) * im.stride];
                    for (int x = 0; x < kWidth; ++x) {
                        row[3 * x] = s[3 * x + 2];
                        row[3 * x + 1] = s[3 * x + 1];
                        row[3 * x + 2] = s[3 * x];
                    }
                    std::fwrite(row.data(), 1, row.size(), f);
                }
                std::fclose(f);
            }
        }
    }
    return out;
}

void autoAlign(benchmark::State& state, bool rotate) {
    const Bracket& b = bracket(rotate);
    double worstShift = 0, worstAngle = 0;
    for (auto _ : state) {
        int32_t means[3];
        for (int i = 0; i < 3; ++i)
            means[i] = moy_image(kWidth, kHeight, b.images[i].stride, 3, 8, b.images[i].bytes.data());
        const int reference = mid_im(3, means);
        const Ldr& ref = b.images[reference];
        const auto levels = referenceLevels({ref.bytes.data(), kWidth, kHeight, ref.stride, 3}, 8);
        for (int i = 0; i < 3; ++i) {
            if (i == reference) continue;
            const Ldr& src = b.images[i];
            const AlignmentPair pair{8,
                                     {ref.bytes.data(), kWidth, kHeight, ref.stride, 3},
                                     {src.bytes.data(), kWidth, kHeight, src.stride, 3}};
            const SearchOutcome found =
                rotate ? AlignShiftRotate(pair, {}, levels.get()) : AlignShift(pair, {}, levels.get());
            std::vector<uint8_t> aligned =
                resampleSource(pair, rotate ? SearchKind::ShiftRotate : SearchKind::Shift, found.params);
            benchmark::DoNotOptimize(aligned.data());
            double tx, ty;
            b.motions[i].apply(kWidth / 2.0, kHeight / 2.0, tx, ty);
            const Motion got{double(found.params[0]), double(found.params[1]), double(found.params[2]),
                             double(found.params[3]), found.params[4] / 1000.0};
            double fx, fy;
            got.apply(kWidth / 2.0, kHeight / 2.0, fx, fy);
            worstShift = std::max({worstShift, std::fabs(fx - tx), std::fabs(fy - ty)});
            worstAngle = std::max(worstAngle, std::fabs(found.params[4] - b.motions[i].angle * 1000.0));
        }
    }
    state.counters["worst_shift_px"] = worstShift;
    state.counters["worst_angle_mrad"] = worstAngle;
}

void BM_AutoAlignShift24MP(benchmark::State& state) {
    autoAlign(state, false);
}
void BM_AutoAlignShiftRotate24MP(benchmark::State& state) {
    autoAlign(state, true);
}

// Three open image windows of a main window holding the bracket, for one
// benchmark: they are closed after it, so that no other benchmark's
// command finds them.
struct AlignDesk {
    const bool applicationReady = (vmbench::application(), true);  // before any widget
    vm::platform::testing::ScriptedMessageBoxes boxes;
    vm::platform::testing::ScriptedModal modal;
    frmMain main;
    QList<Form1*> windows;
    AlignDesk() {
        const Bracket& b = bracket(false);
        for (int i = 0; i < 3; ++i)
            windows << align_test::openSource(main, b.images[size_t(i)], QStringLiteral("bild%1.tif").arg(i));
    }
    ~AlignDesk() { closeAll(main); }
    // Every window back to the bracket's image as opened, none aligned.
    void load(bool rotate) {
        const Bracket& b = bracket(rotate);
        for (int i = 0; i < windows.size(); ++i) {
            Form1* w = windows[i];
            w->SrcImage = b.images[size_t(i)].bytes;
            if (w->isResult > 300)
                w->setWindowTitle(w->windowTitle().chopped(vm::align::kAlignedSuffix.size()));
            w->isResult = 0;
        }
        main.AutoAlignedCount = 0;
        main.SemiAutoAlignedCount = 0;
        main.mdiArea()->setActiveSubWindow(main.mdiArea()->subWindowList().first());
        vm::align::AlignmentRandom::instance().restart();
        boxes.answer(vm::platform::MsgAnswer::Yes);  // the hint
    }
    void save(const char* kind) {
        const QString folder = qEnvironmentVariable("VM_BENCH_SAVE");
        if (folder.isEmpty()) return;
        for (int i = 0; i < windows.size(); ++i) {
            QFile file(folder + QStringLiteral("/%1_%2.raw").arg(QLatin1String(kind)).arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(reinterpret_cast<const char*>(windows[i]->SrcImage.data()),
                           qint64(windows[i]->SrcImage.size()));
        }
    }
};

void autoAlignWindow(benchmark::State& state, bool rotate) {
    AlignDesk d;
    vmbench::EventLoopMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        d.load(rotate);
        d.modal.onShow(QStringLiteral("frmAutoAlign"), [&](QDialog& shown) {
            auto& dialog = static_cast<frmAutoAlign&>(shown);
            (rotate ? dialog.optRot : dialog.optTrans)->setChecked(true);
            state.ResumeTiming();
            meter.start();
            dialog.btnOK_Click();
            meter.stop();
            state.PauseTiming();
        });
        d.main.mnuAlignAuto_Click();
        if (d.main.AutoAlignedCount != 2) {
            state.SkipWithError("not aligned");
            break;
        }
        d.save(rotate ? "auto_turned" : "auto_shifted");
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = double(meter.longestMs());
}

void BM_AutoAlignWindowShift24MP(benchmark::State& state) {
    autoAlignWindow(state, false);
}
void BM_AutoAlignWindowShiftRotate24MP(benchmark::State& state) {
    autoAlignWindow(state, true);
}

// The semi-automatic window on the turned bracket: its opening (the timed
// part stops when the window is up) and, in a second benchmark, its OK with
// the two control-point pairs of the first image's motion.
void semiAlignWindow(benchmark::State& state, bool timeOk) {
    AlignDesk d;
    const Bracket& b = bracket(true);
    vmbench::EventLoopMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        d.load(true);
        bool shown = false;
        if (!timeOk) {
            state.ResumeTiming();
            meter.start();
        }
        d.modal.onShow(QStringLiteral("frmAlign"), [&](QDialog& window) {
            auto& dialog = static_cast<frmAlign&>(window);
            shown = true;
            if (!timeOk) {
                meter.stop();
                state.PauseTiming();
                dialog.btnCancel_Click();
                return;
            }
            // The reference is the middle image; the first one moves.
            auto mark = [&](double x, double y, vm::align::ControlPoint& src, vm::align::ControlPoint& ref) {
                double sx, sy;
                b.motions[0].apply(x, y, sx, sy);
                src = {int32_t(std::lround(sx)), int32_t(kHeight - std::lround(sy))};
                ref = {int32_t(std::lround(x)), int32_t(kHeight - std::lround(y))};
            };
            mark(1000, 1000, dialog.cpSrcA, dialog.cpRefA);
            mark(5000, 3000, dialog.cpSrcB, dialog.cpRefB);
            state.ResumeTiming();
            meter.start();
            dialog.btnOK_Click();
            meter.stop();
            state.PauseTiming();
        });
        d.main.mnuAlign_Click();
        if (!shown || (timeOk && d.main.SemiAutoAlignedCount != 1)) {
            state.SkipWithError("not aligned");
            break;
        }
        if (timeOk) d.save("semi");
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = double(meter.longestMs());
}

void BM_SemiAlignWindowOpening24MP(benchmark::State& state) {
    semiAlignWindow(state, false);
}
void BM_SemiAlignWindowOk24MP(benchmark::State& state) {
    semiAlignWindow(state, true);
}

}  // namespace

BENCHMARK(BM_AutoAlignWindowShift24MP)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_AutoAlignWindowShiftRotate24MP)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_SemiAlignWindowOpening24MP)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_SemiAlignWindowOk24MP)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_AutoAlignShift24MP)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AutoAlignShiftRotate24MP)->Unit(benchmark::kMillisecond)->Iterations(3);
