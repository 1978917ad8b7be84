// Fixture files of the Qt tests, written whole: when one cannot be, the
// test fails there, naming the file and why, and goes on (the result says
// whether it was written, for a caller that cannot go on without it).
#pragma once

#include <QFile>
#include <QString>
#include <cstring>

#include "test_failure.h"

namespace vmtest {

// For a writer that leaves the reason in errno (the library's, libtiff's).
inline bool failedToWrite(const QString& path, int error) {
    const QString why = error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("no reason given");
    failTest(("cannot write " + path + ": " + why).toStdString(), __FILE__, __LINE__);
    return false;
}

inline bool writeFixture(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush()) return true;
    failTest(("cannot write " + path + ": " + f.errorString()).toStdString(), __FILE__, __LINE__);
    return false;
}

// Writes bytes over the file's own from at on, the rest kept.
inline bool patchFixture(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size() && f.flush())
        return true;
    failTest(("cannot patch " + path + ": " + f.errorString()).toStdString(), __FILE__, __LINE__);
    return false;
}

inline bool copyFixture(const QString& from, const QString& to) {
    QFile f(from);
    if (f.copy(to)) return true;
    failTest(("cannot copy " + from + " to " + to + ": " + f.errorString()).toStdString(), __FILE__,
             __LINE__);
    return false;
}

}  // namespace vmtest
