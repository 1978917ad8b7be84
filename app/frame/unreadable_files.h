#pragma once
// Why a file could not be opened, in the words the boxes use: the negative
// results of the probes and readers become reasons here, and only here.
#include <QList>
#include <QString>
#include <cstdint>

namespace Unreadable {

// The refusal every way of opening an image shows, the file's name after it.
inline const QString kCannotOpen = QStringLiteral("Konnte die Datei nicht öffnen.");

enum class Reason {
    CannotRead,            // the file cannot be opened, or ends early
    Damaged,               // its contents are incomplete or damaged
    DamagedOrUnsupported,  // the libraries give one code for both
    Unsupported,           // a kind of image the program does not read
    BadSize,               // a size no image has
    TooLarge,              // more than this machine's memory can hold
    ZipCompressed,         // a deflate-compressed TIFF
    NoImageName,           // a name without the extension of an image kind
};

// True for a file of an image kind the program knows but does not read:
// the large-document PSD (".psb", in any case). The ways of opening pass
// over files of no image kind in silence; these they refuse as Unsupported.
bool IsUnsupportedImageFile(const QString& path);
// Why a file whose name gives no kind the program reads is refused, where a
// name the user chose must not pass in silence: Unsupported for such a known
// kind, NoImageName for any other name ("notes.txt", "IMG_0001").
Reason UnknownKind(const QString& path);

// The reason behind a probe's or reader's negative result. A reader whose
// code means something else in its own case says so where it calls.
Reason ReasonOf(int32_t code);
QString Text(Reason reason);

// text, an empty line, then the file's name and the reason on a line of
// their own.
QString Explained(const QString& text, const QString& path, Reason reason);

// The refusal of one file every way of opening shows: "Konnte die Datei
// nicht öffnen." with the file's name, explained by the reason.
QString Refusal(const QString& path, Reason reason);

struct File {
    QString path;
    Reason reason;
};
// One box's text for files refused together: a single file as the open
// command tells it, several listed one a line.
QString Listed(const QList<File>& files);

}  // namespace Unreadable
