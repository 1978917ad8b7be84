// The HDR window's own Save As, run when an unsaved image is closed, and
// the close itself.
#include <QCloseEvent>
#include <exception>
#include <utility>

#include "frame/kept_buffers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frmHDRI.h"
#include "image_save.h"
#include "platform/busy.h"
#include "platform/file_dialogs.h"
#include "platform/forms.h"

bool frmHDRI::SaveHDRImage() {
    using namespace vm::platform;
    const FileDialogResult chosen =
        FileDialogs::current().save(this, ImageSave::dialogRequest(bps, windowTitle()));
    if (!chosen.accepted || chosen.paths.isEmpty()) return false;
    const QString path = chosen.paths.first();
    if (bps == 32 && chosen.filterIndex == 4 && !ImageSave::confirmFloatTiff(this)) return false;

    int32_t written = 0;
    try {
        BusyCursor busy;
        if (bps == 32) showStatus(QStringLiteral("Speichere HDR Bild ..."));
        repaintBeforeLongWork();
        written =
            ImageSave::write({*this, bps == 32 ? pDecompData : ResImage, true}, path, chosen.filterIndex);
    } catch (const std::exception&) {
        written = 0;
    }
    showStatus({});
    // A failed write keeps the image unsaved, and the window open.
    if (written <= 0) {
        errorBox(this, QStringLiteral("Error found on Saving HDR Image File."), kErrorTitle);
        return false;
    }
    ImageSave::rememberFolder(path);
    DejaSauve = true;
    return true;
}

void frmHDRI::Form_Unload(int16_t& Cancel) {
    if (!mayCloseAfterSaveQuestion()) {
        Cancel = 1;
        return;
    }
    releaseDisplayObjects();
    // The viewer shows a copy of some HDR window's image; it closes with any of them.
    if (QWidget* viewer = vm::platform::FormRegistry::instance().findByName(QStringLiteral("frmViewer")))
        vm::platform::unloadForm(viewer);
    // The image and its rendering are kept for the next merge (emptied in
    // place they would keep their memory out of its reach).
    vm::keepImageBuffer(std::move(pDecompData));
    vm::keepImageBuffer(std::move(ResImage));
    pHisto32 = {};
    pInputExif = {};
    pInputPaths.clear();
}

void frmHDRI::giveUpWork() {
    // Nothing is made yet, so nothing is asked: the window goes at once and
    // the merge ends after its running step, which still uses the window
    // (GenerateHDR discards it).
    if (merging_) closeAfterFailure();
}

void frmHDRI::closeEvent(QCloseEvent* event) {
    if (merging_) {
        giveUpWork();
        event->ignore();
        return;
    }
    if (!closed_) {
        int16_t cancel = 0;
        Form_Unload(cancel);
        if (cancel) {
            event->ignore();
            return;
        }
        closed_ = true;
    }
    event->accept();
    unloaded();
}
