/*
 * Image properties dialog. The caller sets the size, the samples and bits, the pixel minimum and
 * maximum, the 32-bit histogram and the EXIF slots; Form_Load turns them into label texts. For a
 * 32-bit image with a positive minimum, it gets an estimated dynamic range from hist32info. Below
 * 32 bits, it shows exposure time, aperture and ISO from the EXIF slots. A histogram or EXIF
 * vector that is too short throws, which shows an error box and closes the dialog.
 */
#include "Form15.h"

#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "histogram_figures.h"
#include "platform/screen.h"

using vm::platform::twipsToPixels;

namespace {

// The dynamic-range labels start in the grey style and switch to white only when a 32-bit range is
// computed.
const QString kFilledStyle = QStringLiteral("color: white;");
const QString kUnfilledStyle = QStringLiteral("color: #a0a0a0;");  // grey text until filled

}  // namespace

Form15::Form15(QWidget* parent) : ModalForm(QStringLiteral("Form15"), parent) {
    setWindowTitle(QStringLiteral("Bildeigenschaften"));
    setStyleSheet(QStringLiteral("Form15 { background-color: #808080; } QLabel { color: white; }"));
    // Group boxes are placed with sizes in twips, converted to pixels.
    auto frame = [this](int top, int height) {
        auto* f = new QGroupBox(this);
        f->setGeometry(twipsToPixels(120), twipsToPixels(top), twipsToPixels(4215), twipsToPixels(height));
        return f;
    };
    QGroupBox* size = frame(120, 2295);
    QGroupBox* exposure = frame(2640, 1815);
    QGroupBox* range = frame(4680, 960);
    // Builds a key label with a value label to its right on the given row; the value label gets
    // the object name.
    auto pair = [](QWidget* parent, const char* key, const char* value, const QString& name, int row,
                   int keyWidth = 1500) {
        auto* k = new QLabel(QString::fromUtf8(key), parent);
        k->setGeometry(12, 14 + 28 * row, keyWidth, 22);
        auto* v = new QLabel(QString::fromUtf8(value), parent);
        v->setObjectName(name);
        v->setGeometry(20 + keyWidth, 14 + 28 * row, 120, 22);
        return std::make_pair(k, v);
    };
    lblWidth = pair(size, "Breite:", "100", QStringLiteral("lblWidth"), 0, 100).second;
    lblHeight = pair(size, "Höhe:", "100", QStringLiteral("lblHeight"), 1, 100).second;
    lblColors = pair(size, "Farbe:", "RGB", QStringLiteral("lblColors"), 2, 100).second;
    lblDepth = pair(size, "Farbetiefe:", "24", QStringLiteral("lblDepth"), 3, 100).second;
    lblExposure = pair(exposure, "Belichtung:", "-", QStringLiteral("lblExposure"), 0, 100).second;
    lblAperture = pair(exposure, "Blende:", "-", QStringLiteral("lblAperture"), 1, 100).second;
    lblISO = pair(exposure, "ISO:", "-", QStringLiteral("lblISO"), 2, 100).second;
    // The key label of this row is kept as Label16 so its colour can change together with the
    // value's.
    auto dr = pair(range, "Dynamikumfang (geschätzt):", "-", QStringLiteral("lblDR"), 0, 200);
    Label16 = dr.first;
    Label16->setObjectName(QStringLiteral("Label16"));
    lblDR = dr.second;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(twipsToPixels(3240), twipsToPixels(5880), twipsToPixels(1095), 26);
    resize(twipsToPixels(4560), twipsToPixels(6600));
    connect(btnOK, &QPushButton::clicked, this, &Form15::btnOK_Click);
}

QString Form15::exposureText(int32_t numerator, int32_t denominator) {
    const float r = float(denominator) / float(numerator);  // the reciprocal of the time
    if (r > 1.0f) return QStringLiteral("1/%1 sec.").arg(Module2::RoundEven(r));
    const int64_t hundredths = Module2::RoundEven(100.0 * double(1.0f / r));
    QString text = QString::number(hundredths / 100);
    // The fraction is written only when it is not zero, always as two digits: 105 hundredths give
    // "1.05".
    if (hundredths % 100 != 0) text += QStringLiteral(".%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(" sec.");
}

void Form15::Form_Load() {
    try {
        lblWidth->setText(QString::number(iMax));
        lblHeight->setText(QString::number(jMax));
        // Bits per sample times samples: 8 x 3 shows 24.
        lblDepth->setText(QString::number(int16_t(bps * spp)));
        // Any sample count other than 1, 3 or 4 is shown as RGB.
        lblColors->setText(spp == 1   ? QStringLiteral("Grayscale")
                           : spp == 3 ? QStringLiteral("RGB")
                           : spp == 4 ? QStringLiteral("RGBA")
                                      : QStringLiteral("RGB"));
        // Reset on every load, so no range from an earlier image stays on screen.
        lblDR->setText(QStringLiteral("-"));
        lblDR->setStyleSheet(kUnfilledStyle);
        Label16->setStyleSheet(kUnfilledStyle);
        // Only an HDR image with a positive minimum gets a range.
        if (pixMin > 0 && bps == 32) {
            // A histogram with fewer than 512 entries throws before hist32info is called.
            if (pHisto32.size() < 512) throw std::invalid_argument("no histogram");
            const float minMax[2] = {pixMin, pixMax};
            float info[11] = {};
            hist32info(minMax, bps, pHisto32.data(), info);
            // The ratio is shown only when the low value is positive, which avoids a division by
            // zero. Example: high 5000 and low 2 give a ratio of 2500. In every case the labels
            // turn white.
            if (info[VM_HSTATS_LOW_VALUE] > 0)
                lblDR->setText(vm::tools::FormateVal(info[VM_HSTATS_HIGH_VALUE] / info[VM_HSTATS_LOW_VALUE]) +
                               QStringLiteral(":1"));
            lblDR->setStyleSheet(kFilledStyle);
            Label16->setStyleSheet(kFilledStyle);
        }
        lblExposure->setText(QStringLiteral("-"));
        lblAperture->setText(QStringLiteral("-"));
        lblISO->setText(QStringLiteral("-"));
        // EXIF values are read only below 32 bits; an EXIF vector with fewer than 40 slots throws.
        if (bps < 32) {
            if (exif.size() < 40) throw std::invalid_argument("no EXIF record");
            // Slots 0 and 1 are the exposure time as a fraction, slots 2 and 3 the aperture, slot
            // 5 the ISO; a zero part leaves "-".
            if (exif[0] != 0 && exif[1] != 0) lblExposure->setText(exposureText(exif[0], exif[1]));
            // Example: 28 / 10 gives "f/2.8", written in the default locale's number format.
            if (exif[2] != 0 && exif[3] != 0)
                lblAperture->setText(QStringLiteral("f/") +
                                     QLocale().toString(double(float(exif[2]) / float(exif[3])), 'g', 7));
            if (exif[5] > 0) lblISO->setText(QString::number(exif[5]));
        }
    } catch (const std::exception&) {
        // Any exception from the loading above shows the error box and closes the dialog.
        errorBox(this, QStringLiteral("Error found on Image Properties panel."), kErrorTitle);
        Unload();
    }
}

void Form15::btnOK_Click() {
    Unload();
}
