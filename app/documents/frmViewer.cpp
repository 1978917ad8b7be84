/*
 * Shows a fixed 192 x 145 view with a black crosshair and six caption and value label pairs, and
 * follows the CoordChange signal of one HDR window at a time. Each pointer position is rounded.
 * Inside the image it shows the coordinates and has hdr_display expose the area around that pixel
 * from the viewer's own copy of the pixels, filling the value labels. Outside the image it clears
 * the labels. Closing disconnects the signal, drops the copy and removes the viewer from the form
 * registry.
 */
#include "frmViewer.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <cmath>
#include <exception>

#include "Velumetric25Lib.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frmHDRI.h"
#include "platform/forms.h"

namespace {
constexpr int kViewWidth = 192;  // 2880 x 2175 twips
constexpr int kViewHeight = 145;
}  // namespace

frmViewer::frmViewer() {
    setObjectName(QStringLiteral("frmViewer"));
    setWindowTitle(QStringLiteral("HDR Viewer"));
    setWindowFlag(Qt::Tool);
    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFixedSize(kViewWidth, kViewHeight);
    Line1 = new QWidget(Picture1);
    Line1->setObjectName(QStringLiteral("Line1"));
    // The two lines cross at (96, 72), the centre of the 192 x 145 view.
    Line1->setGeometry(kViewWidth / 2, 0, 1, 144);
    Line2 = new QWidget(Picture1);
    Line2->setObjectName(QStringLiteral("Line2"));
    Line2->setGeometry(0, 72, kViewWidth, 1);
    for (QWidget* line : {Line1, Line2}) {
        line->setAutoFillBackground(true);
        line->setStyleSheet(QStringLiteral("background: black"));
    }
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Picture1, 0, 0, 1, 4);
    const QFont font(QStringLiteral("Lucida Console"));
    // Each caption goes in its column and its value in the next one; row 0 is given to the picture
    // across all four columns.
    auto pair = [&](QLabel*& caption, QLabel*& value, const char* name, const char* valueName,
                    const char* text, int row, int column) {
        caption = new QLabel(QString::fromUtf8(text), this);
        caption->setObjectName(QLatin1String(name));
        value = new QLabel(this);
        value->setObjectName(QLatin1String(valueName));
        caption->setFont(font);
        value->setFont(font);
        grid->addWidget(caption, row, column);
        grid->addWidget(value, row, column + 1);
    };
    pair(lblX, lblValX, "lblX", "lblValX", "X:", 1, 0);
    pair(lblY, lblValY, "lblY", "lblValY", "Y:", 2, 0);
    pair(lblLum, lblValLum, "lblLum", "lblValLum", "Lumin.:", 3, 0);
    pair(lblR, lblValR, "lblR", "lblValR", "R:", 1, 2);
    pair(lblG, lblValG, "lblG", "lblValG", "G:", 2, 2);
    pair(lblB, lblValB, "lblB", "lblValB", "B:", 3, 2);
}

void frmViewer::Form_Load() {
    for (QLabel* value : {lblValX, lblValY, lblValLum, lblValR, lblValG, lblValB}) value->clear();
    Picture1->clear();
    vm::platform::FormRegistry::instance().load(this);
}

void frmViewer::RegisterViewerEvent(frmHDRI* currentHDR) {
    // The old connection is dropped first so that only one HDR window drives the viewer; a null
    // window leaves it unbound.
    if (binding_) disconnect(binding_);
    hdri = currentHDR;
    if (currentHDR) binding_ = connect(currentHDR, &frmHDRI::CoordChange, this, &frmViewer::hdri_CoordChange);
}

void frmViewer::hdri_CoordChange(float coordX, float coordY) {
    // Rounding to nearest: 12.6 becomes 13, and -0.4 becomes -0, which passes the x >= 0 test as
    // pixel 0.
    const double x = std::nearbyint(double(coordX));
    const double y = std::nearbyint(double(coordY));
    if (x >= 0 && x < iMax && y >= 0 && y < jMax) {
        lblValX->setText(QString::number(int32_t(x)));
        lblValY->setText(QString::number(int32_t(y)));
        RenderViewer(int32_t(x), int32_t(y));
    } else {
        lblValX->clear();
        lblValY->clear();
        lblValLum->clear();
    }
}

void frmViewer::RenderViewer(int32_t x, int32_t y) {
    try {
        const int32_t w = Picture1->width(), h = Picture1->height();
        // RGBE needs 4 bytes per pixel, so a 100 x 50 image needs at least 20000 bytes; a shorter
        // copy takes the error path below.
        if (pDecompData.size() < size_t(iMax) * size_t(jMax) * 4) throw std::invalid_argument("no image");
        float table[256] = {};
        exp_lut(table);
        std::vector<uint8_t> view(size_t(w) * size_t(h) * 3, 0);
        if (hdr_display(iMax, jMax, bps, x, y, w, h, table, pDecompData.data(), view.data()) < 0)
            throw std::runtime_error("hdr_display");
        // The QImage only borrows view, but QPixmap::fromImage makes its own pixmap before view
        // goes out of scope.
        const QImage picture(view.data(), w, h, w * 3, QImage::Format_BGR888);
        Picture1->setPixmap(QPixmap::fromImage(picture));
        Picture1->repaint();
        // After hdr_display, the first four table entries are shown as luminance, R, G and B.
        lblValLum->setText(FormateVal(table[0]));
        lblValR->setText(FormateVal(table[1]));
        lblValG->setText(FormateVal(table[2]));
        lblValB->setText(FormateVal(table[3]));
    } catch (const std::exception&) {
        pDecompData = {};
        errorBox(this, QStringLiteral("Fehler gefunden bei Ausgabe HDR Viewer."));
        vm::platform::unloadForm(this);
    }
}

QString frmViewer::FormateVal(float lumVal) {
    QLocale locale;
    // Clearing OmitGroupSeparator groups thousands, so 1234.6 shows as "1,235" in an English
    // locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // Zero, negatives and NaN all fail lumVal > 0 and show "0". For example, 0.5 gives "0.50",
    // 0.0123 gives "0.01230", and 0.0005 gives "5.00E-04" with the locale's decimal point.
    if (!(lumVal > 0)) return QStringLiteral("0");
    if (lumVal >= 1000.0f) return locale.toString(double(std::nearbyint(double(lumVal))), 'f', 0);
    if (lumVal >= 0.1f) return locale.toString(double(lumVal), 'f', 2);
    if (lumVal >= 0.001f) return locale.toString(double(lumVal), 'f', 5);
    QString text = QString::asprintf("%.2E", double(lumVal));
    return text.replace(u'.', locale.decimalPoint());
}

void frmViewer::Form_Unload() {
    if (binding_) disconnect(binding_);
    hdri = nullptr;
    pDecompData = {};
}

void frmViewer::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
    vm::platform::FormRegistry::instance().remove(this);
}
