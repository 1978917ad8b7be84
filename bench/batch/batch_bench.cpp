// A whole batch run through the batch window, as a photographer starts it:
// folders of generated JPEG brackets merged to HDR, tone-mapped with Local
// Detail and blended automatically. Reports the wall time per run and the
// process's peak resident memory, which must stay bounded by one set however
// many sets the folder holds. One camera-size set (3 x 6000 x 4000) is timed
// with the process's CPU time, the longest time the window's event loop went
// without turning, and the library calls of the same steps on their own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric25Lib3.h"
#include "Velumetric_jpg.h"
#include "batch/frmBatch.h"
#include "batch/frmConvert.h"
#include "event_loop_meter.h"
#include "platform/message_box.h"
#include "tonemap/tone_runs.h"

namespace {

// Answers every box with its first button, so a run never waits.
class QuietBoxes : public vm::platform::MessageBoxes {
public:
    vm::platform::MsgAnswer show(QWidget*, const QString&, const QString&, vm::platform::MsgIcon,
                                 vm::platform::MsgButtons) override {
        return vm::platform::MsgAnswer::Yes;
    }
};

// The frame k (0: darkest) of set s: a width x height scene with smooth
// light and fine detail at 1/64, 1/16 and 1/4 s.
constexpr int kDenominators[] = {64, 16, 4};

void renderFrame(int s, int k, int width, int height, uint8_t* pixels) {
    const double t = 1.0 / kDenominators[k];
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const double radiance = std::pow(2.0, 6.0 * x / width) * (1.0 + 0.3 * std::sin(y * 0.05 + s)) *
                                    (1.0 + 0.1 * ((x ^ y) & 7) / 7.0);
            for (int c = 0; c < 3; ++c) {
                const double v = std::min(1.0, radiance * t * (1.0 - 0.15 * c));
                row[x * 3 + c] = uint8_t(std::lround(255.0 * std::pow(v, 1.0 / 2.2)));
            }
        }
    }
}

// sets brackets of three JPEGs (two stops apart, exposure times in EXIF).
void writeBrackets(const QString& folder, int sets, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    int number = 1;
    for (int s = 0; s < sets; ++s) {
        for (int k = 0; k < 3; ++k) {
            const int denominator = kDenominators[k];
            renderFrame(s, k, width, height, pixels.data());
            int32_t info[VM_INFO_SLOTS] = {width, height, 3, 8, 300, 300, 0};
            int32_t exif[VM_EXIF_SLOTS] = {};
            exif[VM_EXIF_EXPTIME_NUM] = 1;
            exif[VM_EXIF_EXPTIME_DEN] = denominator;
            exif[VM_EXIF_FNUMBER_NUM] = 8;
            exif[VM_EXIF_FNUMBER_DEN] = 1;
            exif[VM_EXIF_ISO] = 100;
            const QString path =
                folder + QStringLiteral("/IMG_%1.jpg").arg(number++, 4, 10, QLatin1Char('0'));
            VMwritejpg(path.toLocal8Bit().constData(), 95, info, width * 3, nullptr, exif, pixels.data());
        }
    }
}

double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Args: number of sets, megapixels per image.
void BM_BatchRun(benchmark::State& state) {
    const int sets = int(state.range(0));
    const int megapixels = int(state.range(1));
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    const int height = megapixels * 1000000 / width;
    QTemporaryDir dir;
    writeBrackets(dir.path(), sets, width, height);
    QuietBoxes boxes;
    vm::platform::Installed<vm::platform::MessageBoxes> quiet(boxes);
    frmBatch batch;
    batch.show();
    batch.setSourcePath(dir.path());
    batch.chkGenerateHDR->setChecked(true);
    batch.chkTM1->setChecked(true);
    batch.chkAuto->setChecked(true);
    const double before = peakRssMegabytes();
    for (auto _ : state) {
        batch.btnOK_Click();
        state.PauseTiming();
        if (batch.runValues.GroupsDone != sets || batch.runValues.Failures != 0)
            state.SkipWithError("the run did not process every set");
        for (const QString& results : QDir(dir.path()).entryList({"VelumetricResults*"}, QDir::Dirs))
            QDir(dir.filePath(results)).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = peakRssMegabytes();
    state.counters["peak_rss_before_run_MB"] = before;
    state.counters["sets"] = sets;
}

BENCHMARK(BM_BatchRun)
    ->Args({10, 6})  // ten brackets of 3 x 6 megapixels
    ->Args({1, 6})   // one set: the memory a run needs
    ->Args({24, 6})  // many sets: must need no more
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The steps of one camera-size set (Args: 0 alignment, HDR and Local
// Detail; 1 alignment, the three quick blends, HDR and both tone mappings).
void chooseSetSteps(frmBatch& batch, bool everything) {
    batch.chkAlign->setChecked(true);
    batch.chkGenerateHDR->setChecked(true);
    batch.chkTM1->setChecked(true);
    batch.chkTM2->setChecked(everything);
    batch.chkAverage->setChecked(everything);
    batch.chkAdjust->setChecked(everything);
    batch.chkAuto->setChecked(everything);
}

constexpr int kCameraWidth = 6000, kCameraHeight = 4000;

void BM_BatchCameraSet(benchmark::State& state) {
    QTemporaryDir dir;
    writeBrackets(dir.path(), 1, kCameraWidth, kCameraHeight);
    QuietBoxes boxes;
    vm::platform::Installed<vm::platform::MessageBoxes> quiet(boxes);
    frmBatch batch;
    batch.show();
    batch.setSourcePath(dir.path());
    chooseSetSteps(batch, state.range(0) != 0);
    double longest = 0;
    for (auto _ : state) {
        vmbench::EventLoopMeter watch;
        watch.start();
        batch.btnOK_Click();
        watch.stop();
        longest = std::max(longest, double(watch.longestMs()));
        state.PauseTiming();
        if (batch.runValues.GroupsDone != 1 || batch.runValues.Failures != 0)
            state.SkipWithError("the set was not processed");
        for (const QString& results : QDir(dir.path()).entryList({"VelumetricResults*"}, QDir::Dirs))
            QDir(dir.filePath(results)).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_BatchCameraSet)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// The same set's library work alone, from decoded frames in memory to the
// results in memory: alignment, the blends, the merge and the tone mappings
// (the files' decoding and coding are not in it).
void BM_BatchCameraSetKernels(benchmark::State& state) {
    const bool everything = state.range(0) != 0;
    const int w = kCameraWidth, h = kCameraHeight, K = 3;
    const size_t frameBytes = size_t(w) * h * 3;
    std::vector<uint8_t> frames(frameBytes * K);
    for (int k = 0; k < K; ++k) renderFrame(0, k, w, h, frames.data() + frameBytes * k);
    std::vector<float> rows(size_t(K) * VM_ROW_SLOTS + 1, 0.0f);
    for (int k = 0; k < K; ++k) {
        rows[size_t(k) * VM_ROW_SLOTS + VM_ROW_EXPTIME_NUM] = 1;
        rows[size_t(k) * VM_ROW_SLOTS + VM_ROW_EXPTIME_DEN] = float(kDenominators[k]);
        rows[size_t(k) * VM_ROW_SLOTS + VM_ROW_FNUMBER_NUM] = 8;
        rows[size_t(k) * VM_ROW_SLOTS + VM_ROW_FNUMBER_DEN] = 1;
        rows[size_t(k) * VM_ROW_SLOTS + VM_ROW_ISO] = 100;
    }
    get_ev(K, rows.data());
    std::vector<float> factors(rows.begin(), rows.begin() + K);
    std::unique_ptr<uint8_t[]> stack(new uint8_t[frameBytes * K + 1]);
    std::unique_ptr<uint8_t[]> result(new uint8_t[frameBytes + 1]);
    std::unique_ptr<uint8_t[]> rgbe(new uint8_t[size_t(w) * h * 4 + 1]);
    std::vector<float> curve(256, 0.0f);
    const vm::tonemap::ToneTables tables = vm::tonemap::makeToneTables(vm::tonemap::kRgbeSource, 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(frames.begin(), frames.end(), stack.get());
        state.ResumeTiming();
        std::array<int32_t, 3> size{0, 0, 0};
        int32_t aw = w, ah = h;
        if (align(K, w, h, 3, 8, size.data(), stack.get()) > 0) aw = size[0], ah = size[1];
        if (everything) {
            moyenne(K, aw, ah, 3 * aw, 3, 8, stack.get(), result.get());
            gqv2(0.0f, 2, K, aw, ah, 3 * aw, 3, stack.get(), result.get());
            hsauto(K, aw, ah, 3 * aw, 8, 3, stack.get(), result.get());
            state.PauseTiming();  // the automatic blend worked in the stack: the set is read again
            std::copy(frames.begin(), frames.end(), stack.get());
            state.ResumeTiming();
            align(K, w, h, 3, 8, size.data(), stack.get());
        }
        std::array<float, VM_STATS_SLOTS> stats{};
        rgbe[0] = 0;
        if (calc_hdr(1, K, aw, ah, 3, 8, 0, curve.data(), 1.0f, factors.data(), stack.get(), stats.data(),
                     rgbe.get()) <= 0)
            state.SkipWithError("merge failed");
        using namespace vm::tonemap;
        for (int32_t method : {kLocalDetail, kGlobalTone}) {
            if (method == kGlobalTone && !everything) continue;
            ToneJob job;
            job.method = method;
            job.controls = defaultControls(method, kRgbeSource, ToneControls());
            job.snapshot = snapshotFromControls(method, job.controls);
            const ToneSource hdr{kRgbeSource, aw, ah, 3, rgbe.get(), int64_t(aw) * ah * 4};
            LogMean mean;
            std::vector<uint8_t> toneMapped;
            if (!runFullSize(hdr, tables, job, mean, toneMapped).ok())
                state.SkipWithError("tone mapping failed");
            benchmark::DoNotOptimize(toneMapped.data());
        }
    }
}
BENCHMARK(BM_BatchCameraSetKernels)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// A folder of count HDR files of megapixels each (3 : 4), a scene of eight
// stops with texture, each file a little brighter than the one before.
void writeHdrFolder(const QString& folder, int count, int megapixels) {
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 4.0 / 3.0)));
    const int height = megapixels * 1000000 / width;
    std::vector<uint8_t> rgbe(size_t(width) * height * 4);
    for (int n = 0; n < count; ++n) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = rgbe.data() + size_t(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                const double base =
                    std::exp2(8.0 * x / width - 4.0 + n * 0.1) * (1.0 + 0.3 * std::sin(x * 0.05 + y * 0.03));
                const double c[3] = {base * (0.8 + 0.2 * std::sin(y * 0.01)), base,
                                     base * (1.2 - 0.4 * double(y) / height)};
                int e = 0;
                const double m = std::max(c[0], std::max(c[1], c[2]));
                std::frexp(m, &e);
                for (int k = 0; k < 3; ++k) row[k * width + x] = uint8_t(std::ldexp(c[k], 8 - e));
                row[3 * width + x] = uint8_t(e + VM_RGBE_EXPONENT_BIAS);
            }
        }
        const int32_t exif[VM_EXIF_SLOTS] = {};
        const QString path = folder + QStringLiteral("/IMG_%1.hdr").arg(n + 1, 4, 10, QLatin1Char('0'));
        vm_io_rgbe_write(path.toLocal8Bit().constData(), width, height, exif, 0, rgbe.data());
    }
}

// Args: files, megapixels, programs at once (0: one per usable core).
void BM_ConversionToneMapping(benchmark::State& state) {
    const int files = int(state.range(0));
    QTemporaryDir dir;
    writeHdrFolder(dir.path(), files, int(state.range(1)));
    QuietBoxes boxes;
    vm::platform::Installed<vm::platform::MessageBoxes> quiet(boxes);
    frmConvert convert;
    convert.tonemapProgramPath = QStringLiteral(VM_TONEMAP_PROGRAM);
    convert.programsAtOnceLimit = int(state.range(2));
    convert.show();
    convert.setSourcePath(dir.path());
    convert.chkTM->setChecked(true);
    convert.chkTM1->setChecked(true);
    for (auto _ : state) {
        convert.btnOK_Click();
        state.PauseTiming();
        const QString expected = QString::number(files) + QStringLiteral(" Dateien verarbeitet. 0 Fehler");
        if (!convert.progressLog().text().contains(expected))
            state.SkipWithError("not every file was tone-mapped");
        for (const QString& results : QDir(dir.path()).entryList({"VelumetricConversions*"}, QDir::Dirs))
            QDir(dir.filePath(results)).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["files"] = files;
}

BENCHMARK(BM_ConversionToneMapping)
    ->Args({8, 12, 1})  // eight files of 12 megapixels, one program at a time
    ->Args({8, 12, 0})  // the same, one program per usable core
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
