#pragma once
// Form12: asks for a smaller width and height and makes the image of that
// size (8/16-bit LdrImage or RgbeImage) with the RAW library's area
// averaging. The aspect-ratio box couples the two fields.
#include <array>
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class Form12 : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit Form12(QWidget* parent = nullptr);

    bool Annul = false;
    std::vector<uint8_t> activeImage;
    std::vector<uint8_t> ResizedImage;
    int32_t iMax = 0;
    int32_t jMax = 0;
    int32_t rowStride = 0;
    int16_t spp = 0;
    int16_t bps = 0;
    int32_t iMaxNew = 0;
    int32_t jMaxNew = 0;
    int32_t rowStrideNew = 0;

    std::array<QLineEdit*, 2> Text1{};  // 0 width, 1 height
    QCheckBox* Check1;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void Text1_Change(int Index);
    void btnOK_Click();
    void btnCancel_Click();

protected:
    void Form_Load() override;
    void Form_CloseBox() override;

private:
    bool writing_ = false;  // the dialog itself writes a field: no coupling
    bool finished_ = false;
};
