#pragma once
// frmBatchSettings: the tone-mapping settings of one method (Local Detail or
// Global Tone) that a batch or conversion run applies to every image. The
// caller sets curMethod, fromConvert, positTop and the method's members,
// shows it and reads the members back unless Annul. No preview, no engine
// run; the settings can come from the defaults, the method's last-settings
// file or a settings file the user picks.
#include <QString>
#include <array>
#include <cstdint>

#include "hdr/modal_form.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QTabBar;
namespace vm::tonemap {
struct ToneControls;
}

class frmBatchSettings : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmBatchSettings(QWidget* parent = nullptr);

    int32_t curMethod = 1;
    int32_t fromConvert = 0;
    int32_t positTop = 0;
    // The method members start as the first opening shows them (constructor).
    int32_t valDRI = 0, valStrength = 0, valCS = 0;
    float valWP = 0.0f, valBP = 0.0f, valGamma = 1.0f;
    int32_t valSmooth = 0, valMC = 0, valSmooth2 = 0;
    int32_t valHL = 0, valShS = 0, valShC = 0;
    int32_t valColorTemp = 0, valSatHL = 0, valSatSH = 0;
    int32_t isPano = 0;
    int32_t valBrightness = 0, valCompression = 0, valContrast = 0;
    float valWP2 = 0.0f, valBP2 = 0.0f;
    int32_t valColorTemp2 = 0, valSatHL2 = 0;
    bool saveSettings = false;
    int32_t ldrBits = 8;
    bool Annul = false;
    int32_t alreadyMethod1Setting = 0;

    QGroupBox* Frame1;
    QLabel *lblStrength, *lblCS, *lblLumin, *lblSmooth, *lblSatHL;
    QSlider *sldStrength, *sldSaturation, *sldLumin, *sldColorTemp, *sldSatHL, *sldSatSH, *sldMC, *sldSmooth2,
        *sldHL, *sldShS, *sldShC;
    QScrollBar *sldWhite, *sldBlack, *sldGamma;
    std::array<QRadioButton*, 5> optSmoothing;
    QLabel *txtStrength, *txtCS, *txtDRI, *txtSmoothing, *txtWP, *txtBP, *txtGamma, *txtColorTemp, *txtSatHL,
        *txtSatSH, *txtMC, *txtSmooth2, *txtHL, *txtShS, *txtShC;
    QTabBar* TabStrip1;
    std::array<QWidget*, 4> frameTab;
    QPushButton *btnOK, *btnCancel, *cmdDef, *cmdPrevious, *cmdLoad;
    QCheckBox* chkSaveSettings;
    QGroupBox* frmOutput;
    QRadioButton *opt24, *opt48;
    QCheckBox* chkPano;

    void btnOK_Click();
    void btnCancel_Click();
    void cmdDef_Click() { SetDefaults(); }
    void cmdPrevious_Click();
    void cmdLoad_Click();
    void TabStrip1_Click();
    int shownTab() const { return shownTab_; }

protected:
    void Form_Load() override;

private:
    void SetDefaults();
    void SetSmoothingLevel(int32_t v);
    // The positions of the parameter controls, and setting them all.
    vm::tonemap::ToneControls controls() const;
    void setControls(const vm::tonemap::ToneControls& c);
    void applySettings(const std::array<int32_t, 16>& s, bool gammaPresent);
    void configureMethod();
    void updateClipTexts();
    QLabel* addSlider(QWidget* page, QSlider*& slider, QLabel*& value, const char* name,
                      const char* valueName, const QString& caption, int y, int minimum, int maximum);

    double clipExponent_ = 0.0;
    double inverseClipExponent_ = 0.0;
    int shownTab_ = 1;
    QLabel *lblWhite_, *lblBlack_, *lblGamma_, *lblTemperature_, *lblSatSH_, *lblMC_, *lblSmooth2_, *lblHL_,
        *lblShS_, *lblShC_, *lblDepth_;
    QRect outputGeometry_;
};
