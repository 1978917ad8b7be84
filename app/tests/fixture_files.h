// Fixture files of the Qt tests, written whole: when one cannot be, the
// test fails there, naming the file and why, and goes on (the result says
// whether it was written, for a caller that cannot go on without it).
#pragma once

#include <QFile>
#include <QString>
#include <filesystem>
#include <system_error>

#include "test_failure.h"

namespace vmtest {

inline bool failedToWrite(const QString& path, int error) {
    return failedToWrite(path.toStdString(), error);
}

namespace detail {

// Unbuffered, each write meets the disk at once; one cut short by a full
// disk gives no reason, the next one, of the rest, fails with it.
inline bool writeAll(QFile& f, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace detail

inline bool writeFixture(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && detail::writeAll(f, bytes)) return true;
    failTest(("cannot write " + path + ": " + f.errorString()).toStdString(), __FILE__, __LINE__);
    return false;
}

// Writes bytes over the file's own from at on, the rest kept.
inline bool patchFixture(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite | QIODevice::Unbuffered) && f.seek(at) && detail::writeAll(f, bytes))
        return true;
    failTest(("cannot patch " + path + ": " + f.errorString()).toStdString(), __FILE__, __LINE__);
    return false;
}

// Makes the folder and those above it, as QDir::mkpath does.
inline bool makeFolder(const QString& path) {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (!error) return true;
    failTest(
        ("cannot make the folder " + path + ": " + QString::fromStdString(error.message())).toStdString(),
        __FILE__, __LINE__);
    return false;
}

// Written as any fixture: a copy the disk cuts short names the disk's
// reason, which Qt's own copy does not.
inline bool copyFixture(const QString& from, const QString& to) {
    QFile source(from);
    if (source.open(QIODevice::ReadOnly)) return writeFixture(to, source.readAll());
    failTest(("cannot copy " + from + " to " + to + ": " + source.errorString()).toStdString(), __FILE__,
             __LINE__);
    return false;
}

}  // namespace vmtest
