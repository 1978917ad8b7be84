#pragma once
// What a batch run reads: the batch window's own copy of the option dialogs'
// settings (BatchSettings), the state of its controls at the moment a step
// reads them (BatchChoices), and the run's counters (BatchRunState).
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>

class frmBatchSettings;

namespace vm::batch {

struct BatchSettings {
    // Both tone-mapping methods start as their settings dialog shows them at
    // its first opening (firstOpeningMembers).
    BatchSettings();

    // HDR settings (frmSettingsHDR).
    float valEVSpacing = 0.0f;
    bool isLinear = false;
    bool spareMem = false;
    bool needGhostRemoval = false;
    int32_t ghostSelectionType = 2;
    int32_t valTemperature = 0;
    int32_t valCC = 1;
    int32_t userR = 0, userG = 0, userB = 0;
    int32_t prevMulR = 0, prevMulB = 0;
    // Local Detail (frmBatchSettings, method 1).
    int32_t valDRI = 0;
    int32_t valStrength = 0;
    int32_t valCS = 0;
    float valWP = 0.0f;
    float valBP = 0.0f;
    float valGamma = 1.0f;
    int32_t valSmooth = 0;
    int32_t valMC = 0, valSmooth2 = 0;
    int32_t valHL = 0, valShS = 0, valShC = 0;
    int32_t valSatHL = 0, valSatSH = 0, valColorTemp = 0;
    // Global Tone (method 2).
    int32_t valBrightness = 0, valCompression = 0, valContrast = 0;
    float valWP2 = 0.0f, valBP2 = 0.0f;
    int32_t valColorTemp2 = 0, valSatHL2 = 0;
    int32_t isPano = 0;
    bool saveSettings = false;
    int32_t ldrBits = 8;
    // Naming (frmNaming).
    int32_t namingOption = 1;
    QString namingSuffix;
};

// The ToneSettings slots of one method from the settings: Local Detail
// slots 0 to 14, Global Tone slots 0 to 4, 12 and 13; the other slots keep
// their contents. Products are rounded with halves to the even neighbour.
void putLocalDetail(const BatchSettings& s, std::array<int32_t, 16>& t);
void putGlobalTone(const BatchSettings& s, std::array<int32_t, 16>& t);

// The settings dialog's members of one method (1 Local Detail, 2 Global
// Tone) and the shared saveSettings flag, into the dialog and back.
void putMethodMembers(const BatchSettings& s, frmBatchSettings& dlg, int method);
void takeMethodMembers(const frmBatchSettings& dlg, BatchSettings& s, int method);

// The batch window's processing controls, read as numbers where a step
// needs numbers. Texts are checked before a run starts (checkedChoices).
struct BatchChoices {
    int32_t framesPerSet = 3;  // 0: "all"
    int32_t precision = 4;
    int32_t radius = 2;
    int32_t jpegQuality = 100;
    bool tiffOutput = false;  // cmbFormat "TIFF"
    bool openExr = false;     // cmbFormatHDRI "OpenEXR"
    bool subFolders = false;
    bool generateHdr = false;
    bool localDetail = false;  // chkTM1
    bool globalTone = false;   // chkTM2
    bool average = false, autoBlend = false, adjust = false, light = false, enhanced = false;
    bool align = false, uncrop = false, outputAlign = false;
    bool removeHdr = false;  // chkNoSaveHDRI

    bool anyBlend() const { return average || autoBlend || adjust || light || enhanced; }
};

// Stop, set on the window's thread while the run's job reads it: an atomic
// flag that copies as its value.
struct StopFlag {
    std::atomic<bool> value{false};
    StopFlag() = default;
    StopFlag(const StopFlag& other) : value(other.value.load()) {}
    StopFlag& operator=(const StopFlag& other) {
        value = other.value.load();
        return *this;
    }
    StopFlag& operator=(bool on) {
        value = on;
        return *this;
    }
    operator bool() const { return value.load(); }
};

struct BatchRunState {
    StopFlag StopRequested;
    int32_t SetCounter = 1;
    int32_t FoldersWithError = 0;
    int32_t GroupsDone = 0;
    int32_t Failures = 0;        // sets skipped and steps whose result could not be made or saved
    int32_t resultsWritten = 0;  // results saved into the results folder
};

}  // namespace vm::batch
