#pragma once
// frmEntryEV: the exposure values of a bracket that has no usable exposure
// data. The sources are shown brightest first with a guessed EV each; the
// user edits them or imposes one spacing, and OK returns ExposureRows in
// which only the EV is filled.
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "modal_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

class frmEntryEV : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmEntryEV(QWidget* parent = nullptr);

    static constexpr int kRows = 5;

    bool Annul = false;
    int32_t iMax = 0;
    int32_t jMax = 0;
    int16_t spp = 3;
    int16_t bps = 8;
    int16_t Kmax = 0;
    int16_t loadFromFile = 1;
    std::vector<float> pInputExif;
    QStringList pInputPaths;

    std::array<QLineEdit*, kRows> txtFileName{};
    std::array<QLineEdit*, kRows> txtVal{};
    std::array<QLabel*, kRows> pctVignette{};
    QScrollBar* VScroll1;
    QComboBox* cmbEVspacing;
    QComboBox* Combo1;  // hidden: the display names in source order
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void VScroll1_Change();
    void cmbEVspacing_Click();
    void btnOK_Click();
    void btnCancel_Click();

    // EV x 1000 and source of each position, brightest first.
    const std::vector<int32_t>& evs() const { return evList; }
    const std::vector<int32_t>& order() const { return orderList; }

protected:
    void Form_Load() override;
    void Form_CloseBox() override;

private:
    void loadSources();
    void DrawThumbnailRows(int first);
    void ReadVisibleEVs(int first);

    int firstRow = 0;
    int32_t thumbW = 60;
    int32_t thumbH = 60;
    int32_t thumbStride = 0;
    size_t thumbSize = 0;
    bool isLoaded = false;
    std::vector<int32_t> evList;
    std::vector<int32_t> orderList;
    std::vector<uint8_t> thumbStore;
};
