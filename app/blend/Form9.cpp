/*
 * The parameter dialog of the adjustable Exposure Blend. The constructor lays out fixed geometry
 * and two untracked sliders. Form_Load resets every control without firing previews, loads the
 * sources through loadSources, with acceptSources as the check, records the size from before
 * alignment, enables OK and draws a first preview. Each slider release and each zoom toggle calls
 * UpdatePreview, whose computePreview blends with gqv2 either a cutSize square at full scale or
 * every image reduced by zoom2. btnOK_Click stores the alignment choice and unloads; Form8 then
 * reads sigma, rayon, needAlign, iMax0 and jMax0.
 */
#include "Form9.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "platform/busy.h"

using namespace vm::blend;

namespace {

const QSize kPictureInner(515, 508);
// The sigma slider's -5..5 divided by this gives sigma from -1/6 to 1/6 in steps of 1/30.
constexpr float kSigmaScale = 30.0f;

}  // namespace

Form9::Form9(QWidget* parent) : BlendPreviewDialog(QStringLiteral("Form9"), kPictureInner, parent) {
    setWindowTitle(QStringLiteral("Lichter & Schatten - einstellbar"));
    resize(820, 580);
    VScroll1->setGeometry(8, 8, 16, 512);
    Picture1->move(28, 8);
    HScroll1->setGeometry(28, 524, 519, 16);
    cmdZoom = new QPushButton(QStringLiteral("Auszoomen"), this);
    cmdZoom->setObjectName(QStringLiteral("cmdZoom"));
    cmdZoom->setGeometry(28, 546, 100, 26);
    lblRefresh->setText(QStringLiteral("Aktivierung..."));
    lblRefresh->setGeometry(140, 548, 200, 20);

    // The caption's run of blanks only pushed its second half to a new line
    // in a box of the old width; a line break does so in any font, and the
    // second line keeps the first one's margin.
    QLabel* heading =
        placedLabel(this, QStringLiteral(" Die folgenden Dateien\n werden verrechnet:"), 560, 4, 250);
    heading->resize(250, 36);
    txtImages->setGeometry(560, 42, 250, 110);
    placedLabel(this, QStringLiteral("Schwellwert"), 560, 170);
    sldSigma = new QSlider(Qt::Horizontal, this);
    sldSigma->setObjectName(QStringLiteral("sldSigma"));
    sldSigma->setRange(-5, 5);
    sldSigma->setSingleStep(1);
    sldSigma->setPageStep(1);
    sldSigma->setTickPosition(QSlider::TicksBelow);
    sldSigma->setToolTip(
        QStringLiteral("Beeinflusst die Gewichtung zwischen Über- und Unterbelichteten Bildern"));
    sldSigma->setGeometry(560, 192, 250, 26);
    placedLabel(this, QStringLiteral("<<<  Dunkler"), 560, 220);
    placedLabel(this, QStringLiteral("Heller  >>>"), 730, 220, 80);
    placedLabel(this, QStringLiteral("Radius"), 560, 260);
    sldRadius = new QSlider(Qt::Horizontal, this);
    sldRadius->setObjectName(QStringLiteral("sldRadius"));
    // The radius goes from 2 to 10 in single steps, with page steps of 5.
    sldRadius->setRange(2, 10);
    sldRadius->setSingleStep(1);
    sldRadius->setPageStep(5);
    sldRadius->setTickPosition(QSlider::TicksBelow);
    sldRadius->setToolTip(
        QStringLiteral("Ein größerer Radius erhöht den Schärfeeindruck, kann aber zu "
                       "unerwünschten Lichterkränzen (Halos) führen."));
    sldRadius->setGeometry(560, 282, 250, 26);
    chkAlign->setGeometry(560, 330, 250, 22);
    btnOK->setGeometry(560, 546, 120, 26);
    btnCancel->setGeometry(690, 546, 120, 26);
    // Without tracking, valueChanged fires only on release, so a drag computes one preview rather
    // than one per step.
    for (QSlider* s : {sldSigma, sldRadius}) s->setTracking(false);

    connect(sldSigma, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
    connect(sldRadius, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
    connect(cmdZoom, &QPushButton::clicked, this, &Form9::cmdZoom_Click);
    connect(btnOK, &QPushButton::clicked, this, &Form9::btnOK_Click);
}

void Form9::Form_Load() {
    zoomMode = 0;
    Annul = false;
    lblRefresh->hide();
    lblRefresh->setText(QStringLiteral("Aktivierung..."));
    chkAlign->setChecked(false);
    chkAlign->setEnabled(true);
    HScroll1->setEnabled(true);
    VScroll1->setEnabled(true);
    HScroll1->show();
    VScroll1->show();
    cmdZoom->setText(QStringLiteral("Auszoomen"));
    // The blockers keep these resets from calling UpdatePreview before any sources are loaded.
    for (auto [slider, start] : {std::pair{sldSigma, 0}, std::pair{sldRadius, 2}}) {
        const QSignalBlocker quiet(slider);
        slider->setValue(start);
    }
    for (QScrollBar* bar : {HScroll1, VScroll1}) {
        const QSignalBlocker quiet(bar);
        bar->setValue(50);
    }
    // OK stays disabled if loadSources fails, so a failed load cannot be confirmed.
    btnOK->setEnabled(false);
    vm::platform::BusyCursor busy;
    if (!loadSources()) return;
    isDimMismatch = sources.sizeMismatches > 0;
    // Recorded right after loading, before any preview can align the copy and change iMax and
    // jMax.
    iMax0 = iMax;
    jMax0 = jMax;
    computeReducedSize();
    btnOK->setEnabled(true);
    UpdatePreview();
}

// The depth check comes before the count check, and only too few images sets Annul.
bool Form9::acceptSources(const BlendSourceSet& set) {
    if (set.depthMismatches > 0) {
        showDepthMessage(this);
        return false;
    }
    if (set.sourceCount < 2) {
        showOneImageMessage(this);
        Annul = true;
        return false;
    }
    if (set.sampleMismatches > 0) {
        showSampleMessage(this);
        return false;
    }
    return true;
}

void Form9::computeReducedSize() {
    // The longer side becomes cutSize and the other keeps the aspect ratio, rounded and at least
    // 1. For example, cutSize 512 and 4000x3000 give 512x384. A square image takes the else
    // branch, so both sides become cutSize.
    if (iMax > jMax) {
        reducedWidth = cutSize;
        reducedHeight = std::max(1, int32_t(std::nearbyint(double(cutSize) * jMax / iMax)));
    } else {
        reducedHeight = cutSize;
        reducedWidth = std::max(1, int32_t(std::nearbyint(double(cutSize) * iMax / jMax)));
    }
}

QList<QWidget*> Form9::previewLockedControls() const {
    return {btnOK, btnCancel, sldSigma, cmdZoom};
}

bool Form9::computePreview() {
    computeReducedSize();  // follows an alignment of the copy
    const int32_t w = zoomMode == 1 ? reducedWidth : cutSize;
    const int32_t h = zoomMode == 1 ? reducedHeight : cutSize;
    const int32_t ps = Module2::PaddedStride(spp, w);
    // The fields are set here, so they hold the values of the last preview computed.
    sigma = float(sldSigma->value()) / kSigmaScale;
    rayon = sldRadius->value();

    std::vector<uint8_t> input;
    if (zoomMode == 1) {
        // The reduced view scales every image of the 8-bit packed pImagesBuffer into its own block
        // of input, one after another.
        const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
        const size_t reducedBytes = size_t(w) * h * spp;
        input.resize(size_t(Kmax) * reducedBytes);
        // The scale follows from the widths alone. For example, 4000 to 512 gives 7.8125, and
        // computeReducedSize already made the height follow the same ratio.
        const float scale = float(double(iMax) / w);
        for (int32_t k = 0; k < Kmax; ++k)
            zoom2(scale, iMax, jMax, iMax * spp, w, h, w * spp, spp, 8,
                  pImagesBuffer.data() + size_t(k) * imageBytes, input.data() + size_t(k) * reducedBytes);
    } else {
        input = cutOut();
    }
    // The output uses a padded stride and starts zeroed.
    std::vector<uint8_t> output(size_t(ps) * h, 0);
    // A negative result from gqv2 fails the preview and leaves the picture as it was.
    if (gqv2(sigma, rayon, Kmax, w, h, ps, spp, input.data(), output.data()) < 0) return false;
    Picture1->clear();
    drawPreview(output, w, h, ps, true);
    return true;
}

void Form9::cmdZoom_Click() {
    // Toggles between the cut-out (0) and the reduced view (1). The scroll bars that choose the
    // cut-out are shown and enabled only in mode 0.
    zoomMode = zoomMode == 0 ? 1 : 0;
    const bool cutMode = zoomMode == 0;
    for (QScrollBar* bar : {HScroll1, VScroll1}) {
        bar->setEnabled(cutMode);
        bar->setVisible(cutMode);
    }
    cmdZoom->setText(cutMode ? QStringLiteral("Verkleinern") : QStringLiteral("Vergrößern"));
    UpdatePreview();
}

void Form9::btnOK_Click() {
    // The check box is read only here, when the dialog is confirmed.
    needAlign = chkAlign->isChecked();
    Unload();
}
