#pragma once
// ThreadSanitizer builds (scripts/build tsan). VM_THREAD_SANITIZER says
// whether this is one. handOver/takeOver mark a hand-over between threads
// that goes through a library built without the sanitizer (oneTBB's task
// queues), whose locks it cannot see: what a thread wrote before
// handOver(token) is seen by the thread that runs takeOver(token) after the
// library has passed the work on. A token marks one way only, and is no
// mutex or other object the sanitizer watches. In every other build they
// are nothing.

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

// Work handed to other threads through a oneTBB arena and waited for (a
// parallel loop, an arena's call, a task group's tasks), whose queues and
// waits the sanitizer cannot see. The call goes through execute(), which
// runs the called function as a piece; each piece of the work it hands on
// holds a Piece while it runs. Every piece sees what this thread wrote
// before the call (the function and the loop's body included), and this
// thread, once the call has returned (also by an exception), sees what
// every piece wrote.
// Pieces see nothing of one another: two that touch the same memory
// unguarded are still reported.
class HandedOutWork {
public:
    HandedOutWork() = default;
    HandedOutWork(const HandedOutWork&) = delete;
    HandedOutWork& operator=(const HandedOutWork&) = delete;

    template <class Arena, class Function>
    decltype(auto) execute(Arena& arena, const Function& function) const {
        handOver(&out_);
        const Back back{&back_};
        return arena.execute([&]() -> decltype(auto) {
            const Piece piece(*this);
            return function();
        });
    }

    class Piece {
    public:
        explicit Piece(const HandedOutWork& work) : work_(work) { takeOver(&work_.out_); }
        ~Piece() { handOver(&work_.back_); }
        Piece(const Piece&) = delete;
        Piece& operator=(const Piece&) = delete;

    private:
        const HandedOutWork& work_;
    };

private:
    struct Back {
        const char* mark;
        ~Back() { takeOver(mark); }
    };
    // One mark for each way: were the pieces' ends marked where their
    // starts are taken, a piece that starts after another has ended would
    // seem to follow it.
    char out_ = 0;
    char back_ = 0;
};

}  // namespace vm
