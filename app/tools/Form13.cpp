/*
 * Brightness and contrast dialog for 8- and 16-bit images. Form_Load checks the caller's image and
 * fits a preview size into the box while keeping the aspect ratio. It reduces the image once with
 * zoom2 into preview_. Each scroll-bar move adjusts a fresh copy of that reduction with lumcontr
 * and shows it. OK applies adjustLdr with the same brightness and contrast to the full image in
 * place, then moves the result to ChangedImage. The dialog has no result unless Form_Load found
 * the image complete.
 */
#include "Form13.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "Velumetric25Lib.h"
#include "documents/picture_box.h"
#include "frame/helpers.h"
#include "histogram_picture.h"
#include "platform/busy.h"
#include "tool_images.h"

namespace {
// The contrast scroll bar's steps as the curve's contrast: 20 steps give 0.8.
constexpr float kContrastStep = 0.04f;
constexpr int kTop = 110;  // the preview's top, below the scroll bars
}  // namespace

Form13::Form13(QWidget* parent) : ModalForm(QStringLiteral("Form13"), parent) {
    setWindowTitle(QStringLiteral("Helligkeit & Kontrast"));
    // Builds a caption label with a horizontal scroll bar 20 pixels below it, starting at 0.
    auto bar = [this](const QString& name, const QString& caption, int y, int lo, int hi, int small,
                      int large) {
        auto* label = new QLabel(caption, this);
        label->setGeometry(20, y, 200, 18);
        auto* b = new QScrollBar(Qt::Horizontal, this);
        b->setObjectName(name);
        b->setGeometry(20, y + 20, 300, 18);
        b->setRange(lo, hi);
        b->setSingleStep(small);
        b->setPageStep(large);
        b->setValue(0);
        return b;
    };
    auto* frame = new QFrame(this);  // the white lines around the scroll bars
    frame->setGeometry(10, 6, 320, 94);
    frame->setStyleSheet(QStringLiteral("border: 1px solid white;"));
    sldBrightness = bar(QStringLiteral("sldBrightness"), QStringLiteral("Helligkeit"), 10, -100, 100, 10, 20);
    // Contrast runs from -20 to 20 steps, which gives a curve contrast from -0.8 to 0.8.
    sldContrast = bar(QStringLiteral("sldContrast"), QStringLiteral("Kontrast"), 54, -20, 20, 1, 1);
    Picture1 = new PictureBox(this);
    Picture1->setGeometry(10, kTop, kBoxWidth, kBoxHeight);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(340, 10, 80, 26);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(340, 44, 80, 26);
    resize(kBoxWidth + 24, kTop + kBoxHeight + 12);

    connect(sldBrightness, &QScrollBar::valueChanged, this, &Form13::sldBrightness_Change);
    connect(sldContrast, &QScrollBar::valueChanged, this, &Form13::sldContrast_Change);
    connect(btnOK, &QPushButton::clicked, this, &Form13::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Form13::btnCancel_Click);
}

// The size is positive, the depth is 8 or 16 bits, the stride covers a row of samples, and the
// buffer holds jMax rows of rowStride samples at bps / 8 bytes each. Example: 16-bit with stride
// 3000 and 2000 rows needs 12,000,000 bytes.
bool Form13::imageComplete() const {
    return iMax > 0 && jMax > 0 && spp > 0 && (bps == 8 || bps == 16) &&
           int64_t(rowStride) >= int64_t(iMax) * spp &&
           activeImage.size() >= size_t(rowStride) * size_t(jMax) * size_t(bps / 8);
}

float Form13::contrast() const {
    // Example: a scroll-bar value of 5 gives 5 x 0.04 = 0.2.
    return float(sldContrast->value()) * kContrastStep;
}

void Form13::Form_Load() {
    Annul = false;
    finished_ = false;
    {
        // The blockers keep the resets from rendering a preview before preview_ is rebuilt for the
        // new image.
        const QSignalBlocker b(sldBrightness), c(sldContrast);
        sldBrightness->setValue(0);
        sldContrast->setValue(0);
    }
    // Cleared first, so an incomplete image leaves RenderAdjustPreview with nothing to draw.
    preview_.clear();
    if (!imageComplete()) return;
    // The longer side fills the box. Example: 4000 x 3000 gives width 403, ratio 4000 / 403 = 9.93
    // and height RoundEven(302.25) = 302.
    if (iMax > jMax) {
        previewW_ = kBoxWidth;
        ratio_ = float(iMax) / float(previewW_);
        // The lower bound of 1 keeps a very thin image at least one pixel high.
        previewH_ = std::max(1, Module2::RoundEven(jMax / ratio_));
    } else {
        previewH_ = kBoxHeight;
        ratio_ = float(jMax) / float(previewH_);
        previewW_ = std::max(1, Module2::RoundEven(iMax / ratio_));
    }
    previewStride_ = Module2::PaddedStride(spp, previewW_);
    Picture1->resize(previewW_, previewH_);
    // The window follows the preview. Example: a square image becomes 406 x 406, wider than the
    // 403-pixel box, so the dialog widens to 430.
    resize(std::max(kBoxWidth, previewW_) + 24, kTop + previewH_ + 12);
    MakePreviewImage();
    RenderAdjustPreview();
}

void Form13::setControlsEnabled(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(btnOK), static_cast<QWidget*>(btnCancel),
                       static_cast<QWidget*>(sldBrightness), static_cast<QWidget*>(sldContrast)})
        w->setEnabled(on);
}

void Form13::MakePreviewImage() {
    setControlsEnabled(false);
    vm::platform::BusyCursor busy;
    // Zero-filled before zoom2 writes the reduced image into it.
    preview_.assign(size_t(previewH_) * size_t(previewStride_), 0);
    zoom2(ratio_, iMax, jMax, rowStride, previewW_, previewH_, previewStride_, spp, bps, activeImage.data(),
          preview_.data());
}

void Form13::RenderAdjustPreview() {
    if (preview_.empty()) return;
    // Controls are disabled while the adjustment runs and re-enabled once the picture is set.
    setControlsEnabled(false);
    {
        vm::platform::BusyCursor busy;
        // Each render adjusts a copy of the unadjusted reduction, so moves of the scroll bars
        // never build on one another.
        std::vector<uint8_t> work = preview_;
        // Depth 8 is passed because the preview is the reduced 8-bit copy, whatever the source
        // depth.
        lumcontr(contrast(), sldBrightness->value(), 8, previewW_, previewH_, previewStride_, spp,
                 work.data());
        Picture1->setPicture(
            vm::tools::previewPicture(work.data(), previewW_, previewH_, previewStride_, spp));
    }
    setControlsEnabled(true);
}

void Form13::sldBrightness_Change() {
    RenderAdjustPreview();
}

void Form13::sldContrast_Change() {
    RenderAdjustPreview();
}

void Form13::btnOK_Click() {
    // With an incomplete image OK does nothing and the dialog stays open.
    if (!imageComplete()) return;
    setControlsEnabled(false);
    {
        vm::platform::BusyCursor busy;
        // The dialog closes with this result, so the input is adjusted in
        // place rather than copied once more at full size.
        activeImage.resize(size_t(jMax) * size_t(rowStride) * size_t(bps / 8));
        vm::tools::adjustLdr(contrast(), sldBrightness->value(), {iMax, jMax, rowStride, spp, bps},
                             activeImage.data());
        // The adjusted buffer becomes the result without another copy, and activeImage is set to
        // empty.
        ChangedImage = std::move(activeImage);
        activeImage = {};
    }
    setControlsEnabled(true);
    finished_ = true;
    Unload();
}

void Form13::btnCancel_Click() {
    Annul = true;
    Unload();
}

void Form13::Form_CloseBox() {
    // Closing with the window's close box before OK counts as a cancel.
    if (!finished_) Annul = true;
}
