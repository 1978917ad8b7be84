#pragma once
// ThreadSanitizer builds (scripts/build tsan). VM_THREAD_SANITIZER says
// whether this is one. handOver/takeOver mark a hand-over between threads
// that goes through a library built without the sanitizer (oneTBB's task
// queues, Qt's event queue), whose locks it cannot see: what a thread wrote
// before handOver(token) is seen by the thread that runs takeOver(token)
// after the library has passed the work on. In every other build they are
// nothing.

#if defined(__SANITIZE_THREAD__)
#define VM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VM_THREAD_SANITIZER 1
#endif
#endif
#ifndef VM_THREAD_SANITIZER
#define VM_THREAD_SANITIZER 0
#endif

#if VM_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vm {

inline void handOver([[maybe_unused]] const void* token) {
#if VM_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void* token) {
#if VM_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// The two ends of a hand-over of work to other threads that are waited for
// (a parallel loop, an arena's call): WorkHandedOut on the thread that
// hands the work out and waits, WorkTakenOver in each piece. Each marks its
// end when made and the way back when it goes, also when the work ends by
// an exception.
class WorkHandedOut {
public:
    explicit WorkHandedOut(const void* token) : token_(token) { handOver(token_); }
    ~WorkHandedOut() { takeOver(token_); }
    WorkHandedOut(const WorkHandedOut&) = delete;
    WorkHandedOut& operator=(const WorkHandedOut&) = delete;

private:
    const void* token_;
};

class WorkTakenOver {
public:
    explicit WorkTakenOver(const void* token) : token_(token) { takeOver(token_); }
    ~WorkTakenOver() { handOver(token_); }
    WorkTakenOver(const WorkTakenOver&) = delete;
    WorkTakenOver& operator=(const WorkTakenOver&) = delete;

private:
    const void* token_;
};

}  // namespace vm
