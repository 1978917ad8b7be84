// Tone mapping: HDR > Tone Mapping, its undo, the settings export and large files.
#include <exception>
#include <memory>

#include "documents/frmHDRI.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/settings_store.h"
#include "frmMain.h"
#include "platform/busy.h"
#include "platform/file_dialogs.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "tonemap/frmLargeFile.h"
#include "tonemap/frmTM.h"
#include "tonemap/tone_map_window.h"
#include "tonemap/tone_settings_file.h"

namespace {

// Undo stays on unless the ToneMapping/EnableUndo setting reads exactly "NO"; an absent or any
// other value leaves it enabled.
bool undoEnabled() {
    return RegistrySetting::ReadRegString(QStringLiteral("ToneMapping"), QStringLiteral("EnableUndo")) !=
           QLatin1String("NO");
}

const QString kNoteTitle = QStringLiteral("Note");
const QString kNotToneMapped = QStringLiteral("No tone mapping detected.");

// Information box with a single OK button under the "Note" title, owned by the given widget.
void noteBox(QWidget* owner, const QString& text) {
    vm::platform::messageBox(text, kNoteTitle, vm::platform::MsgIcon::Information,
                             vm::platform::MsgButtons::Ok, owner);
}

}  // namespace

void frmMain::connectToneMappingCommands() {
    connect(mnuTM, &QAction::triggered, this, &frmMain::mnuTM_Click);
    connect(mnuUndoTM, &QAction::triggered, this, &frmMain::mnuUndoTM_Click);
    connect(mnuLargeFile, &QAction::triggered, this, &frmMain::mnuLargeFile_Click);
    connect(mnuSaveSettings, &QAction::triggered, this, &frmMain::mnuSaveSettings_Click);
}

void frmMain::mnuTM_Click() {
    using namespace vm::tonemap;
    // One text serves two refusals: the box pictureWindow shows when no usable image window is
    // active, and the note shown when the image yields no usable input.
    const QString refusal = QStringLiteral("Can not process Tone Mapping.");
    QWidget* form = pictureWindow({refusal, kNoteTitle});
    if (!form) return;
    // frmTM is a shared instance, so every exit below clears takeResult and empties ResImage;
    // neither a callback holding this call's locals nor a stale result reaches the next use.
    frmTM& dialog = vm::platform::SharedForms::get<frmTM>();
    try {
        auto* doc = readyDocument(form);
        ToneMapInput input;
        {
            // The busy cursor covers only hiding the viewer and reading the input, not the modal
            // dialog.
            vm::platform::BusyCursor busy;
            HideHDRViewer();
            input = toneMapInput(form);
        }
        if (!input.usable) {
            noteBox(this, refusal);
            return;
        }
        const bool keepUndoCopy = undoEnabled();
        // The dialog receives the source pixels and their byte count, then the document's size,
        // sample count and ICC profile.
        dialog.lendSource(input.pixels, input.bytes);
        dialog.pixMin = input.pixMin;
        dialog.ResImage.assign(2, 0);
        dialog.docType = input.docType;
        dialog.iMax = doc->iMax;
        dialog.jMax = doc->jMax;
        dialog.spp = input.spp;
        dialog.iccLength = doc->iccLength;
        dialog.iccProfile = doc->iccProfile;
        dialog.isLargeFile = false;
        dialog.setWindowState(Qt::WindowNoState);
        // Only a result of the image's size is taken; anything else is no result.
        dialog.takeResult = [&] {
            const int16_t bits = dialog.bpsOut;
            try {
                // A result is installed only for 8 or 16 output bits and a buffer of exactly
                // expectedResultBytes; for example, 12 bits or a short buffer is dropped without a
                // message.
                if ((bits == 8 || bits == 16) &&
                    int64_t(dialog.ResImage.size()) == expectedResultBytes(*doc, bits))
                    installToneMapResult(form, std::move(dialog.ResImage), bits, keepUndoCopy);
            } catch (const std::exception&) {
                errorBox(this, QStringLiteral("Error found on Tone Mapping menu."), kErrorTitle);
            }
            // Swapping with an empty vector frees the buffer's memory, not just its contents,
            // whether or not the result was moved out.
            std::vector<uint8_t>().swap(dialog.ResImage);
        };
        vm::platform::showModal(dialog, this);
        dialog.takeResult = nullptr;
        std::vector<uint8_t>().swap(dialog.ResImage);
    } catch (const std::exception&) {
        // The same cleanup as the normal exit runs before the error box, so the shared dialog is
        // left reset.
        dialog.takeResult = nullptr;
        std::vector<uint8_t>().swap(dialog.ResImage);
        errorBox(this, QStringLiteral("Error found on Tone Mapping menu."), kErrorTitle);
    }
}

void frmMain::mnuUndoTM_Click() {
    using namespace vm::tonemap;
    try {
        // With undo disabled the command ends without any box.
        if (!undoEnabled()) return;
        QWidget* form = pictureWindow({kNotToneMapped, kNoteTitle});
        if (!form) return;
        // Restored needs no message; each other outcome gets its own note or error.
        switch (undoToneMap(form)) {
            case UndoOutcome::Restored:
                break;
            case UndoOutcome::NotToneMapped:
                noteBox(this, kNotToneMapped);
                break;
            case UndoOutcome::NoCopyKept:
                // Tone-mapped while undo was off: there is nothing to go back to.
                noteBox(this, QStringLiteral("No copy of the image before tone mapping was kept."));
                break;
            case UndoOutcome::NotAnInputImage:
                errorBox(this, QStringLiteral("Undo only available for input images."));
                break;
        }
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on Undo Tone Mapping."), kErrorTitle);
    }
}

void frmMain::mnuSaveSettings_Click() {
    using namespace vm::platform;
    using namespace vm::tonemap;
    try {
        const QWidget* form = ActiveForm();
        FileDialogRequest request;
        // The suggested name is the active window's caption base, trimmed and without its
        // extension; with no active form it is empty.
        request.fileName =
            form ? Module2::StripExtension(Module2::CaptionBase(form->windowTitle()).trimmed()) : QString();
        request.defaultSuffix = QStringLiteral("xmp");
        request.filters = {QStringLiteral(".xmp <Extensible Metadata Platform> (*.xmp)")};
        const FileDialogResult chosen = FileDialogs::current().save(this, request);
        // A cancelled dialog or an empty path ends silently.
        if (!chosen.accepted || chosen.paths.isEmpty() || chosen.paths.first().isEmpty()) return;
        const int32_t method = lastUsedMethod();
        // The settings exported are those stored for the last-used method; a failed read ends
        // without a message.
        const SettingsRead read = readToneSettings(lastSettingsPath(method), method);
        if (!read.ok()) return;
        // An empty string means success; otherwise it is the message to show.
        const QString failure = saveToneSettings(chosen.paths.first(), method, read.settings);
        if (!failure.isEmpty()) errorBox(this, failure);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on saving settings."));
    }
}

void frmMain::mnuLargeFile_Click() {
    using namespace vm::tonemap;
    try {
        frmLargeFile& large = vm::platform::SharedForms::get<frmLargeFile>();
        // frmLargeFile is shown twice: sequence 1 supplies the source file, size and pixel data
        // used below, and sequence 2 runs with the chosen tone-mapping parameters.
        large.winSequence = 1;
        vm::platform::showModal(large, this);
        if (large.Annul) return;
        const QString source = large.sourceFile;

        // A dialog of its own, released when the command ends.
        auto dialog = std::make_unique<frmTM>();
        dialog->docType = kRgbeSource;
        dialog->iMax = large.iMax;
        dialog->jMax = large.jMax;
        dialog->spp = 3;
        dialog->pImageData = large.pImageData;
        dialog->iccLength = 0;
        dialog->iccProfile.clear();
        dialog->isLargeFile = true;
        dialog->setWindowState(Qt::WindowNoState);
        vm::platform::showModal(*dialog, this);
        if (dialog->Annul) return;

        // Any method other than kGlobalTone is treated as kLocalDetail, so settings are read for
        // one of the two.
        const int32_t method = dialog->tmMethod == kGlobalTone ? kGlobalTone : kLocalDetail;
        const SettingsRead read = readToneSettings(lastSettingsPath(method), method);
        if (!read.ok()) {
            errorBox(this, QStringLiteral("Could not retrieve settings for Large File Processing "));
            return;
        }
        large.isPano = dialog->isPano;
        large.pTmSettings = read.settings;
        large.ldrBits = dialog->bpsOut;
        // The source path kept before the dialog is written back for the second pass.
        large.sourceFile = source;
        large.tmMethod = int16_t(method);
        large.winSequence = 2;
        vm::platform::showModal(large, this);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on LargeFile Processing."));
    }
}
