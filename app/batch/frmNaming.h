#pragma once
// frmNaming: the naming scheme of the batch's output files and an optional
// suffix. The caller sets namingOption and namingSuffix, shows it and reads
// them back unless Annul.
#include <QString>
#include <cstdint>

#include "hdr/modal_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmNaming : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmNaming(QWidget* parent = nullptr);

    bool Annul = false;
    int32_t namingOption = 1;
    QString namingSuffix;

    QRadioButton* optSetNumber;
    QRadioButton* optFirstFile;
    QCheckBox* chkShortName;
    QLabel* lblSample;
    QLineEdit* txtSuffix;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void optSetNumber_Click();
    void optFirstFile_Click();
    void chkShortName_Click();
    void btnOK_Click();
    void btnCancel_Click();

    static constexpr int kMaxSuffix = 32;

protected:
    void Form_Load() override;

private:
    void UpdateNamingSample();
};
