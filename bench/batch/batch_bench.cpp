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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
