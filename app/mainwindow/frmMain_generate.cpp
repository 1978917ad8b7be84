// HDR > Generate HDR: chains the three dialogs of HDR generation, hands what
// they collected to a new HDR window, merges there and shows the viewer.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <optional>

#include "documents/frmHDRI.h"
#include "frame/image_document.h"
#include "frame/mdi_placement.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "frmMain.h"
#include "hdr/bracket_files.h"
#include "hdr/frmEntryEV.h"
#include "hdr/frmGenerateHDR.h"
#include "hdr/frmLoadLDR.h"
#include "hdr/merge_driver.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "platform/screen.h"

namespace {

// An HDR window whose merge is still running. Photographs handed over to a
// copy are no merge: a preparation given up (Abbrechen) gives them back
// once its bands under way have ended, and a second copy may read them too.
bool mergeRuns() {
    const QList<QWidget*> forms = vm::platform::FormRegistry::instance().forms();
    return std::any_of(forms.begin(), forms.end(),
                       [](QWidget* form) { return qobject_cast<frmHDRI*>(form) && imageBeingMade(form); });
}

}  // namespace

void frmMain::mnuGenerateHDR_Click() {
    // One merge at a time: the bracket dialogs are shared, and a merge
    // reads its sources and shows its status until its image is made.
    if (mergeRuns()) {
        informationBox(this, QStringLiteral("Es wird gerade ein HDR-Bild erzeugt. Bitte warten Sie, bis es "
                                            "fertig ist, bevor Sie das nächste erzeugen."));
        return;
    }
    if (!ConfirmLargeImages(4)) return;

    using vm::platform::SharedForms;
    frmLoadLDR& loader = SharedForms::get<frmLoadLDR>();
    frmEntryEV& entry = SharedForms::get<frmEntryEV>();
    frmGenerateHDR& options = SharedForms::get<frmGenerateHDR>();
    // Held until the window is shown; a command that ends earlier drops it unseen.
    std::unique_ptr<frmHDRI> prepared;
    // The merge's buffers, and the copy of the open windows, made ready
    // while the user is in the dialogs that follow; kept when he cancels.
    std::optional<vm::hdr::MergePreparation> preparation;
    try {
        vm::platform::showModal(loader, this);
        if (loader.Annul) return;

        const int32_t iMax = loader.iMax;
        const int32_t jMax = loader.jMax;
        const int16_t bps = loader.bps;
        const int16_t Kmax = loader.Kmax;
        const int16_t spp = loader.spp;
        const bool isRaw = loader.isRaw;
        const QStringList noPaths;
        const QStringList& sources = loader.pInputPaths ? *loader.pInputPaths : noPaths;
        vm::hdr::MergeInputs bracket;
        bracket.iMax = iMax;
        bracket.jMax = jMax;
        bracket.Kmax = Kmax;
        bracket.spp = spp;
        bracket.bps = bps;
        bracket.loadFromFile = loader.loadFromFile;
        preparation.emplace(bracket);

        prepared = std::make_unique<frmHDRI>();
        prepared->loadFromFile = loader.loadFromFile;
        prepared->pInputPaths = sources;
        prepared->xRes = loader.xRes;
        prepared->yRes = loader.yRes;
        prepared->iccLength = loader.iccLength;
        prepared->iccProfile = loader.iccProfile;
        prepared->exif = loader.exif;

        if (loader.hasExif) {
            prepared->pInputExif = loader.pInputExif;
            options.pInputExif = loader.pInputExif;
        } else {
            entry.iMax = iMax;
            entry.jMax = jMax;
            entry.bps = bps;
            entry.Kmax = Kmax;
            entry.spp = spp;
            entry.pInputPaths = sources;
            entry.loadFromFile = loader.loadFromFile;
            vm::platform::showModal(entry, this);
            if (entry.Annul) {
                entry.pInputExif.clear();
                entry.pInputPaths.clear();
                return;
            }
            prepared->pInputExif = entry.pInputExif;
            options.pInputExif = entry.pInputExif;
        }

        options.bps = bps;
        options.Kmax = Kmax;
        options.isRaw = isRaw;
        options.move(vm::platform::twipsToPixels(1000), vm::platform::twipsToPixels(1200));
        vm::platform::showModal(options, this);

        if (!options.Annul) {
            prepared->iMax = iMax;
            prepared->jMax = jMax;
            prepared->bps = bps;
            prepared->Kmax = Kmax;
            prepared->spp = spp;
            prepared->curveType = int16_t(options.curveType);
            prepared->needAlign = options.needAlign;
            prepared->needGhostRemvoval = options.needGhostRemvoval;
            prepared->ghostSelectionType = options.ghostSelectionType;
            prepared->valTemperature = options.valTemperature;
            prepared->valCC = options.valCC;
            vm::hdr::copyGreyPoint(options, *prepared);

            // A failed merge closes the window and deletes it later; only a
            // window that holds the merged image gets the viewer.
            QPointer<frmHDRI> window = prepared.release();
            Module2::showInFrontOnceDrawn(*mdiArea_->addSubWindow(window));
            window->GenerateHDR(&*preparation);
            if (window && window->isResult == 2 &&
                RegistrySetting::ReadRegString(QStringLiteral("HDRViewer"),
                                               QStringLiteral("ShowAfterGenerate")) != QLatin1String("NO"))
                ShowHDRViewer(window);
        }
        options.pInputExif.clear();
        loader.pInputPaths = nullptr;
    } catch (...) {
        errorBox(this, QStringLiteral("Error found on Generate HDR."));
        loader.pInputExif.clear();
    }
}
