#pragma once
// frmHistogram: the luminance histogram of an 8/16-bit image (an HDR
// window's 8-bit display copy) with its mean and median, and for colour
// images the red, green and blue histograms. The caller fills the public
// members, calls AfficheHisto and shows the window modal.
#include <array>
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class PictureBox;
class QLabel;
class QPushButton;

class frmHistogram : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmHistogram(QWidget* parent = nullptr);

    std::vector<uint8_t> activeImage;
    int32_t iMax1 = 0;
    int32_t jMax1 = 0;
    int32_t rowStride1 = 0;
    int16_t spp1 = 0;
    int16_t bps1 = 0;

    PictureBox* histoLum;
    PictureBox* histoR;
    PictureBox* histoG;
    PictureBox* histoB;
    QLabel* lblMean;
    QLabel* lblMedian;
    QPushButton* btnCancel;

    // Counts and draws everything; throws when the members describe no image.
    void AfficheHisto();
    void btnCancel_Click();

protected:
    void Form_Load() override {}
};
