// The listening end of a program's ready notice (NOTIFY_SOCKET): a test
// starts the program with this socket's name and acts on it only once it
// has said its start is done (READY=1: its main window loaded and shown,
// the files it was given opened), never after a fixed time, which a slow
// start (a sanitizer build on a busy machine) outlasts. The wait for it
// lasts while the program moves (child_wait.h).
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "hang_guard.h"

namespace vmtest {

class ReadyNoticeSocket {
public:
    // An abstract name: no file to clean up, and a program running as
    // another user can send to it.
    ReadyNoticeSocket() {
        static std::atomic<unsigned> serial{0};
        name_ = "@velumetric-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name_.data() + 1, name_.size() - 1);
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                               socklen_t(offsetof(sockaddr_un, sun_path) + name_.size())) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ReadyNoticeSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadyNoticeSocket(const ReadyNoticeSocket&) = delete;
    ReadyNoticeSocket& operator=(const ReadyNoticeSocket&) = delete;

    bool valid() const { return fd_ >= 0; }
    // The value for NOTIFY_SOCKET.
    const std::string& name() const { return name_; }

    // True once READY=1 has come, waiting at most ms milliseconds for it.
    bool readyWithin(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!ready_ && fd_ >= 0) {
            char message[512];
            const ssize_t n = ::recv(fd_, message, sizeof message - 1, 0);
            if (n >= 0) {
                message[n] = '\0';
                // One assignment a line; READY=1 among them.
                const std::string text = "\n" + std::string(message) + "\n";
                ready_ = text.find("\nREADY=1\n") != std::string::npos;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd readable{fd_, POLLIN, 0};
            ::poll(&readable, 1, int(left.count()));
        }
        return ready_;
    }

private:
    int fd_ = -1;
    std::string name_;
    bool ready_ = false;
};

}  // namespace vmtest
