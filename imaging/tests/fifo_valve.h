// A FIFO in a file's place, which the code under test must refuse without
// waiting for a writer. Should it wait after all, the valve opens the FIFO
// for writing once half the hang guard has passed (and then again every
// moment until it goes), so the reader sees an empty file and the test
// fails on released(), within its own waits' bound, instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "hang_guard.h"

namespace vmtest {

class FifoValve {
public:
    explicit FifoValve(std::string path,
                       std::chrono::seconds patience = std::chrono::seconds(kHangGuardSeconds / 2))
        : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (!made_) return;
        watcher_ = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, patience, [this] { return done_; })) return;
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
    std::string path_;
    bool made_ = false;
    std::atomic<bool> released_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace vmtest
