/*
 * Turns the reason an image file could not be opened into German message text. Library error codes
 * and file names map to a Reason, and each Reason has one fixed sentence. Explained, Refusal and
 * Listed then build messages for one or several files by joining each file name with its sentence.
 */
#include "unreadable_files.h"

#include "Velumetric25Lib.h"
#include "helpers.h"
#include "notice_boxes.h"

namespace Unreadable {

// The psb extension is the only image kind recognized here as one the program cannot open.
bool IsUnsupportedImageFile(const QString& path) {
    return Module2::HasExtension(path, u"psb");
}

// For a file of no known kind, a psb file is reported as unsupported; any other file is reported
// as lacking an image extension.
Reason UnknownKind(const QString& path) {
    return IsUnsupportedImageFile(path) ? Reason::Unsupported : Reason::NoImageName;
}

Reason ReasonOf(int32_t code) {
    switch (code) {
        case VM_ERR_FILE:
            return Reason::CannotRead;
        case VM_ERR_FORMAT:
            return Reason::DamagedOrUnsupported;
        case VM_ERR_MEMORY:
            return Reason::TooLarge;
        default:  // short reads, broken runs, and readers that only say "no"
            return Reason::Damaged;
    }
}

QString Text(Reason reason) {
    switch (reason) {
        case Reason::CannotRead:
            return QStringLiteral("Die Datei lässt sich nicht lesen oder endet vorzeitig.");
        case Reason::Damaged:
            return QStringLiteral("Die Bilddaten sind unvollständig oder beschädigt.");
        case Reason::DamagedOrUnsupported:
            return QStringLiteral("Die Datei ist beschädigt, oder ihr Format wird nicht unterstützt.");
        case Reason::Unsupported:
            return QStringLiteral("Diese Art von Bilddatei wird nicht unterstützt.");
        case Reason::BadSize:
            return QStringLiteral("Die Bildgröße im Dateikopf ist ungültig.");
        case Reason::TooLarge:
            return QStringLiteral("Das Bild ist zu groß für den Arbeitsspeicher dieses Rechners.");
        case Reason::ZipCompressed:
            return QStringLiteral("ZIP komprimierte Dateien werden nicht unterstützt.");
        case Reason::NoImageName:
            return QStringLiteral(
                "Der Dateiname endet nicht auf die Endung eines Bildformats (wie .jpg oder .tif).");
    }
    // Reached only for a value outside the listed enumerators, which gives an empty sentence.
    return {};
}

namespace {

QString nameAndReason(const File& file) {
    return Module2::FileNameOf(file.path) + QStringLiteral(": ") + Text(file.reason);
}

}  // namespace

QString Explained(const QString& text, const QString& path, Reason reason) {
    // Two kCrLf separators set the file name and its reason apart from the message text.
    return text + kCrLf + kCrLf + nameAndReason({path, reason});
}

QString Refusal(const QString& path, Reason reason) {
    return Explained(kCannotOpen + Module2::FileNameOf(path), path, reason);
}

QString Listed(const QList<File>& files) {
    // A single file gets the same text as Refusal; several files get a heading and one
    // name-and-reason line each.
    if (files.size() == 1) return Refusal(files[0].path, files[0].reason);
    QString text = QStringLiteral("Konnte diese Dateien nicht öffnen:") + kCrLf;
    for (const File& file : files) text += kCrLf + nameAndReason(file);
    return text;
}

}  // namespace Unreadable
