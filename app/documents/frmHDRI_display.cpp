// The HDR window's set-up, its two renderings (a full redraw fitted to the
// screen, and an exposure change at the shown size), its zoom, the pointer
// event the HDR viewer follows, and the crop of the HDR image. What is shown
// is sampled from the RgbeImage where it comes into view.
#include <QLabel>
#include <QMdiSubWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <utility>

#include "Velumetric25Lib.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "frame/large_buffers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frmHDRI.h"
#include "platform/busy.h"
#include "platform/row_bands.h"
#include "platform/screen.h"

namespace {

// The full-size rendering of an RgbeImage at exposure x, band by band on
// all cores: each row depends only on its own pixels. False when the
// renderer refused a band.
bool renderFullSize(int32_t width, int32_t height, int32_t stride, float x, const uint8_t* rgbe,
                    uint8_t* bgr) {
    std::atomic<bool> failed{false};
    vm::platform::forRowBands(height, [&](int32_t y0, int32_t rows) {
        if (rgbe_rep(width, rows, stride, x, rgbe + size_t(y0) * width * 4, bgr + size_t(y0) * stride) <= 0)
            failed = true;
    });
    return height > 0 && !failed;
}

}  // namespace

frmHDRI::frmHDRI(QWidget* parent) : ImageWindow(QStringLiteral("frmHDRI"), parent) {
    using vm::platform::twipsToPixels;
    resize(twipsToPixels(4200), twipsToPixels(1700));
    hasSelection = false;
    spp = 3;
    // The viewer follows the pointer, buttons or not.
    Picture1->setMouseTracking(true);
    avancement[0] = new QLabel(this);
    avancement[0]->setObjectName(QStringLiteral("avancement"));
    avancement[0]->setAutoFillBackground(true);
    avancement[0]->hide();
}

// What the window's images held is kept for the next merge.
frmHDRI::~frmHDRI() {
    vm::keepImageBuffer(std::move(pDecompData));
    vm::keepImageBuffer(std::move(ResImage));
}

void frmHDRI::showStatus(const QString& text) {
    if (text.isEmpty()) {
        avancement[0]->hide();
    } else {
        avancement[0]->setText(text);
        avancement[0]->adjustSize();
        avancement[0]->show();
        avancement[0]->raise();
    }
}

void frmHDRI::InitFormHDRI() {
    bps = 32;
    createDisplayObjects();
    if (iccLength < 1) iccProfile.assign(1, 0);
}

bool frmHDRI::ScreenRepRGBE(float fMult) {
    // Rendered in place: a failure closes the window.
    const bool rendered = renderRGBE(pDecompData, iMax, jMax, pixMoy, fMult, ResImage);
    return showRendering(rendered, fMult, Module2::FittedSize(iMax, jMax, Module2::FitBox()));
}

bool frmHDRI::renderRGBE(const std::vector<uint8_t>& rgbe, int32_t width, int32_t height, float mean,
                         float fMult, std::vector<uint8_t>& full) {
    constexpr int16_t kChannels = 3;  // an RgbeImage is drawn in colour
    const float x = mean * fMult;
    if (width <= 0 || height <= 0 || rgbe.size() < size_t(width) * size_t(height) * 4) return false;
    const int32_t stride = Module2::PaddedStride(kChannels, width);
    vm::sizeImageBuffer(full, size_t(stride) * size_t(height));
    return renderFullSize(width, height, stride, x, rgbe.data(), full.data());
}

std::shared_ptr<const ZoomedPicture> frmHDRI::rgbePicture(QSize shown, float fMult, std::vector<float> matrix,
                                                          std::vector<uint8_t> monitorProfile) {
    const ZoomedPicture::RgbeImage image{&pDecompData, iMax, jMax, pixMoy * fMult, std::move(matrix)};
    auto held = [this, w = iMax, h = jMax, bits = bps] { return iMax == w && jMax == h && bps == bits; };
    return ZoomedPicture::ofRgbe(image, shown, std::move(monitorProfile), held);
}

std::shared_ptr<const ZoomedPicture> frmHDRI::zoomedPicture(QSize shown) {
    if (bps != 32) return ImageWindow::zoomedPicture(shown);  // the tone-mapped image
    // As the full-size rendering at the viewing exposure, without the colour matrix.
    return rgbePicture(shown, exposureLevel, {}, redrawProfile());
}

bool frmHDRI::showRendering(bool rendered, float fMult, QSize shown) {
    std::shared_ptr<const ZoomedPicture> picture;
    try {
        // The fitted picture applies the colour matrix, and no monitor profile.
        if (rendered) picture = rgbePicture(shown, fMult, colorMatrix, {});
    } catch (const std::invalid_argument&) {
    }
    if (!picture) {
        errorBox(this, QStringLiteral("Error found on displaying HDR Image."), Module1::kProductName);
        closeAfterFailure();
        return false;
    }
    exposureLevel = fMult;
    Picture1->move(0, 0);  // a new picture is shown from its top-left corner
    draw(std::move(picture));
    wImage = shown.width();
    hImage = shown.height();
    displayScale_ = float(double(iMax) / shown.width());
    setUpScrollRanges();
    Picture1->update();
    return true;
}

// What is in view is drawn at the new exposure, at the same place: the
// picture and the scroll bars stay where the user put them. The full-size
// rendering stays that of the last full redraw, as no later command reads it.
void frmHDRI::HdrRep(float fMult, int32_t outW, int32_t outH) {
    try {
        if (outW <= 0 || outH <= 0 || pDecompData.size() < size_t(iMax) * size_t(jMax) * 4)
            throw std::invalid_argument("nothing to draw");
        std::shared_ptr<const ZoomedPicture> picture = rgbePicture(QSize(outW, outH), fMult, {}, {});
        exposureLevel = fMult;
        draw(std::move(picture));
        wImage = outW;
        hImage = outH;
        displayScale_ = float(double(iMax) / outW);
        Picture1->update();
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on changing exposure for viewing HDRImage."), kErrorTitle);
        closeAfterFailure();
        discardLater();
    }
}

// A window that failed while it was in use goes once its command has returned.
void frmHDRI::discardLater() {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->deleteLater();
    else
        deleteLater();
}

void frmHDRI::draw(std::shared_ptr<const ZoomedPicture> picture) {
    const QSize shown = picture->size();
    Picture1->setZoomedPicture(std::move(picture));
    Picture1->resize(shown);
    sizeWindowToPicture(shown.width(), shown.height());
}

void frmHDRI::ZoomImage(float facteur, int32_t currentW, int32_t currentH) {
    const double newW = std::nearbyint(currentW / double(facteur));
    const double newH = std::nearbyint(currentH / double(facteur));
    // A size the picture area cannot take leaves the window as it was.
    const bool beyondLimit = newW > QWIDGETSIZE_MAX || newH > QWIDGETSIZE_MAX;
    if (newW > 0 && std::isfinite(newW) && !beyondLimit) displayScale_ = float(iMax / newW);
    ImageWindow::ZoomImage(facteur, currentW, currentH);
}

void frmHDRI::releaseImage() {
    ImageWindow::releaseImage();
    std::vector<uint8_t>().swap(pDecompData);
}

void frmHDRI::pointerMoved(float X, float Y) {
    emit CoordChange(displayScale_ * X, displayScale_ * Y);
}

void frmHDRI::cropImage() {
    // A tone-mapped window shows and saves its 8/16-bit result: that is
    // cropped as any image is, and stays the tone-mapped image it was.
    if (bps != 32) {
        ImageWindow::cropImage();
        return;
    }
    const float zoom = iMax > 0 ? float(double(wImage) / iMax) : 0.0f;
    int32_t requestedW = hasSelection && cropFrame && zoom > 0 ? cropFrame->Crop_iMax(zoom) : 0;
    int32_t requestedH = hasSelection && cropFrame && zoom > 0 ? cropFrame->Crop_jMax(zoom) : 0;
    if (requestedW <= 0 || requestedH <= 0) {
        showNoSelection();
        return;
    }
    try {
        showStatus(QStringLiteral("Beschneiden des HDR Bildes ..."));
        vm::platform::repaintBeforeLongWork();
        // Only the part inside the image is kept.
        const int32_t x0 = std::max(0, cropFrame->originX(zoom));
        const int32_t y0 = std::max(0, cropFrame->originY(zoom));
        requestedW = std::min(requestedW, iMax - x0);
        requestedH = std::min(requestedH, jMax - y0);
        if (requestedW <= 0 || requestedH <= 0) {
            showStatus({});
            showNoSelection();
            return;
        }
        std::vector<uint8_t> cropped =
            cropFrame->hdrRecadre(pDecompData, iMax, jMax, requestedW, requestedH, zoom);
        if (cropped.empty()) {
            showStatus({});
            return;
        }
        pDecompData = std::move(cropped);
        iMax = requestedW;
        jMax = requestedH;
        rowStride = Module2::PaddedStride(spp, iMax);
        DejaSauve = false;  // a cropped image is a changed image
        showStatus(QStringLiteral("Bildschirmausgabe"));
        vm::platform::repaintBeforeLongWork();
        // The new picture fitted at the viewing exposure, as a full redraw
        // shows it, without the full-size rendering: nothing reads one while
        // the window holds its HDR image (the picture samples the RgbeImage),
        // and at camera size it would hold the window for the crop's time
        // again. The former one, of the uncropped image, goes too.
        vm::keepImageBuffer(std::exchange(ResImage, {}));
        if (!showRendering(true, exposureLevel, Module2::FittedSize(iMax, jMax, Module2::FitBox()))) {
            discardLater();
            return;
        }
        showStatus({});
        InitFormHDRI();
        setUpScrollRanges();  // the new scroll bars scroll what the new picture does not show
        nameShownZoom();
    } catch (const std::exception&) {
        showStatus({});
        errorBox(this, QStringLiteral("Error found when Cropping HDRI."), kErrorTitle);
    }
}

// The HDR image a tone-mapped window keeps for undoing the tone mapping
// takes the same part as its result, so that the undo shows what was kept.
bool frmHDRI::cropKeptCopies(int32_t newW, int32_t newH, float zoom) {
    if (bps == 32 || pDecompData.empty()) return true;
    std::vector<uint8_t> cropped = cropFrame->hdrRecadre(pDecompData, iMax, jMax, newW, newH, zoom);
    if (cropped.empty()) return false;
    pDecompData = std::move(cropped);
    undoCopySaved = false;  // the undo gives back the cropped HDR image, which no file holds
    return true;
}
