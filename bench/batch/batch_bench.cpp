// A whole batch run through the batch window, as a photographer starts it:
// folders of generated JPEG brackets merged to HDR, tone-mapped with Local
// Detail and blended automatically. Reports the wall time per run and the
// process's peak resident memory, which must stay bounded by one set however
// many sets the folder holds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "batch/frmBatch.h"
#include "batch/frmConvert.h"
#include "platform/message_box.h"

namespace {

// Answers every box with its first button, so a run never waits.
class QuietBoxes : public vm::platform::MessageBoxes {
public:
    vm::platform::MsgAnswer show(QWidget*, const QString&, const QString&, vm::platform::MsgIcon,
                                 vm::platform::MsgButtons) override {
        return vm::platform::MsgAnswer::Yes;
    }
};

// sets brackets of three JPEGs (two stops apart, exposure times in EXIF) of
// a width x height scene with smooth light and fine detail.
void writeBrackets(const QString& folder, int sets, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    int number = 1;
    for (int s = 0; s < sets; ++s) {
        for (int denominator : {64, 16, 4}) {
            const double t = 1.0 / denominator;
            for (int y = 0; y < height; ++y) {
                uint8_t* row = pixels.data() + size_t(y) * width * 3;
                for (int x = 0; x < width; ++x) {
                    const double radiance = std::pow(2.0, 6.0 * x / width) *
                                            (1.0 + 0.3 * std::sin(y * 0.05 + s)) *
                                            (1.0 + 0.1 * ((x ^ y) & 7) / 7.0);
                    for (int c = 0; c < 3; ++c) {
                        const double v = std::min(1.0, radiance * t * (1.0 - 0.15 * c));
                        row[x * 3 + c] = uint8_t(std::lround(255.0 * std::pow(v, 1.0 / 2.2)));
                    }
                }
            }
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
