// A mount table of a process's own, in which the volumes it mounts and
// unmounts are seen by nothing else on the machine and go with it: root
// takes a mount namespace alone, keeping every right it has; any other
// user, and root where it may not, a user namespace to hold one, in which
// it keeps its own ids (files it makes there are its own outside). Entered
// while the process has one thread: the system refuses a user namespace to
// a threaded one (and a thread that ran before would keep the machine's
// table). A test that needs one and finds none here is skipped, saying why,
// never passed.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vmtest {

namespace detail {

inline std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

inline bool writeProcFile(const char* name, const std::string& text) {
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// Empty once entered with this user's ids; else what failed.
inline std::string enterUserNamespace() {
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return errno == EINVAL ? "no user namespace for a process with threads" : failed("no user namespace");
    if (!writeProcFile("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
        !writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/gid_map", gid + " " + gid + " 1\n"))
        return failed("the user namespace took no ids");
    return {};
}

}  // namespace detail

// The reason a test that needs a mount of its own gives for its skip.
inline std::string noMountHere(const std::string& why) {
    return "no mount of its own here (" + why + ")";
}

// Who may take a mount table here: any user, or, for a process whose
// tests check the rights of its user, root alone (in a user namespace a
// user has every right over its own files).
enum class MountsFor { anyUser, rootAlone };

// Enters a mount table of this process's own, where a mount made below /
// reaches no other table. Empty once entered; else why not, as a test
// skipped for it says.
inline std::string enterOwnMountTable(MountsFor who = MountsFor::anyUser) {
    if (who == MountsFor::rootAlone && ::geteuid() != 0)
        return noMountHere("a mount namespace without a user namespace takes root");
    std::string refused;
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) != 0)
        refused = detail::failed("no mount namespace") + "; ";
    if (who == MountsFor::anyUser && (::geteuid() != 0 || !refused.empty())) {
        const std::string user = detail::enterUserNamespace();
        if (!user.empty()) return noMountHere(refused + user);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return noMountHere(detail::failed("the mount table cannot be made private"));
    return {};
}

// This process's mount table of its own, entered at the first call: why
// it has none, empty when it has. A test program all of whose tests mount
// calls it before its main(), while it has one thread.
inline const std::string& ownMountTable() {
    static const std::string why = enterOwnMountTable();
    return why;
}

}  // namespace vmtest
