#include "background_jobs.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace vm::platform {

namespace {

constexpr int kTickMilliseconds = 50;
std::atomic<unsigned> mostThreads{unsigned(kMostWorkerThreads)};

}  // namespace

void runBesideUi(const std::function<void()>& work, const std::function<void()>& tick) {
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(kTickMilliseconds);
    if (tick) {
        QObject::connect(&timer, &QTimer::timeout, &loop, [&tick] { tick(); });
        timer.start();
    }
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so a loop that has not started yet still sees it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    timer.stop();
    if (failure) std::rethrow_exception(failure);
}

void onWorkerThreads(int32_t items, const std::function<void(int32_t worker, int32_t workers)>& work) {
    const int32_t workers = int32_t(std::clamp<unsigned>(
        std::min(std::thread::hardware_concurrency(), mostThreads.load()), 1u, unsigned(std::max(items, 1))));
    std::vector<std::thread> helpers;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto worker = [&](int32_t index) {
        try {
            work(index, workers);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    for (int32_t t = 1; t < workers; ++t) helpers.emplace_back(worker, t);
    worker(0);
    for (std::thread& h : helpers) h.join();
    if (failure) std::rethrow_exception(failure);
}

void limitWorkerThreads(unsigned most) {
    mostThreads = std::clamp(most, 1u, unsigned(kMostWorkerThreads));
}

int32_t runStepsBesideUi(int32_t steps, const std::function<void(int32_t step, int32_t worker)>& doStep,
                         const std::atomic<bool>& stop,
                         const std::function<void(int32_t stepsDone)>& progress) {
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done{0};
    std::atomic<bool> failed{false};
    runBesideUi(
        [&] {
            onWorkerThreads(steps, [&](int32_t worker, int32_t) {
                try {
                    for (;;) {
                        if (stop.load() || failed.load()) return;
                        const int32_t step = next.fetch_add(1);
                        if (step >= steps) return;
                        doStep(step, worker);
                        done.fetch_add(1);
                    }
                } catch (...) {
                    failed = true;  // the other threads start no further step
                    throw;
                }
            });
        },
        [&] {
            if (progress) progress(done.load());
        });
    if (progress) progress(done.load());
    return done.load();
}

int32_t runRowsBesideUi(int32_t rows, const std::function<void(int32_t row)>& doRow,
                        const std::atomic<bool>& stop,
                        const std::function<void(int32_t rowsDone)>& progress) {
    return runStepsBesideUi(
        rows, [&doRow](int32_t row, int32_t) { doRow(row); }, stop, progress);
}

}  // namespace vm::platform
