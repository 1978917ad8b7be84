/*
 * 48-bit compression dialog for 16-bit images with 1 or 3 samples. The preview shows a crop of at
 * most kPreviewSide x kPreviewSide pixels. The two scroll bars choose where the crop sits, as
 * percentages of the image. comp16qv converts the crop at the shadow slider's level. OK converts
 * the whole image with compressedLdr at the same level into ChangedImage, leaving activeImage as
 * it was. The crop fields set in Form_Load must be in place before any scroll-bar handler runs.
 */
#include "Form16.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <exception>

#include "Velumetric25Lib.h"
#include "documents/picture_box.h"
#include "frame/helpers.h"
#include "histogram_picture.h"
#include "platform/busy.h"
#include "tool_images.h"

Form16::Form16(QWidget* parent) : ModalForm(QStringLiteral("Form16"), parent) {
    setWindowTitle(QStringLiteral("48-Bit Kompression"));
    HScroll1 = new QScrollBar(Qt::Horizontal, this);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setGeometry(36, 8, kPreviewSide, 18);
    VScroll1 = new QScrollBar(Qt::Vertical, this);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    VScroll1->setGeometry(12, 30, 18, kPreviewSide);
    // Both bars run from 0 to 100 and start at 50, which puts the crop's centre in the middle of
    // the image.
    for (QScrollBar* bar : {HScroll1, VScroll1}) {
        bar->setRange(0, 100);
        bar->setValue(50);
    }
    Picture1 = new PictureBox(this);
    Picture1->setGeometry(36, 30, kPreviewSide, kPreviewSide);
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(12, 244, 228, 76);
    auto* label = new QLabel(QStringLiteral("Helligkeit der Schatten"), frame);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(8, 6, 210, 20);
    sldShadow = new QSlider(Qt::Horizontal, frame);
    sldShadow->setObjectName(QStringLiteral("sldShadow"));
    sldShadow->setGeometry(8, 30, 210, 36);
    // Shadow brightness runs in whole steps from 0 to 10, default 5. The same value is passed to
    // both comp16qv and compressedLdr.
    sldShadow->setRange(0, 10);
    sldShadow->setValue(5);
    sldShadow->setSingleStep(1);
    sldShadow->setPageStep(1);
    sldShadow->setTickInterval(1);
    sldShadow->setTickPosition(QSlider::TicksBelow);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(256, 30, 96, 26);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(256, 62, 96, 26);
    resize(364, 332);

    connect(sldShadow, &QSlider::valueChanged, this, &Form16::sldShadow_Change);
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form16::HScroll1_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &Form16::VScroll1_Change);
    connect(btnOK, &QPushButton::clicked, this, &Form16::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Form16::btnCancel_Click);
}

// Checks 1 or 3 samples and a stride that covers a row. The buffer must hold jMax rows of
// rowStride 16-bit samples. Example: stride 3000 and 2000 rows need 12,000,000 bytes.
bool Form16::imageComplete() const {
    return iMax > 0 && jMax > 0 && (spp == 1 || spp == 3) && int64_t(rowStride) >= int64_t(iMax) * spp &&
           activeImage.size() >= size_t(rowStride) * size_t(jMax) * 2;
}

void Form16::Form_Load() {
    Annul = false;
    finished_ = false;
    {
        // The blockers keep the three resets from each drawing a preview; one render follows at
        // the end.
        const QSignalBlocker h(HScroll1), v(VScroll1), s(sldShadow);
        HScroll1->setValue(50);
        VScroll1->setValue(50);
        sldShadow->setValue(5);
    }
    // An image smaller than the preview is shown whole.
    width_ = std::min(kPreviewSide, std::max(iMax, 0));
    height_ = std::min(kPreviewSide, std::max(jMax, 0));
    // The padded row stride of the crop, used for comp16qv's output buffer and for the picture.
    cutStride_ = Module2::PaddedStride(spp, width_);
    // The crop is centred. Example: iMax 4000 and width_ 200 give left_ = RoundEven(2000 - 100) =
    // 1900.
    left_ = std::max(0, Module2::RoundEven(iMax * 0.5 - width_ / 2));
    top_ = std::max(0, Module2::RoundEven(jMax * 0.5 - height_ / 2));
    RenderCompressionPreview();
}

// The scroll bars stay enabled; only the buttons and the slider are locked during a render.
void Form16::setControlsEnabled(bool on) {
    btnOK->setEnabled(on);
    btnCancel->setEnabled(on);
    sldShadow->setEnabled(on);
}

void Form16::RenderCompressionPreview() {
    // Nothing is drawn for an incomplete image or an empty crop.
    if (!imageComplete() || width_ <= 0 || height_ <= 0) return;
    setControlsEnabled(false);
    {
        vm::platform::BusyCursor busy;
        std::vector<uint8_t> out(size_t(height_) * size_t(cutStride_));
        // Only a non-negative comp16qv result replaces the picture; on failure the previous
        // picture stays.
        if (comp16qv(sldShadow->value(), left_, top_, width_, height_, rowStride, cutStride_, spp,
                     reinterpret_cast<const uint16_t*>(activeImage.data()), out.data()) >= 0)
            Picture1->setPicture(vm::tools::previewPicture(out.data(), width_, height_, cutStride_, spp));
    }
    setControlsEnabled(true);
}

void Form16::sldShadow_Change() {
    RenderCompressionPreview();
}

void Form16::HScroll1_Change() {
    // The bar's percentage places the crop's centre, and the clamp keeps the crop inside the
    // image. Example: iMax 4000 at 100 with width_ 200 gives 3900, clamped to 3800.
    left_ = std::clamp(Module2::RoundEven(iMax * HScroll1->value() / 100.0 - width_ / 2), 0,
                       std::max(0, iMax - width_));
    RenderCompressionPreview();
}

void Form16::VScroll1_Change() {
    top_ = std::clamp(Module2::RoundEven(jMax * VScroll1->value() / 100.0 - height_ / 2), 0,
                      std::max(0, jMax - height_));
    RenderCompressionPreview();
}

void Form16::btnOK_Click() {
    if (!imageComplete()) return;
    setControlsEnabled(false);
    std::vector<uint8_t> out;
    bool made = false;
    {
        vm::platform::BusyCursor busy;
        try {
            // Depth 16 is passed explicitly, since imageComplete only accepts 16-bit buffers.
            out = vm::tools::compressedLdr(sldShadow->value(), {iMax, jMax, rowStride, spp, 16},
                                           activeImage.data());
            made = true;
        } catch (const std::exception&) {
            made = false;
        }
    }
    setControlsEnabled(true);
    if (!made) return;  // no working memory: the dialog stays open
    // The result is moved in only after compressedLdr succeeded; activeImage stays unchanged for
    // the caller.
    ChangedImage = std::move(out);
    finished_ = true;
    Unload();
}

void Form16::btnCancel_Click() {
    Annul = true;
    Unload();
}

void Form16::Form_CloseBox() {
    // Closing with the window's close box before a successful OK counts as a cancel.
    if (!finished_) Annul = true;
}
