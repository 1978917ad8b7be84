// File > Save As: the active image window's image, in the formats its bit
// depth allows.
#include <exception>
#include <optional>

#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/image_save.h"
#include "documents/result_window.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/write_failures.h"
#include "frmMain.h"
#include "platform/busy.h"
#include "platform/file_dialogs.h"

void frmMain::mnuFileSaveAs_Click() {
    if (HasDocuments()) {
        SaveImageAs();
        return;
    }
    informationBox(nullptr, QStringLiteral("There is no image to save."));
}

void frmMain::SaveImageAs() {
    using namespace vm::platform;
    QWidget* form = pictureWindow({QStringLiteral("There is no image to save."), Module1::kProductName});
    if (!form) return;
    auto* doc = readyDocument(form);
    // A blending window that has not computed (or was refused) holds nothing to write.
    if (auto* result = qobject_cast<ResultWindow*>(form); result && result->ResImage.empty()) {
        informationBox(this, QStringLiteral("There is no image to save."));
        return;
    }
    auto saveFailed = [this](const QString& path = {}, int error = 0) {
        errorBox(this, ImageSave::failureText(path, error), kErrorTitle);
    };
    try {
        const FileDialogResult chosen =
            FileDialogs::current().save(this, ImageSave::dialogRequest(doc->bps, form->windowTitle()));
        if (!chosen.accepted || chosen.paths.isEmpty()) return;
        const QString path = chosen.paths.first();
        if (doc->bps == 32 && chosen.filterIndex == 4 && !ImageSave::confirmFloatTiff(this)) return;

        std::optional<BusyCursor> busy(std::in_place);
        repaintBeforeLongWork();
        const std::vector<uint8_t>* pixels = nullptr;
        bool toneMappedHdr = false;
        if (auto* image = qobject_cast<Form1*>(form)) {
            pixels = &image->SrcImage;
        } else if (auto* hdr = qobject_cast<frmHDRI*>(form)) {
            pixels = hdr->bps == 32 ? &hdr->pDecompData : &hdr->ResImage;
            toneMappedHdr = hdr->bps < 32;
        } else if (auto* result = qobject_cast<ResultWindow*>(form)) {
            pixels = &result->ResImage;
        }
        if (!pixels) return;
        // A failed write leaves the image unsaved, and says why.
        const vm::Written written = vm::keepWriteError([&] {
            return ImageSave::write({*doc, *pixels, toneMappedHdr}, path, chosen.filterIndex);
        });
        if (written.code <= 0) {
            busy.reset();
            saveFailed(path, written.error);
            return;
        }
        ImageSave::rememberFolder(path);
        doc->DejaSauve = true;
    } catch (const std::exception&) {
        saveFailed();
    }
}
