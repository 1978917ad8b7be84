// File > Save As: the active image window's image, in the formats its bit
// depth allows.
#include "documents/image_save.h"
#include "documents/result_window.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frmMain.h"

void frmMain::mnuFileSaveAs_Click() {
    if (HasDocuments()) {
        SaveImageAs();
        return;
    }
    informationBox(nullptr, QStringLiteral("There is no image to save."));
}

void frmMain::SaveImageAs() {
    QWidget* form = pictureWindow({QStringLiteral("There is no image to save."), Module1::kProductName});
    auto* window = qobject_cast<ImageWindow*>(form);
    if (!window) return;
    // A blending window that has not computed (or was refused) holds nothing to write.
    if (auto* result = qobject_cast<ResultWindow*>(form); result && result->ResImage.empty()) {
        informationBox(this, QStringLiteral("There is no image to save."));
        return;
    }
    ImageSave::saveThroughDialog(this, *window,
                                 ImageSave::documentSaveAs(window->savedImage(), form->windowTitle()));
}
