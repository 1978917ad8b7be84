#pragma once
// How many threads the system lets this process start. A limit on the
// user's processes (ulimit -u) or an address space nearly full refuses a
// thread start; the thread pools we use (oneTBB's, OpenEXR's) start their
// threads on demand and end the process when one is refused, so their
// thread counts are fitted to this answer before they start any.
#include <pthread.h>
#include <sched.h>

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

}  // namespace vm
