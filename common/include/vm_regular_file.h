#pragma once
// Opening a file to read it, which must be a regular file. A FIFO in its
// place would hold a plain open until some other process writes to it (as a
// rule for ever), and a device (/dev/zero) never ends; neither is an image,
// a profile or a settings file. The open does not wait and the type is taken
// from the open descriptor, so nothing put in the file's place between a
// check and the open can stall the reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vm {

// errno after a refused open of something that is no regular file.
inline constexpr int kNotARegularFile = EINVAL;

// A descriptor open for reading, or -1 with errno set (by the open, or to
// kNotARegularFile).
inline int openRegular(const char* path) {
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = kNotARegularFile;
        return -1;
    }
    // Reads of a regular file never wait anyway; the descriptor is left as a
    // plain open would give it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The same as a binary stdio stream, or null.
inline std::FILE* fopenRegular(const char* path) {
    const int fd = openRegular(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

// For libraries that open a file by its name themselves (OpenEXR, LibRaw):
// true when path names a regular file this process may read.
inline bool readableRegularFile(const char* path) {
    const int fd = openRegular(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace vm
