// A test row that needs a read-only disk runs again in a child of its own:
// a fresh start of this test program, limited to that row, in a mount table
// of its own where a folder is bound onto itself read-only
// (read_only_mount.h). Nothing outside the child sees the mount, and it goes
// with the child. Being a fresh start, the child starts its windows' and
// workers' threads anew; the row's checks run there and its result comes
// back as the child's exit code, its output as the run's text.
#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "read_only_mount.h"

namespace batchtest {

// The folder that is read-only in this run, where this run is the child.
inline QString readOnlyFolderOfThisRun() {
    return qEnvironmentVariable("VM_TEST_READ_ONLY_FOLDER");
}

// Runs the current test function's current row again where folder is
// read-only.
inline vmtest::MountedRun rerunWhereReadOnly(const QString& folder) {
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray row = QTest::currentTestFunction();
    if (QTest::currentDataTag()) row += QByteArray(":") + QTest::currentDataTag();
    const QByteArray path = QFile::encodeName(folder);
    return vmtest::inChildWith(
        [&] { return vmtest::mountReadOnly(path.toStdString()); },
        [&](int answer) {
            ::dup2(answer, STDOUT_FILENO);
            ::dup2(answer, STDERR_FILENO);
            ::setenv("VM_TEST_READ_ONLY_FOLDER", path.constData(), 1);
            char* const arguments[] = {const_cast<char*>(self.constData()),
                                       const_cast<char*>(row.constData()), nullptr};
            ::execv(self.constData(), arguments);
            std::fprintf(stderr, "cannot start %s: %s\n", self.constData(), std::strerror(errno));
            return 127;
        });
}

}  // namespace batchtest
