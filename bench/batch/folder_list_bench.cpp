// The batch and conversion windows following a busy source folder: 5,000
// photographs arrive while the window shows the folder, written by a shell
// of its own so that only the window's work is counted. Reports the
// process's CPU time (every thread of it, the folder tree's readers
// included) and the window thread's own from the first file until the
// list shows the last, the longest time the window's event loop went
// without turning, and how far the list was behind the disk when the last
// file had arrived; the same for a trickle of files into a full folder;
// the folder trees beside a folder above the source in which files come
// and go without pause; and one read of such a folder on its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "batch/frmBatch.h"
#include "batch/frmConvert.h"
#include "event_loop_meter.h"
#include "frame/settings_store.h"

namespace {

constexpr int kFiles = 5000;
constexpr int kGiveUpMs = 15 * 60 * 1000;  // a window that never catches up

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time of the calling thread: the window's.
double windowCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Writes the files into the working folder: all at once, or one by one
// with a pause of about 2 ms after each, as a copy from a card or a
// tethered camera brings them (some 10 to 20 seconds for all).
QStringList arrivalScript(bool oneByOne) {
    const QString pause = oneByOne ? QStringLiteral("sleep 0.002; ") : QString();
    return {QStringLiteral("-c"),
            QStringLiteral("i=0; while [ $i -lt %1 ]; do : > IMG_$i.tif; %2i=$((i+1)); done")
                .arg(kFiles)
                .arg(pause)};
}

// Runs the event loop until done() holds or the time is up; false then.
bool serveUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > limitMs) loop.quit();
    });
    look.start(20);
    loop.exec();
    return done();
}

// The folder the windows open at, as a user left it there: written before
// the windows are made, as they read it when made.
struct FolderRemembered {
    explicit FolderRemembered(const QString& dir) {
        RegistrySetting::WriteRegString(QStringLiteral("Batch"), QStringLiteral("LastSourceDir"), dir);
        RegistrySetting::WriteRegString(QStringLiteral("Batch"), QStringLiteral("LastDestDir"), dir);
        RegistrySetting::WriteRegString(QStringLiteral("BatchConversion"), QStringLiteral("LastSourceDir"),
                                        dir);
    }
};

// Both windows, showing dir as their source (and the batch's destination):
// list is the one the benchmark follows.
struct WindowsOnFolder : private FolderRemembered {
    frmBatch batch;
    frmConvert convert;
    QListWidget* list;

    WindowsOnFolder(const QString& dir, bool conversion)
        : FolderRemembered(dir), list(conversion ? convert.ficListe : batch.ficListe) {
        convert.setDestinationPath(dir);
        if (conversion) {
            convert.show();
            convert.chkConvert2HDR->setChecked(true);  // lists RAW and TIFF files
        } else {
            batch.show();
        }
    }
    ~WindowsOnFolder() { list->clear(); }  // the windows go before the folder
};

// Runs the shell's script in dir while the window serves, until the list
// shows listed files, and reports what it cost.
void measureArrivals(benchmark::State& state, const QString& dir, const QListWidget& list,
                     const QStringList& script, int listed) {
    vmbench::EventLoopMeter meter;
    QProcess shell;
    shell.setWorkingDirectory(dir);
    QElapsedTimer sinceLastFile;
    QObject::connect(&shell, &QProcess::finished, [&] { sinceLastFile.start(); });
    const double cpuBefore = cpuSeconds(), windowCpuBefore = windowCpuSeconds();
    meter.start();
    shell.start(QStringLiteral("/bin/sh"), script);
    const bool caughtUp = serveUntil(
        [&] { return shell.state() == QProcess::NotRunning && list.count() == listed; }, kGiveUpMs);
    const double cpu = cpuSeconds() - cpuBefore, windowCpu = windowCpuSeconds() - windowCpuBefore;
    meter.stop();
    if (!caughtUp) state.SkipWithError("the list never showed every file");
    state.counters["cpu_s"] = cpu;
    state.counters["window_cpu_s"] = windowCpu;
    state.counters["longest_block_ms"] = double(meter.longestMs());
    state.counters["behind_disk_ms"] = sinceLastFile.isValid() ? double(sinceLastFile.elapsed()) : -1.0;
}

// Args: window (0 batch, 1 conversion), arrival (0 all at once, 1 one by one).
void BM_FolderListFollowsArrivals(benchmark::State& state) {
    const bool conversion = state.range(0) == 1;
    const bool oneByOne = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Beside the benchmark, away from the busy temporary files: the
        // trees show, and follow, the folders above the ones chosen, and
        // both trees start at the folder the files arrive in.
        QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/arrivals-XXXXXX"));
        {
            WindowsOnFolder windows(dir.path(), conversion);
            // The folder tree settles before the files come.
            serveUntil([] { return false; }, 500);
            state.ResumeTiming();
            measureArrivals(state, dir.path(), *windows.list, arrivalScript(oneByOne), kFiles);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["files"] = kFiles;
}

BENCHMARK(BM_FolderListFollowsArrivals)
    ->ArgNames({"conversion", "one_by_one"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// A trickle into a full folder, as a tethered camera or a slow copy brings
// photographs: the folder holds 5,000 already, and 200 more arrive, one
// every 50 ms (some 10 s, longer on a busy machine). What the list costs
// should follow the 200 files, not the 5,000 nor the seconds they take.
// Args: window (0 batch, 1 conversion).
void BM_FolderListFollowsATrickle(benchmark::State& state) {
    const bool conversion = state.range(0) == 1;
    constexpr int kTrickle = 200;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/arrivals-XXXXXX"));
        for (int i = 0; i < kFiles; ++i)
            QFile(dir.filePath(QStringLiteral("IMG_%1.tif").arg(i))).open(QIODevice::WriteOnly);
        {
            WindowsOnFolder windows(dir.path(), conversion);
            serveUntil([&] { return windows.list->count() == kFiles; }, kGiveUpMs);
            serveUntil([] { return false; }, 500);  // the folder trees settle
            state.ResumeTiming();
            measureArrivals(
                state, dir.path(), *windows.list,
                {QStringLiteral("-c"),
                 QStringLiteral("i=0; while [ $i -lt %1 ]; do : > T_$i.tif; sleep 0.05; i=$((i+1)); done")
                     .arg(kTrickle)},
                kFiles + kTrickle);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["files"] = kTrickle;
}

BENCHMARK(BM_FolderListFollowsATrickle)
    ->ArgNames({"conversion"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// Files made and removed without pause beside the source folder, as a
// download folder, a tethering program or a busy temporary folder has
// them: in the source's parent (the tree shows it, with the source) or in
// its grandparent, for 20 s, while the batch window shows the source and
// the conversion window is closed. Reports the program's CPU time (the
// trees' readers included), the window thread's own, and the longest time
// the window's event loop went without turning; with no churn the same
// window for comparison. The churn is a shell of its own: 100 files made,
// then removed together, over and over.
// Args: where (0 nowhere, 1 the source's parent, 2 its grandparent).
void BM_FolderTreesBesideBusyFolder(benchmark::State& state) {
    constexpr int kChurnSeconds = 20;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/busy-XXXXXX"));
        const QString grandparent = dir.filePath(QStringLiteral("Reisen")),
                      parent = grandparent + QStringLiteral("/Tag1"), source = parent + QStringLiteral("/A");
        QDir().mkpath(source);
        for (int i = 0; i < 3; ++i) QFile(source + QStringLiteral("/IMG_%1.tif").arg(i)).open(QIODevice::WriteOnly);
        // Folders beside the ones on the path, as a disk has them.
        for (int i = 0; i < 20; ++i)
            for (const QString& folder : {grandparent, parent}) QDir(folder).mkdir(QStringLiteral("F%1").arg(i));
        const QString busy = state.range(0) == 1 ? parent : grandparent;
        {
            const FolderRemembered remembered(source);
            frmBatch batch;
            batch.show();
            serveUntil([&] { return batch.ficListe->count() == 3; }, kGiveUpMs);
            serveUntil([] { return false; }, 1000);  // the folder trees settle
            state.ResumeTiming();
            vmbench::EventLoopMeter meter;
            QProcess shell;
            shell.setWorkingDirectory(busy);
            const QString churn =
                state.range(0) == 0
                    ? QStringLiteral("sleep %1").arg(kChurnSeconds)
                    : QStringLiteral("SECONDS=0; while [ $SECONDS -lt %1 ]; do i=0; "
                                     "while [ $i -lt 100 ]; do : > churn_$i; i=$((i+1)); done; "
                                     "rm -f churn_*; done")
                          .arg(kChurnSeconds);
            const double cpuBefore = cpuSeconds(), windowCpuBefore = windowCpuSeconds();
            meter.start();
            shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), churn});
            serveUntil([&] { return shell.state() == QProcess::NotRunning; }, kGiveUpMs);
            meter.stop();
            state.counters["cpu_s"] = cpuSeconds() - cpuBefore;
            state.counters["window_cpu_s"] = windowCpuSeconds() - windowCpuBefore;
            state.counters["longest_block_ms"] = double(meter.longestMs());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FolderTreesBesideBusyFolder)
    ->ArgNames({"where"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// One read of a folder of 5,000 photographs, as the batch window's list
// reads it at each turn.
void BM_ReadFolderList(benchmark::State& state) {
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/arrivals-XXXXXX"));
    for (int i = 0; i < kFiles; ++i)
        QFile(dir.filePath(QStringLiteral("IMG_%1.tif").arg(i))).open(QIODevice::WriteOnly);
    const QStringList extensions{"jpg", "jpe", "jpeg", "tif", "tiff"};
    for (auto _ : state) benchmark::DoNotOptimize(vm::batch::filesWithExtensions(dir.path(), extensions));
    state.counters["files"] = kFiles;
}

BENCHMARK(BM_ReadFolderList)->Unit(benchmark::kMillisecond);

}  // namespace
