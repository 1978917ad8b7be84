/*
 * Implements the run machinery every blending window shares. runWork marks the window as running
 * around one job that runs beside the user interface, and blendAndShow uses it to build the stack,
 * align it when asked, allocate the result, call the kernel, sharpen and hand over. The job
 * changes the window's fields only inside onUiThread calls. The running_ and givenUp_ flags guard
 * the window: closeEvent refuses while a run computes and passes the request to
 * closeRequestedWhileRunning, and a given-up run hands nothing over.
 */
#include "blend_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <algorithm>
#include <cmath>
#include <new>

#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/screen.h"

namespace vm::blend {

namespace {

// The window's border around its picture, in twips.
constexpr int kFrameWidthTwips = 380;
constexpr int kFrameHeightTwips = 680;

}  // namespace

BlendWindow::BlendWindow(const QString& name, SaveDepths depths, Display display, QWidget* parent)
    : ResultWindow(name, depths, parent), display_(display) {
    // Created hidden; showStatus shows it only for a non-empty text and raises it above the
    // picture.
    avancement[0] = new QLabel(this);
    avancement[0]->setObjectName(QStringLiteral("avancement"));
    avancement[0]->setGeometry(8, 8, 400, 22);
    avancement[0]->hide();
    DejaSauve = false;
}

void BlendWindow::showStatus(const QString& text) {
    avancement[0]->setText(text);
    avancement[0]->setVisible(!text.isEmpty());
    if (!text.isEmpty()) avancement[0]->raise();
}

void BlendWindow::setRunning(bool running) {
    // givenUp_ is cleared only when a run starts from idle, so a nested setRunning(true) inside a
    // run keeps a give-up.
    if (running && !running_) givenUp_ = false;
    running_ = running;
    if (running)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void BlendWindow::giveUpWork() {
    // Acts once per run and only while it computes; the subclass hook decides how the run reacts.
    if (!running_ || givenUp_) return;
    givenUp_ = true;
    closeRequestedWhileRunning();
}

void BlendWindow::runWork(const std::function<void()>& work, const std::function<void()>& tick) {
    // The earlier state is restored on both paths, so a runWork inside a setRunning(true) span
    // leaves the window running and the hourglass on.
    const bool wasRunning = running_;
    setRunning(true);
    try {
        vm::platform::runBesideUi(work, tick);
    } catch (...) {
        setRunning(wasRunning);
        throw;
    }
    setRunning(wasRunning);
}

void BlendWindow::blendAndShow(const BlendSourceSet& set, int32_t count, bool align,
                               const QString& kernelStatus, const QString& displayStatus,
                               const StackBlend& blend) {
    using vm::platform::onUiThread;
    // Copies taken before the job; the lambdas capture them by reference, and a successful
    // alignment shrinks them to the common area.
    int32_t width = iMax, height = jMax;
    runWork([&] {
        std::vector<uint8_t> result;
        int32_t r = 0;
        try {
            StackBytes stack = BuildBlendStack(set, count, width, height);
            // BuildBlendStack returns an empty stack when a source was closed or changed.
            if (stack.empty()) {
                onUiThread([&] {
                    showStatus(QString());
                    showSourceClosedMessage(this);
                });
                return;
            }
            if (align) {
                onUiThread([&] { showStatus(QStringLiteral("Ausrichten ...")); });
                const bool aligned = alignStack(count, width, height, spp, bps, stack);
                onUiThread([&] {
                    // The window's size fields change only on the user-interface thread; the
                    // worker keeps its own width and height.
                    if (!aligned) return;
                    wImage = iMax = width;
                    hImage = jMax = height;
                    rowStride = Module2::PaddedStride(spp, width);
                });
                // Posted rather than run through onUiThread, so the note's box does not hold up
                // the job, which blends the unaligned images.
                if (!aligned) vm::platform::postToUiThread(this, [this] { showAlignFailedMessage(this); });
            }
            int32_t stride = 0;
            // rowStride is read after any alignment has updated it, so the result buffer matches
            // the published geometry.
            onUiThread([&] {
                showStatus(kernelStatus);
                stride = rowStride;
            });
            allocateRunBuffer(result, ldrImageBytes(stride, height, bps));
            r = blend(count, width, height, stack, result);
            // The stack is handed in as sharpening scratch because the kernel is done with it.
            if (r >= 0) sharpenResult(result, width, height, stride, spp, bps, &stack);
        } catch (const std::bad_alloc&) {
            onUiThread([&] {
                showStatus(QString());
                showMemoryMessage(this);
            });
            return;
        }
        // A failed blend leaves the status text as it stands.
        if (r < 0) return;
        onUiThread([&] {
            // A run given up meanwhile discards its result here.
            if (runGivenUp()) {
                showStatus(QString());
                return;
            }
            if (!displayStatus.isEmpty()) showStatus(displayStatus);
            handOver(std::move(result));
            showStatus(QString());
        });
    });
}

void BlendWindow::setSizeTwips(int widthTwips, int heightTwips) {
    const QSize size(vm::platform::twipsToPixels(widthTwips), vm::platform::twipsToPixels(heightTwips));
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->resize(size);  // the main window keeps it inside its area
    else
        resize(size);
}

void BlendWindow::hideControls(std::initializer_list<QWidget*> controls) {
    const QWidget* focus = window()->focusWidget();
    // Focus is kept if a hidden control or any of its descendants holds it.
    if (focus && std::any_of(controls.begin(), controls.end(), [focus](const QWidget* control) {
            return control == focus || control->isAncestorOf(focus);
        }))
        setFocus(Qt::OtherFocusReason);
    for (QWidget* control : controls) control->hide();
}

void BlendWindow::sizeForPicture(int32_t w, int32_t h) {
    using vm::platform::pixelsToTwips;
    setSizeTwips(pixelsToTwips(w) + kFrameWidthTwips, pixelsToTwips(h) + kFrameHeightTwips);
}

void BlendWindow::handOver(std::vector<uint8_t> result) {
    ResImage = std::move(result);
    const QSize shown = Module2::FittedSize(iMax, jMax, Module2::FitBox());
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->showNormal();
    sizeForPicture(shown.width(), shown.height());
    setUpDisplay();
    // The flag is set only around this first zoom, so colourManagedZoom uses manageFirstDisplay
    // here and manageRedraws for later zooms.
    firstDisplay_ = true;
    // Zoom factor as source pixels per shown pixel, e.g. iMax 6000 fitted to 1500 gives 4.0.
    ZoomImage(static_cast<float>(double(iMax) / shown.width()), iMax, jMax);
    firstDisplay_ = false;
    Picture1->show();
    Picture1->update();
}

bool BlendWindow::colourManagedZoom() const {
    return firstDisplay_ ? display_.manageFirstDisplay : display_.manageRedraws;
}

QSize BlendWindow::pictureAreaSize(int32_t w, int32_t h) const {
    return {int(std::lround(w * display_.marginWidth)), int(std::lround(h * display_.marginHeight))};
}

void BlendWindow::closeEvent(QCloseEvent* event) {
    // The job still writes to the window's buffers, so the close becomes a request to the
    // subclass.
    if (running_) {
        // The run still works on the window's buffers.
        event->ignore();
        closeRequestedWhileRunning();
        return;
    }
    if (!hasResult()) {
        // Nothing to save: no question.
        releaseDisplayObjects();
        event->accept();
        unloaded();
        return;
    }
    ResultWindow::closeEvent(event);
}

}  // namespace vm::blend
