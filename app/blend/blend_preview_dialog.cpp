/*
 * Implements what the modal preview dialogs share. loadSources collects the open sources, lets the
 * subclass refuse them, copies their description into the public output fields, centres a square
 * cut-out and builds an 8-bit packed stack of all sources. The scroll bars move the cut-out and
 * the alignment box crops the stack; both then call UpdatePreview. UpdatePreview locks the
 * subclass's controls, reruns computePreview as long as a new request came in meanwhile, and
 * unlocks the controls again. The stack is the state the handlers test through hasStack: while it
 * is empty, scrolling and aligning do nothing.
 */
#include "blend_preview_dialog.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>
#include <new>

#include "Velumetric25Lib.h"
#include "frame/color_management.h"
#include "frame/helpers.h"
#include "platform/busy.h"

namespace vm::blend {

QLabel* placedLabel(QWidget* parent, const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 20);
    return l;
}

BlendPreviewDialog::BlendPreviewDialog(const QString& name, QSize pictureInner, QWidget* parent)
    : ModalForm(name, parent), pictureInner_(pictureInner) {
    txtImages = new QPlainTextEdit(this);
    txtImages->setObjectName(QStringLiteral("txtImages"));
    txtImages->setReadOnly(true);
    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    // The label is 4 pixels larger than the inner picture area, which leaves room for the sunken
    // frame around the image.
    Picture1->setFixedSize(pictureInner + QSize(4, 4));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    HScroll1 = new QScrollBar(Qt::Horizontal, this);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    VScroll1 = new QScrollBar(Qt::Vertical, this);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    for (QScrollBar* bar : {HScroll1, VScroll1}) {
        // The bars run in percent of the image's width and height (see scrolledCorner); 50 matches
        // the centred cut-out that loadSources sets.
        bar->setRange(0, 100);
        bar->setValue(50);
        bar->setTracking(false);  // only the end of a scroll action redraws
    }
    chkAlign = new QCheckBox(QStringLiteral("Ausrichten der Bilder"), this);
    chkAlign->setObjectName(QStringLiteral("chkAlign"));
    chkAlign->setToolTip(QStringLiteral("Für Belichtungen ohne Einsatz eines Stativs"));
    lblRefresh = new QLabel(this);
    lblRefresh->setObjectName(QStringLiteral("lblRefresh"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(HScroll1, &QScrollBar::valueChanged, this, &BlendPreviewDialog::HScroll1_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &BlendPreviewDialog::VScroll1_Change);
    connect(chkAlign, &QCheckBox::clicked, this, &BlendPreviewDialog::chkAlign_Click);
    connect(btnCancel, &QPushButton::clicked, this, &BlendPreviewDialog::btnCancel_Click);
}

bool BlendPreviewDialog::loadSources() {
    // The earlier stack and picture are dropped first, so a refused or failed load leaves hasStack
    // false.
    pImagesBuffer.clear();
    Picture1->clear();
    sources = CollectBlendSources();
    txtImages->setPlainText(sources.listText);
    if (!acceptSources(sources)) {
        sources.windows.clear();
        return false;
    }
    iccLength = sources.iccLength;
    iccProfile = sources.iccProfile;
    exif = sources.exif;
    wImage = iMax = sources.width;
    hImage = jMax = sources.height;
    Kmax = sources.sourceCount;
    spp = sources.spp;
    bps = sources.bps;
    xRes = sources.xRes;
    yRes = sources.yRes;
    rowStride = Module2::PaddedStride(spp, iMax);
    computeCutSize();
    // The cut-out starts centred. Example: iMax 4000 and cutSize 300 give cutX = 2000 - 150 =
    // 1850; cutSize / 2 is integer division.
    cutX = int32_t(std::nearbyint(iMax * 0.5 - cutSize / 2));
    cutY = int32_t(std::nearbyint(jMax * 0.5 - cutSize / 2));
    clampCut();
    try {
        // The preview stack always holds 8 bits per sample, whatever bps the sources have.
        pImagesBuffer = BuildBlendStack(sources, Kmax, iMax, jMax, true);
    } catch (const std::bad_alloc&) {
        showMemoryMessage(this);
        return false;
    }
    // BuildBlendStack returns an empty stack when a source is no longer usable or there is nothing
    // to copy.
    if (pImagesBuffer.empty()) {
        showSourceClosedMessage(this);
        return false;
    }
    return true;
}

void BlendPreviewDialog::computeCutSize() {
    const int32_t SW = pictureInner_.width(), SH = pictureInner_.height();
    // Example with a 400x300 picture area. A 6000x4000 image gives cutSize 300 (SH). A 200x100
    // image takes the last branch: 200 / 2 - 1 = 99, and clamping to jMax 100 keeps 99.
    if (SW < iMax && SH < jMax)
        cutSize = SH;
    else if (SW < iMax)
        cutSize = jMax / 2 - 1;
    else
        cutSize = iMax / 2 - 1;
    // The cut-out never reaches beyond the image, whatever its proportions.
    cutSize = std::max(1, std::min({cutSize, iMax, jMax}));
}

void BlendPreviewDialog::clampCut() {
    // Keeps the square inside the image, with cutX in 0..iMax-cutSize. The max with 0 covers a
    // square larger than the image.
    cutX = std::clamp(cutX, 0, std::max(0, iMax - cutSize));
    cutY = std::clamp(cutY, 0, std::max(0, jMax - cutSize));
}

int32_t BlendPreviewDialog::scrolledCorner(int value, int32_t extent) const {
    // Maps a bar value 0..100 to the corner that centres the cut-out on that fraction of the
    // extent, then clamps it. Example: extent 4000 and cutSize 300 give 1850 for value 50; value
    // 100 gives 3850, which is clamped to 3700.
    const int32_t corner = int32_t(std::nearbyint(value / 100.0 * extent - cutSize / 2));
    if (corner < 0) return 0;
    if (corner >= extent - cutSize) return std::max(0, extent - cutSize);
    return corner;
}

void BlendPreviewDialog::HScroll1_Change() {
    if (!hasStack()) return;
    cutX = scrolledCorner(HScroll1->value(), iMax);
    UpdatePreview();
}

void BlendPreviewDialog::VScroll1_Change() {
    if (!hasStack()) return;
    cutY = scrolledCorner(VScroll1->value(), jMax);
    UpdatePreview();
}

void BlendPreviewDialog::chkAlign_Click() {
    // Only ticking acts; unticking does nothing. After a successful alignment the box is disabled,
    // so the stack is aligned at most once.
    if (!chkAlign->isChecked()) return;
    // Ticking is undone at once when there is no stack or a preview is computing.
    if (!hasStack() || previewing_) {
        chkAlign->setChecked(false);
        return;
    }
    lblRefresh->setText(QStringLiteral("Ausrichten ..."));
    lblRefresh->show();
    // Lets the label appear before the busy cursor and the long alignment take over.
    vm::platform::pumpMessages();
    int32_t width = iMax, height = jMax;
    bool aligned = false;
    {
        vm::platform::BusyCursor busy;
        aligned = alignStack(Kmax, width, height, spp, 8, pImagesBuffer);
    }
    if (!aligned) {
        // The copy stays as it was; the box can be ticked again.
        chkAlign->setChecked(false);
        lblRefresh->hide();
        showAlignFailedMessage(this);
        return;
    }
    // alignStack returned a smaller common size. The buffer is cut to Kmax packed images of that
    // size, and the cut-out side and position are recomputed for it.
    wImage = iMax = width;
    hImage = jMax = height;
    rowStride = Module2::PaddedStride(spp, iMax);
    pImagesBuffer.resize(size_t(Kmax) * packedImageBytes(iMax, jMax, spp, 8));
    chkAlign->setEnabled(false);
    lblRefresh->setText(QStringLiteral("Aktualisiere ..."));
    computeCutSize();
    clampCut();
    UpdatePreview();
}

void BlendPreviewDialog::btnCancel_Click() {
    Annul = true;
    Unload();
}

void BlendPreviewDialog::Form_CloseBox() {
    // Closing the dialog by its frame is a Cancel.
    Annul = true;
}

std::vector<uint8_t> BlendPreviewDialog::cutOut() const {
    // Copies the S x S square at (cutX, cutY) of every image, row by row. Image k starts at k *
    // imageBytes, and row y of the square starts (cutY + y) * iMax + cutX pixels into it;
    // clampCut's bounds keep every row inside its image. Example: spp 3 and S 300 give rows of 900
    // bytes and 270000 bytes per image.
    const size_t S = size_t(cutSize), rowBytes = S * size_t(spp);
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    std::vector<uint8_t> out(size_t(Kmax) * S * rowBytes);
    uint8_t* dst = out.data();
    for (int32_t k = 0; k < Kmax; ++k)
        for (size_t y = 0; y < S; ++y) {
            const uint8_t* src = pImagesBuffer.data() + size_t(k) * imageBytes +
                                 ((size_t(cutY) + y) * size_t(iMax) + size_t(cutX)) * size_t(spp);
            std::copy(src, src + rowBytes, dst);
            dst += rowBytes;
        }
    return out;
}

void BlendPreviewDialog::drawPreview(std::vector<uint8_t>& pixels, int32_t w, int32_t h, int32_t stride,
                                     bool manage) {
    // The monitor profile changes the pixels in place, and only for 3-sample images that carry a
    // profile. Its length is capped at the bytes actually stored.
    if (manage && spp == 3 && iccLength > 0)
        modColorManagement::ApplyMonitorProfile(iccProfile.data(),
                                                std::min<int32_t>(iccLength, int32_t(iccProfile.size())),
                                                pixels.data(), w, h, stride);
    // The QImage only wraps the pixels; the conversion to RGB32 makes the copy that the pixmap
    // keeps. Colour samples are read in B, G, R order.
    const QImage shown(pixels.data(), w, h, stride,
                       spp == 3 ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
    Picture1->setPixmap(QPixmap::fromImage(shown.convertToFormat(QImage::Format_RGB32)));
    Picture1->update();
}

void BlendPreviewDialog::UpdatePreview() {
    if (!hasStack()) return;
    // pumpMessages below can deliver a scroll event that comes back in here. Such a call only
    // flags another pass and returns.
    if (previewing_) {
        previewAgain_ = true;
        return;
    }
    previewing_ = true;
    lblRefresh->show();
    vm::platform::pumpMessages();
    const QList<QWidget*> locked = previewLockedControls();
    for (QWidget* w : locked) w->setEnabled(false);
    bool drawn = false;
    // Each pass clears the flag first, so a request that arrives while a pass runs causes exactly
    // one more pass, with the newest cutX and cutY.
    do {
        previewAgain_ = false;
        vm::platform::BusyCursor busy;
        try {
            drawn = computePreview();
        } catch (const std::bad_alloc&) {
            drawn = false;
        }
        // A failed pass shows the memory message; the loop still runs again if another pass was
        // asked for.
        if (!drawn) showMemoryMessage(this);
    } while (previewAgain_);
    // Also after a failure, so the dialog can still be left.
    for (QWidget* w : locked) w->setEnabled(true);
    // Only when the last pass drew is afterPreview called.
    if (drawn) afterPreview();
    lblRefresh->hide();
    previewing_ = false;
}

}  // namespace vm::blend
