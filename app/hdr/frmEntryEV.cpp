/*
 * Lets the user give a bracket's exposure values: loadSources reads every source from its file or
 * from the open windows, measures its brightness, keeps a thumbnail of it in thumbStore and seeds
 * evList with rounded guesses. Five rows of thumbnail, name and EV field show the positions from
 * firstRow on. Edits live only in the fields until ReadVisibleEVs copies them back, which
 * scrolling and OK do first. OK writes each EV into its source's row of pInputExif.
 */
#include "frmEntryEV.h"

#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "bracket_files.h"
#include "documents/Form1.h"
#include "documents/image_file_libraries.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "locale_numbers.h"
#include "platform/busy.h"
#include "platform/forms.h"

using namespace Module2;

namespace {

// Fractional entries are five characters, space-padded, so cmbEVspacing_Click reads the whole EV
// from the first character and the fraction from the last three: "1 2/3" gives 1.667, "  1/2"
// gives 0.5.
const QStringList kSpacings = {"  1/3", "  1/2", "  2/3", "1", "1 1/3", "1 1/2", "1 2/3", "2",
                               "2 1/3", "2 1/2", "2 2/3", "3", "3 1/3", "3 1/2", "3 2/3", "4"};

// A source that cannot be read, by its display name.
struct CannotOpen {
    QString name;
};

}  // namespace

frmEntryEV::frmEntryEV(QWidget* parent) : ModalForm(QStringLiteral("frmEntryEV"), parent) {
    setWindowTitle(QStringLiteral("Belichtungswerte einstellen"));
    auto make = [](auto* w, const QString& name, QRect geometry) {
        w->setObjectName(name);
        w->setGeometry(geometry);
        return w;
    };
    auto label = [&](const QString& text, QRect geometry) {
        auto* l = new QLabel(text, this);
        l->setGeometry(geometry);
        l->setWordWrap(true);
        return l;
    };
    label(QStringLiteral("Keine Belichtungsinformationen in EXIF-Daten gefunden."), {12, 8, 440, 20});
    label(QStringLiteral("Die Belichtungswerte in der rechten Spalte ändern."), {12, 30, 440, 20});
    for (int k = 0; k < kRows; ++k) {
        const int y = 58 + 66 * k;
        pctVignette[k] = make(new QLabel(this), QStringLiteral("pctVignette%1").arg(k), {12, y, 60, 60});
        txtFileName[k] =
            make(new QLineEdit(this), QStringLiteral("txtFileName%1").arg(k), {80, y + 18, 240, 24});
        txtFileName[k]->setReadOnly(true);
        txtVal[k] = make(new QLineEdit(this), QStringLiteral("txtVal%1").arg(k), {330, y + 18, 80, 24});
    }
    VScroll1 = make(new QScrollBar(Qt::Vertical, this), QStringLiteral("VScroll1"), {420, 58, 18, 326});
    label(QStringLiteral("ODER"), {12, 392, 440, 20});
    label(QStringLiteral("Bitte Belichtungsintervall (in EV) angeben:"), {12, 414, 300, 20});
    cmbEVspacing = make(new QComboBox(this), QStringLiteral("cmbEVspacing"), {320, 412, 90, 24});
    cmbEVspacing->setEditable(true);
    cmbEVspacing->setInsertPolicy(QComboBox::NoInsert);
    // Never shown; it holds the display names in source order for the rows and the refusals.
    Combo1 = make(new QComboBox(this), QStringLiteral("Combo1"), {0, 0, 10, 10});
    Combo1->setVisible(false);
    label(QStringLiteral(
              "Hinweis: Bei Bildern die aus RAW-Dateien konvertiert wurden, sind die von Velumetric "
              "geschätzen Belichtungswerte oft genauer, als die aus den Kameradaten übernommenen. Die "
              "geschätzten Belichtungswerte werden auf die nächste ganze Zahl gerundet."),
          {12, 444, 440, 64});
    btnOK = make(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("btnOK"), {460, 58, 100, 26});
    btnCancel = make(new QPushButton(QStringLiteral("Abbrechen"), this), QStringLiteral("btnCancel"),
                     {460, 90, 100, 26});
    resize(572, 520);

    connect(VScroll1, &QScrollBar::valueChanged, this, &frmEntryEV::VScroll1_Change);
    connect(cmbEVspacing, &QComboBox::activated, this, &frmEntryEV::cmbEVspacing_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmEntryEV::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmEntryEV::btnCancel_Click);
}

void frmEntryEV::Form_Load() {
    // Reset on each load, so a dialog shown again keeps no earlier cancel and ignores the scroll
    // bar until its rows are filled.
    Annul = false;
    isLoaded = false;
    firstRow = 0;
    try {
        loadSources();
    } catch (const CannotOpen& failure) {
        plainBox(this, QStringLiteral("Konnte die Datei nicht öffnen.") + failure.name);
        Annul = true;
        Unload();
    } catch (...) {
        errorBox(this, QStringLiteral("Error found when loading panel for entry Exposure Values."),
                 QStringLiteral("Velumetric Error"));
        Annul = true;
        Unload();
    }
}

void frmEntryEV::loadSources() {
    vm::platform::BusyCursor busy;
    QFont verdana(QStringLiteral("Verdana"));
    for (int k = 0; k < kRows; ++k) {
        txtFileName[k]->clear();
        txtFileName[k]->setFont(verdana);
        txtVal[k]->setFont(verdana);
        const bool used = k < Kmax;
        pctVignette[k]->setVisible(used);
        txtFileName[k]->setVisible(used);
        txtVal[k]->setVisible(used);
        txtVal[k]->setEnabled(used);
    }
    // The bar runs from 0 to Kmax and starts at kRows, which VScroll1_Change maps to position 0;
    // with Kmax 8, value 8 shows positions 3 to 7. Setting it here reads nothing, as isLoaded is
    // still false.
    if (Kmax <= kRows) {
        VScroll1->setVisible(false);
        VScroll1->setEnabled(false);
    } else {
        VScroll1->setVisible(true);
        VScroll1->setEnabled(true);
        VScroll1->setMinimum(0);
        VScroll1->setMaximum(Kmax);
        VScroll1->setValue(kRows);
    }
    // At least two sources, which also keeps the mean spacing below from dividing by zero.
    if (Kmax < 2 || iMax <= 0 || jMax <= 0 || (spp != 1 && spp != 3) || (bps != 8 && bps != 16))
        throw std::invalid_argument("bracket");

    // The thumbnail keeps the image's shape within 60 by 60: 3000 by 2000 gives 60 by 40, and the
    // floor of 1 keeps an extreme shape from getting an empty side.
    thumbW = thumbH = 60;
    if (iMax > jMax)
        thumbH = std::max(1, vm::hdr::roundToInt(60.0 * jMax / iMax));
    else
        thumbW = std::max(1, vm::hdr::roundToInt(60.0 * iMax / jMax));
    thumbStride = PaddedStride(spp, thumbW);
    thumbSize = size_t(thumbStride) * thumbH;

    Combo1->clear();
    for (const QString& path : pInputPaths) Combo1->addItem(FileNameOf(path));
    auto displayName = [&](int i) { return i < Combo1->count() ? Combo1->itemText(i) : QString(); };

    const int32_t rowStride = PaddedStride(spp, iMax);
    std::vector<uint8_t> buffer(size_t(bps / 8) * rowStride * jMax);
    std::vector<uint8_t> thumb(thumbSize);
    const float f = float(iMax) / float(thumbW);
    std::vector<int32_t> brightness(size_t(Kmax) + 1, 0);
    thumbStore.assign(thumbSize * size_t(Kmax), 0);
    int32_t out[1] = {0};

    // Puts the mean brightness into brightness[i] and the reduced image into thumb, which the
    // caller copies into slot i of thumbStore, where source i always lives.
    auto measureAndReduce = [&](int i, const uint8_t* pixels, int32_t stride) {
        moy_images(1, iMax, jMax, stride, spp, bps, pixels, out);
        brightness[i] = out[0];
        zoom2(f, iMax, jMax, stride, thumbW, thumbH, thumbStride, spp, bps, pixels, thumb.data());
    };

    if (loadFromFile == 1) {
        if (pInputPaths.size() < Kmax) throw std::invalid_argument("paths");
        ImageFileLibraries& files = ImageFileLibraries::current();
        for (int i = 0; i < Kmax; ++i) {
            const QString& path = pInputPaths[i];
            const QByteArray native = vm::hdr::nativePath(path);
            vm::hdr::RawOptions options{};
            vm::hdr::ProbeRecord info{};
            const int16_t code = vm::hdr::bracketFileType(path, options, info);
            int32_t r = -1;
            bool raw = false;
            if (code == kNotRecognised) {
                r = -1;
            } else if (code == kTiff) {
                r = files.VMreadtif4dib(path, 0, iMax, jMax, rowStride, spp, bps, buffer.data());
            } else if (code == kJpeg) {
                // A JPEG is read only into an 8-bit bracket.
                r = bps == 8 ? files.VMreadjpg4dib(path, rowStride, buffer.data(), iMax, jMax, spp) : -1;
            } else if (code == kPsd) {
                // Read only when psd_dim's result equals bps, its size matches the bracket and the
                // bracket is colour; otherwise refused.
                r = psd_dim(native.constData(), info.data());
                const bool fits =
                    r == bps && info[VM_INFO_WIDTH] == iMax && info[VM_INFO_HEIGHT] == jMax && spp == 3;
                r = fits ? VMreadpsd(0, native.constData(), bps, iMax, jMax, rowStride,
                                     info[VM_INFO_CHANNELS], info[VM_INFO_OFFSET_OR_BITS], buffer.data())
                         : -1;
            } else {
                // The converter gives colour thumbnails only.
                if (spp != 3) throw CannotOpen{displayName(i)};
                // The RAW converter writes a thumbW by thumbH preview straight into thumb; info is
                // cleared so only the sizes set here reach it.
                raw = true;
                info = {};
                info[VM_INFO_WIDTH] = iMax;
                info[VM_INFO_HEIGHT] = jMax;
                info[VM_RAW_PREVIEW_WIDTH] = thumbW;
                info[VM_RAW_PREVIEW_HEIGHT] = thumbH;
                r = raw_convert(native.constData(), VM_RAW_PREVIEW, VM_RAW_SRGB, VM_RAW_WB_AS_SHOT,
                                info.data(), thumb.data());
            }
            if (r < 0) throw CannotOpen{displayName(i)};
            if (raw) {
                // Its brightness is measured on the converter's thumbnail,
                // the only image of it that is read.
                moy_images(1, thumbW, thumbH, thumbStride, 3, 8, thumb.data(), out);
                brightness[i] = out[0];
            } else {
                measureAndReduce(i, buffer.data(), rowStride);
            }
            std::copy(thumb.begin(), thumb.end(), thumbStore.begin() + ptrdiff_t(i * thumbSize));
        }
    } else {
        const QList<Form1*> windows = Form1::openWindows();
        for (int i = 0; i < Kmax; ++i) {
            const Form1* w = i < windows.size() ? windows[i] : nullptr;
            if (!w) throw std::invalid_argument("windows");
            // Each window is read with its own row length, and only when it
            // still has the bracket's geometry.
            const size_t needed = size_t(w->rowStride) * w->jMax * (w->bps / 8);
            // A window whose image no longer has the bracket's geometry, or whose store is shorter
            // than its rows claim, is refused rather than read past its end.
            if (w->iMax != iMax || w->jMax != jMax || w->spp != spp || w->bps != bps ||
                w->rowStride < iMax * spp || w->SrcImage.size() < needed)
                throw CannotOpen{displayName(i)};
            measureAndReduce(i, w->SrcImage.data(), w->rowStride);
            std::copy(thumb.begin(), thumb.end(), thumbStore.begin() + ptrdiff_t(i * thumbSize));
        }
    }
    // The full-size buffer is freed before the guesses; only the thumbnails are needed from here
    // on.
    buffer = {};

    std::vector<float> guessed(size_t(Kmax) + 1, 0.0f);
    guess_ev(1, Kmax, 0.0f, brightness.data(), guessed.data());
    orderList.assign(size_t(Kmax) + 1, 0);
    evList.assign(size_t(Kmax) + 1, 0);
    for (int p = 0; p < Kmax; ++p) {
        orderList[p] = brightness[p];
        evList[p] = vm::hdr::roundToInt(guessed[p]);
    }
    // Average whole-EV step between neighbours by integer division: guesses 2, 0, -2 give 4 / 2 =
    // 2, preselecting "2"; a mean outside 1 to 3 leaves the box empty.
    int32_t sum = 0;
    for (int p = 1; p < Kmax; ++p) sum += std::abs(evList[p] - evList[p - 1]);
    const int32_t meanSpacing = sum / (Kmax - 1);
    // evList holds thousandths of an EV from here on, the unit pInputExif takes too.
    for (int p = 0; p < Kmax; ++p) evList[p] *= 1000;

    DrawThumbnailRows(0);
    isLoaded = true;
    cmbEVspacing->clear();
    cmbEVspacing->addItems(kSpacings);
    cmbEVspacing->setCurrentText(meanSpacing >= 1 && meanSpacing <= 3 ? QString::number(meanSpacing)
                                                                      : QString());
}

void frmEntryEV::DrawThumbnailRows(int first) {
    const int n = std::min(kRows, Kmax - first);
    const QImage::Format format = spp == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888;
    for (int k = 0; k < n; ++k) {
        const int p = first + k;
        // s is the source shown at position p; its name comes from Combo1 and its thumbnail from
        // slot s of thumbStore, read in place as grey or BGR by spp.
        const int s = orderList[p];
        txtFileName[k]->setText(s < Combo1->count() ? Combo1->itemText(s) : QString());
        // Thousandths back to EV in the user's locale: 1500 shows as 1,5 in German.
        txtVal[k]->setText(QLocale().toString(double(evList[p]) / 1000.0, 'g', 10));
        pctVignette[k]->clear();
        pctVignette[k]->resize(thumbW, thumbH);
        const QImage image(thumbStore.data() + size_t(s) * thumbSize, thumbW, thumbH, thumbStride, format);
        pctVignette[k]->setPixmap(QPixmap::fromImage(image));
    }
}

void frmEntryEV::ReadVisibleEVs(int first) {
    const int n = std::min(kRows, Kmax - first);
    for (int k = 0; k < n; ++k) {
        const std::optional<double> v = vm::hdr::localeNumber(txtVal[k]->text());
        // Unparsable text counts as 0 EV; the value passes through float and is rounded to
        // thousandths, so 1.5 gives 1500.
        evList[first + k] = v ? vm::hdr::roundToInt(double(float(*v)) * 1000.0) : 0;
    }
}

void frmEntryEV::VScroll1_Change() {
    if (!isLoaded) return;
    ReadVisibleEVs(firstRow);
    const int value = VScroll1->value();
    firstRow = value > kRows ? value - kRows : 0;
    DrawThumbnailRows(firstRow);
}

void frmEntryEV::cmbEVspacing_Click() {
    const QString s = cmbEVspacing->currentText();
    float fraction = 0.0f;
    if (s.size() == 5) {
        const QString tail = s.right(3);
        if (tail == QLatin1String("1/3")) fraction = 0.333f;
        if (tail == QLatin1String("1/2")) fraction = 0.5f;
        if (tail == QLatin1String("2/3")) fraction = 0.667f;
    }
    // A leading space means no whole part: "  2/3" gives 0.667 and "3 1/2" gives 3.5; text of
    // another length counts only its first character's digit.
    float spacing = fraction;
    if (!s.isEmpty() && s[0] != u' ') spacing = float(s[0].digitValue()) + fraction;
    // Steps count from the last position whose EV is 0: spacing 1, three positions and anchor 1
    // give 1000, 0 and -1000. With no zero, position 0 anchors.
    int anchor = 0;
    for (int p = 0; p < Kmax; ++p)
        if (evList[p] == 0) anchor = p;
    for (int p = 0; p < Kmax; ++p) evList[p] = vm::hdr::roundToInt(spacing * float(anchor - p) * 1000.0f);
    DrawThumbnailRows(firstRow);
}

void frmEntryEV::btnOK_Click() {
    ReadVisibleEVs(firstRow);
    // Rows are indexed by source, not position, so the values follow the files in their given
    // order; every slot but the EV stays zero.
    pInputExif.assign(size_t(Kmax) * VM_ROW_SLOTS, 0.0f);
    for (int p = 0; p < Kmax; ++p)
        pInputExif[size_t(orderList[p]) * VM_ROW_SLOTS + VM_ROW_EV1000] = float(evList[p]);
    Unload();
}

void frmEntryEV::btnCancel_Click() {
    Annul = true;
    Unload();
}

// The frame's close button gives up the command like Cancel, so that no
// stale exposure rows reach the merge.
void frmEntryEV::Form_CloseBox() {
    Annul = true;
}
