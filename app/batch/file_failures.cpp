/*
 * Builds the log's and boxes' texts for files a run could not write or read. A write failure's
 * cause comes from writeFailureCause. A read failure's cause comes from looking at the file
 * itself. Start's destination check shows a box when the folder refuses writing.
 */
#include "file_failures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "batch_log.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "hdr/bracket_files.h"
#include "vm_regular_file.h"

namespace vm::batch {

using vm::hdr::nativePath;

QString notWrittenLine(const QString& path, int error) {
    return kFehlerPrefix + QStringLiteral("Datei konnte nicht geschrieben werden: ") + path +
           QStringLiteral(" (") + writeFailureCause(path, error) + QStringLiteral(")");
}

// The checks run in order: missing, then not openable, then zero size. Anything else is called
// damaged. A failed fstat counts as not empty, so that file is called damaged too.
QString unreadableCause(const QString& path, const QString& kind) {
    const QFileInfo file(path);
    if (!file.exists()) return QStringLiteral("Datei nicht vorhanden");
    // Only a regular file is opened: a FIFO's open would wait for a writer.
    const int fd = vm::openRegular(nativePath(path).constData());
    if (fd < 0) return QStringLiteral("Datei kann nicht geöffnet werden");
    struct stat st {};
    const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
    ::close(fd);
    if (empty) return QStringLiteral("Datei ist leer");
    return QStringLiteral("Datei ist beschädigt oder keine gültige ") + kind + QStringLiteral("-Datei");
}

QString notReadText(const QString& path, const QString& kind) {
    return QStringLiteral("Datei konnte nicht gelesen werden: ") + Module2::FileNameOf(path) +
           QStringLiteral(" (") + unreadableCause(path, kind) + QStringLiteral(")");
}

// Returns true without a box when folderWriteRefusal gives no reason.
bool destinationWritable(QWidget* owner, const QString& folder) {
    const QString refusal = folderWriteRefusal(folder);
    if (refusal.isEmpty()) return true;
    informationBox(owner,
                   QStringLiteral("In den gewählten Zielordner kann nicht geschrieben werden (") + refusal +
                       QStringLiteral("):") + kCrLf + QDir::toNativeSeparators(folder) + kCrLf + kCrLf +
                       QStringLiteral("Es wurde nichts verarbeitet. Bitte wählen Sie einen anderen Ordner."));
    return false;
}

}  // namespace vm::batch
