// Small fixtures shared by the tests: a private temporary folder, a capture
// of standard error, and whole-file read/write helpers. Everything they make
// lies in the test's own temporary folder, never elsewhere.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_failure.h"

namespace vmtest {

// The folder a test makes its temporary files in: TMPDIR, which every test
// binary points at a folder of its own or of its ctest run
// (tests/test_environment.cpp); /tmp for a program that is no test binary.
inline std::string temporaryBase() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// A fresh folder of the test's own, removed with everything in it at the
// end. When it cannot be made, the test fails there, naming the folder and
// why, and path() leads where nothing can be written (kUnmadeFolder).
class TempDir {
public:
    TempDir() {
        const std::string base = temporaryBase();
        std::string name = base + "/vmtestXXXXXX";
        if (::mkdtemp(name.data())) {
            path_ = name;
            return;
        }
        failTest("cannot make a temporary folder in " + base + ": " + std::strerror(errno), __FILE__,
                 __LINE__);
        path_ = kUnmadeFolder;
        made_ = false;
    }
    ~TempDir() {
        if (!made_) return;
        // Links inside are removed, never followed.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool made_ = true;
};

// What this process writes to standard error from construction to text(),
// kept in memory: GoogleTest's own capture would put a file in /tmp, and
// leave it there when the test is killed.
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        kept_ = ::memfd_create("captured standard error", MFD_CLOEXEC);
        saved_ = kept_ < 0 ? -1 : ::dup(STDERR_FILENO);
        if (saved_ < 0 || ::dup2(kept_, STDERR_FILENO) < 0) {
            const std::string why = std::strerror(errno);
            release();
            throw std::runtime_error("cannot capture standard error: " + why);
        }
    }
    ~CapturedStderr() { release(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Ends the capture and returns what was written.
    std::string text() {
        std::fflush(stderr);
        std::string written;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(kept_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            written.append(buffer, size_t(n));
            at += n;
        }
        release();
        return written;
    }

private:
    void release() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        if (kept_ >= 0) ::close(kept_);
        kept_ = -1;
    }

    int kept_ = -1, saved_ = -1;
};

// Writes the whole file. When it cannot, the test fails here, naming the
// file and why (a fixture cut short by a full or read-only disk would fail
// it later on values that are no fault of the code under test), and the
// result is false, for a caller that cannot go on without the file.
inline bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool written = f && (data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size());
    int error = errno;
    // Buffered bytes meet a full disk only when the file is closed.
    const bool closed = f && std::fclose(f) == 0;
    if (written && !closed) error = errno;
    return (written && closed) || failedToWrite(path, error);
}

// What a writer returned, kept with the file it was to write and the error
// number it left: a check on it that fails says, where the write failed (a
// result of 0 or less), the file and the reason. It compares as its number.
struct WriteResult {
    long long result;
    int error;
    std::string path;
    operator long long() const { return result; }
};

// How GoogleTest shows it in a failure.
inline void PrintTo(const WriteResult& written, std::ostream* out) {
    *out << written.result;
    if (written.result <= 0)
        *out << " (cannot write " << written.path << ": "
             << (written.error ? std::strerror(written.error) : "no reason given") << ")";
}

// A writer of path about to run, for a check on its result, which is fed
// in and comes back kept with the error number the writer left:
//   ASSERT_EQ(vmtest::writing(path) << fp_save(path.c_str(), w, h, pixels), h);
// The left of << runs first (C++17), so errno is cleared before the write.
class Writing {
public:
    explicit Writing(std::string path) : path_(std::move(path)) { errno = 0; }
    friend WriteResult operator<<(const Writing& writing, long long result) {
        return {result, errno, writing.path_};
    }

private:
    std::string path_;
};

inline Writing writing(const std::string& path) {
    return Writing(path);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

}  // namespace vmtest
