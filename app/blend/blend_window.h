#pragma once
// What every blending run window shares on top of the result window: the
// status box of a run, the hourglass over the window, the hand-over of a
// finished result (sharpening, display sized to the screen, window size,
// scroll and crop objects), and the guards of a run: no close while it
// computes and no save question for a window that holds no result.
#include <QString>
#include <array>
#include <functional>
#include <initializer_list>

#include "blend_sources.h"
#include "documents/result_window.h"
#include "platform/running_work.h"

class QLabel;

namespace vm::blend {

class BlendWindow : public ResultWindow, public vm::platform::RunningWork {
    Q_OBJECT
public:
    // How the window draws itself, as its form does.
    struct Display {
        bool manageFirstDisplay = true;  // colour management of the display made by the hand-over
        bool manageRedraws = true;       // ... and of every later zoom or crop
        double marginWidth = 1.0;        // picture area as a multiple of the shown image
        double marginHeight = 1.0;
    };

    BlendWindow(const QString& name, SaveDepths depths, Display display, QWidget* parent = nullptr);

    std::array<QLabel*, 1> avancement{};  // the status box

    bool isRunning() const { return running_; }
    // A run given up hands no result over; the window is left without one.
    bool workRuns() const override { return running_; }
    void giveUpWork() override;
    bool hasResult() const { return !ResImage.empty(); }

    // Shows (or with an empty text hides) the status box; the window
    // repaints while its run's job works.
    void showStatus(const QString& text);

protected:
    // Runs a run's work as one job beside the window, marked as running
    // (hourglass over it, closing refused) until the job has ended; tick
    // runs meanwhile. The work speaks to the window through onUiThread, so
    // a dialog the user opens meanwhile holds none of its steps.
    void runWork(const std::function<void()>& work, const std::function<void()>& tick = {});
    // Marks the window as running around a call that waits itself.
    void setRunning(bool running);

    // Blends count packed images of the stack (which it may overwrite) of
    // width x height into the result; negative on failure.
    using StackBlend = std::function<int32_t(int32_t count, int32_t width, int32_t height, StackBytes& stack,
                                             std::vector<uint8_t>& result)>;
    // The run of a blending window, one job: the first count sources read
    // into one stack, aligned when asked, blended under kernelStatus,
    // sharpened and shown. A closed source and a lack of memory are said in
    // their boxes, a failed alignment in a note the run goes on beside; a
    // failed blend leaves the window without a result, its status as it is.
    void blendAndShow(const BlendSourceSet& set, int32_t count, bool align, const QString& kernelStatus,
                      const QString& displayStatus, const StackBlend& blend);
    // Takes the finished result (iMax x jMax, rowStride, spp, bps as
    // published) and shows it sized to the screen.
    void handOver(std::vector<uint8_t> result);
    // Whether the run that goes on was given up: it hands nothing over.
    bool runGivenUp() const { return givenUp_; }
    // The window's outer size for a shown image of w x h pixels.
    void sizeForPicture(int32_t w, int32_t h);
    // Sets the window's size in twips (its frame's when it is a child window).
    void setSizeTwips(int widthTwips, int heightTwips);
    // Hides controls of the window. The keyboard focus that one of them has,
    // or gets back when the main window is next activated, stays with this
    // window: else the main window gives it, and with it the activation, to
    // the first window in its chain, and this one goes behind.
    void hideControls(std::initializer_list<QWidget*> controls);

    // A close asked for while the run computes; the window closes when it ends.
    virtual void closeRequestedWhileRunning() {}

    bool colourManagedZoom() const override;
    QSize pictureAreaSize(int32_t w, int32_t h) const override;
    // A window without a result has nothing to save.
    bool asksBeforeClosing() const override { return hasResult() && ResultWindow::asksBeforeClosing(); }
    void closeEvent(QCloseEvent* event) override;

private:
    Display display_;
    bool running_ = false;
    bool givenUp_ = false;  // of the run that goes on
    bool firstDisplay_ = false;
};

}  // namespace vm::blend
