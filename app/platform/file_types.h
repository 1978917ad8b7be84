#pragma once
#include <QFileIconProvider>

namespace vm::platform {

// The file dialogs' type column in German: the program's own image types by
// their extension, as the program opens them ("JPEG-Bild",
// "Radiance-HDR-Bild", "Kamera-RAW"), any other file by its kind
// ("PNG-Bild", "TXT-Textdatei", "PDF-Datei"), a folder "Dateiordner". The
// folder model asks from a thread of its own; it keeps no state.
class GermanFileTypes : public QFileIconProvider {
public:
    QString type(const QFileInfo& file) const override;
};

}  // namespace vm::platform
