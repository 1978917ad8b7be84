#pragma once
// Writing a file without ever losing the one it replaces: the bytes go to a
// temporary file in the destination folder, which is flushed to disk and
// renamed over the target only once complete. A write that fails, throws or
// is abandoned removes the temporary file, so an earlier file of that name
// stays as it was and no partial file is left behind; a termination signal
// removes it too (vm_temporaries.h), and the next save of the target
// removes those of a writer that was killed outright. A target that is no
// regular file (a pipe, socket, device or folder) is refused before
// anything is written, and never opened: a pipe would hold the write until
// some other program reads it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vm_regular_file.h"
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

// True when path's folder lies on a file system mounted read-only, where
// no file can be written whatever its own permissions.
inline bool onReadOnlyDisk(const char* path) {
    if (!path || !*path) return false;
    const char* slash = std::strrchr(path, '/');
    const std::string folder = !slash          ? std::string(".")
                               : slash == path ? std::string("/")
                                               : std::string(path, slash);
    struct statvfs disk {};
    return ::statvfs(folder.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
}

// True when path names an existing file its owner may not write (no write
// permission at all, or none for this user): it is refused rather than
// replaced, as cp and editors do, even where the folder would allow it. A
// read-only disk is the disk's reason, not the file's.
inline bool writeProtected(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & 0222) == 0 || (::access(path, W_OK) != 0 && errno != EROFS);
}

// What stands at a path that a write would replace; a link is followed, and
// said to be one.
enum class TargetKind { Nothing, RegularFile, Folder, Pipe, Socket, CharacterDevice, BlockDevice, Other };
struct TargetAt {
    TargetKind kind = TargetKind::Nothing;
    bool link = false;
};
inline TargetAt targetAt(const char* path) {
    TargetAt at;
    struct stat st;
    if (!path || ::lstat(path, &st) != 0) return at;
    if (S_ISLNK(st.st_mode)) {
        at.link = true;
        if (::stat(path, &st) != 0) return at;  // a link to nothing: the write replaces the link
    }
    at.kind = S_ISREG(st.st_mode)    ? TargetKind::RegularFile
              : S_ISDIR(st.st_mode)  ? TargetKind::Folder
              : S_ISFIFO(st.st_mode) ? TargetKind::Pipe
              : S_ISSOCK(st.st_mode) ? TargetKind::Socket
              : S_ISCHR(st.st_mode)  ? TargetKind::CharacterDevice
              : S_ISBLK(st.st_mode)  ? TargetKind::BlockDevice
                                     : TargetKind::Other;
    return at;
}

// Why target may not be written, as the error number a refused write
// leaves, or 0 when it may: EROFS on a read-only disk (before any reason of
// the file's own), EISDIR for a folder, kNotARegularFile for anything else
// that is no regular file, EACCES for a write-protected file. Only looks:
// nothing is opened.
inline int targetRefusal(const char* target) {
    if (onReadOnlyDisk(target)) return EROFS;
    switch (targetAt(target).kind) {
        case TargetKind::Nothing:
        case TargetKind::RegularFile:
            break;
        case TargetKind::Folder:
            return EISDIR;
        default:
            return kNotARegularFile;
    }
    return writeProtected(target) ? EACCES : 0;
}

// The file a link points to, which a write replaces instead of the link;
// any other path (a link to nothing among them) as it is.
inline std::string resolvedTarget(const char* target) {
    struct stat st;
    if (::lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target, nullptr)) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
    }
    return target;
}

// The program a process runs, as /proc names it; empty when it cannot be
// read (another user's process, one that has ended).
inline std::string programOf(const std::string& pid) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string program(buffer, size_t(n));
    // A program replaced on disk while it runs is still the same program.
    const std::string replaced = " (deleted)";
    if (program.size() > replaced.size() &&
        program.compare(program.size() - replaced.size(), replaced.size(), replaced) == 0)
        program.resize(program.size() - replaced.size());
    return program;
}

// A process's short name (its first 15 characters), readable for every
// process; empty when it has ended.
inline std::string commandOf(const std::string& pid) {
    std::string name;
    if (std::FILE* f = std::fopen(("/proc/" + pid + "/comm").c_str(), "re")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, f)) name = buffer;
        std::fclose(f);
    }
    return name;
}

// Whether the process of that id may still be writing a temporary file it
// named: this process, or a live run of this very program. A process of
// another program holds the id of a writer that is gone.
inline bool writerAlive(pid_t pid) {
    if (pid == ::getpid()) return true;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    const std::string id = std::to_string(pid);
    const std::string its = programOf(id), own = programOf("self");
    if (!its.empty() && !own.empty()) return its == own;
    const std::string itsName = commandOf(id), ownName = commandOf("self");
    return itsName.empty() || ownName.empty() || itsName == ownName;  // unknown: kept
}

// Removes the temporary files of target (temporaryPathFor) whose writer is
// gone: killed outright, it could not remove its own.
inline void removeStalePartsOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return;
    const std::string tail = ".part";
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() <= 1 + tail.size() || name[0] != '.' ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        // ".<target's name>.<pid>-<number>.part"
        const std::string rest = name.substr(0, name.size() - tail.size());
        const std::string writer = rest.substr(rest.rfind('.') + 1);
        const size_t dash = writer.find_first_not_of("0123456789");
        if (dash == 0 || dash > 9 || dash == std::string::npos || writer[dash] != '-' ||
            dash + 1 == writer.size() ||
            writer.find_first_not_of("0123456789", dash + 1) != std::string::npos)
            continue;
        if (temporaryPathFor(target, writer) != folder + name) continue;  // another file's
        const pid_t pid = pid_t(std::atol(writer.substr(0, dash).c_str()));
        if (pid > 0 && !writerAlive(pid)) ::unlink((folder + name).c_str());
    }
    ::closedir(listing);
}

class SafeFile {
public:
    // Creates the temporary file beside target; file() is null when that
    // fails or target is refused (targetRefusal), with errno saying why.
    explicit SafeFile(const char* target) {
        if (!target || !*target) return;
        target_ = resolvedTarget(target);
        if (const int refused = targetRefusal(target_.c_str())) {
            errno = refused;
            return;
        }
        removeStalePartsOf(target_);
        static std::atomic<unsigned> counter{0};
        // 0666 and the umask, as a plain create would give; an existing
        // file's own permissions are kept below.
        mode_t mode = 0666;
        struct stat st;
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
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return temp_.empty() ? nullptr : temp_.c_str();
    }

    // Flushes the temporary file to disk and renames it over the target.
    // False when any step fails; the temporary file is gone either way.
    bool commit() {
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
};

}  // namespace vm
