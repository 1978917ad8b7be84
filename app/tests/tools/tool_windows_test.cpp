// The inspection windows and tool dialogs on small generated images: the
// figures and bars they show, their previews, and what OK, Cancel and bad
// input leave in their members.
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include "Velumetric25Lib.h"
#include "documents/picture_box.h"
#include "hang_guard.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "tools/Form12.h"
#include "tools/Form13.h"
#include "tools/Form15.h"
#include "tools/Form16.h"
#include "tools/Form17.h"
#include "tools/frmHistogram.h"
#include "tools/frmUnwrap.h"
#include "tools/tool_steps.h"

using vm::platform::SharedForms;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

// A w x h image of one colour (b, g, r) or grey level, 8 or 16 bits.
std::vector<uint8_t> flatImage(int32_t w, int32_t h, int spp, int bps, std::array<int, 3> bgr) {
    // Rows are padded to a multiple of 4 samples: 20 RGB pixels are 60 samples, 10 RGB pixels are
    // 30 padded to 32. The stride counts samples, not bytes.
    const int32_t stride = 4 * ((spp * w + 3) / 4);
    // Bytes: stride samples times rows times bytes per sample, so a 16-bit image is twice the size
    // of the same 8-bit one.
    std::vector<uint8_t> image(size_t(stride) * h * (bps / 8), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                // i counts samples, so for 16 bits it indexes the uint16_t view of the same
                // buffer.
                const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                if (bps == 8)
                    image[i] = uint8_t(bgr[c]);
                else
                    reinterpret_cast<uint16_t*>(image.data())[i] = uint16_t(bgr[c]);
            }
    return image;
}

// A pattern image whose samples all differ a little.
std::vector<uint8_t> patternImage(int32_t w, int32_t h, int spp, int bps) {
    const int32_t stride = 4 * ((spp * w + 3) / 4);
    std::vector<uint8_t> image(size_t(stride) * h * (bps / 8), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                // Mixing x, y and channel makes neighbouring samples differ; at 16 bits v is
                // scaled by 257 so 255 maps to 65535.
                const int v = (x * 7 + y * 13 + c * 71) & 0xFF;
                const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                if (bps == 8)
                    image[i] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(image.data())[i] = uint16_t(v * 257);
            }
    return image;
}

// What a window hands to an inspection window or a tool dialog: its pixels
// and their layout (bits 0 where the dialog takes only one depth).
struct Handed {
    // stride is in samples as flatImage and patternImage lay them out; bps 0 stands where the
    // dialog has no depth member to set.
    int32_t w, h, stride, spp, bps;
    std::vector<uint8_t> pixels;
};

// HasBits is true only when the window has a bps member, so hand can skip setting it for windows
// without one.
template <class Window, class = void>
struct HasBits : std::false_type {};
template <class Window>
struct HasBits<Window, std::void_t<decltype(std::declval<Window&>().bps)>> : std::true_type {};

// The tool dialogs' and the luminance histogram's members.
template <class Window>
void hand(Window& d, const Handed& image) {
    d.iMax = image.w;
    d.jMax = image.h;
    d.rowStride = image.stride;
    // Each value is cast to the member's own type, whatever integer type the window declares.
    d.spp = decltype(d.spp)(image.spp);
    if constexpr (HasBits<Window>::value) d.bps = decltype(d.bps)(image.bps);
    // frmUnwrap keeps its pixels in ptrImage, the other windows in activeImage; the handed pixels
    // are assigned into the window's vector.
    if constexpr (std::is_same_v<Window, frmUnwrap>)
        d.ptrImage = image.pixels;
    else
        d.activeImage = image.pixels;
}

// The histogram window names its image's members ...1.
void hand(frmHistogram& w, const Handed& image) {
    // Same fields as the template, under the histogram window's member names ending in 1.
    w.iMax1 = image.w;
    w.jMax1 = image.h;
    w.rowStride1 = image.stride;
    w.spp1 = decltype(w.spp1)(image.spp);
    w.bps1 = decltype(w.bps1)(image.bps);
    w.activeImage = image.pixels;
}

// Dark pixels of one column of a picture: the height of its bar.
int barHeight(const PictureBox& box, int x) {
    // A row counts towards the bar when its pixel is dark (grey under 128) or coloured (red
    // differing from blue), so coloured bars on a light ground are counted too.
    const QImage& p = box.picture();
    int n = 0;
    for (int y = 0; y < p.height(); ++y)
        if (qGray(p.pixel(x, y)) < 128 || qRed(p.pixel(x, y)) != qBlue(p.pixel(x, y))) ++n;
    return n;
}

}  // namespace

// boxes records each message box shown, with its text; modal.onShow registers a callback run on
// the named dialog while it is shown modally, where the tests set controls and click OK or Cancel.
class ToolWindowsTest : public QObject {
    Q_OBJECT

    ScriptedMessageBoxes boxes;
    ScriptedModal modal;

private slots:
    // The expected figures use a comma between thousands, as in "4,096".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // SharedForms::get hands back the same form on every call, so state carries from one test to
    // the next; each test sets what it reads.
    void cleanupTestCase() { SharedForms::destroyAll(); }
    // Cleared before each test so boxes.shown counts only that test's messages.
    void init() { boxes.shown.clear(); }

    // ------------------------------------------------------------ histograms

    void histogramOf16BitImageReportsOnItsOwnScale() {
        frmHistogram& w = SharedForms::get<frmHistogram>();
        // Luminance bin 127 (32512..32767): mean 127 x 256, median one bin up.
        hand(w, {20, 10, 60, 3, 16, flatImage(20, 10, 3, 16, {32600, 32600, 32600})});
        w.AfficheHisto();
        // 32512 is 127 x 256, the lower end of the bin; 32768 is the next bin's lower end, 128 x
        // 256.
        QCOMPARE(w.lblMean->text(), QStringLiteral("32512"));
        QCOMPARE(w.lblMedian->text(), QStringLiteral("32768"));
        // The one full bin runs off the top; the others stay empty.
        QCOMPARE(barHeight(*w.histoLum, 127), 150);
        QCOMPARE(barHeight(*w.histoLum, 126), 0);
    }

    // An image whose upper rows are black and the others white. Split
    // exactly in half, half the pixels are reached at the black bin: the
    // median shown is one bin above black, as with more black than white;
    // with more white it is one above white. 16-bit images on their scale.
    void histogramMedianOfBlackAndWhiteHalves_data() {
        // blackRows of the 10 rows are zeroed from the top; bits chooses 8 or 16 bits; median is
        // the expected label text.
        QTest::addColumn<int>("blackRows");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("median");
        QTest::newRow("half and half") << 5 << 8 << "1";
        QTest::newRow("more black") << 6 << 8 << "1";
        QTest::newRow("more white") << 4 << 8 << "256";
        QTest::newRow("half and half, 16 bits") << 5 << 16 << "256";
    }
    void histogramMedianOfBlackAndWhiteHalves() {
        QFETCH(int, blackRows);
        QFETCH(int, bits);
        QFETCH(QString, median);
        // White is full scale for the chosen depth.
        const int white = bits == 8 ? 255 : 65535;
        std::vector<uint8_t> image = flatImage(20, 10, 3, bits, {white, white, white});
        // Each row is 60 samples (20 RGB pixels, no padding) of bits / 8 bytes, and rows are
        // stored top first, so zeroing this many leading bytes blackens the upper rows.
        const size_t blackBytes = size_t(60) * blackRows * (bits / 8);
        std::fill(image.begin(), image.begin() + ptrdiff_t(blackBytes), uint8_t(0));
        frmHistogram& w = SharedForms::get<frmHistogram>();
        hand(w, {20, 10, 60, 3, bits, image});
        w.AfficheHisto();
        QCOMPARE(w.lblMedian->text(), median);
    }

    void histogramBarsFollowTheCountsAndColoursAreDrawn() {
        frmHistogram& w = SharedForms::get<frmHistogram>();
        // 100 pixels: 1 at grey 10, 1 at 20 and 98 at 200 (clipped): peak 1 sets the scale.
        std::vector<uint8_t> image = flatImage(10, 10, 3, 8, {200, 200, 200});
        // The first pixel's three samples become 10 and the second pixel's become 20; the other 98
        // stay 200.
        image[0] = image[1] = image[2] = 10;
        image[3] = image[4] = image[5] = 20;
        // Stride 32: 30 samples padded to a multiple of 4.
        hand(w, {10, 10, 32, 3, 8, image});
        w.AfficheHisto();
        QCOMPARE(barHeight(*w.histoLum, 10), 149);  // the peak reaches row 1
        QCOMPARE(barHeight(*w.histoLum, 11), 0);
        // (10 + 20 + 98 x 200) / 100 = 196.3, shown as 196.
        QCOMPARE(w.lblMean->text(), QStringLiteral("196"));
        // Grey 10 placed across the picture's width as width - 1 over 256 per level; the red and
        // blue histograms must have a bar there.
        QVERIFY(barHeight(*w.histoR, qRound(double(w.histoR->width() - 1) / 256 * 10)) > 0);
        QVERIFY(barHeight(*w.histoB, qRound(double(w.histoB->width() - 1) / 256 * 10)) > 0);
    }

    void greyImageDrawsNoColourHistograms() {
        frmHistogram& w = SharedForms::get<frmHistogram>();
        // One sample per pixel: no colour histogram, so every column of the red picture stays
        // empty.
        hand(w, {16, 8, 16, 1, 8, patternImage(16, 8, 1, 8)});
        w.AfficheHisto();
        for (int x = 0; x < w.histoR->width(); ++x) QCOMPARE(barHeight(*w.histoR, x), 0);
    }

    void histogramRefusesABufferShorterThanItsDescription() {
        frmHistogram& w = SharedForms::get<frmHistogram>();
        // The description needs 100 x 300 = 30000 bytes but only 10 are handed; AfficheHisto has
        // to throw a std::exception.
        hand(w, {100, 100, 300, 3, 8, std::vector<uint8_t>(10, 0)});
        bool thrown = false;
        try {
            w.AfficheHisto();
        } catch (const std::exception&) {
            thrown = true;
        }
        QVERIFY(thrown);
    }

    void hdrHistogramShowsStatisticsAndStops() {
        Form17& w = SharedForms::get<Form17>();
        // 12 stops between 1 and 4096; a few bins filled.
        w.pHisto32.assign(513, 0);
        w.pHisto32[0] = 10;
        w.pHisto32[256] = 70;
        w.pHisto32[511] = 20;
        w.pixMin = 1.0f;
        w.pixMax = 4096.0f;
        w.bps = 32;
        w.loadDesign();
        w.AfficheHisto32();
        QVERIFY(boxes.shown.isEmpty());
        // Minimum 1 shows two decimals and maximum 4096 a group separator, as FormateVal's ranges
        // give; the ratio 4096 / 1 is shown as "4,096:1".
        QCOMPARE(w.lblVal[2]->text(), QStringLiteral("1.00"));
        QCOMPARE(w.lblVal[3]->text(), QStringLiteral("4,096"));
        QCOMPARE(w.lblVal[1]->text(), QStringLiteral("64"));  // the median bin 256 is 2^6
        QCOMPARE(w.lblVal[6]->text(), QStringLiteral("4,096:1"));
        // Twelve stops step by 2, so captions 0 and 1 get no position and stay hidden while
        // caption 2 shows "- 4".
        QVERIFY(!w.lblGrad[0]->isVisibleTo(&w));
        QVERIFY(w.lblGrad[2]->isVisibleTo(&w));
        QCOMPARE(w.lblGrad[2]->text(), QStringLiteral("- 4"));
        // The centre caption sits at 4080 twips; 15 twips per pixel puts it at x 272.
        QCOMPARE(w.lblGrad[4]->x(), 4080 / 15);
        QCOMPARE(barHeight(*w.histoLinear, 256), 159);  // the peak fills the column up to row 1
        QCOMPARE(barHeight(*w.histoLinear, 511), 45);   // 20 of 70 on 159 rows
    }

    void hdrHistogramRecalculatesThePercentiles() {
        Form17& w = SharedForms::get<Form17>();
        w.pHisto32.assign(513, 0);
        // All 512 bins hold 10, so any percentile moves the minimum and maximum away from pixMin
        // and pixMax.
        for (int i = 0; i < 512; ++i) w.pHisto32[i] = 10;
        w.pixMin = 1.0f;
        w.pixMax = 256.0f;
        w.bps = 32;
        w.loadDesign();
        w.AfficheHisto32();
        // Kept so the recalculation can be seen to change the minimum's text.
        const QString before = w.lblVal[4]->text();
        w.cmbPerc0->setCurrentIndex(19);  // 2 %
        w.RecalcPercentiles();
        QVERIFY(w.lblVal[4]->text() != before);
        QVERIFY(w.lblVal[6]->text().endsWith(QStringLiteral(":1 ")));
        // The tooltip names the percentile now chosen.
        QCOMPARE(w.lblVal[4]->toolTip(), QStringLiteral("Minimum value at percentile 2"));
    }

    void emptyHdrHistogramDrawsWithoutFailing() {
        Form17& w = SharedForms::get<Form17>();
        // Every count is zero: drawing must neither show a message nor draw a bar.
        w.pHisto32.assign(513, 0);
        w.pixMin = 1.0f;
        w.pixMax = 2.0f;
        w.bps = 32;
        w.loadDesign();
        w.AfficheHisto32();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(barHeight(*w.histoLinear, 0), 0);
    }

    void sixteenBitHistogramMeasuresOnTheBinAxis() {
        Form17& w = SharedForms::get<Form17>();
        // Luminance 1000 everywhere: bin 7 (896..1023), whatever the image's own range.
        hand(w, {20, 10, 60, 3, 16, flatImage(20, 10, 3, 16, {1000, 1000, 1000})});
        w.loadDesign();
        w.AfficheHisto16();
        QVERIFY(boxes.shown.isEmpty());
        // lblVal[0] shows 896, the lower end of bin 7 (7 x 128), and minimum and maximum are equal
        // because one bin holds every pixel.
        QCOMPARE(w.lblVal[0]->text(), QStringLiteral("896"));
        QCOMPARE(w.lblVal[2]->text(), w.lblVal[3]->text());
        // For 16 bits no ratio is shown and the percentile choice is disabled, and the 32-bit
        // label is hidden.
        QCOMPARE(w.lblVal[6]->text(), QStringLiteral("n/a"));
        QVERIFY(!w.cmbPerc0->isEnabled());
        QVERIFY(!w.lbl32bit->isVisibleTo(&w));
        // The full bin holds more than 2 % of the pixels: it runs off the top.
        QCOMPARE(barHeight(*w.histoLinear, 7), 160);
        QCOMPARE(barHeight(*w.histoLinear, 8), 0);
    }

    // ------------------------------------------------------------ properties

    void propertiesShowExposureOfAnOpenedImage() {
        // exif[0]/exif[1] is the exposure 1/250, exif[2]/exif[3] the aperture 28/10, exif[5] the
        // ISO; depth 48 is 16 bits times 3 samples.
        Form15& w = SharedForms::get<Form15>();
        w.iMax = 300;
        w.jMax = 200;
        w.bps = 16;
        w.spp = 3;
        w.pixMin = 0;
        w.exif.assign(40, 0);
        w.exif[0] = 1;
        w.exif[1] = 250;
        w.exif[2] = 28;
        w.exif[3] = 10;
        w.exif[5] = 400;
        vm::platform::showModal(w, nullptr);
        QCOMPARE(w.lblWidth->text(), QStringLiteral("300"));
        QCOMPARE(w.lblDepth->text(), QStringLiteral("48"));
        QCOMPARE(w.lblColors->text(), QStringLiteral("RGB"));
        QCOMPARE(w.lblExposure->text(), QStringLiteral("1/250 sec."));
        QCOMPARE(w.lblAperture->text(), QStringLiteral("f/2.8"));
        QCOMPARE(w.lblISO->text(), QStringLiteral("400"));
        // Only 32-bit images show a dynamic range; here it is "-".
        QCOMPARE(w.lblDR->text(), QStringLiteral("-"));
    }

    void propertiesOfAnHdrImageShowTheDynamicRangeOnly() {
        Form15& w = SharedForms::get<Form15>();
        w.iMax = 64;
        w.jMax = 40;
        w.bps = 32;
        w.spp = 3;
        w.exif.assign(40, 7);  // an earlier image's record is never read for 32 bits
        w.pHisto32.assign(513, 0);
        w.pHisto32[0] = 100;
        w.pHisto32[511] = 100;
        w.pixMin = 2.0f;
        w.pixMax = 2048.0f;
        vm::platform::showModal(w, nullptr);
        // Depth 96 is 32 bits times 3 samples; the range 2048 / 2 shows as "1,024:1" and the
        // exposure as "-".
        QCOMPARE(w.lblDepth->text(), QStringLiteral("96"));
        QCOMPARE(w.lblExposure->text(), QStringLiteral("-"));
        QCOMPARE(w.lblDR->text(), QStringLiteral("1,024:1"));
        QVERIFY(boxes.shown.isEmpty());
    }

    // ------------------------------------------------------------ resize

    void resizeCouplesTheSidesAndRefusesBadSizes_data() {
        // width is typed; keep ticks the proportions; height is what the height field must show
        // (typed when free, computed when kept); accepted says whether OK closes the dialog.
        QTest::addColumn<QString>("width");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("accepted");
        // 1000 of 3000 keeps 2000 x 1000 / 3000 = 666.7 as 666; "800 px" likewise gives 533.
        QTest::newRow("aspect kept") << "1000" << true << "666" << true;
        QTest::newRow("free sides") << "1000" << false << "2000" << true;
        QTest::newRow("same size") << "3000" << true << "2000" << true;
        QTest::newRow("halves to even") << "12.5" << false << "13.5" << true;
        QTest::newRow("units after the number") << "800 px" << true << "533" << true;
        // Refused: wider than the 3000-pixel image, zero, negative, or no leading number.
        QTest::newRow("wider than the image") << "3001" << false << "2000" << false;
        QTest::newRow("zero") << "0" << false << "2000" << false;
        QTest::newRow("negative") << "-5" << false << "2000" << false;
        QTest::newRow("no number") << "abc" << false << "2000" << false;
    }
    void resizeCouplesTheSidesAndRefusesBadSizes() {
        QFETCH(QString, width);
        QFETCH(bool, keep);
        QFETCH(QString, height);
        QFETCH(bool, accepted);
        Form12& d = SharedForms::get<Form12>();
        // A 3000 x 2000 grey 8-bit image of 128; the stride 3000 is already a multiple of 4.
        hand(d, {3000, 2000, 3000, 1, 8, std::vector<uint8_t>(size_t(3000) * 2000, 128)});
        bool openAfterOk = false;
        // Inside the modal run: tick or untick, type, check the height, press OK, then note
        // whether OK left the dialog open, and cancel if so, since the modal run ends only when
        // the dialog closes.
        modal.onShow("Form12", [&](QDialog&) {
            d.Check1->setChecked(keep);
            d.Text1[0]->setText(width);
            if (!keep) d.Text1[1]->setText(height);
            QCOMPARE(d.Text1[1]->text(), height);
            d.btnOK_Click();
            openAfterOk = d.isVisible();
            if (openAfterOk) d.btnCancel_Click();
        });
        vm::platform::showModal(d, nullptr);
        // Drops the 6 MB copy from the shared dialog.
        d.activeImage = {};
        // Annul set means the dialog ended with no result.
        QCOMPARE(!d.Annul, accepted);
        QCOMPARE(openAfterOk, !accepted);
        if (accepted) {
            QVERIFY(d.iMaxNew >= 1 && d.iMaxNew <= 3000);
            // The result holds rowStrideNew bytes per row for jMaxNew rows and keeps the grey 128.
            QCOMPARE(d.ResizedImage.size(), size_t(d.rowStrideNew) * d.jMaxNew);
            QCOMPARE(int(d.ResizedImage[0]), 128);
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            // One message, and its text names the image's width.
            QVERIFY(boxes.shown[0].text.contains(QStringLiteral("Width :  3000")));
        }
        // Ticked again for the next row of data, since the shared dialog keeps its controls.
        d.Check1->setChecked(true);
    }

    // The dialog is one object for the program's life: an opening ended with
    // the proportions unticked must not leave the next one unticked.
    void resizeOpensWithTheProportionsKept() {
        Form12& d = SharedForms::get<Form12>();
        hand(d, {300, 200, 300, 1, 8, std::vector<uint8_t>(size_t(300) * 200, 128)});
        // The first pass ends unticked; both passes must open ticked and couple 150 of 300 to 100
        // of 200.
        for (bool ticked : {false, true}) {
            QString coupled;
            modal.onShow("Form12", [&](QDialog&) {
                QVERIFY(d.Check1->isChecked());
                d.Text1[0]->setText(QStringLiteral("150"));
                coupled = d.Text1[1]->text();
                d.Check1->setChecked(ticked);
                d.btnCancel_Click();
            });
            vm::platform::showModal(d, nullptr);
            QCOMPARE(coupled, QStringLiteral("100"));
        }
        d.activeImage = {};
    }

    void resizeCloseBoxLeavesNoResult() {
        Form12& d = SharedForms::get<Form12>();
        hand(d, {4, 4, 0, 3, 32, std::vector<uint8_t>(64, 0)});
        // Closing the window, not pressing a button, must still leave Annul set.
        modal.onShow("Form12", [](QDialog& dialog) { dialog.close(); });
        vm::platform::showModal(d, nullptr);
        QVERIFY(d.Annul);
    }

    // ------------------------------------------------------------ 16-bit compression

    void compressionCutOutStartsCentredAndFollowsTheScrollBars() {
        Form16& d = SharedForms::get<Form16>();
        // Bits 0: the compression dialog takes only 16 bits. 1001 RGB pixels are 3003 samples,
        // padded to 3004.
        hand(d, {1001, 300, 3004, 3, 0, patternImage(1001, 300, 3, 16)});
        modal.onShow("Form16", [&](QDialog&) {
            QCOMPARE(d.cutWidth(), 204);
            QCOMPARE(d.cutLeft(), 398);  // 500.5 - 102 = 398.5 goes to the even neighbour
            // (300 - 204) / 2 = 48.
            QCOMPARE(d.cutTop(), 48);
            // The scroll bar runs from 0, the left edge, to 100, the right end: 1001 - 204 = 797.
            d.HScroll1->setValue(0);
            QCOMPARE(d.cutLeft(), 0);
            d.HScroll1->setValue(100);
            QCOMPARE(d.cutLeft(), 1001 - 204);
            // The preview is the library's compression of the cut-out.
            d.sldShadow->setValue(8);
            // 204 RGB pixels are 612 samples, already a multiple of 4.
            const int stride = 4 * ((204 * 3 + 3) / 4);
            std::vector<uint8_t> expected(size_t(204) * stride);
            comp16qv(8, d.cutLeft(), d.cutTop(), 204, 204, 3004, stride, 3,
                     reinterpret_cast<const uint16_t*>(d.activeImage.data()), expected.data());
            const QImage shown = d.Picture1->picture();
            QCOMPARE(shown.size(), QSize(204, 204));
            // Pixel (5, 7) starts at 7 x stride + 5 x 3; sample +15 is blue and +17 red, in blue,
            // green, red order.
            QCOMPARE(qBlue(shown.pixel(5, 7)), int(expected[size_t(7) * stride + 15]));
            QCOMPARE(qRed(shown.pixel(5, 7)), int(expected[size_t(7) * stride + 17]));
            d.btnCancel_Click();
        });
        vm::platform::showModal(d, nullptr);
        QVERIFY(d.Annul);
    }

    void compressionScrolledToTheEndShowsTheLastRowsAndColumns() {
        // Odd sizes, padded rows, grey and colour; the image buffer ends with its
        // last row, so a cut-out one row too far reads past it.
        struct Case {
            int32_t w, h, spp;
        };
        // Odd widths and heights, with grey and colour, so rows carry padding and the image can be
        // wider or taller than the preview.
        for (const Case c : {Case{1001, 300, 3}, Case{211, 205, 1}, Case{205, 1001, 3}, Case{301, 207, 1}}) {
            Form16& d = SharedForms::get<Form16>();
            const int32_t stride = 4 * ((c.w * c.spp + 3) / 4);
            hand(d, {c.w, c.h, stride, c.spp, 0, patternImage(c.w, c.h, c.spp, 16)});
            // Capacity trimmed to the size, so the buffer ends exactly with its last row.
            d.activeImage.shrink_to_fit();
            // The bottom-right corner of the preview's size, compressed on its own.
            const int32_t side = Form16::kPreviewSide, cornerStride = 4 * ((side * c.spp + 3) / 4);
            std::vector<uint16_t> corner(size_t(cornerStride) * side);
            const auto* source = reinterpret_cast<const uint16_t*>(d.activeImage.data());
            // Copies the bottom-right kPreviewSide x kPreviewSide block row by row: (h - side + y)
            // rows down, (w - side) x spp samples across, side x spp two-byte samples per row.
            for (int32_t y = 0; y < side; ++y)
                std::memcpy(&corner[size_t(y) * cornerStride],
                            source + size_t(c.h - side + y) * stride + size_t(c.w - side) * c.spp,
                            size_t(side) * c.spp * 2);
            std::vector<uint8_t> expected(corner.size());
            // Shadow 3, the value set on the slider below.
            comp16(3, side, side, cornerStride, c.spp, corner.data(), expected.data());
            modal.onShow("Form16", [&](QDialog&) {
                d.sldShadow->setValue(3);
                // Both bars at 100 put the cut-out at the bottom-right: its bottom and right edges
                // meet the image's.
                d.VScroll1->setValue(100);
                d.HScroll1->setValue(100);
                QCOMPARE(d.cutTop() + d.cutHeight(), c.h);
                QCOMPARE(d.cutLeft() + d.cutWidth(), c.w);
                const QImage shown = d.Picture1->picture();
                QCOMPARE(shown.size(), QSize(side, side));
                // Three rows and both edge columns are compared; blue is the first sample and red
                // the last, which for grey is the same one.
                for (int32_t y : {0, side / 2, side - 1})
                    for (int32_t x : {0, side - 1}) {
                        const uint8_t* want = &expected[size_t(y) * cornerStride + size_t(x) * c.spp];
                        QCOMPARE(qBlue(shown.pixel(x, y)), int(want[0]));
                        QCOMPARE(qRed(shown.pixel(x, y)), int(want[c.spp - 1]));
                    }
                d.btnCancel_Click();
            });
            vm::platform::showModal(d, nullptr);
            QVERIFY(d.Annul);
        }
    }

    void compressionOfAnImageSmallerThanThePreview() {
        Form16& d = SharedForms::get<Form16>();
        // 50 x 40 grey with stride 52; smaller than the preview, so the cut-out is the whole image
        // and scrolling does not move it.
        hand(d, {50, 40, 52, 1, 0, patternImage(50, 40, 1, 16)});
        modal.onShow("Form16", [&](QDialog&) {
            QCOMPARE(d.cutWidth(), 50);
            QCOMPARE(d.cutHeight(), 40);
            QCOMPARE(d.cutLeft(), 0);
            QCOMPARE(d.cutTop(), 0);
            d.HScroll1->setValue(100);
            QCOMPARE(d.cutLeft(), 0);
            QCOMPARE(d.Picture1->picture().size(), QSize(50, 40));
            d.btnOK_Click();
        });
        vm::platform::showModal(d, nullptr);
        QVERIFY(!d.Annul);
        // The shadow slider is untouched, so the result must equal comp16 with 5 over the whole
        // image, with the same stride 52.
        std::vector<uint8_t> expected(size_t(52) * 40);
        comp16(5, 50, 40, 52, 1, reinterpret_cast<const uint16_t*>(d.activeImage.data()), expected.data());
        QVERIFY(d.ChangedImage == expected);
    }

    // ------------------------------------------------------------ brightness and contrast

    void brightnessPreviewIsTheReducedImageAdjusted() {
        Form13& d = SharedForms::get<Form13>();
        hand(d, {300, 200, 900, 3, 16, patternImage(300, 200, 3, 16)});
        std::vector<uint8_t> expected = d.activeImage;
        modal.onShow("Form13", [&](QDialog&) {
            // 300 x 200 fitted to a width of 403 keeps its 3:2 shape: 403 / 1.5 = 268.7, shown as
            // 269.
            QCOMPARE(d.previewWidth(), 403);
            QCOMPARE(d.previewHeight(), 269);
            d.sldBrightness->setValue(30);
            d.sldContrast->setValue(10);
            // 403 RGB pixels are 1209 samples, padded to 1212.
            const int stride = 4 * ((403 * 3 + 3) / 4);
            // previewImage is the reduced image before adjustment; the test applies lumcontr
            // itself with contrast 10 x 0.04, brightness 30 and 8 bits.
            std::vector<uint8_t> preview = d.previewImage();
            lumcontr(0.4f, 30, 8, 403, 269, stride, 3, preview.data());
            const QImage shown = d.Picture1->picture();
            QCOMPARE(shown.size(), QSize(403, 269));
            // Pixel (100, 50) green is at row 50, sample 100 x 3 + 1 = 301.
            QCOMPARE(qGreen(shown.pixel(100, 50)), int(preview[size_t(50) * stride + 301]));
            d.btnOK_Click();
        });
        vm::platform::showModal(d, nullptr);
        QVERIFY(!d.Annul);
        // The full image takes the same factors at its own 16 bits and stride 900.
        lumcontr(10 * 0.04f, 30, 16, 300, 200, 900, 3, expected.data());
        QVERIFY(d.ChangedImage == expected);
    }

    void brightnessAtZeroLeavesTheImageAndCancelLeavesNoResult() {
        Form13& d = SharedForms::get<Form13>();
        // A 20 x 30 grey image: taller than wide, so the preview is fitted to the height.
        const std::vector<uint8_t> source = patternImage(20, 30, 1, 8);
        hand(d, {20, 30, 20, 1, 8, source});
        d.ChangedImage = {};
        modal.onShow("Form13", [&](QDialog&) {
            QCOMPARE(d.previewHeight(), 406);  // portrait: fitted to the height
            d.btnOK_Click();
        });
        vm::platform::showModal(d, nullptr);
        // With brightness and contrast at zero, OK gives back the image unchanged.
        QVERIFY(d.ChangedImage == source);
        // Reset and the image handed again, so Cancel is judged on a fresh run.
        d.ChangedImage = {};
        d.activeImage = source;
        modal.onShow("Form13", [&](QDialog&) {
            d.sldBrightness->setValue(50);
            d.btnCancel_Click();
        });
        vm::platform::showModal(d, nullptr);
        QVERIFY(d.Annul);
        QVERIFY(d.ChangedImage.empty());
    }

    // ------------------------------------------------------------ unwrap

    void unwrapUsesTheChosenInterpolation_data() {
        // option is the radio button's object name; code is the interpolation number expected in
        // remap_ldr's first argument.
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("code");
        QTest::newRow("nearest") << "opt0NN" << 0;
        QTest::newRow("bilinear") << "opt1Bilinear" << 1;
        QTest::newRow("bicubic") << "opt2Bicubic" << 2;
    }
    void unwrapUsesTheChosenInterpolation() {
        QFETCH(QString, option);
        QFETCH(int, code);
        frmUnwrap& d = SharedForms::get<frmUnwrap>();
        const std::vector<uint8_t> ball = patternImage(31, 31, 3, 8);
        // 31 RGB pixels are 93 samples, padded to 96.
        hand(d, {31, 31, 96, 3, 8, ball});
        modal.onShow("frmUnwrap", [&](QDialog& dialog) {
            QVERIFY(d.opt1Bilinear->isChecked());
            d.opt2Bicubic->setChecked(true);  // a choice made before the last one does not count
            dialog.findChild<QRadioButton*>(option)->setChecked(true);
            d.btnOK_Click();
        });
        vm::platform::showModal(d, nullptr);
        QVERIFY(!d.Annul);
        // 188 is a 62-pixel RGB row, twice the 31 columns, padded from 186.
        QCOMPARE(d.rowStrideNew, 188);
        std::vector<uint8_t> expected(size_t(188) * 31);
        remap_ldr(code, 8, 31, 31, 96, 188, 3, ball.data(), expected.data());
        QVERIFY(d.ptrImage == expected);
    }

    void unwrapOfHdrAndCancel() {
        frmUnwrap& d = SharedForms::get<frmUnwrap>();
        // Cancel must leave ptrImage untouched; OK replaces it with remap_hdr's output twice as
        // wide.
        std::vector<uint8_t> ball(size_t(16) * 16 * 4, 130);
        hand(d, {16, 16, 0, 3, 32, ball});
        modal.onShow("frmUnwrap", [&](QDialog&) { d.btnCancel_Click(); });
        vm::platform::showModal(d, nullptr);
        QVERIFY(d.Annul);
        QVERIFY(d.ptrImage == ball);
        modal.onShow("frmUnwrap", [&](QDialog&) { d.btnOK_Click(); });
        vm::platform::showModal(d, nullptr);
        QVERIFY(!d.Annul);
        std::vector<uint8_t> expected(size_t(32) * 16 * 4);
        // Code 1 is bilinear, the option the dialog opens with.
        remap_hdr(1, 16, 16, ball.data(), expected.data());
        QVERIFY(d.ptrImage == expected);
        QCOMPARE(d.rowStrideNew, 96);
    }
    // ------------------------------------------------------------ steps beside the windows

    void rowBandsCoverEveryRowOnce() {
        // Counts around 16 and larger ones; each band must stay inside the rows and each row be
        // visited exactly once.
        for (int32_t rows : {1, 15, 16, 17, 129, 1000, 4001}) {
            // Atomic counters because bands may run on several threads at once.
            std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
            std::atomic<int> outside{0};
            vm::tools::runRowBands(rows, [&](int32_t first, int32_t count) {
                if (count < 1 || first < 0 || first + count > rows) {
                    ++outside;
                    return;
                }
                for (int32_t y = first; y < first + count; ++y) ++seen[size_t(y)];
            });
            QCOMPARE(outside.load(), 0);
            for (int32_t y = 0; y < rows; ++y) QCOMPARE(seen[size_t(y)].load(), 1);
        }
    }

    void stepsRefuseKeysAndClicksWhileTheyRun() {
        // The key is posted before the bands run; they serve pending events but refuse input, so
        // the field stays empty, and after the run the same key is typed.
        QLineEdit field;
        field.show();
        auto typeA = [&field] {
            QCoreApplication::postEvent(&field,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        };
        typeA();
        // The windows are served while the bands run: the key arrives then and is refused.
        vm::tools::runRowBands(
            8, [](int32_t, int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
        QCOMPARE(field.text(), QString());
        typeA();
        QCoreApplication::processEvents();
        QCOMPARE(field.text(), QStringLiteral("a"));  // afterwards the field takes keys again
    }

    // A message that opens while a step runs (another job's, say) takes the
    // user's keys, so it can be answered; the other windows still refuse them.
    void aMessageOpenedDuringAStepTakesItsInput() {
        QLineEdit outside;
        outside.show();
        QString answered;
        // Runs from the events the bands serve: a modal message with its own field is opened, a
        // key is posted both to it and to the outside field, and a 2 ms poll closes the message
        // once it has text or patience runs out.
        QTimer::singleShot(0, [&] {
            QDialog message;
            auto* answer = new QLineEdit(&message);
            // Patience bounds the wait, so the test ends even if the key never arrives.
            const QDeadlineTimer patience(vmtest::kSignMs);
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, &message, [&] {
                if (!answer->text().isEmpty() || patience.hasExpired()) message.done(QDialog::Accepted);
            });
            QTimer::singleShot(0, &message, [&] {
                for (QWidget* field : {static_cast<QWidget*>(answer), static_cast<QWidget*>(&outside)})
                    QCoreApplication::postEvent(
                        field, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
                look.start(2);
            });
            message.exec();
            answered = answer->text();
        });
        vm::tools::runRowBands(
            8, [](int32_t, int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
        QCOMPARE(answered, QStringLiteral("a"));
        QCOMPARE(outside.text(), QString());
    }

    void aFailingBandFailsTheStep() {
        bool thrown = false;
        try {
            // Every band but the first throws; the exception must come out of runRowBands with its
            // own type.
            vm::tools::runRowBands(100, [](int32_t first, int32_t) {
                if (first > 0) throw std::bad_alloc();
            });
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        QVERIFY(thrown);
    }

    // Memory runs out in the first band of a camera-size step: the step
    // ends soon after, instead of running every other band first. The bands
    // already begun on the other threads finish; no further one starts.
    void aFailingBandStopsTheOtherBands() {
        const int32_t rows = 4000;  // 32 bands
        std::atomic<int> ran{0};
        std::atomic<bool> firstFailed{false}, waitedOut{false};
        bool thrown = false;
        try {
            vm::tools::runRowBands(rows, [&](int32_t first, int32_t) {
                // Counts every band that starts, on any thread.
                ++ran;
                if (first == 0) {
                    firstFailed = true;
                    throw std::bad_alloc();
                }
                // The others end after the failure is known.
                const QDeadlineTimer patience(vmtest::kSignMs);
                while (!firstFailed && !patience.hasExpired()) std::this_thread::yield();
                if (!firstFailed) waitedOut = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        QVERIFY2(!waitedOut, "the first band did not run while the others waited for it");
        QVERIFY(thrown);
        // No more bands start than there are worker threads: those already running finish, none
        // begins after the failure.
        QVERIFY2(ran.load() <= vm::platform::kMostWorkerThreads, qPrintable(QString::number(ran.load())));
    }
};

QTEST_MAIN(ToolWindowsTest)
#include "tool_windows_test.moc"
