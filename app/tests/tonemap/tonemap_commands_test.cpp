// HDR > Tone Mapping and its undo on real windows, with the dialog driven in
// place of the user, the settings export and the settings files' failures.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "../fixture_files.h"
#include "../stored_settings.h"
#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "frame/helpers.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr_test_files.h"
#include "hdr_test_window.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "read_only_mount.h"
#include "shown_picture.h"
#include "temporary_folder.h"
#include "tonemap/frmLargeFile.h"
#include "tonemap/frmTM.h"
#include "tonemap/tone_map_window.h"
#include "tonemap/tone_settings_file.h"
#include "tools/Form12.h"

using namespace vm::tonemap;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

frmHDRI* hdrWindow(frmMain& main, int32_t w, int32_t h) {
    frmHDRI* window = hdrtest::addHdrWindow(main, w, h, hdrtest::makeRgbe(w, h));
    window->setWindowTitle(QStringLiteral("room.hdr | 100%"));
    return window;
}

void pressOK(QDialog& d) {
    static_cast<frmTM&>(d).btnOK_Click();
}
void pressCancel(QDialog& d) {
    static_cast<frmTM&>(d).btnCancel_Click();
}

void setUndo(const QString& value) {
    vmtest::storeSetting(QStringLiteral("ToneMapping"), QStringLiteral("EnableUndo"), value);
}

}  // namespace

class TonemapCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void toneMappingTurnsTheWindowAndUndoReturnsIt();
    void toneMappingGoesOnWhileADialogIsOpen();
    void undoTakesOffTheSuffixBeforeLaterWords_data();
    void undoTakesOffTheSuffixBeforeLaterWords();
    void undoNamesTheZoomShown_data();
    void undoNamesTheZoomShown();
    void cancelLeavesTheWindowAsItWas_data();
    void cancelLeavesTheWindowAsItWas();
    void undoRefusesWithoutAKeptCopy();
    void undoOfAnUntouchedWindow();
    void undoGivesBackWhetherThePictureWasSaved_data();
    void undoGivesBackWhetherThePictureWasSaved();
    void sixteenBitWindowKeepsItsPixelsForTheUndo();
    void cropKeepsTheToneMapping_data();
    void cropKeepsTheToneMapping();
    void settingsExportWritesTheLastUsedMethod();
    void settingsFilesThatCannotBeWrittenSayWhy_data();
    void settingsFilesThatCannotBeWrittenSayWhy();
    void aLargeResultStaysInsideTheMainWindow();

private:
    FixedDisplayProfiles profiles_;
};

void TonemapCommandsTest::toneMappingTurnsTheWindowAndUndoReturnsIt() {
    setUndo(QStringLiteral("YES"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    frmHDRI* w = hdrWindow(main, 120, 80);
    const std::vector<uint8_t> rgbe = w->pDecompData;
    bool readInPlace = false;
    modal.onShow(QStringLiteral("frmTM"), [&readInPlace](QDialog& d) {
        auto& tm = static_cast<frmTM&>(d);
        // The dialog previews the window's own pixels, without a copy of its own.
        readInPlace = tm.pImageData.empty() && tm.lastPreview().width > 0;
        tm.opt48->setChecked(true);
        pressOK(d);
    });
    // The window's messages are handled while the preview's source is reduced
    // from the whole image, and the dialog takes no input meanwhile.
    bool inputRefusedWhileReducing = false;
    QMetaObject::invokeMethod(
        &main,
        [&inputRefusedWhileReducing] {
            const frmTM& tm = vm::platform::SharedForms::get<frmTM>();
            inputRefusedWhileReducing = tm.isVisible() && !tm.isEnabled();
        },
        Qt::QueuedConnection);
    main.mnuTM_Click();
    QVERIFY(inputRefusedWhileReducing);
    QVERIFY(readInPlace);
    QCOMPARE(w->isResult, int16_t(5));
    QCOMPARE(w->bps, int16_t(16));
    QVERIFY(!w->DejaSauve);
    QCOMPARE(w->windowTitle(), QStringLiteral("room.hdr _tonemapped"));
    QCOMPARE(w->ResImage.size(), size_t(2 * 80 * 360));
    QVERIFY(w->pDecompData == rgbe);  // kept for the undo
    QVERIFY(vm::platform::SharedForms::get<frmTM>().ResImage.empty());

    main.mnuUndoTM_Click();
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(w->isResult, int16_t(0));
    QCOMPARE(w->bps, int16_t(32));
    QCOMPARE(w->windowTitle(), QStringLiteral("room.hdr |  100% | "));
    QVERIFY(w->DejaSauve);
    QCOMPARE(w->ResImage.size(), size_t(80 * 360));  // the display copy again
    w->DejaSauve = true;
}

// A resize after the tone mapping writes its words after the suffix (as
// long as the suffix itself): the undo takes off the suffix, not the
// caption's end, and tone mapping again adds a single one. A file whose own
// name holds the suffix keeps it: the undo takes off the last one.
void TonemapCommandsTest::undoTakesOffTheSuffixBeforeLaterWords_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("room.hdr") << QStringLiteral("room.hdr");
    QTest::newRow("room_tonemapped.hdr") << QStringLiteral("room_tonemapped.hdr");
}

void TonemapCommandsTest::undoTakesOffTheSuffixBeforeLaterWords() {
    QFETCH(QString, file);
    setUndo(QStringLiteral("YES"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    frmHDRI* w = hdrWindow(main, 120, 80);
    w->setWindowTitle(file + QStringLiteral(" | 100%"));
    modal.onShow(QStringLiteral("frmTM"), pressOK);
    main.mnuTM_Click();
    QCOMPARE(w->windowTitle(), file + QStringLiteral(" _tonemapped"));
    modal.onShow(QStringLiteral("Form12"), [](QDialog& d) {
        auto& resize = static_cast<Form12&>(d);
        resize.Text1[0]->setText(QStringLiteral("60"));
        resize.btnOK_Click();
    });
    main.mnuResize_Click();
    QCOMPARE(w->windowTitle(), file + QStringLiteral(" _tonemapped - skaliert|  100% | "));
    main.mnuUndoTM_Click();
    QCOMPARE(w->isResult, int16_t(0));
    QCOMPARE(w->iMax, 60);
    QCOMPARE(w->windowTitle(), file + QStringLiteral("  - skaliert|  100% | "));
    modal.onShow(QStringLiteral("frmTM"), pressOK);
    main.mnuTM_Click();
    QCOMPARE(w->windowTitle(), file + QStringLiteral("  - skaliert_tonemapped"));
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
    w->DejaSauve = true;
}

void TonemapCommandsTest::undoNamesTheZoomShown_data() {
    QTest::addColumn<QStringList>("steps");  // on the tone-mapped window, before the undo
    QTest::newRow("zoomed out") << QStringList{"zoom out"};
    QTest::newRow("zoomed out twice, then resized") << QStringList{"zoom out", "zoom out", "resize"};
    QTest::newRow("cropped, then zoomed out") << QStringList{"crop", "zoom out"};
}

// Tone Mapping rückgängig draws the HDR image anew, fitted to the screen:
// the caption names the zoom it is drawn at, not the one the tone-mapped
// picture had before.
void TonemapCommandsTest::undoNamesTheZoomShown() {
    QFETCH(QStringList, steps);
    setUndo(QStringLiteral("YES"));
    FixedScreen screen({1280, 1024});
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    main.resize(1200, 900);
    main.show();
    frmHDRI* w = hdrWindow(main, 600, 400);
    modal.onShow(QStringLiteral("frmTM"), pressOK);
    main.mnuTM_Click();
    QCOMPARE(w->isResult, int16_t(5));
    for (const QString& step : steps) {
        if (step == QLatin1String("zoom out")) {
            main.zoom_Click(2);
        } else if (step == QLatin1String("resize")) {
            modal.onShow(QStringLiteral("Form12"), [](QDialog& d) {
                auto& resize = static_cast<Form12&>(d);
                resize.Text1[0]->setText(QStringLiteral("500"));
                resize.btnOK_Click();
            });
            main.mnuResize_Click();
        } else {
            w->Picture1_MouseDown(1, 2, 10, 10);
            w->Picture1_MouseMove(1, 2, 410, 310);
            w->Picture1_MouseUp(1, 2, 410, 310);
            main.mnuCrop_Click();
        }
    }
    main.mnuUndoTM_Click();
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
    QCOMPARE(w->bps, int16_t(32));
    const int drawn = Module2::RoundEven(100.0 * w->Picture1->pictureSize().width() / w->iMax);
    const QString caption = w->windowTitle();
    QVERIFY2(caption.endsWith(QStringLiteral("|  %1% | ").arg(drawn)), qPrintable(caption));
    QVERIFY2(caption.startsWith(QStringLiteral("room.hdr ")), qPrintable(caption));
    QVERIFY(!caption.contains(kToneMappedSuffix));
    w->DejaSauve = true;
}

// OK, and the user opens a dialog over the tone-mapping dialog (as with
// "Laden...") while the run goes on, and keeps it open: the run ends, the
// dialog closes and the result reaches its window while that dialog is
// still open.
void TonemapCommandsTest::toneMappingGoesOnWhileADialogIsOpen() {
    setUndo(QStringLiteral("YES"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    frmHDRI* w = hdrWindow(main, 360, 240);
    std::optional<vm::platform::testing::UserDialogAbove> user;
    modal.onShow(QStringLiteral("frmTM"), [&](QDialog& d) {
        user.emplace([w, &d] { return w->isResult == 5 && d.isHidden(); });
        pressOK(d);
    });
    main.mnuTM_Click();
    QVERIFY(user && user->heldWhileOpen());
    QCOMPARE(w->windowTitle(), QStringLiteral("room.hdr _tonemapped"));
    QCOMPARE(w->ResImage.size(), size_t(240 * 1080));
    QVERIFY(vm::platform::SharedForms::get<frmTM>().ResImage.empty());
    QVERIFY(boxes.shown.isEmpty());
    w->DejaSauve = true;
}

void TonemapCommandsTest::cancelLeavesTheWindowAsItWas_data() {
    QTest::addColumn<QString>("undo");
    QTest::newRow("undo on") << "YES";
    QTest::newRow("undo off") << "NO";
}

void TonemapCommandsTest::cancelLeavesTheWindowAsItWas() {
    QFETCH(QString, undo);
    setUndo(undo);
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    frmHDRI* w = hdrWindow(main, 64, 48);
    const std::vector<uint8_t> rgbe = w->pDecompData;
    const std::vector<uint8_t> shown = w->ResImage;
    modal.onShow(QStringLiteral("frmTM"), pressCancel);
    main.mnuTM_Click();
    QCOMPARE(w->isResult, int16_t(0));
    QCOMPARE(w->bps, int16_t(32));
    QCOMPARE(w->windowTitle(), QStringLiteral("room.hdr | 100%"));
    QVERIFY(w->pDecompData == rgbe);
    QVERIFY(w->ResImage == shown);
    // The close box cancels too.
    modal.onShow(QStringLiteral("frmTM"), [](QDialog& d) { d.close(); });
    main.mnuTM_Click();
    QCOMPARE(w->isResult, int16_t(0));
    QVERIFY(w->pDecompData == rgbe);
    QVERIFY(boxes.shown.isEmpty());
}

void TonemapCommandsTest::undoRefusesWithoutAKeptCopy() {
    setUndo(QStringLiteral("NO"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    frmHDRI* w = hdrWindow(main, 64, 48);
    modal.onShow(QStringLiteral("frmTM"), pressOK);
    main.mnuTM_Click();
    QCOMPARE(w->isResult, int16_t(5));
    QVERIFY(w->pDecompData.empty());  // released once the result is in
    main.mnuUndoTM_Click();           // undo off: nothing at all
    QVERIFY(boxes.shown.isEmpty());
    setUndo(QStringLiteral("YES"));
    main.mnuUndoTM_Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(w->isResult, int16_t(5));
    QCOMPARE(w->bps, int16_t(8));
    w->DejaSauve = true;
}

void TonemapCommandsTest::undoGivesBackWhetherThePictureWasSaved_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::addColumn<QString>("after");  // what followed the tone mapping
    QTest::addColumn<bool>("savedAfterUndo");
    QTest::newRow("HDR opened from its file") << true << "" << true;
    QTest::newRow("merged HDR, never saved") << false << "" << false;
    QTest::newRow("merged HDR, its tone-mapped result saved") << false << "Speichern" << false;
    // The kept HDR image turned with the result: no file holds it.
    QTest::newRow("HDR opened from its file, then turned") << true << "Drehen" << false;
}

// Tone Mapping rückgängig brings back the picture from before the tone
// mapping, and whether it was saved with it: a merged HDR image that was
// never saved still asks before it closes, whatever became of the result,
// and so does one a step changed since.
void TonemapCommandsTest::undoGivesBackWhetherThePictureWasSaved() {
    QFETCH(bool, savedBefore);
    QFETCH(QString, after);
    QFETCH(bool, savedAfterUndo);
    setUndo(QStringLiteral("YES"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    frmHDRI* w = hdrWindow(main, 60, 40);
    w->DejaSauve = savedBefore;
    modal.onShow(QStringLiteral("frmTM"), pressOK);
    main.mnuTM_Click();
    QCOMPARE(w->isResult, int16_t(5));
    QVERIFY(!w->DejaSauve);
    if (after == "Speichern") w->DejaSauve = true;
    if (after == "Drehen") main.mnuRotate90_Click();
    main.mnuUndoTM_Click();
    QCOMPARE(w->isResult, int16_t(0));
    QCOMPARE(w->DejaSauve, savedAfterUndo);
    QVERIFY(boxes.shown.isEmpty());
    w->DejaSauve = true;
}

void TonemapCommandsTest::undoOfAnUntouchedWindow() {
    setUndo(QStringLiteral("YES"));
    ScriptedMessageBoxes boxes;
    frmMain main;
    hdrWindow(main, 32, 32);
    main.mnuUndoTM_Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("No tone mapping detected."));
    QCOMPARE(boxes.shown[0].title, QStringLiteral("Note"));
}

void TonemapCommandsTest::sixteenBitWindowKeepsItsPixelsForTheUndo() {
    setUndo(QStringLiteral("YES"));
    QFile::remove(lastSettingsPath(kLocalDetail));  // the defaults of a 16-bit source, not earlier settings
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    auto* w = new Form1;
    QMdiSubWindow* frame = main.mdiArea()->addSubWindow(w);
    frame->show();
    main.mdiArea()->setActiveSubWindow(frame);
    w->iMax = 50;
    w->jMax = 30;
    w->spp = 3;
    w->bps = 16;
    w->rowStride = 152;
    w->SrcImage.assign(size_t(2) * 152 * 30, 0);
    for (size_t i = 0; i < w->SrcImage.size(); i += 2) w->SrcImage[i + 1] = uint8_t(i % 251);
    w->wImage = 50;
    w->hImage = 30;
    w->setWindowTitle(QStringLiteral("scan.tif | 100%"));
    w->DejaSauve = true;
    const std::vector<uint8_t> before = w->SrcImage;
    modal.onShow(QStringLiteral("frmTM"), [](QDialog& d) {
        auto& tm = static_cast<frmTM&>(d);
        QVERIFY(!tm.optMethod[1]->isEnabled());
        QCOMPARE(tm.sldStrength->value(), 40);
        tm.opt24->setChecked(true);
        tm.btnOK_Click();
    });
    main.mnuTM_Click();
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(w->bps, int16_t(8));
    QCOMPARE(w->isResult, int16_t(5));
    QCOMPARE(w->SrcImage.size(), size_t(152 * 30));
    QVERIFY(w->PrevSrcImage == before);
    main.mnuUndoTM_Click();
    QCOMPARE(w->bps, int16_t(16));
    QCOMPARE(w->isResult, int16_t(0));
    QVERIFY(w->SrcImage == before);
    QCOMPARE(w->windowTitle(), QStringLiteral("scan.tif |  100% | "));
    w->DejaSauve = true;
}

void TonemapCommandsTest::cropKeepsTheToneMapping_data() {
    QTest::addColumn<int>("bits");  // of the tone-mapped result; 0: not tone-mapped
    QTest::addColumn<QString>("undo");
    QTest::newRow("plain HDR") << 0 << "YES";
    QTest::newRow("8-bit result") << 8 << "YES";
    QTest::newRow("16-bit result") << 16 << "YES";
    QTest::newRow("16-bit result, no undo copy") << 16 << "NO";
}

// A tone-mapped HDR window is cropped as an image: its result's pixels of
// the marked part (black beyond the image), its depth, kind and save types
// stay, its caption names the zoom the crop is shown at; the HDR image kept
// for the undo takes the same part, and the undo leaves it unsaved. A plain
// HDR window crops its HDR image to the part inside the image.
void TonemapCommandsTest::cropKeepsTheToneMapping() {
    QFETCH(int, bits);
    QFETCH(QString, undo);
    setUndo(undo);
    FixedScreen screen({1280, 1024});
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    ScriptedFileDialogs dialogs;
    frmMain main;
    const int32_t W = 120, H = 80;
    frmHDRI* w = hdrWindow(main, W, H);
    const std::vector<uint8_t> rgbe = w->pDecompData;
    if (bits) {
        modal.onShow(QStringLiteral("frmTM"), [bits](QDialog& d) {
            auto& tm = static_cast<frmTM&>(d);
            (bits == 16 ? tm.opt48 : tm.opt24)->setChecked(true);
            pressOK(d);
        });
        main.mnuTM_Click();
    }
    const int16_t kind = w->isResult;
    const int16_t depth = w->bps;
    const QString caption = w->windowTitle();
    const std::vector<uint8_t> result = w->ResImage;
    const int32_t resultStride = w->rowStride;
    main.mnuFileSaveAs_Click();  // cancelled: only the offer is looked at
    QCOMPARE(dialogs.saved.size(), 1);
    QCOMPARE(QSize(w->wImage, w->hImage), QSize(W, H));  // shown 1:1

    // From (30, 20) past the right edge.
    w->Picture1_MouseDown(1, 2, 30, 20);
    w->Picture1_MouseMove(1, 2, 150, 60);
    w->Picture1_MouseUp(1, 2, 150, 60);
    main.mnuCrop_Click();
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
    QCOMPARE(w->isResult, kind);
    QCOMPARE(w->bps, depth);
    QCOMPARE(w->windowTitle(), Module2::CaptionBase(caption) + QStringLiteral("|  100% | "));
    QVERIFY(!w->DejaSauve);
    // Leaving the window draws no rectangle on the new picture.
    const QImage shown = shownPicture(*w->Picture1);
    w->Form_Deactivate();
    QVERIFY(shownPicture(*w->Picture1) == shown);
    main.mnuFileSaveAs_Click();
    QCOMPARE(dialogs.saved.size(), 2);
    QCOMPARE(dialogs.saved[1].filters, dialogs.saved[0].filters);

    const int32_t x0 = 30, y0 = 20;
    if (!bits) {
        // Only the part inside the image.
        QCOMPARE(QSize(w->iMax, w->jMax), QSize(W - x0, 40));
        for (int32_t y = 0; y < w->jMax; y += 7)
            for (int32_t x = 0; x < w->iMax; x += 5)
                QCOMPARE(hdrtest::channel(w->pDecompData, w->iMax, x, y, 1),
                         hdrtest::channel(rgbe, W, x0 + x, y0 + y, 1));
        w->DejaSauve = true;
        return;
    }
    QCOMPARE(QSize(w->iMax, w->jMax), QSize(120, 40));
    QCOMPARE(w->rowStride, 360);
    const int32_t bytes = bits / 8;
    QCOMPARE(w->ResImage.size(), size_t(bytes) * 360 * 40);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 120; ++x)
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t b = 0; b < bytes; ++b) {
                    const bool inside = x0 + x < W;
                    const size_t at = (size_t(y) * 360 + size_t(x) * 3 + c) * bytes + b;
                    const uint8_t expected =
                        inside ? result[(size_t(y0 + y) * resultStride + size_t(x0 + x) * 3 + c) * bytes + b]
                               : 0;
                    QCOMPARE(w->ResImage[at], expected);
                }

    main.mnuUndoTM_Click();
    if (undo == QStringLiteral("NO")) {
        QVERIFY(w->pDecompData.empty());
        QCOMPARE(w->isResult, int16_t(5));
        w->DejaSauve = true;
        return;
    }
    // The undo shows the same part of the HDR image, black beyond it.
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
    QCOMPARE(w->bps, int16_t(32));
    QCOMPARE(QSize(w->iMax, w->jMax), QSize(120, 40));
    QCOMPARE(w->pDecompData.size(), size_t(120 * 40 * 4));
    for (int32_t y = 0; y < 40; y += 3)
        for (int32_t x = 0; x < 120; x += 7)
            QCOMPARE(hdrtest::channel(w->pDecompData, 120, x, y, 0),
                     x0 + x < W ? hdrtest::channel(rgbe, W, x0 + x, y0 + y, 0) : 0.0);
    QVERIFY2(!w->DejaSauve, "the cropped HDR image is in no file: it must ask before closing");
    w->DejaSauve = true;
}

void TonemapCommandsTest::settingsExportWritesTheLastUsedMethod() {
    vmtest::TemporaryFolder dir;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    frmMain main;
    frmHDRI* w = hdrWindow(main, 32, 32);
    ToneSettings gt{};
    gt[0] = 7;
    vmtest::makeFolder(QFileInfo(lastSettingsPath(kGlobalTone)).absolutePath());
    QVERIFY(writeToneSettings(lastSettingsPath(kGlobalTone), kGlobalTone, gt) > 0 ||
            vmtest::failedToWrite(lastSettingsPath(kGlobalTone), errno));
    recordLastUsedMethod(kGlobalTone);
    const QString out = dir.filePath(QStringLiteral("export.xmp"));
    dialogs.choose({out});
    main.mnuSaveSettings_Click();
    QCOMPARE(dialogs.saved.back().fileName, QStringLiteral("room"));
    const SettingsRead read = readToneSettings(out, kGlobalTone);
    QVERIFY(read.ok());
    QCOMPARE(read.settings[0], 7);
    // A missing last-settings file writes nothing and says nothing.
    QFile::remove(lastSettingsPath(kLocalDetail));
    recordLastUsedMethod(kLocalDetail);
    const QString none = dir.filePath(QStringLiteral("none.xmp"));
    dialogs.choose({none});
    main.mnuSaveSettings_Click();
    QVERIFY(!QFile::exists(none));
    QVERIFY(boxes.shown.isEmpty());
    w->DejaSauve = true;
}

// A settings file the user is to find that cannot be written says which
// file and why, as a failed save of a picture does, on each of its roads:
// the tone-mapping dialog's "Speichern...", HDR > "Einstellungen Speichern",
// and Große Datei's settings beside its result (told after the result's own
// message). A pipe stands in the file's place, or the folder lies on a
// read-only disk (a read-only bind mount, where the tests may mount: the
// road then runs in a child of the test that sees it).
void TonemapCommandsTest::settingsFilesThatCannotBeWrittenSayWhy_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("readOnlyDisk");
    for (const char* road : {"Speichern", "Einstellungen Speichern", "Große Datei"}) {
        QTest::addRow("%s, a pipe", road) << QString::fromUtf8(road) << false;
        QTest::addRow("%s, a read-only disk", road) << QString::fromUtf8(road) << true;
    }
}

void TonemapCommandsTest::settingsFilesThatCannotBeWrittenSayWhy() {
    QFETCH(QString, road);
    QFETCH(bool, readOnlyDisk);
    vmtest::TemporaryFolder dir;
    const QString folder = dir.filePath(QStringLiteral("ziel"));
    QVERIFY(vmtest::makeFolder(folder));
    const QString result = folder + QStringLiteral("/Abend.tif");
    const QString settings = folder + QStringLiteral("/Abend.xmp");
    if (!readOnlyDisk) QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    // What the tone-mapping program answers there: its result written beside
    // the pipe, refused on the read-only disk with the disk's error number.
    vm::platform::testing::ScriptedPrograms programs;
    programs.result({true, false, readOnlyDisk ? 1 : 0,
                     readOnlyDisk ? QStringLiteral("error 30 Read-only file system\nresult -6\n")
                                  : QStringLiteral("result 1\n")});
    std::unique_ptr<frmTM> dialog;
    std::unique_ptr<frmMain> main;
    std::unique_ptr<frmLargeFile> large;
    std::function<void()> act;
    if (road == QLatin1String("Speichern")) {
        dialog = std::make_unique<frmTM>();
        dialog->docType = kRgbeSource;
        dialog->iMax = 60;
        dialog->jMax = 40;
        dialog->spp = 3;
        dialog->pImageData = hdrtest::makeRgbe(60, 40);
        dialog->ResImage.assign(2, 0);
        dialog->show();
        dialog->flushPendingPreview();  // nothing runs beside the road
        dialogs.choose({settings});
        act = [&] { dialog->cmdSave_Click(); };
    } else if (road == QLatin1String("Einstellungen Speichern")) {
        QVERIFY(vmtest::makeFolder(QFileInfo(lastSettingsPath(kLocalDetail)).absolutePath()));
        QVERIFY(writeToneSettings(lastSettingsPath(kLocalDetail), kLocalDetail, ToneSettings{}) > 0 ||
                vmtest::failedToWrite(lastSettingsPath(kLocalDetail), errno));
        recordLastUsedMethod(kLocalDetail);
        main = std::make_unique<frmMain>();
        dialogs.choose({settings});
        act = [&] { main->mnuSaveSettings_Click(); };
    } else {
        large = std::make_unique<frmLargeFile>();
        large->winSequence = 2;
        large->sourceFile = dir.filePath(QStringLiteral("Abend.hdr"));
        large->destFile = result;
        large->tmMethod = kLocalDetail;
        act = [&] { large->btnOK_Click(); };
    }
    auto told = [&] {
        QStringList texts;
        for (const vm::platform::testing::ShownBox& box : boxes.shown) texts << box.text;
        return texts;
    };
    QStringList shown;
    if (readOnlyDisk) {
        const vmtest::MountedRun run = vmtest::onReadOnlyDisk(QFile::encodeName(folder).toStdString(), [&] {
            act();
            return told().join(QChar(0)).toUtf8().toStdString();
        });
        VM_CHILD_WAITED(run.waited, "no answer from the check on the read-only disk");
        if (!run.mounted) QSKIP(run.text.c_str());
        shown = QString::fromUtf8(run.text.c_str(), qsizetype(run.text.size())).split(QChar(0));
    } else {
        act();
        shown = told();
    }
    const QString why = readOnlyDisk ? QStringLiteral("Datenträger ist schreibgeschützt")
                                     : QStringLiteral("eine Pipe (FIFO) gleichen Namens ist im Weg");
    QStringList expected;
    if (large)
        expected << (readOnlyDisk
                         ? "Error returned by Tone Mapping - Error code: -6\r\n\r\n" + result + ": " + why
                         : "Local Detail successfully completed.\r\nResult saved as:\r\n" + result);
    expected << "Error found on saving settings.\r\n\r\n" + settings + ": " + why;
    QCOMPARE(shown, expected);
}

// A result larger than the main window's area is cut to it (its picture
// scrolls), wider or taller, as every window of that size is.
void TonemapCommandsTest::aLargeResultStaysInsideTheMainWindow() {
    setUndo(QStringLiteral("NO"));
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    main.resize(520, 420);
    main.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&main, vmtest::kSignMs), "the main window was not shown");
    const QSize area = main.mdiArea()->viewport()->size();
    for (const QSize image : {QSize(1600, 500), QSize(500, 1400)}) {
        frmHDRI* w = hdrWindow(main, image.width(), image.height());
        modal.onShow(QStringLiteral("frmTM"), pressOK);
        main.mnuTM_Click();
        QCOMPARE(w->isResult, int16_t(5));
        const QRect frame = w->parentWidget()->geometry();
        QVERIFY2(QRect(QPoint(0, 0), area).contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                           .arg(frame.x())
                                                                           .arg(frame.y())
                                                                           .arg(frame.width())
                                                                           .arg(frame.height())));
        w->DejaSauve = true;
    }
    QVERIFY(boxes.shown.isEmpty());
}

QTEST_MAIN(TonemapCommandsTest)
#include "tonemap_commands_test.moc"
