#include "image_window.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/mdi_placement.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "platform/forms.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "vm_memory_limits.h"

namespace {

// What the user interface keeps beside the images in a limited address
// space: a new thread's stack alone takes 8 MB of it.
constexpr double kInterfaceRoom = 64.0 * (1 << 20);

// The window's frame around its picture, in twips.
constexpr int32_t kFrameWidthTwips = 380;
constexpr int32_t kFrameHeightTwips = 680;

const QString kNoSelectionText = QStringLiteral(
    "Bitte wählen Sie zuerst einen rechteckigen Bereich aus, bevor Sie die Funktion Beschneiden "
    "anwenden.\r\n\r\nDazu drücken Sie die STRG-Taste und ziehen mit der Maus ein "
    "Markierungsrechteck innerhalb des Bildes auf.");

}  // namespace

ImageWindow::ImageWindow(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    Picture1 = new PictureBox(this);
    Picture1->onMouseDown = [this](int16_t b, int16_t s, float x, float y) {
        Picture1_MouseDown(b, s, x, y);
    };
    Picture1->onMouseMove = [this](int16_t b, int16_t s, float x, float y) {
        Picture1_MouseMove(b, s, x, y);
    };
    Picture1->onMouseUp = [this](int16_t b, int16_t s, float x, float y) { Picture1_MouseUp(b, s, x, y); };
    // A new display (a crop, a zoom) no longer shows the rectangle: a later
    // erase would draw it there instead.
    Picture1->onPictureReplaced = [this] {
        if (cropFrame) cropFrame->pictureReplaced();
    };
    // The window takes the keyboard when it is activated or clicked, so that
    // its scroll keys reach the scroll bars; a control in it that has the
    // keyboard keeps the keys it takes.
    setFocusPolicy(Qt::ClickFocus);
    vm::platform::FormRegistry::instance().load(this);
}

ImageWindow::~ImageWindow() {
    vm::platform::FormRegistry::instance().remove(this);
}

void ImageWindow::unloaded() {
    vm::platform::FormRegistry::instance().remove(this);
}

void ImageWindow::createDisplayObjects() {
    cropFrame = std::make_unique<Class2>();
    derouleur = std::make_unique<Class1>();
    connect(derouleur.get(), &Class1::HChange, this, &ImageWindow::derouleur_HChange);
    connect(derouleur.get(), qOverload<int32_t>(&Class1::HScroll), this, &ImageWindow::derouleur_HScroll);
    connect(derouleur.get(), &Class1::VChange, this, &ImageWindow::derouleur_VChange);
    connect(derouleur.get(), qOverload<int32_t>(&Class1::VScroll), this, &ImageWindow::derouleur_VScroll);
    derouleur->SubClass(this);
    derouleur->setVScroll(true);
    derouleur->setVDisableNoScroll(true);
    derouleur->setVMin(0);
    derouleur->setVSmallChange(10);
    derouleur->setHPage(100);
    derouleur->setVPage(100);
    derouleur->setHScroll(true);
    derouleur->setHDisableNoScroll(true);
    derouleur->setHMin(0);
    derouleur->setHSmallChange(10);
    derouleur->setHMax(100);
    derouleur->setVMax(100);
}

bool ImageWindow::mayCloseAfterSaveQuestion() {
    if (answeredAhead_ || !asksBeforeClosing()) return true;
    // The user answers for the picture on screen: a Nein meant for another
    // one would throw this one away.
    showAsAsked();
    using namespace vm::platform;
    const QString question = QStringLiteral("Vor dem Schließen abspeichern?") + kCrLf + kCrLf +
                             Module2::CaptionBase(windowTitle()).trimmed();  // without the zoom
    const MsgAnswer answer =
        messageBox(question, Module1::kProductName, MsgIcon::None, MsgButtons::YesNoCancel, this);
    if (answer == MsgAnswer::Cancel) return false;
    return answer != MsgAnswer::Yes || saveBeforeClosing();
}

void ImageWindow::showAsAsked() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    if (!area || frame->isHidden()) return;
    if (QWidget* main = area->window(); main->isMinimized())  // back as it was, maximised or not
        main->setWindowState((main->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (frame->isMinimized()) frame->showNormal();
    area->setActiveSubWindow(frame);  // which raises it, above a maximised window too
}

bool ImageWindow::saveBeforeClosing() {
    return ImageSave::saveThroughDialog(this, *this, ImageSave::documentSaveAs(savedImage(), windowTitle()));
}

bool ImageWindow::askBeforeClosing() {
    answeredAhead_ = false;
    answeredAhead_ = mayCloseAfterSaveQuestion();
    return answeredAhead_;
}

void ImageWindow::releaseDisplayObjects() {
    derouleur.reset();
    cropFrame.reset();
}

void ImageWindow::ZoomImage(float facteur, int32_t currentW, int32_t currentH) {
    zoom(facteur, currentW, currentH, true);
}

void ImageWindow::zoomWhileOpening(float facteur, int32_t currentW, int32_t currentH) {
    zoom(facteur, currentW, currentH, false);
}

void ImageWindow::zoom(float facteur, int32_t currentW, int32_t currentH, bool reportMemoryFailure) {
    try {
        render(facteur, currentW, currentH);
    } catch (const std::exception& e) {
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        if (!reportsZoomFailures() || (memory && !reportMemoryFailure)) throw;
        errorBox(this, zoomFailureText(), kErrorTitle);
    }
}

bool ImageWindow::leavesRoomForInterface(double bytes) {
    const uint64_t left = vm::addressSpaceLeft();
    return left == UINT64_MAX || bytes + kInterfaceRoom <= double(left);
}

void ImageWindow::releaseImage() {
    std::vector<uint8_t>().swap(pixelBuffer());
}

std::vector<uint8_t> ImageWindow::redrawProfile() const {
    if (!colourManagedZoom() || iccLength <= 0 || spp != 3) return {};
    return {iccProfile.begin(),
            iccProfile.begin() + std::min<ptrdiff_t>(iccLength, ptrdiff_t(iccProfile.size()))};
}

std::shared_ptr<const ZoomedPicture> ImageWindow::zoomedPicture(QSize shown) {
    const ZoomedPicture::LdrImage image{&pixelBuffer(), iMax, jMax, rowStride, spp, displayBits()};
    // A picture no longer drawn from what the window holds shows nothing of it.
    auto held = [this, w = iMax, h = jMax, stride = rowStride, samples = spp, bits = bps] {
        return iMax == w && jMax == h && rowStride == stride && spp == samples && bps == bits;
    };
    return ZoomedPicture::ofLdr(image, shown, redrawProfile(), held);
}

void ImageWindow::render(float facteur, int32_t currentW, int32_t currentH) {
    const double w = currentW / static_cast<double>(facteur);
    const double h = currentH / static_cast<double>(facteur);
    if (!std::isfinite(w) || !std::isfinite(h) || std::fabs(w) > 1e9 || std::fabs(h) > 1e9)
        throw std::invalid_argument("zoom factor");
    const int32_t dispW = Module2::RoundEven(w);
    const int32_t dispH = Module2::RoundEven(h);
    if (dispW <= 0 || dispH <= 0) throw std::invalid_argument("empty display");
    const QSize area = pictureAreaSize(dispW, dispH);
    // Beyond a widget's limit the picture area would be cut short of the picture.
    if (std::max({dispW, dispH, area.width(), area.height()}) > QWIDGETSIZE_MAX)
        throw std::length_error("shown size beyond the picture area's limit");

    // Drawn again at the size it is shown at (after a tool step, an undo),
    // the picture stays on the detail in view; at a new size it starts from
    // the left, and from the top too when it was scrolled sideways.
    const bool sameSize = QSize(wImage, hImage) == QSize(dispW, dispH) && Picture1->size() == area;
    Picture1->setZoomedPicture(zoomedPicture(QSize(dispW, dispH)));
    Picture1->resize(area);
    if (!sameSize && Picture1->x() < 0) {
        Picture1->move(0, Picture1->y());
        if (Picture1->y() < 0) Picture1->move(0, 0);
    }

    wImage = dispW;
    hImage = dispH;
    if (iMax > 0 && jMax > 0) setUpScrollRanges();
}

// The ranges are the amounts by which the picture exceeds the window's
// inside beside its bars: scrolled to an end, its last column and row show
// whole. The bars' pages stay a fiftieth of what it exceeds the whole
// window by.
void ImageWindow::setUpScrollRanges() {
    if (!derouleur) return;
    derouleur->SubClass(this);
    const QSize inside = derouleur->insideSize();
    derouleur->setHMax(std::max(0, Picture1->width() - inside.width()));
    derouleur->setVMax(std::max(0, Picture1->height() - inside.height()));
    const int32_t hBeyond = Picture1->width() - width();
    const int32_t vBeyond = Picture1->height() - height();
    derouleur->setHPage(hBeyond > 0 ? Module2::RoundEven(hBeyond / 50.0) : 100);
    derouleur->setVPage(vBeyond > 0 ? Module2::RoundEven(vBeyond / 50.0) : 100);
    // The bars show where the picture is; a place the picture no longer
    // reaches (scrolled down, then zoomed out or the window made larger)
    // would show none of it, so the picture goes to its end with the bars.
    placePicture(-Picture1->pos());
}

void ImageWindow::placePicture(QPoint offset) {
    derouleur->setHPos(offset.x());
    derouleur->setVPos(offset.y());
    const QPoint at(-derouleur->HPos(), -derouleur->VPos());
    if (at != Picture1->pos()) Picture1->move(at);
}

QPointF ImageWindow::viewCentre() const {
    const QSize inside = derouleur ? derouleur->insideSize() : size();
    return QPointF(inside.width(), inside.height()) / 2.0 - QPointF(Picture1->pos());
}

void ImageWindow::centreViewOn(QPointF point) {
    if (!derouleur) return;
    const QSize inside = derouleur->insideSize();
    placePicture((point - QPointF(inside.width(), inside.height()) / 2.0).toPoint());
}

void ImageWindow::derouleur_HChange(int32_t nCurPos) {
    Picture1->move(-nCurPos, Picture1->y());
}
void ImageWindow::derouleur_HScroll(int32_t nCurPos) {
    Picture1->move(-nCurPos, Picture1->y());
}
void ImageWindow::derouleur_VChange(int32_t nCurPos) {
    Picture1->move(Picture1->x(), -nCurPos);
}
void ImageWindow::derouleur_VScroll(int32_t nCurPos) {
    Picture1->move(Picture1->x(), -nCurPos);
}

void ImageWindow::Picture1_MouseDown(int16_t Button, int16_t Shift, float X, float Y) {
    if (!(Button & 1) || !(Shift & 2) || !cropFrame) return;
    if (hasSelection) {
        cropFrame->EffaceRect(Picture1);
        cropFrame->CropInitialize();
    }
    cropFrame->CropMouseDown(Picture1, X, Y);
    Picture1->update();
}

void ImageWindow::Picture1_MouseMove(int16_t Button, int16_t Shift, float X, float Y) {
    pointerMoved(X, Y);
    if (!(Button & 1) || !(Shift & 2) || !cropFrame) return;
    cropFrame->CropMouseMove(Picture1, X, Y);
    Picture1->update();
}

void ImageWindow::Picture1_MouseUp(int16_t Button, int16_t Shift, float, float) {
    if (!(Button & 1) || !(Shift & 2)) return;
    hasSelection = true;
}

void ImageWindow::Form_Deactivate() {
    if (!cropFrame) return;
    cropFrame->EffaceRect(Picture1);
    cropFrame->CropInitialize();
    hasSelection = false;
}

void ImageWindow::cropImage() {
    const float zoom = iMax > 0 ? static_cast<float>(static_cast<double>(wImage) / iMax) : 0.0f;
    const int32_t newW = hasSelection && cropFrame && zoom > 0 ? cropFrame->Crop_iMax(zoom) : 0;
    const int32_t newH = hasSelection && cropFrame && zoom > 0 ? cropFrame->Crop_jMax(zoom) : 0;
    // A rectangle that would leave nothing (a Ctrl+click without dragging) counts as none.
    if (newW <= 0 || newH <= 0) {
        showNoSelection();
        return;
    }
    const int32_t newStride = Module2::PaddedStride(spp, newW);
    std::vector<uint8_t> cropped = cropFrame->Recadre(pixelBuffer(), cropBits(), iMax, jMax, rowStride, spp,
                                                      newW, newH, newStride, zoom);
    // The crop object has said why when either fails; the image stays as it was.
    if (cropped.empty() || !cropKeptCopies(newW, newH, zoom)) return;
    pixelBuffer() = std::move(cropped);
    iMax = newW;
    jMax = newH;
    rowStride = newStride;
    DejaSauve = false;  // a cropped image is a changed image
    showFitted();
    nameShownZoom();
}

void ImageWindow::showFitted() {
    const QSize shown = Module2::FittedSize(iMax, jMax, Module2::FitBox());
    showPictureAt(shown.width(), shown.height());
}

void ImageWindow::showPictureAt(int32_t w, int32_t h) {
    sizeWindowToPicture(w, h);
    ZoomImage(1, w, h);
}

void ImageWindow::sizeWindowToPicture(int32_t w, int32_t h) {
    using vm::platform::twipsToPixels;
    const QSize outer(std::max(1, w + twipsToPixels(kFrameWidthTwips)),
                      std::max(1, h + twipsToPixels(kFrameHeightTwips)));
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // A maximised or minimised window could not take the size.
        frame->showNormal();
        // Inside the main window's area at once: a size beyond it, even for a
        // moment, would scroll the picture back to its corner.
        frame->resize(Module2::sizeInsideMdiArea(*frame, outer));
    } else {
        resize(outer);
    }
}

void ImageWindow::showNoSelection() {
    informationBox(this, kNoSelectionText);
}

void ImageWindow::nameShownZoom() {
    setWindowTitle(Module2::ZoomCaption(windowTitle(), wImage, iMax));
}

// Child windows of the main window learn of their activation from their frame.
bool ImageWindow::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchActivation();
    const bool handled = QWidget::event(e);
    // A window sized after its picture was drawn (cut to the main window, or
    // by the user) scrolls exactly the part of the picture that does not fit.
    if (e->type() == QEvent::Resize && derouleur && wImage > 0 && hImage > 0) setUpScrollRanges();
    return handled;
}

void ImageWindow::watchActivation() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!frame || frame == watchedFrame_) return;
    watchedFrame_ = frame;
    connect(frame, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates before, Qt::WindowStates now) {
                const bool wasActive = before.testFlag(Qt::WindowActive);
                const bool isActive = now.testFlag(Qt::WindowActive);
                if (wasActive && !isActive) Form_Deactivate();
                if (!wasActive && isActive) Form_Activate();
            });
}
