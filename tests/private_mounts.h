// A mount table of the test program's own, in which the volumes it mounts
// and unmounts are seen by nothing else on the machine: a user namespace
// of its own where the system allows one (any user), or, for root where it
// does not, a mount namespace alone. Entered while the program has one
// thread (a thread that ran before keeps the machine's table), as a
// constructor of the test program does, before its main().
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace vmtest {

// Why the program has no mount table of its own; empty when it has one.
inline std::string& privateMountsRefusal() {
    static std::string why = "not entered";
    return why;
}

namespace detail {

inline bool writeProcFile(const char* name, const std::string& text) {
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// The user keeps its own ids inside: files it makes are its own outside.
// -1: none to be had; 0: entered, but without its ids (unusable); 1: entered.
inline int enterUserNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return -1;
    const std::string u = std::to_string(uid), g = std::to_string(gid);
    return writeProcFile("/proc/self/uid_map", u + " " + u + " 1\n") &&
           writeProcFile("/proc/self/setgroups", "deny") &&
           writeProcFile("/proc/self/gid_map", g + " " + g + " 1\n");
}

}  // namespace detail

// True when the program now has a mount table of its own, in which a
// mount made below / reaches no other table.
inline bool enterPrivateMounts() {
    std::string& why = privateMountsRefusal();
    const int user = detail::enterUserNamespace();
    if (user == 0) {
        why = std::string("the user namespace took no ids: ") + std::strerror(errno);
        return false;
    }
    if (user < 0) {
        const int userError = errno;
        if (::unshare(CLONE_NEWNS) != 0) {
            why = std::string("no user namespace (") + std::strerror(userError) +
                  ") and no mount namespace (" + std::strerror(errno) + ")";
            return false;
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("the mount table cannot be made private: ") + std::strerror(errno);
        return false;
    }
    why.clear();
    return true;
}

}  // namespace vmtest
