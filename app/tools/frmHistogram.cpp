/*
 * Draws the luminance histogram of an 8/16-bit image with its mean and median, and for images with
 * three or more samples per pixel also the red, green and blue histograms. AfficheHisto blanks
 * every picture, counts luminance through the shared countLuminance helper, then counts the
 * colours with histcolors. Each colour histogram is scaled to its own box and its own clipped
 * peak.
 */
#include "frmHistogram.h"

#include <QLabel>
#include <QPushButton>

#include "Velumetric25Lib.h"
#include "documents/picture_box.h"
#include "frame/helpers.h"
#include "histogram_picture.h"
#include "luminance_histogram.h"
#include "platform/screen.h"

using vm::platform::twipsToPixels;

namespace {

// Equal to the luminance picture's height of 150 pixels and passed to drawLuminanceBars as its
// base row.
constexpr int kLumBaseRow = 150;

// The position is in twips, but the width and height are in pixels.
PictureBox* makePicture(QWidget* parent, const QString& name, int leftTwips, int topTwips, int w, int h) {
    auto* p = new PictureBox(parent);
    p->setObjectName(name);
    p->setGeometry(twipsToPixels(leftTwips), twipsToPixels(topTwips), w, h);
    return p;
}

}  // namespace

frmHistogram::frmHistogram(QWidget* parent) : ModalForm(QStringLiteral("frmHistogram"), parent) {
    setWindowTitle(QStringLiteral("Histogramm"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("frmHistogram { background-color: #808080; } QLabel { color: white; }"));
    // 256 pixels wide and kLumBaseRow high.
    histoLum = makePicture(this, QStringLiteral("histoLum"), 840, 360, 256, kLumBaseRow);
    histoR = makePicture(this, QStringLiteral("histoR"), 120, 3120, twipsToPixels(2775), twipsToPixels(1620));
    histoG =
        makePicture(this, QStringLiteral("histoG"), 3120, 3120, twipsToPixels(2775), twipsToPixels(1650));
    histoB =
        makePicture(this, QStringLiteral("histoB"), 6120, 3120, twipsToPixels(2775), twipsToPixels(1620));
    auto label = [this](const QString& name, const QString& text, int left, int top) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(1200), 20);
        return l;
    };
    label(QStringLiteral("Label1"), QStringLiteral("Mittel:"), 5160, 2080);
    label(QStringLiteral("Label2"), QStringLiteral("Median:"), 5160, 2400);
    lblMean = label(QStringLiteral("lblMean"), {}, 6360, 2080);
    lblMedian = label(QStringLiteral("lblMedian"), {}, 6360, 2400);
    btnCancel = new QPushButton(QStringLiteral("Schließen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(twipsToPixels(7320), twipsToPixels(360), twipsToPixels(1500), 26);
    resize(twipsToPixels(9120), twipsToPixels(4920));
    connect(btnCancel, &QPushButton::clicked, this, &frmHistogram::btnCancel_Click);
}

void frmHistogram::AfficheHisto() {
    // An HDR window hands over its 8-bit display copy.
    if (bps1 == 32) bps1 = 8;
    // Each picture is blanked at its own size, so if countLuminance throws, no histogram from an
    // earlier call remains.
    for (PictureBox* p : {histoLum, histoR, histoG, histoB})
        p->setPicture(vm::tools::BarPicture(p->size()).image());
    lblMean->clear();
    lblMedian->clear();
    const vm::tools::ImageView image{&activeImage, iMax1, jMax1, rowStride1, spp1, bps1};
    const vm::tools::LuminanceHistogram h = vm::tools::countLuminance(image);
    lblMean->setText(h.meanText);
    lblMedian->setText(h.medianText);
    vm::tools::drawLuminanceBars(*histoLum, histoLum->size(), h.counts, h.figures.peak, kLumBaseRow);
    if (spp1 < 3) return;  // a grey image has no colour histograms

    // Value-initialised to zero and filled by histcolors with 256 bins per channel, in the order
    // red, green, blue.
    std::array<std::array<int32_t, 256>, 3> rgb{};
    histcolors(iMax1, jMax1, rowStride1, spp1, bps1, activeImage.data(), rgb[0].data(), rgb[1].data(),
               rgb[2].data());
    // A 64-bit product, so large images do not overflow int32 before clippedPeak receives the
    // total.
    const int64_t pixels = int64_t(iMax1) * jMax1;
    const std::array<PictureBox*, 3> boxes = {histoR, histoG, histoB};
    const std::array<QColor, 3> colours = {QColor(0xFF, 0, 0), QColor(0, 0xC0, 0), QColor(0, 0, 0xC0)};
    for (int c = 0; c < 3; ++c) {
        const int Wc = boxes[c]->width(), Hc = boxes[c]->height();
        // clippedPeak gets the pixel total along with the bins and sets the count that fills the
        // box height.
        const int32_t peak = vm::tools::clippedPeak(rgb[c].data(), 256, pixels);
        const float scale = float(Hc - 1) / float(peak);
        // Spreads the 256 bins across the box width. For a box 185 pixels wide, step = 184 / 256 ≈
        // 0.72, so bin 255 lands at column 183 and neighbouring bins can share a column.
        const float step = float(Wc - 1) / 256.0f;
        vm::tools::BarPicture picture(boxes[c]->size());
        for (int i = 0; i < 256; ++i)
            picture.bar(Module2::RoundEven(double(step) * i), Hc,
                        Hc - 1 - Module2::RoundEven(double(scale) * rgb[c][i]), colours[c]);
        picture.showOn(*boxes[c]);
    }
}

void frmHistogram::btnCancel_Click() {
    Unload();
}
