// A test row that needs a read-only disk, or a user whom a folder's
// permissions bind, runs again in a child of its own: a fresh start of this
// test program, limited to that row, in a mount table of its own where a
// folder is bound onto itself read-only (read_only_mount.h), or as another
// user than root (other_user.h). Nothing outside the child sees the mount,
// and it goes with the child. Being a fresh start, the child starts its
// windows' and workers' threads anew; the row's checks run there and its
// result comes back as the child's exit code, its output as the run's text.
#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "other_user.h"
#include "read_only_mount.h"

namespace batchtest {

// The folder the row runs on, where this run is the rerun of a row.
inline QString folderOfThisRerun() {
    return qEnvironmentVariable("VM_TEST_RERUN_FOLDER");
}

// Runs the current test function's current row again on folder, in a
// child that prepare has made ready (empty; else why it could not, which
// the run's text then says).
inline vmtest::MountedRun rerunRow(const QString& folder, const std::function<std::string()>& prepare) {
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray row = QTest::currentTestFunction();
    if (QTest::currentDataTag()) row += QByteArray(":") + QTest::currentDataTag();
    const QByteArray path = QFile::encodeName(folder);
    return vmtest::inChildWith(prepare, [&](int answer) {
        ::dup2(answer, STDOUT_FILENO);
        ::dup2(answer, STDERR_FILENO);
        ::setenv("VM_TEST_RERUN_FOLDER", path.constData(), 1);
        char* const arguments[] = {const_cast<char*>(self.constData()), const_cast<char*>(row.constData()),
                                   nullptr};
        ::execv(self.constData(), arguments);
        std::fprintf(stderr, "cannot start %s: %s\n", self.constData(), std::strerror(errno));
        return 127;
    });
}

// Runs the row again where folder is read-only.
inline vmtest::MountedRun rerunWhereReadOnly(const QString& folder) {
    const std::string path = QFile::encodeName(folder).toStdString();
    return rerunRow(folder, [&] { return vmtest::mountReadOnly(path); });
}

// Runs the row again as another user than root, on folder, whose parent the
// caller has opened to that user. Where that user cannot run this program
// or reach the folder (a build or a temporary folder closed to others), the
// run says so instead.
inline vmtest::MountedRun rerunAsAnotherUser(const QString& folder) {
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray parent = QFile::encodeName(QFileInfo(folder).path());
    const pid_t test = ::getpid();
    return rerunRow(folder, [&]() -> std::string {
        if (std::string refused = vmtest::becomeAnotherUser(test); !refused.empty()) return refused;
        if (::access(self.constData(), X_OK) != 0)
            return "another user cannot run " + self.toStdString() + " here: " + std::strerror(errno);
        if (::access(parent.constData(), R_OK | X_OK) != 0)
            return "another user cannot reach " + parent.toStdString() + " here: " + std::strerror(errno);
        return {};
    });
}

}  // namespace batchtest
