// A test row that needs a read-only disk runs again in a child of its own:
// a fresh start of this test program, limited to that row, in a mount
// namespace of its own (with a user namespace for a user other than root)
// where a folder is bound onto itself read-only. Nothing outside the child
// sees the mount, and it goes with the child. Being a fresh start, the
// child starts its windows' and workers' threads anew; the row's checks run
// there and its result comes back as the child's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QtTest>
#include <cstdlib>
#include <string>

#include "child_process.h"
#include "hang_guard.h"
#include "read_only_mount.h"

namespace batchtest {

// The folder that is read-only in this run, where this run is the child.
inline QString readOnlyFolderOfThisRun() {
    return qEnvironmentVariable("VM_TEST_READ_ONLY_FOLDER");
}

struct ReadOnlyRerun {
    bool had = false;  // the child ran the row where folder was read-only
    bool passed = false;
    QString said;  // the child's output, or why there was no such child
};

// Runs the current test function's current row again where folder is
// read-only.
inline ReadOnlyRerun rerunWhereReadOnly(const QString& folder) {
    ReadOnlyRerun run;
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray row = QTest::currentTestFunction();
    if (QTest::currentDataTag()) row += QByteArray(":") + QTest::currentDataTag();
    const std::string path = QFile::encodeName(folder).toStdString();
    const QByteArray variable = QFile::encodeName(folder);
    int refusal[2], output[2];
    if (::pipe2(refusal, O_CLOEXEC) != 0) return {false, false, QStringLiteral("no pipe")};
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(refusal[0]);
        ::close(refusal[1]);
        return {false, false, QStringLiteral("no pipe")};
    }
    vmtest::StartedChild child(vmtest::forkEndingWithTest());
    if (child.pid() == 0) {
        ::close(refusal[0]);
        ::close(output[0]);
        const std::string failed = vmtest::detail::mountReadOnly(path);
        if (!failed.empty()) {
            (void)!::write(refusal[1], failed.data(), failed.size());
            ::_exit(0);
        }
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::setenv("VM_TEST_READ_ONLY_FOLDER", variable.constData(), 1);
        char* const arguments[] = {const_cast<char*>(self.constData()), const_cast<char*>(row.constData()),
                                   nullptr};
        ::execv(self.constData(), arguments);
        const std::string why = std::string("exec: ") + std::strerror(errno);
        (void)!::write(refusal[1], why.data(), why.size());
        ::_exit(0);
    }
    ::close(refusal[1]);
    ::close(output[1]);
    QByteArray said, refused;
    // The refusal's pipe closes at the exec (or carries why there was none);
    // the output's when the child ends.
    pollfd ends[2] = {{refusal[0], POLLIN, 0}, {output[0], POLLIN, 0}};
    int open = 2;
    while (child.started() && open > 0 && ::poll(ends, 2, vmtest::kHangGuardMs) > 0) {
        for (pollfd& end : ends) {
            if (end.fd < 0 || !(end.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char bytes[4096];
            const ssize_t n = ::read(end.fd, bytes, sizeof bytes);
            if (n > 0) {
                (end.fd == refusal[0] ? refused : said).append(bytes, int(n));
                continue;
            }
            ::close(end.fd);
            end.fd = -1;
            --open;
        }
    }
    for (const pollfd& end : ends)
        if (end.fd >= 0) ::close(end.fd);
    if (!child.started()) return {false, false, QStringLiteral("no child process")};
    if (!refused.isEmpty()) return {false, false, QString::fromLocal8Bit(refused)};
    if (open > 0) return {true, false, QString::fromLocal8Bit(said) + "\n(the child did not end)"};
    const int status = child.wait();
    run.had = true;
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.said = QString::fromLocal8Bit(said);
    return run;
}

}  // namespace batchtest
