// A folder on a read-only or a full disk, where the tests may mount: a child
// process of the test takes a mount table of its own (tests/private_mounts.h),
// in which the folder is bound onto itself read-only, or hidden under a
// small memory disk that is full; nothing outside the child sees the mount,
// and it goes with the child. The check runs in the child and hands back
// its text. Where no such mount can be had, the run says why (the test is
// skipped); a child that does not end or ends by a signal fails its wait.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include "child_process.h"
#include "child_wait.h"
#include "private_mounts.h"

namespace vmtest {

struct MountedRun {
    bool mounted = false;
    std::string text;  // the check's, or why there is no such mount here (the skip's reason)
    // Fails where the child did not answer: it could not be started, did
    // not end, or ended by a signal.
    ChildWait waited;
    int exitCode = 0;  // the child's, once mounted
};

// Binds folder onto itself read-only, in a mount table of this process's
// own: empty, or why no such mount can be had here.
inline std::string mountReadOnly(const std::string& folder) {
    if (std::string refused = enterOwnMountTable(); !refused.empty()) return refused;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return noMountHere(detail::failed("cannot bind " + folder + " read-only"));
    return {};
}

// Runs inChild in a child process once mountIt has mounted the folder
// there, handing it the pipe whose text comes back as the run's; the child
// ends with the code inChild returns (or its exec'd program with its own).
inline MountedRun inChildWith(const std::function<std::string()>& mountIt,
                              const std::function<int(int answer)>& inChild) {
    MountedRun run;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        run.waited = {detail::failed("no pipe to the child")};
        return run;
    }
    StartedChild child(forkEndingWithTest());
    if (child.pid() == 0) {
        ::close(channel[0]);
        const std::string refused = mountIt();
        const std::string said = refused.empty() ? "+" : "-" + refused;
        (void)!::write(channel[1], said.data(), said.size());
        ::_exit(refused.empty() ? inChild(channel[1]) : 0);
    }
    ::close(channel[1]);
    if (!child.started()) {
        run.waited = {detail::failed("no child process")};
        ::close(channel[0]);
        return run;
    }
    int status = 0;
    run.waited = readUntilEnded(child, channel[0], run.text, status);
    ::close(channel[0]);
    if (!run.waited) return run;
    if (WIFSIGNALED(status))
        run.waited = {"the child ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + "), having said: " + run.text};
    else if (run.text.empty())
        run.waited = {"the child ended without an answer"};
    if (!run.waited) return run;
    run.mounted = run.text[0] == '+';
    run.text.erase(0, 1);
    run.exitCode = WEXITSTATUS(status);
    return run;
}

namespace detail {

// A memory disk of one page over the folder, that page taken by a file:
// a new file can be made there, but no byte written into it.
inline std::string mountFull(const std::string& folder) {
    if (std::string refused = enterOwnMountTable(); !refused.empty()) return refused;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                ("size=" + std::to_string(page) + ",mode=1777").c_str()) != 0)
        return noMountHere(failed("cannot mount a memory disk over " + folder));
    const std::string filler = folder + "/full";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string page_of_bytes(size_t(page), 'x');
    const bool filled = fd >= 0 && ::write(fd, page_of_bytes.data(), page_of_bytes.size()) == ssize_t(page);
    if (fd >= 0) ::close(fd);
    if (!filled) return noMountHere("cannot fill the memory disk over " + folder);
    return {};
}

// Runs check in a child process with the folder mounted by mountIt.
inline MountedRun checkWith(const std::function<std::string()>& mountIt,
                            const std::function<std::string()>& check) {
    return inChildWith(mountIt, [&](int answer) {
        const std::string text = check();
        return ::write(answer, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1;
    });
}

}  // namespace detail

// Runs check where folder is read-only. Call it before the test starts
// threads of its own: the child of a threaded process may not take a user
// namespace.
inline MountedRun onReadOnlyDisk(const std::string& folder, const std::function<std::string()>& check) {
    return detail::checkWith([&] { return mountReadOnly(folder); }, check);
}

// Runs check where folder is on a full disk, empty but for one file of
// its own. As onReadOnlyDisk, before the test starts threads.
inline MountedRun onFullDisk(const std::string& folder, const std::function<std::string()>& check) {
    return detail::checkWith([&] { return detail::mountFull(folder); }, check);
}

}  // namespace vmtest
