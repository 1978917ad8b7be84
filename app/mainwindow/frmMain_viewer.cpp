// The HDR viewer beside the active HDR window, and the display exposure of
// the active HDR window.
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <exception>

#include "documents/frmHDRI.h"
#include "documents/frmViewer.h"
#include "frame/notice_boxes.h"
#include "frmMain.h"
#include "platform/forms.h"
#include "platform/screen.h"

namespace {

constexpr int64_t kLargestViewedImage = 20000000;

// Where the viewer goes, in global pixels: at the HDR window's right edge, a
// quarter of its own height above the window's top but never over the main
// window's menu bar (menusBottom: the first row below it). Where the main
// window ends before the viewer would, the viewer meets the main window's
// right edge, unless that covers the HDR window and the screen has room
// beside it. On the screen, as far as the menu bar leaves room.
QPoint viewerPosition(const QRect& window, const QRect& main, int menusBottom, const QSize& viewer,
                      const QRect& screen) {
    const int overlap = vm::platform::twipsToPixels(20);
    const int besideWindow = window.x() + window.width() - overlap;
    int left = besideWindow;
    if (main.x() + main.width() < left + viewer.width()) left = main.x() + main.width() - viewer.width();
    if (left < besideWindow && besideWindow + viewer.width() <= screen.x() + screen.width())
        left = besideWindow;
    int top = window.y() - viewer.height() / 4;
    left = std::max(screen.x(), std::min(left, screen.x() + screen.width() - viewer.width()));
    top = std::max(screen.y(), std::min(top, screen.y() + screen.height() - viewer.height()));
    // The menus stay reachable: only a viewer wholly beside the main window may stand higher.
    const bool besideMain = left >= main.x() + main.width() || left + viewer.width() <= main.x();
    if (!besideMain) top = std::max(top, menusBottom);
    return {left, top};
}

}  // namespace

void frmMain::ShowHDRViewer(frmHDRI* hdrWindow) {
    if (!hdrWindow) return;
    try {
        frmViewer& viewer = vm::platform::SharedForms::get<frmViewer>();
        const int32_t w = viewer.Picture1->width(), h = viewer.Picture1->height();
        if (!(hdrWindow->iMax > w && hdrWindow->jMax > h)) return;
        if (int64_t(hdrWindow->iMax) * hdrWindow->jMax > kLargestViewedImage) return;
        if (!vm::platform::FormRegistry::instance().isLoaded(&viewer)) viewer.Form_Load();
        viewer.pDecompData = hdrWindow->pDecompData;
        viewer.iMax = hdrWindow->iMax;
        viewer.jMax = hdrWindow->jMax;
        viewer.bps = 32;

        // Placed from its real outer size, which it has only once laid out; a
        // window not yet shown has no frame, so the main window's is taken.
        if (!viewer.isVisible()) viewer.adjustSize();
        QSize outer = viewer.frameGeometry().size();
        if (outer == viewer.size()) outer += frameGeometry().size() - size();
        QWidget* frame = qobject_cast<QMdiSubWindow*>(hdrWindow->parentWidget());
        if (!frame) frame = hdrWindow;
        QRect shownAt = frame->frameGeometry();
        if (frame->parentWidget()) shownAt.moveTopLeft(frame->parentWidget()->mapToGlobal(shownAt.topLeft()));
        const QRect screen(QPoint(0, 0), vm::platform::Screen::current().sizePixels());
        const int menusBottom = menuBar()->mapToGlobal(QPoint(0, menuBar()->height())).y();
        viewer.move(viewerPosition(shownAt, frameGeometry(), menusBottom, outer, screen));
        // It stays above the main window but below the dialogs opened over it.
        viewer.winId();
        if (QWindow* handle = viewer.windowHandle()) handle->setTransientParent(windowHandle());

        viewer.RegisterViewerEvent(hdrWindow);
        viewer.show();
        mnuViewer->setChecked(true);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating HDR Viewer."), kErrorTitle);
    }
}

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
        if (mnuViewer->isChecked()) {
            HideHDRViewer();
            return;
        }
        // Without a word where there is nothing to show, as for any other window.
        if (auto* hdr = qobject_cast<frmHDRI*>(pictureWindow({}, PictureAccess::WhileWorkRuns::Silence)))
            ShowHDRViewer(hdr);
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
    // Keys, like the zoom keys: nothing is said where there is nothing to change.
    QWidget* form = pictureWindow({}, PictureAccess::WhileWorkRuns::Silence);
    try {
        const float factor = float(step) / 2.0f;
        if (auto* hdr = qobject_cast<frmHDRI*>(form))
            hdr->HdrRep(factor * hdr->exposureLevel, hdr->wImage, hdr->hImage);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on changing exposure view."), kErrorTitle);
    }
}
