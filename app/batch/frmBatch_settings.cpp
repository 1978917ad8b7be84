// frmBatch: the HDR and tone-mapping settings buttons, which copy the
// window's BatchSettings into their dialog and back after OK.
#include <QRadioButton>

#include "frmBatch.h"
#include "frmBatchSettings.h"
#include "frmSettingsHDR.h"
#include "hdr/bracket_files.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "platform/screen.h"

void frmBatch::cmdSettingHDR_Click() {
    auto& dlg = vm::platform::SharedForms::get<frmSettingsHDR>();
    vm::batch::BatchSettings& s = settingsValues;
    dlg.valEVSpacing = s.valEVSpacing;
    dlg.isLinear = s.isLinear;
    dlg.spareMem = s.spareMem;
    dlg.needGhostRemoval = s.needGhostRemoval;
    dlg.ghostSelectionType = s.ghostSelectionType;
    dlg.valTemperature = s.valTemperature;
    dlg.valCC = s.valCC;
    vm::hdr::copyGreyPoint(s, dlg);  // the grey point in effect, so that the dialog shows it
    dlg.cheminSource = sourcePath();
    placeDialog(dlg, 10);
    dlg.setWindowState(Qt::WindowNoState);
    vm::platform::showModal(dlg, this);
    if (dlg.Annul) return;
    s.valEVSpacing = dlg.valEVSpacing;
    s.isLinear = dlg.isLinear;
    s.spareMem = dlg.spareMem;
    s.needGhostRemoval = dlg.needGhostRemoval;
    s.ghostSelectionType = dlg.ghostSelectionType;
    s.valTemperature = dlg.valTemperature;
    s.valCC = dlg.valCC;
    vm::hdr::copyGreyPoint(dlg, s);
}

namespace {

// One method's settings through the dialog; the output depth too.
void showToneSettings(frmBatch& batch, int method) {
    auto& dlg = vm::platform::SharedForms::get<frmBatchSettings>();
    dlg.curMethod = method;
    vm::batch::putMethodMembers(batch.settingsValues, dlg, method);
    dlg.ldrBits = batch.settingsValues.ldrBits;
    dlg.fromConvert = 0;
    dlg.positTop = vm::platform::pixelsToTwips(batch.y()) + 500;
    dlg.move(batch.x() + batch.width() / 2, dlg.y());
    dlg.setWindowState(Qt::WindowNoState);
    vm::platform::showModal(dlg, &batch);
    if (dlg.Annul) return;
    vm::batch::takeMethodMembers(dlg, batch.settingsValues, method);
    batch.settingsValues.ldrBits = dlg.ldrBits;
}

}  // namespace

void frmBatch::cmdSettingTM1_Click() {
    showToneSettings(*this, 1);
}

void frmBatch::cmdSettingTM2_Click() {
    showToneSettings(*this, 2);
}
