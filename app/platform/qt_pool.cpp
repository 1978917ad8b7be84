#include "qt_pool.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <memory>

#include "vm_startable_threads.h"

namespace vm::platform {

namespace {

// Threads left for Qt's later ones (file dialogs, folder models) when not
// all the pool would like can start; the program's own workers have
// already taken theirs.
constexpr int kLeftForLaterThreads = 2;

// A thread that could start arrives within this time; one that could not never does.
constexpr int kMillisecondsToArrive = 2000;

}  // namespace

int keepQtPoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int wanted = pool->maxThreadCount();
    const int free = vm::startableThreads(wanted + kLeftForLaterThreads);
    const int pooled = free >= wanted + kLeftForLaterThreads
                           ? wanted
                           : std::clamp(free - kLeftForLaterThreads, std::min(free, 1), wanted);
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
