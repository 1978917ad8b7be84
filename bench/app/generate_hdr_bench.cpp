// "HDR erzeugen" as the HDR window runs it after OK in the merge options
// (the bracket read or copied out of the windows, the merge, statistics and
// histogram, the first drawing): from three open 8-bit windows, and from
// three 8-bit TIFF or JPEG files written here, at 24 and 96 megapixels, each
// HDR window closed afterwards as the user closes it; and through the menu,
// OK pressed after a second in the merge options. Beside them the merge
// kernel alone on one thread, and the merge program on the same TIFF files.
// Reported with the whole process's CPU time; the first run of a road in the
// process is reported apart (first_ms, first_cpu_ms), the timed runs are the
// later ones; longest_block_ms is the longest time the event loop went
// without turning during a road. Beside them, the memory an idle application
// holds after twenty merges.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "bench_application.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "event_loop_meter.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "frame/settings_store.h"
#include "hdr/frmGenerateHDR.h"
#include "hdr/frmLoadLDR.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "process_memory.h"

namespace {

constexpr int kFrames = 3;

// Width and height of a bracket of the given megapixels (24: a 6000 x 4000
// camera; 96: twice that each way).
struct Size {
    int w, h;
};
Size sizeOf(int64_t megapixels) {
    return megapixels >= 96 ? Size{12000, 8000} : Size{6000, 4000};
}

// A smooth scene with some texture, at -2, 0 and +2 EV, clipped to 8 bits.
uint8_t sample(int x, int y, int c, int k, Size s) {
    const float scene =
        0.02f + 0.9f * float(x) / s.w * (0.5f + 0.5f * float(y) / s.h) + 0.03f * float((x ^ y) & 7);
    const float v = scene * float(1 << (2 * k)) * 0.25f * (0.9f + 0.1f * float(c));
    return uint8_t(std::min(255.0f, 255.0f * std::pow(std::min(v, 1.0f), 1.0f / 2.2f)));
}

// Frame k: exposed 1/400 s, 1/100 s, 1/25 s at f/8, ISO 100 (-2, 0, +2 EV).
int timeDenominator(int k) {
    return 400 >> (2 * k);
}

// The exposure rows the bracket loader makes of those exposures.
std::vector<float> exposureRows() {
    std::vector<float> rows;
    for (int k = 0; k < kFrames; ++k)
        rows.insert(rows.end(), {1.0f, float(timeDenominator(k)), 8, 1, 0, 100, 0});
    return rows;
}

std::array<int32_t, VM_EXIF_SLOTS> exifOf(int k) {
    std::array<int32_t, VM_EXIF_SLOTS> exif{};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = timeDenominator(k);
    exif[VM_EXIF_FNUMBER_NUM] = 8;
    exif[VM_EXIF_FNUMBER_DEN] = 1;
    exif[VM_EXIF_ISO] = 100;
    return exif;
}

// Frame k as red-green-blue rows without padding.
std::vector<uint8_t> frame(int k, Size s) {
    std::vector<uint8_t> rgb(size_t(s.w) * 3 * s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c) rgb[(size_t(y) * s.w + x) * 3 + c] = sample(x, y, c, k, s);
    return rgb;
}

struct Bracket {
    std::vector<std::unique_ptr<Form1>> windows;
    std::vector<uint8_t> stack;  // the kernel's input, the same pixels
};

// Left alive on purpose, as the application object: the windows need it
// while they are destroyed.
std::map<int64_t, Bracket*>& brackets() {
    static std::map<int64_t, Bracket*> made;
    return made;
}

// Closes the windows of every bracket but the one of the given size: the
// merge takes the first open windows.
void closeBracketWindows(int64_t except = 0) {
    for (auto& [size, other] : brackets())
        if (size != except) other->windows.clear();
}

// The bracket of the given size, its windows open.
const Bracket& bracket(int64_t megapixels) {
    closeBracketWindows(megapixels);
    Bracket*& b = brackets()[megapixels];
    if (b && !b->windows.empty()) return *b;
    vmbench::application();
    const Size s = sizeOf(megapixels);
    const int32_t stride = Module2::PaddedStride(3, s.w);
    const size_t n = size_t(s.w) * 3 * s.h;
    if (!b) {
        b = new Bracket;
        b->stack.resize(size_t(kFrames) * n);
        for (int k = 0; k < kFrames; ++k) {
            const std::vector<uint8_t> rgb = frame(k, s);
            std::copy(rgb.begin(), rgb.end(), b->stack.begin() + ptrdiff_t(k * n));
        }
    }
    for (int k = 0; k < kFrames; ++k) {
        const uint8_t* rgb = b->stack.data() + k * n;
        auto w = std::make_unique<Form1>();
        w->iMax = s.w;
        w->jMax = s.h;
        w->spp = 3;
        w->bps = 8;
        w->rowStride = stride;
        w->setWindowTitle(QStringLiteral("shot_%1.jpg").arg(k + 1));
        w->exif = exifOf(k);  // as the camera wrote it: the bracket loader finds the exposures
        w->SrcImage.resize(size_t(stride) * s.h);
        // The windows hold blue-green-red.
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                for (int c = 0; c < 3; ++c)
                    w->SrcImage[size_t(y) * stride + x * 3 + c] = rgb[(size_t(y) * s.w + x) * 3 + 2 - c];
        b->windows.push_back(std::move(w));
    }
    return *b;
}

// The bracket as uncompressed TIFF and as JPEG files (quality 95), each with
// its exposure in the EXIF data, in a folder kept for the process.
struct BracketFiles {
    QTemporaryDir dir;
    QStringList tiff, jpeg;
};

const BracketFiles& bracketFiles(int64_t megapixels) {
    static std::map<int64_t, std::unique_ptr<BracketFiles>> written;
    std::unique_ptr<BracketFiles>& f = written[megapixels];
    if (f) return *f;
    const Size s = sizeOf(megapixels);
    f = std::make_unique<BracketFiles>();
    for (int k = 0; k < kFrames; ++k) {
        const std::vector<uint8_t> rgb = frame(k, s);
        int32_t info[VM_INFO_SLOTS] = {s.w, s.h, 3, 8, 300, 300, 0};
        const std::array<int32_t, VM_EXIF_SLOTS> exif = exifOf(k);
        const int32_t noSettings[16] = {};
        const QString tiff = f->dir.filePath(QStringLiteral("shot_%1.tif").arg(k + 1));
        const QString jpeg = f->dir.filePath(QStringLiteral("shot_%1.jpg").arg(k + 1));
        if (buf2tif(rgb.data(), info, s.w * 3, nullptr, exif.data(), 0, noSettings,
                    tiff.toLocal8Bit().constData()) <= 0 ||
            VMwritejpg(jpeg.toLocal8Bit().constData(), 95, info, s.w * 3, nullptr, exif.data(), rgb.data()) !=
                1)
            return *f;
        f->tiff << tiff;
        f->jpeg << jpeg;
    }
    return *f;
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
}

// Lets the application idle for a while, its events handled.
void idle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One merge in a new HDR window, as the window runs it after OK, the window
// then closed as the user closes it; false when the merge failed. The
// longest event-loop block goes to longestMs.
bool generate(int64_t megapixels, const QStringList& files, double& longestMs) {
    const Size s = sizeOf(megapixels);
    vmbench::EventLoopMeter meter;
    meter.start();
    frmHDRI window;
    window.show();
    window.iMax = s.w;
    window.jMax = s.h;
    window.spp = 3;
    window.bps = 8;
    window.Kmax = kFrames;
    window.loadFromFile = files.isEmpty() ? 0 : 1;
    window.pInputPaths = files;
    window.pInputExif = exposureRows();
    window.ghostSelectionType = 2;
    window.GenerateHDR();
    meter.stop();
    longestMs = std::max(longestMs, double(meter.longestMs()));
    const bool merged = window.isResult == 2;
    window.DejaSauve = true;  // closed without the save question
    window.close();           // as the user closes it
    return merged;
}

// The first run of each road in this process, timed apart: the buffers and
// threads a road needs are all new then.
struct FirstRun {
    double ms = 0, cpuMs = 0;
};

void runRoad(benchmark::State& state, const std::string& road, const QStringList& files) {
    const int64_t megapixels = state.range(0);
    static std::map<std::string, FirstRun> firsts;
    double longestBlock = 0;
    const std::string key = road + std::to_string(megapixels);
    if (!firsts.count(key)) {
        QElapsedTimer wall;
        const double cpu0 = processCpuMs();
        wall.start();
        if (!generate(megapixels, files, longestBlock)) return state.SkipWithError("merge failed");
        firsts[key] = FirstRun{double(wall.nsecsElapsed()) / 1e6, processCpuMs() - cpu0};
    }
    for (auto _ : state)
        if (!generate(megapixels, files, longestBlock)) return state.SkipWithError("merge failed");
    state.counters["first_ms"] = firsts[key].ms;
    state.counters["first_cpu_ms"] = firsts[key].cpuMs;
    state.counters["longest_block_ms"] = longestBlock;
}

// Arg: megapixels of each photograph.
void BM_GenerateHdrFromWindows(benchmark::State& state) {
    bracket(state.range(0));
    runRoad(state, "windows", {});
}
BENCHMARK(BM_GenerateHdrFromWindows)
    ->ArgName("MP")
    ->Arg(24)
    ->Arg(96)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// HDR erzeugen through the menu from the open windows of BM_GenerateHdrFromWindows,
// the user reading "HDR Erzeugen - Einstellungen" for a second before OK
// (the options as that road has them: no alignment, no ghost reduction), the
// HDR window closed afterwards as the user closes it. Timed from OK to the
// drawn result, with ok_cpu_ms the process's CPU time over the same span;
// command_cpu_ms is that of the whole command, the dialogs included. The
// first run of the process (every buffer new: the kept ones are released
// before it) is reported apart (first_ms, first_ok_cpu_ms,
// first_command_cpu_ms). Arg: megapixels.
void BM_GenerateHdrFromWindowsAfterDialog(benchmark::State& state) {
    using vm::platform::testing::ScriptedMessageBoxes;
    using vm::platform::testing::ScriptedModal;
    const int64_t megapixels = state.range(0);
    bracket(megapixels);
    RegistrySetting::WriteRegString(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate"),
                                    QStringLiteral("NO"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    auto main = std::make_unique<frmMain>();
    main->show();
    double longestBlock = 0;
    struct Figures {
        double okMs = 0, okCpuMs = 0, commandCpuMs = 0;
    };
    auto generate = [&](Figures& f) {
        QElapsedTimer sinceOk;
        double cpuAtOk = 0;
        modal.onShow(QStringLiteral("frmLoadLDR"), [](QDialog& d) {
            auto& loader = static_cast<frmLoadLDR&>(d);
            loader.opt1FromOpened->setChecked(true);
            loader.btnOK_Click();
        });
        modal.onShow(QStringLiteral("frmGenerateHDR"), [&](QDialog& d) {
            auto& options = static_cast<frmGenerateHDR&>(d);
            options.chkAlign->setChecked(false);
            idle(1000);
            sinceOk.start();
            cpuAtOk = processCpuMs();
            options.btnOK_Click();
        });
        vmbench::EventLoopMeter meter;
        const double cpu0 = processCpuMs();
        meter.start();
        main->mnuGenerateHDR_Click();
        meter.stop();
        f.okMs = double(sinceOk.nsecsElapsed()) / 1e6;
        f.okCpuMs = processCpuMs() - cpuAtOk;
        f.commandCpuMs = processCpuMs() - cpu0;
        longestBlock = std::max(longestBlock, double(meter.longestMs()));
        frmHDRI* hdr = nullptr;
        for (QMdiSubWindow* frame : main->mdiArea()->subWindowList())
            if (auto* w = qobject_cast<frmHDRI*>(frame->widget())) hdr = w;
        if (!hdr || hdr->isResult != 2) return false;
        hdr->DejaSauve = true;  // closed without the save question
        QWidget* frame = hdr->parentWidget();
        frame->close();
        delete frame;
        return true;
    };
    static std::map<int64_t, Figures> firsts;
    if (!firsts.count(megapixels)) {
        vm::releaseKeptBuffers();
        Figures first;
        if (!generate(first)) return state.SkipWithError("merge failed");
        firsts[megapixels] = first;
    }
    Figures total;
    for (auto _ : state) {
        Figures f;
        if (!generate(f)) return state.SkipWithError("merge failed");
        state.SetIterationTime(f.okMs / 1e3);
        total.okCpuMs += f.okCpuMs;
        total.commandCpuMs += f.commandCpuMs;
    }
    const double runs = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["ok_cpu_ms"] = total.okCpuMs / runs;
    state.counters["command_cpu_ms"] = total.commandCpuMs / runs;
    state.counters["first_ms"] = firsts[megapixels].okMs;
    state.counters["first_ok_cpu_ms"] = firsts[megapixels].okCpuMs;
    state.counters["first_command_cpu_ms"] = firsts[megapixels].commandCpuMs;
    state.counters["longest_block_ms"] = longestBlock;
    main.reset();
    vm::platform::SharedForms::destroyAll();
}
BENCHMARK(BM_GenerateHdrFromWindowsAfterDialog)
    ->ArgName("MP")
    ->Arg(24)
    ->Arg(96)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Abbrechen in "HDR Erzeugen - Einstellungen" 5 ms after it showed, while
// the merge's preparation still copies the open photographs of
// BM_GenerateHdrFromWindows, and Ctrl+G right after it. Timed from
// Abbrechen until HDR erzeugen has opened again (its bracket loader shown,
// and left with Abbrechen); longest_block_ms is the longest time the
// window's event loop went without turning over that span, cancel_cpu_ms
// the process's CPU time over it. copying_at_cancel is the share of runs
// whose copy still ran at Abbrechen, refused_runs the runs in which Ctrl+G
// was refused as if a merge ran. Args: megapixels; 1 with no buffers kept
// from earlier runs (the copy writes fresh memory), 0 with those of the run
// before.
void BM_CancelWhileCopying(benchmark::State& state) {
    using vm::platform::testing::ScriptedMessageBoxes;
    using vm::platform::testing::ScriptedModal;
    const int64_t megapixels = state.range(0);
    const bool fresh = state.range(1) != 0;
    const Bracket& b = bracket(megapixels);
    ScriptedMessageBoxes boxes;  // Ja to the large-image question
    ScriptedModal modal;
    auto main = std::make_unique<frmMain>();
    main->show();
    double longestBlock = 0, cpuMs = 0;
    int copying = 0, refused = 0;
    for (auto _ : state) {
        if (fresh) vm::releaseKeptBuffers();
        boxes.shown.clear();
        modal.shownNames.clear();
        QElapsedTimer sinceCancel;
        double cpuAtCancel = 0;
        vmbench::EventLoopMeter meter;
        // The open photographs and OK; Abbrechen in the options; HDR
        // erzeugen again is left at its loader.
        modal.onAnyShow([&](QDialog& d) {
            if (auto* loader = qobject_cast<frmLoadLDR*>(&d)) {
                if (modal.shownNames.count(QStringLiteral("frmLoadLDR")) > 1)
                    return loader->btnCancel_Click();
                loader->opt1FromOpened->setChecked(true);
                return loader->btnOK_Click();
            }
            auto* options = qobject_cast<frmGenerateHDR*>(&d);
            if (!options) return;
            idle(5);  // the copy under way
            if (b.windows[0]->workRuns()) ++copying;
            main->mnuHDRI_Click();  // the menu as Ctrl+G finds it
            meter.start();
            sinceCancel.start();
            cpuAtCancel = processCpuMs();
            QTimer::singleShot(0, main.get(), [&main] { main->mnuGenerateHDR->trigger(); });  // Ctrl+G
            options->btnCancel_Click();
        });
        main->mnuGenerateHDR_Click();
        auto openedAgain = [&] { return modal.shownNames.count(QStringLiteral("frmLoadLDR")) == 2; };
        auto refusedAgain = [&] {
            return std::any_of(boxes.shown.begin(), boxes.shown.end(),
                               [](const auto& box) { return box.text.startsWith("Es wird gerade"); });
        };
        const QDeadlineTimer patience(60000);
        while (!openedAgain() && !refusedAgain() && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(sinceCancel.nsecsElapsed()) / 1e9);
        cpuMs += processCpuMs() - cpuAtCancel;
        meter.stop();
        longestBlock = std::max(longestBlock, double(meter.longestMs()));
        if (!openedAgain()) ++refused;
    }
    const double runs = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["longest_block_ms"] = longestBlock;
    state.counters["cancel_cpu_ms"] = cpuMs / runs;
    state.counters["copying_at_cancel"] = copying / runs;
    state.counters["refused_runs"] = refused;
    main.reset();
    vm::platform::SharedForms::destroyAll();
}
BENCHMARK(BM_CancelWhileCopying)
    ->ArgNames({"MP", "fresh"})
    ->Args({96, 0})
    ->Args({96, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Args: megapixels, 0 TIFF files, 1 JPEG files.
void BM_GenerateHdrFromFiles(benchmark::State& state) {
    const BracketFiles& files = bracketFiles(state.range(0));
    const QStringList& paths = state.range(1) == 0 ? files.tiff : files.jpeg;
    if (paths.size() != kFrames) return state.SkipWithError("bracket not written");
    vmbench::application();
    runRoad(state, state.range(1) == 0 ? "tiff" : "jpeg", paths);
}
BENCHMARK(BM_GenerateHdrFromFiles)
    ->ArgNames({"MP", "jpeg"})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Args({96, 0})
    ->Args({96, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Arg: megapixels.
void BM_MergeKernelAlone(benchmark::State& state) {
    const Size s = sizeOf(state.range(0));
    const Bracket& b = bracket(state.range(0));
    std::vector<float> factors = exposureRows();
    get_ev(kFrames, factors.data());
    const std::vector<float> given(factors.begin(), factors.begin() + kFrames);
    std::vector<float> curve(256, 0.0f);
    std::vector<uint8_t> rgbe(size_t(s.w) * s.h * 4);
    for (auto _ : state) {
        float stats[VM_STATS_SLOTS] = {};
        std::vector<float> f = given;  // the merge writes the reciprocals back
        if (calc_hdr(1, kFrames, s.w, s.h, 3, 8, 0, curve.data(), 1.0f, f.data(), b.stack.data(), stats,
                     rgbe.data()) < 1)
            state.SkipWithError("calc_hdr failed");
    }
}
BENCHMARK(BM_MergeKernelAlone)
    ->ArgName("MP")
    ->Arg(24)
    ->Arg(96)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The merge program on the TIFF files of BM_GenerateHdrFromFiles, with its
// exposures from their EXIF data, on the processors it is given. child_cpu_ms
// is the program's own CPU time per run. Arg: megapixels.
void BM_MergeProgramOnFiles(benchmark::State& state) {
    const BracketFiles& files = bracketFiles(state.range(0));
    if (files.tiff.size() != kFrames) return state.SkipWithError("bracket not written");
    std::string command =
        "\"" VM_MERGE_PROGRAM "\" -3 -m -o \"" + files.dir.filePath("merged").toStdString() + "\"";
    for (const QString& path : files.tiff) command += " \"" + path.toStdString() + "\"";
    command += " > /dev/null";
    auto childCpuMs = [] {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return 1e3 * double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               1e-3 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const double before = childCpuMs();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("merge program failed");
    state.counters["child_cpu_ms"] = (childCpuMs() - before) / double(state.iterations());
}
BENCHMARK(BM_MergeProgramOnFiles)
    ->ArgName("MP")
    ->Arg(24)
    ->Arg(96)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The main window with the three 24 MP photographs open (JPEG files with
// their exposure times), twenty times HDR erzeugen from the open windows
// through the menu with the options as they come, each HDR window closed again (Arg 1: with the HDR viewer
// that the command shows beside it by default). Counters: the resident
// memory of the idle application before (start_mb), right after the last
// window closed (after_mb) and after ten idle seconds (idle_mb).
void BM_IdleMemoryAfterMerges(benchmark::State& state) {
    using vm::platform::testing::ScriptedMessageBoxes;
    using vm::platform::testing::ScriptedModal;
    const BracketFiles& files = bracketFiles(24);
    if (files.jpeg.size() != kFrames) return state.SkipWithError("bracket not written");
    vmbench::application();
    closeBracketWindows();  // the only open windows are the dropped photographs
    RegistrySetting::WriteRegString(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate"),
                                    state.range(0) ? QString() : QStringLiteral("NO"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    // The user keeps the open windows and the options (alignment on), and presses OK.
    auto acceptTheDialogs = [&modal] {
        modal.onShow(QStringLiteral("frmLoadLDR"),
                     [](QDialog& d) { static_cast<frmLoadLDR&>(d).btnOK_Click(); });
        modal.onShow(QStringLiteral("frmGenerateHDR"),
                     [](QDialog& d) { static_cast<frmGenerateHDR&>(d).btnOK_Click(); });
    };
    for (auto _ : state) {
        frmMain main;
        main.show();
        main.MDIForm_OLEDragDrop(files.jpeg);
        idle(10000);
        const double start = vmtest::residentMb();
        for (int merge = 0; merge < 20; ++merge) {
            acceptTheDialogs();
            main.mnuGenerateHDR_Click();
            frmHDRI* hdr = nullptr;
            for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
                if (auto* w = qobject_cast<frmHDRI*>(frame->widget())) hdr = w;
            if (!hdr || hdr->isResult != 2) return state.SkipWithError("merge failed");
            hdr->DejaSauve = true;  // closed without the save question
            QWidget* frame = hdr->parentWidget();
            frame->close();
            delete frame;
        }
        const double after = vmtest::residentMb();
        idle(10000);
        state.counters["start_mb"] = start;
        state.counters["after_mb"] = after;
        state.counters["idle_mb"] = vmtest::residentMb();
        for (QMdiSubWindow* frame : main.mdiArea()->subWindowList()) {
            if (auto* doc = dynamic_cast<ImageDocument*>(frame->widget())) doc->DejaSauve = true;
            delete frame;
        }
    }
    vm::platform::SharedForms::destroyAll();
}
BENCHMARK(BM_IdleMemoryAfterMerges)
    ->ArgName("viewer")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// HDR erzeugen through the menu from the three open photographs of
// BM_GenerateHdrFromWindows, left with Abbrechen in "HDR Erzeugen -
// Einstellungen" once the preparation's copy of the photographs has begun
// (it took the one buffer kept before, fresh memory never written). Three
// runs, each with Ctrl+G at once after every Abbrechen but the last, then
// the application idle:
//   one preparation: Abbrechen 3 s after the copy began (the preparation has ended), 1 s idle;
//   four cycles: Abbrechen 5 ms after the copy began, four times, 3 s idle;
//   one cancel: Abbrechen 5 ms after the copy began, 3 s idle.
// Counters: the peak of resident memory above that before the command, of
// one preparation (one_preparation_mb) and of the four cycles
// (four_cycles_mb); the process's CPU time from the Abbrechen of one cancel
// to the end of its idle time (cancel_cpu_ms), and the resident memory
// above that before the command then (cancel_after_mb); the longest time the window's
// event loop went without turning from the first Abbrechen on, over the
// four cycles (cycles_block_ms) and one cancel (cancel_block_ms); and,
// for the load of the moment, the CPU time and longest block of the
// application idle for 3 s before (idle_cpu_ms, idle_block_ms). Arg:
// megapixels.
void BM_CancelAndOpenAgain(benchmark::State& state) {
    using vm::platform::testing::ScriptedMessageBoxes;
    using vm::platform::testing::ScriptedModal;
    const Size s = sizeOf(state.range(0));
    const size_t stackBytes = size_t(kFrames) * s.w * 3 * s.h + 1;
    bracket(state.range(0));
    ScriptedMessageBoxes boxes;  // Ja to the large-image question
    ScriptedModal modal;
    auto main = std::make_unique<frmMain>();
    main->show();
    int cancelsLeft = 0, msInOptions = 0;
    bool cancelled = false;
    double cpuAtCancel = 0;
    std::optional<vmbench::EventLoopMeter> meter;
    modal.onAnyShow([&](QDialog& d) {
        if (auto* loader = qobject_cast<frmLoadLDR*>(&d)) {
            loader->opt1FromOpened->setChecked(true);
            return loader->btnOK_Click();
        }
        auto* options = qobject_cast<frmGenerateHDR*>(&d);
        if (!options) return;
        const QDeadlineTimer patience(10000);
        while (vm::keptBytes() >= stackBytes && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        idle(msInOptions);
        if (!cancelled) {
            cancelled = true;
            meter->start();
            cpuAtCancel = processCpuMs();
        }
        if (--cancelsLeft > 0) {
            main->mnuHDRI_Click();  // the menu as Ctrl+G finds it
            QTimer::singleShot(0, main.get(), [&main] { main->mnuGenerateHDR->trigger(); });
        }
        options->btnCancel_Click();
    });
    struct Run {
        double peakMb = 0, afterMb = 0, cpuMs = 0, longestMs = 0;
    };
    auto run = [&](int cancels, int ms, int idleMs) {
        vm::releaseKeptBuffers();
        vm::keepBlock(vm::takeBlock(stackBytes));
        idle(1000);
        const double before = vmtest::residentMb();
        vmtest::resetPeakResident();
        cancelsLeft = cancels;
        msInOptions = ms;
        cancelled = false;
        meter.emplace();
        main->mnuGenerateHDR_Click();
        const QDeadlineTimer patience(60000);
        while (cancelsLeft > 0 && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        idle(idleMs);
        meter->stop();
        return Run{vmtest::peakResidentMb() - before, vmtest::residentMb() - before, processCpuMs() - cpuAtCancel,
                   double(meter->longestMs())};
    };
    for (auto _ : state) {
        // The same figures of an application idle for 3 s, for the load at the time.
        vm::releaseKeptBuffers();
        idle(1000);
        meter.emplace();
        meter->start();
        const double cpuAtIdle = processCpuMs();
        idle(3000);
        meter->stop();
        state.counters["idle_cpu_ms"] = processCpuMs() - cpuAtIdle;
        state.counters["idle_block_ms"] = double(meter->longestMs());
        const Run one = run(1, 3000, 1000);
        const Run cycles = run(4, 5, 3000);
        const Run cancel = run(1, 5, 3000);
        state.counters["one_preparation_mb"] = one.peakMb;
        state.counters["four_cycles_mb"] = cycles.peakMb;
        state.counters["cycles_block_ms"] = cycles.longestMs;
        state.counters["cancel_cpu_ms"] = cancel.cpuMs;
        state.counters["cancel_after_mb"] = cancel.afterMb;
        state.counters["cancel_block_ms"] = cancel.longestMs;
    }
    main.reset();
    vm::releaseKeptBuffers();
    vm::platform::SharedForms::destroyAll();
}
BENCHMARK(BM_CancelAndOpenAgain)
    ->ArgName("MP")
    ->Arg(96)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
