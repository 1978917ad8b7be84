// A folder on a read-only or a full disk, where the tests may mount: a child
// process of the test gets a mount namespace of its own (and, for a user
// other than root, a user namespace to hold it), in which the folder is
// bound onto itself read-only, or hidden under a small memory disk that is
// full; nothing outside the child sees the mount, and it goes with the
// child. The check runs in the child and hands back its text.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "child_process.h"
#include "child_wait.h"

namespace vmtest {

struct MountedRun {
    bool mounted = false;
    std::string text;  // the check's, or why the folder could not be mounted
    ChildWait waited;  // whether the child ended
};

namespace detail {

inline bool writeWhole(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// In the child: a mount namespace of its own; empty, or what failed.
inline std::string ownMounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        if (!writeWhole("/proc/self/setgroups", "deny") ||
            !writeWhole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeWhole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "no user namespace here";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
    return std::string();
}

inline std::string mountReadOnly(const std::string& folder) {
    if (const std::string failed = ownMounts(); !failed.empty()) return failed;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
    return std::string();
}

// A memory disk of one page over the folder, that page taken by a file:
// a new file can be made there, but no byte written into it.
inline std::string mountFull(const std::string& folder) {
    if (const std::string failed = ownMounts(); !failed.empty()) return failed;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                ("size=" + std::to_string(page) + ",mode=1777").c_str()) != 0)
        return std::string("mount: ") + std::strerror(errno);
    const std::string filler = folder + "/full";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string page_of_bytes(size_t(page), 'x');
    const bool filled = fd >= 0 && ::write(fd, page_of_bytes.data(), page_of_bytes.size()) == ssize_t(page);
    if (fd >= 0) ::close(fd);
    if (!filled) return "cannot fill the memory disk over " + folder;
    return std::string();
}

// Runs check in a child process with the folder mounted by mountIt.
inline MountedRun inChildWith(const std::function<std::string()>& mountIt,
                                                const std::function<std::string()>& check) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return {false, "no pipe", {}};
    StartedChild child(forkEndingWithTest());
    if (child.pid() == 0) {
        ::close(channel[0]);
        const std::string failed = mountIt();
        const std::string text = failed.empty() ? "+" + check() : "-" + failed;
        (void)!::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    if (!child.started()) {
        ::close(channel[0]);
        return {false, "no child process", {}};
    }
    std::string text;
    int status = 0;
    const ChildWait waited = readUntilEnded(child, channel[0], text, status);
    ::close(channel[0]);
    if (!waited) return {true, {}, waited};
    if (text.empty()) return {false, "the child gave no answer", waited};
    return {text[0] == '+', text.substr(1), waited};
}

}  // namespace detail

// Runs check where folder is read-only. Call it before the test starts
// threads of its own: the child of a threaded process may not take a user
// namespace.
inline MountedRun onReadOnlyDisk(const std::string& folder, const std::function<std::string()>& check) {
    return detail::inChildWith([&] { return detail::mountReadOnly(folder); }, check);
}

// Runs check where folder is on a full disk, empty but for one file of
// its own. As onReadOnlyDisk, before the test starts threads.
inline MountedRun onFullDisk(const std::string& folder, const std::function<std::string()>& check) {
    return detail::inChildWith([&] { return detail::mountFull(folder); }, check);
}

}  // namespace vmtest
