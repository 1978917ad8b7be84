// The temporary folder of a Qt test (GoogleTest or Qt Test alike): a fresh
// folder of its own in the test's temporary folder, removed with everything
// in it at the end, as QTemporaryDir. One that cannot be made (a disk full,
// out of inodes or read-only, a temporary folder that is missing) fails the
// test there, naming where and why, and leads where nothing can be written:
// QTemporaryDir's empty path would put the test's files at "/<name>", and
// where TMPDIR names no folder it makes its folder in "/" itself (Qt's
// temporary path is then empty), as root successfully.
#pragma once

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <optional>

#include "test_failure.h"

namespace vmtest {

class TemporaryFolder {
public:
    TemporaryFolder() {
        const QString base = QDir::tempPath();
        // Named as QTemporaryDir names its own.
        const QString program = QCoreApplication::applicationName();
        if (!base.isEmpty())
            dir_.emplace(base + QLatin1Char('/') + (program.isEmpty() ? QStringLiteral("qt_temp") : program) +
                         QStringLiteral("-XXXXXX"));
        if (dir_ && dir_->isValid()) return;
        const QString given = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
        struct stat status {};
        const QString why = dir_ ? dir_->errorString()
                            : ::stat(QFile::encodeName(given).constData(), &status) != 0
                                ? QString::fromLocal8Bit(std::strerror(errno))
                                : QStringLiteral("it is no folder");
        failTest(("cannot make a temporary folder in " + (base.isEmpty() ? given : base) + ": " + why)
                     .toStdString(),
                 __FILE__, __LINE__);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    QString path() const { return made() ? dir_->path() : QString::fromLatin1(kUnmadeFolder); }
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

private:
    bool made() const { return dir_ && dir_->isValid(); }

    std::optional<QTemporaryDir> dir_;
};

}  // namespace vmtest
