// A FIFO in a file's place, which the code under test must refuse without
// waiting for another program: a reader (the FIFO's open would wait for a
// writer) or a writer (it would wait for a reader). Should the code wait
// after all, the valve opens the FIFO's other end once half the hang guard
// (or the patience given) has passed, so the code goes on (a reader sees an
// empty file, a writer's bytes are drained) and the test fails on
// released(), within its own waits' bound, instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "hang_guard.h"

namespace vmtest {

// Which end of the FIFO the code under test would open.
enum class FifoUser { Reader, Writer };

class FifoValve {
public:
    explicit FifoValve(std::string path,
                       std::chrono::seconds patience = std::chrono::seconds(kHangGuardSeconds / 2),
                       FifoUser user = FifoUser::Reader)
        : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (!made_) return;
        watcher_ = std::thread([this, patience, user] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, patience, [this] { return done_; })) return;
            if (user == FifoUser::Writer) {
                drainWriters(lock);
                return;
            }
            while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; })) {
                // Succeeds only while a reader has the FIFO open.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    released_ = true;
                }
            }
        });
    }
    ~FifoValve() {
        if (!watcher_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    FifoValve(const FifoValve&) = delete;
    FifoValve& operator=(const FifoValve&) = delete;

    bool made() const { return made_; }
    const std::string& path() const { return path_; }
    // True when a reader had to be let go.
    bool released() const { return released_; }

private:
    // Holds the reading end open (which lets a waiting writer's open
    // return) and drains it until the valve goes; a writer had to be let go
    // when it is there (EAGAIN) or its bytes are.
    void drainWriters(std::unique_lock<std::mutex>& lock) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        do {
            char bytes[4096];
            ssize_t n;
            while ((n = ::read(fd, bytes, sizeof bytes)) > 0) released_ = true;
            if (n < 0 && errno == EAGAIN) released_ = true;
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; }));
        ::close(fd);
    }

    std::string path_;
    bool made_ = false;
    std::atomic<bool> released_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace vmtest
