#include "qt_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <vector>

namespace vm::platform {

namespace {

// Threads left for the program's own work (jobs beside the windows) when
// not all the pool would like can start.
constexpr int kLeftForOwnWork = 2;

// A thread that could start arrives within this time; one that could not never does.
constexpr int kMillisecondsToArrive = 2000;

void* waitForEndOfFile(void* fd) {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(int(reinterpret_cast<intptr_t>(fd)), &byte, 1);
    return nullptr;
}

// How many threads can run at the same time now, counted up to most.
int threadsThatCanStart(int most) {
    int gate[2];
    if (::pipe(gate) != 0) return 0;
    std::vector<pthread_t> started;
    for (int i = 0; i < most; ++i) {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, waitForEndOfFile,
                             reinterpret_cast<void*>(intptr_t(gate[0]))) != 0)
            break;
        started.push_back(thread);
    }
    ::close(gate[1]);  // the end of the pipe lets them all go
    for (pthread_t thread : started) ::pthread_join(thread, nullptr);
    ::close(gate[0]);
    return int(started.size());
}

}  // namespace

int keepQtPoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int wanted = pool->maxThreadCount();
    const int free = threadsThatCanStart(wanted + kLeftForOwnWork);
    const int pooled = free >= wanted + kLeftForOwnWork
                           ? wanted
                           : std::clamp(free - kLeftForOwnWork, std::min(free, 1), wanted);
    if (pooled == 0) return 0;
    pool->setMaxThreadCount(pooled);
    pool->setExpiryTimeout(-1);  // a thread ended when idle would have to start again
    struct Gate {
        QSemaphore arrived, leave;
    };
    // Shared with the work: a piece Qt runs late must not find it gone.
    const auto gate = std::make_shared<Gate>();
    // Each piece holds its thread until all are started, so each needs a thread of its own.
    for (int i = 0; i < pooled; ++i)
        pool->start([gate] {
            gate->arrived.release();
            gate->leave.acquire();
        });
    const QDeadlineTimer deadline(kMillisecondsToArrive);
    int started = 0;
    while (started < pooled && gate->arrived.tryAcquire(1, int(deadline.remainingTime()))) ++started;
    gate->leave.release(pooled);
    return started;
}

}  // namespace vm::platform
