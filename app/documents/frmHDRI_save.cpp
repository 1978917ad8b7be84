// The HDR window's own Save As, run when an unsaved image is closed, and
// the close itself.
#include <QCloseEvent>
#include <utility>

#include "frame/kept_buffers.h"
#include "frmHDRI.h"
#include "image_save.h"
#include "platform/forms.h"

bool frmHDRI::SaveHDRImage() {
    ImageSave::SaveAs saveAs = ImageSave::documentSaveAs(savedImage(), windowTitle());
    saveAs.failure = QStringLiteral("Error found on Saving HDR Image File.");
    saveAs.showWriting = [this](bool writing) {
        showStatus(writing && bps == 32 ? QStringLiteral("Speichere HDR Bild ...") : QString());
    };
    return ImageSave::saveThroughDialog(this, *this, saveAs);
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
