// frmBatch: the HDR and tone-mapping settings buttons, which copy the
// window's BatchSettings into their dialog and back after OK.
#include <QRadioButton>

#include "frmBatch.h"
#include "frmBatchSettings.h"
#include "frmSettingsHDR.h"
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
    s.userR = dlg.userR;
    s.userG = dlg.userG;
    s.userB = dlg.userB;
    s.prevMulR = dlg.prevMulR;
    s.prevMulB = dlg.prevMulB;
}

namespace {

// The members both tone-mapping methods share.
void showToneSettings(frmBatch& batch, frmBatchSettings& dlg, int method) {
    dlg.curMethod = method;
    dlg.saveSettings = batch.settingsValues.saveSettings;
    dlg.ldrBits = batch.settingsValues.ldrBits;
    dlg.fromConvert = 0;
    dlg.positTop = vm::platform::pixelsToTwips(batch.y()) + 500;
    dlg.move(batch.x() + batch.width() / 2, dlg.y());
    dlg.setWindowState(Qt::WindowNoState);
    vm::platform::showModal(dlg, &batch);
    if (dlg.Annul) return;
    batch.settingsValues.saveSettings = dlg.saveSettings;
    batch.settingsValues.ldrBits = dlg.ldrBits;
}

}  // namespace

void frmBatch::cmdSettingTM1_Click() {
    auto& dlg = vm::platform::SharedForms::get<frmBatchSettings>();
    vm::batch::BatchSettings& s = settingsValues;
    dlg.valDRI = s.valDRI;
    dlg.valStrength = s.valStrength;
    dlg.valCS = s.valCS;
    dlg.valWP = s.valWP;
    dlg.valBP = s.valBP;
    dlg.valGamma = s.valGamma;
    dlg.valSmooth = s.valSmooth;
    dlg.valMC = s.valMC;
    dlg.valSmooth2 = s.valSmooth2;
    dlg.valColorTemp = s.valColorTemp;
    dlg.valSatHL = s.valSatHL;
    dlg.valSatSH = s.valSatSH;
    dlg.valHL = s.valHL;
    dlg.valShS = s.valShS;
    dlg.valShC = s.valShC;
    dlg.isPano = s.isPano;
    showToneSettings(*this, dlg, 1);
    if (dlg.Annul) return;
    s.valDRI = dlg.valDRI;
    s.valStrength = dlg.valStrength;
    s.valCS = dlg.valCS;
    s.valWP = dlg.valWP;
    s.valBP = dlg.valBP;
    s.valGamma = dlg.valGamma;
    s.valSmooth = dlg.valSmooth;
    s.valMC = dlg.valMC;
    s.valSmooth2 = dlg.valSmooth2;
    s.valColorTemp = dlg.valColorTemp;
    s.valSatHL = dlg.valSatHL;
    s.valSatSH = dlg.valSatSH;
    s.valHL = dlg.valHL;
    s.valShS = dlg.valShS;
    s.valShC = dlg.valShC;
    s.isPano = dlg.isPano;
}

void frmBatch::cmdSettingTM2_Click() {
    auto& dlg = vm::platform::SharedForms::get<frmBatchSettings>();
    vm::batch::BatchSettings& s = settingsValues;
    dlg.valBrightness = s.valBrightness;
    dlg.valCompression = s.valCompression;
    dlg.valContrast = s.valContrast;
    dlg.valWP2 = s.valWP2;
    dlg.valBP2 = s.valBP2;
    dlg.valColorTemp2 = s.valColorTemp2;
    dlg.valSatHL2 = s.valSatHL2;
    showToneSettings(*this, dlg, 2);
    if (dlg.Annul) return;
    s.valBrightness = dlg.valBrightness;
    s.valCompression = dlg.valCompression;
    s.valContrast = dlg.valContrast;
    s.valWP2 = dlg.valWP2;
    s.valBP2 = dlg.valBP2;
    s.valColorTemp2 = dlg.valColorTemp2;
    s.valSatHL2 = dlg.valSatHL2;
}
