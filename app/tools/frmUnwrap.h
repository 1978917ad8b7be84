#pragma once
// frmUnwrap: turns a photograph of a mirror ball, cropped to the ball, into
// a latitude-longitude panorama twice as wide, with nearest-neighbour,
// bilinear or bicubic interpolation. On OK ptrImage holds the panorama.
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class QPushButton;
class QRadioButton;

class frmUnwrap : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmUnwrap(QWidget* parent = nullptr);

    bool Annul = false;
    std::vector<uint8_t> ptrImage;  // the ball on entry, the panorama after OK
    int32_t iMax = 0;
    int32_t jMax = 0;
    int32_t rowStride = 0;
    int16_t spp = 0;
    int16_t bps = 0;
    int32_t rowStrideNew = 0;

    QRadioButton* opt0NN;
    QRadioButton* opt1Bilinear;
    QRadioButton* opt2Bicubic;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void btnOK_Click();
    void btnCancel_Click();

protected:
    void Form_Load() override;
    void Form_CloseBox() override;

private:
    bool finished_ = false;
};
