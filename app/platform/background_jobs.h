#pragma once
// Long work off the user-interface thread, for every window. A long step is
// one job: runBesideUi runs all of its stages on a worker thread, one after
// the other, while the window keeps repainting and answering (its status
// text, progress bar and Stop button). Whatever the job needs of a window
// (a status text, a question, the hand-over of its result) it asks for
// through onUiThread, which the window's thread runs from whichever event
// loop it is in, a dialog's included: a dialog or a message the user opens
// meanwhile holds none of the job's stages. The work must touch widgets
// only so, and buffers only that the caller owns for the whole call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace vm::platform {

// Starts the worker threads of every later run, one per processor, as many
// as the system lets the program start with a few left for the rest of it:
// oneTBB, which runs them, would end the program if it had to start one
// later and the system refused. Call it once Qt has started; the first run
// calls it otherwise. Returns the worker threads.
int32_t reserveWorkerThreads();

// Whether this is the thread of the windows (true before Qt has started).
bool onWindowThread();
// Whether this runs inside a job: on a worker thread, or in a call a job
// handed to the window's thread and waits for. Such code handles no window
// messages itself (the job's own wait does).
bool insideJob();

// Runs work as a job on a worker thread and handles window messages until
// it has finished; tick runs on this thread about every 50 ms meanwhile. An
// exception of the work is thrown again here. Called inside a job (from its
// worker, or from a call it hands to the window's thread), the work runs
// there and then, without ticks: the job already runs beside the windows.
// When the system gives the program no worker thread, the work runs on this
// thread instead, after a message (once) that the windows will not answer
// until it is done.
void runBesideUi(const std::function<void()>& work, const std::function<void()>& tick = {});

// Work that starts on a worker thread at once and runs beside whatever
// follows (a dialog the user is in), for a caller that collects it later:
// finish() waits for its end, handling window messages on the window's
// thread meanwhile, and runs it there and then if no worker has started it
// yet. The work must touch widgets only through onUiThread or
// postToUiThread, and buffers only that it owns.
class StartedWork {
public:
    explicit StartedWork(std::function<void()> work);
    // Work not started yet is dropped; work that runs is waited for.
    ~StartedWork();
    StartedWork(const StartedWork&) = delete;
    StartedWork& operator=(const StartedWork&) = delete;

    // Returns once the work has ended; an exception of the work is thrown
    // again here, once.
    void finish();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// Whether a runBesideUi of the window's thread has not returned yet: a long
// step's job runs, or its window has not taken its end. The program's end
// waits for none to run before it closes the windows.
bool jobsRun();

// Runs call on the window's thread and returns when it has run; an
// exception of the call is thrown again here. From a job's worker the call
// runs from whatever event loop the window's thread is in; on the window's
// thread it runs at once.
void onUiThread(const std::function<void()>& call);

// Hands call to the window's thread without waiting for it, for a message
// the job goes on beside: the window's thread runs it from whatever event
// loop it is in, unless context has gone meanwhile. On the window's thread
// it runs at once.
void postToUiThread(QObject* context, std::function<void()> call);

// The object of the window's thread that takes the calls of onUiThread and
// postToUiThread from other threads, each as a queued call of one of its
// slots (a QEvent::MetaCall event). Made on the window's thread by the
// first runBesideUi.
QObject* jobCallsReceiver();

// Runs work(worker, workers) once on each of `workers` threads, this one
// among them: as many as the machine has cores and the worker threads
// allow, at most 8 and at most `items`, the pieces the work shares out. An
// exception of the work is thrown again here once all threads have ended.
void onWorkerThreads(int32_t items, const std::function<void(int32_t worker, int32_t workers)>& work);

// The most worker threads any run uses.
constexpr int32_t kMostWorkerThreads = 8;

// Lowers the number of worker threads (1 .. 8) for everything that follows.
void limitWorkerThreads(unsigned most);

// Runs doStep(step, worker) for the steps 0..steps-1 on worker threads
// (worker: 0 .. kMostWorkerThreads - 1, one thread each), each step
// completely and exactly once unless stop is set: then no further step is
// started. progress(stepsDone) runs on this thread between the steps'
// completions (inside a job once, at the end: the job's tick shows its
// progress). Returns the number of steps done. The steps must not depend
// on each other.
int32_t runStepsBesideUi(int32_t steps, const std::function<void(int32_t step, int32_t worker)>& doStep,
                         const std::atomic<bool>& stop,
                         const std::function<void(int32_t stepsDone)>& progress);

// Runs doRow for the rows 0..rows-1 on worker threads, each row completely
// and exactly once unless stop is set: then no further row is started.
// progress(rowsDone) runs on this thread between the rows' completions.
// Returns the number of rows done. The rows must not depend on each other.
int32_t runRowsBesideUi(int32_t rows, const std::function<void(int32_t row)>& doRow,
                        const std::atomic<bool>& stop, const std::function<void(int32_t rowsDone)>& progress);

}  // namespace vm::platform
