/*
 * Shows the brightness histogram of either an HDR image or a 16-bit image, with its statistics.
 * The constructor only lays out widgets, converting twips to pixels. loadDesign restores the
 * captions and percentile lists to their loaded state. AfficheHisto32 draws the stored 512-bin
 * histogram, fills the labels from hist32info and places the stop-scale captions. AfficheHisto16
 * counts the image itself and draws the result. RecalcPercentiles recomputes only the
 * percentile-dependent values when a percentile entry is chosen. Every display path passes
 * hist32info an 11-float array indexed by the VM_HSTATS constants, with the two percentiles read
 * from the combo boxes.
 */
#include "Form17.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "documents/picture_box.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "histogram_figures.h"
#include "histogram_picture.h"
#include "platform/screen.h"

using vm::platform::twipsToPixels;
using vm::tools::FormateVal;

namespace {

// The nine captions loadDesign restores under the picture; AfficheHisto32 replaces them with the
// captions of the computed stop scale.
const std::array<const char*, 9> kGradCaptions = {"- 8", "- 6", "- 4", "- 2", "0",
                                                  "+ 2", "+ 4", "+ 6", "+ 8"};
// Left edges, in twips, of the four lblBits labels; the first three are 1920 twips apart and the
// last 1800.
constexpr std::array<int, 4> kBitsLeftTwips = {1680, 3600, 5520, 7320};

// Position and width are given in twips, but the height is a fixed 20 pixels; the width defaults
// to 1200 twips.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int leftTwips, int topTwips,
                  int widthTwips = 1200) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(twipsToPixels(leftTwips), twipsToPixels(topTwips), twipsToPixels(widthTwips), 20);
    return l;
}

}  // namespace

Form17::Form17(QWidget* parent) : ModalForm(QStringLiteral("Form17"), parent) {
    setWindowTitle(QStringLiteral("HDR Histogramm"));
    lbl32bit =
        makeLabel(this, QStringLiteral("lbl32bit"),
                  QStringLiteral("Das HDR Histogramm zeigt die Häufigkeit der 2er Logarithmen der Bildwerte"),
                  240, 360, 7740);
    histoLinear = new PictureBox(this);
    histoLinear->setObjectName(QStringLiteral("histoLinear"));
    // The size is in pixels, not twips: kBins columns wide, so each histogram bin gets exactly one
    // pixel column.
    histoLinear->setGeometry(twipsToPixels(kPictureLeftTwips), twipsToPixels(720), kBins, kPictureHeight);
    // Four one-pixel vertical lines below the picture, between its bottom and the lblBits row at
    // 3360 twips.
    for (int x : {2175, 4110, 6015, 7980}) {
        auto* tick = new QFrame(this);
        tick->setObjectName(QStringLiteral("ligne2"));
        tick->setFrameShape(QFrame::VLine);
        tick->setGeometry(twipsToPixels(x), twipsToPixels(3180), 1, twipsToPixels(160));
    }
    makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Bildwerte"), 240, 3360);
    // These start empty; both display methods write the first four entries of the info array into
    // them.
    for (int i = 0; i < 4; ++i)
        lblBits[i] = makeLabel(this, QStringLiteral("lblBits%1").arg(i), {}, kBitsLeftTwips[i], 3360, 1400);
    lblLog2 = makeLabel(this, QStringLiteral("lblLog2"), QStringLiteral("Log2 (relativ)"), 240, 3720);
    // Label i starts at 1520 + 640 * i twips, so label 8 sits at 6640. AfficheHisto32 moves them,
    // which is why loadDesign puts them back here.
    for (int i = 0; i < 9; ++i)
        lblGrad[i] = makeLabel(this, QStringLiteral("lblGrad%1").arg(i), {}, 1520 + 640 * i, 3720, 600);
    const std::array<const char*, 5> keys = {
        "Mittel:", "Median:", "Minimum:", "Maximum:", "Dynamikumfang (geschätzt):"};
    // Each entry is {left, top, width} in twips for the matching key caption; the first four sit
    // in two rows at 4800 and 5160.
    const std::array<std::array<int, 3>, 5> keyPlaces = {
        {{240, 4800, 1000}, {240, 5160, 1000}, {2640, 4800, 1100}, {2640, 5160, 1100}, {240, 5520, 3000}}};
    for (int i = 0; i < 5; ++i)
        lblKey[i] = makeLabel(this, QStringLiteral("lblKey%1").arg(i), QString::fromUtf8(keys[i]),
                              keyPlaces[i][0], keyPlaces[i][1], keyPlaces[i][2]);
    auto* absolute = makeLabel(this, QStringLiteral("Label3"), QStringLiteral(" Absolut"), 3720, 4440);
    absolute->setToolTip(QStringLiteral("Minimum und Maximum beim Perzentil 0 und 100"));
    makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Beim Perzentil:"), 5160, 4440, 2400);
    // Each entry is {left, top} in twips. The indices are used as follows: 0 mean, 1 median, 2
    // minimum, 3 maximum, 4 and 5 the values at the low and high percentile (the column at 5160
    // under "Beim Perzentil:"), and 6 the dynamic range.
    const std::array<std::array<int, 2>, 7> valPlaces = {
        {{1200, 4800}, {1200, 5160}, {3720, 4800}, {3720, 5160}, {5160, 4800}, {5160, 5160}, {3240, 5520}}};
    for (int i = 0; i < 7; ++i)
        lblVal[i] =
            makeLabel(this, QStringLiteral("lblVal%1").arg(i), {}, valPlaces[i][0], valPlaces[i][1], 1400);
    auto combo = [this](const QString& name, int topTwips) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        // Editable with NoInsert, so the user can type a percentile that is not in the list
        // without adding it; readPercentiles parses whatever text is current.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        // The 3-pixel lift lines the box up with the label row at the same twips top.
        c->setGeometry(twipsToPixels(6600), twipsToPixels(topTwips) - 3, twipsToPixels(1300), 24);
        return c;
    };
    cmbPerc0 = combo(QStringLiteral("cmbPerc0"), 4800);
    cmbPerc1 = combo(QStringLiteral("cmbPerc1"), 5160);
    btnCancel = new QPushButton(QStringLiteral("Schließen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(twipsToPixels(6600), twipsToPixels(5880), twipsToPixels(1300), 26);
    resize(twipsToPixels(8300), twipsToPixels(6500));

    // Choosing an entry in either list recomputes only the percentile values, not the whole
    // display.
    connect(cmbPerc0, &QComboBox::activated, this, &Form17::RecalcPercentiles);
    connect(cmbPerc1, &QComboBox::activated, this, &Form17::RecalcPercentiles);
    connect(btnCancel, &QPushButton::clicked, this, &Form17::btnCancel_Click);
}

void Form17::loadDesign() {
    // A blank picture of the drawing size, so nothing from an earlier display remains.
    histoLinear->setPicture(vm::tools::BarPicture(QSize(kBins, kPictureHeight)).image());
    lbl32bit->show();
    lblLog2->show();
    for (int i = 0; i < 9; ++i) {
        lblGrad[i]->setText(QString::fromUtf8(kGradCaptions[i]));
        // Clearing the style sheet undoes the grey colour the display methods set, and the move
        // undoes AfficheHisto32's repositioning.
        lblGrad[i]->setStyleSheet({});
        lblGrad[i]->move(twipsToPixels(1520 + 640 * i), lblGrad[i]->y());
        lblGrad[i]->show();
    }
    for (QLabel* l : lblBits) l->clear();
    for (QLabel* l : lblVal) l->clear();
    // The default QLocale formats these lists, and readPercentiles parses them with the same
    // locale, so the decimal separator matches.
    const QLocale locale;
    cmbPerc0->clear();
    cmbPerc1->clear();
    // The low list runs from 0.1 to 2.0 in steps of 0.1, and the high list from 100 down to 99.81
    // in steps of 0.01. With 15 significant digits, 3 * 0.1 prints as "0.3" and not as its binary
    // residue.
    for (int i = 0; i < 20; ++i) {
        cmbPerc0->addItem(locale.toString((i + 1) * 0.1, 'g', 15));
        cmbPerc1->addItem(locale.toString(100 - i * 0.01, 'g', 15));
    }
    // The defaults are a low percentile of 0.3 (index 2) and a high one of 100 (index 0).
    cmbPerc0->setCurrentIndex(2);
    cmbPerc1->setCurrentIndex(0);
    cmbPerc0->setEnabled(true);
    cmbPerc1->setEnabled(true);
    resetTooltips();
}

// The tooltips quote the current combo text, so this must run again after the percentiles change.
void Form17::resetTooltips() {
    lblVal[4]->setToolTip(QStringLiteral("Minimum value at percentile ") + cmbPerc0->currentText());
    lblVal[5]->setToolTip(QStringLiteral("Maximum value at percentile ") + cmbPerc1->currentText());
}

// Writes only the two percentile slots of the caller's array, which must reach the VM_HSTATS
// indices (11 floats). If either text is not a number in the current locale, it throws
// std::invalid_argument, which the callers catch and report in a box.
void Form17::readPercentiles(float* info) const {
    const QLocale locale;
    bool okLow = false, okHigh = false;
    info[VM_HSTATS_LOW_PERCENT] = locale.toFloat(cmbPerc0->currentText(), &okLow);
    info[VM_HSTATS_HIGH_PERCENT] = locale.toFloat(cmbPerc1->currentText(), &okHigh);
    if (!okLow || !okHigh) throw std::invalid_argument("percentile is not a number");
}

// Scales so that the peak count just fills the picture: F = 159 / peak. With a peak of 1000, a
// count of 500 gives 79.5 before Module2::RoundEven, so its bar top lands near row 79. A zero
// count keeps its top at row 159, the bottom.
void Form17::drawBars(const std::vector<int32_t>& counts, int32_t peak) {
    const float F = float(kPictureHeight - 1) / float(peak);
    vm::tools::BarPicture picture(QSize(kBins, kPictureHeight));
    for (int x = 0; x < kBins; ++x)
        picture.bar(x, kPictureHeight, kPictureHeight - 1 - Module2::RoundEven(double(F) * counts[x]));
    picture.showOn(*histoLinear);
}

// Any std::exception, including a bad percentile text, ends in an error box; labels already filled
// before the throw keep their new text.
void Form17::AfficheHisto32() {
    try {
        cmbPerc0->setEnabled(true);
        cmbPerc1->setEnabled(true);
        for (QLabel* l : lblGrad) l->setStyleSheet(QStringLiteral("color: #778088"));
        // Needs at least kBins bins; only the first 512 are copied and drawn.
        if (pHisto32.size() < size_t(kBins)) throw std::invalid_argument("no histogram");
        std::vector<int32_t> counts(pHisto32.begin(), pHisto32.begin() + kBins);
        // The stored pixel range is handed to hist32info with the image's own bps.
        const float minMax[2] = {pixMin, pixMax};
        float info[11] = {};
        readPercentiles(info);
        hist32info(minMax, bps, counts.data(), info);
        // An empty histogram has no peak; its bars are all flat.
        const int32_t P = std::max(1, Module2::RoundEven(info[VM_HSTATS_PEAK]));
        // The first four info entries feed the four labels under the picture.
        for (int i = 0; i < 4; ++i) lblBits[i]->setText(FormateVal(info[i]));
        lblVal[0]->setText(FormateVal(info[VM_HSTATS_MEAN]));
        lblVal[1]->setText(FormateVal(info[VM_HSTATS_MEDIAN]));
        lblVal[2]->setText(FormateVal(pixMin));
        lblVal[3]->setText(FormateVal(pixMax));
        lblVal[4]->setText(FormateVal(info[VM_HSTATS_LOW_VALUE]));
        lblVal[5]->setText(FormateVal(info[VM_HSTATS_HIGH_VALUE]));
        // The ratio is shown only when the low value is positive. For example, high 4000 and low 2
        // give FormateVal(2000) followed by ":1".
        lblVal[6]->setText(info[VM_HSTATS_LOW_VALUE] > 0
                               ? FormateVal(info[VM_HSTATS_HIGH_VALUE] / info[VM_HSTATS_LOW_VALUE]) +
                                     QStringLiteral(":1")
                               : QStringLiteral("n/a"));

        // stopScale derives the captions and a factor k from the stop count, and
        // stopLabelPositions turns them into left edges in twips. A negative position hides that
        // caption.
        const vm::tools::StopScale scale = vm::tools::stopScale(info[VM_HSTATS_STOPS]);
        const std::array<int32_t, 9> x =
            vm::tools::stopLabelPositions(info[VM_HSTATS_STOPS], scale.k, kBins, kPictureLeftTwips);
        for (int i = 0; i < 9; ++i) {
            lblGrad[i]->setText(scale.captions[i]);
            lblGrad[i]->setVisible(x[i] >= 0);
            if (x[i] >= 0) lblGrad[i]->move(twipsToPixels(x[i]), lblGrad[i]->y());
        }
        drawBars(counts, P);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on displaying 32-bit histogram."));
    }
}

// Updates only labels 4 to 6 and the tooltips; the bars and the other figures stay as
// AfficheHisto32 drew them.
void Form17::RecalcPercentiles() {
    // The percentiles belong to the stored HDR histogram; a 16-bit display has none.
    if (bps != 32) return;
    try {
        if (pHisto32.size() < size_t(kBins)) throw std::invalid_argument("no histogram");
        const float minMax[2] = {pixMin, pixMax};
        float info[11] = {};
        readPercentiles(info);
        // Works on the stored bins directly, not on a copy.
        hist32info(minMax, bps, pHisto32.data(), info);
        lblVal[4]->setText(FormateVal(info[VM_HSTATS_LOW_VALUE]));
        lblVal[5]->setText(FormateVal(info[VM_HSTATS_HIGH_VALUE]));
        lblVal[6]->setText(info[VM_HSTATS_LOW_VALUE] > 0
                               ? FormateVal(info[VM_HSTATS_HIGH_VALUE] / info[VM_HSTATS_LOW_VALUE]) +
                                     QStringLiteral(":1 ")
                               : QStringLiteral("n/a"));
        resetTooltips();
    } catch (const std::exception&) {
        plainBox(this, QStringLiteral("Error found on recalculating Dynamic Range for 32-bit histogram."));
    }
}

// The HDR-only captions are hidden before anything can throw, so they stay hidden even on the
// error path.
void Form17::AfficheHisto16() {
    lbl32bit->hide();
    lblLog2->hide();
    try {
        // The percentile lists work on an HDR histogram, which a 16-bit image does not have.
        cmbPerc0->setEnabled(false);
        cmbPerc1->setEnabled(false);
        for (QLabel* l : lblGrad) l->setStyleSheet(QStringLiteral("color: #778088"));
        // The sample count is rowStride * jMax, at 2 bytes each. For example, rowStride 300 and
        // jMax 50 give 15000 samples, so the buffer needs 30000 bytes. The clamps keep a negative
        // member from wrapping into a huge size_t.
        const size_t samples = size_t(std::max(rowStride, 0)) * size_t(std::max(jMax, 0));
        if (iMax <= 0 || jMax <= 0 || rowStride < iMax * spp || activeImage.size() < samples * 2)
            throw std::invalid_argument("no 16-bit image");
        // Sized kBins + 1; only the first kBins entries are drawn.
        std::vector<int32_t> counts(kBins + 1, 0);
        float minMax[2] = {};
        // hist16 fills both the counts and the actual minimum and maximum, which go into labels 2
        // and 3.
        hist16(iMax, jMax, rowStride, spp, reinterpret_cast<const uint16_t*>(activeImage.data()), minMax,
               counts.data());
        // The bars are fixed bins of 128 levels from 0, so the statistics use that axis too.
        const float axis[2] = {0.0f, 65536.0f};
        float info[11] = {};
        // No percentiles are read here, so the percentile slots of info stay zero.
        hist32info(axis, 16, counts.data(), info);
        for (int i = 0; i < 4; ++i) lblBits[i]->setText(FormateVal(info[i]));
        lblVal[0]->setText(FormateVal(info[VM_HSTATS_MEAN]));
        lblVal[1]->setText(FormateVal(info[VM_HSTATS_MEDIAN]));
        lblVal[2]->setText(FormateVal(minMax[0]));
        lblVal[3]->setText(FormateVal(minMax[1]));
        lblVal[4]->setText(FormateVal(info[VM_HSTATS_LOW_VALUE]));
        lblVal[5]->setText(FormateVal(info[VM_HSTATS_HIGH_VALUE]));
        lblVal[6]->setText(QStringLiteral("n/a"));
        for (QLabel* l : lblGrad) l->hide();
        // Bins holding at least Q pixels (the kClippedShare of all pixels) are not considered for
        // the peak, so one heavily filled bin cannot flatten the rest. P becomes the largest count
        // strictly between 1 and Q, and stays 1 if no bin qualifies.
        const int64_t Q = Module2::RoundEven(double(iMax) * jMax * vm::tools::kClippedShare);
        int32_t P = 1;
        for (int i = 0; i < kBins; ++i)
            if (counts[i] > P && counts[i] < Q) P = counts[i];
        drawBars(counts, P);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on displaying 16-bit histogram."), kErrorTitle);
        loadDesign();  // the window comes back as freshly loaded, with nothing drawn
    }
}

// Closing is the only action; the window changes no caller state.
void Form17::btnCancel_Click() {
    Unload();
}
