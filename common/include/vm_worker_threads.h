#pragma once
// The worker threads of oneTBB, started up front. oneTBB starts its workers
// on demand, mostly from other workers, and ends the process when the
// system refuses one (std::terminate, out of any caller's reach). So a
// program counts the threads the system lets it start, caps oneTBB at that
// many and has them all started at once; oneTBB keeps them for the life of
// the process, and no later run needs a new thread. Include only where
// oneTBB is linked.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vm_startable_threads.h"
#include "vm_thread_sanitizer.h"

namespace vm {

// How long the start of oneTBB's threads may show no move at all before
// those that came are taken for all it gives: far beyond what a busy
// machine makes a new thread wait for a processor.
constexpr std::chrono::seconds kStalledWorkerStart{30};
// How often a waiting piece looks for a move.
constexpr std::chrono::milliseconds kWorkerStartLook{20};

// Caps oneTBB at `wanted` worker threads beside the calling one, fewer when
// the system gives fewer, and starts them now; when the system limits them,
// `spare` of the threads it would give are left for the rest of the
// program. The first call decides for the process (in each binary that
// includes this); later ones return its answer. Returns the worker threads
// oneTBB has: 0 when it may start none, and then every parallel loop runs on
// the thread that calls it.
inline int32_t reserveWorkerThreads(int32_t wanted, int32_t spare = 0) {
    static const int32_t workers = [wanted, spare] {
        using tbb::global_control;
        const int32_t want = std::max(wanted, 0), keep = std::max(spare, 0);
        const size_t stack = global_control::active_value(global_control::thread_stack_size);
        const int32_t startable = std::clamp(startableThreads(want + keep, stack) - keep, 0, want);
        // Kept to the end: destroyed at exit, the cap would let oneTBB start
        // more threads just then.
        [[maybe_unused]] static global_control* const cap =
            new global_control(global_control::max_allowed_parallelism, size_t(startable) + 1);
        if (startable == 0) return 0;
        // Every piece waits until a piece runs on each thread: oneTBB has
        // then started all its threads, and keeps them. The system let this
        // many start a moment ago, and oneTBB would end the program if it
        // refused one now, so however long they take on a busy machine,
        // they come. Only a wait in which nothing moves for
        // kStalledWorkerStart (no thread of the process starts, none takes
        // its piece) ends early, with the threads that came.
        const int32_t threads = startable + 1;
        std::mutex mutex;
        std::condition_variable changed;
        int32_t running = 0, mostAtOnce = 0, threadsSeen = threadsOfThisProcess();
        bool waitOver = false;
        auto lastMove = std::chrono::steady_clock::now();
        tbb::task_arena arena(threads);
        // oneTBB hands the pieces over, and waits for their end, under locks
        // ThreadSanitizer cannot see.
        const HandedOutWork handedOut;
        handedOut.execute(arena, [&] {
            tbb::parallel_for(
                tbb::blocked_range<int32_t>(0, threads, 1),
                [&](const tbb::blocked_range<int32_t>&) {
                    const HandedOutWork::Piece piece(handedOut);
                    std::unique_lock<std::mutex> lock(mutex);
                    mostAtOnce = std::max(mostAtOnce, ++running);
                    lastMove = std::chrono::steady_clock::now();
                    waitOver = waitOver || mostAtOnce == threads;
                    changed.notify_all();
                    while (!changed.wait_for(lock, kWorkerStartLook, [&] { return waitOver; })) {
                        lock.unlock();
                        const int32_t threadsNow = threadsOfThisProcess();
                        lock.lock();
                        const auto now = std::chrono::steady_clock::now();
                        if (threadsNow != threadsSeen) {
                            threadsSeen = threadsNow;
                            lastMove = now;
                        } else if (now - lastMove >= kStalledWorkerStart) {
                            waitOver = true;
                            changed.notify_all();
                        }
                    }
                    --running;
                },
                tbb::simple_partitioner());
        });
        const int32_t started = mostAtOnce - 1;
        // oneTBB would start the missing ones later, when the system may
        // refuse them.
        if (started < startable) {
            [[maybe_unused]] static global_control* const fewer =
                new global_control(global_control::max_allowed_parallelism, size_t(started) + 1);
        }
        return started;
    }();
    return workers;
}

}  // namespace vm
