// frmTM: settings files ("Standard", "Vorherige", "Laden...", "Speichern..."
// and the last-settings file of each method) and the undo and redo of
// parameter changes, one parameter at a time.
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <exception>

#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frmTM.h"
#include "platform/file_dialogs.h"
#include "tone_settings_file.h"

using namespace vm::tonemap;

namespace {

// Prefers the last folder used for settings, falling back to the last folder opened.
QString settingsFolder() {
    if (!Module1::LastUsedFolder.isEmpty()) return Module1::LastUsedFolder;
    return Module1::LastOpenFolder;
}

}  // namespace

// On a failed read, settingsReadMessage chooses the text and box type; an empty text means the
// failure is silent. The current controls are passed as the fallback for anything the file leaves
// out.
void frmTM::ApplySettingsFile(const QString& path, bool lastSettings) {
    const SettingsRead read = readToneSettings(path, method_);
    if (!read.ok()) {
        const SettingsReadMessage m = settingsReadMessage(read.result, method_, lastSettings);
        if (m.text.isEmpty()) return;
        if (m.information)
            informationBox(this, m.text);
        else
            errorBox(this, m.text);
        return;
    }
    setControls(controlsFromSettings(method_, read.settings, read.gammaPresent, controls()));
    if (method_ == kLocalDetail) cmdPrevious->setEnabled(true);
}

// Writes only for the two methods and ignores the write's outcome, unlike cmdSave_Click.
void frmTM::WriteSettingsFile(const QString& path) {
    if (method_ != kLocalDetail && method_ != kGlobalTone) return;
    writeToneSettings(path, method_, settingsFromControls(method_, controls()));
}

void frmTM::LoadPreviousSettings() {
    // The flag is set only around the load and cleared afterwards; the callers start one preview
    // themselves.
    refreshSuppressed_ = true;
    const QString path = lastSettingsPath(method_);
    if (!path.isEmpty()) ApplySettingsFile(path, true);
    refreshSuppressed_ = false;
}

void frmTM::SavePreviousSettings() {
    const QString path = lastSettingsPath(method_);
    if (path.isEmpty()) return;
    // The folder is created first because the last-settings file may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteSettingsFile(path);
}

void frmTM::cmdDef_Click() {
    SetDefaults();
    startPreview(kSettingsChange);
}

void frmTM::cmdPrevious_Click() {
    LoadPreviousSettings();
    startPreview(kSettingsChange);
}

void frmTM::cmdLoad_Click() {
    using namespace vm::platform;
    refreshSuppressed_ = true;
    try {
        FileDialogRequest request;
        request.folder = settingsFolder();
        request.filters = {QStringLiteral("Tone Mapping Settings (.xmp) (*.xmp)")};
        const FileDialogResult chosen = FileDialogs::current().open(this, request);
        if (chosen.accepted && !chosen.paths.isEmpty() && !chosen.paths.first().isEmpty())
            ApplySettingsFile(chosen.paths.first(), false);
    } catch (const std::exception&) {
        // Both exit paths clear refreshSuppressed_; after an exception no preview is started.
        errorBox(this, QStringLiteral("Error found when loading XMP File."));
        refreshSuppressed_ = false;
        return;
    }
    refreshSuppressed_ = false;
    startPreview(kSettingsChange);
}

void frmTM::cmdSave_Click() {
    using namespace vm::platform;
    FileDialogRequest request;
    request.folder = Module1::LastUsedFolder;
    request.fileName = methodBaseName(method_);
    request.defaultSuffix = QStringLiteral("xmp");
    request.filters = {QStringLiteral(".xmp <Extensible Metadata Platform> (*.xmp)")};
    const FileDialogResult chosen = FileDialogs::current().save(this, request);
    if (!chosen.accepted || chosen.paths.isEmpty() || chosen.paths.first().isEmpty()) return;
    // An accepted dialog still writes nothing for any other method.
    if (method_ != kLocalDetail && method_ != kGlobalTone) return;
    // The user asked for this file, so a failed write is reported.
    const QString failure =
        saveToneSettings(chosen.paths.first(), method_, settingsFromControls(method_, controls()));
    if (!failure.isEmpty()) errorBox(this, failure);
}

// Compares the last snapshot with the current controls, slot by slot, and pushes the old value of
// each changed slot. Returns how many slots changed. snapshot_ itself is left unchanged here;
// SnapshotSettings renews it.
int32_t frmTM::RecordChanges() {
    const ToneSettingsSnapshot before = snapshot_;
    const ToneSettingsSnapshot now = snapshotFromControls(method_, controls());
    int32_t count = 0;
    if (method_ == kLocalDetail) {
        for (int i = 0; i <= kSlotSaturationShadows; ++i)
            if (now[i] != before[i]) {
                PushUndoEntry(i, before[i]);
                ++count;
            }
    } else if (method_ == kGlobalTone) {
        // Global-tone slots sit at a fixed offset in the snapshot, but their undo entries carry
        // the bare slot number.
        for (int slot : kGlobalToneSlots) {
            const int k = kGlobalToneSnapshotOffset + slot;
            if (now[k] != before[k]) {
                PushUndoEntry(slot, before[k]);
                ++count;
            }
        }
    }
    cmdUndo->setEnabled(!undo_.empty());
    cmdRedo->setEnabled(!redo_.empty());
    return count;
}

void frmTM::PushUndoEntry(int32_t index, int32_t oldValue) {
    const UndoEntry entry{undoCode(method_, index), oldValue};
    // Normal edits (0) and redo (2) push onto the undo stack, while undo (1) pushes onto the redo
    // stack. A restored parameter's previous value therefore becomes the opposite step.
    if (undoMode_ == 0 || undoMode_ == 2)
        undo_.push_back(entry);
    else if (undoMode_ == 1)
        redo_.push_back(entry);
}

void frmTM::cmdUndo_Click() {
    flushPendingPreview();
    if (undo_.empty()) return;
    // The mode is set before restoring, so a preview triggered by the slider runs at once and its
    // recorded change goes to redo_.
    undoMode_ = 1;
    const UndoEntry entry = undo_.back();
    undo_.pop_back();  // taken first, so the restore's own recording cannot touch it
    RestoreParameter(entry.first, entry.second);
    if (undo_.empty()) cmdUndo->setEnabled(false);
    undoMode_ = 0;
}

void frmTM::cmdRedo_Click() {
    flushPendingPreview();
    if (redo_.empty()) return;
    undoMode_ = 2;
    const UndoEntry entry = redo_.back();
    redo_.pop_back();
    RestoreParameter(entry.first, entry.second);
    if (redo_.empty()) cmdRedo->setEnabled(false);
    undoMode_ = 0;
}

void frmTM::RestoreParameter(int32_t code, int32_t value) {
    const bool ld = optMethod[0]->isChecked();
    // The code packs method and slot as method * 100 + slot; for example, 1203 splits into method
    // 12 and slot 3. An entry recorded under the other method is dropped.
    const int32_t method = code / 100, slot = code % 100;
    if (method != (ld ? kLocalDetail : kGlobalTone)) return;
    const double g = clipExponent_;
    if (slot == kSlotWhiteClip || slot == kSlotBlackClip) {
        (slot == kSlotWhiteClip ? sldWhite : sldBlack)->setValue(clipPosition(value, g));
        return;
    }
    if (ld) {
        switch (slot) {
            case kSlotLuminosity:
                sldLumin->setValue(value);
                break;
            case kSlotStrength:
                sldStrength->setValue(value);
                break;
            case kSlotSaturation:
                sldSaturation->setValue(value);
                break;
            case kSlotSmoothing:
                SetSmoothingLevel(value);
                break;
            case kSlotMicrocontrast:
                sldMC->setValue(value);
                break;
            case kSlotMicroSmoothing:
                sldSmooth2->setValue(value);
                break;
            case kSlotGamma:
                sldGamma->setValue(value);
                break;
            case kSlotHighlightSmoothing:
                sldHL->setValue(value);
                break;
            case kSlotShadowSmoothing:
                sldShS->setValue(value);
                break;
            case kSlotShadowClipping:
                sldShC->setValue(value);
                break;
            case kSlotColorTemperature:
                sldColorTemp->setValue(value);
                break;
            case kSlotSaturationHighlights:
                sldSatHL->setValue(value);
                break;
            case kSlotSaturationShadows:
                sldSatSH->setValue(value);
                break;
            default:
                break;
        }
        return;
    }
    // Global tone numbers its first slots differently: 0 is strength, 1 is saturation and 2 is
    // luminosity.
    switch (slot) {
        case 0:
            sldStrength->setValue(value);
            break;
        case 1:
            sldSaturation->setValue(value);
            break;
        case 2:
            sldLumin->setValue(value);
            break;
        case kSlotColorTemperature:
            sldColorTemp->setValue(value);
            break;
        case kSlotSaturationHighlights:
            sldSatHL->setValue(value);
            break;
        default:
            break;
    }
}
