// The temporary folder of a Qt test (GoogleTest or Qt Test alike): a fresh
// folder of its own in the test's temporary folder, removed with everything
// in it at the end, as QTemporaryDir. One that cannot be made (a disk full,
// out of inodes or read-only) fails the test there, naming where and why,
// and leads where nothing can be written: an empty path, as QTemporaryDir
// gives then, would put the test's files at "/<name>", and as root there.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "test_failure.h"

namespace vmtest {

class TemporaryFolder {
public:
    TemporaryFolder() {
        if (!dir_.isValid())
            failTest(("cannot make a temporary folder in " + QDir::tempPath() + ": " + dir_.errorString())
                         .toStdString(),
                     __FILE__, __LINE__);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    QString path() const { return dir_.isValid() ? dir_.path() : QString::fromLatin1(kUnmadeFolder); }
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir dir_;
};

}  // namespace vmtest
