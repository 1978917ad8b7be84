/*
 * Maps a document window to the vector holding its 8/16-bit pixels, and decides which forms the
 * histogram comparison may list. Both functions work only on the form's class or registered form
 * name.
 */
#include "document_pixels.h"

#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/result_window.h"
#include "frame/image_document.h"
#include "platform/forms.h"

namespace vm::tools {

std::vector<uint8_t>* documentPixels(QWidget* form) {
    // Returns a pointer into the window's own member, so it stays valid only while that window
    // exists.
    if (auto* image = qobject_cast<Form1*>(form)) return &image->SrcImage;
    if (auto* hdr = qobject_cast<frmHDRI*>(form)) return &hdr->ResImage;
    if (auto* result = qobject_cast<ResultWindow*>(form)) return &result->ResImage;
    return nullptr;
}

bool comparableWindow(const QWidget* form) {
    const QString name = vm::platform::formName(form);
    // Forms with these names always qualify; frmHDRI qualifies only when its document kind is
    // kToneMapped.
    static const QStringList kAlways = {"Form1", "Form2", "Form3", "Form5", "Form6", "Form8", "Form11"};
    if (kAlways.contains(name)) return true;
    if (name != QLatin1String("frmHDRI")) return false;
    const auto* doc = dynamic_cast<const ImageDocument*>(form);
    return doc && doc->isResult == DocumentKind::kToneMapped;
}

}  // namespace vm::tools
