// Where the HDR viewer and new image windows appear, checked on the viewer's
// first showing: this suite runs in a process of its own, so the viewer has
// never been laid out or shown before.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QWindow>
#include <QtTest>
#include <cerrno>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/frmViewer.h"
#include "fixture_files.h"
#include "frame/settings_store.h"
#include "hdr_test_files.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "test_windows.h"

using vm::platform::SharedForms;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// A child window's outer rectangle in global pixels.
QRect globalFrame(QWidget* form) {
    QWidget* frame = form->parentWidget();
    return {frame->parentWidget()->mapToGlobal(frame->pos()), frame->frameGeometry().size()};
}

// The child window lies inside the visible part of the MDI area.
bool insideArea(frmMain& main, QWidget* form) {
    const QRect area(main.mdiArea()->viewport()->mapToGlobal(QPoint(0, 0)),
                     main.mdiArea()->viewport()->size());
    const QRect f = globalFrame(form);
    if (!area.contains(f))
        qWarning("area %d,%d %dx%d window %d,%d %dx%d\n", area.x(), area.y(), area.width(), area.height(),
                 f.x(), f.y(), f.width(), f.height());
    return area.contains(f);
}

}  // namespace

class ViewerPlacementTest : public QObject {
    Q_OBJECT
private:
    vmtest::TemporaryFolder dir_;

private slots:
    void cleanupTestCase() { SharedForms::destroyAll(); }

    void firstShowingBesideTheNewWindowAndBelowDialogs() {
        vmtest::storeSetting(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterOpen"), QString());
        FixedScreen screen({1600, 1000});
        ScriptedMessageBoxes boxes;
        frmMain main;
        main.setGeometry(0, 0, 1250, 900);
        main.show();

        // Camera-like images, shown fitted to two thirds of the screen.
        const QString hdr = dir_.filePath("szene.hdr");
        QVERIFY(vm_io_rgbe_write(hdr.toLocal8Bit().constData(), 1800, 1200, nullptr, 0,
                                 hdrtest::makeRgbe(1800, 1200).data()) > 0 ||
                vmtest::failedToWrite(hdr, errno));
        main.MDIForm_OLEDragDrop({hdr});
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QVERIFY(insideArea(main, window));

        frmViewer& viewer = SharedForms::get<frmViewer>();
        QVERIFY(viewer.isVisible());
        // Placed and shown at its own size, not at the size of a widget never laid out.
        QCOMPARE(viewer.size(), viewer.sizeHint());
        const QRect shown = viewer.frameGeometry();
        QVERIFY2(!shown.intersects(globalFrame(window).adjusted(1, 0, -1, 0)),
                 qPrintable(QStringLiteral("viewer at %1,%2 %3x%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        QVERIFY(QRect(0, 0, 1600, 1000).contains(shown));
        QVERIFY(shown.y() >= main.frameGeometry().y());
        // The main window's menus stay uncovered.
        const QRect menus(main.menuBar()->mapToGlobal(QPoint(0, 0)), main.menuBar()->size());
        QVERIFY2(
            !shown.intersects(menus),
            qPrintable(QStringLiteral("viewer top %1, menus end at %2").arg(shown.y()).arg(menus.bottom())));
        // Transient for the main window: kept above it, but dialogs opened over
        // the main window later (Save As, message boxes) cover the viewer.
        QVERIFY(viewer.windowHandle());
        QCOMPARE(viewer.windowHandle()->transientParent(), main.windowHandle());

        // 8-bit windows too open inside the visible area, however many there are.
        const QString tiff = dir_.filePath("bild.tif");
        std::vector<uint8_t> pixels(size_t(1500) * 1000 * 3, 90);
        int32_t info[VM_INFO_SLOTS] = {1500, 1000, 3, 8, 72, 72, 0};
        const uint8_t noProfile[1] = {};
        int32_t exif[VM_EXIF_SLOTS] = {};
        const int32_t settings[16] = {};
        QVERIFY(buf2tif(pixels.data(), info, 4500, noProfile, exif, 0, settings,
                        tiff.toLocal8Bit().constData()) > 0 ||
                vmtest::failedToWrite(tiff, errno));
        for (int k = 0; k < 3; ++k) {
            main.MDIForm_OLEDragDrop({tiff});
            auto* image = lastWindow<Form1>(main);
            QVERIFY(image);
            QVERIFY(insideArea(main, image));
        }
        // In a main window smaller than the fitted picture, the window is cut
        // to the visible area instead of running past its bottom.
        main.resize(900, 560);
        main.MDIForm_OLEDragDrop({tiff});
        auto* cut = lastWindow<Form1>(main);
        QVERIFY(cut);
        QVERIFY(insideArea(main, cut));
        main.HideHDRViewer();
        closeAll(main);
    }
};

QTEST_MAIN(ViewerPlacementTest)
#include "viewer_placement_test.moc"
