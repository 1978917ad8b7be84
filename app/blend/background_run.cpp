/*
 * Runs a piece of work on a worker thread while a local Qt event loop keeps the UI responsive,
 * with an optional tick every 50 ms. An exception from the worker is rethrown on the calling
 * thread after the join. runRowsBesideUi is built on it: up to eight threads pull row indices from
 * a shared counter. They stop on the stop flag or the first failure, and progress gets the rows
 * done at each tick and once at the end.
 */
#include "background_run.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace vm::blend {

namespace {

constexpr int kTickMilliseconds = 50;
constexpr unsigned kMostRowThreads = 8;

}  // namespace

void runBesideUi(const std::function<void()>& work, const std::function<void()>& tick) {
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(kTickMilliseconds);
    // Without a tick the timer is never started.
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
    // The worker is joined only after the loop has returned, and before the locals it uses by
    // reference go away.
    worker.join();
    timer.stop();
    if (failure) std::rethrow_exception(failure);
}

int32_t runRowsBesideUi(int32_t rows, const std::function<void(int32_t row)>& doRow,
                        const std::atomic<bool>& stop,
                        const std::function<void(int32_t rowsDone)>& progress) {
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done{0};
    // Hardware concurrency is clamped to the range 1..min(8, rows), so a report of 0 gives one
    // thread. For example, 16 cores and 5 rows give 5 threads.
    const unsigned threads =
        std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u,
                             std::min<unsigned>(kMostRowThreads, unsigned(std::max(rows, 1))));
    runBesideUi(
        [&] {
            std::vector<std::thread> helpers;
            std::exception_ptr failure;
            std::atomic<bool> failed{false};
            auto rowsOfOneThread = [&] {
                try {
                    for (;;) {
                        if (stop.load() || failed.load()) return;
                        // fetch_add hands each row to exactly one thread.
                        const int32_t row = next.fetch_add(1);
                        if (row >= rows) return;
                        doRow(row);
                        done.fetch_add(1);
                    }
                } catch (...) {
                    // Only the first exception is kept, and failed stops the other threads before
                    // their next row.
                    if (!failed.exchange(true)) failure = std::current_exception();
                }
            };
            for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(rowsOfOneThread);
            // The thread running the work also takes rows, which is why the loop above starts
            // helpers from 1.
            rowsOfOneThread();
            for (std::thread& h : helpers) h.join();
            if (failure) std::rethrow_exception(failure);
        },
        [&] {
            if (progress) progress(done.load());
        });
    // A last report after all threads finish, since the last tick can come before the final rows.
    if (progress) progress(done.load());
    // When stop was set this is less than rows; a failure rethrows instead of returning.
    return done.load();
}

}  // namespace vm::blend
