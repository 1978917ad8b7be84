// HDR > Generate HDR from the menu to the saved file: the bracket loader, the
// exposure-value and option dialogs scripted as the user would answer them,
// the merge in a new HDR window, the viewer, and the ways the command ends
// early.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

#include "align/alignment_dialog.h"
#include "align/source_windows.h"
#include "bracket_test_files.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/open_image_dialog.h"
#include "fixture_files.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr/frmEntryEV.h"
#include "hdr/frmGenerateHDR.h"
#include "hdr/frmLoadLDR.h"
#include "hdr/frmRawPreview.h"
#include "hdr_test_files.h"
#include "main_close.h"
#include "mainwindow/frmMain.h"
#include "merge_test_windows.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"
#include "platform/screen.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "raw_grey_point.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "test_windows.h"
#include "tonemap/tone_map_window.h"
#include "whole_picture_watch.h"

using namespace brackettest;
using vm::platform::FormRegistry;
using vm::platform::MsgAnswer;
using vm::platform::MsgIcon;
using vm::platform::SharedForms;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

// The statuses a merge shows while it runs. Which of them a look between
// events meets first depends on how fast the steps are: short steps are
// shown and passed within one turn of the window's event loop.
bool isMergeStatus(const QString& text) {
    static const QStringList statuses = {
        QStringLiteral("Einlesen der LDR Bilder ..."), QStringLiteral("Ausrichten ..."),
        QStringLiteral("Berechnung der Responsekurve..."), QStringLiteral("Erzeuge HDR Bild ..."),
        QStringLiteral("Bildschirmausgabe")};
    return statuses.contains(text);
}

bool viewerLoaded() {
    return FormRegistry::instance().findByName(QStringLiteral("frmViewer")) != nullptr;
}

bool hdrWindowLoaded() {
    return FormRegistry::instance().findByName(QStringLiteral("frmHDRI")) != nullptr;
}

// The user browses for the files and presses OK.
void chooseFiles(ScriptedModal& modal) {
    modal.onShow("frmLoadLDR", [](QDialog& d) {
        auto& loader = static_cast<frmLoadLDR&>(d);
        loader.opt2Load->click();
        loader.btnLoad_Click();
        loader.btnOK_Click();
    });
}

// The user keeps the options but alignment, and presses OK.
void acceptOptions(ScriptedModal& modal, const std::function<void()>& before = {}) {
    modal.onShow("frmGenerateHDR", [before](QDialog& d) {
        if (before) before();
        auto& options = static_cast<frmGenerateHDR&>(d);
        options.chkAlign->setChecked(false);
        options.btnOK_Click();
    });
}

// What Generate HDR from the menu meets: a screen, and the boxes, file
// dialogs and modal dialogs the test answers.
struct MenuDesk {
    FixedScreen screen{QSize(1280, 1024)};
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    ScriptedModal modal;
};

// The user browses for the three-stop bracket, written w x h into the
// folder, keeps the options but alignment and presses OK.
void chooseThreeStops(MenuDesk& desk, const QString& folder, int w, int h,
                      const std::function<void()>& beforeOptions = {}) {
    desk.dialogs.choose(writeBracket(folder, kThreeStops, w, h));
    chooseFiles(desk.modal);
    acceptOptions(desk.modal, beforeOptions);
}

void cancelDialog(ScriptedModal& modal, const QString& name) {
    modal.onShow(name, [name](QDialog& d) {
        if (name == "frmLoadLDR") static_cast<frmLoadLDR&>(d).btnCancel_Click();
        if (name == "frmEntryEV") static_cast<frmEntryEV&>(d).btnCancel_Click();
        if (name == "frmGenerateHDR") static_cast<frmGenerateHDR&>(d).btnCancel_Click();
    });
}

// Every merged radiance matches the scene's, up to one common scale.
void compareWithScene(const frmHDRI& window, double tolerance) {
    const int w = window.iMax, h = window.jMax;
    const double scale = hdrtest::channel(window.pDecompData, w, w / 2, 0, 0) / sceneRadiance(w / 2, 0, 0, w);
    for (int y = 0; y < h; y += 7)
        for (int x = 2; x < w; x += 11)
            for (int c = 0; c < 3; ++c) {
                const double expected = sceneRadiance(x, y, c, w) * scale;
                const double got = hdrtest::channel(window.pDecompData, w, x, y, c);
                QVERIFY2(std::abs(got - expected) <= tolerance * expected,
                         qPrintable(QStringLiteral("x %1 y %2 c %3: %4 against %5")
                                        .arg(x)
                                        .arg(y)
                                        .arg(c)
                                        .arg(got)
                                        .arg(expected)));
            }
}

// A camera-size bracket, written fast: the scene of sceneRadiance varies
// along the rows only in three bands, so each exposure has three distinct
// rows, made once and copied.
QStringList writeLargeBracket(const QString& folder, const QList<BracketFile>& files, int w, int h) {
    QStringList paths;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    std::vector<uint8_t> bands(size_t(w) * 3 * 3);
    for (const BracketFile& f : files) {
        const double t = 1.0 / f.timeDenominator;
        for (int band = 0; band < 3; ++band)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    bands[(size_t(band) * w + x) * 3 + c] = cameraValue(sceneRadiance(x, band * 4, c, w), t);
        for (int y = 0; y < h; ++y)
            std::copy_n(bands.begin() + ptrdiff_t((y / 4) % 3) * w * 3, size_t(w) * 3,
                        pixels.begin() + ptrdiff_t(y) * w * 3);
        int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
        const std::array<int32_t, VM_EXIF_SLOTS> exif = exposureExif(f.timeDenominator);
        const QString path = folder + u'/' + f.name;
        if (VMwritejpg(path.toLocal8Bit().constData(), 95, info, w * 3, nullptr, exif.data(),
                       pixels.data()) != 1)
            vmtest::failedToWrite(path, errno);
        paths << path;
    }
    return paths;
}

// The user keeps the open windows and every option: OK, OK.
void acceptEverything(ScriptedModal& modal, const std::function<void(frmGenerateHDR&)>& beforeOptions = {}) {
    modal.onShow("frmLoadLDR", [](QDialog& d) {
        auto& loader = static_cast<frmLoadLDR&>(d);
        QVERIFY(loader.opt1FromOpened->isChecked());
        loader.btnOK_Click();
    });
    modal.onShow("frmGenerateHDR", [beforeOptions](QDialog& d) {
        auto& options = static_cast<frmGenerateHDR&>(d);
        if (beforeOptions) beforeOptions(options);
        options.btnOK_Click();
    });
}

}  // namespace

class GenerateHdrTest : public QObject {
    Q_OBJECT
private:
    vmtest::TemporaryFolder dir_;
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }

    // The main window once the deferred deletions of failed windows are done.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void cleanupTestCase() { SharedForms::destroyAll(); }

    void init() {
        mergetest::failOnUnendedPreparationWork();
        vmtest::storeSetting(QString(), QStringLiteral("Path"), QStringLiteral(VM_DATA_DIR));
        vmtest::storeSetting(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate"), QString());
        Module1::LastUsedFolder.clear();
        Module1::LastOpenFolder.clear();
    }

    // The whole command from the menu item: a bracket with exposure times,
    // merged, shown with the viewer, saved as Radiance and reopened.
    void bracketWithExposureTimesBecomesHdrWindow() {
        MenuDesk desk;
        frmMain main;
        const int w = 200, h = 150;  // larger than the viewer's picture
        chooseThreeStops(desk, dir_.path(), w, h);
        main.mnuHDRI_Click();
        QVERIFY(main.mnuGenerateHDR->isEnabled());
        // What the merge shows while it runs: the window at its designed
        // size with a readable status.
        QSize sizeDuringMerge;
        QString statusDuringMerge;
        {
            vm::platform::testing::EveryEvent during([&] {
                if (auto* w = lastWindow<frmHDRI>(main); w && !w->avancement[0]->isHidden() &&
                                                         !w->avancement[0]->text().isEmpty() &&
                                                         statusDuringMerge.isEmpty()) {
                    sizeDuringMerge = w->parentWidget() ? w->parentWidget()->size() : w->size();
                    statusDuringMerge = w->avancement[0]->text();
                }
            });
            main.mnuGenerateHDR->trigger();  // Ctrl+G
        }
        settle();
        QVERIFY2(isMergeStatus(statusDuringMerge), qPrintable(statusDuringMerge));
        QVERIFY2(sizeDuringMerge.width() >= vm::platform::twipsToPixels(4200) &&
                     sizeDuringMerge.height() >= vm::platform::twipsToPixels(1700),
                 qPrintable(QString("%1x%2").arg(sizeDuringMerge.width()).arg(sizeDuringMerge.height())));

        QCOMPARE(desk.modal.shownNames, (QStringList{"frmLoadLDR", "frmGenerateHDR"}));  // no EV dialog
        // The loader browsed with the bracket variant of the open-image dialog.
        QCOMPARE(desk.dialogs.opened.size(), 1);
        QCOMPARE(desk.dialogs.opened[0].title, QStringLiteral("Unterschiedlich belichtete Bilder laden"));
        QCOMPARE(desk.dialogs.opened[0].filters, Class3::filters(1));
        QVERIFY(desk.dialogs.opened[0].panel);
        QVERIFY2(desk.boxes.shown.isEmpty(),
                 desk.boxes.shown.isEmpty() ? "" : qPrintable(desk.boxes.shown[0].text));
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(windowCount(main), 1);
        QCOMPARE(window->windowTitle(), QStringLiteral("IMG_0001_2_3"));
        QCOMPARE(window->isResult, int16_t(2));
        QVERIFY(!window->DejaSauve);
        QCOMPARE(window->iMax, w);
        QCOMPARE(window->jMax, h);
        QCOMPARE(window->bps, int16_t(32));
        QCOMPARE(window->spp, int16_t(3));
        QCOMPARE(window->rowStride, 4 * ((3 * w + 3) / 4));
        QCOMPARE(window->exposureLevel, 1.0f);
        QCOMPARE(window->colorMatrix, (std::vector<float>{0.0f, 0.0f}));
        QVERIFY(window->pInputExif.empty());
        QVERIFY(window->pInputPaths.isEmpty());
        QVERIFY(window->avancement[0]->isHidden());
        QVERIFY(!window->ResImage.empty());
        compareWithScene(*window, 0.08);

        // Statistics and histogram of the merged image.
        QVERIFY(window->pixMin > 0);
        QVERIFY(window->pixMax / window->pixMin > 24);
        QVERIFY(window->pixMoy > window->pixMin && window->pixMoy < window->pixMax);
        QCOMPARE(window->pHisto32.size(), size_t(513));
        int64_t counted = 0;
        for (int i = 0; i < 512; ++i) counted += window->pHisto32[i];
        QCOMPARE(counted, int64_t(w) * h);

        // The viewer opened beside it; the dialogs let go of the bracket.
        QVERIFY(viewerLoaded());
        QVERIFY(main.mnuViewer->isChecked());
        QVERIFY(SharedForms::get<frmGenerateHDR>().pInputExif.empty());
        QVERIFY(SharedForms::get<frmLoadLDR>().pInputPaths == nullptr);

        // Save As Radiance, and the file opens with the same pixels.
        const QString saved = path("merged.hdr");
        desk.dialogs.choose({saved}, 1);
        main.mnuFileSaveAs_Click();
        QVERIFY(window->DejaSauve);
        main.MDIForm_OLEDragDrop({saved});
        auto* copy = lastWindow<frmHDRI>(main);
        QVERIFY(copy && copy != window);
        QCOMPARE(copy->iMax, w);
        QCOMPARE(copy->jMax, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double a = hdrtest::channel(window->pDecompData, w, x, y, c);
                    const double b = hdrtest::channel(copy->pDecompData, w, x, y, c);
                    QVERIFY(std::fabs(a - b) <= 1e-6 * std::max(a, 1e-6));
                }
        closeAll(main);
        main.HideHDRViewer();
    }

    // The viewer follows the setting and the image's size.
    void viewerAfterMerge_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("viewer");
        QTest::newRow("setting NO") << "NO" << 200 << 150 << false;
        QTest::newRow("other setting") << "YES" << 200 << 150 << true;
        QTest::newRow("narrower than the viewer") << "" << 96 << 150 << false;
        QTest::newRow("as tall as the viewer") << "" << 200 << 145 << false;
    }
    void viewerAfterMerge() {
        QFETCH(QString, setting);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, viewer);
        vmtest::storeSetting(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate"), setting);
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        chooseThreeStops(desk, folder.path(), w, h);
        main.mnuGenerateHDR_Click();
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(2));
        QCOMPARE(viewerLoaded(), viewer);
        QCOMPARE(main.mnuViewer->isChecked(), viewer);
        closeAll(main);
        main.HideHDRViewer();
    }

    // While the merge runs, its window can be closed and nothing else: no
    // menu offers a command on it, and a command reached anyway refuses it
    // with its box for no image (the zoom and exposure keys and the viewer
    // without a word) instead of reading an image that is not there yet.
    // Large enough for the viewer to show it.
    void commandsWaitForTheMergedImage() {
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        chooseThreeStops(desk, folder.path(), 240, 180);
        main.mnuHDRI_Click();
        struct Offered {
            bool toneMapping, saveAs, properties, close, crop, zoom, histogram;
        };
        auto offered = [&main] {
            main.mnuFile_Click();
            main.mnuHDRI_Click();
            main.mnuTools_Click();
            main.mnuView_Click();
            return Offered{main.mnuTM->isEnabled(),
                           main.mnuFileSaveAs->isEnabled(),
                           main.mnuImageProperties->isEnabled(),
                           main.mnuFileClose->isEnabled(),
                           main.mnuCrop->isEnabled(),
                           main.zoom[1]->isEnabled(),
                           main.mnuHistHDR->isEnabled()};
        };
        std::optional<Offered> during;
        QStringList boxesDuring;
        int widthBeforeZoom = -1, widthAfterZoom = -2;
        float exposureBefore = -1, exposureAfter = -2;
        bool viewerDuring = true;
        {
            vm::platform::testing::EveryEvent probe([&] {
                auto* w = lastWindow<frmHDRI>(main);
                if (during || !w || w->avancement[0]->isHidden() || main.ActiveForm() != w) return;
                during = offered();
                const int shownBoxes = desk.boxes.shown.size();
                main.mnuTM_Click();
                main.mnuFileSaveAs_Click();
                main.mnuImageProperties_Click();
                widthBeforeZoom = w->wImage;
                main.zoom_Click(1);
                widthAfterZoom = w->wImage;
                main.mnuUndoTM_Click();
                exposureBefore = w->exposureLevel;
                main.mnuHDRIExposureUp_Click();
                main.mnuHDRIExposureDown_Click();
                main.mnuHDRIExposureDown_Click();
                exposureAfter = w->exposureLevel;
                main.mnuViewer_Click();
                viewerDuring = viewerLoaded();
                for (int i = shownBoxes; i < desk.boxes.shown.size(); ++i)
                    boxesDuring << desk.boxes.shown[i].text;
            });
            main.mnuGenerateHDR->trigger();
        }
        QVERIFY2(during, "the merge ended before its window could be asked");
        QVERIFY(!during->toneMapping && !during->saveAs && !during->properties && !during->crop &&
                !during->zoom && !during->histogram);
        QVERIFY(during->close);
        QCOMPARE(boxesDuring, (QStringList{QStringLiteral("Can not process Tone Mapping."),
                                           QStringLiteral("There is no image to save."),
                                           QStringLiteral("There is no image."),
                                           QStringLiteral("No tone mapping detected.")}));
        QVERIFY(desk.dialogs.saved.isEmpty());
        QCOMPARE(widthAfterZoom, widthBeforeZoom);
        QCOMPARE(exposureAfter, exposureBefore);
        QVERIFY(!viewerDuring);
        QCOMPARE(desk.modal.shownNames, (QStringList{"frmLoadLDR", "frmGenerateHDR"}));

        // Once made, the image is offered to every command.
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window && window->imageReady());
        const Offered after = offered();
        QVERIFY(after.toneMapping && after.saveAs && after.properties && after.close && after.crop &&
                after.zoom && after.histogram);
        closeAll(main);
    }

    // The window of a merge from open windows opens inside the main window's
    // area with its status in sight from the first moment, also when the
    // open windows leave only a strip at the right edge free, where a new
    // window is placed before it takes the size that shows its status.
    void mergingWindowOpensInsideTheArea() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedModal modal;
        frmMain main;
        main.setGeometry(0, 0, 900, 640);
        main.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&main, vmtest::kSignMs), "the main window was not shown");
        vmtest::TemporaryFolder folder;
        main.MDIForm_OLEDragDrop(writeBracket(folder.path(), kThreeStops, 240, 160));
        QCOMPARE(windowCount(main), 3);
        const QRect area = main.mdiArea()->viewport()->rect();
        for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
            frame->setGeometry(0, 0, area.width() - 150, area.height());
        acceptEverything(modal, [](frmGenerateHDR& options) { options.chkAlign->setChecked(false); });

        QStringList outside;
        {
            vm::platform::testing::EveryEvent probe([&] {
                QMdiSubWindow* frame = main.mdiArea()->subWindowList().value(3);
                auto* w = frame ? qobject_cast<frmHDRI*>(frame->widget()) : nullptr;
                if (!w || w->avancement[0]->isHidden()) return;
                const QRect g = frame->geometry();
                const QRect status(w->avancement[0]->mapTo(main.mdiArea()->viewport(), QPoint(0, 0)),
                                   w->avancement[0]->size());
                if ((!area.contains(g) || !area.contains(status)) &&
                    !outside.join("").contains(w->avancement[0]->text()))
                    outside << QStringLiteral("%1 at %2,%3 %4x%5")
                                   .arg(w->avancement[0]->text())
                                   .arg(g.x())
                                   .arg(g.y())
                                   .arg(g.width())
                                   .arg(g.height());
            });
            main.mnuGenerateHDR_Click();
        }
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(2));
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join("; ")));
        QVERIFY(area.contains(window->parentWidget()->geometry()));
        closeAll(main);
    }

    // While a merge copies the open photographs (handed over to it), no
    // command reaches their pictures: the undo steps and the alignments are
    // refused as where there is no image (the undo of an alignment, a key,
    // without a word), no dialog opens, and nothing of any photograph
    // changes, also when the photograph in front is not one being copied
    // but the command would change those that are. Once the copy has ended,
    // the same command acts.
    void commandsLeavePhotographsBeingCopiedAlone_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("copiedInFront");
        QTest::addColumn<QStringList>("boxes");  // the texts they begin with
        QTest::addColumn<QString>("dialog");     // opened once the copy has ended
        const QString hint = QStringLiteral("Hinweis: Die Ausrichtungsmethoden");
        const QString tooFew = QStringLiteral("Um Bilder auszurichten müssen mindestens 2 geöffnet sein.");
        QTest::newRow("Ausrichten rückgängig") << "undo alignment" << true << QStringList{} << "";
        QTest::newRow("Tone Mapping rückgängig")
            << "undo tone mapping" << true << QStringList{"No tone mapping detected."} << "";
        QTest::newRow("Ausrichten automatisch")
            << "align" << true << QStringList{hint, tooFew} << "frmAutoAlign";
        QTest::newRow("Ausrichten automatisch, another photograph in front")
            << "align" << false << QStringList{hint, tooFew} << "frmAutoAlign";
        QTest::newRow("Ausrichten halbautomatisch")
            << "align by points" << true << QStringList{hint, tooFew} << "frmAlign";
        QTest::newRow("Ausrichten halbautomatisch, another photograph in front")
            << "align by points" << false << QStringList{hint, tooFew} << "frmAlign";
    }
    void commandsLeavePhotographsBeingCopiedAlone() {
        QFETCH(QString, command);
        QFETCH(bool, copiedInFront);
        QFETCH(QStringList, boxes);
        QFETCH(QString, dialog);
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        main.MDIForm_OLEDragDrop(writeBracket(folder.path(), kThreeStops, 200, 150));
        const QList<Form1*> photographs = Form1::openWindows();
        QCOMPARE(photographs.size(), 3);
        // The first two are being copied for a merge; the third is not.
        Form1* front = photographs[copiedInFront ? 0 : 2];
        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(front->parentWidget()));
        std::vector<uint8_t> opened = front->SrcImage;  // what an undo gives back
        std::vector<uint8_t> changed = opened;
        for (uint8_t& v : changed) v = uint8_t(255 - v);
        if (command == "undo alignment") {
            vm::align::storeAligned(*front, std::move(changed), vm::align::kAlignedAutomatically);
            main.AutoAlignedCount = 1;
        } else if (command == "undo tone mapping") {
            // Tone Mapping takes 16-bit photographs: this one is made one first.
            std::vector<uint8_t> deep(opened.size() * 2);
            for (size_t i = 0; i < opened.size(); ++i)
                reinterpret_cast<uint16_t*>(deep.data())[i] = uint16_t(opened[i] * 257);
            front->SrcImage = deep;
            front->bps = 16;
            opened = std::move(deep);
            QVERIFY(vm::tonemap::installToneMapResult(front, std::move(changed), 8, true));
        }
        struct Seen {
            std::vector<uint8_t> pixels, kept;
            int16_t kind, bits;
            QString caption;
            bool saved;
            bool operator==(const Seen& o) const {
                return std::tie(pixels, kept, kind, bits, caption, saved) ==
                       std::tie(o.pixels, o.kept, o.kind, o.bits, o.caption, o.saved);
            }
        };
        auto seen = [](const Form1* w) {
            return Seen{w->SrcImage, w->PrevSrcImage, w->isResult, w->bps, w->windowTitle(), w->DejaSauve};
        };
        QList<Seen> before;
        for (const Form1* w : photographs) before << seen(w);
        desk.modal.onAnyShow([](QDialog& d) {
            if (auto* alignment = dynamic_cast<vm::align::AlignmentDialog*>(&d)) alignment->btnCancel_Click();
        });
        auto run = [&] {
            desk.boxes.answer(MsgAnswer::Yes);  // to the alignments' hint
            if (command == "undo alignment") main.mnuUndoAlign_Click();
            if (command == "undo tone mapping") main.mnuUndoTM_Click();
            if (command == "align") main.mnuAlignAuto_Click();
            if (command == "align by points") main.mnuAlign_Click();
        };

        photographs[0]->handOver();
        photographs[1]->handOver();
        run();
        photographs[0]->takeBack();
        photographs[1]->takeBack();
        QCOMPARE(desk.boxes.shown.size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i)
            QVERIFY2(desk.boxes.shown[i].text.startsWith(boxes[i]), qPrintable(desk.boxes.shown[i].text));
        QVERIFY(desk.modal.shownNames.isEmpty());
        for (int i = 0; i < photographs.size(); ++i)
            QVERIFY2(seen(photographs[i]) == before[i], qPrintable(photographs[i]->windowTitle()));
        QCOMPARE(main.AutoAlignedCount, int16_t(command == "undo alignment" ? 1 : 0));

        desk.boxes.shown.clear();
        run();
        if (dialog.isEmpty()) {
            QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
            QVERIFY(front->SrcImage == opened);
        } else {
            QCOMPARE(desk.modal.shownNames, QStringList{dialog});
        }
        closeAll(main);
    }

    // A second Generate HDR while a merge runs is refused with a note; the
    // first merge goes on with its own bracket and options to its image.
    void secondMergeIsRefusedWhileOneRuns() {
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        chooseThreeStops(desk, folder.path(), 120, 90);
        main.mnuHDRI_Click();
        bool asked = false;
        {
            vm::platform::testing::EveryEvent probe([&] {
                auto* w = lastWindow<frmHDRI>(main);
                if (asked || !w || w->avancement[0]->isHidden()) return;
                asked = true;
                main.mnuHDRI_Click();
                QVERIFY(main.mnuGenerateHDR->isEnabled());  // offered, and it says why it waits
                main.mnuGenerateHDR->trigger();
            });
            main.mnuGenerateHDR->trigger();
        }
        QVERIFY2(asked, "the merge ended before a second one could be asked for");
        QCOMPARE(desk.modal.shownNames, (QStringList{"frmLoadLDR", "frmGenerateHDR"}));
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text,
                 QStringLiteral("Es wird gerade ein HDR-Bild erzeugt. Bitte warten Sie, "
                                "bis es fertig ist, bevor Sie das nächste erzeugen."));
        QCOMPARE(desk.boxes.shown[0].icon, MsgIcon::Information);
        QCOMPARE(windowCount(main), 1);
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window && window->imageReady());
        QCOMPARE(window->isResult, int16_t(2));
        QCOMPARE(window->iMax, 120);
        compareWithScene(*window, 0.15);
        closeAll(main);
    }

    // The user opens a dialog over the merge as soon as its status shows,
    // and keeps it open: every step runs on, and the merged image appears
    // in its window while the dialog is still open, together with its whole
    // picture, which stays as it was handed over.
    void mergeGoesOnWhileADialogIsOpen_data() {
        QTest::addColumn<bool>("fromFiles");
        QTest::addColumn<bool>("align");
        QTest::newRow("open windows, aligned") << false << true;
        QTest::newRow("files") << true << false;
    }
    void mergeGoesOnWhileADialogIsOpen() {
        QFETCH(bool, fromFiles);
        QFETCH(bool, align);
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        const int w = 160, h = 120;
        if (fromFiles) {
            chooseThreeStops(desk, folder.path(), w, h);
        } else {
            main.MDIForm_OLEDragDrop(writeBracket(folder.path(), kThreeStops, w, h));
            QCOMPARE(windowCount(main), 3);
            acceptEverything(desk.modal,
                             [align](frmGenerateHDR& options) { options.chkAlign->setChecked(align); });
        }
        // The user sees the first status and opens the dialog (from the
        // event loop the merge's window waits in, as a click would).
        QString statusWhenOpened;
        std::optional<vm::platform::testing::UserDialogAbove> user;
        hdrtest::WholePictureWatch watch([&main] { return lastWindow<frmHDRI>(main); });
        {
            vm::platform::testing::EveryEvent look([&] {
                QPointer<frmHDRI> window = lastWindow<frmHDRI>(main);
                if (user || !window || window->avancement[0]->isHidden() ||
                    window->avancement[0]->text().isEmpty())
                    return;
                statusWhenOpened = window->avancement[0]->text();
                user.emplace([window] { return window && window->isResult == 2; });
            });
            main.mnuGenerateHDR_Click();
        }
        QVERIFY2(isMergeStatus(statusWhenOpened), qPrintable(statusWhenOpened));
        QVERIFY(user && user->heldWhileOpen());
        QVERIFY(desk.boxes.shown.isEmpty());
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window && window->imageReady());
        QVERIFY(window->avancement[0]->isHidden());
        if (!align) {
            QCOMPARE(window->iMax, w);
            compareWithScene(*window, 0.08);
        }
        QVERIFY2(watch.fault().isEmpty(), qPrintable(watch.fault()));
        std::vector<uint8_t> rendered(size_t(window->rowStride) * window->jMax);
        rgbe_rep(window->iMax, window->jMax, window->rowStride, window->pixMoy, window->pDecompData.data(),
                 rendered.data());
        QVERIFY(window->ResImage == rendered);
        QVERIFY(watch.handedOver() == rendered);
        closeAll(main);
        main.HideHDRViewer();
    }

    // Sources without exposure data get their EVs from the EV dialog.
    void bracketWithoutExifThroughEvDialog() {
        MenuDesk desk;
        frmMain main;
        const int w = 96, h = 24;
        vmtest::TemporaryFolder folder;
        const QList<BracketFile> files = {{"scene_a.jpg", 64}, {"scene_b.jpg", 16}, {"scene_c.jpg", 4}};
        desk.dialogs.choose(writeBracket(folder.path(), files, w, h, {}, false));
        chooseFiles(desk.modal);
        std::vector<float> entered;
        desk.modal.onShow("frmEntryEV", [&](QDialog& d) {
            auto& entry = static_cast<frmEntryEV&>(d);
            QCOMPARE(entry.Kmax, int16_t(3));
            QCOMPARE(entry.pInputPaths.size(), 3);
            entry.cmbEVspacing->setCurrentIndex(entry.cmbEVspacing->findText("2"));
            entry.cmbEVspacing_Click();
            entry.btnOK_Click();
            entered = entry.pInputExif;
        });
        std::vector<float> optionRows;
        acceptOptions(desk.modal, [&] { optionRows = SharedForms::get<frmGenerateHDR>().pInputExif; });
        main.mnuGenerateHDR_Click();

        QCOMPARE(desk.modal.shownNames, (QStringList{"frmLoadLDR", "frmEntryEV", "frmGenerateHDR"}));
        QCOMPARE(optionRows.size(), size_t(3 * 7));
        QCOMPARE(optionRows, entered);
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(2));
        QCOMPARE(window->windowTitle(), QStringLiteral("scene_a_b_c"));
        compareWithScene(*window, 0.1);
        closeAll(main);
    }

    // Cancelling a dialog ends the command without a window; the members
    // the command clears at that point are cleared, the others kept.
    void cancelledDialogs_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("withExif");
        QTest::newRow("loader") << "frmLoadLDR" << true;
        QTest::newRow("exposure values") << "frmEntryEV" << false;
        QTest::newRow("options") << "frmGenerateHDR" << true;
    }
    void cancelledDialogs() {
        QFETCH(QString, dialog);
        QFETCH(bool, withExif);
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        desk.dialogs.choose(writeBracket(folder.path(), kThreeStops, 40, 30, {}, withExif));
        auto& loader = SharedForms::get<frmLoadLDR>();
        auto& entry = SharedForms::get<frmEntryEV>();
        auto& options = SharedForms::get<frmGenerateHDR>();
        const std::vector<float> earlier{1, 2, 3};
        options.pInputExif = earlier;
        entry.pInputExif = earlier;
        if (dialog == "frmLoadLDR")
            cancelDialog(desk.modal, dialog);
        else
            chooseFiles(desk.modal);
        if (dialog == "frmEntryEV") cancelDialog(desk.modal, dialog);
        if (dialog == "frmGenerateHDR") cancelDialog(desk.modal, dialog);

        main.mnuGenerateHDR_Click();
        settle();
        QCOMPARE(desk.modal.shownNames.last(), dialog);
        QCOMPARE(windowCount(main), 0);
        QVERIFY(!hdrWindowLoaded());
        QVERIFY(!viewerLoaded());
        QVERIFY(desk.boxes.shown.isEmpty());
        if (dialog == "frmLoadLDR") {
            QCOMPARE(options.pInputExif, earlier);
            QCOMPARE(entry.pInputExif, earlier);
        } else if (dialog == "frmEntryEV") {
            QVERIFY(entry.pInputExif.empty());
            QVERIFY(entry.pInputPaths.isEmpty());
            QCOMPARE(options.pInputExif, earlier);
            QVERIFY(loader.pInputPaths != nullptr);
        } else {
            QVERIFY(options.pInputExif.empty());
            QVERIFY(loader.pInputPaths == nullptr);
        }
    }

    // The loader and the options are one dialog each for the whole session:
    // after one was left with a click on Abbrechen, its next opening has OK
    // as the default again, so Return goes on from the loader to the options
    // and from the options to the merge, as at the first opening.
    void returnGoesOnAfterAnEarlierCancel_data() {
        QTest::addColumn<QString>("cancelled");
        QTest::newRow("loader") << "frmLoadLDR";
        QTest::newRow("options") << "frmGenerateHDR";
    }
    void returnGoesOnAfterAnEarlierCancel() {
        QFETCH(QString, cancelled);
        MenuDesk desk;
        frmMain main;
        main.show();
        auto backToMain = [&main] {
            main.activateWindow();
            QVERIFY2(QTest::qWaitForWindowActive(&main, vmtest::kSignMs),
                     "the main window did not become active");
        };
        backToMain();
        vmtest::TemporaryFolder folder;
        main.MDIForm_OLEDragDrop(writeBracket(folder.path(), kThreeStops, 40, 30));
        QCOMPARE(windowCount(main), 3);
        const auto pressReturn = [](QDialog& d) {
            QVERIFY2(QTest::qWaitForWindowActive(&d, vmtest::kSignMs), "the dialog did not become active");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
        if (cancelled == "frmGenerateHDR") desk.modal.onShow("frmLoadLDR", pressReturn);
        desk.modal.onShow(cancelled, [](QDialog& d) {
            QVERIFY2(QTest::qWaitForWindowActive(&d, vmtest::kSignMs), "the dialog did not become active");
            QTest::mouseClick(d.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        });
        main.mnuGenerateHDR_Click();
        QCOMPARE(desk.modal.shownNames.last(), cancelled);
        QVERIFY(!hdrWindowLoaded());
        backToMain();

        desk.modal.shownNames.clear();
        desk.modal.onShow("frmLoadLDR", pressReturn);
        desk.modal.onShow("frmGenerateHDR", [&](QDialog& d) {
            static_cast<frmGenerateHDR&>(d).chkAlign->setChecked(false);
            pressReturn(d);
        });
        main.mnuGenerateHDR_Click();
        QCOMPARE(desk.modal.shownNames, (QStringList{"frmLoadLDR", "frmGenerateHDR"}));
        QVERIFY(!SharedForms::get<frmGenerateHDR>().Annul);
        VM_WAIT_FOR(lastWindow<frmHDRI>(main) && !imageBeingMade(lastWindow<frmHDRI>(main)), vmtest::kSignMs,
                    "the merge begun with Return did not end with its image");
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // Large open images: No ends the command before any dialog.
    void largeImageWarningNo() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedModal modal;
        frmMain main;
        TestDocument big(QStringLiteral("Form1"), 16);
        big.iMax = 10000;
        big.jMax = 10000;
        QCOMPARE(main.CheckMemoryNeed(4), 1);
        boxes.answer(MsgAnswer::No);
        main.mnuGenerateHDR_Click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(
            boxes.shown[0].text,
            QStringLiteral("Zur Verarbeitung sehr grosser Bilddateien ist die Verwendung der "
                           "Batch-Verarbeitung empfohlen.\r\nWerden große Dateien durch einfaches Öffnen "
                           "in Velumetric kombiniert, können Speicherprobleme entstehen,\r\ninsbesondere, "
                           "wenn die Bilder im 16-Bit-Format vorliegen.\r\n\r\nWollen Sie wirklich "
                           "fortfahren?"));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
        QCOMPARE(boxes.shown[0].title, Module1::kProductName);
        QVERIFY(modal.shownNames.isEmpty());
        QCOMPARE(windowCount(main), 0);
    }

    // A 24-megapixel bracket open in three windows, merged as a photographer
    // does it: Yes to the large-image warning, the open windows, OK, OK. The
    // merged window is shown inside the visible area with its image.
    void cameraSizeBracketOfOpenWindowsMerges() {
        FixedScreen screen({1600, 1000});
        ScriptedMessageBoxes boxes;
        ScriptedModal modal;
        frmMain main;
        main.setGeometry(0, 0, 1200, 750);
        main.show();
        vmtest::TemporaryFolder folder;
        const int w = 6000, h = 4000;
        main.MDIForm_OLEDragDrop(
            writeLargeBracket(folder.path(), {{"A.jpg", 64}, {"B.jpg", 16}, {"C.jpg", 4}}, w, h));
        QCOMPARE(windowCount(main), 3);
        // A smooth ramp with a 12-row period gives alignment nothing to hold
        // on to; the camera-size merge is what this case is about.
        acceptEverything(modal, [](frmGenerateHDR& options) { options.chkAlign->setChecked(false); });
        boxes.answer(MsgAnswer::Yes);
        main.mnuGenerateHDR_Click();
        settle();

        QCOMPARE(modal.shownNames, (QStringList{"frmLoadLDR", "frmGenerateHDR"}));
        QCOMPARE(boxes.shown.size(), 1);  // the large-image warning only
        QVERIFY(boxes.shown[0].text.startsWith("Zur Verarbeitung sehr grosser Bilddateien"));
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("AUnd2Mehr"));
        QCOMPARE(window->isResult, int16_t(2));
        QVERIFY2(window->iMax > w - 8 && window->jMax > h - 8,  // at most a border aligned away
                 qPrintable(QStringLiteral("%1 x %2").arg(window->iMax).arg(window->jMax)));
        QCOMPARE(window->pDecompData.size(), size_t(window->iMax) * window->jMax * 4);
        QVERIFY(window->avancement[0]->isHidden());
        // Five stops across the scene, and the same ratio in the merged image.
        const double left = hdrtest::channel(window->pDecompData, window->iMax, 100, 2000, 1);
        const double right = hdrtest::channel(window->pDecompData, window->iMax, window->iMax - 100, 2000, 1);
        QVERIFY2(std::abs(std::log2(right / left) - 5.0 * (window->iMax - 200) / (w - 1)) < 0.2,
                 qPrintable(QString::number(right / left)));
        QWidget* frame = window->parentWidget();
        QVERIFY(QRect(QPoint(0, 0), main.mdiArea()->viewport()->size()).contains(frame->pos()));
        QVERIFY(frame->geometry().right() < main.mdiArea()->viewport()->width());
        closeAll(main);
    }

    // Whenever the merge cannot go on, the user is told once and no window
    // is left behind without its image: here a source window closed or
    // changed once the bracket is chosen, before its copy.
    void earlyEndsAreToldAndLeaveNoWindow_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("a source window closed") << "close"
                                                << "Error found on Generate HDR function.";
        QTest::newRow("a source window changed") << "resize"
                                                 << "Konnte die Datei nicht öffnen.IMG_0002";
        QTest::newRow("a source window emptied") << "empty"
                                                 << "Konnte die Datei nicht öffnen.IMG_0003";
    }
    void earlyEndsAreToldAndLeaveNoWindow() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedModal modal;
        frmMain main;
        vmtest::TemporaryFolder folder;
        main.MDIForm_OLEDragDrop(writeBracket(folder.path(), kThreeStops, 200, 150));
        QCOMPARE(windowCount(main), 3);
        modal.onShow("frmLoadLDR", [&](QDialog& d) {
            static_cast<frmLoadLDR&>(d).btnOK_Click();
            const QList<Form1*> sources = Form1::openWindows();
            if (change == "close") sources[1]->parentWidget()->close();
            if (change == "resize") sources[1]->iMax = 150;
            if (change == "empty") sources[2]->SrcImage.clear();
        });
        modal.onShow("frmGenerateHDR", [](QDialog& d) { static_cast<frmGenerateHDR&>(d).btnOK_Click(); });
        main.mnuGenerateHDR_Click();
        settle();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, message);
        QVERIFY(!hdrWindowLoaded());
        QVERIFY(!lastWindow<frmHDRI>(main));
        QVERIFY(!viewerLoaded());
        for (Form1* source : Form1::openWindows()) source->iMax = source->iMax == 150 ? 200 : source->iMax;
        closeAll(main);
    }

    // A merge window closed as its merge begins, before the merge has come
    // to it, stays closed and has nothing to save: the program's end that
    // follows asks nothing, and ends.
    void windowClosedAsItsMergeBeginsStaysClosed() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedModal modal;
        ScriptedFileDialogs dialogs;
        frmMain main;
        QSignalSpy unloaded(&main, &frmMain::unloaded);
        vmtest::TemporaryFolder folder;
        main.MDIForm_OLEDragDrop(writeBracket(folder.path(), kThreeStops, 200, 150));
        modal.onShow("frmLoadLDR", [](QDialog& d) { static_cast<frmLoadLDR&>(d).btnOK_Click(); });
        modal.onShow("frmGenerateHDR", [](QDialog& d) { static_cast<frmGenerateHDR&>(d).btnOK_Click(); });
        QPointer<frmHDRI> window;
        {
            // The first event of the merge comes before the merge's first
            // call on the window's thread, which is handed over as an event.
            vm::platform::testing::EveryEvent probe([&] {
                auto* w = lastWindow<frmHDRI>(main);
                if (window || !w || !w->workRuns()) return;
                window = w;
                w->parentWidget()->close();
            });
            main.mnuGenerateHDR_Click();
        }
        QVERIFY(window);  // deleted once the event loop turns
        QVERIFY(window->parentWidget()->isHidden());
        QVERIFY(closeMainAndWait(main));
        QCOMPARE(unloaded.size(), 1);
        QCOMPARE(boxes.shown.size(), 0);
        QVERIFY(dialogs.saved.isEmpty());
    }

    // The photographs chosen are handed over for the copy of their pixels,
    // which begins beside the dialogs: until it has ended none of them
    // closes. The copy is the bracket the merge merges: once OK is pressed,
    // a source window closed or changed before the merge begins leaves the
    // merge and its name as they would have been.
    void photographsChangedAfterOkLeaveTheMergeAlone_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("a source window closed") << "close";
        QTest::newRow("a source window changed") << "resize";
        QTest::newRow("a source window emptied") << "empty";
    }
    void photographsChangedAfterOkLeaveTheMergeAlone() {
        QFETCH(QString, change);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedModal modal;
        frmMain main;
        vmtest::TemporaryFolder folder;
        main.MDIForm_OLEDragDrop(writeBracket(folder.path(), kThreeStops, 200, 150));
        acceptEverything(modal);
        main.mnuGenerateHDR_Click();
        settle();
        auto* untouched = lastWindow<frmHDRI>(main);
        QVERIFY(untouched && untouched->isResult == 2);
        const QString name = untouched->windowTitle();
        const std::vector<uint8_t> merged = untouched->pDecompData;
        untouched->DejaSauve = true;
        QVERIFY(untouched->parentWidget()->close());
        settle();

        acceptEverything(modal, [&](frmGenerateHDR& options) {
            const QList<Form1*> sources = Form1::openWindows();
            QVERIFY(sources[1]->workRuns());
            QVERIFY(!sources[1]->parentWidget()->close());
            for (Form1* source : sources)
                VM_WAIT_FOR(!source->workRuns(), vmtest::kSignMs,
                            "a photograph was not given back once its copy had ended");
            options.btnOK_Click();
            if (change == "close") sources[1]->parentWidget()->close();
            if (change == "resize") sources[1]->iMax = 150;
            if (change == "empty") sources[2]->SrcImage.clear();
        });
        main.mnuGenerateHDR_Click();
        settle();
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(2));
        QCOMPARE(window->windowTitle(), name);
        QVERIFY(window->pDecompData == merged);
        for (Form1* source : Form1::openWindows()) source->iMax = source->iMax == 150 ? 200 : source->iMax;
        closeAll(main);
        main.HideHDRViewer();
    }

    // Abbrechen in "HDR Erzeugen - Einstellungen" while the open photographs
    // are still being copied for the merge: the copy stops between two
    // bands, the command does not wait for it, and a Ctrl+G that comes right
    // after opens HDR erzeugen again instead of saying that a merge runs.
    // The stack goes to the keeper and shows where the copy stopped: the
    // test leaves a marked block for the preparation to take, and afterwards
    // each row of it is either copied whole or still marked, some of each.
    // Nothing else is made after Abbrechen: the stack is all that is kept.
    // Run again while Abbrechen came before the copy began or after its end.
    void abbrechenStopsTheCopyAndCtrlGOpensAgain() {
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        const int w = 4000, h = 3000;
        main.MDIForm_OLEDragDrop(
            writeLargeBracket(folder.path(), {{"A.jpg", 64}, {"B.jpg", 16}, {"C.jpg", 4}}, w, h));
        const QList<Form1*> photographs = Form1::openWindows();
        QCOMPARE(photographs.size(), 3);
        const size_t rowBytes = size_t(w) * 3, stackBytes = 3 * rowBytes * h + 1;
        constexpr uint8_t kMark = 0xA5;
        const std::vector<uint8_t> markedRow(rowBytes, kMark);
        // Row y of photograph k as the merge copies it: red-green-blue.
        auto copiedRow = [&](int k, int y) {
            std::vector<uint8_t> row(rowBytes);
            const uint8_t* from = photographs[k]->SrcImage.data() + size_t(y) * photographs[k]->rowStride;
            for (size_t x = 0; x < size_t(w); ++x)
                for (size_t c = 0; c < 3; ++c) row[x * 3 + c] = from[x * 3 + 2 - c];
            return row;
        };
        // One worker copies: long enough for an Abbrechen in the middle.
        const vm::platform::testing::WorkerThreadLimit oneWorker(1);
        bool stoppedMidway = false;
        for (int run = 0; run < vm::platform::testing::kLookRuns && !stoppedMidway; ++run) {
            vm::releaseKeptBuffers();
            vm::Block marked = vm::takeBlock(stackBytes);
            std::memset(marked.get(), kMark, stackBytes);
            const uint8_t* const markedBytes = marked.get();
            vm::keepBlock(std::move(marked));
            desk.modal.shownNames.clear();
            desk.boxes.shown.clear();
            bool copyBegun = false;
            desk.modal.onAnyShow([&](QDialog& d) {
                if (auto* loader = qobject_cast<frmLoadLDR*>(&d)) {
                    // The open photographs, OK; opened again: Abbrechen.
                    if (desk.modal.shownNames.count("frmLoadLDR") > 1) return loader->btnCancel_Click();
                    return loader->btnOK_Click();
                }
                if (auto* options = qobject_cast<frmGenerateHDR*>(&d)) {
                    // Abbrechen once the copy has begun (it took the marked
                    // stack): a worker slow to start on a busy machine would
                    // otherwise find the preparation given up before it began.
                    copyBegun = QTest::qWaitFor([&] { return vm::keptBytes() < stackBytes; }, vmtest::kSignMs);
                    main.mnuHDRI_Click();  // the menu as Ctrl+G finds it
                    QTimer::singleShot(0, &main, [&main] { main.mnuGenerateHDR->trigger(); });
                    options->btnCancel_Click();
                }
            });
            main.mnuGenerateHDR_Click();
            QVERIFY2(copyBegun, "the merge's preparation never took the marked stack to copy into");
            auto refused = [&desk] {
                return std::any_of(desk.boxes.shown.begin(), desk.boxes.shown.end(),
                                   [](const auto& box) { return box.text.startsWith("Es wird gerade"); });
            };
            VM_WAIT_FOR(desk.modal.shownNames.count("frmLoadLDR") == 2 || refused(), vmtest::kSignMs,
                        "Ctrl+G after Abbrechen did nothing");
            QVERIFY2(!refused(), "Ctrl+G after Abbrechen was refused as if a merge ran");
            QCOMPARE(desk.modal.shownNames, (QStringList{"frmLoadLDR", "frmGenerateHDR", "frmLoadLDR"}));
            VM_WAIT_FOR(
                std::none_of(photographs.begin(), photographs.end(), [](Form1* p) { return p->workRuns(); }),
                vmtest::kSignMs, "the photographs were not given back after Abbrechen");
            VM_WAIT_FOR(vm::keptBytes() >= stackBytes, vmtest::kSignMs,
                        "the stack did not go to the keeper after Abbrechen");
            const size_t keptAfterCancel = vm::keptBytes();
            vm::Block kept = vm::takeBlock(stackBytes);
            QCOMPARE(kept.get(), markedBytes);
            int copiedRows = 0, markedRows = 0;
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < h; ++y) {
                    const uint8_t* row = kept.get() + (size_t(k) * h + y) * rowBytes;
                    if (std::memcmp(row, markedRow.data(), rowBytes) == 0) {
                        ++markedRows;
                    } else {
                        QVERIFY2(
                            std::memcmp(row, copiedRow(k, y).data(), rowBytes) == 0,
                            qPrintable(QStringLiteral("photograph %1, row %2 copied in part").arg(k).arg(y)));
                        ++copiedRows;
                    }
                }
            stoppedMidway = copiedRows > 0 && markedRows > 0;
            if (stoppedMidway)
                QVERIFY2(
                    keptAfterCancel == stackBytes,
                    qPrintable(QStringLiteral("%1 bytes kept beside the stack: the image or its rendering "
                                              "was made after Abbrechen")
                                   .arg(keptAfterCancel - stackBytes)));
        }
        QVERIFY2(stoppedMidway, "the copy never stopped midway: Abbrechen did not stop it");
        vm::releaseKeptBuffers();
        closeAll(main);
    }

    // Abbrechen while the photographs are copied and HDR erzeugen again at
    // once, four times, and then through to the merge: each new preparation
    // takes the stack the cancelled one held, once that one's bands under
    // way have ended, and none is made beside it. Afterwards the keeper holds
    // that one stack, which the merge gave back, and nothing else.
    void abbrechenAndAtOnceAgainTakesTheCancelledBuffers() {
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        // Wide rows: a band of the copy (64 rows) into fresh memory lasts long
        // enough for a new preparation to begin beside it.
        const int w = 16000, h = 750;
        main.MDIForm_OLEDragDrop(
            writeLargeBracket(folder.path(), {{"A.jpg", 64}, {"B.jpg", 16}, {"C.jpg", 4}}, w, h));
        QCOMPARE(windowCount(main), 3);
        vmtest::storeSetting(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate"),
                             QStringLiteral("NO"));
        const size_t stackBytes = 3 * size_t(w) * 3 * h + 1;
        vm::releaseKeptBuffers();
        vm::Block first = vm::takeBlock(stackBytes);
        const uint8_t* const firstBytes = first.get();
        vm::keepBlock(std::move(first));
        // One worker copies: long enough for an Abbrechen in the middle.
        const vm::platform::testing::WorkerThreadLimit oneWorker(1);
        constexpr int kCancels = 4;
        int copiesBegun = 0;
        desk.modal.onAnyShow([&](QDialog& d) {
            if (auto* loader = qobject_cast<frmLoadLDR*>(&d)) return loader->btnOK_Click();
            auto* options = qobject_cast<frmGenerateHDR*>(&d);
            if (!options) return;
            options->chkAlign->setChecked(false);
            if (desk.modal.shownNames.count("frmGenerateHDR") > kCancels) return options->btnOK_Click();
            // Abbrechen once the copy has begun (it took the kept stack), Ctrl+G at once.
            if (QTest::qWaitFor([&] { return vm::keptBytes() < stackBytes; }, vmtest::kSignMs)) ++copiesBegun;
            main.mnuHDRI_Click();  // the menu as Ctrl+G finds it
            QTimer::singleShot(0, &main, [&main] { main.mnuGenerateHDR->trigger(); });
            options->btnCancel_Click();
        });
        main.mnuGenerateHDR_Click();
        VM_WAIT_FOR(desk.modal.shownNames.count("frmGenerateHDR") > kCancels && lastWindow<frmHDRI>(main) &&
                        lastWindow<frmHDRI>(main)->isResult == 2,
                    vmtest::kHangGuardMs, "HDR erzeugen again after Abbrechen made no HDR image");
        QVERIFY2(copiesBegun == kCancels, "a preparation never took the kept stack to copy into");
        const QList<Form1*> photographs = Form1::openWindows();
        VM_WAIT_FOR(
            std::none_of(photographs.begin(), photographs.end(), [](Form1* p) { return p->workRuns(); }),
            vmtest::kSignMs, "the photographs were not given back after the merge");
        QVERIFY2(vm::keptBytes() == stackBytes,
                 qPrintable(QStringLiteral("%1 bytes kept, not the one stack of %2 bytes: a preparation's "
                                           "buffers were made beside a cancelled one's")
                                .arg(vm::keptBytes())
                                .arg(stackBytes)));
        QCOMPARE(vm::takeBlock(stackBytes).get(), firstBytes);
        closeAll(main);
        vm::releaseKeptBuffers();
    }

    // A source that disappears after the loader accepted it: the merge
    // reports it, the window goes, and no viewer opens.
    void sourceGoneBeforeMerge() {
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        chooseThreeStops(desk, folder.path(), 200, 150,
                         [&] { QVERIFY(QFile::remove(folder.filePath(kThreeStops[1].name))); });
        main.mnuGenerateHDR_Click();
        settle();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text, QStringLiteral("Konnte die Datei nicht öffnen.IMG_0002.jpg"));
        QCOMPARE(windowCount(main), 0);
        QVERIFY(!hdrWindowLoaded());
        QVERIFY(!viewerLoaded());
        QVERIFY(!main.mnuViewer->isChecked());
        QVERIFY(SharedForms::get<frmLoadLDR>().pInputPaths == nullptr);
    }

    // Three copies of a camera RAW file: a grey point clicked in the
    // options' preview reaches the merge, which comes out as neutral as the
    // preview showed the patch.
    void rawGreyPointReachesTheMerge() {
        const QString dng = qEnvironmentVariable("VM_TEST_DATA") + "/raw/colorchart.dng";
        if (!QFileInfo::exists(dng)) QSKIP("the colour chart DNG is not there");
        MenuDesk desk;
        frmMain main;
        vmtest::TemporaryFolder folder;
        QStringList paths;
        for (const char* n : {"a.dng", "b.dng", "c.dng"}) {
            paths << folder.filePath(n);
            QVERIFY(vmtest::copyFixture(dng, paths.back()));
        }
        desk.dialogs.choose(paths);
        chooseFiles(desk.modal);
        desk.modal.onShow("frmEntryEV", [](QDialog& d) {
            auto& entry = static_cast<frmEntryEV&>(d);
            entry.cmbEVspacing->setCurrentIndex(entry.cmbEVspacing->findText("2"));
            entry.cmbEVspacing_Click();
            entry.btnOK_Click();
        });
        greypoint::Ratios shown;
        QString list, kelvin;
        desk.modal.onShow("frmGenerateHDR", [&](QDialog& d) {
            auto& options = static_cast<frmGenerateHDR&>(d);
            options.chkAlign->setChecked(false);
            desk.dialogs.choose({dng});
            desk.modal.onShow("frmRawPreview", [&](QDialog& p) {
                auto& preview = static_cast<frmRawPreview&>(p);
                greypoint::clickGreyPatch(preview);
                shown = greypoint::previewRatios(preview, greypoint::clickedPatch());
                preview.btnOK_Click();
            });
            options.cmdPreview_Click();
            list = options.cmbWB->currentText();
            kelvin = options.txtTemperature->text();
            options.btnOK_Click();
        });
        main.mnuGenerateHDR_Click();
        settle();
        QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
        QCOMPARE(list, QStringLiteral("Individuell"));
        QCOMPARE(kelvin, QStringLiteral("n/a"));
        auto* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(2));
        const int w = window->iMax;
        const greypoint::Ratios merged = greypoint::imageRatios(
            greypoint::clickedPatch(),
            [&](int x, int y, int c) { return hdrtest::channel(window->pDecompData, w, x, y, c); });
        QVERIFY2(greypoint::isNeutral(merged, greypoint::kMergedNeutral) &&
                     greypoint::isNeutral(shown, 0.05) && std::abs(merged.red / shown.red - 1) < 0.03 &&
                     std::abs(merged.blue / shown.blue - 1) < 0.03,
                 qPrintable(QStringLiteral("merged %1 %2, preview %3 %4")
                                .arg(merged.red)
                                .arg(merged.blue)
                                .arg(shown.red)
                                .arg(shown.blue)));
        closeAll(main);
        main.HideHDRViewer();
    }
};

QTEST_MAIN(GenerateHdrTest)
#include "generate_hdr_test.moc"
