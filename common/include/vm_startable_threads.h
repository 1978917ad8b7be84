#pragma once
// How many threads the system lets this process start, and when it lets
// none, what ran short. A limit on the user's processes (ulimit -u) or an
// address space nearly full refuses a thread start; the thread pools we
// use (oneTBB's, OpenEXR's) start their threads on demand and end the
// process when one is refused, so their thread counts are fitted to this
// answer before they start any.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vm {

// The threads of this process as the kernel counts them; -1 when unknown.
inline int32_t threadsOfThisProcess() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    int32_t threads = -1;
    char line[256];
    while (threads < 0 && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Threads:", 8) == 0) threads = int32_t(std::atoi(line + 8));
    std::fclose(f);
    return threads;
}

// How many threads, up to `wanted`, with stacks of stackBytes (0: the
// system's default) this process can start now. They are started together,
// then ended; the answer comes once the kernel has let go of them, so
// threads started right afterwards find their places free.
inline int32_t startableThreads(int32_t wanted, size_t stackBytes = 0) {
    if (wanted <= 0) return 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return 0;
    if (stackBytes > 0 && pthread_attr_setstacksize(&attributes, stackBytes) != 0) {
        pthread_attr_destroy(&attributes);
        return 0;
    }
    const int32_t before = threadsOfThisProcess();
    // Each thread waits for the lock held here, so all are alive at once.
    static std::mutex gate;
    std::vector<pthread_t> started;
    started.reserve(size_t(wanted));
    {
        std::lock_guard<std::mutex> hold(gate);
        for (int32_t i = 0; i < wanted; ++i) {
            pthread_t thread;
            auto waitAtGate = [](void*) -> void* {
                std::lock_guard<std::mutex> pass(gate);
                return nullptr;
            };
            if (pthread_create(&thread, &attributes, waitAtGate, nullptr) != 0) break;
            started.push_back(thread);
        }
    }
    pthread_attr_destroy(&attributes);
    for (pthread_t thread : started) pthread_join(thread, nullptr);
    // A joined thread still counts against the limit for a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (before > 0 && threadsOfThisProcess() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return int32_t(started.size());
}

// What keeps threads from starting. The system refuses both alike (EAGAIN):
// an address space too full for one more thread's stack (ulimit -v), or a
// user at the limit of processes (ulimit -u).
enum class ThreadShortage { Processes, AddressSpace };

// Why no thread with a stack of stackBytes (0: the system's default) can
// start now: AddressSpace when such a stack does not fit, else Processes.
inline ThreadShortage whyNoThreadStarts(size_t stackBytes = 0) {
    if (stackBytes == 0) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stackBytes);
            pthread_attr_destroy(&attributes);
        }
    }
    // Only reserved, never touched: it costs address space and nothing else.
    const size_t bytes = stackBytes + size_t(::sysconf(_SC_PAGESIZE));  // and its guard page
    void* room = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return ThreadShortage::AddressSpace;
    ::munmap(room, bytes);
    return ThreadShortage::Processes;
}

}  // namespace vm
