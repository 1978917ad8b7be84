#include "write_failures.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "notice_boxes.h"
#include "vm_safe_file.h"

namespace vm {

namespace {

const QString kWriteProtectedFile = QStringLiteral("Datei ist schreibgeschützt");
const QString kWriteProtectedFolder = QStringLiteral("Zielordner ist schreibgeschützt");
const QString kReadOnlyDisk = QStringLiteral("Datenträger ist schreibgeschützt");
const QString kDiskFull = QStringLiteral("Datenträger voll");
const QString kNotAFolder = QStringLiteral("Zielpfad ist kein Ordner");

bool writeProtectedFile(const QString& path) {
    return writeProtected(QFile::encodeName(path).constData());
}

bool readOnlyDisk(const QString& path) {
    return onReadOnlyDisk(QFile::encodeName(path).constData());
}

// What stands in a result's place when it is no file a write may replace
// (the writers refuse it before writing); empty when there is none.
QString targetInTheWay(const QString& path) {
    const TargetAt at = targetAt(QFile::encodeName(path).constData());
    // The thing's name alone and after "auf".
    QString alone, after;
    switch (at.kind) {
        case TargetKind::Folder:
            alone = QStringLiteral("ein Ordner");
            after = QStringLiteral("einen Ordner");
            break;
        case TargetKind::Pipe:
            alone = after = QStringLiteral("eine Pipe (FIFO)");
            break;
        case TargetKind::Socket:
            alone = QStringLiteral("ein Socket");
            after = QStringLiteral("einen Socket");
            break;
        case TargetKind::CharacterDevice:
            alone = after = QStringLiteral("ein zeichenorientiertes Gerät");
            break;
        case TargetKind::BlockDevice:
            alone = after = QStringLiteral("ein blockorientiertes Gerät");
            break;
        case TargetKind::Other:
            alone = after = QStringLiteral("eine Sonderdatei");
            break;
        case TargetKind::Nothing:
        case TargetKind::RegularFile:
            return QString();
    }
    if (at.link)
        return QStringLiteral("ein Verweis gleichen Namens auf ") + after + QStringLiteral(" ist im Weg");
    return alone + QStringLiteral(" gleichen Namens ist im Weg");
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
        case EACCES:
        case EPERM:
            return writeProtectedFile(path) ? kWriteProtectedFile : kWriteProtectedFolder;
        case ENOTDIR:
            return kNotAFolder;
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
    if (writeProtectedFile(path)) return kWriteProtectedFile;
    const QByteArray f = folder.absoluteFilePath().toLocal8Bit();
    struct statvfs disk {};
    if (::statvfs(f.constData(), &disk) == 0) {
        *freeBytes = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        if (disk.f_bavail == 0) return kDiskFull;
    }
    if (::access(f.constData(), W_OK) != 0) return kWriteProtectedFolder;
    return QString();
}

}  // namespace

QString writeFailureCause(const QString& path, int error) {
    // The disk's reason before the file's: on a read-only disk no file is
    // written, whatever its own permissions.
    if (error == EROFS || readOnlyDisk(path)) return kReadOnlyDisk;
    // What stands in the file's place is why the writer refused it,
    // whatever number the refusal left.
    if (const QString inTheWay = targetInTheWay(path); !inTheWay.isEmpty()) return inTheWay;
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

QString folderWriteRefusal(const QString& folder) {
    // Writing a result means making a file in the folder: write and search.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0) return QString();
    const int error = errno;
    if (error == EROFS || readOnlyDisk(folder)) return kReadOnlyDisk;
    if (error == EACCES || error == EPERM) return kWriteProtectedFolder;
    return QString();
}

QString saveFailureText(const QString& failure, const QString& path, int error) {
    if (path.isEmpty()) return failure;
    // A file left as it is for its own protection is told so; on a
    // read-only disk the disk is the reason.
    if (error != EROFS && !readOnlyDisk(path) && writeProtectedFile(path))
        return QStringLiteral("Die Datei ist schreibgeschützt und wurde nicht ersetzt:\n") + path;
    return failure + kCrLf + kCrLf + QDir::toNativeSeparators(path) + QStringLiteral(": ") +
           writeFailureCause(path, error);
}

}  // namespace vm
