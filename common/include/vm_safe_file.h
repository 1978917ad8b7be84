#pragma once
// Writing a file without ever losing the one it replaces: the bytes go to a
// temporary file in the destination folder, which is flushed to disk and
// renamed over the target only once complete. A write that fails, throws or
// is abandoned removes the temporary file, so an earlier file of that name
// stays as it was and no partial file is left behind; a termination signal
// removes it too (vm_temporaries.h), and the next save of the target
// removes those of a writer that was killed outright: a writer holds its
// temporary file locked while it writes, and only what nobody holds is
// removed. A target that is no regular file (a pipe, socket, device or
// folder) is refused before anything is written, and once more before the
// rename, and never opened: a pipe would hold the write until some other
// program reads it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// The mark of this process and thread in a temporary file's name.
inline std::string threadWriterMark() {
    return std::to_string(::getpid()) + "-" + std::to_string(::gettid());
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

// Where a file written in several calls (the Radiance strips) grows until its
// last part is in: a hidden name beside the file the target resolves to,
// of this process and thread, so two writers of one output never share it.
inline std::string partPathFor(const std::string& target) {
    return temporaryPathFor(resolvedTarget(target.c_str()), threadWriterMark());
}

// A writer holds its temporary file under an exclusive advisory lock
// (flock) from the moment it has created it until it has renamed or
// removed it; the lock belongs to the open file description, which no
// other program shares (it is opened close-on-exec), and ends with the
// writer however it ends. So "nobody holds it" tells a file whose writer
// is gone from one still being written, whatever program writes it and
// whatever process id it had.
//
// Takes the writer's lock on fd, a temporary file just created. False when
// a clean-up of another writer took the file in the moment between its
// creation and the lock (it is being or has been removed): the caller
// makes another one. A disk that knows no locks leaves the file written
// without one.
inline bool holdAsWriter(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Removes the temporary file at path when no writer holds it. The lock
// taken to know is kept until the file is gone, and the name must still
// lead to the file locked, so a writer's new file of that name is never
// removed.
inline void removeUnlessHeld(const std::string& path) {
    // Reading access suffices for the lock; a file only its writer may read
    // is opened for writing, which changes nothing in it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstat(fd, &locked) == 0 && locked.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
        ::unlink(path.c_str());
    ::close(fd);
}

// Removes the temporary files of target (temporaryPathFor) that no writer
// holds: those of a writer killed outright, which could not remove its own.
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
        removeUnlessHeld(folder + name);
    }
    ::closedir(listing);
}

class SafeFile {
public:
    // Creates the temporary file beside target; file() is null when that
    // fails or target is refused (targetRefusal), with errno saying why.
    explicit SafeFile(const char* target) : SafeFile(target, std::string()) {}
    // The same, the temporary file named with writer's mark (as partPathFor
    // names it) where that name is free.
    SafeFile(const char* target, const std::string& writer) {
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
                temporaryPathFor(target_, attempt == 0 && !writer.empty()
                                              ? writer
                                              : std::to_string(::getpid()) + "-" + std::to_string(counter++));
            const int fd = name_.create(candidate, O_WRONLY | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return;
            }
            if (!holdAsWriter(fd)) {
                // Removed by a clean-up before it was held: not this
                // writer's to remove any more.
                ::close(fd);
                name_.forget();
                continue;
            }
            if (existing) ::fchmod(fd, st.st_mode & 07777);
            // The stream writes through a descriptor of its own; fd keeps
            // the lock after the stream is closed, until the rename.
            const int streamFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            file_ = streamFd < 0 ? nullptr : ::fdopen(streamFd, "wb");
            if (!file_) {
                const int failure = errno;
                if (streamFd >= 0) ::close(streamFd);
                ::unlink(candidate.c_str());
                ::close(fd);
                name_.forget();
                errno = failure;
                return;
            }
            held_ = fd;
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
    // The file stays held until commit() or discard().
    const char* releaseName() {
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return temp_.empty() ? nullptr : temp_.c_str();
    }

    // Flushes the temporary file to disk and renames it over the target,
    // after looking at the target once more: what became something a save
    // may not replace while the file was written is refused as before the
    // write. False when any step fails, with errno from the first that
    // failed; the temporary file is gone either way.
    bool commit() {
        if (temp_.empty()) return false;
        int failure = 0;
        auto failed = [&failure] {
            if (failure == 0) failure = errno != 0 ? errno : EIO;
        };
        if (file_) {
            if (std::fflush(file_) != 0) failed();
            if (std::fclose(file_) != 0) failed();
            file_ = nullptr;
        }
        if (failure == 0 && ::fsync(held_) != 0) failed();
        if (failure == 0) {
            if (const auto hook = temporaries::list.beforeReplacing.load()) hook(target_.c_str());
            if (const int refused = targetRefusal(target_.c_str())) {
                errno = refused;
                failed();
            }
        }
        if (failure == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) failed();
        if (failure != 0) {
            discard();
            errno = failure;
            return false;
        }
        temp_.clear();
        name_.forget();
        release();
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
        release();
        errno = failure;
    }

private:
    // Ends the writer's hold, once the file is renamed or removed.
    void release() {
        if (held_ >= 0) ::close(held_);
        held_ = -1;
    }

    std::string target_, temp_;
    TemporaryName name_;
    int held_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace vm
