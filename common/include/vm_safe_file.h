#pragma once
// Writing a file without ever losing the one it replaces: the bytes go to a
// temporary file in the destination folder, which is flushed to disk and
// renamed over the target only once complete. A write that fails, throws or
// is abandoned removes the temporary file, so an earlier file of that name
// stays as it was and no partial file is left behind; a termination signal
// removes it too (vm_temporaries.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vm_temporaries.h"

namespace vm {

// The hidden temporary file beside target, ".<name>.<writer>.part", that a
// write goes to until it is complete. The part of the name taken from the
// target is shortened where the whole would pass the longest name its
// folder's file system allows, so that every name allowed for the target
// can be written; it then ends in a hash of the full name, so that targets
// differing only near their end keep temporaries of their own.
inline std::string temporaryPathFor(const std::string& target, const std::string& writer) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string tail = "." + writer + ".part";
    const long allowed = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t longest = allowed > 0 ? size_t(allowed) : size_t(NAME_MAX);
    if (1 + name.size() + tail.size() > longest) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        char mark[18];  // "~" and 16 hexadecimal digits
        const size_t markLength =
            size_t(std::snprintf(mark, sizeof mark, "~%016llx", (unsigned long long)hash));
        const size_t fixed = 1 + markLength + tail.size();  // the leading dot, the mark, the tail
        size_t keep = std::min(longest > fixed ? longest - fixed : 0, name.size());
        // Not within a character of several bytes.
        while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name = name.substr(0, keep) + mark;
    }
    return folder + "." + name + tail;
}

// Where a file written in several calls (the Radiance strips) grows until its
// last part is in: a hidden name beside the target, of this process and
// thread, so two writers of one output never share it (the last rename wins
// with a whole file), while the strips of one writer find it again.
inline std::string partPathFor(const std::string& target) {
    return temporaryPathFor(target, std::to_string(::getpid()) + "-" + std::to_string(::gettid()));
}

// True when path names an existing file its owner may not write (no write
// permission at all, or none for this user): it is refused rather than
// replaced, as cp and editors do, even where the folder would allow it.
inline bool writeProtected(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & 0222) == 0 || ::access(path, W_OK) != 0;
}

// True when path names a regular file or nothing yet: only those are written
// through a temporary file. A device or pipe (/dev/stdout, /dev/full) is
// written as it is, since renaming over it would replace it with a file.
inline bool replaceableByRename(const char* path) {
    struct stat st;
    return ::stat(path, &st) != 0 || S_ISREG(st.st_mode);
}

class SafeFile {
public:
    // Creates the temporary file beside target; file() is null when that fails.
    explicit SafeFile(const char* target) {
        if (!target || !*target) return;
        target_ = target;
        struct stat st;
        if (::lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
            // Replace the file a link points to, not the link.
            if (char* real = ::realpath(target, nullptr)) {
                target_ = real;
                std::free(real);
            }
        }
        if (writeProtected(target_.c_str())) {
            errno = EACCES;
            return;
        }
        if (!replaceableByRename(target_.c_str())) {
            file_ = std::fopen(target_.c_str(), "wb");
            direct_ = true;
            return;
        }
        static std::atomic<unsigned> counter{0};
        // 0666 and the umask, as a plain create would give; an existing
        // file's own permissions are kept below.
        mode_t mode = 0666;
        const bool existing = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate =
                temporaryPathFor(target_, std::to_string(::getpid()) + "-" + std::to_string(counter++));
            const int fd = name_.create(candidate, O_WRONLY | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return;
            }
            if (existing) ::fchmod(fd, st.st_mode & 07777);
            file_ = ::fdopen(fd, "wb");
            if (!file_) {
                ::close(fd);
                ::unlink(candidate.c_str());
                name_.forget();
                return;
            }
            temp_ = std::move(candidate);
            return;
        }
    }
    ~SafeFile() { discard(); }
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // The open temporary file for writers that take a stream.
    std::FILE* file() const { return file_; }

    // For writers that open a file by name (libtiff, OpenEXR): closes the
    // stream and gives the temporary file's name, or null when none exists.
    const char* releaseName() {
        if (direct_) return file_ ? target_.c_str() : nullptr;
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return temp_.empty() ? nullptr : temp_.c_str();
    }

    // Flushes the temporary file to disk and renames it over the target.
    // False when any step fails; the temporary file is gone either way.
    bool commit() {
        if (direct_) {
            bool ok = file_ && std::fflush(file_) == 0;
            if (file_) ok = std::fclose(file_) == 0 && ok;
            file_ = nullptr;
            return ok;
        }
        if (temp_.empty()) return false;
        bool ok = true;
        if (file_) {
            ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
            ok = std::fclose(file_) == 0 && ok;
            file_ = nullptr;
        } else {
            const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
            ok = fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0) ::close(fd);
        }
        if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok) {
            discard();
            return false;
        }
        temp_.clear();
        name_.forget();
        return true;
    }

    // Abandons the write: the temporary file is removed, the target untouched.
    // errno stays as the failure left it, so the caller can name the cause.
    void discard() {
        const int failure = errno;
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        if (!temp_.empty()) {
            ::unlink(temp_.c_str());
            temp_.clear();
            name_.forget();
        }
        errno = failure;
    }

private:
    std::string target_, temp_;
    TemporaryName name_;
    std::FILE* file_ = nullptr;
    bool direct_ = false;
};

}  // namespace vm
