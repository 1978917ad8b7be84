// frmTM: the live preview. A reduced copy of the source (512, 768 or 1024
// pixels on the long side) or a 400 x 400 crop at full resolution is
// tone-mapped by the engine's preview stages, colour-managed for the
// monitor and drawn 1:1, with a luminance histogram beside it.
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "documents/picture_box.h"
#include "frame/color_management.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frmTM.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/screen.h"

using namespace vm::tonemap;

namespace {
// Side of the square crop, in full-resolution pixels, shown when zoomed; while zoomed it is also
// the value held in longSide_.
constexpr int32_t kZoomSide = 400;
// Outcome code that selects the out-of-memory message instead of the general failure message.
constexpr int32_t kMemory = -4;
// The only button value that Picture1_MouseDown acts on; any modifier key held also makes it
// ignore the click.
constexpr int16_t kLeftButton = 1;
}  // namespace

// Lent pixels take precedence over the dialog's own copy. lendSource empties pImageData, so only
// one of the two is ever in use.
ToneSource frmTM::sourceImage() const {
    if (lentPixels_) return {docType, iMax, jMax, spp, lentPixels_, lentBytes_};
    return {docType, iMax, jMax, spp, pImageData.data(), int64_t(pImageData.size())};
}

// Swapping with an empty vector releases pImageData's memory; clear() would keep its capacity. A
// null pointer records 0 bytes, so sourceImage then reports an empty buffer and BuildPreviewSource
// rejects it.
void frmTM::lendSource(const uint8_t* pixels, int64_t bytes) {
    std::vector<uint8_t>().swap(pImageData);
    lentPixels_ = pixels;
    lentBytes_ = pixels ? bytes : 0;
}

// Describes the reduced or cropped buffer, pw_ by ph_, that RenderTonePreview hands to the engine;
// it is empty until BuildPreviewSource succeeds.
ToneSource frmTM::previewSource() const {
    return {docType, pw_, ph_, spp, pQVData.data(), int64_t(pQVData.size())};
}

// cx and cy are the crop centre in full-image pixels and are used only when zoom_ is set. The
// generation is bumped before any check, so even a failed rebuild counts as a new source. A short
// or empty source clears the preview buffer, and RenderTonePreview then returns without drawing.
void frmTM::BuildPreviewSource(float cx, float cy) {
    ++sourceGeneration_;
    const ToneSource src = sourceImage();
    if (iMax <= 0 || jMax <= 0 || src.bytes < sourceBytes(docType, iMax, jMax, spp)) {
        pQVData.clear();
        pw_ = ph_ = 0;
        return;
    }
    if (zoom_) {
        // An image smaller than the crop is shown whole at full resolution.
        pw_ = ph_ = std::min({kZoomSide, iMax, jMax});
        // Example: iMax 4000, cx 3900 and pw_ 400 give 3900 - 200 = 3700, which is clamped to
        // 3600, so the crop ends at the right edge.
        const int32_t x0 = std::clamp(Module2::RoundEven(cx - pw_ / 2), 0, iMax - pw_);
        const int32_t y0 = std::clamp(Module2::RoundEven(cy - ph_ / 2), 0, jMax - ph_);
        pQVData = croppedSource(src, pw_, ph_, x0, y0);
    } else {
        // Only the unzoomed preview returns to its home position; Picture1_MouseDown moves
        // drawingPosition_ over the clicked area when zooming in.
        drawingPosition_ = pictureHome_;
        const QSize size = previewSize(longSide_, iMax, jMax);
        pw_ = size.width();
        ph_ = size.height();
        // previewSize can give less than the requested long side for a small image, so longSide_
        // is reset to what was actually built.
        longSide_ = std::max(pw_, ph_);
        // Reduced beside the window from the whole, often camera-size, image:
        // the dialog repaints meanwhile but takes no input.
        std::vector<uint8_t> reduced;
        setEnabled(false);
        reducingSource_ = true;
        // If the reduction throws, the catch re-enables the dialog before rethrowing; without it
        // the dialog would stay disabled.
        try {
            vm::platform::runBesideUi([&] { reduced = reducedSource(src, pw_, ph_); });
        } catch (...) {
            reducingSource_ = false;
            setEnabled(true);
            throw;
        }
        reducingSource_ = false;
        setEnabled(true);
        pQVData = std::move(reduced);
    }
}

// Changes below kRefresh are held back by the timer, and a later reason overwrites an earlier one,
// so a burst of changes renders once. Work runs at once during undo or redo, so the change is
// recorded while undoMode_ is still set, and also while the dialog is hidden.
void frmTM::startPreview(int32_t reason) {
    // Refreshes come from single clicks and rebuild the snapshot that later
    // changes are compared with, so they run at once.
    if (undoMode_ != 0 || reason >= kRefresh || isHidden()) {
        flushPendingPreview();
        RenderTonePreview(reason);
        return;
    }
    pendingReason_ = reason;
    previewTimer_.start();
}

void frmTM::flushPendingPreview() {
    previewTimer_.stop();
    // The pending reason is cleared before rendering, so a render started from inside cannot
    // repeat it. A zero reason means nothing is pending.
    const int32_t reason = pendingReason_;
    pendingReason_ = 0;
    if (reason != 0) RenderTonePreview(reason);
}

void frmTM::RenderTonePreview(int32_t reason) {
    // RecordChanges both counts the changed parameters and pushes their undo entries. A routine
    // change with nothing altered draws nothing, while a suppressed refresh skips the comparison.
    // The snapshot is taken even when there is no preview buffer, so the next comparison starts
    // from the current values.
    if (reason < kRefresh && !refreshSuppressed_ && RecordChanges() == 0) return;
    SnapshotSettings();
    if (pQVData.empty() || pw_ <= 0 || ph_ <= 0) return;
    ++previewCount_;
    vm::platform::BusyCursor busy;
    lblRefresh->show();
    lblRefresh->raise();
    txtZoomNote->hide();
    chkPano->show();
    lblRefresh->repaint();  // painted before the computation, without running other events

    ToneJob job;
    // The second method button means global tone; any other state renders local detail.
    job.method = optMethod[1]->isChecked() ? kGlobalTone : kLocalDetail;
    job.controls = controls();
    job.snapshot = snapshot_;
    job.pano = chkPano->isChecked();
    PreviewImage image;
    const RunOutcome o =
        renderPreview(previewSource(), tables_, job, logMean_, image, &previewBase_, sourceGeneration_);
    // Only a failure in the first stage is reported. Any other failure returns quietly and leaves
    // the previous preview in place.
    if (!o.ok()) {
        if (o.firstStage)
            errorBox(this, o.code == kMemory ? QStringLiteral("Not enough memory for tone mapping preview.")
                                             : QStringLiteral("Tone mapping preview failed."));
        return;
    }
    // preview_ and ResImage change only after a successful render.
    preview_ = std::move(image);
    ResImage = preview_.bytes;
    DrawPreview();
    drawHistogram();
    lblRefresh->hide();
    // The zoom note and the panorama box are switched only for local detail, placed 50 twips under
    // the picture.
    if (job.method == kLocalDetail) {
        txtZoomNote->setVisible(zoom_);
        chkPano->setVisible(!zoom_);
        txtZoomNote->move(Picture1->x(), Picture1->geometry().bottom() + vm::platform::twipsToPixels(50));
    }
}

void frmTM::DrawPreview() {
    const PreviewImage& p = preview_;
    QImage picture;
    // Only three-sample images with a monitor profile are converted. The profile length is capped
    // at the stored vector's size.
    if (p.spp == 3 && iccLength > 0) {
        // Converted in a copy: the preview keeps the image's own colours.
        PreviewImage managed;
        managed.width = p.width, managed.height = p.height, managed.spp = p.spp, managed.stride = p.stride;
        managed.bytes = p.bytes;
        modColorManagement::ApplyMonitorProfile(iccProfile.data(),
                                                std::min<int32_t>(iccLength, int32_t(iccProfile.size())),
                                                managed.bytes.data(), p.width, p.height, p.stride);
        picture = previewPicture(managed);
    } else {
        picture = previewPicture(p);
    }
    {
        QPainter outline(&picture);
        outline.setPen(Qt::black);
        // The one-pixel outline is drawn over the image's own edge pixels, not around them.
        outline.drawRect(0, 0, p.width - 1, p.height - 1);
    }
    Picture1->setPicture(std::move(picture));
    // The widget takes exactly the image's size, so the preview is drawn 1:1 at drawingPosition_.
    Picture1->setGeometry(QRect(drawingPosition_, QSize(p.width, p.height)));
    Picture1->update();
}

void frmTM::drawHistogram() {
    const int H = pctHisto->height();
    const int W = pctHisto->width();
    QPixmap box(W, H);
    box.fill(Qt::white);
    const auto& counts = preview_.histogram;
    // Bars are scaled to the largest bin; the floor of 1 avoids a division by zero when all bins
    // are empty.
    const int32_t M = std::max<int32_t>(1, *std::max_element(counts.begin(), counts.end()));
    const float k = float(H - 2) / M;
    const float step = float(W - 1) / 256.0f;
    QPainter painter(&box);
    painter.setPen(Qt::black);
    for (int i = 0; i < 256; ++i) {
        const int X = int(std::nearbyint(step * i));
        // Example: H 102, largest count 500 and a count of 250 give k 0.2 and top 100 - 50 = 50.
        // The largest bin reaches row 0, and an empty bin still draws a one-pixel stub.
        const int top = counts[i] == 0 ? H - 1 : H - 2 - int(std::nearbyint(k * counts[i]));
        painter.drawLine(X, H, X, top);
    }
    painter.end();
    pctHisto->setPixmap(box);
}

void frmTM::optSize_Click(int32_t option) {
    sizeOption_ = option;
    longSide_ = vm::tonemap::previewLongSide(option, iMax, jMax);
    // At 512 a suppressed refresh also skips rebuilding the source; other sizes always rebuild and
    // only skip the render.
    if (option == 512) {
        if (!refreshSuppressed_) {
            BuildPreviewSource(0, 0);
            if (!refreshSuppressed_) RenderTonePreview(kLayoutChange);
        }
    } else {
        BuildPreviewSource(0, 0);
        if (!refreshSuppressed_) RenderTonePreview(kLayoutChange);
    }
    resizeForPreview(option);
}

// The window grows with the preview beyond the base size.
void frmTM::resizeForPreview(int32_t option) {
    const Qt::WindowStates state = windowState();
    // The window state is cleared so the new size applies to the normal geometry; the saved state
    // is put back afterwards.
    setWindowState(Qt::WindowNoState);
    int width = this->width(), height = this->height();
    // Example: a 6000 by 4000 image at long side 1024 adds 512 to the base width, and hp =
    // 4000/6000*1024 ≈ 683 adds 171 to the base height.
    const int32_t L = std::min(longSide_, std::max(iMax, jMax));
    if (option == 512) {
        if (iMax > jMax)
            width = baseWidth_;
        else
            height = baseHeight_;
    } else if (iMax > jMax) {
        width = baseWidth_ + (L - 512);
        const int32_t hp = Module2::RoundEven(double(jMax) / iMax * L);
        if (hp - 512 > 0) height = baseHeight_ + (hp - 512);
    } else {
        height = baseHeight_ + (L - 512);
        const int32_t wp = Module2::RoundEven(double(iMax) / jMax * L);
        if (wp - 512 > 0) width = baseWidth_ + (wp - 512);
    }
    // Minimum sizes keep the window usable for a small image.
    resize(std::max(width, baseWidth_ - 512 + 64), std::max(height, 200));
    setWindowState(state);
    keepOnScreen();
}

// A larger preview must not push the dialog off its screen, nor over the
// owner's menu bar: the title bar and the menus stay reachable.
void frmTM::keepOnScreen() {
    const QScreen* shown = screen();
    if (!shown) return;
    QRect area = shown->availableGeometry();
    if (const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        const QMenuBar* bar = owner->findChild<QMenuBar*>();
        if (bar && bar->isVisible()) {
            const int below = bar->mapToGlobal(QPoint(0, bar->height())).y();
            // The area is trimmed only when the menu bar's bottom edge lies inside it.
            if (below > area.top() && below < area.bottom()) area.setTop(below);
        }
    }
    QRect frame = frameGeometry();
    // Right and bottom are corrected before left and top, so a frame larger than the area keeps
    // its top-left corner visible.
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    // The window is moved only when a correction changed its position.
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void frmTM::Picture1_MouseMove(int16_t, int16_t, float, float) {
    if (isLargeFile || running_) return;
    // The cursor shows what a click will do: move to zoom out, pointer to zoom in.
    Picture1->setCursor(QCursor(zoom_ ? Qt::SizeAllCursor : Qt::PointingHandCursor));
}

void frmTM::Picture1_MouseDown(int16_t button, int16_t shift, float x, float y) {
    if (isLargeFile || running_) return;
    if (button != kLeftButton || shift != 0) return;
    if (pw_ <= 0 || ph_ <= 0) return;
    if (zoom_) {
        zoom_ = false;
        longSide_ = savedLongSide_;
        BuildPreviewSource(0, 0);
    } else {
        zoom_ = true;
        const int32_t side = std::min({kZoomSide, iMax, jMax});
        // x and y are preview pixels. The crop's on-screen origin is centred on the click and
        // clamped inside the preview, so the zoomed image covers the area clicked.
        const int32_t ox = std::clamp(Module2::RoundEven(x - side / 2), 0, std::max(0, pw_ - side));
        const int32_t oy = std::clamp(Module2::RoundEven(y - side / 2), 0, std::max(0, ph_ - side));
        drawingPosition_ = QPoint(Picture1->x() + ox, Picture1->y() + oy);
        savedLongSide_ = longSide_;
        longSide_ = kZoomSide;
        // Scales the click to full-image pixels. Example: pw_ 1024, iMax 4096 and x 512 give a
        // centre of 2048.
        BuildPreviewSource(float(double(iMax) / pw_ * x), float(double(jMax) / ph_ * y));
    }
    // kRefresh forces a render even though no parameter changed.
    RenderTonePreview(kRefresh);
}
