// The Werkzeuge, histogram and properties commands of the main window on
// real image windows: enabling by window kind, refusals, and what each tool
// leaves in the window's pixels, geometry, caption and kind.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <iterator>

#include "../fixture_files.h"
#include "../hdr_test_files.h"
#include "../hdr_test_window.h"
#include "../image_files_double.h"
#include "../picture_commands.h"
#include "../test_windows.h"
#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "align/source_windows.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/result_window.h"
#include "frame/helpers.h"
#include "hang_guard.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"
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
using vm::platform::MsgAnswer;
using vm::platform::MsgIcon;
using vm::platform::SharedForms;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

// A pattern that depends on position, so that a pixel moved to the wrong place shows in the
// comparisons. For x=10, y=5 and c=0 it gives 70 + 65 = 135. The mask keeps every value within one
// byte, and channels of the same pixel differ by 71 apart from wrap-around.
uint8_t sample8(int x, int y, int c) {
    return uint8_t((x * 7 + y * 13 + c * 71) & 0xFF);
}

// An 8/16-bit window of the main window as File > Open leaves it.
Form1* openImage(frmMain& main, int32_t w, int32_t h, int16_t spp, int16_t bps,
                 const QString& name = QStringLiteral("bild.tif")) {
    // The fill callback is set before ImportFromTiff runs and stays in place until openImage
    // returns. It captures w, h, spp and bps by value, so it does not depend on the caller's
    // variables.
    RecordingImageFiles files;
    // The index counts samples, not bytes. For 16 bits the same index addresses uint16_t elements,
    // so the stride handed in must be a count of samples per row, not bytes.
    files.fill = [=](uint8_t* buffer, int32_t stride) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < spp; ++c) {
                    // The arithmetic is done in size_t before multiplying, so that large pictures
                    // such as the 3000 x 2000 rows of the crop table cannot overflow int.
                    const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                    // For 16 bits the 8-bit value is multiplied by 257, which spreads 0..255 over
                    // 0..65535 and puts the same value in both bytes: 135 x 257 = 34695 = 0x8787.
                    // Because of this, a test may read either byte of a sample and get the pattern
                    // value.
                    if (bps == 8)
                        buffer[i] = sample8(x, y, c);
                    else
                        reinterpret_cast<uint16_t*>(buffer)[i] = uint16_t(sample8(x, y, c) * 257);
                }
    };
    // The window is imported and added to the main window before ZoomImage draws it at 100 %. The
    // caption is set afterwards, so it has the exact form that kTitle and the expected titles
    // start from.
    auto* form = new Form1;
    form->ImportFromTiff(QStringLiteral("/images/") + name, w, h, spp, bps);
    addChild(main, form);
    form->ZoomImage(1, w, h);
    form->setWindowTitle(name + QStringLiteral(" | 100% | "));
    // The window counts as saved, as after File > Open. Only a step that clears DejaSauve makes it
    // ask before closing, which stepsLeaveTheLibrarysResult and aChangedPictureAsksBeforeClosing
    // check.
    form->DejaSauve = true;
    return form;
}

// An LdrImage's layout, for the library calls of the expected results.
struct Layout {
    // stride is the window's rowStride as opened, in samples per row. The lambdas hand it to the
    // library unchanged.
    int32_t w, h, stride;
    int16_t spp, bps;
};

// One tool step on an 8/16-bit window: the command, the dialog's part, and
// what the window holds afterwards.
struct ToolStep {
    // Doubles as the QtTest row name.
    const char* name;
    int32_t w, h;
    int16_t spp, bps;
    // Called as (main.*t.command)() on a fresh main window whose only child is the opened image.
    void (frmMain::*command)();
    const char* dialog;  // nullptr: the step has none
    // Given to ScriptedModal::onShow under the dialog's name. It sets the controls and presses OK
    // on the dialog the command shows.
    std::function<void(QDialog&)> act;
    // What the window must hold afterwards: newSize is compared with iMax x jMax, newStride with
    // rowStride, newBps with bps, kind with isResult and title with the caption.
    QSize newSize;
    int32_t newStride;
    int16_t newBps, kind;
    const char* title;
    // Builds the expected bytes from the layout and pixels before the step, through the same
    // library call the command is checked against.
    std::function<std::vector<uint8_t>(const Layout& old, const std::vector<uint8_t>& before)> expected;
};

// The caption openImage leaves, with a single space before the zoom. Steps that keep the drawing
// at its size keep this caption unchanged.
const char* const kTitle = "bild.tif | 100% | ";
// A step that draws the picture at a new size names the zoom it is shown at.
const char* const kShownWhole = "bild.tif |  100% | ";

// Each newStride is the new width in samples rounded up to a multiple of four: 30 x 3 = 90 becomes
// 92, 45 becomes 48, 9 x 3 = 27 becomes 28, and 61 x 3 = 183 becomes 184. The compression rows
// also drop to 8 bits and mark the window with kind 4.
const ToolStep kToolSteps[] = {
    {"compression, default shadows", 30, 20, 3, 16, &frmMain::mnuComp16_Click, "Form16",
     [](QDialog& d) { static_cast<Form16&>(d).btnOK_Click(); }, QSize(30, 20), 92, 8, 4,
     "bild.tif  - 48-bit Kompression",
     [](const Layout& o, const std::vector<uint8_t>& before) {
         // The 8-bit result keeps the sample stride of the 16-bit input, 92 for 30 x 3, so stride
         // x h bytes hold it. Shadow value 5 is what the step leaves untouched in the dialog.
         std::vector<uint8_t> out(size_t(o.stride) * o.h);
         comp16(5, o.w, o.h, o.stride, o.spp, reinterpret_cast<const uint16_t*>(before.data()), out.data());
         return out;
     }},
    {"compression, grey, many bands", 45, 101, 1, 16, &frmMain::mnuComp16_Click, "Form16",
     [](QDialog& d) {
         auto& dialog = static_cast<Form16&>(d);
         // The slider value reaches the library as it is: 9 here, and 9 in the expected comp16
         // call.
         dialog.sldShadow->setValue(9);
         dialog.btnOK_Click();
     },
     QSize(45, 101), 48, 8, 4, "bild.tif  - 48-bit Kompression",
     [](const Layout& o, const std::vector<uint8_t>& before) {
         std::vector<uint8_t> out(size_t(o.stride) * o.h);
         comp16(9, o.w, o.h, o.stride, o.spp, reinterpret_cast<const uint16_t*>(before.data()), out.data());
         return out;
     }},
    {"brightness, 8-bit", 40, 30, 3, 8, &frmMain::mnuBrightness_Click, "Form13",
     [](QDialog& d) {
         auto& dialog = static_cast<Form13&>(d);
         // Only brightness moves, so the expected call passes contrast 0.0f and brightness 20.
         dialog.sldBrightness->setValue(20);
         dialog.btnOK_Click();
     },
     QSize(40, 30), 120, 8, 0, kTitle,
     [](const Layout& o, const std::vector<uint8_t>& before) {
         // lumcontr changes its buffer in place, so the expected result starts as a copy of the
         // pixels before.
         std::vector<uint8_t> out = before;
         lumcontr(0.0f, 20, 8, o.w, o.h, o.stride, o.spp, out.data());
         return out;
     }},
    {"brightness and contrast, 16-bit, many bands", 23, 77, 3, 16, &frmMain::mnuBrightness_Click, "Form13",
     [](QDialog& d) {
         auto& dialog = static_cast<Form13&>(d);
         dialog.sldBrightness->setValue(-30);
         // A contrast slider at 7 stands for 7 x 0.04 = 0.28 in the expected lumcontr call.
         dialog.sldContrast->setValue(7);
         dialog.btnOK_Click();
     },
     QSize(23, 77), 72, 16, 0, kTitle,
     [](const Layout& o, const std::vector<uint8_t>& before) {
         std::vector<uint8_t> out = before;
         lumcontr(7 * 0.04f, -30, 16, o.w, o.h, o.stride, o.spp, out.data());
         return out;
     }},
    {"sharpen, 8-bit",
     40,
     30,
     3,
     8,
     &frmMain::mnuSharpen_Click,
     nullptr,
     {},
     QSize(40, 30),
     120,
     8,
     0,
     kTitle,
     [](const Layout& o, const std::vector<uint8_t>& before) {
         // Sharpening writes into a separate buffer of the same size. It has no dialog, and 0.12
         // is the strength the expected call uses.
         std::vector<uint8_t> out(before.size());
         sharpen(0.12f, o.w, o.h, o.stride, o.spp, before.data(), out.data());
         return out;
     }},
    {"sharpen, 16-bit, many bands",
     19,
     83,
     3,
     16,
     &frmMain::mnuSharpen_Click,
     nullptr,
     {},
     QSize(19, 83),
     60,
     16,
     0,
     kTitle,
     [](const Layout& o, const std::vector<uint8_t>& before) {
         std::vector<uint8_t> out(before.size());
         // The 16-bit variant takes uint16_t views of the same byte vectors. The output buffer is
         // sized in bytes like the input.
         sharp16(0.12f, o.w, o.h, o.stride, o.spp, reinterpret_cast<const uint16_t*>(before.data()),
                 reinterpret_cast<uint16_t*>(out.data()));
         return out;
     }},
    {"turn clockwise, many bands",
     70,
     9,
     3,
     8,
     &frmMain::mnuRotate90_Click,
     nullptr,
     {},
     QSize(9, 70),
     28,
     8,
     0,
     kShownWhole,
     [](const Layout& o, const std::vector<uint8_t>& before) {
         // Turning 70 x 9 gives rows of 9 pixels: 27 samples padded to 28, and there are 70 of
         // them, so 28 x o.w bytes. rot_ldr gets both the old stride and the new one.
         std::vector<uint8_t> out(size_t(28) * o.w);
         rot_ldr(90, 8, o.w, o.h, o.stride, o.spp, 28, before.data(), out.data());
         return out;
     }},
    {"turn anticlockwise, 16-bit, many bands",
     53,
     6,
     1,
     16,
     &frmMain::mnuRotate270_Click,
     nullptr,
     {},
     QSize(6, 53),
     8,
     16,
     0,
     kShownWhole,
     [](const Layout& o, const std::vector<uint8_t>& before) {
         // 53 x 6 grey at 16 bits turned anticlockwise: each new row has 6 samples padded to 8,
         // there are 53 rows, and each sample takes two bytes, so 2 x 8 x 53 = 848 bytes.
         std::vector<uint8_t> out(size_t(2) * 8 * o.w);
         rot_ldr(270, 16, o.w, o.h, o.stride, o.spp, 8, before.data(), out.data());
         return out;
     }},
    {"resize, 16-bit, many bands", 90, 150, 3, 16, &frmMain::mnuResize_Click, "Form12",
     [](QDialog& d) {
         auto& dialog = static_cast<Form12&>(d);
         // Only the width is typed. The expected height follows the aspect ratio: 150 x 61 / 90 =
         // 101.7, and the row expects 101.
         dialog.Text1[0]->setText(QStringLiteral("61"));
         dialog.btnOK_Click();
     },
     QSize(61, 101), 184, 16, 0, "bild.tif  - skaliert|  100% | ",
     [](const Layout& o, const std::vector<uint8_t>& before) {
         // 101 rows of 184 samples at two bytes each. downsample gets the old and new sizes and
         // strides, the samples per pixel and the depth.
         std::vector<uint8_t> out(size_t(2) * 184 * 101);
         downsample(o.w, o.h, o.stride, 61, 101, 184, o.spp, 16, before.data(), out.data());
         return out;
     }},
    {"unwrap, bilinear, many bands", 50, 50, 3, 16, &frmMain::mnuUnwrap_Click, "frmUnwrap",
     [](QDialog& d) { static_cast<frmUnwrap&>(d).btnOK_Click(); }, QSize(100, 50), 300, 16, 0,
     "bild.tif |  67% | ",
     [](const Layout& o, const std::vector<uint8_t>& before) {
         // Unwrapping doubles the width, 50 to 100 pixels or 300 samples, and keeps the height.
         // Mode 1 is what OK uses with the dialog untouched, as the row's name says bilinear. The
         // nearest-neighbour and bicubic tests below pass 0 and 2.
         std::vector<uint8_t> out(size_t(2) * 300 * o.h);
         remap_ldr(1, 16, o.w, o.h, o.stride, 300, o.spp, before.data(), out.data());
         return out;
     }},
};

// The HDR window holds the RGBE pixels from makeRgbe. Its caption gets the same "| 100% | " ending
// as openImage's.
frmHDRI* openHdr(frmMain& main, int32_t w, int32_t h) {
    frmHDRI* window = hdrtest::addHdrWindow(main, w, h, hdrtest::makeRgbe(w, h));
    window->setWindowTitle(QStringLiteral("szene.hdr | 100% | "));
    return window;
}

// The zoom a caption names ("name |  36% | "), or -1 when it names none.
int namedZoom(const QString& caption) {
    // The pattern is compiled once. " +" accepts one or more spaces, so both "bild.tif | 100% | "
    // and "bild.tif |  36% | " give a number. The end anchor makes a caption such as "szene.hdr
    // _tonemapped" give -1.
    static const QRegularExpression zoom(QStringLiteral("\\| +(\\d+)% \\| $"));
    const QRegularExpressionMatch m = zoom.match(caption);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The zoom at which the window's picture is drawn, read from the picture.
int drawnZoom(const ImageWindow& window) {
    // The percentage of the image width that the picture is drawn at. A picture drawn 1067 wide of
    // 3000 pixels gives 35.57 before rounding, the 36 % the crop table names.
    return Module2::RoundEven(100.0 * window.Picture1->pictureSize().width() / window.iMax);
}

// The kinds of window a step may change, shown in the main window.
ImageWindow* openWindowOfKind(frmMain& main, const QString& kind, QSize image) {
    // The "image" kind is a grey 8-bit photograph. Any kind not named below, such as "HDR", falls
    // through to a plain HDR window.
    if (kind == "image") return openImage(main, image.width(), image.height(), 1, 8);
    if (kind == "Average") {
        openImage(main, image.width(), image.height(), 3, 8, QStringLiteral("eins.tif"));
        openImage(main, image.width(), image.height(), 3, 8, QStringLiteral("zwei.tif"));
        // Averaging two open images of the same size makes a new window, taken as the last child.
        main.mnuAverage_Click();
        return lastWindow<ImageWindow>(main);
    }
    frmHDRI* hdr = openHdr(main, image.width(), image.height());
    if (kind == "tone-mapped") {
        hdr->bps = 8;  // its full-size rendering stands for the result
        // Kind 5 is the tone-mapped mark, the same value the enabling table uses for its
        // tone-mapped row.
        hdr->isResult = 5;
        hdr->setWindowTitle(QStringLiteral("szene.hdr _tonemapped"));
    }
    return hdr;
}

}  // namespace

class ToolCommandsTest : public QObject {
    Q_OBJECT

    FixedScreen screen{QSize(1600, 1000)};
    // These two record every message box and dialog shown during the tests. They live as long as
    // the test object, so init empties their records before each test function and data row.
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;

private slots:
    // Fixes the default locale, so that locale-dependent number and text formatting compared by
    // the tests does not vary with the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The forms SharedForms hands out (Form15, Form17 and frmHistogram here) outlive single tests.
    // They are destroyed once, after the last test.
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
        QTest::addColumn<bool>("histograms");  // the 8-bit histograms
        // Columns after the kind: whether sharpen and brightness are enabled, whether 48-bit
        // compression is enabled, and whether the 8-bit histogram is enabled. A plain 32-bit HDR
        // window gets none of the three, and a tone-mapped one with 16 bits gets all of them.
        QTest::newRow("8-bit image") << "Form1" << 8 << 0 << true << false << true;
        QTest::newRow("16-bit image") << "Form1" << 16 << 0 << true << true << true;
        QTest::newRow("HDR image") << "frmHDRI" << 32 << 0 << false << false << false;
        QTest::newRow("tone-mapped HDR, 16 bits") << "frmHDRI" << 16 << 5 << true << true << true;
        QTest::newRow("blend result") << "Form2" << 8 << 1 << true << false << true;
    }
    void enablingFollowsTheWindowKind() {
        QFETCH(QString, name);
        QFETCH(int, bps);
        QFETCH(int, kind);
        QFETCH(bool, adjust);
        QFETCH(bool, compress);
        QFETCH(bool, histograms);
        frmMain main;
        // The only child is a TestDocument carrying the row's window name, depth and kind, so
        // enabling depends on nothing else.
        addChild(main, new TestDocument(name, int16_t(bps), int16_t(kind)));
        // Each menu's click handler is run before its items are read, since the items are checked
        // right after that handler updates them.
        main.mnuTools_Click();
        // The geometry tools are enabled for every kind in the table.
        for (QAction* a : {main.mnuCrop, main.mnuResize, main.mnuRotate90, main.mnuRotate270, main.mnuUnwrap})
            QVERIFY(a->isEnabled());
        QCOMPARE(main.mnuSharpen->isEnabled(), adjust);
        QCOMPARE(main.mnuBrightness->isEnabled(), adjust);
        QCOMPARE(main.mnuComp16->isEnabled(), compress);
        main.mnuView_Click();
        QCOMPARE(main.mnuHistogram->isEnabled(), histograms);
        QVERIFY(!main.mnuCompareHisto->isEnabled());  // one comparable window is not enough
        main.mnuFile_Click();
        QVERIFY(main.mnuImageProperties->isEnabled());
        closeAll(main);
    }

    // An HDR image has no 8-bit picture: with it active, the comparison's key
    // does nothing at all (no error box, no dialog), as its menu offers
    // neither 8-bit histogram command; from an image the same key compares.
    void histogramKeyDoesNothingInAnHdrWindow() {
        frmMain main;
        // The main window must be shown and active for QTest::keySequence to reach its shortcuts.
        // Otherwise the key would be lost and the empty records would prove nothing.
        main.show();
        main.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&main, vmtest::kSignMs),
                 "the main window did not become active");
        // Two comparable images make a comparison possible. The HDR window opened after them is
        // the active one when the key is pressed.
        Form1* image = openImage(main, 20, 10, 3, 8, QStringLiteral("eins.tif"));
        openImage(main, 20, 10, 3, 8, QStringLiteral("zwei.tif"));
        openHdr(main, 40, 30);
        QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_C));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(modal.shownNames.isEmpty());
        QVERIFY(!main.mnuCompareHisto->isEnabled());
        QVERIFY(!main.mnuHistogram->isEnabled());

        // The image is activated through its MDI frame, its parent widget. The same key then opens
        // the comparison dialog and nothing else.
        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(image->parentWidget()));
        QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(modal.shownNames, QStringList({"Form7"}));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void withoutAnImageEachCommandRefuses() {
        frmMain main;
        using Case = picturecommands::NoImageRefusal;
        // Each entry holds a command with the text and title of the box it must show with no image
        // open.
        const auto& cases = picturecommands::kNoImageRefusals;
        for (const Case& c : cases) {
            // Cleared for each command, so each one is held to exactly one box.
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
        // Added after the image, the start overview is the active child, so every command meets it
        // rather than the image.
        addChild(main, new TestForm(QStringLiteral("frmFirstScreen")));
        boxes.shown.clear();
        for (const Case& c : cases) (main.*c.command)();
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(modal.shownNames.isEmpty());
        // The image behind the overview keeps its pixels byte for byte.
        QVERIFY(image->SrcImage == before);
        closeAll(main);
    }

    void compressionOnlyTakesSixteenBitImages() {
        frmMain main;
        Form1* image = openImage(main, 20, 10, 3, 8);
        // An 8-bit image is refused before any dialog opens. Neither its depth nor the modal
        // record change.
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

    // Each step on a window, through its dialog where it has one: the
    // window holds the library's own result on its pixels before, in the
    // new layout. The sizes take several bands of rows, the last one short.
    void stepsLeaveTheLibrarysResult_data() {
        QTest::addColumn<int>("step");
        // One row per table entry, carrying its index. The row names come from the table.
        for (size_t i = 0; i < std::size(kToolSteps); ++i) QTest::newRow(kToolSteps[i].name) << int(i);
    }
    void stepsLeaveTheLibrarysResult() {
        QFETCH(int, step);
        const ToolStep& t = kToolSteps[step];
        frmMain main;
        Form1* image = openImage(main, t.w, t.h, t.spp, t.bps);
        const std::vector<uint8_t> before = image->SrcImage;
        // The old layout takes rowStride from the window as opened, so the expected call sees the
        // same padding the command saw.
        const Layout old{t.w, t.h, image->rowStride, t.spp, t.bps};
        // Only steps with a dialog register an action. The others run straight from the menu
        // command.
        if (t.dialog) modal.onShow(t.dialog, t.act);
        (main.*t.command)();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(QSize(image->iMax, image->jMax), t.newSize);
        QCOMPARE(image->rowStride, t.newStride);
        QCOMPARE(image->bps, t.newBps);
        QCOMPARE(image->isResult, t.kind);
        QCOMPARE(image->windowTitle(), QString::fromUtf8(t.title));
        // The pixels must equal the library's result byte for byte, padding included.
        QVERIFY(image->SrcImage == t.expected(old, before));
        // Any step in the table leaves the window unsaved, though openImage marked it saved.
        QVERIFY2(!image->DejaSauve, "a changed picture must ask before it closes");
        closeAll(main);
    }

    // Every step that changes a window's picture makes the window ask before
    // it closes (Ctrl+W), whatever the window: a photograph as opened, an
    // HDR image opened from its file, a blending result and a tone-mapped
    // window after Speichern unter. Abbrechen keeps it with its picture. A
    // step cancelled in its dialog, or one that leaves the picture as it
    // was, asks nothing.
    void aChangedPictureAsksBeforeClosing_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("changes");
        // Windows, each with the steps that change its picture. Each pair becomes a row expecting
        // the question on closing.
        const struct {
            const char* window;
            std::initializer_list<const char*> steps;
        } changing[] = {
            {"photograph",
             {"Drehen 90", "Drehen 270", "Bildgröße ändern", "Helligkeit & Kontrast", "Scharfzeichnen",
              "Beschneiden", "Unwrap"}},
            {"16-bit photograph", {"48-Bit Kompression", "Drehen 90"}},
            {"HDR file", {"Drehen 90", "Bildgröße ändern", "Beschneiden", "Unwrap"}},
            {"Mittelwert, saved",
             {"Drehen 270", "Bildgröße ändern", "Helligkeit & Kontrast", "Scharfzeichnen", "Beschneiden"}},
            {"tone-mapped, saved", {"Drehen 90", "Helligkeit & Kontrast", "Scharfzeichnen"}},
        };
        // Row names join window and step, such as "photograph: Drehen 90".
        for (const auto& c : changing)
            for (const char* step : c.steps)
                QTest::newRow(qPrintable(QString::fromUtf8(c.window) + ": " + QString::fromUtf8(step)))
                    << QString::fromUtf8(c.window) << QString::fromUtf8(step) << true;
        // An empty step matches none of the branches below, so the photograph is closed untouched.
        QTest::newRow("photograph: none") << "photograph"
                                          << "" << false;
        QTest::newRow("photograph: Bildgröße ändern, cancelled") << "photograph"
                                                                 << "Bildgröße ändern, cancelled" << false;
        QTest::newRow("grey photograph: Scharfzeichnen, which leaves it as it is")
            << "grey photograph"
            << "Scharfzeichnen" << false;
        QTest::newRow("HDR file: Unwrap, cancelled") << "HDR file"
                                                     << "Unwrap, cancelled" << false;
    }
    void aChangedPictureAsksBeforeClosing() {
        QFETCH(QString, window);
        QFETCH(QString, step);
        QFETCH(bool, changes);
        // Answers of its own: a row that fails leaves none behind for the next.
        ScriptedMessageBoxes asked;
        frmMain main;
        // form is the window under test, and pixels points at the buffer its step changes. That
        // buffer differs by kind: SrcImage, ResImage or pDecompData.
        ImageWindow* form = nullptr;
        std::vector<uint8_t>* pixels = nullptr;
        if (window.endsWith(QLatin1String("photograph"))) {
            // Row names choose the format: a name starting "grey" gives one sample per pixel, one
            // starting "16" gives 16 bits, and any other gives 8-bit RGB.
            Form1* image = openImage(main, 40, 30, window.startsWith(QLatin1String("grey")) ? 1 : 3,
                                     window.startsWith(QLatin1String("16")) ? 16 : 8);
            form = image;
            pixels = &image->SrcImage;
        } else if (window == QLatin1String("Mittelwert, saved")) {
            openImage(main, 40, 30, 3, 8, QStringLiteral("eins.tif"));
            openImage(main, 40, 30, 3, 8, QStringLiteral("zwei.tif"));
            main.mnuAverage_Click();
            auto* average = lastWindow<ResultWindow>(main);
            // Without a result picture the later comparison would be empty, so the row stops here.
            QVERIFY(average && !average->ResImage.empty());
            form = average;
            pixels = &average->ResImage;
        } else {
            frmHDRI* hdr = openHdr(main, 40, 30);
            if (window.startsWith(QLatin1String("tone-mapped"))) {
                hdr->bps = 8;  // its full-size rendering stands for the result
                hdr->isResult = 5;
                hdr->setWindowTitle(QStringLiteral("szene.hdr _tonemapped"));
                // A tone-mapped window is checked on its 8-bit rendering. A plain HDR window is
                // checked on its RGBE pixels.
                pixels = &hdr->ResImage;
            } else {
                pixels = &hdr->pDecompData;
            }
            form = hdr;
        }
        form->DejaSauve = true;  // as opened, or just saved
        // The QPointer turns null if the window is deleted. stillOpen also asks the registry, so a
        // window that exists but is no longer loaded counts as closed.
        const QPointer<ImageWindow> closing = form;
        auto stillOpen = [&closing] { return closing && FormRegistry::instance().isLoaded(closing.data()); };

        // Only the resize and unwrap branches read this flag, pressing Cancel instead of OK.
        const bool cancelled = step.endsWith(QLatin1String("cancelled"));
        if (step.startsWith(QStringLiteral("Bildgröße ändern"))) {
            modal.onShow("Form12", [cancelled](QDialog& d) {
                auto& dialog = static_cast<Form12&>(d);
                // 20 of 40 pixels is a real change of size for the 40 x 30 windows used here.
                dialog.Text1[0]->setText(QStringLiteral("20"));
                cancelled ? dialog.btnCancel_Click() : dialog.btnOK_Click();
            });
            main.mnuResize_Click();
        } else if (step.startsWith(QLatin1String("Unwrap"))) {
            modal.onShow("frmUnwrap", [cancelled](QDialog& d) {
                auto& dialog = static_cast<frmUnwrap&>(d);
                cancelled ? dialog.btnCancel_Click() : dialog.btnOK_Click();
            });
            main.mnuUnwrap_Click();
        } else if (step == QLatin1String("Helligkeit & Kontrast")) {
            modal.onShow("Form13", [](QDialog& d) {
                auto& dialog = static_cast<Form13&>(d);
                dialog.sldBrightness->setValue(20);
                dialog.btnOK_Click();
            });
            main.mnuBrightness_Click();
        } else if (step == QLatin1String("48-Bit Kompression")) {
            modal.onShow("Form16", [](QDialog& d) { static_cast<Form16&>(d).btnOK_Click(); });
            main.mnuComp16_Click();
        } else if (step == QLatin1String("Scharfzeichnen")) {
            main.mnuSharpen_Click();
        } else if (step.startsWith(QLatin1String("Drehen"))) {
            step.endsWith(QLatin1String("90")) ? main.mnuRotate90_Click() : main.mnuRotate270_Click();
        } else if (step == QLatin1String("Beschneiden")) {
            // Marks the rectangle from 5,5 to 25,20 with a drag of button 1, since cropping needs
            // a marked rectangle (see cropNeedsARectangle).
            form->Picture1_MouseDown(1, 2, 5, 5);
            form->Picture1_MouseMove(1, 2, 25, 20);
            form->Picture1_MouseUp(1, 2, 25, 20);
            main.mnuCrop_Click();
        }
        // The step itself must raise no box. On failure, the first box's text is the message.
        QVERIFY2(asked.shown.isEmpty(), qPrintable(asked.shown.value(0).text));
        // Kept so that after Abbrechen the pixels can be shown to be exactly as the step left
        // them.
        const std::vector<uint8_t> afterStep = *pixels;

        vm::platform::testing::ScriptedFileDialogs dialogs;  // a save asked for in error is cancelled
        // The answer is queued before the close command, so the question it meets is answered
        // Cancel.
        if (changes) asked.answer(MsgAnswer::Cancel);
        // Closing acts on the active window, so the test first makes sure that is the window under
        // test.
        QCOMPARE(main.ActiveForm(), form);
        main.mnuFileClose_Click();  // Ctrl+W
        // Unchanged rows must close at once without a question. The row ends there.
        if (!changes) {
            QVERIFY2(asked.shown.isEmpty(), "an unchanged picture must close without a question");
            QVERIFY(!stillOpen());
            closeAll(main);
            return;
        }
        QCOMPARE(asked.shown.size(), 1);
        // Only the start of the question is compared, with its Windows line breaks.
        QVERIFY(asked.shown[0].text.startsWith(QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\n")));
        QCOMPARE(asked.shown[0].buttons, vm::platform::MsgButtons::YesNoCancel);
        QVERIFY2(stillOpen(), "Abbrechen must keep the window");
        QVERIFY(*pixels == afterStep);

        // The second close is answered No: the window closes without saving, and the count of
        // questions rises to two.
        asked.answer(MsgAnswer::No);
        main.mnuFileClose_Click();
        QCOMPARE(asked.shown.size(), 2);
        QVERIFY(!stillOpen());
        closeAll(main);
    }

    // Resize and unwrap of an HDR window: Cancel leaves its image alone; OK
    // leaves the library's result, measured anew and shown.
    void hdrStepsRemeasureAndCancelLeavesTheImage_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("newSize");
        QTest::newRow("resize") << "Form12" << QSize(64, 40) << QSize(32, 20);
        QTest::newRow("unwrap, bicubic") << "frmUnwrap" << QSize(30, 30) << QSize(60, 30);
    }
    void hdrStepsRemeasureAndCancelLeavesTheImage() {
        QFETCH(QString, dialog);
        QFETCH(QSize, size);
        QFETCH(QSize, newSize);
        // The dialog name chooses both the command and how the dialog is handled.
        const bool resize = dialog == QLatin1String("Form12");
        frmMain main;
        frmHDRI* hdr = openHdr(main, size.width(), size.height());
        const std::vector<uint8_t> before = hdr->pDecompData;
        auto command = resize ? &frmMain::mnuResize_Click : &frmMain::mnuUnwrap_Click;
        // The first run presses Cancel. Both the RGBE pixels and the size must be as opened.
        modal.onShow(dialog, [resize](QDialog& d) {
            if (resize)
                static_cast<Form12&>(d).btnCancel_Click();
            else
                static_cast<frmUnwrap&>(d).btnCancel_Click();
        });
        (main.*command)();
        QVERIFY(hdr->pDecompData == before);
        QCOMPARE(QSize(hdr->iMax, hdr->jMax), size);

        // The second run presses OK. It captures newSize and resize by reference; both outlive the
        // command, which runs before the function returns.
        modal.onShow(dialog, [&](QDialog& d) {
            if (resize) {
                auto& form = static_cast<Form12&>(d);
                form.Text1[0]->setText(QString::number(newSize.width()));
                form.btnOK_Click();
            } else {
                auto& form = static_cast<frmUnwrap&>(d);
                // Bicubic is chosen, so the expected remap_hdr call passes mode 2.
                form.opt2Bicubic->setChecked(true);
                form.btnOK_Click();
            }
        });
        (main.*command)();
        QCOMPARE(QSize(hdr->iMax, hdr->jMax), newSize);
        // The 8-bit rendering has three samples per pixel: 32 x 3 = 96 and 60 x 3 = 180 are
        // already multiples of four.
        const int32_t stride = Module2::PaddedStride(3, newSize.width());
        QCOMPARE(hdr->rowStride, stride);
        // RGBE takes four bytes per pixel with unpadded rows, which is why downsample gets strides
        // of 0 and a depth of 32 here.
        std::vector<uint8_t> expected(size_t(newSize.width()) * newSize.height() * 4);
        if (resize)
            downsample(size.width(), size.height(), 0, newSize.width(), newSize.height(), 0, 3, 32,
                       before.data(), expected.data());
        else
            remap_hdr(2, size.width(), size.height(), before.data(), expected.data());
        QVERIFY(hdr->pDecompData == expected);
        // hdrMinMax fills minimum, maximum and mean in that order, as they are compared with
        // pixMin, pixMax and pixMoy.
        float stats[3] = {};
        hdrMinMax(newSize.width(), newSize.height(), expected.data(), stats);
        QCOMPARE(hdr->pixMin, stats[0]);
        QCOMPARE(hdr->pixMax, stats[1]);
        QCOMPARE(hdr->pixMoy, stats[2]);
        // The rendering is rebuilt at the new size: stride x height bytes.
        QCOMPARE(hdr->ResImage.size(), size_t(stride) * newSize.height());
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void rotationTurnsPixelsAndSizes_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("spp");
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("stride");
        // The expected stride belongs to the turned image: 20 x 3 = 60, a grey row of 3 padded to
        // 4, and 9 x 3 = 27 padded to 28.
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
        // In samples. For 16 bits it is multiplied by two below to give a byte offset.
        const int32_t strideBefore = image->rowStride;
        main.mnuRotate90_Click();
        QCOMPARE(image->iMax, h);
        QCOMPARE(image->jMax, w);
        QCOMPARE(image->rowStride, stride);
        // Clockwise: the old bottom-left pixel is now the top-left one.
        const size_t bytes = size_t(bps / 8);
        // (h - 1) x strideBefore x bytes is the first byte of the old last row. For 16 bits it
        // reads byte 1, which holds the same value as byte 0 since openImage multiplied by 257.
        QCOMPARE(image->SrcImage[0], before[size_t(h - 1) * strideBefore * bytes + (bps == 16 ? 1 : 0)]);
        // At 100 % the shown size swaps along with the image size.
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(h, w));
        // Turning back anticlockwise must restore the exact pixels and the stride of the image as
        // opened.
        main.mnuRotate270_Click();
        QCOMPARE(image->iMax, w);
        QCOMPARE(image->rowStride, strideBefore);
        QVERIFY(image->SrcImage == before);
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void rotatingALargeImageFitsItsWindowToTheScreen() {
        frmMain main;
        // A tall grey picture that becomes 1500 wide once turned, far larger than the fixed 1600 x
        // 1000 screen allows.
        Form1* image = openImage(main, 600, 1500, 1, 8);
        main.mnuRotate270_Click();
        // 1600 x 1000 screen: at most 1067 x 667 pixels; 1500 x 600 becomes 1067 x 427.
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(1067, 427));
        // The MDI frame adds 25 x 45 pixels around the picture.
        QCOMPARE(image->parentWidget()->size(), QSize(1067 + 25, 427 + 45));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    // Every window starts inside the main window's area, cut to it where its
    // picture is larger, with scroll bars for exactly what does not fit: a
    // photograph as opened, turned a quarter and back, and a mirror ball
    // unwrapped to twice its width.
    void windowsStayInsideTheMainWindow() {
        frmMain main;
        // A 900 x 640 main window is smaller than the 1500 x 1000 photograph, so its window must
        // be cut to the area.
        main.setGeometry(0, 0, 900, 640);
        main.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&main, vmtest::kSignMs), "the main window was not shown");
        vmtest::TemporaryFolder dir;
        auto write = [&dir](const char* name, int32_t w, int32_t h) {
            const QString path = dir.filePath(QLatin1String(name));
            // A uniform picture of value 90 with unpadded rows of w x 3 bytes, the stride passed
            // to buf2tif.
            std::vector<uint8_t> pixels(size_t(w) * h * 3, 90);
            int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
            int32_t exif[VM_EXIF_SLOTS] = {};
            const int32_t settings[16] = {};
            // A result of zero or less means the file was not written. failedToWrite reports the
            // path with errno.
            if (buf2tif(pixels.data(), info, w * 3, nullptr, exif, 0, settings,
                        path.toLocal8Bit().constData()) <= 0)
                vmtest::failedToWrite(path, errno);
            return path;
        };
        QStringList wrong;
        // Records every failure in wrong instead of stopping, so one run shows all the steps that
        // go wrong.
        auto check = [&main, &wrong](Form1* image, const char* step) {
            const QWidget* frame = image->parentWidget();
            const QRect g = frame->geometry();
            // The frame's geometry must lie wholly inside the MDI area's viewport.
            if (!main.mdiArea()->viewport()->rect().contains(g))
                wrong << QStringLiteral("%1: at %2,%3 %4x%5")
                             .arg(step)
                             .arg(g.x())
                             .arg(g.y())
                             .arg(g.width())
                             .arg(g.height());
            // The visible part of the picture: the vertical bar's x is the width left of it, and
            // the horizontal bar's y is the height above it.
            const QSize inside(image->derouleur->scrollBar(Class1::kVertical)->x(),
                               image->derouleur->scrollBar(Class1::kHorizontal)->y());
            const QSize beyond = image->Picture1->size() - inside;
            // Scrolling must cover exactly what lies beyond the visible part, and be zero where
            // the picture fits.
            if (image->derouleur->HMax() != std::max(0, beyond.width()) ||
                image->derouleur->VMax() != std::max(0, beyond.height()))
                wrong << QStringLiteral("%1: scrolls %2 x %3 of %4 x %5")
                             .arg(step)
                             .arg(image->derouleur->HMax())
                             .arg(image->derouleur->VMax())
                             .arg(beyond.width())
                             .arg(beyond.height());
        };

        // Dropping the file opens it the way a user's drag and drop does. The new window is the
        // last child.
        main.MDIForm_OLEDragDrop({write("foto.tif", 1500, 1000)});
        Form1* photo = lastWindow<Form1>(main);
        QVERIFY(photo);
        check(photo, "opened");
        main.mnuRotate90_Click();
        check(photo, "turned");
        main.mnuRotate270_Click();
        check(photo, "turned back");

        main.MDIForm_OLEDragDrop({write("kugel.tif", 900, 900)});
        Form1* ball = lastWindow<Form1>(main);
        QVERIFY(ball);
        // OK without changes unwraps with the dialog's default mode.
        modal.onShow("frmUnwrap", [](QDialog& d) { static_cast<frmUnwrap&>(d).btnOK_Click(); });
        main.mnuUnwrap_Click();
        // Unwrapping doubles the 900-pixel width to 1800.
        QCOMPARE(ball->iMax, 1800);
        check(ball, "unwrapped");
        // All collected failures are joined into one message.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void rotatingAnHdrImageKeepsItsStatistics() {
        frmMain main;
        frmHDRI* hdr = openHdr(main, 40, 30);
        const std::vector<uint8_t> before = hdr->pDecompData;
        // Turning moves pixels only, so the maximum must stay the same.
        const float pixMax = hdr->pixMax;
        main.mnuRotate90_Click();
        QCOMPARE(hdr->iMax, 30);
        QCOMPARE(hdr->jMax, 40);
        // 30 pixels x 3 samples = 90, padded to 92.
        QCOMPARE(hdr->rowStride, 92);
        // Clockwise, the old top-left pixel (0,0) of the 40-wide image becomes the top-right pixel
        // (29,0) of the 30-wide one.
        QCOMPARE(hdtest_channel(hdr, 29, 0), hdrtest::channel(before, 40, 0, 0, 0));
        QCOMPARE(hdr->pixMax, pixMax);
        // The 8-bit rendering is rebuilt for 40 rows of 92 bytes.
        QCOMPARE(hdr->ResImage.size(), size_t(92) * 40);
        main.mnuRotate270_Click();
        // The turn back restores the RGBE bytes exactly.
        QVERIFY(hdr->pDecompData == before);
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void geometryToolsCarryTheUndoCopyAlong() {
        frmMain main;
        // An aligned window: the pixels before the alignment are kept for the undo.
        Form1* image = openImage(main, 12, 8, 3, 8);
        // PrevSrcImage holds the photograph and SrcImage an inverted picture, so after any
        // geometry step each kept sample must still be 255 minus the shown one.
        image->PrevSrcImage = image->SrcImage;
        for (uint8_t& v : image->SrcImage) v = uint8_t(255 - v);
        image->isResult = 301;
        main.mnuRotate90_Click();
        QCOMPARE(image->PrevSrcImage.size(), image->SrcImage.size());
        // Only samples within 3 x iMax of each row are compared. Padding at a row's end is not
        // part of the picture.
        for (size_t i = 0; i < image->SrcImage.size(); ++i)
            if ((i % size_t(image->rowStride)) < size_t(3 * image->iMax))
                QCOMPARE(int(image->PrevSrcImage[i]), 255 - image->SrcImage[i]);
        // The aligned mark 301 survives the turn.
        QCOMPARE(image->isResult, int16_t(301));

        // A tone-mapped HDR window keeps its HDR image for the undo: it turns too.
        frmHDRI* hdr = openHdr(main, 20, 10);
        const std::vector<uint8_t> rgbe = hdr->pDecompData;
        // bps 8 with kind 5 makes this HDR window a tone-mapped one. Its RGBE pixels are the copy
        // kept for the undo.
        hdr->bps = 8;
        hdr->isResult = 5;
        main.mnuRotate90_Click();
        QCOMPARE(QSize(hdr->iMax, hdr->jMax), QSize(10, 20));
        std::vector<uint8_t> turned(rgbe.size());
        // The expected RGBE bytes are rot_hdr's turn of the pixels before.
        rot_hdr(90, 20, 10, rgbe.data(), turned.data());
        QVERIFY(hdr->pDecompData == turned);
        // The rendering is rebuilt for the new height of 20 rows.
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
        // Half the bytes at 8 bits stand for the tone-mapped picture. The 16-bit original stays in
        // PrevSrcImage.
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
        // The kept copy is scaled at 16 bits from 40 x 20 (stride 120 samples) to 20 x 10 (stride
        // 60 samples), taking 2 x 60 x 10 bytes.
        downsample(40, 20, 120, 20, 10, 60, 3, 16, original.data(), expected.data());
        QVERIFY(image->PrevSrcImage == expected);
        QCOMPARE(image->isResult, int16_t(5));

        // A copy that no longer matches the image cannot follow: the undo goes with it.
        image->PrevSrcImage.assign(7, 0);
        modal.onShow("frmUnwrap", [](QDialog& d) { static_cast<frmUnwrap&>(d).btnOK_Click(); });
        main.mnuUnwrap_Click();
        // Unwrap doubles the 20-pixel width to 40.
        QCOMPARE(image->iMax, 40);
        QVERIFY(image->PrevSrcImage.empty());
        QCOMPARE(image->isResult, int16_t(0));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void cropNeedsARectangle() {
        frmMain main;
        Form1* image = openImage(main, 60, 40, 3, 8);
        // Without a marked rectangle the window shows its own note, and the picture keeps its
        // size.
        main.mnuCrop_Click();
        QCOMPARE(boxes.shown.size(), 1);  // the window's own note
        QCOMPARE(image->iMax, 60);
        // At 100 % display pixels are image pixels, so dragging from 10,5 to 30,25 marks 20 x 20
        // pixels.
        image->Picture1_MouseDown(1, 2, 10, 5);
        image->Picture1_MouseMove(1, 2, 30, 25);
        image->Picture1_MouseUp(1, 2, 30, 25);
        main.mnuCrop_Click();
        QCOMPARE(QSize(image->iMax, image->jMax), QSize(20, 20));
        // The new first sample is the old pixel at 10,5: sample8 gives 70 + 65 = 135.
        QCOMPARE(int(image->SrcImage[0]), int(sample8(10, 5, 0)));
        // The successful crop adds no box to the one from before.
        QCOMPARE(boxes.shown.size(), 1);
        closeAll(main);
    }

    // After Beschneiden every kind of window shows its new picture as after
    // a turn: whole, fitted to two thirds of the screen (1067 x 667 here),
    // at the top left of a window sized to it, with nothing to scroll; and
    // its caption names the zoom it is shown at, whatever zoom the window
    // had before.
    void cropFitsTheWindowAndNamesTheZoom_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("zoomSteps");  // View commands before the crop: > 0 in, < 0 out
        QTest::addColumn<QRect>("marked");   // in display pixels
        QTest::addColumn<QSize>("cropped");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QString>("caption");
        const QSize small(400, 300);
        const QSize camera(3000, 2000);
        // 400 x 300 zoomed out three times is shown at 205 x 154 (51 %).
        const QRect at51(QPoint(20, 10), QPoint(120, 90));
        // At 51 % a drag of 100 x 80 display pixels covers 100 / (205 / 400) = 195.1 by 80 / (154
        // / 300) = 155.8 image pixels, and the row expects 195 x 156.
        QTest::newRow("image at 51 %")
            << "image" << small << -3 << at51 << QSize(195, 156) << QSize(195, 156) << "bild.tif |  100% | ";
        // At 125 % the drag of 400 x 300 display pixels covers 400 / 1.25 = 320 by 300 / 1.25 =
        // 240 image pixels.
        QTest::newRow("image at 125 %") << "image" << small << 1 << QRect(QPoint(50, 50), QPoint(450, 350))
                                        << QSize(320, 240) << QSize(320, 240) << "bild.tif |  100% | ";
        // 3000 x 2000 zoomed out five times is shown at 983 x 655 (33 %).
        QTest::newRow("camera-size image, large part")
            << "image" << camera << -5 << QRect(QPoint(0, 0), QPoint(900, 600)) << QSize(2747, 1831)
            << QSize(1067, 711) << "bild.tif |  39% | ";
        QTest::newRow("HDR image at 51 %")
            << "HDR" << small << -3 << at51 << QSize(195, 156) << QSize(195, 156) << "szene.hdr |  100% | ";
        // Opened fitted at 1067 x 711 (36 %).
        QTest::newRow("camera-size HDR image, large part")
            << "HDR" << camera << 0 << QRect(QPoint(0, 0), QPoint(1000, 650)) << QSize(2812, 1828)
            << QSize(1067, 694) << "szene.hdr |  38% | ";
        QTest::newRow("tone-mapped HDR image at 51 %")
            << "tone-mapped" << small << -3 << at51 << QSize(195, 156) << QSize(195, 156)
            << "szene.hdr _tonemapped|  100% | ";
        // The Average window's caption base is "Mittelwert".
        QTest::newRow("Average result at 51 %") << "Average" << small << -3 << at51 << QSize(195, 156)
                                                << QSize(195, 156) << "Mittelwert|  100% | ";
    }
    void cropFitsTheWindowAndNamesTheZoom() {
        QFETCH(QString, kind);
        QFETCH(QSize, image);
        QFETCH(int, zoomSteps);
        QFETCH(QRect, marked);
        QFETCH(QSize, cropped);
        QFETCH(QSize, shown);
        QFETCH(QString, caption);
        frmMain main;
        main.resize(1500, 950);  // room for every picture of the table and its window
        main.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&main, vmtest::kSignMs), "the main window was not shown");
        ImageWindow* window = nullptr;
        if (kind == "image") {
            window = openImage(main, image.width(), image.height(), 1, 8);
        } else if (kind == "Average") {
            openImage(main, image.width(), image.height(), 3, 8, QStringLiteral("eins.tif"));
            openImage(main, image.width(), image.height(), 3, 8, QStringLiteral("zwei.tif"));
            main.mnuAverage_Click();
            window = lastWindow<ImageWindow>(main);
        } else {
            frmHDRI* hdr = openHdr(main, image.width(), image.height());
            if (kind == "tone-mapped") {
                hdr->bps = 8;  // its full-size rendering stands for the result
                hdr->isResult = 5;
                hdr->setWindowTitle(QStringLiteral("szene.hdr _tonemapped"));
            }
            window = hdr;
        }
        QVERIFY(window);
        // zoom_Click(1) zooms in and zoom_Click(2) zooms out, repeated as many times as zoomSteps
        // counts.
        for (int i = 0; i < std::abs(zoomSteps); ++i) main.zoom_Click(zoomSteps > 0 ? 1 : 2);
        // The rectangle is marked in display pixels with a drag of button 1, as a user would mark
        // it.
        window->Picture1_MouseDown(1, 2, marked.left(), marked.top());
        window->Picture1_MouseMove(1, 2, marked.right(), marked.bottom());
        window->Picture1_MouseUp(1, 2, marked.right(), marked.bottom());
        main.mnuCrop_Click();
        // The crop must pass without a box. On failure, the first box's text is the message.
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));

        QCOMPARE(QSize(window->iMax, window->jMax), cropped);
        QCOMPARE(QSize(window->wImage, window->hImage), shown);
        QCOMPARE(window->Picture1->size(), shown);
        // The picture sits at the top left of the window, with nothing scrolled.
        QCOMPARE(window->Picture1->pos(), QPoint(0, 0));
        QCOMPARE(window->parentWidget()->size(), shown + QSize(25, 45));  // 380 x 680 twips of frame
        QVERIFY(window->width() >= shown.width() && window->height() >= shown.height());
        QCOMPARE(window->derouleur->HMax(), 0);
        QCOMPARE(window->derouleur->VMax(), 0);
        // For the camera rows, 1067 / 2747 is 38.8 %, named 39 %, and 1067 / 2812 is 37.9 %, named
        // 38 %.
        QCOMPARE(window->windowTitle(), caption);
        closeAll(main);
    }

    // After a step that draws the picture at a new size every kind of window
    // fits its new picture, as after Beschneiden (at the top left of a
    // window sized to it, nothing to scroll, no grey rest), and its caption
    // names the zoom the picture is drawn at, whatever zoom it had before.
    void newSizeFitsTheWindowAndNamesTheZoom_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QList<int>>("zooms");  // View commands before the step: 1 in, 2 out, 3 100 %
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("newWidth");  // of a resize
        QTest::addColumn<QString>("base");  // the caption before its zoom
        const QSize small(400, 300);
        const QSize camera(3000, 2000);
        // Zoom sequences: 1 zooms in, 2 zooms out and 3 sets 100 %.
        const QList<int> none, in1{1}, out2{2, 2}, out3{2, 2, 2}, out5{2, 2, 2, 2, 2};
        QTest::newRow("image turned clockwise at 51 %")
            << "image" << small << out3 << "turn 90" << 0 << "bild.tif ";
        QTest::newRow("camera-size image turned anticlockwise")
            << "image" << camera << out5 << "turn 270" << 0 << "bild.tif ";
        QTest::newRow("HDR image turned at 51 %") << "HDR" << small << out3 << "turn 90" << 0 << "szene.hdr ";
        QTest::newRow("camera-size HDR image turned")
            << "HDR" << camera << none << "turn 270" << 0 << "szene.hdr ";
        QTest::newRow("tone-mapped HDR image turned")
            << "tone-mapped" << small << out3 << "turn 90" << 0 << "szene.hdr _tonemapped";
        QTest::newRow("image resized at 125 %")
            << "image" << small << in1 << "resize" << 200 << "bild.tif  - skaliert";
        // Set to 100 % first, then resized to 2000 wide: larger than the 1500 x 950 main window,
        // so the window is cut to its area.
        QTest::newRow("camera-size image at 100 %, resized beyond the main window")
            << "image" << camera << QList<int>{3} << "resize" << 2000 << "bild.tif  - skaliert";
        QTest::newRow("tone-mapped HDR image resized")
            << "tone-mapped" << small << out3 << "resize" << 200 << "szene.hdr _tonemapped - skaliert";
        QTest::newRow("Average result resized")
            << "Average" << small << out3 << "resize" << 200 << "Mittelwert - skaliert";
        QTest::newRow("HDR image resized")
            << "HDR" << small << out3 << "resize" << 200 << "szene.hdr  - skaliert";
        // The unwrap rows start square, so the doubled width is fitted anew.
        QTest::newRow("image unwrapped")
            << "image" << QSize(300, 300) << none << "unwrap" << 0 << "bild.tif ";
        QTest::newRow("HDR image unwrapped")
            << "HDR" << QSize(300, 300) << out2 << "unwrap" << 0 << "szene.hdr ";
    }
    void newSizeFitsTheWindowAndNamesTheZoom() {
        QFETCH(QString, kind);
        QFETCH(QSize, image);
        QFETCH(QList<int>, zooms);
        QFETCH(QString, step);
        QFETCH(int, newWidth);
        QFETCH(QString, base);
        frmMain main;
        main.resize(1500, 950);  // room for every fitted picture of the table and its window
        main.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&main, vmtest::kSignMs), "the main window was not shown");
        // The window of the row's kind is made as in the crop test, through openWindowOfKind.
        ImageWindow* window = openWindowOfKind(main, kind, image);
        QVERIFY(window);
        for (int index : zooms) main.zoom_Click(int16_t(index));
        // Read from the drawn picture before the step, to show that turning and unwrapping draw at
        // a new zoom.
        const int zoomBefore = drawnZoom(*window);
        if (step == "turn 90") {
            main.mnuRotate90_Click();
        } else if (step == "turn 270") {
            main.mnuRotate270_Click();
        } else if (step == "resize") {
            modal.onShow("Form12", [newWidth](QDialog& d) {
                auto& dialog = static_cast<Form12&>(d);
                dialog.Text1[0]->setText(QString::number(newWidth));
                dialog.btnOK_Click();
            });
            main.mnuResize_Click();
        } else {
            modal.onShow("frmUnwrap", [](QDialog& d) { static_cast<frmUnwrap&>(d).btnOK_Click(); });
            main.mnuUnwrap_Click();
        }
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        // A resize may land on the zoom it had, so only the other steps must change it.
        QVERIFY2(drawnZoom(*window) != zoomBefore || step == "resize", "the step kept the zoom it had");

        const QSize picture = window->Picture1->pictureSize();
        // The stored display size, the picture widget and the drawn picture must agree.
        QCOMPARE(QSize(window->wImage, window->hImage), picture);
        QCOMPARE(window->Picture1->size(), picture);
        QCOMPARE(window->Picture1->pos(), QPoint(0, 0));
        // The window is sized to its picture (380 x 680 twips of frame), cut
        // to the main window's area where the picture is larger; what does
        // not fit beside the bars scrolls, and nothing else.
        const QSize area = main.mdiArea()->viewport()->size();
        QCOMPARE(window->parentWidget()->size(), (picture + QSize(25, 45)).boundedTo(area));
        // The visible part, as in windowsStayInsideTheMainWindow: the vertical bar's x by the
        // horizontal bar's y.
        const QSize inside(window->derouleur->scrollBar(Class1::kVertical)->x(),
                           window->derouleur->scrollBar(Class1::kHorizontal)->y());
        QCOMPARE(window->derouleur->HMax(), std::max(0, picture.width() - inside.width()));
        QCOMPARE(window->derouleur->VMax(), std::max(0, picture.height() - inside.height()));
        // The caption up to its zoom must be the base of the row. This shows the step's suffix,
        // such as " - skaliert", is kept.
        QCOMPARE(Module2::CaptionBase(window->windowTitle()), base);
        // The zoom the caption names must be the one the picture is drawn at.
        QCOMPARE(namedZoom(window->windowTitle()), drawnZoom(*window));
        closeAll(main);
    }

    // Ausrichten rückgängig gives the window back its photograph and a
    // caption with its name and the zoom it is drawn at, whatever a zoom or
    // a tool did to the caption since the alignment; and with the photograph
    // whether it was saved, unless a tool changed it along with the aligned
    // picture: then it is a picture no file holds, and asks before closing.
    void undoAlignNamesTheZoomShown_data() {
        // since names what happens between alignment and undo. savedBefore and savedAfterUndo are
        // DejaSauve before the alignment and after the undo.
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<bool>("savedAfterUndo");
        QTest::newRow("as aligned") << ""
                                    << "bild.tif " << true << true;
        QTest::newRow("as aligned, changed before") << ""
                                                    << "bild.tif " << false << false;
        QTest::newRow("zoomed out") << "zoom"
                                    << "bild.tif " << true << true;
        QTest::newRow("turned") << "turn"
                                << "bild.tif " << true << false;
        QTest::newRow("resized") << "resize"
                                 << "bild.tif  - skaliert" << true << false;
    }
    void undoAlignNamesTheZoomShown() {
        QFETCH(QString, since);
        QFETCH(QString, base);
        QFETCH(bool, savedBefore);
        QFETCH(bool, savedAfterUndo);
        frmMain main;
        main.resize(1500, 950);
        main.show();
        Form1* image = openImage(main, 400, 300, 3, 8);
        // Whether the photograph counts as saved before aligning. The undo restores this only when
        // no tool changed the picture since.
        image->DejaSauve = savedBefore;
        // Aligned automatically: the photograph is kept for the undo.
        const std::vector<uint8_t> photograph = image->SrcImage;
        std::vector<uint8_t> aligned = photograph;
        for (uint8_t& v : aligned) v = uint8_t(255 - v);
        // The aligned picture is the inverted photograph. storeAligned keeps the photograph for
        // the undo and marks the window unsaved.
        vm::align::storeAligned(*image, std::move(aligned), vm::align::kAlignedAutomatically);
        QVERIFY2(!image->DejaSauve, "an aligned picture must ask before it closes");
        // Set as after one automatic alignment. The undo must bring it back to 0.
        main.AutoAlignedCount = 1;
        if (since == "zoom") {
            main.zoom_Click(2);
        } else if (since == "turn") {
            main.mnuRotate90_Click();
        } else if (since == "resize") {
            modal.onShow("Form12", [](QDialog& d) {
                auto& dialog = static_cast<Form12&>(d);
                dialog.Text1[0]->setText(QStringLiteral("200"));
                dialog.btnOK_Click();
            });
            main.mnuResize_Click();
        }
        main.mnuUndoAlign_Click();
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        QCOMPARE(image->isResult, int16_t(0));
        QCOMPARE(main.AutoAlignedCount, int16_t(0));
        // The photograph's bytes are compared only where no geometry step ran. Turned or resized,
        // it no longer matches the original layout.
        if (since.isEmpty() || since == "zoom") QVERIFY(image->SrcImage == photograph);
        QCOMPARE(image->DejaSauve, savedAfterUndo);
        QCOMPARE(Module2::CaptionBase(image->windowTitle()), base);
        QCOMPARE(namedZoom(image->windowTitle()), drawnZoom(*image));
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
            // 100 of 200 pixels is half: 120 rows become 60, and 100 x 3 = 300 samples per row.
            dialog.Text1[0]->setText(QStringLiteral("100"));
            dialog.btnOK_Click();
        });
        main.mnuResize_Click();
        QCOMPARE(image->iMax, 100);
        QCOMPARE(image->jMax, 60);
        QCOMPARE(image->rowStride, 300);
        QCOMPARE(image->SrcImage.size(), size_t(300) * 60);
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(500, 300));
        // The caption names 500 %, since 500 pixels are drawn for 100 image pixels.
        QCOMPARE(image->windowTitle(), QStringLiteral("bild.tif  - skaliert|  500% | "));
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
            // Nearest neighbour corresponds to mode 0 in the expected remap_ldr call.
            dialog.opt0NN->setChecked(true);
            dialog.btnOK_Click();
        });
        main.mnuUnwrap_Click();
        QCOMPARE(image->iMax, 200);
        QCOMPARE(image->jMax, 100);
        QCOMPARE(image->rowStride, 600);
        std::vector<uint8_t> expected(size_t(600) * 100);
        // The ball's rows of 100 x 3 = 300 samples become rows of 600.
        remap_ldr(0, 8, 100, 100, 300, 600, 3, ball.data(), expected.data());
        QVERIFY(image->SrcImage == expected);
        // The doubled display (200 x 100) is shown at two thirds.
        QCOMPARE(QSize(image->wImage, image->hImage), QSize(133, 67));
        QCOMPARE(image->parentWidget()->size(), QSize(133 + 25, 67 + 45));
        QCOMPARE(image->windowTitle(), QStringLiteral("bild.tif |  66% | "));  // 133 of 200
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void sharpenLeavesGreyAndUniformImagesAlone() {
        frmMain main;
        Form1* grey = openImage(main, 9, 7, 1, 8);
        const std::vector<uint8_t> before = grey->SrcImage;
        main.mnuSharpen_Click();
        // A grey image is left byte for byte as it was.
        QVERIFY(grey->SrcImage == before);

        // A uniform 16-bit image keeps its border: no bright frame.
        Form1* flat = openImage(main, 9, 7, 3, 16);
        auto* samples = reinterpret_cast<uint16_t*>(flat->SrcImage.data());
        // Every sample of the three channels is set to 1000. SrcImage.size() / 2 is the count of
        // 16-bit samples.
        std::fill(samples, samples + flat->SrcImage.size() / 2, uint16_t(1000));
        main.mnuSharpen_Click();
        // Read again after the command, which may have replaced the vector's storage.
        samples = reinterpret_cast<uint16_t*>(flat->SrcImage.data());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 27; ++x) QCOMPARE(int(samples[y * flat->rowStride + x]), 1000);
        closeAll(main);
    }

    void histogramCommandsHandOverTheActiveImage() {
        frmMain main;
        Form1* sixteen = openImage(main, 20, 10, 3, 16);
        main.mnuHistHDR_Click();
        // The Form17 that SharedForms hands out. This same reference is read again after the third
        // command, so that command must show this instance.
        Form17& hdrHistogram = SharedForms::get<Form17>();
        QCOMPARE(hdrHistogram.windowTitle(), QStringLiteral("bild.tif  -  16-bit Helligkeitshistogramm"));
        // A 16-bit image is handed over as its raw pixels, and the percent combo stays disabled
        // for it.
        QVERIFY(hdrHistogram.activeImage == sixteen->SrcImage);
        QVERIFY(!hdrHistogram.cmbPerc0->isEnabled());

        main.mnuHistogram_Click();
        QCOMPARE(SharedForms::get<frmHistogram>().windowTitle(),
                 QStringLiteral("bild.tif  - Helligkeits- & Farbhistogramme"));

        // The new 8-bit image is active, so the HDR histogram refuses it with one box.
        openImage(main, 20, 10, 3, 8, QStringLiteral("zwei.tif"));
        boxes.shown.clear();
        main.mnuHistHDR_Click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("This feature works only with HDR images."));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));

        frmHDRI* hdr = openHdr(main, 40, 30);
        main.mnuHistHDR_Click();
        QVERIFY(hdrHistogram.pHisto32 == hdr->pHisto32);
        // An HDR image hands over its 32-bit histogram and enables the percent combo. The shown
        // minimum uses the FormateVal formatting.
        QVERIFY(hdrHistogram.cmbPerc0->isEnabled());
        QCOMPARE(hdrHistogram.lblVal[2]->text(), vm::tools::FormateVal(hdr->pixMin));
        // The refused command opened no dialog, so three names were recorded, not four.
        QCOMPARE(modal.shownNames, QStringList({"Form17", "frmHistogram", "Form17"}));
        closeAll(main);
    }

    void comparisonListsTheOtherComparableWindows() {
        frmMain main;
        Form1* first = openImage(main, 20, 10, 3, 8, QStringLiteral("eins.tif"));
        // Opened between the two images so that its exclusion from the list is tested.
        openHdr(main, 40, 30);  // a plain HDR window is not comparable
        Form1* second = openImage(main, 20, 10, 1, 16, QStringLiteral("zwei.tif"));
        // Every byte 0x80 makes each 16-bit sample 0x8080 = 32896.
        std::fill(second->SrcImage.begin(), second->SrcImage.end(), uint8_t(0x80));
        // The second image was opened last and is active. The first is activated so the comparison
        // starts from it.
        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
        modal.onShow("Form7", [](QDialog& d) {
            auto& w = static_cast<Form7&>(d);
            QCOMPARE(w.lblHisto1->text(), QStringLiteral("eins.tif "));
            // The list holds only the second image: the active one and the HDR window are left
            // out.
            QCOMPARE(w.Combo1->count(), 1);
            QCOMPARE(w.Combo1->currentText(), QStringLiteral("zwei.tif "));
            w.btnShow_Click();
            // 0x8080 everywhere: luminance bin 128, shown on the 16-bit scale.
            QCOMPARE(w.lblMean2->text(), QStringLiteral("32768"));
            // The median expected is bin 129 scaled by 256, which is 33024.
            QCOMPARE(w.lblMedian2->text(), QString::number(129 * 256));
            // Typing the HDR window's name into the editable combo picks a window that cannot be
            // compared.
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
        // Exposure values 1 and 60 are shown as the fraction "1/60 sec.".
        image->exif[0] = 1;
        image->exif[1] = 60;
        main.mnuImageProperties_Click();
        Form15& w = SharedForms::get<Form15>();
        QCOMPARE(w.lblExposure->text(), QStringLiteral("1/60 sec."));
        // With the aligned mark 301 the window no longer shows the camera's exposure.
        image->isResult = 301;
        main.mnuImageProperties_Click();
        QCOMPARE(w.lblExposure->text(), QStringLiteral("-"));
        openHdr(main, 40, 30);
        main.mnuImageProperties_Click();
        // An HDR window reports 96 bits: three channels of 32 bits.
        QCOMPARE(w.lblDepth->text(), QStringLiteral("96"));
        QVERIFY(w.lblDR->text().endsWith(QStringLiteral(":1")));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

private:
    // Channel 0 of pixel (x, y) in the window's RGBE pixels, read with the window's own width
    // iMax.
    static double hdtest_channel(const frmHDRI* hdr, int x, int y) {
        return hdrtest::channel(hdr->pDecompData, hdr->iMax, x, y, 0);
    }
};

// QTEST_MAIN supplies main(). It creates the application object and runs the private slots in
// order, with init before each test function and data row.
QTEST_MAIN(ToolCommandsTest)
#include "tool_commands_test.moc"
