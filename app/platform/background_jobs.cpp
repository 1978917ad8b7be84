#include "background_jobs.h"

#include <sched.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "message_box.h"
#include "vm_thread_sanitizer.h"
#include "vm_worker_threads.h"

namespace vm::platform {

namespace {

constexpr int kTickMilliseconds = 50;
std::atomic<unsigned> mostThreads{unsigned(kMostWorkerThreads)};

// The processors this process may run on, not all the machine has.
int32_t usableProcessors() {
    static const int32_t count = [] {
        int n = 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
        if (n <= 0) n = int(std::thread::hardware_concurrency());
        return std::max(n, 1);
    }();
    return count;
}

// Threads the system may refuse to Qt's own later (D-Bus, file dialogs)
// when it limits them.
constexpr int32_t kSpareThreads = 2;

// The worker threads a run may use: reserved ones, at most kMostWorkerThreads.
int32_t workerThreads() {
    return std::min(reserveWorkerThreads(), kMostWorkerThreads);
}

// Every job runs in this arena on oneTBB's threads, plus a slot kept for a
// thread from outside, so a window's thread that runs workers itself always
// takes part in them instead of waiting for a place. A window's thread that
// waits beside the work only handles messages, so oneTBB has one thread per
// processor beside it (reserveWorkerThreads), one more than it would start
// by itself, or the work would have a processor less than the machine offers.
tbb::task_arena& jobArena() {
    static tbb::task_arena arena(std::max(workerThreads(), 1) + 1, 1);
    return arena;
}

// Said once: the system gives no thread beside the windows' own.
void tellWorkRunsInTheWindow() {
    static bool told = false;
    if (told) return;
    told = true;
    messageBox(QStringLiteral("Das System erlaubt diesem Programm keine weiteren Threads. Die Berechnung "
                              "läuft deshalb ohne Hintergrund-Thread; bis sie beendet ist, reagieren die "
                              "Fenster nicht."),
               QCoreApplication::applicationName(), MsgIcon::Warning);
}

// The calls jobs hand to the window's thread, in the order they came. The
// window's thread takes them from a queued message, so any event loop runs
// them; a job waits on `changed` for its call.
struct UiCall {
    const std::function<void()>* call;
    std::exception_ptr failure;
    bool done = false;
};
std::mutex callsMutex;
std::condition_variable changed;
std::deque<UiCall*> pendingCalls;
// Calls running on the window's thread now (only it counts).
int callsRunning = 0;
// runBesideUi calls of the window's thread that have not returned (only it counts).
int runsInFlight = 0;

// The calls handed to the window's thread, in the order they came, each
// with the object whose going cancels it (if bound). They pass under a lock
// of ours; Qt's queue carries only a wake-up for each, the call of a slot
// by name, whose event Qt makes and deletes itself. (A function or an event
// of ours posted through Qt's queue would change threads under Qt's own
// lock, which ThreadSanitizer cannot see.)
struct Posted {
    bool bound = false;
    QPointer<QObject> context;
    std::function<void()> call;
};
std::mutex postedMutex;
std::deque<Posted> posted;

// Runs the calls posted so far, in order; a wake-up that finds none left
// (an earlier one took them) does nothing.
void runPostedCalls() {
    for (;;) {
        Posted p;
        {
            std::lock_guard<std::mutex> lock(postedMutex);
            if (posted.empty()) return;
            p = std::move(posted.front());
            posted.pop_front();
        }
        if (!p.bound || p.context) p.call();
    }
}

// Takes the wake-ups on the window's thread, from whatever event loop runs.
class WindowThreadDoor : public QObject {
    Q_OBJECT
public slots:
    void runPosted() { runPostedCalls(); }
};

// The door, kept for the life of the program. Made on the window's thread
// by the first job's start, before any job may hand it a call.
WindowThreadDoor* windowThreadDoor() {
    static WindowThreadDoor* const door = [] {
        auto* d = new WindowThreadDoor;
        d->moveToThread(QCoreApplication::instance()->thread());
        return d;
    }();
    return door;
}

// Runs call on the window's thread from its event loop, unless context
// (if given) has gone by then.
void queueToWindowThread(QObject* context, std::function<void()> call) {
    WindowThreadDoor* const door = windowThreadDoor();
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        posted.push_back({context != nullptr, context, std::move(call)});
    }
    QMetaObject::invokeMethod(door, "runPosted", Qt::QueuedConnection);
}

void runPendingCalls() {
    for (;;) {
        UiCall* c = nullptr;
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            if (pendingCalls.empty()) return;
            c = pendingCalls.front();
            pendingCalls.pop_front();
        }
        ++callsRunning;
        try {
            (*c->call)();
        } catch (...) {
            c->failure = std::current_exception();
        }
        --callsRunning;
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            c->done = true;  // the job's own record: not touched after this
        }
        changed.notify_all();
    }
}

}  // namespace

bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool jobsRun() {
    return runsInFlight > 0;
}

bool insideJob() {
    return !onWindowThread() || callsRunning > 0;
}

void onUiThread(const std::function<void()>& call) {
    if (onWindowThread()) {
        call();
        return;
    }
    UiCall c{&call, nullptr, false};
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        pendingCalls.push_back(&c);
    }
    queueToWindowThread(nullptr, [] { runPendingCalls(); });
    {
        std::unique_lock<std::mutex> lock(callsMutex);
        changed.wait(lock, [&c] { return c.done; });
    }
    if (c.failure) std::rethrow_exception(c.failure);
}

QObject* jobCallsReceiver() {
    return windowThreadDoor();
}

void postToUiThread(QObject* context, std::function<void()> call) {
    if (onWindowThread()) {
        call();
        return;
    }
    queueToWindowThread(context, std::move(call));
}

int32_t reserveWorkerThreads() {
    return vm::reserveWorkerThreads(usableProcessors(), kSpareThreads);
}

void runBesideUi(const std::function<void()>& work, const std::function<void()>& tick) {
    if (insideJob()) {
        work();
        return;
    }
    if (QCoreApplication::instance()) windowThreadDoor();
    ++runsInFlight;
    struct InFlight {
        ~InFlight() { --runsInFlight; }
    } inFlight;
    if (workerThreads() == 0) {
        tellWorkRunsInTheWindow();
        work();
        if (tick) tick();
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(kTickMilliseconds);
    if (tick) {
        QObject::connect(&timer, &QTimer::timeout, &loop, [&tick] { tick(); });
        timer.start();
    }
    bool ended = false;
    std::exception_ptr failure;
    auto hasEnded = [&ended] {
        std::lock_guard<std::mutex> lock(callsMutex);
        return ended;
    };
    const QPointer<QEventLoop> waiting(&loop);
    // oneTBB's queue hands the job over under locks ThreadSanitizer cannot see.
    vm::handOver(&ended);
    jobArena().enqueue([&, waiting] {
        vm::takeOver(&ended);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            ended = true;  // the last touch of this call's state
        }
        // Queued, so a loop that has not started yet still sees it.
        queueToWindowThread(nullptr, [waiting] {
            if (waiting) waiting->quit();
        });
    });
    loop.exec();
    timer.stop();
    // The loop ends early only when the application ends, and then no loop
    // runs: the job's calls, and the events it waits for, run here.
    while (!hasEnded())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (failure) std::rethrow_exception(failure);
}

struct StartedWork::Shared {
    enum class Stage { Waiting, Running, Ended };
    std::mutex mutex;
    std::condition_variable ended;
    Stage stage = Stage::Waiting;
    std::function<void()> work;
    std::exception_ptr failure;
    // The token of the hand-over to the worker, of its own: the worker sees
    // what the constructor wrote and nothing later. (The mutex's address
    // would order the worker after every unlock of the mutex before it came,
    // and hide a touch of the state without the lock.)
    const char handedOver = 0;

    // Runs the work if nobody has yet; true when this call ran it.
    bool runOnce() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stage != Stage::Waiting) return false;
            stage = Stage::Running;
        }
        std::exception_ptr f;
        try {
            work();
        } catch (...) {
            f = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            failure = f;
            work = nullptr;
            stage = Stage::Ended;
        }
        ended.notify_all();
        return true;
    }

    // Waits for work that another thread runs. The window's thread goes on
    // handling messages: the work may hand it calls.
    void waitForEnd() {
        auto hasEnded = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return stage == Stage::Ended;
        };
        if (onWindowThread() && QCoreApplication::instance()) {
            while (!hasEnded())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this] { return stage == Stage::Ended; });
    }
};

StartedWork::StartedWork(std::function<void()> work) : shared_(std::make_shared<Shared>()) {
    shared_->work = std::move(work);
    if (QCoreApplication::instance()) windowThreadDoor();
    if (workerThreads() == 0) return;  // finish() runs it
    std::weak_ptr<Shared> shared = shared_;
    // The token is only compared, never read: the worker takes over before
    // it looks at the shared state's count, which this thread wrote.
    const void* token = &shared_->handedOver;
    vm::handOver(token);
    jobArena().enqueue([shared, token] {
        vm::takeOver(token);
        const std::shared_ptr<Shared> s = shared.lock();
        if (!s) return;
        if (!s->runOnce()) return;
        // Wakes a window's thread that waits for the end.
        if (QCoreApplication::instance()) queueToWindowThread(nullptr, [] {});
    });
}

StartedWork::~StartedWork() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stage == Shared::Stage::Waiting) {
            shared_->stage = Shared::Stage::Ended;
            shared_->work = nullptr;
            return;
        }
    }
    shared_->waitForEnd();
}

void StartedWork::finish() {
    if (!shared_->runOnce()) shared_->waitForEnd();
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        failure = std::exchange(shared_->failure, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

void onWorkerThreads(int32_t items, const std::function<void(int32_t worker, int32_t workers)>& work) {
    const int32_t workers = int32_t(std::clamp<unsigned>(
        std::min(unsigned(workerThreads()), mostThreads.load()), 1u,
        unsigned(std::max(items, 1))));
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto worker = [&](int32_t index) {
        try {
            work(index, workers);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    if (workers == 1) {
        worker(0);
    } else {
        // oneTBB hands the pieces to its threads, and waits for their end,
        // under locks ThreadSanitizer cannot see: each piece starts after
        // what this thread wrote, and this one goes on after every piece.
        const vm::HandedOutWork handedOut;
        handedOut.execute(jobArena(), [&] {
            // Isolated: a thread waiting here for the other workers takes
            // no unrelated job (and no second worker of an outer run) meanwhile.
            tbb::this_task_arena::isolate([&] {
                tbb::parallel_for(
                    tbb::blocked_range<int32_t>(0, workers, 1),
                    [&](const tbb::blocked_range<int32_t>& r) {
                        const vm::HandedOutWork::Piece piece(handedOut);
                        for (int32_t index = r.begin(); index < r.end(); ++index) worker(index);
                    },
                    tbb::simple_partitioner());
            });
        });
    }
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

#include "background_jobs.moc"
