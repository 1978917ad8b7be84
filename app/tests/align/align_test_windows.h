#pragma once
// Image windows holding rendered brackets, opened as File > Open opens a
// TIFF, for the alignment window and command tests.
#include <QString>
#include <cstring>
#include <map>
#include <memory>

#include "../image_files_double.h"
#include "../test_windows.h"
#include "documents/Form1.h"
#include "rendered_bracket.h"

namespace align_test {

inline const Scene& photo(const std::string& name) {
    static std::map<std::string, Scene> scenes;
    Scene& s = scenes[name];
    if (s.width == 0) s.load(testData(name));
    return s;
}

// A new source window in the main window holding image, captioned as the
// open commands caption it, made active.
inline Form1* openSource(frmMain& main, const Ldr& image, const QString& name) {
    RecordingImageFiles files;
    files.fill = [&](uint8_t* buffer, int32_t stride) {
        if (stride == image.stride) std::memcpy(buffer, image.bytes.data(), image.bytes.size());
    };
    auto* form = new Form1;
    form->ImportFromTiff(QStringLiteral("/bilder/") + name, image.width, image.height, int16_t(image.spp),
                         int16_t(image.bits));
    addChild(main, form);
    form->setWindowTitle(name + QStringLiteral(" | 50% | "));
    form->ZoomImage(2.0f, image.width, image.height);
    return form;
}

}  // namespace align_test
