#pragma once
// Form13: brightness and contrast of an 8/16-bit image. The preview is the
// whole image reduced once to the preview box and adjusted live as the
// scroll bars move; OK applies the same curve to the full image.
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class PictureBox;
class QScrollBar;
class QPushButton;

class Form13 : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit Form13(QWidget* parent = nullptr);

    bool Annul = false;
    std::vector<uint8_t> activeImage;  // handed on to ChangedImage by OK
    std::vector<uint8_t> ChangedImage;
    int32_t iMax = 0;
    int32_t jMax = 0;
    int32_t rowStride = 0;
    int16_t spp = 0;
    int16_t bps = 0;

    QScrollBar* sldBrightness;
    QScrollBar* sldContrast;
    PictureBox* Picture1;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void sldBrightness_Change();
    void sldContrast_Change();
    void btnOK_Click();
    void btnCancel_Click();

    int32_t previewWidth() const { return previewW_; }
    int32_t previewHeight() const { return previewH_; }
    // The reduced 8-bit copy the preview adjusts.
    const std::vector<uint8_t>& previewImage() const { return preview_; }

    // The preview box's inner size at design time.
    static constexpr int kBoxWidth = 403;
    static constexpr int kBoxHeight = 406;

protected:
    void Form_Load() override;
    void Form_CloseBox() override;

private:
    void MakePreviewImage();
    void RenderAdjustPreview();
    void setControlsEnabled(bool on);
    float contrast() const;
    bool imageComplete() const;

    int32_t previewW_ = 0;
    int32_t previewH_ = 0;
    int32_t previewStride_ = 0;  // bytes
    float ratio_ = 1.0f;
    std::vector<uint8_t> preview_;
    bool finished_ = false;
};
