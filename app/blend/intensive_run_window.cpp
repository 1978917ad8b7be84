/*
 * Runs the shared job of the intensive blending windows. Form_Load copies the description Form10
 * published, takes over its stack and runs one job beside the user interface. That job checks the
 * stack, allocates the result and builds the subclass's work data through prepare and prepareStep.
 * It then blends rows through blendRow, both phases on worker threads, and both stop on
 * StopRequested. The Stop button and a close request set that flag, and a close also makes the
 * window unload after the run. A stopped run or a memory failure sets AnnulForm3 and hands no
 * result over.
 */
#include "intensive_run_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <new>

#include "Form10.h"
#include "blend_sources.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"

namespace vm::blend {

namespace {

constexpr int kWidthTwips = 6500;
constexpr int kHeightTwips = 3300;

}  // namespace

IntensiveRunWindow::IntensiveRunWindow(const QString& name, Display display, Method method, QWidget* parent)
    : BlendWindow(name, SaveDepths::EightOnly, display, parent), method_(std::move(method)) {
    Text3[0]->setText(method_.designStatus);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setGeometry(8, 36, 380, 20);
    ProgressBar1->hide();
    cmdStopComp = new QPushButton(QStringLiteral("Stop "), this);
    cmdStopComp->setObjectName(QStringLiteral("cmdStopComp"));
    cmdStopComp->setGeometry(8, 64, 80, 26);
    cmdStopComp->hide();
    connect(cmdStopComp, &QPushButton::clicked, this, &IntensiveRunWindow::cmdStopComp_Click);
    // Stays hidden until handOver shows the result.
    Picture1->hide();
}

void IntensiveRunWindow::cmdStopComp_Click() {
    StopRequested = true;
}

void IntensiveRunWindow::closeRequestedWhileRunning() {
    // Closing a running blend stops it; the window goes once the current rows are done.
    StopRequested = true;
    // Form_Load reads this after the job ends and unloads the window then.
    closeAfterRun_ = true;
}

void IntensiveRunWindow::Form_Load(Form10& parameters) {
    StopRequested = false;
    closeAfterRun_ = false;
    const int32_t K = parameters.Kmax;
    iMax = parameters.iMax;
    jMax = parameters.jMax;
    rowStride = parameters.rowStride;
    spp = parameters.spp;
    bps = parameters.bps;
    xRes = parameters.xRes;
    yRes = parameters.yRes;
    iccLength = parameters.iccLength;
    iccProfile = parameters.iccProfile;
    exif = parameters.exif;
    // A radius of zero or less is refused below as a memory failure.
    const int32_t radius = PrecisionRadius(parameters.precision);
    DejaSauve = false;
    AnnulForm3 = false;
    setSizeTwips(kWidthTwips, kHeightTwips);
    showStatus(QStringLiteral("Initializations ..."));
    setWindowTitle(method_.caption);

    StackBytes stack = std::move(parameters.pImagesBuffer);
    // Clears the dialog's buffer so it is left empty even if the move left contents behind.
    parameters.pImagesBuffer.clear();
    std::vector<uint8_t> result;
    setRunning(true);
    // setRunning(true) turns the hourglass on; it is removed at once, but running_ still refuses
    // closing.
    unsetCursor();  // these windows keep the normal pointer
    // Progress and Stop cover the whole run, the work data's steps first.
    cmdStopComp->setEnabled(true);
    cmdStopComp->show();
    cmdStopComp->setFocus();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    // Atomics because worker threads count steps and rows while the user-interface thread reads
    // them for the bar.
    std::atomic<int32_t> steps{-1}, stepsDone{0}, rowsDone{0};  // steps: -1 until the work data is sized
    auto showProgress = [this, &steps, &stepsDone, &rowsDone] {
        // With kPreparationPercent 75: 20 of 40 steps done gives 37; after all steps and half of
        // jMax's rows, 75 + 12.5 gives 87.
        const double prepared = steps < 0 ? 0.0 : steps > 0 ? double(stepsDone) / steps : 1.0;
        const double blended = jMax > 0 ? double(rowsDone) / jMax : 1.0;
        ProgressBar1->setValue(int(kPreparationPercent * prepared + (100 - kPreparationPercent) * blended));
    };
    using vm::platform::onUiThread;
    // The whole run is one job, so that a dialog the user opens meanwhile
    // holds none of its steps; the progress follows it.
    try {
        vm::platform::runBesideUi(
            [&] {
                // A stack too small for K packed 8-bit images takes the memory path and its
                // message.
                if (stack.size() < size_t(K) * packedImageBytes(iMax, jMax, spp, 8) || radius <= 0)
                    throw std::bad_alloc();
                allocateRunBuffer(result, ldrImageBytes(rowStride, jMax, 8));
                steps = prepare(stack, K, radius);
                vm::platform::runStepsBesideUi(steps,
                                               [&](int32_t step, int32_t worker) {
                                                   prepareStep(step, worker, stack, K, radius);
                                                   ++stepsDone;
                                               },
                                               StopRequested, {});
                // The bar at the work data's end: a Stop there starts no row.
                onUiThread(showProgress);
                // Rows start only if every preparation step ran and no Stop came, since blendRow
                // reads the complete work data.
                if (stepsDone == steps && !StopRequested) {
                    onUiThread([&] { showStatus(method_.runStatus); });
                    vm::platform::runRowsBesideUi(jMax,
                                                  [&](int32_t y) {
                                                      blendRow(y, stack, K, radius, result);
                                                      ++rowsDone;
                                                  },
                                                  StopRequested, {});
                    onUiThread(showProgress);
                }
                // The work data is freed before sharpening, so its memory is back before the stack
                // is reused as scratch.
                release();
                // rowsDone below jMax catches a row loop that ended early.
                const bool stopped = StopRequested || rowsDone < jMax;
                // Finished before the window has it: from the hand-over on,
                // its saves and tool steps may use or replace the picture.
                if (!stopped) sharpenResult(result, iMax, jMax, rowStride, spp, 8, &stack);
                // Frees the stack in the job before the window takes the result.
                stack = {};
                onUiThread([&] {
                    if (!stopped) handOver(std::move(result));
                    showStatus(QString());
                    hideControls({ProgressBar1, cmdStopComp});
                    cmdStopComp->setEnabled(false);
                    // The dialog reads AnnulForm3 to know the window holds no result.
                    if (stopped) AnnulForm3 = true;
                });
            },
            showProgress);
    } catch (const std::bad_alloc&) {
        // The work data may be partly built when the allocation fails.
        release();
        setRunning(false);
        hideControls({ProgressBar1, cmdStopComp});
        showStatus(QString());
        AnnulForm3 = true;
        showMemoryMessage(this);
        return;
    }
    setRunning(false);
    // Reset so a later run does not start stopped.
    StopRequested = false;
    if (closeAfterRun_) vm::platform::unloadForm(this);
}

}  // namespace vm::blend
