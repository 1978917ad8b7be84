#pragma once
// Save As of a document, one course for the main window's command and each
// window's own save before closing: the dialog's offer by bit depth, the
// float-TIFF warning, the write itself from a copy of the pixels, and a
// failure told with its reason.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/image_document.h"
#include "platform/file_dialogs.h"

class QWidget;

namespace ImageSave {

// What a Save As writes: the document's members and its pixel buffer (the
// RgbeImage for 32 bits, else the LdrImage), and whether it is a tone-mapped
// HDR image, whose TIFF carries the last settings of the tone-mapping method.
struct Source {
    const ImageDocument& doc;
    const std::vector<uint8_t>& pixels;
    bool toneMappedHdr = false;
};

// What the writers take besides the pixels: the ImageInfo of the document
// for pixels of bits per sample, a resolution under 72 dpi written as 300,
// and its profile, followed by one 0 byte so that it is never empty.
struct WriterHeader {
    std::array<int32_t, 39> info{};
    std::vector<uint8_t> profile;
};
WriterHeader writerHeader(const ImageDocument& doc, int32_t bits);

// One Save As: what its dialog offers, and how the entry chosen there is
// written.
struct SaveAs {
    vm::platform::FileDialogRequest request;
    // Writes path in the format of the dialog's entry (1-based); the
    // writer's result, above 0 when written. Throws std::exception for a
    // document it cannot write (a buffer smaller than its description).
    std::function<int32_t(const QString& path, int filterIndex)> write;
    // Told true before the write and false once it has ended, failed or not
    // (a status to show meanwhile).
    std::function<void(bool writing)> showWriting;
    // The first line of the box after a failed write.
    QString failure = QStringLiteral("Error found on Save File.");
};

// A save dialog's entry "label (patterns)" for JPEG or TIFF files, with
// every spelling of the extension: a photograph the user means to replace
// is in sight whichever it has.
QString jpegFilter(const QString& label);
QString tiffFilter(const QString& label);

// The save dialog for a picture of bps bits captioned caption: its
// formats, default extension and first entry, proposed name and folder.
vm::platform::FileDialogRequest saveDialogRequest(int16_t bps, const QString& caption);

// Datei > Speichern unter's Save As of a document captioned caption: the
// formats its bit depth allows, with their writers.
SaveAs documentSaveAs(const Source& source, const QString& caption);

// Every Save As runs here, from the menu or from the question before a
// window closes: the dialog (owned by owner), for an HDR image written as
// float TIFF the warning, then the write under the busy pointer. A failed
// write is told with the file and the system's reason, and leaves the
// document unsaved. True once written: the document is then saved and the
// file's folder the last used one.
bool saveThroughDialog(QWidget* owner, ImageDocument& doc, const SaveAs& saveAs);

}  // namespace ImageSave
