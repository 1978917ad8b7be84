#pragma once
// Form16: compresses a 16-bit image to 8 bits while lifting the shadows by
// the slider's amount. The preview shows a cut-out at one image pixel per
// screen pixel, moved with two scroll bars; OK compresses the whole image.
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class PictureBox;
class QScrollBar;
class QSlider;
class QPushButton;

class Form16 : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit Form16(QWidget* parent = nullptr);

    bool Annul = false;
    std::vector<uint8_t> activeImage;   // 16-bit LdrImage
    std::vector<uint8_t> ChangedImage;  // 8-bit, same row length in samples
    int32_t iMax = 0;
    int32_t jMax = 0;
    int32_t rowStride = 0;
    int32_t spp = 0;

    PictureBox* Picture1;
    QScrollBar* HScroll1;
    QScrollBar* VScroll1;
    QSlider* sldShadow;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void sldShadow_Change();
    void HScroll1_Change();
    void VScroll1_Change();
    void btnOK_Click();
    void btnCancel_Click();

    // The cut-out the preview shows, in image pixels.
    int32_t cutLeft() const { return left_; }
    int32_t cutTop() const { return top_; }
    int32_t cutWidth() const { return width_; }
    int32_t cutHeight() const { return height_; }

    static constexpr int kPreviewSide = 204;

protected:
    void Form_Load() override;
    void Form_CloseBox() override;

private:
    void RenderCompressionPreview();
    void setControlsEnabled(bool on);
    bool imageComplete() const;

    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t cutStride_ = 0;  // bytes
    bool finished_ = false;
};
