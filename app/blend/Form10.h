#pragma once
// Form10: the modal parameter dialog of the intensive Exposure Blend
// ("Lichter & Schatten - intensiv"): weak or strong method, precision,
// optional alignment, a live preview of a square cut-out and the estimated
// time of the full-size run. It packs the sources into pImagesBuffer, which
// the run window (Form3 or Form11) takes over.
#include "blend_preview_dialog.h"

class QGroupBox;
class QRadioButton;
class QSlider;

class Form10 : public vm::blend::BlendPreviewDialog {
    Q_OBJECT
public:
    explicit Form10(QWidget* parent = nullptr);

    QString methode = QStringLiteral("L");  // "L" weak, "E" strong
    int32_t precision = 1;

    QGroupBox* Frame2 = nullptr;
    QRadioButton* Option1 = nullptr;  // "schwach"
    QRadioButton* Option2 = nullptr;  // "verstärkt"
    QGroupBox* Frame3 = nullptr;
    QSlider* Slider1 = nullptr;
    QLabel* lblTime = nullptr;

    void btnOK_Click();
    void UpdateTimeEstimate();

protected:
    void Form_Load() override;
    bool acceptSources(const vm::blend::BlendSourceSet& set) override;
    bool computePreview() override;
    void afterPreview() override { UpdateTimeEstimate(); }
    QList<QWidget*> previewLockedControls() const override;
};
