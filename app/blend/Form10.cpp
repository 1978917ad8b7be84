/*
 * A blending dialog for lighting and shadows: it takes several 8-bit images of equal sample
 * layout, previews a square cut of them with the weak (lightp) or strong (enhancedp) method at a
 * precision of 1 to 5, and estimates the run time. Form_Load resets every control and enables OK
 * only after loadSources succeeds, then estimates the time and previews once. The slider and both
 * method buttons ask for a new preview. OK stores the method letter and the precision in methode
 * and precision for the caller, then unloads.
 */
#include "Form10.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"

using namespace vm::blend;

namespace {

const QSize kPictureInner(186, 186);
constexpr int32_t kRingStep = 5;
// Added to the method's share: seconds = N / rate + N / 240000, so reading and writing cost the
// same whatever the method.
constexpr int64_t kReadingPixelsPerSecond = 240000;  // the estimate's share for reading and writing

// Pixels per second of the reference machine by method and precision 1..5.
constexpr std::array<int64_t, 5> kWeakRate{500000, 308000, 140000, 84000, 42000};
// Both tables are indexed by the slider value minus one, so precision 1 uses the first entry.
constexpr std::array<int64_t, 5> kStrongRate{200000, 170000, 75000, 34000, 15000};

}  // namespace

Form10::Form10(QWidget* parent) : BlendPreviewDialog(QStringLiteral("Form10"), kPictureInner, parent) {
    setWindowTitle(QStringLiteral("Lichter & Schatten - intensiv"));
    placedLabel(this, QStringLiteral("Diese Bilder werden miteinander verrechnet:"), 8, 8, 300);
    txtImages->setGeometry(8, 30, 300, 90);
    VScroll1->setGeometry(8, 128, 16, 190);
    Picture1->move(28, 128);
    HScroll1->setGeometry(28, 318, 190, 16);
    lblRefresh->setText(QStringLiteral("Aktualisieren..."));
    lblRefresh->setGeometry(228, 128, 150, 20);

    Frame2 = new QGroupBox(QStringLiteral("Methode"), this);
    Frame2->setGeometry(320, 8, 230, 60);
    Option1 = new QRadioButton(QStringLiteral("schwach"), Frame2);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->setGeometry(10, 26, 100, 22);
    Option2 = new QRadioButton(QStringLiteral("verstärkt"), Frame2);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option2->setGeometry(115, 26, 100, 22);
    Option1->setChecked(true);
    Frame3 = new QGroupBox(QStringLiteral("Präzision"), this);
    Frame3->setGeometry(320, 74, 230, 76);
    Slider1 = new QSlider(Qt::Horizontal, Frame3);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(1, 5);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(1);
    // Without tracking, valueChanged fires only when the slider is released, so a drag recomputes
    // the preview once and not at every step.
    Slider1->setTracking(false);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setToolTip(QStringLiteral("Eine höhere Präzision vermindert von Lichterkränzen (Halos)"));
    Slider1->setGeometry(10, 24, 210, 26);
    placedLabel(Frame3, QStringLiteral("Low"), 10, 50, 40);
    placedLabel(Frame3, QStringLiteral("High"), 190, 50, 40);
    placedLabel(this, QStringLiteral("Geschätzte Rechenzeiten:"), 320, 158, 230);
    lblTime = new QLabel(this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setGeometry(320, 180, 230, 20);
    placedLabel(this, QStringLiteral(" (für 512MB/800MHz)"), 320, 202, 230);
    chkAlign->setGeometry(320, 232, 230, 22);
    btnOK->setGeometry(320, 292, 110, 26);
    btnCancel->setGeometry(440, 292, 110, 26);
    resize(560, 340);

    connect(Slider1, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
    connect(Option1, &QRadioButton::clicked, this, [this] { UpdatePreview(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { UpdatePreview(); });
    connect(btnOK, &QPushButton::clicked, this, &Form10::btnOK_Click);
}

void Form10::Form_Load() {
    Annul = false;
    lblRefresh->hide();
    lblRefresh->setText(QStringLiteral("Aktualisieren..."));
    lblTime->clear();
    {
        // The reset must not start a preview before any sources are loaded.
        const QSignalBlocker quiet(Slider1);
        Slider1->setValue(1);
    }
    for (QScrollBar* bar : {HScroll1, VScroll1}) {
        const QSignalBlocker quiet(bar);
        bar->setValue(50);
    }
    Option1->setChecked(true);
    chkAlign->setChecked(false);
    chkAlign->setEnabled(true);
    btnOK->setEnabled(false);
    // When loadSources fails, OK stays disabled and neither the estimate nor the preview runs.
    if (!loadSources()) return;
    btnOK->setEnabled(true);
    UpdateTimeEstimate();
    UpdatePreview();
}

bool Form10::acceptSources(const BlendSourceSet& set) {
    // The depth check comes first and only applies when there are sources. A single image also
    // sets Annul, unlike the other refusals.
    if (set.sourceCount > 0 && (set.depthMismatches > 0 || set.bps > 8)) {
        informationBox(this, QStringLiteral("The source images should have 8-bit per color channel "));
        return false;
    }
    if (set.sourceCount < 2) {
        showOneImageMessage(this, true);
        Annul = true;
        return false;
    }
    if (set.sampleMismatches > 0) {
        showSampleMessage(this);
        return false;
    }
    return true;
}

QList<QWidget*> Form10::previewLockedControls() const {
    return {btnOK, btnCancel, Option1, Option2, Slider1};
}

bool Form10::computePreview() {
    // The cut is square (cutSize by cutSize). Each output row is padded to sw bytes and
    // zero-filled, so any padding stays zero.
    const int32_t r = PrecisionRadius(Slider1->value());
    const int32_t S = cutSize;
    const int32_t sw = Module2::PaddedStride(spp, S);
    const std::vector<uint8_t> input = cutOut();
    std::vector<uint8_t> output(size_t(sw) * S, 0);
    const int32_t result = Option1->isChecked()
                               ? lightp(kRingStep, r, Kmax, S, S, sw, spp, input.data(), output.data())
                               : enhancedp(kRingStep, r, Kmax, S, S, sw, spp, input.data(), output.data());
    // A negative result from either method leaves the old preview undrawn and reports failure.
    if (result < 0) return false;
    drawPreview(output, S, S, sw, false);
    return true;
}

void Form10::UpdateTimeEstimate() {
    // For example, with a product of 6,000,000 and weak precision 1: 6,000,000 / 500,000 = 12 plus
    // 6,000,000 / 240,000 = 25, giving 37 seconds, shown as "37sek.". From 60 seconds on, whole
    // minutes are shown, with the remainder dropped.
    const int64_t N = int64_t(jMax) * iMax * Kmax;
    // The clamp keeps the table index within 0..4 even if the slider range changes.
    const size_t position = size_t(std::clamp(Slider1->value(), 1, 5) - 1);
    const int64_t e = Option1->isChecked() ? kWeakRate[position] : kStrongRate[position];
    const int64_t seconds = N / e + N / kReadingPixelsPerSecond;
    lblTime->setText(seconds >= 60 ? QStringLiteral("  %1  min.   ").arg(seconds / 60)
                                   : QStringLiteral("  %1sek.").arg(seconds));
    lblTime->show();
}

void Form10::btnOK_Click() {
    // "L" stands for the weak method (lightp) and "E" for the strong one (enhancedp), matching
    // computePreview's choice.
    methode = Option1->isChecked() ? QStringLiteral("L") : QStringLiteral("E");
    precision = Slider1->value();
    Unload();
}
