/*
 * Compares the luminance histograms of two image windows. AfficheHisto1 draws the upper histogram
 * from the public members the caller filled. RempliCombo lists the captions of other open windows
 * whose histogram can be compared, and btnShow_Click finds the window with the chosen caption and
 * draws its pixels in the lower picture. lblHisto1 must hold the active window's caption before
 * RempliCombo runs, because that text is what keeps the active window out of the list. Both
 * pictures go through the same countLuminance and drawLuminanceBars helpers with the same size and
 * base row.
 */
#include "Form7.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "document_pixels.h"
#include "documents/picture_box.h"
#include "frame/helpers.h"
#include "frame/image_document.h"
#include "histogram_picture.h"
#include "luminance_histogram.h"
#include "platform/forms.h"
#include "platform/screen.h"

using vm::platform::twipsToPixels;

namespace {

// The base row passed to drawLuminanceBars for both pictures, which are 169 pixels high.
constexpr int kBaseRow = 165;
// Given in pixels, not twips, and used both for the blank pictures and for the drawing.
const QSize kPictureSize(256, 169);

}  // namespace

Form7::Form7(QWidget* parent) : ModalForm(QStringLiteral("Form7"), parent) {
    setWindowTitle(QStringLiteral("Histogramme vergleichen"));
    setStyleSheet(QStringLiteral("Form7 { background-color: #808080; } QLabel { color: white; }"));
    // Position and width are in twips with a default width of 1000; the height is a fixed 20
    // pixels.
    auto label = [this](const QString& name, const QString& text, int left, int top, int width = 1000) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), 20);
        return l;
    };
    auto picture = [this](const QString& name, int top) {
        auto* p = new PictureBox(this);
        p->setObjectName(name);
        p->setGeometry(QRect(QPoint(twipsToPixels(360), twipsToPixels(top)), kPictureSize));
        return p;
    };
    label(QStringLiteral("Label1"), QStringLiteral("Histogramm für:"), 360, 360, 1500);
    lblHisto1 = label(QStringLiteral("lblHisto1"), {}, 1920, 360, 4000);
    histo1 = picture(QStringLiteral("histo1"), 840);
    label(QStringLiteral("Label2"), QStringLiteral("Mittel:"), 4440, 2800);
    lblMean1 = label(QStringLiteral("lblMean1"), {}, 5400, 2800);
    label(QStringLiteral("Label4"), QStringLiteral("Median:"), 4440, 3120);
    lblMedian1 = label(QStringLiteral("lblMedian1"), {}, 5400, 3120);
    label(QStringLiteral("Label3"), QStringLiteral("Zeigen Histogramm für:"), 360, 3720, 2400);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // Editable so a name can be typed; btnShow_Click compares the text exactly with each window's
    // caption base, and NoInsert keeps typed names out of the list.
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setGeometry(twipsToPixels(2760), twipsToPixels(3690), twipsToPixels(2280), 24);
    btnShow = new QPushButton(QStringLiteral("Zeigen"), this);
    btnShow->setObjectName(QStringLiteral("btnShow"));
    btnShow->setGeometry(twipsToPixels(5160), twipsToPixels(3690), twipsToPixels(1000), 26);
    histo2 = picture(QStringLiteral("histo2"), 4200);
    label(QStringLiteral("Label8"), QStringLiteral("Mittel:"), 4440, 6160);
    lblMean2 = label(QStringLiteral("lblMean2"), {}, 5400, 6160);
    label(QStringLiteral("Label7"), QStringLiteral("Median:"), 4440, 6480);
    lblMedian2 = label(QStringLiteral("lblMedian2"), {}, 5400, 6480);
    btnCancel = new QPushButton(QStringLiteral("Schließen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(twipsToPixels(5160), twipsToPixels(7080), twipsToPixels(1000), 26);
    resize(twipsToPixels(6600), twipsToPixels(7800));
    connect(btnShow, &QPushButton::clicked, this, &Form7::btnShow_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Form7::btnCancel_Click);
}

// Both pictures and all four figures are reset first, so the lower histogram of an earlier
// comparison does not stay beside a new upper one. An exception from countLuminance leaves the
// window in that reset state.
void Form7::AfficheHisto1() {
    histo1->setPicture(vm::tools::BarPicture(kPictureSize).image());
    histo2->setPicture(vm::tools::BarPicture(kPictureSize).image());
    for (QLabel* l : {lblMean1, lblMedian1, lblMean2, lblMedian2}) l->clear();
    // An HDR window hands over its 8-bit display copy.
    if (bps1 == 32) bps1 = 8;
    const vm::tools::LuminanceHistogram h =
        vm::tools::countLuminance({&activeImage, iMax1, jMax1, rowStride1, spp1, bps1});
    lblMean1->setText(h.meanText);
    lblMedian1->setText(h.medianText);
    vm::tools::drawLuminanceBars(*histo1, kPictureSize, h.counts, h.figures.peak, kBaseRow);
}

// Windows whose caption base equals lblHisto1's text are skipped. Two other windows with the same
// caption base both appear, but btnShow_Click only ever reaches the first of them.
void Form7::RempliCombo() {
    Combo1->clear();
    for (QWidget* form : vm::platform::FormRegistry::instance().forms()) {
        const QString name = Module2::CaptionBase(form->windowTitle());
        if (name == lblHisto1->text()) continue;
        if (vm::tools::comparableWindow(form)) Combo1->addItem(name);
    }
    // With an editable combo, the edit text is set explicitly so that the first name is what
    // btnShow_Click reads; with no items the index is -1.
    Combo1->setCurrentIndex(Combo1->count() > 0 ? 0 : -1);
    if (Combo1->count() > 0) Combo1->setEditText(Combo1->itemText(0));
}

// A typed name that matches no comparable image window changes nothing.
void Form7::btnShow_Click() {
    const QString wanted = Combo1->currentText();
    for (QWidget* form : vm::platform::FormRegistry::instance().forms()) {
        if (Module2::CaptionBase(form->windowTitle()) != wanted) continue;
        if (!vm::tools::comparableWindow(form)) continue;
        // If the first matching window is not an ImageDocument or has no pixel buffer, the search
        // ends there, and later windows with the same caption are not tried.
        const auto* doc = dynamic_cast<const ImageDocument*>(form);
        const std::vector<uint8_t>* pixels = vm::tools::documentPixels(form);
        if (!doc || !pixels) return;
        try {
            const vm::tools::LuminanceHistogram h =
                vm::tools::countLuminance({pixels, doc->iMax, doc->jMax, doc->rowStride, doc->spp, doc->bps});
            lblMean2->setText(h.meanText);
            lblMedian2->setText(h.medianText);
            vm::tools::drawLuminanceBars(*histo2, kPictureSize, h.counts, h.figures.peak, kBaseRow);
        } catch (const std::exception&) {
            // A window whose members describe no image keeps the previous drawing.
        }
        // The search stops at the first matching comparable window, whether or not its drawing
        // succeeded.
        return;
    }
}

void Form7::btnCancel_Click() {
    Unload();
}
