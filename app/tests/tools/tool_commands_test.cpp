// The Werkzeuge, histogram and properties commands of the main window on
// real image windows: enabling by window kind, refusals, and what each tool
// leaves in the window's pixels, geometry, caption and kind.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>

#include "../hdr_test_files.h"
#include "../image_files_double.h"
#include "../test_windows.h"
#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "frame/helpers.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "tools/Form12.h"
#include "tools/Form13.h"
#include "tools/Form15.h"
#include "tools/Form16.h"
#include "tools/Form17.h"
#include "tools/Form7.h"
#include "tools/frmHistogram.h"
#include "tools/frmUnwrap.h"
#include "tools/histogram_figures.h"

using vm::platform::FormRegistry;
using vm::platform::MsgIcon;
using vm::platform::SharedForms;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

uint8_t sample8(int x, int y, int c) {
    return uint8_t((x * 7 + y * 13 + c * 71) & 0xFF);
}

// An 8/16-bit window of the main window as File > Open leaves it.
Form1* openImage(frmMain& main, int32_t w, int32_t h, int16_t spp, int16_t bps,
                 const QString& name = QStringLiteral("bild.tif")) {
    RecordingImageFiles files;
    files.fill = [=](uint8_t* buffer, int32_t stride) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < spp; ++c) {
                    const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                    if (bps == 8)
                        buffer[i] = sample8(x, y, c);
                    else
                        reinterpret_cast<uint16_t*>(buffer)[i] = uint16_t(sample8(x, y, c) * 257);
                }
    };
    auto* form = new Form1;
    form->ImportFromTiff(QStringLiteral("/images/") + name, w, h, spp, bps);
    addChild(main, form);
    form->ZoomImage(1, w, h);
    form->setWindowTitle(name + QStringLiteral(" | 100% | "));
    form->DejaSauve = true;
    return form;
}

frmHDRI* openHdr(frmMain& main, int32_t w, int32_t h) {
    auto* window = new frmHDRI;
    addChild(main, window);
    window->iMax = w;
    window->jMax = h;
    window->rowStride = Module2::PaddedStride(3, w);
    window->pDecompData = hdrtest::makeRgbe(w, h);
    float stats[3] = {};
    hdrMinMax(w, h, window->pDecompData.data(), stats);
    window->pixMin = stats[0];
    window->pixMax = stats[1];
    window->pixMoy = stats[2];
    window->pHisto32.assign(513, 0);
    getHisto32(w, h, window->pDecompData.data(), stats, window->pHisto32.data());
    window->InitFormHDRI();
    window->ScreenRepRGBE(1.0f);
    window->setWindowTitle(QStringLiteral("szene.hdr | 100% | "));
    window->DejaSauve = true;
    return window;
}

}  // namespace

class ToolCommandsTest : public QObject {
    Q_OBJECT

    FixedScreen screen{QSize(1600, 1000)};
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { SharedForms::destroyAll(); }
    void init() {
        boxes.shown.clear();
        modal.shownNames.clear();
    }

    void enablingFollowsTheWindowKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("adjust");  // sharpen, brightness/contrast
        QTest::addColumn<bool>("compress");
        QTest::newRow("8-bit image") << "Form1" << 8 << 0 << true << false;
        QTest::newRow("16-bit image") << "Form1" << 16 << 0 << true << true;
        QTest::newRow("HDR image") << "frmHDRI" << 32 << 0 << false << false;
        QTest::newRow("tone-mapped HDR, 16 bits") << "frmHDRI" << 16 << 5 << true << true;
        QTest::newRow("blend result") << "Form2" << 8 << 1 << true << false;
    }
    void enablingFollowsTheWindowKind() {
        QFETCH(QString, name);
        QFETCH(int, bps);
        QFETCH(int, kind);
        QFETCH(bool, adjust);
        QFETCH(bool, compress);
        frmMain main;
        addChild(main, new TestDocument(name, int16_t(bps), int16_t(kind)));
        main.mnuTools_Click();
        for (QAction* a : {main.mnuCrop, main.mnuResize, main.mnuRotate90, main.mnuRotate270, main.mnuUnwrap})
            QVERIFY(a->isEnabled());
        QCOMPARE(main.mnuSharpen->isEnabled(), adjust);
        QCOMPARE(main.mnuBrightness->isEnabled(), adjust);
        QCOMPARE(main.mnuComp16->isEnabled(), compress);
        main.mnuView_Click();
        QVERIFY(main.mnuHistogram->isEnabled());
        QVERIFY(!main.mnuCompareHisto->isEnabled());  // one comparable window is not enough
        main.mnuFile_Click();
        QVERIFY(main.mnuImageProperties->isEnabled());
        closeAll(main);
    }

    void withoutAnImageEachCommandRefuses() {
        frmMain main;
        struct Case {
            void (frmMain::*command)();
            const char* text;
            const char* title;
        };
        const Case cases[] = {
            {&frmMain::mnuComp16_Click, "There is no opened image.", "Note"},
            {&frmMain::mnuCrop_Click, "There is no image to crop.", "Velumetric Information"},
            {&frmMain::mnuResize_Click, "There is no image to resize.", "Velumetric Information"},
            {&frmMain::mnuRotate90_Click, "There is no image to rotate.", "Velumetric Information"},
            {&frmMain::mnuUnwrap_Click, "There is no image to unwrap.", "Velumetric Pro"},
            {&frmMain::mnuBrightness_Click, "There is no opened image.", "Velumetric Information"},
            {&frmMain::mnuSharpen_Click, "There is no image to sharpen.", "Velumetric Information"},
            {&frmMain::mnuHistogram_Click, "An image file is needed to show the histograms.",
             "Velumetric Information"},
            {&frmMain::mnuHistHDR_Click, "An image files is needed to show the histograms.",
             "Velumetric Information"},
            {&frmMain::mnuCompareHisto_Click, "Image files are needed to compare histograms.",
             "Velumetric Information"},
            {&frmMain::mnuImageProperties_Click, "There is no image.", "Velumetric Information"},
        };
        for (const Case& c : cases) {
            boxes.shown.clear();
            (main.*c.command)();
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, QString::fromUtf8(c.text));
            QCOMPARE(boxes.shown[0].title, QString::fromUtf8(c.title));
            QCOMPARE(boxes.shown[0].icon, MsgIcon::Information);
        }
        // With the start overview active among other windows, nothing at all happens.
        Form1* image = openImage(main, 20, 10, 3, 8);
        const std::vector<uint8_t> before = image->SrcImage;
        addChild(main, new TestForm(QStringLiteral("frmFirstScreen")));
        boxes.shown.clear();
        for (const Case& c : cases) (main.*c.command)();
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(modal.shownNames.isEmpty());
        QVERIFY(image->SrcImage == before);
        closeAll(main);
    }

    void compressionOnlyTakesSixteenBitImages() {
        frmMain main;
        Form1* image = openImage(main, 20, 10, 3, 8);
        main.mnuComp16_Click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 QStringLiteral(
                     "The 48-bit Compression tool works only with tif files having 16-bit per sample."));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
        QCOMPARE(image->bps, int16_t(8));
        QVERIFY(modal.shownNames.isEmpty());
        closeAll(main);
    }

    void compressionMakesAnEightBitResult() {
        frmMain main;
        Form1* image = openImage(main, 30, 20, 3, 16);
        const std::vector<uint8_t> source = image->SrcImage;
        modal.onShow("Form16", [](QDialog& d) { static_cast<Form16&>(d).btnOK_Click(); });
        main.mnuComp16_Click();
        QCOMPARE(image->bps, int16_t(8));
        QCOMPARE(image->isResult, int16_t(4));
        QCOMPARE(image->rowStride, 92);
        QCOMPARE(image->windowTitle(), QStringLiteral("bild.tif  - 48-bit Kompression"));
        std::vector<uint8_t> expected(size_t(92) * 20);
        comp16(5, 30, 20, 92, 3, reinterpret_cast<const uint16_t*>(source.data()), expected.data());
        QVERIFY(image->SrcImage == expected);
        QVERIFY(image->DejaSauve);  // the tools leave the saved flag alone
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void rotationTurnsPixelsAndSizes_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("spp");
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("stride");
        QTest::newRow("8-bit RGB") << 30 << 20 << 3 << 8 << 60;
        QTest::newRow("grey 5 x 3") << 5 << 3 << 1 << 8 << 4;
        QTest::newRow("16-bit RGB") << 7 << 9 << 3 << 16 << 28;
    }
    void rotationTurnsPixelsAndSizes() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, spp);
        QFETCH(int, bps);
        QFETCH(int, stride);
        frmMain main;
        Form1* image = openImage(main, w, h, int16_t(spp), int16_t(bps));
        const std::vector<uint8_t> before = image->SrcImage;
        const int32_t strideBefore = image->rowStride;
        main.mnuRotate90_Click();
        QCOMPARE(image->iMax, h);
        QCOMPARE(image->jMax, w);
        QCOMPARE(image->rowStride, stride);
        // Clockwise: the old bottom-left pixel is now the top-left one.
        const size_t bytes = size_t(bps / 8);
        QCOMPARE(image->SrcImage[0], before[size_t(h - 1) * strideBefore * bytes + (bps == 16 ? 1 : 0)]);
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(h, w));
        main.mnuRotate270_Click();
        QCOMPARE(image->iMax, w);
        QCOMPARE(image->rowStride, strideBefore);
        QVERIFY(image->SrcImage == before);
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void rotatingALargeImageFitsItsWindowToTheScreen() {
        frmMain main;
        Form1* image = openImage(main, 600, 1500, 1, 8);
        main.mnuRotate270_Click();
        // 1600 x 1000 screen: at most 1067 x 667 pixels; 1500 x 600 becomes 1067 x 427.
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(1067, 427));
        QCOMPARE(image->parentWidget()->size(), QSize(1067 + 25, 427 + 45));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void rotatingAnHdrImageKeepsItsStatistics() {
        frmMain main;
        frmHDRI* hdr = openHdr(main, 40, 30);
        const std::vector<uint8_t> before = hdr->pDecompData;
        const float pixMax = hdr->pixMax;
        main.mnuRotate90_Click();
        QCOMPARE(hdr->iMax, 30);
        QCOMPARE(hdr->jMax, 40);
        QCOMPARE(hdr->rowStride, 92);
        QCOMPARE(hdtest_channel(hdr, 29, 0), hdrtest::channel(before, 40, 0, 0, 0));
        QCOMPARE(hdr->pixMax, pixMax);
        QCOMPARE(hdr->ResImage.size(), size_t(92) * 40);
        main.mnuRotate270_Click();
        QVERIFY(hdr->pDecompData == before);
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void geometryToolsCarryTheUndoCopyAlong() {
        frmMain main;
        // An aligned window: the pixels before the alignment are kept for the undo.
        Form1* image = openImage(main, 12, 8, 3, 8);
        image->PrevSrcImage = image->SrcImage;
        for (uint8_t& v : image->SrcImage) v = uint8_t(255 - v);
        image->isResult = 301;
        main.mnuRotate90_Click();
        QCOMPARE(image->PrevSrcImage.size(), image->SrcImage.size());
        for (size_t i = 0; i < image->SrcImage.size(); ++i)
            if ((i % size_t(image->rowStride)) < size_t(3 * image->iMax))
                QCOMPARE(int(image->PrevSrcImage[i]), 255 - image->SrcImage[i]);
        QCOMPARE(image->isResult, int16_t(301));

        // A tone-mapped HDR window keeps its HDR image for the undo: it turns too.
        frmHDRI* hdr = openHdr(main, 20, 10);
        const std::vector<uint8_t> rgbe = hdr->pDecompData;
        hdr->bps = 8;
        hdr->isResult = 5;
        main.mnuRotate90_Click();
        QCOMPARE(QSize(hdr->iMax, hdr->jMax), QSize(10, 20));
        std::vector<uint8_t> turned(rgbe.size());
        rot_hdr(90, 20, 10, rgbe.data(), turned.data());
        QVERIFY(hdr->pDecompData == turned);
        QCOMPARE(hdr->ResImage.size(), size_t(hdr->rowStride) * 20);
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void resizeAndUnwrapCarryTheUndoCopyAlong() {
        frmMain main;
        // A tone-mapped 16-bit source: its 16-bit pixels before tone mapping are kept.
        Form1* image = openImage(main, 40, 20, 3, 16);
        const std::vector<uint8_t> original = image->SrcImage;
        image->PrevSrcImage = original;
        image->SrcImage.resize(original.size() / 2);
        image->bps = 8;
        image->isResult = 5;
        modal.onShow("Form12", [](QDialog& d) {
            auto& dialog = static_cast<Form12&>(d);
            dialog.Text1[0]->setText(QStringLiteral("20"));
            dialog.btnOK_Click();
        });
        main.mnuResize_Click();
        QCOMPARE(QSize(image->iMax, image->jMax), QSize(20, 10));
        std::vector<uint8_t> expected(size_t(2) * 60 * 10);
        downsample(40, 20, 120, 20, 10, 60, 3, 16, original.data(), expected.data());
        QVERIFY(image->PrevSrcImage == expected);
        QCOMPARE(image->isResult, int16_t(5));

        // A copy that no longer matches the image cannot follow: the undo goes with it.
        image->PrevSrcImage.assign(7, 0);
        modal.onShow("frmUnwrap", [](QDialog& d) { static_cast<frmUnwrap&>(d).btnOK_Click(); });
        main.mnuUnwrap_Click();
        QCOMPARE(image->iMax, 40);
        QVERIFY(image->PrevSrcImage.empty());
        QCOMPARE(image->isResult, int16_t(0));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void unwrapOfHdrRemeasuresAndCancelLeavesItAlone() {
        frmMain main;
        frmHDRI* hdr = openHdr(main, 30, 30);
        const std::vector<uint8_t> ball = hdr->pDecompData;
        modal.onShow("frmUnwrap", [](QDialog& d) { static_cast<frmUnwrap&>(d).btnCancel_Click(); });
        main.mnuUnwrap_Click();
        QVERIFY(hdr->pDecompData == ball);
        modal.onShow("frmUnwrap", [](QDialog& d) {
            auto& dialog = static_cast<frmUnwrap&>(d);
            dialog.opt2Bicubic->setChecked(true);
            dialog.btnOK_Click();
        });
        main.mnuUnwrap_Click();
        QCOMPARE(QSize(hdr->iMax, hdr->jMax), QSize(60, 30));
        QCOMPARE(hdr->rowStride, 180);
        std::vector<uint8_t> expected(size_t(60) * 30 * 4);
        remap_hdr(2, 30, 30, ball.data(), expected.data());
        QVERIFY(hdr->pDecompData == expected);
        float stats[3] = {};
        hdrMinMax(60, 30, expected.data(), stats);
        QCOMPARE(hdr->pixMoy, stats[2]);
        QCOMPARE(hdr->ResImage.size(), size_t(180) * 30);
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void cropNeedsARectangle() {
        frmMain main;
        Form1* image = openImage(main, 60, 40, 3, 8);
        main.mnuCrop_Click();
        QCOMPARE(boxes.shown.size(), 1);  // the window's own note
        QCOMPARE(image->iMax, 60);
        image->Picture1_MouseDown(1, 2, 10, 5);
        image->Picture1_MouseMove(1, 2, 30, 25);
        image->Picture1_MouseUp(1, 2, 30, 25);
        main.mnuCrop_Click();
        QCOMPARE(QSize(image->iMax, image->jMax), QSize(20, 20));
        QCOMPARE(int(image->SrcImage[0]), int(sample8(10, 5, 0)));
        QCOMPARE(boxes.shown.size(), 1);
        closeAll(main);
    }

    void resizeScalesImageAndDisplay() {
        frmMain main;
        Form1* image = openImage(main, 200, 120, 3, 8);
        image->wImage = 1001;  // shown at 1001 x 601: half of it rounds to 500 x 300
        image->hImage = 601;
        modal.onShow("Form12", [](QDialog& d) {
            auto& dialog = static_cast<Form12&>(d);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Skalieren - bild.tif "));
            dialog.Text1[0]->setText(QStringLiteral("100"));
            dialog.btnOK_Click();
        });
        main.mnuResize_Click();
        QCOMPARE(image->iMax, 100);
        QCOMPARE(image->jMax, 60);
        QCOMPARE(image->rowStride, 300);
        QCOMPARE(image->SrcImage.size(), size_t(300) * 60);
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(500, 300));
        QCOMPARE(image->windowTitle(), QStringLiteral("bild.tif  - skaliert"));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void resizeOfHdrRemeasuresAndCancelChangesNothing() {
        frmMain main;
        frmHDRI* hdr = openHdr(main, 64, 40);
        const std::vector<uint8_t> before = hdr->pDecompData;
        modal.onShow("Form12", [](QDialog& d) { static_cast<Form12&>(d).btnCancel_Click(); });
        main.mnuResize_Click();
        QVERIFY(hdr->pDecompData == before);
        QCOMPARE(hdr->iMax, 64);

        modal.onShow("Form12", [](QDialog& d) {
            auto& dialog = static_cast<Form12&>(d);
            dialog.Text1[0]->setText(QStringLiteral("32"));
            dialog.btnOK_Click();
        });
        main.mnuResize_Click();
        QCOMPARE(QSize(hdr->iMax, hdr->jMax), QSize(32, 20));
        QCOMPARE(hdr->rowStride, 96);
        QCOMPARE(hdr->pDecompData.size(), size_t(32) * 20 * 4);
        float stats[3] = {};
        hdrMinMax(32, 20, hdr->pDecompData.data(), stats);
        QCOMPARE(hdr->pixMax, stats[1]);
        QCOMPARE(hdr->ResImage.size(), size_t(96) * 20);
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void unwrapDoublesTheWidth() {
        frmMain main;
        Form1* image = openImage(main, 100, 100, 3, 8);
        const std::vector<uint8_t> ball = image->SrcImage;
        modal.onShow("frmUnwrap", [](QDialog& d) {
            auto& dialog = static_cast<frmUnwrap&>(d);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Unwrap - bild.tif "));
            dialog.opt0NN->setChecked(true);
            dialog.btnOK_Click();
        });
        main.mnuUnwrap_Click();
        QCOMPARE(image->iMax, 200);
        QCOMPARE(image->jMax, 100);
        QCOMPARE(image->rowStride, 600);
        std::vector<uint8_t> expected(size_t(600) * 100);
        remap_ldr(0, 8, 100, 100, 300, 600, 3, ball.data(), expected.data());
        QVERIFY(image->SrcImage == expected);
        // The doubled display (200 x 100) is shown at two thirds.
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(133, 67));
        QCOMPARE(image->parentWidget()->size(), QSize(133 + 25, 67 + 45));
        QCOMPARE(image->windowTitle(), QStringLiteral("bild.tif | 100% | "));  // the caption stays
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void brightnessAndSharpenChangeThePixels() {
        frmMain main;
        Form1* image = openImage(main, 40, 30, 3, 8);
        const std::vector<uint8_t> source = image->SrcImage;
        modal.onShow("Form13", [](QDialog& d) {
            auto& dialog = static_cast<Form13&>(d);
            dialog.sldBrightness->setValue(20);
            dialog.btnOK_Click();
        });
        main.mnuBrightness_Click();
        std::vector<uint8_t> expected = source;
        lumcontr(0.0f, 20, 8, 40, 30, 120, 3, expected.data());
        QVERIFY(image->SrcImage == expected);

        main.mnuSharpen_Click();
        std::vector<uint8_t> sharpened(expected.size());
        sharpen(0.12f, 40, 30, 120, 3, expected.data(), sharpened.data());
        QVERIFY(image->SrcImage == sharpened);
        QCOMPARE(image->isResult, int16_t(0));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void sharpenLeavesGreyAndUniformImagesAlone() {
        frmMain main;
        Form1* grey = openImage(main, 9, 7, 1, 8);
        const std::vector<uint8_t> before = grey->SrcImage;
        main.mnuSharpen_Click();
        QVERIFY(grey->SrcImage == before);

        // A uniform 16-bit image keeps its border: no bright frame.
        Form1* flat = openImage(main, 9, 7, 3, 16);
        auto* samples = reinterpret_cast<uint16_t*>(flat->SrcImage.data());
        std::fill(samples, samples + flat->SrcImage.size() / 2, uint16_t(1000));
        main.mnuSharpen_Click();
        samples = reinterpret_cast<uint16_t*>(flat->SrcImage.data());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 27; ++x) QCOMPARE(int(samples[y * flat->rowStride + x]), 1000);
        closeAll(main);
    }

    void histogramCommandsHandOverTheActiveImage() {
        frmMain main;
        Form1* sixteen = openImage(main, 20, 10, 3, 16);
        main.mnuHistHDR_Click();
        Form17& hdrHistogram = SharedForms::get<Form17>();
        QCOMPARE(hdrHistogram.windowTitle(), QStringLiteral("bild.tif  -  16-bit Helligkeitshistogramm"));
        QVERIFY(hdrHistogram.activeImage == sixteen->SrcImage);
        QVERIFY(!hdrHistogram.cmbPerc0->isEnabled());

        main.mnuHistogram_Click();
        QCOMPARE(SharedForms::get<frmHistogram>().windowTitle(),
                 QStringLiteral("bild.tif  - Helligkeits- & Farbhistogramme"));

        openImage(main, 20, 10, 3, 8, QStringLiteral("zwei.tif"));
        boxes.shown.clear();
        main.mnuHistHDR_Click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("This feature works only with HDR images."));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));

        frmHDRI* hdr = openHdr(main, 40, 30);
        main.mnuHistHDR_Click();
        QVERIFY(hdrHistogram.pHisto32 == hdr->pHisto32);
        QVERIFY(hdrHistogram.cmbPerc0->isEnabled());
        QCOMPARE(hdrHistogram.lblVal[2]->text(), vm::tools::FormateVal(hdr->pixMin));
        QCOMPARE(modal.shownNames, QStringList({"Form17", "frmHistogram", "Form17"}));
        closeAll(main);
    }

    void comparisonListsTheOtherComparableWindows() {
        frmMain main;
        Form1* first = openImage(main, 20, 10, 3, 8, QStringLiteral("eins.tif"));
        openHdr(main, 40, 30);  // a plain HDR window is not comparable
        Form1* second = openImage(main, 20, 10, 1, 16, QStringLiteral("zwei.tif"));
        std::fill(second->SrcImage.begin(), second->SrcImage.end(), uint8_t(0x80));
        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
        modal.onShow("Form7", [](QDialog& d) {
            auto& w = static_cast<Form7&>(d);
            QCOMPARE(w.lblHisto1->text(), QStringLiteral("eins.tif "));
            QCOMPARE(w.Combo1->count(), 1);
            QCOMPARE(w.Combo1->currentText(), QStringLiteral("zwei.tif "));
            w.btnShow_Click();
            // 0x8080 everywhere: luminance bin 128, shown on the 16-bit scale.
            QCOMPARE(w.lblMean2->text(), QStringLiteral("32768"));
            QCOMPARE(w.lblMedian2->text(), QString::number(129 * 256));
            w.Combo1->setEditText(QStringLiteral("szene.hdr "));
            w.btnShow_Click();  // not comparable: the drawing stays
            QCOMPARE(w.lblMean2->text(), QStringLiteral("32768"));
        });
        main.mnuCompareHisto_Click();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(modal.shownNames, QStringList({"Form7"}));
        closeAll(main);
    }

    void propertiesOfResultsShowNoExposure() {
        frmMain main;
        Form1* image = openImage(main, 20, 10, 3, 8);
        image->exif[0] = 1;
        image->exif[1] = 60;
        main.mnuImageProperties_Click();
        Form15& w = SharedForms::get<Form15>();
        QCOMPARE(w.lblExposure->text(), QStringLiteral("1/60 sec."));
        image->isResult = 301;
        main.mnuImageProperties_Click();
        QCOMPARE(w.lblExposure->text(), QStringLiteral("-"));
        openHdr(main, 40, 30);
        main.mnuImageProperties_Click();
        QCOMPARE(w.lblDepth->text(), QStringLiteral("96"));
        QVERIFY(w.lblDR->text().endsWith(QStringLiteral(":1")));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

private:
    static double hdtest_channel(const frmHDRI* hdr, int x, int y) {
        return hdrtest::channel(hdr->pDecompData, hdr->iMax, x, y, 0);
    }
};

QTEST_MAIN(ToolCommandsTest)
#include "tool_commands_test.moc"
