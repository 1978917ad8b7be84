// Holds the first read of one page of a buffer until the test lets it go: a
// band of work that reads the buffer then waits inside the kernel at a place
// the test knows, for as long as the test needs, however fast or slow the
// machine is. Built on userfaultfd for faults from user mode, which needs no
// privilege; where the system refuses it, available() is false and whyNot()
// says why.
#pragma once

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace vmtest {

class HeldPage {
public:
    // Holds the first whole page inside [from, from + bytes), which nothing
    // may read or write meanwhile but the work under test.
    HeldPage(const void* from, size_t bytes) {
        size_ = size_t(::sysconf(_SC_PAGESIZE));
        const uintptr_t first = (uintptr_t(from) + size_ - 1) / size_ * size_;
        if (first + size_ > uintptr_t(from) + bytes) {
            why_ = QStringLiteral("the buffer holds no whole page");
            return;
        }
        page_ = reinterpret_cast<uint8_t*>(first);
        available_ = hold();
    }
    ~HeldPage() {
        release();
        if (thread_.joinable()) thread_.join();
        if (registered_) {
            uffdio_range range{uintptr_t(page_), size_};
            ::ioctl(fault_, UFFDIO_UNREGISTER, &range);
        }
        for (int fd : {fault_, wake_})
            if (fd >= 0) ::close(fd);
    }
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    bool available() const { return available_; }
    QString whyNot() const { return why_; }
    // A read of the page waits (readable from any thread).
    bool reached() const { return reached_.load(); }
    // A read waits and has not been let go yet: it cannot have gone on.
    bool holding() const { return reached_.load() && !released_.load(); }

    // From any thread: the page comes back with its bytes, and a read that
    // waits goes on.
    void release() { releaseAfter(std::chrono::milliseconds(0)); }
    // The same once `delay` has passed (an earlier release stays).
    void releaseAfter(std::chrono::milliseconds delay) {
        const int64_t at = (std::chrono::steady_clock::now() + delay).time_since_epoch().count();
        int64_t before = releaseAt_.load();
        while ((before == kNever || at < before) && !releaseAt_.compare_exchange_weak(before, at)) {
        }
        if (wake_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }

private:
    static constexpr int64_t kNever = INT64_MAX;

    bool refused(const char* step) {
        why_ =
            QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    bool hold() {
#ifdef UFFD_USER_MODE_ONLY
        fault_ = int(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
#else
        errno = ENOSYS;
#endif
        if (fault_ < 0) return refused("userfaultfd");
        uffdio_api api{};
        api.api = UFFD_API;
        if (::ioctl(fault_, UFFDIO_API, &api) != 0) return refused("UFFDIO_API");
        // The page's bytes, put back when it is let go.
        saved_.reset(static_cast<uint8_t*>(std::aligned_alloc(size_, size_)));
        std::memcpy(saved_.get(), page_, size_);
        uffdio_register range{};
        range.range.start = uintptr_t(page_);
        range.range.len = size_;
        range.mode = UFFDIO_REGISTER_MODE_MISSING;
        if (::ioctl(fault_, UFFDIO_REGISTER, &range) != 0) return refused("UFFDIO_REGISTER");
        registered_ = true;
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return refused("eventfd");
        thread_ = std::thread([this] { serve(); });
        // Gone from memory, the page's next read waits for serve().
        if (::madvise(page_, size_, MADV_DONTNEED) != 0) return refused("madvise");
        return true;
    }

    // Notes the read that waits, until the release is due; then puts the
    // page back, which lets the read go on.
    void serve() {
        pollfd fds[2] = {{fault_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            const int64_t at = releaseAt_.load();
            const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
            if (at != kNever && now >= at) break;
            const int timeout =
                at == kNever
                    ? -1
                    : int(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(at - now))
                              .count());
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                uffd_msg message{};
                if (::read(fault_, &message, sizeof message) == sizeof message &&
                    message.event == UFFD_EVENT_PAGEFAULT)
                    reached_ = true;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
            }
        }
        // Let go before the page is back: a read that goes on sees it so.
        released_ = true;
        uffdio_copy copy{};
        copy.dst = uintptr_t(page_);
        copy.src = uintptr_t(saved_.get());
        copy.len = size_;
        ::ioctl(fault_, UFFDIO_COPY, &copy);  // EEXIST: no read came, the page is there
    }

    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    uint8_t* page_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<uint8_t, Free> saved_;
    int fault_ = -1, wake_ = -1;
    bool registered_ = false, available_ = false;
    QString why_;
    std::atomic<bool> reached_{false}, released_{false};
    std::atomic<int64_t> releaseAt_{kNever};
    std::thread thread_;
};

}  // namespace vmtest
