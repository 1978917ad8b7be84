#pragma once
// frmSettingsHDR: the HDR settings of batch processing (EV spacing for sets
// without exposure data, linear curve, ghost reduction, strip processing,
// and for RAW sets colour space and white balance with a preview). The
// batch window copies its settings in before showing it and back after OK.
#include <QString>
#include <cstdint>

#include "hdr/modal_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmSettingsHDR : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmSettingsHDR(QWidget* parent = nullptr);

    bool Annul = false;
    float valEVSpacing = 0.0f;
    bool isLinear = false;
    bool spareMem = false;
    bool needGhostRemoval = false;
    int32_t ghostSelectionType = 2;
    int32_t valTemperature = 0;
    int32_t valCC = 1;
    QString cheminSource;
    int32_t userR = 0, userG = 0, userB = 0;
    int32_t prevMulR = 0, prevMulB = 0;

    QCheckBox* chkEV;
    QComboBox* cmbEVspacing;
    QCheckBox* chkLinear;
    QCheckBox* chkGhost;
    QRadioButton* optMovingObject;
    QRadioButton* OptRipples;
    QLabel* lblGhost;
    QComboBox* cmbGhost;
    QPushButton* cmdPreview;
    QComboBox* cmbCC;
    QComboBox* cmbWB;
    QLineEdit* txtTemperature;
    QLabel* lblLoading;
    QCheckBox* chkStrip;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void chkEV_Click();
    void chkGhost_Click();
    void cmbWB_Click();
    void txtTemperature_Change();
    void cmdPreview_Click();
    void btnOK_Click();
    void btnCancel_Click();

    // The spacing a text of the list stands for ("1 1/3" is 1.333).
    static float spacingOfText(const QString& text);

protected:
    void Form_Load() override;

private:
    void SelectWhiteBalance();
    // "Individuell" with "n/a" in the kelvin box: a grey point is in effect.
    void showGreyPoint();
    bool isUpdating = false;
    // The white-balance entry in effect, shown by the dialog or chosen.
    int chosenEntry_ = -1;
};
