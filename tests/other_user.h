// Another user than root, for the checks of what a user may not write: root
// writes into any folder whatever its permissions, so a test that runs as
// root makes such a check in a child process that has become "nobody"
// first. A test that runs as any other user makes it as itself.
#pragma once
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "child_process.h"

namespace vmtest {

// The user and group such a child becomes: nobody's, as Debian numbers them.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Whether this process writes into any folder whatever its permissions
// (root), so that the checks of a folder's permissions need another user.
inline bool writesAnyFolder() {
    return ::geteuid() == 0;
}

// In a child process of a test that runs as root: becomes the other user,
// with no supplementary groups. Empty once so (or when the process was no
// root, which permissions already bind); else why no other user can be had
// here. starter: getpid() of the test, whose end ends the child again (the
// change of user clears that).
inline std::string becomeAnotherUser(pid_t starter) {
    if (!writesAnyFolder()) return {};
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)
        return std::string("no other user can be had here: ") + std::strerror(errno);
    endWithTest(starter);
    return {};
}

}  // namespace vmtest
