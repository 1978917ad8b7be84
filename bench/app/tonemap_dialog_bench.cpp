// The tone-mapping dialog's own costs on a real HDR photograph (the
// MtTamWest sample of tests/data/hdr, scaled up): one preview update as a
// slider change does it (engine preview stages, colour transform of the
// image's Adobe RGB profile into the display's, picture build) on a
// 1024 x 683 preview, and OK's full-size run on a 6000 x 4000 image. The
// whole road: HDR > Tone Mapping on a 6000 x 4000 HDR window of the main
// window, with three 6000 x 4000 photographs open beside it, from OK until
// the window shows the result, with the process's CPU time, the longest
// time the event loop went without turning, and the CPU time the process
// spends in the seconds after. The opening of the dialog on that window,
// until its first preview is drawn.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "bench_application.h"
#include "documents/frmHDRI.h"
#include "event_loop_meter.h"
#include "frame/color_management.h"
#include "frame/settings_store.h"
#include "hdr_files.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "tonemap/frmTM.h"
#include "tonemap/tone_runs.h"
#include "tonemap_fixtures.h"

namespace {

using namespace vm::tonemap;

// The photograph as linear floats, resampled bilinearly to w x h.
vm3test::FloatImage photograph(int w, int h) {
    vm3::SourceImage src;
    const std::string path = std::string(VM_TEST_DATA_DIR) + "/hdr/MtTamWest_256.exr";
    if (vm3::readSourceImage(path.c_str(), 101, src) < 0 || src.docType != 0) return {};
    const int sw = src.width, sh = src.height;
    auto channel = [&](int x, int y, int c) {
        const uint8_t* row = &src.pixels[size_t(y) * sw * 4];
        const int e = row[3 * sw + x];
        return e == 0 ? 0.0f : std::ldexp(float(row[c * sw + x]), e - 136);
    };
    vm3test::FloatImage out(w, h);
    for (int y = 0; y < h; ++y) {
        const float fy = std::min(float(sh - 1), std::max(0.0f, (y + 0.5f) * sh / h - 0.5f));
        const int y0 = int(fy), y1 = std::min(sh - 1, y0 + 1);
        for (int x = 0; x < w; ++x) {
            const float fx = std::min(float(sw - 1), std::max(0.0f, (x + 0.5f) * sw / w - 0.5f));
            const int x0 = int(fx), x1 = std::min(sw - 1, x0 + 1);
            const float ax = fx - x0, ay = fy - y0;
            for (int c = 0; c < 3; ++c) {
                const float top = channel(x0, y0, c) * (1 - ax) + channel(x1, y0, c) * ax;
                const float bottom = channel(x0, y1, c) * (1 - ax) + channel(x1, y1, c) * ax;
                out.at(x, y)[c] = top * (1 - ay) + bottom * ay;
            }
        }
    }
    return out;
}

QByteArray adobeProfile() {
    QFile f(QStringLiteral(VM_PROFILE_DIR "/AdobeRGB1998.icc"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ToneJob defaultJob(int32_t method, int32_t bits) {
    ToneJob job;
    job.method = method;
    job.controls = defaultControls(method, kRgbeSource, ToneControls());
    job.snapshot = snapshotFromControls(method, job.controls);
    job.bits = bits;
    return job;
}

void BM_DialogPreviewUpdate(benchmark::State& state) {
    const int32_t method = int32_t(state.range(0));
    static const std::vector<uint8_t> rgbe = vm3test::toRgbe(photograph(1024, 683));
    const QByteArray icc = adobeProfile();
    const ToneSource preview{kRgbeSource, 1024, 683, 3, rgbe.data(), int64_t(rgbe.size())};
    const ToneTables tables = makeToneTables(kRgbeSource, 0);
    const ToneJob job = defaultJob(method, 8);
    LogMean mean;
    // Third argument 1: a control of the final stage moves (strength), so the
    // base layer of the previous update is reused; 0: every stage runs.
    const bool reuse = state.range(2) != 0;
    PreviewBase kept;
    for (auto _ : state) {
        PreviewImage image;
        if (!renderPreview(preview, tables, job, mean, image, reuse ? &kept : nullptr).ok())
            state.SkipWithError("preview failed");
        if (state.range(1))
            modColorManagement::ApplyMonitorProfile(reinterpret_cast<const uint8_t*>(icc.constData()),
                                                    int32_t(icc.size()), image.bytes.data(), image.width,
                                                    image.height, image.stride);
        QImage picture = previewPicture(image);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
// Second argument: 1 with the colour transform, 0 without (its share of the update).
BENCHMARK(BM_DialogPreviewUpdate)
    ->Args({kLocalDetail, 1, 0})
    ->Args({kLocalDetail, 0, 0})
    ->Args({kLocalDetail, 1, 1})
    ->Args({kGlobalTone, 1, 0})
    ->Args({kGlobalTone, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DialogFullSizeRun(benchmark::State& state) {
    static const std::vector<uint8_t> rgbe = vm3test::toRgbe(photograph(6000, 4000));
    const ToneSource src{kRgbeSource, 6000, 4000, 3, rgbe.data(), int64_t(rgbe.size())};
    const ToneTables tables = makeToneTables(kRgbeSource, 0);
    const ToneJob job = defaultJob(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        LogMean mean;
        std::vector<uint8_t> result;
        if (!runFullSize(src, tables, job, mean, result).ok()) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_DialogFullSizeRun)
    ->Args({kLocalDetail, 8})
    ->Args({kLocalDetail, 16})
    ->Args({kGlobalTone, 8})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2);

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Three photographs of the scene (-2, 0, +2 EV) and the scene itself as a
// Radiance file, 6000 x 4000, in a folder kept for the process.
struct CameraFiles {
    QTemporaryDir dir;
    QStringList photographs;
    QString hdr;
};

const CameraFiles& cameraFiles() {
    static const CameraFiles files = [] {
        CameraFiles f;
        const int w = 6000, h = 4000;
        const vm3test::FloatImage scene = photograph(w, h);
        const std::vector<uint8_t> rgbe = vm3test::toRgbe(scene);
        f.hdr = f.dir.filePath(QStringLiteral("scene.hdr"));
        const int32_t noExif[VM_EXIF_SLOTS] = {};
        vm_io_rgbe_write(f.hdr.toLocal8Bit().constData(), w, h, noExif, 0, rgbe.data());
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (int k = 0; k < 3; ++k) {
            const float exposure = std::ldexp(1.0f, 2 * k - 2);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const float v = std::min(1.0f, scene.at(x, y)[c] * exposure);
                        rgb[(size_t(y) * w + x) * 3 + c] =
                            uint8_t(std::lround(255.0f * std::pow(v, 1 / 2.2f)));
                    }
            int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 300, 300, 0};
            const int32_t exif[VM_EXIF_SLOTS] = {};
            const QString path = f.dir.filePath(QStringLiteral("shot_%1.jpg").arg(k + 1));
            VMwritejpg(path.toLocal8Bit().constData(), 95, info, w * 3, nullptr, exif, rgb.data());
            f.photographs << path;
        }
        return f;
    }();
    return files;
}

// Args: method, photographs open beside the HDR window (0 or 3). Counters:
// cpu_s the process's CPU time from OK to the shown result, longest_block_ms,
// cpu_after_s the CPU time of the process in the 3 s after.
void BM_ToneMappingRoad(benchmark::State& state) {
    using vm::platform::testing::ScriptedMessageBoxes;
    using vm::platform::testing::ScriptedModal;
    vmbench::application();
    const CameraFiles& files = cameraFiles();
    const int32_t method = int32_t(state.range(0));
    RegistrySetting::WriteRegString(QStringLiteral("ToneMapping"), QStringLiteral("EnableUndo"),
                                    QStringLiteral("YES"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    main.show();
    // Dropped on the main window, as a photographer opens them.
    main.MDIForm_OLEDragDrop(state.range(1) ? files.photographs + QStringList{files.hdr}
                                            : QStringList{files.hdr});
    auto* window = qobject_cast<frmHDRI*>(main.ActiveForm());
    if (!window) {
        state.SkipWithError("the HDR file did not open");
        return;
    }
    double cpu = 0, cpuAfter = 0, longestBlock = 0;
    for (auto _ : state) {
        QElapsedTimer road;
        double cpuAtOk = 0;
        vmbench::EventLoopMeter meter;
        modal.onShow(QStringLiteral("frmTM"), [&](QDialog& d) {
            auto& dialog = static_cast<frmTM&>(d);
            dialog.optMethod_Click(method == kGlobalTone ? 1 : 0);
            cpuAtOk = processCpuSeconds();
            road.start();
            meter.start();
            dialog.btnOK_Click();
        });
        main.mnuTM_Click();
        QApplication::processEvents();  // the window's first drawing of the result
        meter.stop();
        state.SetIterationTime(road.elapsed() / 1000.0);
        cpu += processCpuSeconds() - cpuAtOk;
        longestBlock = std::max(longestBlock, double(meter.longestMs()));
        if (window->isResult != 5) state.SkipWithError("not tone-mapped");
        // What the process does once the result is shown.
        const double quietFrom = processCpuSeconds();
        QEventLoop quiet;
        QTimer::singleShot(3000, &quiet, &QEventLoop::quit);
        quiet.exec();
        cpuAfter += processCpuSeconds() - quietFrom;
        main.mnuUndoTM_Click();
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["cpu_after_s"] = cpuAfter / double(state.iterations());
    state.counters["longest_block_ms"] = longestBlock;
    window->DejaSauve = true;
    // Before the main window, as the program ends: the dialog became its child.
    vm::platform::SharedForms::destroyAll();
}
BENCHMARK(BM_ToneMappingRoad)
    ->Args({kLocalDetail, 3})
    ->Args({kGlobalTone, 3})
    ->Args({kLocalDetail, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

// HDR > Tone Mapping on a 6000 x 4000 HDR window until the dialog shows its
// first preview and takes input. Counters: cpu_s the process's CPU time,
// longest_block_ms the longest time the event loop went without turning.
void BM_ToneMappingDialogOpening(benchmark::State& state) {
    using vm::platform::testing::ScriptedMessageBoxes;
    using vm::platform::testing::ScriptedModal;
    vmbench::application();
    const CameraFiles& files = cameraFiles();
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    main.show();
    main.MDIForm_OLEDragDrop(QStringList{files.hdr});
    auto* window = qobject_cast<frmHDRI*>(main.ActiveForm());
    if (!window) {
        state.SkipWithError("the HDR file did not open");
        return;
    }
    double cpu = 0;
    int64_t longestBlock = 0;
    for (auto _ : state) {
        vmbench::EventLoopMeter meter;
        QElapsedTimer opening;
        bool previewShown = false;
        modal.onShow(QStringLiteral("frmTM"), [&](QDialog& d) {
            auto& dialog = static_cast<frmTM&>(d);
            QElapsedTimer patience;
            patience.start();
            while (dialog.lastPreview().width == 0 && patience.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            previewShown = dialog.lastPreview().width > 0;
            meter.stop();
            state.SetIterationTime(opening.elapsed() / 1000.0);
            dialog.btnCancel_Click();
        });
        const double cpuAtStart = processCpuSeconds();
        meter.start();
        opening.start();
        main.mnuTM_Click();
        cpu += processCpuSeconds() - cpuAtStart;
        longestBlock = std::max(longestBlock, meter.longestMs());
        if (!previewShown) state.SkipWithError("no preview shown");
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["longest_block_ms"] = double(longestBlock);
    window->DejaSauve = true;
    vm::platform::SharedForms::destroyAll();
}
BENCHMARK(BM_ToneMappingDialogOpening)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
