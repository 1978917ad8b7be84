// How both command-line programs end: the full result code is printed as the
// last line of standard output, "result <code>", which the application reads
// back; the exit status follows the shell's convention, 0 when the code is
// positive (success) and 1 otherwise.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include "vm_safe_file.h"

namespace vmprog {

// Why a result could not be written, for the application's log: the error
// number its writer left, on a line of its own before the result line
// ("error N" and the system's words for it).
inline void reportWriteError(int error) {
    if (error > 0) std::printf("error %d %s\n", error, std::strerror(error));
}

inline int finish(int32_t code) {
    std::fflush(stderr);
    std::printf("result %d\n", code);
    std::fflush(stdout);
    return code > 0 ? 0 : 1;
}

// Result code of both programs for memory, or a thread or other resource
// the system refuses.
constexpr int32_t kNoResources = -4;

// Ends the process from wherever std::terminate was called (a library's own
// thread whose start was refused, say) still with a result line. Only calls
// that are safe there: no stdio, whose locks another thread may hold.
[[noreturn]] inline void endWithoutResources() noexcept {
    auto say = [](int fd, const char* text) {
        for (size_t n = std::strlen(text); n > 0;) {
            const ssize_t written = ::write(fd, text, n);
            if (written <= 0) return;
            text += written;
            n -= size_t(written);
        }
    };
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            say(STDERR_FILENO, e.what());
            say(STDERR_FILENO, "\n");
        } catch (...) {
        }
    }
    say(STDOUT_FILENO, "\nresult -4\n");
    ::_exit(1);
}

// Runs a program's body and reports its result. Running out of memory is
// the memory code like any other failure, and so is a thread the system
// refuses to start, whether that is thrown here or ends the process.
template <class Body>
int runProgram(Body&& body) {
    std::set_terminate(endWithoutResources);
    try {
        return finish(body());
    } catch (const std::bad_alloc&) {
        return finish(kNoResources);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return finish(kNoResources);
    }
}

// Result code of both programs for a result path that names one of their
// sources: writing it would destroy the source while it is being read.
constexpr int32_t kResultIsSource = -5;

// Result code of both programs for a result file the user may not write:
// it is left as it is, as cp and editors leave a protected file.
constexpr int32_t kResultWriteProtected = -8;

// Result code of both programs for a result not written.
constexpr int32_t kResultNotWritten = -6;

// What stands in a result's place, for the program's message.
inline const char* describedTarget(vm::TargetAt at) {
    switch (at.kind) {
        case vm::TargetKind::Folder:
            return at.link ? "a link to a folder" : "a folder";
        case vm::TargetKind::Pipe:
            return at.link ? "a link to a named pipe (FIFO)" : "a named pipe (FIFO)";
        case vm::TargetKind::Socket:
            return at.link ? "a link to a socket" : "a socket";
        case vm::TargetKind::CharacterDevice:
            return at.link ? "a link to a character device" : "a character device";
        case vm::TargetKind::BlockDevice:
            return at.link ? "a link to a block device" : "a block device";
        default:
            return "not a file";
    }
}

// Refuses a result path before any work, as its writer would refuse it
// after (vm::targetRefusal): the code to end with, after saying why on
// standard error and, for a result not written, with the error line; 0 when
// the result may be written.
inline int32_t refusedResult(const char* program, const std::string& path) {
    const int refused = vm::targetRefusal(path.c_str());
    if (refused == 0) return 0;
    if (refused == EACCES) {
        std::fprintf(stderr, "%s: the result %s is write-protected and was not replaced\n", program,
                     path.c_str());
        return kResultWriteProtected;
    }
    if (refused == EROFS)
        std::fprintf(stderr, "%s: the result %s lies on a read-only disk\n", program, path.c_str());
    else
        std::fprintf(stderr, "%s: the result %s is %s, not a file\n", program, path.c_str(),
                     describedTarget(vm::targetAt(path.c_str())));
    reportWriteError(refused);
    return kResultNotWritten;
}

// True when both paths name the same file, whatever the spelling (links,
// "./", "..", another case on a case-folding disk): compared by identity
// where both exist, else by their normalised absolute paths.
inline bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        return !ec && same;
    }
    const fs::path x = fs::weakly_canonical(fs::absolute(a, ec), ec), y = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return x == y;
}

// One pair of enclosing double quotes is removed.
inline std::string unquoted(const char* arg) {
    std::string s(arg ? arg : "");
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

// A number in either decimal notation ("0.5" or "0,5"); false when the text
// is not a whole number.
inline bool number(const char* arg, double& v) {
    std::string s = unquoted(arg);
    for (char& c : s)
        if (c == ',') c = '.';
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

}  // namespace vmprog
