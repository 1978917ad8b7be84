#pragma once
// frmGenerateHDR: the merge options of one Generate HDR command (alignment,
// ghost reduction, response curve and, for RAW sources, white balance and
// colour space). The caller sets the inputs, shows it and reads the codes.
#include <cstdint>
#include <vector>

#include "modal_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmGenerateHDR : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmGenerateHDR(QWidget* parent = nullptr);

    int16_t bps = 8;
    int16_t Kmax = 0;
    bool isRaw = false;
    std::vector<float> pInputExif;
    bool Annul = false;
    int32_t curveType = 0;
    bool needAlign = true;
    bool needGhostRemvoval = false;
    int32_t ghostSelectionType = 2;
    int32_t valTemperature = 0;
    int32_t valCC = 2;
    // The grey point picked in the preview (0 = none) and the multipliers of
    // the rendering it was picked from: with a grey point set, the RAW
    // files are converted as the preview showed them.
    int32_t userR = 0, userG = 0, userB = 0;
    int32_t prevMulR = 0, prevMulB = 0;

    QCheckBox* chkAlign;
    QCheckBox* chkGhost;
    QRadioButton* optMovingObject;
    QRadioButton* OptRipples;
    QLabel* lblDetection;
    QComboBox* cmbGhost;
    QRadioButton* opt1Predef;
    QRadioButton* opt2Calibrate;
    QRadioButton* opt3Linear;
    QLabel* lblNoteRaw;
    QGroupBox* frameRaw;
    QLabel* Label3;
    QComboBox* cmbWB;
    QLineEdit* txtTemperature;
    QLabel* Label5;
    QComboBox* cmbCC;
    QPushButton* cmdPreview;
    QLabel* lblLoading;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void chkGhost_Click();
    void btnOK_Click();
    void btnCancel_Click();
    void cmbWB_Click();
    void txtTemperature_Change();
    void cmdPreview_Click();

protected:
    void Form_Load() override;
    void Form_CloseBox() override;

private:
    void restoreDesign();
    // "Individuell" with "n/a" in the kelvin box: a grey point is in effect.
    void showGreyPoint();
    // True while the dialog itself shows a grey point in its controls.
    bool isUpdating = false;
    // The white-balance entry in effect, shown by the dialog or chosen.
    int chosenEntry_ = -1;
};
