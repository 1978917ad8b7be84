#pragma once
// The longest time the event loop went unserved while a benchmark drives a
// window: a 5 ms timer notes the gap since its last turn. An optional check
// runs at every turn with the time since start().
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>

namespace vmbench {

class EventLoopMeter {
public:
    explicit EventLoopMeter(std::function<void(int64_t elapsedMs)> check = {}) : check_(std::move(check)) {
        beat_.setInterval(5);
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const int64_t now = clock_.elapsed();
            longest_ = std::max<int64_t>(longest_, now - last_);
            last_ = now;
            if (check_) check_(now);
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        beat_.start();
    }
    void stop() {
        longest_ = std::max<int64_t>(longest_, clock_.elapsed() - last_);
        beat_.stop();
    }
    int64_t longestMs() const { return longest_; }

private:
    QElapsedTimer clock_;
    QTimer beat_;
    int64_t last_ = 0, longest_ = 0;
    std::function<void(int64_t)> check_;
};

}  // namespace vmbench
