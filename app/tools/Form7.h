#pragma once
// Form7: the luminance histograms of two open image windows one above the
// other, the active one on top and another chosen by name below, each
// with its mean and median.
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class PictureBox;
class QComboBox;
class QLabel;
class QPushButton;

class Form7 : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit Form7(QWidget* parent = nullptr);

    std::vector<uint8_t> activeImage;
    int32_t iMax1 = 0;
    int32_t jMax1 = 0;
    int32_t rowStride1 = 0;
    int16_t spp1 = 0;
    int16_t bps1 = 0;

    QLabel* lblHisto1;
    PictureBox* histo1;
    QLabel* lblMean1;
    QLabel* lblMedian1;
    QComboBox* Combo1;
    QPushButton* btnShow;
    PictureBox* histo2;
    QLabel* lblMean2;
    QLabel* lblMedian2;
    QPushButton* btnCancel;

    // Throws when the members describe no image.
    void AfficheHisto1();
    void RempliCombo();
    void btnShow_Click();
    void btnCancel_Click();

protected:
    void Form_Load() override {}
};
