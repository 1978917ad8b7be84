// A folder on a read-only disk, where the tests may mount: a child process
// of the test gets a mount namespace of its own (and, for a user other than
// root, a user namespace to hold it), in which the folder is bound onto
// itself read-only; nothing outside the child sees the mount, and it goes
// with the child. The check runs in the child and hands back its text.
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

struct ReadOnlyRun {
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

// In the child: the namespace and the mount; empty, or what failed.
inline std::string mountReadOnly(const std::string& folder) {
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
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
    return std::string();
}

}  // namespace detail

// Runs check where folder is read-only. Call it before the test starts
// threads of its own: the child of a threaded process may not take a user
// namespace.
inline ReadOnlyRun onReadOnlyDisk(const std::string& folder, const std::function<std::string()>& check) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return {false, "no pipe", {}};
    StartedChild child(forkEndingWithTest());
    if (child.pid() == 0) {
        ::close(channel[0]);
        const std::string failed = detail::mountReadOnly(folder);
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

}  // namespace vmtest
