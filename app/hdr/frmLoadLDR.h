#pragma once
// frmLoadLDR: the first dialog of Generate HDR. The user picks the sources
// of one bracket (open 8/16-bit windows or files); OK examines them without
// reading pixels and either refuses the bracket or describes it in the
// public members.
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "modal_form.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class frmLoadLDR : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmLoadLDR(QWidget* parent = nullptr);

    bool Annul = true;
    int32_t iMax = 0;
    int32_t jMax = 0;
    int16_t spp = 0;
    int16_t bps = 0;
    int16_t Kmax = 0;
    int16_t loadFromFile = 1;
    QStringList* pInputPaths = nullptr;  // the dialog's source list once chosen
    std::vector<float> pInputExif;       // Kmax ExposureRows
    std::array<int32_t, 40> exif{};      // ExifInfo common to the bracket
    bool hasExif = false;
    int32_t xRes = 0;
    int32_t yRes = 0;
    int32_t iccLength = 0;
    std::vector<uint8_t> iccProfile;
    bool isRaw = false;

    QRadioButton* opt1FromOpened;
    QRadioButton* opt2Load;
    QPushButton* btnLoad;
    QPlainTextEdit* txtImages;
    QLabel* lblNote;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void opt1FromOpened_Click();
    void opt2Load_Click();
    void btnLoad_Click();
    void btnOK_Click();
    void btnCancel_Click();

protected:
    void Form_Load() override;

private:
    struct Gathered;
    bool gatherFromWindows(Gathered& g);
    bool gatherFromFiles(Gathered& g);
    bool checkAndAccept(Gathered& g);
    void loadButtonFirst(bool loadFirst);

    QStringList sources_;
    int savedHeightTwips_ = 0;
    bool shortened_ = false;
    int16_t openWindowsAtLoad_ = 0;
    int16_t browsedCount_ = 0;
};
