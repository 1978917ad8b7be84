// The HDR viewer: its value labels, its readout of the pixel under the
// pointer, and the main window's control of it and of the display exposure.
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QtTest>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/frmViewer.h"
#include "frame/settings_store.h"
#include "hdr_test_files.h"
#include "hdr_test_window.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"

using vm::platform::FormRegistry;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// True while a form named "frmViewer" is registered, which is how every test here tells whether
// the viewer is loaded.
bool viewerLoaded() {
    return FormRegistry::instance().findByName(QStringLiteral("frmViewer")) != nullptr;
}

// Channel c of pixel (x, y) in a picture w pixels wide, as hdrtest::channel reads it, multiplied
// by 255 to match the numbers the viewer's labels are checked against.
double value255(const std::vector<uint8_t>& rgbe, int32_t w, int32_t x, int32_t y, int c) {
    return hdrtest::channel(rgbe, w, x, y, c) * 255;
}

}  // namespace

class ViewerTest : public QObject {
    Q_OBJECT

private slots:
    // Pins the default locale to US English so the expected texts group thousands with a comma and
    // use a dot for decimals on any machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The rows walk through FormateVal's ranges: large values rounded with grouping (12345.6 gives
    // "12,346"), 0.1 with two decimals, 0.0999 and 0.001 with five, values under that in exponent
    // form, and zero or negatives as "0".
    void formateValTable_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1000") << 1000.0f << "1,000";
        QTest::newRow("12345.6") << 12345.6f << "12,346";
        QTest::newRow("999.994") << 999.994f << "999.99";
        QTest::newRow("0.1") << 0.1f << "0.10";
        QTest::newRow("0.0999") << 0.0999f << "0.09990";
        QTest::newRow("0.001") << 0.001f << "0.00100";
        QTest::newRow("0.0005") << 0.0005f << "5.00E-04";
        QTest::newRow("0.000123") << 0.000123f << "1.23E-04";
        QTest::newRow("0") << 0.0f << "0";
        QTest::newRow("negative") << -2.0f << "0";
    }
    void formateValTable() {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(frmViewer::FormateVal(value), text);
    }

    void readoutFollowsThePointer() {
        // A fixed screen keeps placement independent of the machine; the scripted boxes record any
        // message box, and the test requires that none was shown.
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        frmMain main;
        const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(400, 300);
        frmHDRI* window = hdrtest::addHdrWindow(main, 400, 300, rgbe);
        main.ShowHDRViewer(window);
        QVERIFY(viewerLoaded());
        QVERIFY(main.mnuViewer->isChecked());
        frmViewer& viewer = vm::platform::SharedForms::get<frmViewer>();
        // The viewer must have taken the window's width of 400 and an equal copy of its RGBE data.
        QCOMPARE(viewer.iMax, 400);
        QVERIFY(viewer.pDecompData == rgbe);

        emit window->CoordChange(10.4f, 20.5f);  // halves go to the even neighbour
        QCOMPARE(viewer.lblValX->text(), QStringLiteral("10"));
        QCOMPARE(viewer.lblValY->text(), QStringLiteral("20"));
        // The expected values are read at column 10, row 20, the pixel the rounded coordinates
        // name.
        const double r = value255(rgbe, 400, 10, 20, 0), g = value255(rgbe, 400, 10, 20, 1),
                     b = value255(rgbe, 400, 10, 20, 2);
        QCOMPARE(viewer.lblValR->text(), frmViewer::FormateVal(float(r)));
        QCOMPARE(viewer.lblValB->text(), frmViewer::FormateVal(float(b)));
        // Luminance is expected as 0.21 R + 0.71 G + 0.07 B of the 255-scaled channels, formatted
        // the same way.
        QCOMPARE(viewer.lblValLum->text(), frmViewer::FormateVal(float(0.21 * r + 0.71 * g + 0.07 * b)));
        QVERIFY(!viewer.Picture1->pixmap().isNull());

        const QString red = viewer.lblValR->text();
        // With iMax 400 the last column is 399, so x 400 clears the coordinate and luminance
        // labels while the colour labels keep their previous texts.
        emit window->CoordChange(400.0f, 0.0f);  // beyond the last column
        QVERIFY(viewer.lblValX->text().isEmpty());
        QVERIFY(viewer.lblValLum->text().isEmpty());
        QCOMPARE(viewer.lblValR->text(), red);

        emit window->CoordChange(1.0f, 0.0f);  // the black pixel
        // Every value label must read "0", the text FormateVal gives for zero.
        for (QLabel* label : {viewer.lblValLum, viewer.lblValR, viewer.lblValG, viewer.lblValB})
            QCOMPARE(label->text(), QStringLiteral("0"));
        QVERIFY(boxes.shown.isEmpty());

        // Closing any HDR window closes the viewer.
        qobject_cast<QMdiSubWindow*>(window->parentWidget())->close();
        QVERIFY(!viewerLoaded());
    }

    void blackAreaDrawsBlack() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        frmMain main;
        // An all-zero buffer of 4 bytes per pixel for a 400 by 300 image.
        std::vector<uint8_t> rgbe(400 * 300 * 4, 0);
        frmHDRI* window = hdrtest::addHdrWindow(main, 400, 300, rgbe);
        main.ShowHDRViewer(window);
        emit window->CoordChange(200.0f, 150.0f);
        frmViewer& viewer = vm::platform::SharedForms::get<frmViewer>();
        const QImage picture = viewer.Picture1->pixmap().toImage();
        QCOMPARE(picture.pixelColor(96, 72), QColor(Qt::black));
        QCOMPARE(viewer.lblValLum->text(), QStringLiteral("0"));
        QVERIFY(boxes.shown.isEmpty());
        // Hiding unloads the viewer and unchecks its menu item.
        main.HideHDRViewer();
        QVERIFY(!viewerLoaded());
        QVERIFY(!main.mnuViewer->isChecked());
    }

    // The rows probe both limits: width must exceed 192 and height 145, and 5000 × 4000 =
    // 20,000,000 pixels is still shown while 5001 × 4000 = 20,004,000 is not.
    void onlyImagesLargerThanTheViewAndAtMost20Megapixels_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("shown");
        QTest::newRow("as wide as the view") << 192 << 400 << false;
        QTest::newRow("as tall as the view") << 400 << 145 << false;
        QTest::newRow("one larger") << 193 << 146 << true;
        QTest::newRow("20,000,000") << 5000 << 4000 << true;
        QTest::newRow("over 20,000,000") << 5001 << 4000 << false;
    }
    void onlyImagesLargerThanTheViewAndAtMost20Megapixels() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, shown);
        frmMain main;
        frmHDRI window;  // only the size is looked at before the copy
        window.iMax = w;
        window.jMax = h;
        main.ShowHDRViewer(&window);
        QCOMPARE(viewerLoaded(), shown);
        // Hidden again so the next row starts with no viewer loaded.
        main.HideHDRViewer();
    }

    // With no room on the screen beside the window, it meets the main window's edge.
    void viewerStaysWithinTheMainWindow() {
        // The screen is only 900 wide and the main window 800, so a window at x 500 and 300 wide
        // leaves no room beside it.
        FixedScreen screen({900, 1024});
        ScriptedMessageBoxes boxes;
        frmMain main;
        main.setGeometry(0, 0, 800, 600);
        frmHDRI* window = hdrtest::addHdrWindow(main, 300, 200, hdrtest::makeRgbe(300, 200));
        QWidget* frame = window->parentWidget();
        frame->move(500, 10);  // the viewer would stick out right and above
        main.ShowHDRViewer(window);
        frmViewer& viewer = vm::platform::SharedForms::get<frmViewer>();
        // The viewer's right frame edge must meet the main window's right frame edge.
        QCOMPARE(viewer.x() + viewer.frameGeometry().width(), main.x() + main.frameGeometry().width());
        // Pushed down to the main window's menus, not over them.
        QCOMPARE(viewer.y(), main.menuBar()->mapToGlobal(QPoint(0, main.menuBar()->height())).y());
        QVERIFY(viewer.y() > main.y());
        main.HideHDRViewer();
        // DejaSauve set true, the opposite of the unsaved state the other tests give such windows.
        window->DejaSauve = true;
    }

    void viewerMenuAndExposureCommands() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        frmMain main;
        frmHDRI* window = hdrtest::addHdrWindow(main, 300, 200, hdrtest::makeRgbe(300, 200));
        // Each click toggles the viewer: the first loads it, the second unloads it.
        main.mnuViewer_Click();
        QVERIFY(viewerLoaded());
        main.mnuViewer_Click();
        QVERIFY(!viewerLoaded());

        // Three steps up reach 0.125 and one step down gives 0.25, so a step down doubles the
        // level.
        for (int i = 0; i < 3; ++i) main.mnuHDRIExposureUp_Click();
        QCOMPARE(window->exposureLevel, 0.125f);
        main.mnuHDRIExposureDown_Click();
        QCOMPARE(window->exposureLevel, 0.25f);

        // An 8/16-bit window active: the viewer item does nothing.
        auto* image = new Form1;
        QMdiSubWindow* frame = main.mdiArea()->addSubWindow(image);
        frame->show();
        // Made active explicitly so the click sees the Form1 window, not the HDR window, as the
        // active one.
        main.mdiArea()->setActiveSubWindow(frame);
        main.mnuViewer_Click();
        QVERIFY(!viewerLoaded());
        QVERIFY(!main.mnuViewer->isChecked());
        QVERIFY(boxes.shown.isEmpty());
        window->DejaSauve = true;
    }
};

// QTEST_MAIN builds the application and runs each private slot in turn; the moc include supplies
// the Q_OBJECT code for a class defined in this .cpp.
QTEST_MAIN(ViewerTest)
#include "viewer_test.moc"
