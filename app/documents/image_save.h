#pragma once
// Save As of a document, shared by the main window's command and the HDR
// window's own save before closing: the dialog's offer by bit depth, the
// float-TIFF warning, and the write itself from a copy of the pixels.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "frame/image_document.h"
#include "platform/file_dialogs.h"

class QWidget;

namespace ImageSave {

// The save dialog for a document of bps bits captioned caption: its
// formats, default extension and first entry, proposed name and folder.
vm::platform::FileDialogRequest dialogRequest(int16_t bps, const QString& caption);

// The warning before a float TIFF; true when the user goes on.
bool confirmFloatTiff(QWidget* owner);

// What is written: the document's members and its pixel buffer (the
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

// Writes the document in the format of the dialog entry (1-based). Returns
// the writer's result: above 0 written; 0 or less failed, nothing kept.
// Throws std::exception for a document whose buffer is smaller than its
// description.
int32_t write(const Source& source, const QString& path, int filterIndex);

// The message after a failed write to path: the general one followed by
// the file and why (from the writer's error number where there is one,
// else from the destination), or for a write-protected file that it was
// left as it is.
QString failureText(const QString& path, int error = 0);

// After a successful write: the folder becomes the last used one.
void rememberFolder(const QString& path);

}  // namespace ImageSave
