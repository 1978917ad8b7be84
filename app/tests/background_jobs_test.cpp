// The runner every window uses for long work: the window's thread keeps
// handling messages, each worker and each step runs exactly once, a stop
// starts nothing further, errors come back to the caller, and the worker
// limit holds.
#include "platform/background_jobs.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capped_threads.h"
#include "child_process.h"
#include "child_wait.h"
#include "hang_guard.h"
#include "platform/busy.h"
#include "platform/programs.h"
#include "platform/row_bands.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "vm_startable_threads.h"
#include "vm_thread_sanitizer.h"

using namespace vm::platform;

#if !VM_THREAD_SANITIZER
// This test program's stand-in for the system's start of a thread: with
// VM_SLOW_THREAD_START set (in milliseconds), every thread it starts runs
// that much later, as on a machine too busy to give a new thread a
// processor soon. (ThreadSanitizer starts the threads itself.)
extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attributes,
                              void* (*start)(void*), void* __restrict argument) noexcept {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    static const int lateMs = [] {
        const char* late = std::getenv("VM_SLOW_THREAD_START");
        return late ? std::atoi(late) : 0;
    }();
    if (lateMs <= 0) return create(thread, attributes, start, argument);
    struct LateStart {
        void* (*start)(void*);
        void* argument;
    };
    auto* late = new LateStart{start, argument};
    const int result = create(
        thread, attributes,
        [](void* given) -> void* {
            const LateStart l = *static_cast<LateStart*>(given);
            delete static_cast<LateStart*>(given);
            std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
            return l.start(l.argument);
        },
        late);
    if (result != 0) delete late;
    return result;
}
constexpr bool kThreadStartStandIn = true;
#else
constexpr bool kThreadStartStandIn = false;
#endif

namespace {

// Every index at most once, the range respected and at most `limit` of them
// at work at the same time.
struct WorkerCheck {
    explicit WorkerCheck(int32_t indices) : runs(size_t(indices)), busy(size_t(indices)) {}
    std::vector<std::atomic<int>> runs, busy;
    std::atomic<int> atOnce{0}, mostAtOnce{0}, misuse{0};

    void enter(int32_t index) {
        if (index < 0 || index >= int32_t(busy.size()) || busy[size_t(index)].exchange(1) != 0) {
            misuse += 1;
            return;
        }
        runs[size_t(index)] += 1;
        const int now = ++atOnce;
        for (int seen = mostAtOnce.load(); now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // lets the others overlap
        --atOnce;
        busy[size_t(index)] = 0;
    }
};

}  // namespace

class BackgroundJobsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { limitWorkerThreads(kMostWorkerThreads); }

    // The window's thread runs the ticks while the work runs elsewhere (the
    // work goes on only once it has seen one), and the call returns only
    // once the work has ended.
    void runBesideUiTicksWhileTheWorkRunsAndWaitsForIt() {
        const std::thread::id ui = std::this_thread::get_id();
        std::atomic<bool> workOnOtherThread{false}, finished{false}, tickedMeanwhile{false};
        std::atomic<int> ticks{0};
        bool ticksOnUiThread = true;
        runBesideUi(
            [&] {
                workOnOtherThread = std::this_thread::get_id() != ui;
                const QDeadlineTimer guard(vmtest::kSignMs);
                while (ticks.load() == 0 && !guard.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                tickedMeanwhile = ticks.load() > 0;
                finished = true;
            },
            [&] {
                ++ticks;
                ticksOnUiThread = ticksOnUiThread && std::this_thread::get_id() == ui;
            });
        QVERIFY(finished);
        QVERIFY(workOnOtherThread);
        QVERIFY2(tickedMeanwhile, "no tick came on the windows' thread while the work ran");
        QVERIFY(ticksOnUiThread);
        // Messages posted meanwhile are handled on the way.
        bool handled = false;
        QTimer::singleShot(0, [&] { handled = true; });
        runBesideUi([] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
        QVERIFY(handled);
    }

    // A long step of three stages with a status between them and the
    // hand-over of its result at the end, while the user has a dialog open
    // over it: opened by the user while the step runs, or the step's own
    // message, which the step goes on beside. Every stage and the hand-over
    // happen while the dialog is still open.
    void aStepGoesOnToItsEndWhileADialogIsOpen_data() {
        QTest::addColumn<bool>("stepsOwnMessage");
        QTest::newRow("opened by the user") << false;
        QTest::newRow("the step's message") << true;
    }
    void aStepGoesOnToItsEndWhileADialogIsOpen() {
        QFETCH(bool, stepsOwnMessage);
        const std::thread::id ui = std::this_thread::get_id();
        std::atomic<int> stagesDone{0};
        QStringList statusShown;
        bool statusOnUi = true, handedOver = false, heldByMessage = false;
        std::atomic<bool> messageOpened{false};
        std::optional<testing::UserDialogAbove> users;
        if (!stepsOwnMessage) users.emplace([&] { return handedOver; });
        auto dialogOpen = [&] { return stepsOwnMessage ? messageOpened.load() : users->opened(); };
        const QDeadlineTimer patience(vmtest::kSignMs);
        runBesideUi([&] {
            for (int stage = 1; stage <= 3; ++stage) {
                onUiThread([&] {
                    statusShown << QStringLiteral("Stufe %1 ...").arg(stage);
                    statusOnUi = statusOnUi && std::this_thread::get_id() == ui;
                });
                if (stage == 1 && stepsOwnMessage)
                    postToUiThread(nullptr, [&] {
                        heldByMessage = testing::showDialogUntil([&] { return handedOver; }, &messageOpened);
                    });
                // The later stages begin once the dialog is open.
                while (!dialogOpen() && !patience.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the stage's work
                ++stagesDone;
            }
            onUiThread([&] { handedOver = true; });
        });
        QCOMPARE(stagesDone.load(), 3);
        QCOMPARE(statusShown, QStringList({"Stufe 1 ...", "Stufe 2 ...", "Stufe 3 ..."}));
        QVERIFY(statusOnUi);
        QVERIFY(stepsOwnMessage ? heldByMessage : users->heldWhileOpen());
    }

    // Inside a job: a call handed to the window's thread runs there, and
    // its exception comes back to the job and on to the caller; a run
    // started inside the job, or inside one of its calls, runs in place
    // without ticks; neither pumps messages, and the worker sets no cursor.
    void callsAndNestedRunsInsideAJob() {
        const std::thread::id ui = std::this_thread::get_id();
        std::thread::id job, nested, call, nestedInCall;
        int nestedTicks = 0;
        bool pumped = true, pumpedInCall = true;
        runBesideUi([&] {
            job = std::this_thread::get_id();
            runBesideUi([&] { nested = std::this_thread::get_id(); }, [&] { ++nestedTicks; });
            pumped = pumpMessages();
            BusyCursor busy;
            onUiThread([&] {
                call = std::this_thread::get_id();
                runBesideUi([&] { nestedInCall = std::this_thread::get_id(); });
                pumpedInCall = pumpMessages();
            });
        });
        QVERIFY(job != ui);
        QVERIFY(nested == job);
        QCOMPARE(nestedTicks, 0);
        QVERIFY(!pumped && !pumpedInCall);
        QVERIFY(call == ui);
        QVERIFY(nestedInCall == ui);
        QVERIFY(!QGuiApplication::overrideCursor());

        bool afterFailure = false;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runBesideUi([&] {
                                     onUiThread([] { throw std::runtime_error("call failed"); });
                                     afterFailure = true;
                                 }));
        QVERIFY(!afterFailure);
    }

    // A message handed to the window's thread without waiting runs there,
    // unless the window it belongs to has gone before its turn: a window
    // deleted meanwhile is never touched. Another thread hands it over
    // while this one waits (handling no messages), then the window goes.
    void aPostedCallRunsOnlyWhileItsWindowLives_data() {
        QTest::addColumn<QString>("context");
        QTest::addColumn<bool>("runs");
        QTest::newRow("window deleted before its turn") << "deleted" << false;
        QTest::newRow("window that stays") << "stays" << true;
        QTest::newRow("no window") << "none" << true;
    }
    void aPostedCallRunsOnlyWhileItsWindowLives() {
        QFETCH(QString, context);
        QFETCH(bool, runs);
        jobCallsReceiver();  // made on this thread, as by a job's start
        auto window = std::make_unique<QWidget>();
        QObject* bound = context == "none" ? nullptr : window.get();
        const std::thread::id ui = std::this_thread::get_id();
        bool ran = false, ranOnUi = false, turnPassed = false;
        // It only hands the messages over: nothing of it waits for this thread.
        std::thread([&] {
            postToUiThread(bound, [&] {
                ran = true;
                ranOnUi = std::this_thread::get_id() == ui;
            });
            postToUiThread(nullptr, [&] { turnPassed = true; });
        }).join();
        if (context == "deleted") window.reset();
        VM_WAIT_FOR(turnPassed, vmtest::kSignMs, "the call posted last never ran on the windows' thread");
        QCOMPARE(ran, runs);
        if (runs) QVERIFY(ranOnUi);
    }

    // The application ends (every event loop with it) while a job runs: the
    // job's calls and the program it waits for are still served, and the
    // wait ends with the job. In a process of its own, which ends so.
    void aJobRunsToItsEndWhenTheApplicationEnds() {
        VM_SKIP_WITHOUT_QPROCESS();
        if (qEnvironmentVariableIsSet("VM_ENDING_CHILD")) {
            int calls = 0, code = -1;
            runBesideUi([&] {
                onUiThread([] { QCoreApplication::exit(0); });
                onUiThread([&] { ++calls; });
                code = QtPrograms().runAndWait("/bin/sh", {"-c", "exit 4"}).exitCode;
                onUiThread([&] { ++calls; });
            });
            QCOMPARE(calls, 2);
            QCOMPARE(code, 4);
            return;
        }
        QProcess child;
        vmtest::endingWithTest(child);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VM_ENDING_CHILD", "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"aJobRunsToItsEndWhenTheApplicationEnds"});
        QVERIFY(child.waitForStarted(vmtest::kHangGuardMs));
        VM_CHILD_WAITED(vmtest::finished(child), "the ended application still waits for its job");
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
    }

    void runBesideUiThrowsTheWorksErrorAgainAndStaysUsable() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runBesideUi([] { throw std::runtime_error("failed"); }));
        int value = 0;
        runBesideUi([&] { value = 7; });
        QCOMPARE(value, 7);
    }

    // Started work runs on a worker while the window's thread goes on with
    // its own (its calls to the window's thread run meanwhile); finish()
    // returns once it has ended and throws its error again, once. From a
    // job's worker, finish() collects it too (running it there when no
    // other worker has started it).
    void startedWorkRunsBesideAndIsCollectedLater() {
        const std::thread::id ui = std::this_thread::get_id();
        std::atomic<bool> called{false}, onOtherThread{false}, mayEnd{false};
        StartedWork work([&] {
            onOtherThread = std::this_thread::get_id() != ui;
            onUiThread([&] { called = true; });
            const QDeadlineTimer guard(vmtest::kSignMs);
            while (!mayEnd.load() && !guard.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // Not collected yet.
        VM_WAIT_FOR(called.load(), vmtest::kSignMs,
                    "the started work's call never ran on the windows' thread");
        mayEnd = true;
        work.finish();
        QVERIFY(onOtherThread);

        StartedWork failing([] { throw std::runtime_error("failed"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.finish());
        failing.finish();  // told once

        int ranOn = 0;
        runBesideUi([&] {
            std::optional<StartedWork> late;
            onWorkerThreads(1, [&](int32_t, int32_t) {
                late.emplace([&] { ranOn = 1; });
                late->finish();
            });
        });
        QCOMPARE(ranOn, 1);
    }

    // Work collected while a worker runs it: the window's thread finds it
    // started, waits for its end and then goes on. The signs between the
    // two threads are relaxed and order nothing, so the worker's touches of
    // the work's state reach the window's thread only through the state's
    // own lock, and ThreadSanitizer reports a touch without it every time.
    void startedWorkIsCollectedWhileAWorkerRunsIt() {
        const std::thread::id ui = std::this_thread::get_id();
        std::atomic<bool> started{false}, mayEnd{false}, onWorker{false};
        StartedWork work([&] {
            onWorker.store(std::this_thread::get_id() != ui, std::memory_order_relaxed);
            started.store(true, std::memory_order_relaxed);
            const QDeadlineTimer guard(vmtest::kHangGuardMs);
            while (!mayEnd.load(std::memory_order_relaxed) && !guard.hasExpired()) std::this_thread::yield();
        });
        const QDeadlineTimer patience(vmtest::kHangGuardMs);
        while (!started.load(std::memory_order_relaxed) && !patience.hasExpired()) std::this_thread::yield();
        QVERIFY2(started.load(std::memory_order_relaxed), "no worker started the work");
        mayEnd.store(true, std::memory_order_relaxed);
        work.finish();
        QVERIFY(onWorker.load(std::memory_order_relaxed));
    }

    // Each worker once, no two at once under the same index, and never more
    // than the limit or the items allow; an error reaches the caller only
    // once every worker has ended.
    void onWorkerThreadsRunsEachWorkerOnceWithinTheLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("items");
        QTest::newRow("all, many items") << kMostWorkerThreads << 1000;
        QTest::newRow("two") << 2 << 1000;
        QTest::newRow("one") << 1 << 1000;
        QTest::newRow("fewer items than threads") << kMostWorkerThreads << 3;
        QTest::newRow("no items") << kMostWorkerThreads << 0;
    }
    void onWorkerThreadsRunsEachWorkerOnceWithinTheLimit() {
        QFETCH(int, limit);
        QFETCH(int, items);
        limitWorkerThreads(unsigned(limit));
        WorkerCheck check(kMostWorkerThreads);
        std::atomic<int32_t> announced{-1};
        onWorkerThreads(items, [&](int32_t worker, int32_t workers) {
            announced = workers;
            check.enter(worker);
        });
        const int32_t workers = announced.load();
        QVERIFY(workers >= 1);
        QVERIFY(workers <= limit);
        QVERIFY(workers <= std::max(items, 1));
        QCOMPARE(check.misuse.load(), 0);
        for (int32_t w = 0; w < kMostWorkerThreads; ++w)
            QCOMPARE(check.runs[size_t(w)].load(), w < workers ? 1 : 0);
        QVERIFY(check.mostAtOnce.load() <= limit);
    }

    void onWorkerThreadsThrowsAfterEveryWorkerHasEnded() {
        std::atomic<int> ended{0};
        std::atomic<int32_t> count{0};
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, onWorkerThreads(100, [&](int32_t worker, int32_t workers) {
                count = workers;
                std::this_thread::sleep_for(std::chrono::milliseconds(worker == 0 ? 0 : 20));
                ++ended;
                if (worker == 0) throw std::runtime_error("worker failed");
            }));
        QCOMPARE(ended.load(), count.load());
    }

    // Steps inside runBesideUi, on worker indices that are in range and
    // never shared at once; progress on the window's thread; a stop halfway
    // starts nothing further; an error stops the rest and reaches the caller.
    void runStepsBesideUiDoesEachStepOnceAndStopsOnRequest() {
        const std::thread::id ui = std::this_thread::get_id();
        for (const int limit : {1, 3, int(kMostWorkerThreads)}) {
            limitWorkerThreads(unsigned(limit));
            const int32_t steps = 40;
            WorkerCheck check(kMostWorkerThreads);
            std::vector<std::atomic<int>> done(steps);
            bool progressOnUi = true;
            int32_t lastProgress = -1;
            const std::atomic<bool> never{false};
            const int32_t finished = runStepsBesideUi(
                steps,
                [&](int32_t step, int32_t worker) {
                    done[size_t(step)] += 1;
                    check.enter(worker);
                },
                never,
                [&](int32_t stepsDone) {
                    progressOnUi = progressOnUi && std::this_thread::get_id() == ui;
                    lastProgress = stepsDone;
                });
            QCOMPARE(finished, steps);
            QCOMPARE(lastProgress, steps);
            QVERIFY(progressOnUi);
            QCOMPARE(check.misuse.load(), 0);
            QVERIFY(check.mostAtOnce.load() <= limit);
            for (int32_t s = 0; s < steps; ++s) QCOMPARE(done[size_t(s)].load(), 1);
        }

        limitWorkerThreads(2);
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        const int32_t stopped = runRowsBesideUi(1000,
                                                [&](int32_t row) {
                                                    ++started;
                                                    if (row == 10) stop = true;
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                                },
                                                stop, {});
        QVERIFY(stopped < 1000);
        QCOMPARE(started.load(), stopped);

        stop = false;
        std::atomic<int> afterFailure{0};
        std::atomic<bool> failedOnce{false};
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            runStepsBesideUi(1000,
                             [&](int32_t step, int32_t) {
                                 if (failedOnce) ++afterFailure;
                                 if (step == 5) {
                                     failedOnce = true;
                                     throw std::runtime_error("step failed");
                                 }
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             },
                             stop, {}));
        QVERIFY(afterFailure.load() < 10);  // the workers busy when it failed, no more
    }

    // Under a cap on the threads the system lets the program start, the
    // runner works on the threads it could get: with none beside the
    // window's own, every run works on the window's thread after one German
    // message; either way every row runs exactly once. The cap needs another
    // user's id: the test runs itself so, or is skipped.
    void runsOnTheThreadsTheSystemGives() {
        // ThreadSanitizer's own thread, and the symbolizer it starts, count
        // against the cap too.
        if (vmtest::kThreadSanitizer) QSKIP("ThreadSanitizer needs threads and a process beyond the cap");
        if (qEnvironmentVariableIsSet("VM_CAPPED_CHILD")) {
            runUnderTheCap(qEnvironmentVariable("VM_CAPPED_CHILD") == QLatin1String("some"));
            return;
        }
        // The test's own thread and its watchdog's, then none or five more.
        struct Cap {
            int threads;
            const char* workers;
        };
        for (const Cap cap : {Cap{2, "none"}, Cap{7, "some"}}) {
            const vmtest::CappedRun child = vmtest::runWithThreadCap(
                {QCoreApplication::applicationFilePath().toStdString(), "runsOnTheThreadsTheSystemGives"},
                cap.threads, {std::string("VM_CAPPED_CHILD=") + cap.workers});
            VM_CHILD_WAITED(child.waited, "the program under the cap did not end");
            if (!child.ran) QSKIP("taking another user's id needs root");
            QVERIFY2(child.status == 0, child.output.c_str());
        }
    }

    // A machine too busy to give the worker threads a processor soon starts
    // them late (here each 1.5 s late): that is no refusal of threads. The
    // program gets one worker per processor, and the work runs beside the
    // windows, without the message that the system allows no threads.
    void aSlowStartOfTheWorkersIsNoRefusal() {
        if (qEnvironmentVariableIsSet("VM_SLOW_THREAD_START")) {
            startsLate();
            return;
        }
        if (!kThreadStartStandIn) QSKIP("ThreadSanitizer starts the threads itself");
        VM_SKIP_WITHOUT_QPROCESS();
        QProcess child;
        vmtest::endingWithTest(child);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VM_SLOW_THREAD_START", "1500");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"aSlowStartOfTheWorkersIsNoRefusal"});
        QVERIFY(child.waitForStarted(vmtest::kHangGuardMs));
        VM_CHILD_WAITED(vmtest::finished(child), "the slowly started program did not end");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
    }

private:
    void startsLate() {
        cpu_set_t set;
        CPU_ZERO(&set);
        QCOMPARE(sched_getaffinity(0, sizeof set, &set), 0);
        const int32_t processors = CPU_COUNT(&set);
        if (vm::startableThreads(processors + 2) < processors + 2)
            QSKIP("the system limits this user's threads");
        testing::ScriptedMessageBoxes boxes;
        QCOMPARE(reserveWorkerThreads(), processors);
        const std::thread::id ui = std::this_thread::get_id();
        std::atomic<bool> elsewhere{false};
        runBesideUi([&] { elsewhere = std::this_thread::get_id() != ui; });
        QVERIFY(elsewhere.load());
        QCOMPARE(boxes.shown.size(), 0);
    }

    void runUnderTheCap(bool someWorkers) {
        testing::ScriptedMessageBoxes boxes;
        const int32_t workers = reserveWorkerThreads();
        QCOMPARE(workers > 0, someWorkers);
        const std::thread::id ui = std::this_thread::get_id();
        constexpr int32_t kRows = 300;
        std::vector<std::atomic<int>> rows(kRows);
        for (int run = 1; run <= 2; ++run) {
            std::atomic<bool> elsewhere{false}, stop{false};
            runBesideUi([&] { elsewhere = std::this_thread::get_id() != ui; });
            QCOMPARE(elsewhere.load(), workers > 0);
            QCOMPARE(runRowsBesideUi(kRows, [&](int32_t row) { ++rows[size_t(row)]; }, stop, {}), kRows);
            forRowBands(kRows, [&](int32_t first, int32_t count) {
                for (int32_t row = first; row < first + count; ++row) ++rows[size_t(row)];
            });
            for (const std::atomic<int>& row : rows) QCOMPARE(row.load(), 2 * run);
        }
        QCOMPARE(boxes.shown.size(), workers == 0 ? 1 : 0);
        if (workers == 0)
            QCOMPARE(
                boxes.shown[0].text,
                QStringLiteral("Das System erlaubt diesem Programm keine weiteren Threads. Die Berechnung "
                               "läuft deshalb ohne Hintergrund-Thread; bis sie beendet ist, reagieren die "
                               "Fenster nicht."));
    }
};

QTEST_MAIN(BackgroundJobsTest)
#include "background_jobs_test.moc"
