// The HDR viewer beside the active HDR window, and the display exposure of
// the active HDR window.
#include <QMdiSubWindow>
#include <cmath>
#include <exception>

#include "documents/frmHDRI.h"
#include "documents/frmViewer.h"
#include "frame/notice_boxes.h"
#include "frmMain.h"
#include "platform/forms.h"
#include "platform/screen.h"

namespace {

// Pixel count above which ShowHDRViewer shows nothing. The product is taken in 64 bits, so 50000 x
// 50000 can be compared without overflowing int32.
constexpr int64_t kLargestViewedImage = 20000000;

// A window's outer rectangle in twips, as the forms count it.
struct TwipsRect {
    double left, top, width, height;
};
TwipsRect twips(const QRect& r) {
    using vm::platform::pixelsToTwips;
    return {double(pixelsToTwips(r.x())), double(pixelsToTwips(r.y())), double(pixelsToTwips(r.width())),
            double(pixelsToTwips(r.height()))};
}

}  // namespace

// Shows the shared viewer only for an HDR window that is larger than the viewer's picture on both
// sides. The viewer gets the window's pixel data and size as 32-bit samples and is placed near the
// window's top-right corner.
void frmMain::ShowHDRViewer(frmHDRI* hdrWindow) {
    if (!hdrWindow) return;
    try {
        frmViewer& viewer = vm::platform::SharedForms::get<frmViewer>();
        const int32_t w = viewer.Picture1->width(), h = viewer.Picture1->height();
        if (!(hdrWindow->iMax > w && hdrWindow->jMax > h)) return;
        if (int64_t(hdrWindow->iMax) * hdrWindow->jMax > kLargestViewedImage) return;
        // Form_Load runs only for a viewer that is not loaded yet. A later call just takes the new
        // image.
        if (!vm::platform::FormRegistry::instance().isLoaded(&viewer)) viewer.Form_Load();
        viewer.pDecompData = hdrWindow->pDecompData;
        viewer.iMax = hdrWindow->iMax;
        viewer.jMax = hdrWindow->jMax;
        viewer.bps = 32;

        QWidget* frame = qobject_cast<QMdiSubWindow*>(hdrWindow->parentWidget());
        if (!frame) frame = hdrWindow;
        const TwipsRect window = twips(frame->frameGeometry());
        const TwipsRect main = twips(frameGeometry());
        const TwipsRect own = twips(viewer.frameGeometry());
        // Positions are in twips: 20 inside the window's right edge, pulled left if the viewer
        // would cross the main window's right edge. For example, a main window ending at 15000 and
        // a viewer 3000 wide allow at most 12000.
        double left = std::nearbyint(window.left + window.width - 20);
        if (main.left + main.width < left + own.width) left = main.left + main.width - own.width;
        // The viewer sits a quarter of its rounded height above the window, divided as whole
        // numbers, but never above the main window's top.
        double top = std::nearbyint(window.top - double(int64_t(std::nearbyint(own.height)) / 4));
        if (main.top > top) top = std::nearbyint(main.top);
        viewer.move(vm::platform::twipsToPixels(left), vm::platform::twipsToPixels(top));

        viewer.RegisterViewerEvent(hdrWindow);
        viewer.show();
        mnuViewer->setChecked(true);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating HDR Viewer."), kErrorTitle);
    }
}

// Unloads the first form named frmViewer. The menu check is cleared even when no viewer was open.
void frmMain::HideHDRViewer() {
    for (QWidget* form : vm::platform::FormRegistry::instance().forms()) {
        if (vm::platform::formName(form) == QLatin1String("frmViewer")) {
            vm::platform::unloadForm(form);
            break;
        }
    }
    mnuViewer->setChecked(false);
}

void frmMain::mnuViewer_Click() {
    try {
        // If the item is checked, the click hides the viewer. Otherwise only an active HDR window
        // gets a viewer, and ShowHDRViewer may still decline it.
        if (mnuViewer->isChecked()) {
            HideHDRViewer();
            return;
        }
        if (auto* hdr = qobject_cast<frmHDRI*>(ActiveForm())) ShowHDRViewer(hdr);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating HDR Viewer menu."), kErrorTitle);
    }
}

void frmMain::mnuHDRIExposureUp_Click() {
    ChangeExposureView(1);
}

void frmMain::mnuHDRIExposureDown_Click() {
    ChangeExposureView(4);
}

// A smaller level draws brighter: step 1 halves it, step 4 doubles it.
void frmMain::ChangeExposureView(int16_t step) {
    if (firstScreenActive()) return;
    QWidget* form = ActiveForm();
    try {
        // The new level is passed with the shown size unchanged. Windows that are not HDR windows
        // ignore the step.
        const float factor = float(step) / 2.0f;
        if (auto* hdr = qobject_cast<frmHDRI*>(form))
            hdr->HdrRep(factor * hdr->exposureLevel, hdr->wImage, hdr->hImage);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on changing exposure view."), kErrorTitle);
    }
}
