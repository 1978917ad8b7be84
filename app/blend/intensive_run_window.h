#pragma once
// The run windows of the intensive Exposure Blend, Form3 (weak) and Form11
// (strong): they take the stack and parameters Form10 left, build their
// work data and blend the full image row by row, with a progress bar and a
// Stop button over the whole run that act after the current step (a strip
// of the work data, or a row), and then become result windows. The steps
// run on worker threads; each is computed completely and only once.
#include <atomic>
#include <cstdint>
#include <vector>

#include "blend_window.h"

class QProgressBar;
class QPushButton;
class Form10;

namespace vm::blend {

class IntensiveRunWindow : public BlendWindow {
    Q_OBJECT
public:
    std::array<QLabel*, 1>& Text3 = avancement;  // the status line
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* cmdStopComp = nullptr;

    bool AnnulForm3 = false;  // the run was stopped: no result

    // The part of the progress bar the work data takes: about its part of
    // the run's time at camera size.
    static constexpr int kPreparationPercent = 75;

    // The run. The window is shown before it is called; the dialog's stack
    // is taken over (it is empty afterwards).
    void Form_Load(Form10& parameters);
    void cmdStopComp_Click();

protected:
    struct Method {
        QString caption;
        QString designStatus;
        QString runStatus;
    };
    IntensiveRunWindow(const QString& name, Display display, Method method, QWidget* parent = nullptr);

    // The method's work data, built once per run in steps that may run side
    // by side on worker threads, so that the run shows progress and stops
    // between them: prepare sizes the data and returns the number of steps,
    // prepareStep builds one of them with the worker's own scratch.
    virtual int32_t prepare(const StackBytes& stack, int32_t K, int32_t radius) = 0;
    virtual void prepareStep(int32_t step, int32_t worker, const StackBytes& stack, int32_t K,
                             int32_t radius) = 0;
    // Writes result row y; may run on any worker thread beside other rows.
    virtual void blendRow(int32_t y, const StackBytes& stack, int32_t K, int32_t radius,
                          std::vector<uint8_t>& result) const = 0;
    // Frees the work data.
    virtual void release() = 0;

    void closeRequestedWhileRunning() override;

private:
    Method method_;
    std::atomic<bool> StopRequested{false};
    bool closeAfterRun_ = false;
};

}  // namespace vm::blend
