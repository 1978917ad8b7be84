/*
 * Converts one RAW file at preview size and lets the user set its white balance by a preset entry,
 * a typed kelvin value or a click on an area that should be grey. Form_Load rebuilds the controls
 * from the public fields the caller filled, sizes the preview and calls RenderRawPreview, which
 * runs raw_convert and keeps the pixels together with the multipliers they were rendered with. A
 * grey point picked from those pixels stores its colour and those multipliers, and every later
 * rendering passes them back to the converter. isLoading and isUpdating keep the form's own
 * control changes from rendering again or dropping the grey point. previewChosenRaw asks for a
 * file, probes it, fills the one shared form and shows it modally.
 */
#include "frmRawPreview.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "bracket_files.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "kelvin_entry.h"
#include "locale_numbers.h"
#include "platform/busy.h"
#include "platform/file_dialogs.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "white_balance.h"

namespace {

// Side in pixels of the square the preview must fit: the longer side of the picture gets this
// length and the other side is scaled to match.
constexpr int kPreviewSide = 636;

}  // namespace

frmRawPreview::frmRawPreview(QWidget* parent) : ModalForm(QStringLiteral("frmRawPreview"), parent) {
    setWindowTitle(QStringLiteral("Vorschau für einstellen Weissabgleich "));
    auto make = [](auto* w, const char* name, QRect geometry) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(geometry);
        return w;
    };
    Picture1 = make(new QLabel(this), "Picture1", {8, 8, kPreviewSide, kPreviewSide});
    // Top-left alignment makes a mouse position on the label the same as a pixel position in the
    // pixmap, which is what sampleAt relies on.
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setMouseTracking(true);
    Picture1->installEventFilter(this);
    // Left edge of the control column: an 8-pixel margin, the 636-pixel preview and a 12-pixel
    // gap, so 656.
    const int side = 8 + kPreviewSide + 12;
    make(new QLabel(QStringLiteral("Weissabgleich"), this), "Label1", {side, 8, 200, 20});
    cmbWB = make(new QComboBox(this), "cmbWB", {side, 30, 200, 24});
    cmbWB->setEditable(true);
    cmbWB->setInsertPolicy(QComboBox::NoInsert);
    make(new QLabel(QStringLiteral("Temperatur"), this), "Label2", {side, 62, 200, 20});
    txtTemperature = make(new QLineEdit(this), "txtTemperature", {side, 84, 90, 24});
    txtTemperature->setEnabled(false);
    cmdApply = make(new QPushButton(QStringLiteral("Anwenden"), this), "cmdApply", {side + 100, 82, 100, 26});
    cmdApply->setToolTip(QStringLiteral("Set White Balance based on color temperature entered"));
    cmdApply->setEnabled(false);
    auto* hint =
        make(new QLabel(QStringLiteral("You can also set the White Balance by clicking on an area that "
                                       "should be gray on the preview"),
                        this),
             "Label3", {side, 118, 200, 70});
    hint->setWordWrap(true);
    lblAffich = make(new QLabel(this), "lblAffich", {side, 196, 200, 44});
    lblRefresh = make(new QLabel(QStringLiteral("Bildaufbau..."), this), "lblRefresh", {side, 248, 200, 20});
    lblRefresh->setVisible(false);
    btnOK = make(new QPushButton(QStringLiteral("OK"), this), "btnOK", {side, 580, 96, 26});
    btnCancel =
        make(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {side + 104, 580, 96, 26});
    resize(side + 212, kPreviewSide + 16);

    connect(cmbWB, &QComboBox::activated, this, &frmRawPreview::cmbWB_Click);
    connect(txtTemperature, &QLineEdit::textChanged, this, &frmRawPreview::txtTemperature_Change);
    connect(cmdApply, &QPushButton::clicked, this, &frmRawPreview::cmdApply_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmRawPreview::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmRawPreview::btnCancel_Click);
}

void frmRawPreview::Form_Load() {
    // Reset on every opening; only Cancel sets it again, and previewChosenRaw returns nullptr when
    // it is set.
    Annul = false;
    isLoading = true;
    // The grey point handed in is in force: filling the kelvin box must not
    // clear it.
    isUpdating = true;
    txtTemperature->clear();
    lblAffich->clear();  // the last opening's readout belongs to its picture
    // Until a rendering succeeds, a pick refers to the multipliers that were handed in.
    shownMulR_ = prevMulR;
    shownMulB_ = prevMulB;
    cmbWB->clear();
    cmbWB->addItems(vm::hdr::kWhiteBalanceEntries);
    // No entry and no text, so the list shows only what showWhiteBalance puts there from
    // valTemperature.
    cmbWB->setCurrentIndex(-1);
    cmbWB->setCurrentText(QString());
    txtTemperature->setEnabled(false);
    cmdApply->setEnabled(vm::hdr::showWhiteBalance(cmbWB, txtTemperature, valTemperature));
    // As a pick made on the white balance beside it leaves the controls.
    if (vm::hdr::hasGreyPoint(*this)) vm::hdr::showGreyPoint(cmbWB, txtTemperature);
    // Remembered so that cmbWB_Click can tell a new choice from the same entry being emitted
    // again.
    chosenEntry_ = cmbWB->currentIndex();
    isUpdating = false;

    // The max with 1 prevents a division by zero. For example, 6000 x 4000 gives 636 x 424; a
    // square picture takes the else branch.
    const double w = std::max(iMax, 1), h = std::max(jMax, 1);
    if (w > h) {
        prevW = kPreviewSide;
        prevH = vm::hdr::roundToInt(h / w * kPreviewSide);
    } else {
        prevH = kPreviewSide;
        // The portrait width passes through 4 * RoundUp of its quarter; for example, 4000 x 6000
        // gives 424 before that step.
        prevW = 4 * Module2::RoundUp(float(vm::hdr::roundToInt(w / h * kPreviewSide)) / 4.0f);
    }
    RenderRawPreview();
    isLoading = false;
}

void frmRawPreview::RenderRawPreview() {
    lblRefresh->setVisible(true);
    bool rendered = false;
    {
        vm::platform::BusyCursor busy;
        vm::platform::pumpMessages();
        try {
            const int32_t stride = Module2::PaddedStride(3, prevW);
            // The buffer holds prevH rows of the padded 3-byte stride; a negative size is clamped
            // to 0.
            std::vector<uint8_t> buffer(size_t(std::max(prevH, 0)) * std::max(stride, 0));
            vm::hdr::ProbeRecord info{};
            // info carries the requested size and the grey point into the converter, which writes
            // back the size it used and its multipliers.
            info[VM_RAW_PREVIEW_WIDTH] = prevW;
            info[VM_RAW_PREVIEW_HEIGHT] = prevH;
            vm::hdr::putGreyPoint(*this, info);
            const int32_t r = raw_convert(vm::hdr::nativePath(cheminRAW).constData(), VM_RAW_PREVIEW,
                                          VM_RAW_ADOBE_RGB, valTemperature, info.data(), buffer.data());
            // Read back even when r is negative, which is why shownW_ and shownH_ can differ from
            // prevW and prevH.
            prevW = info[VM_RAW_PREVIEW_WIDTH];
            prevH = info[VM_RAW_PREVIEW_HEIGHT];
            // A grey point keeps the multipliers it was picked against: the
            // converter corrects those, here and in the full-size
            // conversions that get the pair; taking the corrected ones
            // instead would correct twice there.
            if (!vm::hdr::hasGreyPoint(*this)) {
                prevMulR = info[VM_RAW_MUL_RED];
                prevMulB = info[VM_RAW_MUL_BLUE];
            }
            // Only a successful conversion replaces the pixels and their geometry; after a failure
            // the old picture and readout stay, and the error box follows.
            if (r >= 0) {
                shownMulR_ = info[VM_RAW_MUL_RED];
                shownMulB_ = info[VM_RAW_MUL_BLUE];
                shownW_ = prevW;
                shownH_ = prevH;
                shownStride_ = Module2::PaddedStride(3, prevW);
                previewPixels_ = std::move(buffer);
                // The QImage wraps previewPixels_ without copying it; fromImage makes the pixmap
                // that the label keeps.
                const QImage image(previewPixels_.data(), shownW_, shownH_, shownStride_,
                                   QImage::Format_BGR888);
                Picture1->resize(shownW_, shownH_);
                Picture1->setPixmap(QPixmap::fromImage(image));
                Picture1->repaint();
                rendered = true;
            }
        } catch (...) {
            // Any exception counts as a failed rendering and gets the same box.
            rendered = false;
        }
    }
    lblRefresh->setVisible(false);
    // The box appears only after the busy cursor's scope has ended.
    if (!rendered) errorBox(this, QStringLiteral("Error found on loading RAW File."));
}

void frmRawPreview::clearGreyPoint() {
    // All three at zero means no grey point is in force.
    userR = userG = userB = 0;
}

void frmRawPreview::cmbWB_Click() {
    // The editable list emits its entry again on Enter and when it loses
    // focus: that is no new choice, and must not drop a grey point.
    if (cmbWB->currentIndex() == chosenEntry_) return;
    const std::optional<int32_t> code = vm::hdr::whiteBalanceCode(cmbWB->currentText());
    // Typed text that names no entry leaves everything unchanged, chosenEntry_ included.
    if (!code) return;
    chosenEntry_ = cmbWB->currentIndex();
    valTemperature = *code;
    if (valTemperature != vm::hdr::kCustomMarker) {
        // A preset locks the kelvin box and shows its value, or nothing when the value is below 1.
        // It renders unless Form_Load is still filling the controls.
        txtTemperature->setEnabled(false);
        cmdApply->setEnabled(false);
        txtTemperature->setText(valTemperature < 1 ? QString() : QString::number(valTemperature));
        clearGreyPoint();  // as the edit of the box does, also when its text stays the same
        if (!isLoading) RenderRawPreview();
    } else if (!isUpdating) {
        clearGreyPoint();
        txtTemperature->setEnabled(true);
        cmdApply->setEnabled(true);
        txtTemperature->setText(QStringLiteral("6500"));
        valTemperature = 6500;
    }
}

void frmRawPreview::txtTemperature_Change() {
    // The form's own text changes happen under isUpdating; only edits by the user drop the grey
    // point.
    if (isUpdating) return;
    clearGreyPoint();
    const QString text = txtTemperature->text();
    // Clearing non-numeric text calls this handler again with an empty string, which passes the
    // test.
    if (!text.isEmpty() && !vm::hdr::localeNumber(text)) txtTemperature->setText(QString());
}

void frmRawPreview::cmdApply_Click() {
    const QString text = txtTemperature->text();
    const std::optional<double> v = vm::hdr::localeNumber(text);
    const bool greyPoint = vm::hdr::hasGreyPoint(*this);
    if (v) {
        // Outside 2000..50000 the box takes the limit, which raises txtTemperature_Change and so
        // clears the grey point, and nothing renders.
        const std::optional<int32_t> kelvin = vm::hdr::checkedKelvin(this, txtTemperature, text, *v);
        if (!kelvin) return;
        valTemperature = *kelvin;
    } else if (!greyPoint) {
        vm::hdr::notNumericBox(this);
        return;
    }
    // With a grey point in force Apply renders nothing; a valid number only updates
    // valTemperature.
    if (!greyPoint) {
        valTemperature = vm::hdr::roundToInt(v.value_or(valTemperature));
        RenderRawPreview();
    }
}

std::optional<vm::hdr::PreviewColour> frmRawPreview::sampleAt(int x, int y) const {
    // Bounds come from the last successful rendering, not from prevW and prevH; a row or column of
    // 0 is refused as well.
    if (x <= 0 || y <= 0 || x >= shownW_ || y >= shownH_) return std::nullopt;
    // The pixels must cover shownH_ rows of shownStride_ bytes before the square is averaged.
    if (previewPixels_.size() < size_t(shownStride_) * size_t(shownH_)) return std::nullopt;
    return vm::hdr::greyPointSample(previewPixels_.data(), shownW_, shownH_, shownStride_, x, y);
}

void frmRawPreview::Picture1_MouseMove(int x, int y) {
    const std::optional<vm::hdr::PreviewColour> colour = sampleAt(x, y);
    if (!colour) {
        lblAffich->clear();
        return;
    }
    lblAffich->setText(
        QStringLiteral("R: %1  G: %2  B: %3").arg(colour->red).arg(colour->green).arg(colour->blue) + kCrLf +
        QStringLiteral("X: %1  Y: %2").arg(x).arg(y));
}

void frmRawPreview::Picture1_Click(int x, int y) {
    PickGreyPoint(x, y);
}

void frmRawPreview::PickGreyPoint(int x, int y) {
    const std::optional<vm::hdr::PreviewColour> colour = sampleAt(x, y);
    // A sample with any channel at zero sets no grey point.
    if (!colour || colour->red == 0 || colour->green == 0 || colour->blue == 0) return;
    userR = colour->red;
    userG = colour->green;
    userB = colour->blue;
    // The grey point refers to the multipliers of the picture it was sampled from, not to those of
    // the rendering that follows.
    prevMulR = shownMulR_;
    prevMulB = shownMulB_;
    // Keeps the text that showGreyPoint sets from clearing the new grey point.
    isUpdating = true;
    vm::hdr::showGreyPoint(cmbWB, txtTemperature);
    // Recorded as the entry in effect, so that the combo box emitting it again is ignored.
    chosenEntry_ = vm::hdr::kCustomWhiteBalance;
    isUpdating = false;
    RenderRawPreview();
}

void frmRawPreview::btnOK_Click() {
    // Annul stays false, so previewChosenRaw returns the form.
    Unload();
}

void frmRawPreview::btnCancel_Click() {
    Annul = true;
    Unload();
}

bool frmRawPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Picture1) {
        if (event->type() == QEvent::MouseMove) {
            // Coordinates are relative to Picture1, which match the pixmap's pixels because of the
            // top-left alignment.
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            Picture1_MouseMove(p.x(), p.y());
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                Picture1_Click(e->position().toPoint().x(), e->position().toPoint().y());
        }
    }
    // Events go on to the base class, so the label still receives them.
    return ModalForm::eventFilter(watched, event);
}

frmRawPreview* previewChosenRaw(QWidget* owner, const QString& folder, int32_t valTemperature,
                                const vm::hdr::GreyPoint& greyPoint, QLabel* loading) {
    vm::platform::FileDialogRequest request;
    request.filters = {
        QStringLiteral("RAW formats (*.crw *.CRW *.cr2 *.CR2 *.nef *.NEF *.raf *.RAF *.orf *.ORF *.pef *.PEF "
                       "*.srf *.SRF *.sr2 *.SR2 *.arw *.ARW *.mos *.MOS *.raw *.RAW *.mrw *.MRW *.dng *.DNG "
                       "*.tif *.TIF)")};
    request.folder = folder;
    const vm::platform::FileDialogResult chosen = vm::platform::FileDialogs::current().open(owner, request);
    // A cancelled dialog or an empty path returns nullptr without any message.
    if (!chosen.accepted || chosen.paths.isEmpty() || chosen.paths.front().isEmpty()) return nullptr;
    const QString path = chosen.paths.front();
    vm::hdr::ProbeRecord probe{};
    vm::hdr::RawOptions options{};
    // The probe checks that the file can be read and supplies the width and height that Form_Load
    // uses for the preview size.
    if (get_raw_info(vm::hdr::nativePath(path).constData(), options.data(), probe.data()) < 0) {
        errorBox(owner, QStringLiteral("Error found when loading RAW file."));
        return nullptr;
    }
    loading->setVisible(true);
    // There is one shared instance, so its fields persist between openings; everything set below
    // replaces the previous values.
    auto& preview = vm::platform::SharedForms::get<frmRawPreview>();
    {
        vm::platform::BusyCursor busy;
        vm::platform::pumpMessages();
        preview.valTemperature = valTemperature;
        // Without a grey point the multipliers of the last rendering carry over.
        if (vm::hdr::hasGreyPoint(greyPoint))
            vm::hdr::copyGreyPoint(greyPoint, preview);
        else
            preview.userR = preview.userG = preview.userB = 0;
        preview.cheminRAW = path;
        preview.iMax = probe[VM_INFO_WIDTH];
        preview.jMax = probe[VM_INFO_HEIGHT];
        preview.move(owner->pos());
        preview.setWindowState(Qt::WindowNoState);
        vm::platform::showModal(preview, owner);
    }
    loading->setVisible(false);
    // On confirmation the caller gets the shared form itself, which holds the white balance the
    // user set.
    return preview.Annul ? nullptr : &preview;
}
