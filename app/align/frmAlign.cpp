/*
 * Runs the semi-automatic alignment dialog. The user marks two control points in each of two
 * images (source on the left, reference on the right) and may drag a zone on the reference with
 * the Ctrl state held to leave moving objects out. Form_Load resets all state, copies both images
 * through loadPair, and InitAffiche shows them. btnOK_Click then turns the points into a rigid
 * motion, refines it with the coarse-to-fine shift-rotate search beside the UI thread, resamples
 * the source and stores it in the source window. running_ and pairLoaded_ together keep mouse
 * input and OK from acting while a copy or search runs or when no pair was loaded.
 */
#include "frmAlign.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <atomic>

#include "Velumetric25Lib.h"
#include "align_picture.h"
#include "documents/Form1.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/screen.h"
#include "source_windows.h"

namespace {

// Shown as the OK button's tooltip and as the message box when OK is pressed with a control point
// missing.
const QString kTwoPointsEach = QStringLiteral("Bitte legen Sie zwei Kontrollpunkte in jedem Bild fest.");
const QColor kChosen(17, 170, 102);
const QColor kNotChosen(142, 142, 142);

// The label paints its own grey background only because autoFillBackground is on; the palette
// alone would not show it.
QLabel* greyLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    return l;
}

// A plain white strip that stands beside an explanation text.
QLabel* whiteBar() {
    auto* l = new QLabel;
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    l->setPalette(p);
    return l;
}

// Rounds through Module2::RoundEven, so every pixel value the dialog derives is rounded the same
// way.
int32_t clng(double v) {
    return Module2::RoundEven(v);
}

}  // namespace

// Builds the widgets once. Everything that must start fresh for each alignment is reset in
// Form_Load, not here.
frmAlign::frmAlign(QWidget* parent) : AlignmentDialog(QStringLiteral("frmAlign"), parent) {
    setWindowTitle(QStringLiteral("Ausrichtung - halbautomatisch"));
    using vm::platform::twipsToPixels;
    setFixedSize(twipsToPixels(11520), twipsToPixels(8640));
    // The labels' places are measured for a small dialog font.
    QFont small = font();
    // 0.85 times the inherited point size, which applies to every child created after this call.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    lblAlign = placed(greyLabel(QStringLiteral("  Ausgerichtet:")), "lblAlign", 120, 120, 1455, 315);
    // The name stands clear of its grey caption, as the reference's does.
    lblImageSrc = placed(new QLabel, "lblImageSrc", 1680, 120, 3015, 315);
    Label1 = placed(greyLabel(QStringLiteral("  Referenz:")), "Label1", 5280, 120, 1095, 315);
    lblImageRef = placed(new QLabel, "lblImageRef", 6480, 120, 3495, 315);
    btnOK = placed(new QPushButton(QStringLiteral("OK")), "btnOK", 10200, 120, 1200, 440);
    btnCancel = placed(new QPushButton(QStringLiteral("Abbrechen")), "btnCancel", 10200, 720, 1200, 440);
    PictureSrc = placed(new AlignPicture, "PictureSrc", 120, 480, 4695, 5055);
    VScroll1 = placed(new QScrollBar(Qt::Vertical), "VScroll1", 4920, 480, 255, 5055);
    PictureRef = placed(new AlignPicture, "PictureRef", 5280, 480, 4695, 5055);
    HScroll1 = placed(new QScrollBar(Qt::Horizontal), "HScroll1", 5280, 5640, 4695, 255);
    bericht1 = placed(new QLineEdit(QStringLiteral(" Ausrichten ...")), "bericht1", 480, 1560, 3615, 300);
    bericht1->setReadOnly(true);
    ProgressBar1 = placed(new QProgressBar, "ProgressBar1", 480, 2400, 3615, 375);
    ProgressBar1->setTextVisible(false);
    btnStop = placed(new QPushButton(QStringLiteral("Stop")), "btnStop", 1680, 3240, 1215, 375);
    lblBaratin0 = placed(new QLabel, "lblBaratin0", 120, 5685, 4695, 330);
    Label2[0] = placed(whiteBar(), "Label2", 120, 6120, 135, 975);
    lblBaratin = placed(new QLabel, "lblBaratin", 240, 6120, 6015, 975);
    Label2[2] = placed(whiteBar(), "Label2", 120, 7200, 135, 855);
    lblBaratin2 = placed(new QLabel, "lblBaratin2", 240, 7200, 9855, 855);
    for (QLabel* l : {lblBaratin0, lblBaratin, lblBaratin2}) l->setWordWrap(true);
    lblA = placed(new QLabel(QStringLiteral(" Erster Kontrollpunkt:")), "lblA", 6360, 6120, 2055, 375);
    lblCPA = placed(new QLabel, "lblCPA", 8400, 6120, 1695, 375);
    lblB = placed(new QLabel(QStringLiteral(" Zweiter Kontrollpunkt:")), "lblB", 6360, 6480, 2055, 615);
    lblCPB = placed(new QLabel, "lblCPB", 8400, 6480, 1695, 615);
    lblMov =
        placed(new QLabel(QStringLiteral(" Bewegende Gegenstände Zone:")), "lblMov", 5640, 8160, 3015, 375);
    lblMovSel = placed(new QLabel, "lblMovSel", 8640, 8160, 1455, 375);
    // The change handlers read both bars as percentages from 0 to 100. Without tracking,
    // valueChanged fires only when the thumb is released, not on every drag step.
    for (QScrollBar* bar : {VScroll1, HScroll1}) {
        bar->setRange(0, 100);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setTracking(false);  // the pictures follow the thumb when it is let go
    }
    connect(btnOK, &QPushButton::clicked, this, &frmAlign::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmAlign::btnCancel_Click);
    connect(btnStop, &QPushButton::clicked, this, &frmAlign::btnStop_Click);
    connect(HScroll1, &QScrollBar::valueChanged, this, &frmAlign::HScroll1_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &frmAlign::VScroll1_Change);
    // The pictures pass button, shift state and the position within the picture; each callback
    // only forwards to the matching handler.
    PictureSrc->mouseDown = [this](int16_t b, int16_t s, float x, float y) {
        PictureSrc_MouseDown(b, s, x, y);
    };
    PictureRef->mouseDown = [this](int16_t b, int16_t s, float x, float y) {
        PictureRef_MouseDown(b, s, x, y);
    };
    PictureRef->mouseMove = [this](int16_t b, int16_t s, float x, float y) {
        PictureRef_MouseMove(b, s, x, y);
    };
    PictureRef->mouseUp = [this](int16_t b, int16_t s, float x, float y) { PictureRef_MouseUp(b, s, x, y); };
}

// Explanation texts appear for the modes "All" and "NoBalloon". Tooltips are governed separately
// by ShowPointHints.
bool frmAlign::explanatoryTexts() const {
    return Module1::HelpDisplayMode == QLatin1String("All") ||
           Module1::HelpDisplayMode == QLatin1String("NoBalloon");
}

// The dialog can be loaded again and again, so every flag, point, zone and copy is cleared before
// a new pair is copied. InitAffiche runs only when loadPair succeeded, because it needs src_ and
// ref_.
void frmAlign::Form_Load() {
    Annul = false;
    aligned_ = false;
    stopRequested_ = false;
    running_ = false;
    zoneDragging_ = false;
    btnStop->setEnabled(false);
    btnStop->hide();
    cpSrcA = cpSrcB = cpRefA = cpRefB = {};
    movZone = {};
    movZoneSet = false;
    bericht1->hide();
    ProgressBar1->hide();
    for (QLabel* l : {lblCPA, lblCPB, lblMovSel}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label2[0], Label2[2], lblBaratin0, lblBaratin, lblBaratin2, lblA,
                                         lblCPA, lblB, lblCPB, lblMov, lblMovSel})
        w->hide();
    btnCancel->setEnabled(true);
    // Signals are blocked so that setting the starting positions does not run the change handlers
    // on images that are still empty.
    HScroll1->blockSignals(true);
    VScroll1->blockSignals(true);
    HScroll1->setValue(0);
    // A vertical value of 100 gives fraction 0 in VScroll1_Change, so the bottom rows are shown
    // first.
    VScroll1->setValue(100);
    HScroll1->blockSignals(false);
    VScroll1->blockSignals(false);
    PictureSrc->clearImage();
    PictureRef->clearImage();
    lblImageSrc->clear();
    lblImageRef->clear();
    src_ = {};
    ref_ = {};
    srcWindow_ = nullptr;
    // The copies are made while the window repaints; it takes no input meanwhile.
    btnOK->setEnabled(false);
    // While running_ is true, the mouse handlers and btnOK_Click return at once, so clicks made
    // during the copy are ignored.
    running_ = true;
    pairLoaded_ = loadPair();
    running_ = false;
    // Without a pair there is nothing to compute.
    btnOK->setEnabled(pairLoaded_);
    if (pairLoaded_) InitAffiche();
}

// Picks the reference and the image to align from the open source windows and copies both. Returns
// false, leaving src_ and ref_ empty, when the survey refuses, when fewer than two windows exist,
// or when a copy fails.
bool frmAlign::loadPair() {
    using namespace vm::align;
    const SourceSurvey survey = surveySources();
    if (!survey.refusal.isEmpty()) {
        informationBox(this, survey.refusal);
        return false;
    }
    const QList<Form1*>& sources = survey.windows;
    if (sources.size() < 2) return false;
    int reference = 0;
    // With exactly two windows, the reference is the one whose title equals titreRef as an earlier
    // load left it, else window 0. With more windows, mid_im chooses from the windows' means.
    if (sources.size() <= 2) {
        for (int k = 0; k < sources.size(); ++k)
            if (sources[k]->windowTitle() == titreRef) reference = k;
    } else {
        reference = mid_im(int32_t(sources.size()), survey.means.data());
    }
    // The image to align is window 0 unless that is the reference, then window 1. For example,
    // with three windows and mid_im returning 2, window 0 is aligned.
    const int toAlign = reference == 0 ? 1 : 0;
    const QPointer<Form1> refWindow = sources[reference], srcWindow = sources[toAlign];
    bps_ = refWindow->bps;
    titreRef = Module2::CaptionBase(refWindow->windowTitle());
    TitreSrc = Module2::CaptionBase(srcWindow->windowTitle());
    lblImageRef->setText(titreRef);
    lblImageSrc->setText(TitreSrc);
    // Both are copied now and kept: the reference is the window chosen here,
    // even when another window carries the same name. The copies are made
    // beside the windows, which answer meanwhile.
    ref_ = {{}, refWindow->iMax, refWindow->jMax, refWindow->rowStride, refWindow->spp};
    src_ = {{}, srcWindow->iMax, srcWindow->jMax, srcWindow->rowStride, srcWindow->spp};
    vm::platform::runBesideUi([&] {
        ref_.pixels = copyBesideWindows(refWindow);
        // The source is copied only after the reference copy gave pixels, so one failure skips the
        // second copy.
        if (!ref_.pixels.empty()) src_.pixels = copyBesideWindows(srcWindow);
    });
    // The QPointer is null when the reference window was closed during the copy; then both copies
    // are discarded together so the pair never holds just one image.
    if (ref_.pixels.empty() || src_.pixels.empty() || !refWindow) {
        ref_ = {};
        src_ = {};
        return false;
    }
    // Kept as a QPointer so btnOK_Click and StoreAlignedImage can tell whether the source window
    // closed meanwhile.
    srcWindow_ = srcWindow;
    return true;
}

// Hands both copies to the pictures, shows the instructions, and sets the compare rectangle and
// the scroll offsets.
void frmAlign::InitAffiche() {
    PictureSrc->setImage(src_.pixels.data(), src_.pixels.size(), src_.width, src_.height, src_.stride,
                         src_.spp, bps_);
    PictureRef->setImage(ref_.pixels.data(), ref_.pixels.size(), ref_.width, ref_.height, ref_.stride,
                         ref_.spp, bps_);
    // The starting scroll position (left columns, bottom rows).
    PictureSrc->setOffsets(0, 0);
    PictureRef->setOffsets(0, 0);
    if (explanatoryTexts()) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{Label2[0], Label2[2], lblBaratin0, lblBaratin, lblBaratin2})
            w->show();
        lblBaratin0->setText(kTwoPointsEach);
        lblBaratin->setText(
            QStringLiteral("Klicken Sie auf ein markantes Detail im linken Bild, um einen Kontrollpunkt "
                           "hinzuzufügen und dann auf "
                           "das selbe Detail im rechten Bild. (Sie können einen Kontrollpunkt löschen, indem "
                           "Sie einen Rechtsklick "
                           "auf die Mitte des Kreuzes ausführen.)"));
        lblBaratin2->setText(
            QStringLiteral(
                "Versuchen Sie Kontrollpunkte auszuwählen die möglichst WEIT auseinander liegen und Details "
                "markieren, die sich zwischen den Aufnahmen NICHT bewegt haben. ") +
            kCrLf +
            QStringLiteral(
                "Falls bewegte Objekte vorkommen, so empfiehlt es sich diese von der Ausrichtungsberechnung "
                "auszunehmen. Dazu drücken und halten Sie die STRG-Taste, während Sie im rechten Bild die "
                "Bereiche mit Bewegung markieren."));
    }
    ShowPointHints();
    for (QLabel* l : {lblA, lblCPA, lblB, lblCPB}) l->show();
    setStatus(lblCPA, false);
    setStatus(lblCPB, false);
    // The narrower image is chosen by width alone, and its height is used too. For example, 1000 x
    // 800 gives {100, 900, 80, 720}.
    const Image& narrower = src_.width < ref_.width ? src_ : ref_;
    compareRect_ = {clng(0.1 * narrower.width), clng(0.9 * narrower.width), clng(0.1 * narrower.height),
                    clng(0.9 * narrower.height)};
    // Applies the scroll bars' current values to both pictures, which also redraws the marks.
    VScroll1_Change();
    HScroll1_Change();
}

// Tooltips are created for every help mode except "NoBalloon" and "Nothing".
void frmAlign::ShowPointHints() {
    if (Module1::HelpDisplayMode == QLatin1String("NoBalloon") ||
        Module1::HelpDisplayMode == QLatin1String("Nothing"))
        return;
    // The tooltip object is created once and kept; Create and the tool registration run on each
    // load.
    if (!tooltip_) tooltip_ = std::make_unique<cTooltip>();
    tooltip_->Create(this);
    tooltip_->setMaxTipWidth(240);
    tooltip_->setDelayTime(2, 20000);
    for (QWidget* w : std::initializer_list<QWidget*>{btnOK, PictureSrc, PictureRef}) tooltip_->AddTool(w);
    tooltip_->setToolText(btnOK, kTwoPointsEach);
    tooltip_->setToolText(
        PictureSrc,
        QStringLiteral("Um einen Kontrollpunkt hinzuzufügen, klicken Sie auf einen Punkt innerhalb "
                       "dieses Bildes und dann auf den Punkt im rechten Bild, der das selbe Detail "
                       "zeigt."));
    tooltip_->setToolText(
        PictureRef,
        QStringLiteral("Um einen Kontrollpunkt hinzuzufügen, klicken Sie auf einen Punkt innerhalb "
                       "dieses Bildes und dann auf den Punkt im linken Bild, der das selbe Detail "
                       "zeigt."));
}

// Sets the same hint on both pictures and does nothing when tooltips are off.
void frmAlign::setTips(const QString& text) {
    if (!tooltip_) return;
    tooltip_->setToolText(PictureSrc, text);
    tooltip_->setToolText(PictureRef, text);
}

// The text and its colour always change together, so a label never shows "chosen" in the grey
// colour.
void frmAlign::setStatus(QLabel* label, bool chosen) {
    label->setText(chosen ? QStringLiteral("Ausgewählt") : QStringLiteral("Nicht ausgewählt"));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, chosen ? kChosen : kNotChosen);
    label->setPalette(p);
}

// Returns the base caption of the first source window whose base caption differs from base, or an
// empty string when every window shares it.
QString frmAlign::SearchNotAligned(const QString& base) const {
    for (Form1* w : vm::align::sourceWindows()) {
        const QString b = Module2::CaptionBase(w->windowTitle());
        if (b != base) return b;
    }
    return {};
}

// --- scrolling -------------------------------------------------------------

namespace {

// Turns a scroll fraction into a pixel offset, held between 0 and extent minus shown. For example,
// with extent 1000 and shown 400, fraction 0.5 gives 500 and 0.8 gives 800, which is cut to 600.
// With extent 300, the cut gives -100 and the max lifts it to 0.
int32_t scrolledOffset(double fraction, int32_t extent, int32_t shown) {
    int32_t off = Module2::RoundEven(fraction * extent);
    if (off < 0) off = 0;
    if (off >= extent - shown) off = Module2::RoundEven(double(extent) - shown);
    return std::max(off, 0);  // an image smaller than its picture stays at its edge
}

}  // namespace

// One horizontal value moves both pictures to the same fraction of their own widths, so images of
// different sizes stay in step.
void frmAlign::HScroll1_Change() {
    const double f = HScroll1->value() / 100.0;
    PictureSrc->setOffsets(scrolledOffset(f, src_.width, PictureSrc->width()), PictureSrc->yOff());
    PictureRef->setOffsets(scrolledOffset(f, ref_.width, PictureRef->width()), PictureRef->yOff());
    refreshMarks();
}

void frmAlign::VScroll1_Change() {
    // The value is inverted because offsets count rows from the bottom: 100 shows the bottom rows
    // and 0 shows the top.
    const double f = (100 - VScroll1->value()) / 100.0;
    PictureSrc->setOffsets(PictureSrc->xOff(), scrolledOffset(f, src_.height, PictureSrc->height()));
    PictureRef->setOffsets(PictureRef->xOff(), scrolledOffset(f, ref_.height, PictureRef->height()));
    refreshMarks();
}

// Only the reference picture shows the zone: while it is being dragged, and after it has been set.
void frmAlign::refreshMarks() {
    auto pt = [](vm::align::ControlPoint p) { return QPoint(p.x, p.y); };
    PictureSrc->setMarks({pt(cpSrcA), pt(cpSrcB)}, {}, false);
    PictureRef->setMarks({pt(cpRefA), pt(cpRefB)},
                         QRect(QPoint(movZone[0], movZone[1]), QPoint(movZone[2], movZone[3])),
                         movZoneSet || zoneDragging_);
}

// --- control points ----------------------------------------------------------

vm::align::ControlPoint frmAlign::pointAt(const AlignPicture& picture, float X, float Y) const {
    // y is flipped to count upwards from the bottom of the image. For example, with picture height
    // 500, yOff 0 and Y = 100, y is 400.
    return {clng(double(X) + picture.xOff()), clng(double(picture.height()) - Y + picture.yOff())};
}

// On each side point A is placed before point B, and the two sides may be clicked in either order.
// A status label turns "chosen" only once its point exists on both sides. Further clicks on a side
// that already has both points are ignored.
void frmAlign::placePoint(bool left, float X, float Y) {
    AlignPicture& P = left ? *PictureSrc : *PictureRef;
    vm::align::ControlPoint& first = left ? cpSrcA : cpRefA;
    vm::align::ControlPoint& second = left ? cpSrcB : cpRefB;
    const vm::align::ControlPoint& otherFirst = left ? cpRefA : cpSrcA;
    const vm::align::ControlPoint& otherSecond = left ? cpRefB : cpSrcB;
    if (first.isSet() && second.isSet()) return;
    const QString clickOther = left ? QStringLiteral("Klicken Sie nun im rechten Bild auf das selbe Detail.")
                                    : QStringLiteral("Klicken Sie nun im linken Bild auf das selbe Detail.");
    if (first.isSet()) {
        second = pointAt(P, X, Y);
        if (otherSecond.isSet()) {
            setStatus(lblCPB, true);
            setTips(QStringLiteral(
                "Nun sind beide Kontrollpunkte festgelegt. Sie können jetzt AUSRICHTEN anklicken."));
            if (tooltip_) tooltip_->setToolText(btnOK, QString());
        } else {
            setTips(clickOther);
        }
    } else {
        first = pointAt(P, X, Y);
        if (otherFirst.isSet()) {
            setStatus(lblCPA, true);
            setTips(QStringLiteral(
                "Bitte nutzen Sie die Rollbalken um den Bildauschnitt zu verschieben und erzeugen "
                "Sie einen zweiten Kontrollpunkt, der möglichst WEIT vom Ersten entfernt ist."));
        } else {
            setTips(clickOther);
        }
    }
    refreshMarks();
}

void frmAlign::removePoints(bool left, float X, float Y) {
    AlignPicture& P = left ? *PictureSrc : *PictureRef;
    vm::align::ControlPoint& first = left ? cpSrcA : cpRefA;
    vm::align::ControlPoint& second = left ? cpSrcB : cpRefB;
    // Converts a stored point back into picture coordinates and compares both axes against reach.
    // The first point accepts 5 pixels and the second 1, so one right click can remove both.
    auto near = [&](const vm::align::ControlPoint& p, float reach) {
        const float sx = float(p.x - P.xOff()), sy = float(P.height() + P.yOff() - p.y);
        return std::fabs(X - sx) < reach && std::fabs(Y - sy) < reach;
    };
    if (first.isSet() && near(first, 5.0f)) {
        first = {};
        setStatus(lblCPA, false);
        setTips(QString());
    }
    if (second.isSet() && near(second, 1.0f)) {
        second = {};
        setStatus(lblCPB, false);
        setTips(QString());
    }
    refreshMarks();
}

// Any modifier makes the source picture ignore the click.
void frmAlign::PictureSrc_MouseDown(int16_t Button, int16_t Shift, float X, float Y) {
    if (running_ || !pairLoaded_ || Shift != 0) return;
    if (Button == 1) placePoint(true, X, Y);
    if (Button == 2) removePoints(true, X, Y);
}

void frmAlign::PictureRef_MouseDown(int16_t Button, int16_t Shift, float X, float Y) {
    if (running_ || !pairLoaded_) return;
    if (Shift == 0) {
        if (Button == 1) placePoint(false, X, Y);
        if (Button == 2) removePoints(false, X, Y);
        return;
    }
    // Shift value 2, the Ctrl state the help text describes, with the left button starts a zone
    // whose two corners coincide until the mouse moves.
    if (Button == 1 && Shift == 2) {
        const vm::align::ControlPoint corner = pointAt(*PictureRef, X, Y);
        movZone = {corner.x, corner.y, corner.x, corner.y};
        zoneDragging_ = true;
        refreshMarks();
    }
}

void frmAlign::PictureRef_MouseMove(int16_t Button, int16_t Shift, float X, float Y) {
    // A move is ignored unless the first corner differs from (0, 0).
    if (running_ || Button != 1 || Shift != 2 || (movZone[0] == 0 && movZone[1] == 0)) return;
    const vm::align::ControlPoint corner = pointAt(*PictureRef, X, Y);
    movZone[2] = corner.x;
    movZone[3] = corner.y;
    refreshMarks();
}

void frmAlign::PictureRef_MouseUp(int16_t Button, int16_t Shift, float, float) {
    // The zone counts as set only when a drag begun by this dialog ends with the same button and
    // modifier.
    if (running_ || Button != 1 || Shift != 2 || !zoneDragging_) return;
    zoneDragging_ = false;
    movZoneSet = true;
    lblMov->show();
    lblMovSel->show();
    setStatus(lblMovSel, true);
    refreshMarks();
}

// --- computing ---------------------------------------------------------------

vm::align::Params frmAlign::Rot_Ap() const {
    // The heights turn y-up control points into rows from the top for the estimate.
    return vm::align::estimateFromControlPoints(cpSrcA, cpRefA, cpSrcB, cpRefB, src_.height, ref_.height);
}

// Needs all four points. It runs the search and the resampling as one job beside the window, then
// closes the dialog after storing, or stays open when nothing could be aligned.
void frmAlign::btnOK_Click() {
    using namespace vm::align;
    if (running_ || !pairLoaded_) return;
    if (!(cpSrcA.isSet() && cpSrcB.isSet() && cpRefA.isSet() && cpRefB.isSet())) {
        informationBox(this, kTwoPointsEach);
        return;
    }
    // The estimate about the middle of the image, where the search moves
    // shift and angle independently.
    const Params estimate = recentred(Rot_Ap(), ref_.width / 2, ref_.height / 2);
    const Image& source = src_;  // the window's own copies, untouched while it computes
    const Image& reference = ref_;
    std::optional<Rect> zone;
    // The zone's corners are in control-point coordinates; excludedZone turns them into reference
    // rows from the top.
    if (movZoneSet) zone = excludedZone(movZone, reference.height);

    running_ = true;
    stopRequested_ = false;
    givenUp_ = false;
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    btnStop->setEnabled(true);
    btnStop->show();
    btnStop->raise();
    lblBaratin0->hide();
    if (explanatoryTexts())
        for (QWidget* w : std::initializer_list<QWidget*>{lblBaratin, lblBaratin2, Label2[0], Label2[2]})
            w->hide();
    bericht1->setText(QStringLiteral(" Ausrichten ..."));
    bericht1->show();
    bericht1->raise();
    // 150 is kShiftRotateSearch's 10 restarts times 15 steps, the top of the progress range the
    // hooks report.
    ProgressBar1->setMaximum(150);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    ProgressBar1->raise();

    SearchOutcome found;
    std::vector<uint8_t> result;
    {
        vm::platform::BusyCursor busy;
        const AlignmentPair pair{
            bps_,
            {reference.pixels.data(), reference.width, reference.height, reference.stride, reference.spp},
            {source.pixels.data(), source.width, source.height, source.stride, source.spp}};
        // The search and the resampling are one job beside the window, which
        // keeps repainting, showing the progress and answering Stop meanwhile.
        std::atomic<int32_t> progress{0};
        // The job writes progress from beside the UI, which is why it is atomic. The second
        // callable copies the latest value into the bar.
        vm::platform::runBesideUi(
            [&] {
                SearchHooks hooks;
                hooks.progress = [&progress](int32_t v) { progress = v; };
                // A Stop or a give-up ends the search at its next check, with the lowest vertex
                // found so far as the result.
                hooks.stopRequested = [this] { return stopRequested_.load() || givenUp_.load(); };
                found = searchPyramid(kShiftRotateSearch, pair, estimate, zone, hooks);
                // Widgets are touched only through onUiThread, since this code runs in the job.
                vm::platform::onUiThread([&] {
                    ProgressBar1->setValue(progress);
                    ProgressBar1->hide();
                    btnStop->setEnabled(false);
                    btnStop->hide();
                    bericht1->setText(QStringLiteral("Berechne ausgerichtetes Bild ..."));
                });
                // Resampling runs only on a found result, so result stays empty otherwise.
                if (found.found) result = resampleSource(pair, SearchKind::ShiftRotate, found.params);
            },
            [&] { ProgressBar1->setValue(progress); });
    }
    running_ = false;
    bericht1->hide();
    // A give-up skips storing and is handled by endGivenUpRun.
    if (givenUp_) return endGivenUpRun();
    if (!srcWindow_) {  // the image to align was closed meanwhile: nothing is stored, nothing aligned
        Form_Unload();
        Unload();
        return;
    }
    if (!found.found) {
        // The marked points move the whole image out of the reference: nothing to store.
        btnOK->setEnabled(true);
        btnCancel->setEnabled(true);
        informationBox(this,
                       QStringLiteral("Mit diesen Kontrollpunkten konnte das Bild nicht ausgerichtet werden. "
                                      "Bitte legen Sie die Kontrollpunkte neu fest."));
        return;
    }
    // aligned_ is set before the result is handed on and the dialog closes.
    aligned_ = true;
    StoreAlignedImage(std::move(result));
    Form_Unload();
    Unload();
}

// Storing needs the source window. If it was closed, the result is dropped.
void frmAlign::StoreAlignedImage(std::vector<uint8_t> result) {
    if (srcWindow_)
        vm::align::storeAligned(*srcWindow_, std::move(result), vm::align::kAlignedWithControlPoints);
}

// Only sets the flag. The search reads it before each simplex step, and a stopped search still
// returns its best point, which is then resampled and stored.
void frmAlign::btnStop_Click() {
    stopRequested_ = true;
}
