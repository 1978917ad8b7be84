#pragma once
// Form9: the modal parameter dialog of the adjustable Exposure Blend
// ("Lichter & Schatten - einstellbar"): threshold and radius with a live
// preview of a 1:1 cut-out or of the whole image reduced. Form8 blends the
// full-size sources with the values it leaves.
#include "blend_preview_dialog.h"

class QSlider;

class Form9 : public vm::blend::BlendPreviewDialog {
    Q_OBJECT
public:
    explicit Form9(QWidget* parent = nullptr);

    float sigma = 0.0f;  // sldSigma / 30
    int32_t rayon = 2;   // sldRadius
    bool needAlign = false;
    int32_t iMax0 = 0;  // the size before any alignment
    int32_t jMax0 = 0;
    bool isDimMismatch = false;
    int16_t zoomMode = 0;  // 0 the 1:1 cut-out, 1 the whole image reduced
    int32_t reducedWidth = 0;
    int32_t reducedHeight = 0;

    QSlider* sldSigma = nullptr;
    QSlider* sldRadius = nullptr;
    QPushButton* cmdZoom = nullptr;

    void btnOK_Click();
    void cmdZoom_Click();

protected:
    void Form_Load() override;
    bool acceptSources(const vm::blend::BlendSourceSet& set) override;
    bool computePreview() override;
    QList<QWidget*> previewLockedControls() const override;

private:
    void computeReducedSize();
};
