#include "write_failures.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QFileInfo>

#include "vm_safe_file.h"

namespace vm {

namespace {

const QString kWriteProtectedFile = QStringLiteral("Datei ist schreibgeschützt");
const QString kWriteProtectedFolder = QStringLiteral("Zielordner ist schreibgeschützt");
const QString kReadOnlyDisk = QStringLiteral("Datenträger ist schreibgeschützt");
const QString kDiskFull = QStringLiteral("Datenträger voll");
const QString kNotAFolder = QStringLiteral("Zielpfad ist kein Ordner");
const QString kFolderInTheWay = QStringLiteral("ein Ordner gleichen Namens ist im Weg");

bool writeProtectedFile(const QString& path) {
    return writeProtected(path.toLocal8Bit().constData());
}

// What an error number says about a failed write; empty when it says
// nothing certain (none, or "no such file", which the writers' own probes of
// a file not yet written leave behind).
QString causeOfError(const QString& path, int error) {
    switch (error) {
        case ENOSPC:
            return kDiskFull;
        case EDQUOT:
            return QStringLiteral("Speicherkontingent erschöpft");
        case EFBIG:
            return QStringLiteral("Datei zu groß für den Datenträger");
        case EROFS:
            return kReadOnlyDisk;
        case EACCES:
        case EPERM:
            return writeProtectedFile(path) ? kWriteProtectedFile : kWriteProtectedFolder;
        case ENOTDIR:
            return kNotAFolder;
        case EISDIR:
            return kFolderInTheWay;
        case ENAMETOOLONG:
            return QStringLiteral("Dateiname zu lang");
        case EIO:
            return QStringLiteral("Ein-/Ausgabefehler des Datenträgers");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("zu viele offene Dateien");
        default:
            return QString();
    }
}

// What is wrong with the destination now, for a writer that left no error
// number (an outside program); empty when nothing is.
QString causeAtDestination(const QString& path, qint64* freeBytes) {
    const QFileInfo target(path);
    QFileInfo folder(target.absolutePath());
    if (!folder.isDir()) {
        while (!folder.exists() && !folder.isRoot()) folder.setFile(folder.absolutePath());
        return folder.exists() && !folder.isDir() ? kNotAFolder
                                                  : QStringLiteral("Zielordner nicht vorhanden");
    }
    if (target.isDir()) return kFolderInTheWay;
    if (writeProtectedFile(path)) return kWriteProtectedFile;
    const QByteArray f = folder.absoluteFilePath().toLocal8Bit();
    struct statvfs disk {};
    if (::statvfs(f.constData(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY) return kReadOnlyDisk;
        *freeBytes = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        if (disk.f_bavail == 0) return kDiskFull;
    }
    if (::access(f.constData(), W_OK) != 0) return kWriteProtectedFolder;
    return QString();
}

}  // namespace

QString writeFailureCause(const QString& path, int error) {
    if (const QString cause = causeOfError(path, error); !cause.isEmpty()) return cause;
    qint64 freeBytes = -1;
    if (const QString cause = causeAtDestination(path, &freeBytes); !cause.isEmpty()) return cause;
    if (freeBytes < 0) return QStringLiteral("Ursache unbekannt");
    // A write that filled the disk leaves its space free again once its
    // partial file is gone: the free space lets the user judge.
    constexpr double kMegabyte = 1024.0 * 1024.0;
    return QStringLiteral("Ursache unbekannt, noch ") +
           QString::number(double(freeBytes) / kMegabyte, 'f', 1)
               .replace(QLatin1Char('.'), QLatin1Char(',')) +
           QStringLiteral(" MB frei auf dem Datenträger");
}

}  // namespace vm
