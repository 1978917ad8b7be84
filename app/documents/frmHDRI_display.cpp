// The HDR window's set-up, its two renderings (a full redraw fitted to the
// screen, and an exposure change at the shown size), its zoom, the pointer
// event the HDR viewer follows, and the crop of the HDR image.
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include "Velumetric25Lib.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "frame/large_buffers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frmHDRI.h"
#include "platform/row_bands.h"
#include "platform/busy.h"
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
    FittedRendering rendering;
    // Rendered in place: a failure closes the window.
    const bool rendered = renderRGBE(pDecompData, iMax, jMax, pixMoy, fMult, colorMatrix,
                                     Module2::FittedSize(iMax, jMax, Module2::FitBox()), ResImage, rendering);
    return showRendering(rendered, fMult, rendering);
}

bool frmHDRI::renderRGBE(const std::vector<uint8_t>& rgbe, int32_t width, int32_t height, float mean,
                         float fMult, const std::vector<float>& colorMatrix, QSize shown,
                         std::vector<uint8_t>& full, FittedRendering& out) {
    constexpr int16_t kChannels = 3;  // an RgbeImage is drawn in colour
    const float x = mean * fMult;
    if (width <= 0 || height <= 0 || rgbe.size() < size_t(width) * size_t(height) * 4) return false;
    const int32_t stride = Module2::PaddedStride(kChannels, width);
    vm::sizeImageBuffer(full, size_t(stride) * size_t(height));
    if (!renderFullSize(width, height, stride, x, rgbe.data(), full.data())) return false;
    out.width = shown.width();
    out.height = shown.height();
    out.stride = Module2::PaddedStride(kChannels, out.width);
    out.pixels.assign(size_t(out.stride) * size_t(out.height), 0);
    static const std::vector<float> kNoConversion(2, 0.0f);
    const std::vector<float>& matrix = colorMatrix.empty() ? kNoConversion : colorMatrix;
    return zoom_cm(float(double(width) / out.width), width, height, stride, out.width, out.height, out.stride,
                   kChannels, 8, matrix.data(), full.data(), out.pixels.data()) > 0;
}

bool frmHDRI::showRendering(bool rendered, float fMult, const FittedRendering& r) {
    if (!rendered) {
        errorBox(this, QStringLiteral("Error found on displaying HDR Image."), Module1::kProductName);
        closeAfterFailure();
        return false;
    }
    exposureLevel = fMult;
    draw(r.pixels, r.width, r.height, r.stride);
    wImage = r.width;
    hImage = r.height;
    displayScale_ = float(double(iMax) / r.width);
    setUpScrollRanges();
    Picture1->update();
    return true;
}

void frmHDRI::HdrRep(float fMult, int32_t outW, int32_t outH) {
    try {
        const float x = pixMoy * fMult;
        if (outW <= 0 || outH <= 0 || pDecompData.size() < size_t(iMax) * size_t(jMax) * 4)
            throw std::invalid_argument("nothing to draw");
        const int32_t stride = Module2::PaddedStride(3, outW);
        std::vector<uint8_t> D(size_t(stride) * size_t(outH), 0);
        if (hdr_rep8(iMax, jMax, outW, outH, stride, x, pDecompData.data(), D.data()) < 1)
            throw std::runtime_error("hdr_rep8");
        // The full-size rendering follows the exposure too, so that a later
        // zoom or histogram shows what the window shows.
        // Rendered in place: a failure closes the window.
        vm::sizeImageBuffer(ResImage, size_t(rowStride) * size_t(jMax));
        if (!renderFullSize(iMax, jMax, rowStride, x, pDecompData.data(), ResImage.data()))
            throw std::runtime_error("rgbe_rep");
        exposureLevel = fMult;
        draw(D, outW, outH, stride);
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

void frmHDRI::draw(const std::vector<uint8_t>& D, int32_t w, int32_t h, int32_t stride) {
    const QImage shown(D.data(), w, h, stride, spp == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    Picture1->setPicture(shown.convertToFormat(QImage::Format_RGB32));
    Picture1->resize(w, h);
    Picture1->move(0, 0);
    sizeWindowToPicture(w, h);
}

void frmHDRI::ZoomImage(float facteur, int32_t currentW, int32_t currentH) {
    const double newW = std::nearbyint(currentW / double(facteur));
    if (newW > 0 && std::isfinite(newW)) displayScale_ = float(iMax / newW);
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
        if (!ScreenRepRGBE(exposureLevel)) {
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
