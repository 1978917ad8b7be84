#include <QWidget>
#include <algorithm>
#include <cmath>
#include <exception>

#include "../platform/message_box.h"
#include "../platform/screen.h"
#include "frame/helpers.h"
#include "frame/image_document.h"
#include "frame/notice_boxes.h"
#include "frmMain.h"

namespace {
// The margins of the main window that a fitted image leaves free, in twips.
constexpr double kFitMarginAcross = 760;
constexpr double kFitMarginDown = 2040;
// Zoom out stops once the larger shown side is this small.
constexpr int32_t kSmallestZoomOutSide = 200;

}  // namespace

void frmMain::zoom_Click(int16_t Index) {
    // A window whose work runs is left alone without a word: the keys are
    // pressed while the user watches the work.
    QWidget* form = pictureWindow(
        {QStringLiteral("There is no image to zoom."), QStringLiteral("Velumetric Information")},
        PictureAccess::WhileWorkRuns::Silence);
    if (!form) return;
    auto* doc = readyDocument(form);
    try {
        if (!zoomDocument(*doc, Index)) return;
    } catch (const std::exception&) {
        // Windows without a failure box of their own end up here.
        errorBox(this, QStringLiteral("Error found on zooming."), kErrorTitle);
    }
    form->setWindowTitle(Module2::ZoomCaption(form->windowTitle(), doc->wImage, doc->iMax));
}

bool frmMain::zoomDocument(ImageDocument& doc, int16_t Index) {
    const int32_t w = doc.wImage;
    const int32_t h = doc.hImage;
    switch (Index) {
        case 1:
            doc.ZoomImage(0.8f, w, h);
            return true;
        case 2:
            if (std::max(w, h) <= kSmallestZoomOutSide) return false;
            doc.ZoomImage(1.25f, w, h);
            return true;
        case 3:
            doc.ZoomImage(1, doc.iMax, doc.jMax);
            return true;
        case 4:
            break;
        default:
            return false;
    }
    // Fit into the main window, keeping the proportions of the shown size.
    if (w <= 0 || h <= 0) return false;
    using vm::platform::kTwipsPerPixel;
    const int32_t aW =
        Module2::RoundEven(vm::platform::pixelsToTwips(width()) - kFitMarginAcross) / kTwipsPerPixel;
    const int32_t aH =
        Module2::RoundEven(vm::platform::pixelsToTwips(height()) - kFitMarginDown) / kTwipsPerPixel;
    int32_t nW = 0;
    int32_t nH = 0;
    if (w > h) {
        nW = aW - 1;
        nH = Module2::RoundEven(double(h) * (aW - 1) / w);
        if (nH >= aH) {
            nH = aH - 1;
            nW = Module2::RoundEven(double(w) * (aH - 1) / h);
        }
    } else {
        nH = aH - 1;
        nW = Module2::RoundEven(double(w) * (aH - 1) / h);
        if (nW >= aW) {
            nW = aW - 1;
            nH = Module2::RoundEven(double(h) * (aW - 1) / w);
        }
    }
    doc.ZoomImage(1, nW, nH);
    return true;
}
