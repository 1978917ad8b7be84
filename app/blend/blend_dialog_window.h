#pragma once
// The modeless blending windows that start as a small dialog (the sources,
// the time estimate, "Ausrichten der Bilder", OK and Abbrechen) and turn
// into their own result window when OK has computed the blend: Form5 (two
// images) and Form6 (automatic). Each says which sources it takes and which
// kernel blends them.
#include <cstdint>
#include <vector>

#include "blend_sources.h"
#include "blend_window.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vm::blend {

class BlendDialogWindow : public BlendWindow {
    Q_OBJECT
public:
    QPlainTextEdit* txtImages = nullptr;
    QLabel* Label1 = nullptr;      // "Diese Bilder werden miteinander verrechnet:"
    QLabel* lblHeading = nullptr;  // "Geschätzte Rechenzeiten:"
    QLabel* lblEstimate = nullptr;
    QLabel* lblReference = nullptr;  // "(für 512MB/800MHz)"
    QCheckBox* chkAlign = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // True when the window holds no result to keep (too few sources, or
    // cancelled); the main window then unloads it.
    bool Annul = false;

    // The load handler: the sources, their checks and the estimate. The
    // window is shown before it runs.
    void Form_Load();
    // OK: stack, alignment, kernel and hand-over.
    void btnOK_Click();
    void btnCancel_Click();

    int32_t sourceCount() const { return sourceCount_; }
    const QString& methodCaption() const { return method_.caption; }

protected:
    struct Method {
        QString caption;
        QString kernelStatus;  // the status text while the kernel runs
        int listLimit;         // sources listed and blended
        int processingWidthTwips;
        QString alignToolTip;
    };
    BlendDialogWindow(const QString& name, SaveDepths depths, Display display, Method method,
                      QWidget* parent = nullptr);

    // Blends count packed images of the stack (which it may overwrite) into
    // the result; negative on failure.
    virtual int32_t blend(int32_t count, int32_t width, int32_t height, StackBytes& stack,
                          std::vector<uint8_t>& result) = 0;
    // Before the sources are checked for count: the note of Form5; false when
    // the user cancelled it.
    virtual bool acceptSourceCount(int32_t&) { return true; }
    // Return presses OK wherever the keyboard is but on Abbrechen; Escape
    // presses Abbrechen wherever it is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The parameter controls go when the run starts; the status takes their place.
    void hideDialogControls();
    void run();

    Method method_;
    BlendSourceSet sources_;
    int32_t sourceCount_ = 0;
    bool published_ = false;
};

}  // namespace vm::blend
