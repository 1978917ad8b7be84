// A full disk for the writes of a test, whoever runs it: a file size limit
// (it holds for root too) makes every write past it fail, with EFBIG where a
// full disk gives ENOSPC. Its signal, SIGXFSZ, is ignored meanwhile. The
// limit is the process's: set it only around the writes under test.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace vmtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &signal_);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &signal_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set() const { return set_; }

private:
    struct sigaction signal_ {};
    rlimit saved_{};
    bool set_ = false;
};

}  // namespace vmtest
