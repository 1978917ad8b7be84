#pragma once
// What the two modal blending dialogs with a live preview share (Form9,
// adjustable; Form10, intensive): the sources collected when the dialog
// loads, their common description in public members, an 8-bit packed copy
// of them for the preview, the square cut-out that the scroll bars move,
// the one-way alignment of that copy, and the preview protocol (controls
// locked while it computes, unlocked again also after a failure).
#include <QSize>
#include <array>
#include <cstdint>
#include <vector>

#include "blend_sources.h"
#include "hdr/modal_form.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;

namespace vm::blend {

// A one-line caption at a fixed place in a preview dialog's layout.
QLabel* placedLabel(QWidget* parent, const QString& text, int x, int y, int w = 120);

class BlendPreviewDialog : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    // Outputs, kept after the dialog has closed.
    bool Annul = false;
    int32_t Kmax = 0;
    int32_t iMax = 0;
    int32_t jMax = 0;
    int32_t rowStride = 0;
    int16_t spp = 0;
    int16_t bps = 0;
    int32_t wImage = 0;
    int32_t hImage = 0;
    int32_t xRes = 0;
    int32_t yRes = 0;
    int32_t iccLength = 0;
    std::vector<uint8_t> iccProfile;
    std::array<int32_t, 40> exif{};
    BlendSourceSet sources;    // the windows found at loading
    StackBytes pImagesBuffer;  // the sources as 8-bit packed images (aligned once aligned)

    QPlainTextEdit* txtImages = nullptr;
    QLabel* Picture1 = nullptr;
    QScrollBar* HScroll1 = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QCheckBox* chkAlign = nullptr;
    QLabel* lblRefresh = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    int32_t cutSize = 0;  // S, the side of the square cut-out
    int32_t cutX = 0;
    int32_t cutY = 0;

    void HScroll1_Change();
    void VScroll1_Change();
    void chkAlign_Click();
    void btnCancel_Click();

    bool hasStack() const { return !pImagesBuffer.empty(); }

protected:
    BlendPreviewDialog(const QString& name, QSize pictureInner, QWidget* parent = nullptr);

    // Loading up to the stack: the walk, the dialog's checks, publishing,
    // the cut-out and the stack. False when the dialog has nothing to show.
    bool loadSources();
    // The dialog's own checks of the walk; false stops loading.
    virtual bool acceptSources(const BlendSourceSet& set) = 0;
    // Computes and draws the preview of the cut-out at (cutX, cutY); false
    // (after telling the user) when the kernel failed.
    virtual bool computePreview() = 0;
    // After a successful preview.
    virtual void afterPreview() {}
    // The controls locked while a preview computes.
    virtual QList<QWidget*> previewLockedControls() const = 0;

    // The preview protocol around computePreview; a preview asked for while
    // one computes runs once after it, with the newest values.
    void UpdatePreview();
    // The cut-out of every image of the stack, packed (S x S x spp bytes each).
    std::vector<uint8_t> cutOut() const;
    // Draws an 8-bit top-down image 1:1 at the picture's top-left corner;
    // colour-managed when asked and the sources carry a profile.
    void drawPreview(std::vector<uint8_t>& pixels, int32_t w, int32_t h, int32_t stride, bool manage);
    // The side of the cut-out for the current size, never beyond the image.
    void computeCutSize();
    // Brings the cut-out inside the image.
    void clampCut();

    void Form_CloseBox() override;

private:
    int32_t scrolledCorner(int value, int32_t extent) const;

    QSize pictureInner_;
    bool previewing_ = false;
    bool previewAgain_ = false;
};

}  // namespace vm::blend
