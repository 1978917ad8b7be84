// The file dialogs' names of file types, in German.
#include "file_types.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringTokenizer>

namespace vm::platform {

namespace {

struct OwnType {
    const char* name;
    const char* extensions;  // blank-separated, in lower case
};

// Named by their extension, as the program tells them apart: the system's
// guess from their contents can be another kind of file (a Radiance
// header's "FORMAT=" reads as subtitles).
constexpr OwnType kOwnTypes[] = {
    {"JPEG-Bild", "jpg jpe jpeg"},
    {"TIFF-Bild", "tif tiff"},
    {"Radiance-HDR-Bild", "hdr"},
    {"OpenEXR-Bild", "exr"},
    {"Photoshop-Bild", "psd"},
    {"Windows-Bitmap-Bild", "bmp"},
    {"Kamera-RAW", "crw cr2 nef raf orf srf sr2 arw mos pef raw mrw dcr kdc dng"},
};

// What a file of another type is, from its name and contents, with its
// extension in front where it has one ("PNG-Bild").
QString kindOf(const QFileInfo& file) {
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(file);
    const QString media = mime.name().section(u'/', 0, 0);
    QString kind = QStringLiteral("Datei");
    if (media == QLatin1String("image"))
        kind = QStringLiteral("Bild");
    else if (media == QLatin1String("video"))
        kind = QStringLiteral("Video");
    else if (media == QLatin1String("audio"))
        kind = QStringLiteral("Audiodatei");
    else if (mime.inherits(QStringLiteral("text/plain")))
        kind = QStringLiteral("Textdatei");
    const QString extension = file.suffix().toUpper();
    return extension.isEmpty() ? kind : extension + u'-' + kind;
}

}  // namespace

QString GermanFileTypes::type(const QFileInfo& file) const {
    if (file.isDir()) return file.isRoot() ? QStringLiteral("Laufwerk") : QStringLiteral("Dateiordner");
    if (!file.isFile()) return file.isSymLink() ? QStringLiteral("Verknüpfung") : QStringLiteral("Datei");
    const QString extension = file.suffix().toLower();
    for (const OwnType& own : kOwnTypes)
        for (const QLatin1StringView known : qTokenize(QLatin1StringView(own.extensions), u' '))
            if (extension == known) return QString::fromUtf8(own.name);
    return kindOf(file);
}

}  // namespace vm::platform
