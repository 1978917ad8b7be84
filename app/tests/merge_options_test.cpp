// The merge options dialog and the RAW white-balance preview, driven
// through their handlers.
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <cmath>
#include <functional>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "forged_raws.h"
#include "frame/settings_store.h"
#include "hdr/frmGenerateHDR.h"
#include "hdr/frmRawPreview.h"
#include "hdr/grey_point_sample.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "small_address_space.h"
#include "stored_settings.h"
#include "temporary_folder.h"

using vm::platform::MsgIcon;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

QString colorchart() {
    return qEnvironmentVariable("VM_TEST_DATA") + "/raw/colorchart.dng";
}

// Picks a list entry as the user does.
template <class Dialog>
void pickWhiteBalance(Dialog& dlg, const QString& entry) {
    // Works for both dialogs, since each has cmbWB and cmbWB_Click. The handler is called directly
    // once the index has changed. An entry the list lacks gives findText's -1, which leaves the
    // list with no current entry when the handler runs.
    dlg.cmbWB->setCurrentIndex(dlg.cmbWB->findText(entry));
    dlg.cmbWB_Click();
}

// The merge options of a RAW bracket, shown, whose "Vorschau" the test
// answers: the file dialog, the preview and any box.
struct RawOptions {
    // isRaw is set before show() because, as rawLayout shows, the dialog lays itself out from
    // isRaw when it opens.
    RawOptions() {
        dlg.isRaw = true;
        dlg.show();
    }
    // "Vorschau" on the colour chart, act being the user in the preview.
    void previewChart(const std::function<void(frmRawPreview&)>& act) {
        // The chosen path is queued for the next file dialog, and act is registered to run when
        // the dialog named frmRawPreview is shown. Only then is the button pressed, so both
        // answers are in place before the handler asks for them. The cast holds as long as that
        // name belongs to a frmRawPreview.
        files.choose({colorchart()});
        modal.onShow("frmRawPreview", [act](QDialog& d) { act(static_cast<frmRawPreview&>(d)); });
        dlg.cmdPreview_Click();
    }
    // Declared first, the dialog is built before the scripted file dialogs, modal and boxes. By
    // C++'s reverse destruction order, it is destroyed after them.
    frmGenerateHDR dlg;
    ScriptedFileDialogs files;
    ScriptedModal modal;
    ScriptedMessageBoxes boxes;
};

// The rounded mean colour of the preview's pixels at most five away from
// (x, y), within the preview.
QColor squareMean(const frmRawPreview& dlg, int x, int y) {
    // Sums each channel over the 11 x 11 square clamped to the preview, indexing rows as w * 3
    // bytes. It then divides by the count of pixels that fell inside: at (0, 0) only x and y from
    // 0 to 5 count, so n is 36; at (1, 1) it is 49.
    const int w = dlg.previewWidth(), h = dlg.previewHeight();
    double sum[3] = {};
    int n = 0;
    for (int j = std::max(y - 5, 0); j <= std::min(y + 5, h - 1); ++j)
        for (int i = std::max(x - 5, 0); i <= std::min(x + 5, w - 1); ++i, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += dlg.previewPixels()[(size_t(j) * w + i) * 3 + c];
    // Each pixel is read as blue, green, red, so sum[2] becomes the red of the QColor and sum[0]
    // the blue; lround turns a mean of 27.5 into 28.
    return QColor(int(std::lround(sum[2] / n)), int(std::lround(sum[1] / n)), int(std::lround(sum[0] / n)));
}

// Shared by the numeric checks of both dialogs, with the CR LF pairs the boxes carry.
const QString kNumericText = QStringLiteral(
    "Temperature must be numeric.\r\n\r\nPlease enter a numeric value or select another setting than Custom "
    "for "
    "the White Balance");

}  // namespace

class MergeOptionsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before every test function, so each dialog starts with alignment ticked and
    // default white balance 0, whatever an earlier function stored.
    void init() {
        vmtest::storeSetting("General", "AlignOptionChecked", "YES");
        vmtest::storeSetting("General", "DefaultWhiteBalance", 0);
    }

    // An 8-bit bracket: the linear curve and the ghost list are locked at show. OK closes the form
    // with curve type 0, alignment taken from init, no ghost removal with detection 2, and the
    // Kelvin value set before show passed through untouched.
    void eightBitSources() {
        frmGenerateHDR dlg;
        dlg.bps = 8;
        dlg.Kmax = 3;
        dlg.valTemperature = 4321;
        dlg.show();
        QVERIFY(!dlg.opt3Linear->isEnabled());
        QVERIFY(!dlg.cmbGhost->isEnabled());
        QCOMPARE(dlg.height(), 340);  // 5100 twips: the RAW frame is out of view
        QVERIFY(!dlg.Annul);
        dlg.btnOK_Click();
        QVERIFY(!dlg.isFormLoaded());
        QCOMPARE(dlg.curveType, 0);
        QVERIFY(dlg.needAlign);
        QVERIFY(!dlg.needGhostRemvoval);
        QCOMPARE(dlg.ghostSelectionType, 2);
        // valCC comes out 2 for this non-RAW bracket, while rawLayout gets 1 from the RAW layout's
        // list entry.
        QCOMPARE(dlg.valCC, 2);
        QCOMPARE(dlg.valTemperature, 4321);
    }

    // The stored NO overrides init's YES before the dialog exists. chkAlign is read from the
    // settings at show, and OK copies the box into needAlign.
    void alignOptionFromSettings() {
        vmtest::storeSetting("General", "AlignOptionChecked", "NO");
        frmGenerateHDR dlg;
        dlg.show();
        QVERIFY(!dlg.chkAlign->isChecked());
        dlg.btnOK_Click();
        QVERIFY(!dlg.needAlign);
    }

    // With slot 6 of pInputExif at 2.0 and no button clicked, the result is still 2, so a 16-bit
    // bracket picks the linear option from that slot when shown. The 8-bit row can only reach
    // opt2Calibrate, since opt3Linear is locked there.
    void curves_data() {
        QTest::addColumn<int>("bps");
        QTest::addColumn<float>("curveFlag");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("curveType");
        QTest::newRow("16-bit linear") << 16 << 0.0f << "opt3Linear" << 2;
        QTest::newRow("16-bit linear from the EXIF flag") << 16 << 2.0f << "" << 2;
        QTest::newRow("recovered") << 8 << 0.0f << "opt2Calibrate" << 1;
        QTest::newRow("profile") << 16 << 0.0f << "opt1Predef" << 0;
    }
    void curves() {
        QFETCH(int, bps);
        QFETCH(float, curveFlag);
        QFETCH(QString, option);
        QFETCH(int, curveType);
        frmGenerateHDR dlg;
        dlg.bps = int16_t(bps);
        // Fourteen zeroed slots, so that slot 6 exists to be set.
        dlg.pInputExif.assign(14, 0.0f);
        dlg.pInputExif[6] = curveFlag;
        dlg.show();
        QCOMPARE(dlg.opt3Linear->isEnabled(), bps == 16);
        // findChild looks the button up by objectName, so each radio button's object name must
        // equal the string in the row; otherwise it returns null.
        if (!option.isEmpty()) dlg.findChild<QRadioButton*>(option)->setChecked(true);
        dlg.btnOK_Click();
        QCOMPARE(dlg.curveType, curveType);
    }

    // Codes as OK leaves them: moving objects give 1 for Hoch and 2 for Normal; ripples give 11
    // for Normal and 12 for Hoch, and turn needGhostRemvoval off. The last row picks ripples and
    // Hoch, then unticks. The ripple choice goes, but the Hoch level stays, giving 1 rather than
    // the 2 that eightBitSources gets with the box never ticked.
    void ghostOptions_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("ripples");
        QTest::addColumn<QString>("detection");
        QTest::addColumn<bool>("needGhost");
        QTest::addColumn<int>("selection");
        QTest::newRow("moving, high") << true << false << "Hoch" << true << 1;
        QTest::newRow("moving, normal") << true << false << "Normal" << true << 2;
        QTest::newRow("ripples, normal") << true << true << "Normal" << false << 11;
        QTest::newRow("ripples, high") << true << true << "Hoch" << false << 12;
        QTest::newRow("ripples chosen, then unticked") << false << true << "Hoch" << false << 1;
    }
    void ghostOptions() {
        QFETCH(bool, ticked);
        QFETCH(bool, ripples);
        QFETCH(QString, detection);
        QFETCH(bool, needGhost);
        QFETCH(int, selection);
        frmGenerateHDR dlg;
        dlg.show();
        dlg.chkGhost->setChecked(true);
        // chkGhost_Click is called after setChecked so that the list and the ripple option follow
        // the box, which the next check requires.
        dlg.chkGhost_Click();
        QVERIFY(dlg.cmbGhost->isEnabled() && dlg.OptRipples->isEnabled());
        if (ripples) dlg.OptRipples->setChecked(true);
        // Selects by text, so Hoch and Normal must be entries of cmbGhost.
        dlg.cmbGhost->setCurrentText(detection);
        if (!ticked) {
            dlg.chkGhost->setChecked(false);
            dlg.chkGhost_Click();
            QVERIFY(!dlg.OptRipples->isEnabled());
        }
        dlg.btnOK_Click();
        QCOMPARE(dlg.needGhostRemvoval, needGhost);
        QCOMPARE(dlg.ghostSelectionType, selection);
    }

    // 0 and a missing section both give Wie Aufnahme, with an empty, locked Kelvin box and code 0.
    // -1 gives Auto. 5500 selects Tageslicht with the value shown but locked, and 4200 is
    // Individuell with the box open. -1000 marks the row that removes the settings file instead of
    // storing a value.
    void rawLayout_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kelvinText");
        QTest::addColumn<bool>("kelvinEnabled");
        QTest::addColumn<int>("code");
        QTest::newRow("custom") << 4200 << "Individuell"
                                << "4200" << true << 4200;
        QTest::newRow("daylight") << 5500 << "Tageslicht"
                                  << "5500" << false << 5500;
        QTest::newRow("missing value") << 0 << "Wie Aufnahme"
                                       << "" << false << 0;
        QTest::newRow("missing section") << -1000 << "Wie Aufnahme"
                                         << "" << false << 0;
        QTest::newRow("automatic") << -1 << "Auto"
                                   << "" << false << -1;
    }
    void rawLayout() {
        QFETCH(int, stored);
        QFETCH(QString, entry);
        QFETCH(QString, kelvinText);
        QFETCH(bool, kelvinEnabled);
        QFETCH(int, code);
        // A value is first written to another section, then the file at SettingsFilePath is
        // deleted, so the dialog meets no settings at all. The comma operator keeps both calls in
        // the unbraced if branch.
        if (stored == -1000)
            RegistrySetting::WriteRegLong("Elsewhere", "x", 1),
                QFile::remove(RegistrySetting::SettingsFilePath());
        else
            vmtest::storeSetting("General", "DefaultWhiteBalance", stored);
        frmGenerateHDR dlg;
        dlg.bps = 16;
        dlg.isRaw = true;
        dlg.show();
        // A RAW bracket forces the linear option and locks all three curve options. It also drops
        // "(empfohlen)" from opt1Predef's text, shows lblNoteRaw and grows the dialog past the 340
        // pixels of the non-RAW layout.
        QVERIFY(dlg.opt3Linear->isChecked());
        QVERIFY(!dlg.opt1Predef->isEnabled() && !dlg.opt2Calibrate->isEnabled() &&
                !dlg.opt3Linear->isEnabled());
        QCOMPARE(dlg.opt1Predef->text(), QStringLiteral("Gradationskurve aus Farbprofil verwenden"));
        QVERIFY(dlg.lblNoteRaw->isVisible());
        QVERIFY(dlg.height() > 340);
        QCOMPARE(dlg.cmbWB->count(), 8);
        QCOMPARE(dlg.cmbWB->currentText(), entry);
        QCOMPARE(dlg.txtTemperature->text(), kelvinText);
        QCOMPARE(dlg.txtTemperature->isEnabled(), kelvinEnabled);
        QCOMPARE(dlg.cmbCC->currentText(), QStringLiteral("Adobe RGB"));
        // OK yields curve type 0 even though opt3Linear is the checked button, along with the
        // Kelvin code set by the stored setting and colour-space code 1.
        dlg.btnOK_Click();
        QCOMPARE(dlg.curveType, 0);
        QCOMPARE(dlg.valTemperature, code);
        QCOMPARE(dlg.valCC, 1);
    }

    // Custom values are accepted from 2000 to 50000 inclusive. One beyond either end is clamped in
    // the box, with a message naming both numbers, and letters clear the box with kNumericText. In
    // every refused case the dialog stays open, so the last column is compared only for the two
    // accepted rows.
    void customTemperature_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<int>("valTemperature");
        QTest::newRow("below") << "1999"
                               << "Temperature can not be lower than 2000. 1999 replaced by 2000"
                               << "2000" << -1;
        QTest::newRow("above") << "50001"
                               << "Temperature can not be higher than 50000. 50001 replaced by 50000"
                               << "50000" << -1;
        QTest::newRow("lowest") << "2000"
                                << ""
                                << "2000" << 2000;
        QTest::newRow("highest") << "50000"
                                 << ""
                                 << "50000" << 50000;
        QTest::newRow("letters") << "abc" << kNumericText << "" << -1;
    }
    void customTemperature() {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(QString, textAfter);
        QFETCH(int, valTemperature);
        frmGenerateHDR dlg;
        dlg.isRaw = true;
        dlg.show();
        // Choosing Individuell fills both the box and valTemperature with 6500 before anything is
        // typed.
        pickWhiteBalance(dlg, "Individuell");
        QCOMPARE(dlg.txtTemperature->text(), QStringLiteral("6500"));
        QCOMPARE(dlg.valTemperature, 6500);
        dlg.txtTemperature->setText(typed);
        // Created after the pick, so only a box raised by OK is recorded; any box means a refusal.
        ScriptedMessageBoxes boxes;
        dlg.btnOK_Click();
        QCOMPARE(dlg.txtTemperature->text(), textAfter);
        // With no box, the form unloads with the typed value. With a box, the text is corrected or
        // cleared, the form stays loaded and Annul stays false, so a refusal is not taken as a
        // cancel.
        if (box.isEmpty()) {
            QVERIFY(boxes.shown.isEmpty());
            QVERIFY(!dlg.isFormLoaded());
            QCOMPARE(dlg.valTemperature, valTemperature);
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, box);
            QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));
            QVERIFY(dlg.isFormLoaded());
            QVERIFY(!dlg.Annul);
        }
    }

    // The one instance opens as designed after a RAW bracket.
    void secondLoadStartsAfresh() {
        // The same object, opened again for an 8-bit non-RAW bracket, shows the profile curve
        // checked and enabled, with "(empfohlen)" back in its text. Ghost removal is unticked
        // though it was ticked last time, and the height is the non-RAW one. Show rebuilds this
        // state from isRaw and bps rather than keeping the last session's.
        frmGenerateHDR dlg;
        dlg.isRaw = true;
        dlg.bps = 16;
        dlg.show();
        dlg.chkGhost->setChecked(true);
        dlg.btnOK_Click();
        dlg.isRaw = false;
        dlg.bps = 8;
        dlg.show();
        QVERIFY(dlg.opt1Predef->isChecked() && dlg.opt1Predef->isEnabled() && dlg.opt2Calibrate->isEnabled());
        QCOMPARE(dlg.opt1Predef->text(),
                 QStringLiteral("Gradationskurve aus Farbprofil verwenden (empfohlen)"));
        QVERIFY(!dlg.lblNoteRaw->isVisible());
        QVERIFY(!dlg.chkGhost->isChecked());
        QCOMPARE(dlg.cmbCC->currentText(), QStringLiteral("ProPhoto RGB"));
        QCOMPARE(dlg.height(), 340);
    }

    void cancelAndCloseBox() {
        // Abbrechen sets Annul, showing again clears it, and closing through the frame sets it
        // once more.
        frmGenerateHDR dlg;
        dlg.show();
        dlg.btnCancel_Click();
        QVERIFY(dlg.Annul);
        dlg.show();
        QVERIFY(!dlg.Annul);
        dlg.close();
        QVERIFY(dlg.Annul);  // the frame's close button does not start the merge
    }

    // "Vorschau": the chosen RAW file in the preview dialog, whose white
    // balance comes back when it is confirmed.
    void previewButton() {
        // After the preview confirms Schatten, 7500 and that entry come back to the merge options.
        // The file dialog was asked once with a single RAW filter, and the loading label is hidden
        // again.
        RawOptions raw;
        frmGenerateHDR& dlg = raw.dlg;
        QString shownPath;
        raw.previewChart([&](frmRawPreview& preview) {
            shownPath = preview.cheminRAW;
            QVERIFY(preview.iMax > 0 && preview.jMax > 0);
            pickWhiteBalance(preview, "Schatten");
            preview.btnOK_Click();
        });
        QCOMPARE(shownPath, colorchart());
        QCOMPARE(dlg.valTemperature, 7500);
        QCOMPARE(dlg.cmbWB->currentText(), QStringLiteral("Schatten"));
        QVERIFY(!dlg.lblLoading->isVisible());
        QCOMPARE(raw.files.opened.size(), 1);
        QCOMPARE(raw.files.opened[0].filters.size(), 1);
        QVERIFY(raw.files.opened[0].filters[0].startsWith("RAW formats ("));

        // Not a RAW file.
        raw.files.choose({QStringLiteral(VM_DATA_DIR) + "/../CMakeCache.txt"});
        dlg.cmdPreview_Click();
        QCOMPARE(raw.boxes.shown.size(), 1);
        QCOMPARE(raw.boxes.shown[0].text, QStringLiteral("Error found when loading RAW file."));
        QCOMPARE(dlg.valTemperature, 7500);
        // Destroys the shared forms the button opened, so later test functions do not meet them.
        vm::platform::SharedForms::destroyAll();
    }

    // A RAW file whose header claims more than the file holds (546 bytes
    // claiming 30000 x 30000 16-bit samples; lossless JPEG data of less than
    // a bit a sample) gets the box of a file the probe cannot read, at once:
    // no preview is made of it. Under an address-space limit, so that a
    // preview believing the claim takes nothing from the machine.
    void previewRefusesARawFileClaimingMoreThanItHolds_data() {
        QTest::addColumn<int>("forged");  // the row of vmtest::forgedRaws()
        // One row per forged entry, named by its what field; only the index travels, and the file
        // is written within the test itself.
        for (int k = 0; k < int(vmtest::forgedRaws().size()); ++k)
            QTest::addRow("%s", vmtest::forgedRaws()[size_t(k)].what) << k;
    }
    void previewRefusesARawFileClaimingMoreThanItHolds() {
        QFETCH(int, forged);
        RawOptions raw;
        frmGenerateHDR& dlg = raw.dlg;
        vmtest::TemporaryFolder dir;
        // The forged file lives in a temporary folder that goes away with dir.
        const QString bomb = dir.filePath("bomb.dng");
        vmtest::writeForgedRaw(QFile::encodeName(bomb).toStdString(), vmtest::forgedRaws()[size_t(forged)]);
        raw.files.choose({bomb});
        {
            // 1 << 30 caps the address space at 1073741824 bytes for the handler only. The block
            // ends before the checks, so the comparisons run without the limit.
            const vmtest::AddressSpaceLimit limit(uint64_t{1} << 30);
            dlg.cmdPreview_Click();
        }
        // The refusal must be the same single box as for a text file, with the preview never shown
        // and the loading label hidden again.
        QCOMPARE(raw.boxes.shown.size(), 1);
        QCOMPARE(raw.boxes.shown[0].text, QStringLiteral("Error found when loading RAW file."));
        QVERIFY(!raw.modal.shownNames.contains("frmRawPreview"));
        QVERIFY(!dlg.lblLoading->isVisible());
        vm::platform::SharedForms::destroyAll();
    }

    // ---------------------------------------------------------- RAW preview

    void previewSize_data() {
        // The longer side becomes 636 and the shorter is scaled by it: 2000 * 636 / 3000 = 424. A
        // portrait width is rounded up to a multiple of 4, so 2003 gives about 424.6 and becomes
        // 428. A landscape height is not: 2000 * 636 / 3008 is about 422.9 and shows as 423.
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("pw");
        QTest::addColumn<int>("ph");
        QTest::newRow("landscape") << 3000 << 2000 << 636 << 424;
        QTest::newRow("portrait") << 2000 << 3000 << 424 << 636;
        QTest::newRow("portrait rounded up to 4") << 2003 << 3000 << 428 << 636;
        QTest::newRow("landscape odd height") << 3008 << 2000 << 636 << 423;
        QTest::newRow("square") << 1000 << 1000 << 636 << 636;
    }
    void previewSize() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, pw);
        QFETCH(int, ph);
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        dlg.iMax = w;
        dlg.jMax = h;
        ScriptedMessageBoxes boxes;
        dlg.show();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(dlg.previewWidth(), pw);
        QCOMPARE(dlg.previewHeight(), ph);
        QCOMPARE(dlg.Picture1->size(), QSize(pw, ph));
        // Rows are padded to a multiple of 4 bytes. A width of 636 needs 1908 bytes, already a
        // multiple, so a 636 x 424 preview takes 808992 bytes.
        QCOMPARE(dlg.previewPixels().size(), size_t(ph) * 4 * ((3 * pw + 3) / 4));
        // Showing renders once, and that rendering fills the red and blue multipliers.
        QVERIFY(dlg.prevMulR > 0 && dlg.prevMulB > 0);
    }

    void openingSelection_data() {
        // The valTemperature set before show picks the entry: 0 is Wie Aufnahme, 6500 Bewölkt and
        // 4200 Individuell, while -1000 matches nothing and leaves no entry. The Kelvin box and
        // Anwenden are enabled only for Individuell.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kelvin");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("custom") << 4200 << "Individuell"
                                << "4200" << true;
        QTest::newRow("cloudy") << 6500 << "Bewölkt"
                                << "6500" << false;
        QTest::newRow("no entry") << -1000 << ""
                                  << "" << false;
        QTest::newRow("as shot") << 0 << "Wie Aufnahme"
                                 << "" << false;
    }
    void openingSelection() {
        QFETCH(int, code);
        QFETCH(QString, entry);
        QFETCH(QString, kelvin);
        QFETCH(bool, enabled);
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        dlg.iMax = 300;
        dlg.jMax = 200;
        dlg.valTemperature = code;
        dlg.show();
        QCOMPARE(dlg.cmbWB->currentText(), entry);
        QCOMPARE(dlg.txtTemperature->text(), kelvin);
        QCOMPARE(dlg.txtTemperature->isEnabled(), enabled);
        QCOMPARE(dlg.cmdApply->isEnabled(), enabled);
        // The title carries a trailing space.
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Vorschau für einstellen Weissabgleich "));
    }

    void applyKelvin_data() {
        // Anwenden in the preview keeps the bounds and messages of the merge options. A refused
        // value leaves valTemperature at the 6500 set by choosing Individuell, and an empty box
        // gets kNumericText and stays empty.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("code");
        QTest::newRow("1999") << "1999"
                              << "Temperature can not be lower than 2000. 1999 replaced by 2000"
                              << "2000" << 6500;
        QTest::newRow("2000") << "2000"
                              << ""
                              << "2000" << 2000;
        QTest::newRow("50000") << "50000"
                               << ""
                               << "50000" << 50000;
        QTest::newRow("50001") << "50001"
                               << "Temperature can not be higher than 50000. 50001 replaced by 50000"
                               << "50000" << 6500;
        QTest::newRow("empty") << "" << kNumericText << "" << 6500;
    }
    void applyKelvin() {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(QString, after);
        QFETCH(int, code);
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        dlg.iMax = 300;
        dlg.jMax = 200;
        dlg.show();
        pickWhiteBalance(dlg, "Individuell");
        QCOMPARE(dlg.valTemperature, 6500);
        dlg.txtTemperature->setText(typed);
        ScriptedMessageBoxes boxes;
        dlg.cmdApply_Click();
        QCOMPARE(dlg.txtTemperature->text(), after);
        QCOMPARE(dlg.valTemperature, code);
        QCOMPARE(boxes.shown.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) QCOMPARE(boxes.shown[0].text, box);
    }

    void readoutAndGreyPoint() {
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        dlg.iMax = 300;
        dlg.jMax = 200;
        dlg.valTemperature = 5500;
        dlg.show();
        // With 300 x 200 the preview is 636 x 424, and the search below steps 3 pixels at a time
        // from (1, 1). best > 0 makes sure the rendering has a pixel with no black channel.
        const int w = dlg.previewWidth(), h = dlg.previewHeight();
        // The pixel with the largest smallest channel: a grey-point candidate.
        int bx = 1, by = 1, best = -1;
        for (int y = 1; y < h; y += 3)
            for (int x = 1; x < w; x += 3) {
                // Rows are indexed as w * 3 bytes, which matches the buffer because 636 * 3 is a
                // multiple of 4.
                const uint8_t* p = dlg.previewPixels().data() + (size_t(y) * w + x) * 3;
                const int m = std::min({p[0], p[1], p[2]});
                if (m > best) best = m, bx = x, by = y;
            }
        QVERIFY(best > 0);
        // The readout shows what a click takes: the mean about the pointer,
        // near the edges of what lies inside.
        auto readout = [](const QColor& c, int x, int y) {
            // Colour on the first line and coordinates after CR LF, with two spaces between
            // fields.
            return QStringLiteral("R: %1  G: %2  B: %3\r\nX: %4  Y: %5")
                .arg(c.red())
                .arg(c.green())
                .arg(c.blue())
                .arg(x)
                .arg(y);
        };
        // Checked at the brightest point, at (1, 1) where the square is clipped to 7 x 7, and at
        // the last inside pixel (w - 1, h - 1), where it is 6 x 6.
        for (QPoint at : {QPoint(bx, by), QPoint(1, 1), QPoint(w - 1, h - 1)}) {
            dlg.Picture1_MouseMove(at.x(), at.y());
            QCOMPARE(dlg.lblAffich->text(), readout(squareMean(dlg, at.x(), at.y()), at.x(), at.y()));
        }
        // Row 0, column 0 and the points at w and h all count as outside. The move to the
        // brightest point first fills the readout, so the empty text proves that the move outside
        // cleared it.
        for (QPoint outside : {QPoint(0, 5), QPoint(5, 0), QPoint(w, 5), QPoint(5, h)}) {
            dlg.Picture1_MouseMove(bx, by);
            dlg.Picture1_MouseMove(outside.x(), outside.y());
            QVERIFY(dlg.lblAffich->text().isEmpty());
        }

        const QColor mean = squareMean(dlg, bx, by);
        const int r = mean.red(), g = mean.green(), b = mean.blue();
        // A click stores the square mean as the grey point and switches the list to Individuell
        // with n/a in the Kelvin box, leaving valTemperature at 5500.
        dlg.Picture1_Click(bx, by);
        QCOMPARE(dlg.userR, r);
        QCOMPARE(dlg.userG, g);
        QCOMPARE(dlg.userB, b);
        QCOMPARE(dlg.cmbWB->currentText(), QStringLiteral("Individuell"));
        QCOMPARE(dlg.txtTemperature->text(), QStringLiteral("n/a"));
        QCOMPARE(dlg.valTemperature, 5500);
        // "Anwenden" with "n/a" keeps the grey point.
        ScriptedMessageBoxes boxes;
        // Unlike the empty box in applyKelvin, n/a raises no numeric box.
        dlg.cmdApply_Click();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(dlg.userR, r);
        // A preset clears it.
        pickWhiteBalance(dlg, "Tageslicht");
        QCOMPARE(dlg.userR, 0);
        QCOMPARE(dlg.userG, 0);
        QCOMPARE(dlg.userB, 0);
        QCOMPARE(dlg.valTemperature, 5500);
        QCOMPARE(dlg.txtTemperature->text(), QStringLiteral("5500"));
    }

    // The 11 x 11 square about a click, on a small preview with padded rows:
    // a noisy pixel near the pointer is averaged out, and at the corners and
    // edges only the pixels inside count (the padding is never read).
    void greyPointSampleAveragesTheSquare() {
        const int w = 17, h = 13, stride = 56;  // 51 bytes of pixels, 5 of padding
        // The buffer starts at 255 everywhere, so any padding byte that was read would pull a mean
        // upward.
        std::vector<uint8_t> preview(size_t(stride) * h, 255);
        // Red 10x + y, green 100 + 5y, blue 30 + x + 2y: a square's mean is its middle's value.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Byte 0 takes the blue slope and byte 2 the red, matching the blue, green, red
                // pixels that squareMean reads.
                uint8_t* p = preview.data() + y * stride + x * 3;
                p[0] = uint8_t(30 + x + 2 * y);
                p[1] = uint8_t(100 + 5 * y);
                p[2] = uint8_t(10 * x + y);
            }
        uint8_t* noisy = preview.data() + 6 * stride + 9 * 3;  // (9, 6): was 51, 130, 96
        noisy[0] = 255;
        noisy[1] = 0;
        noisy[2] = 250;
        struct Case {
            int x, y;
            vm::hdr::PreviewColour expected;  // red, green, blue
        };
        // At (0, 0) the means 27.5, 112.5 and 37.5 must come out as 28, 113 and 38, so halves
        // round up. The corner and edge rows check that clipping counts only the 36 pixels inside.
        const Case cases[] = {
            // 120 pixels of the slope about (8, 6) and the noisy one: (10406 - 96 + 250) / 121,
            // (15730 - 130) / 121, (6050 - 51 + 255) / 121, rounded.
            {8, 6, {87, 129, 52}},
            {0, 0, {28, 113, 38}},     // 6 x 6 inside, about (2.5, 2.5)
            {16, 12, {145, 148, 63}},  // 6 x 6 inside, about (13.5, 9.5), next to the padding
            {16, 0, {138, 113, 49}},   // about (13.5, 2.5)
        };
        for (const Case& c : cases) {
            // Every case samples the same padded buffer, with the stride passed separately from
            // the width.
            const vm::hdr::PreviewColour got =
                vm::hdr::greyPointSample(preview.data(), w, h, stride, c.x, c.y);
            QVERIFY2(
                got.red == c.expected.red && got.green == c.expected.green && got.blue == c.expected.blue,
                qPrintable(QStringLiteral("at %1,%2: %3 %4 %5")
                               .arg(c.x)
                               .arg(c.y)
                               .arg(got.red)
                               .arg(got.green)
                               .arg(got.blue)));
        }
    }

    void reopenedPreviewStartsAfresh_data() {
        // Only the second opening takes the row's code; the first always opens with 0.
        QTest::addColumn<int>("code");  // handed in at the second opening
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kelvin");
        QTest::newRow("as shot") << 0 << "Wie Aufnahme"
                                 << "";
        QTest::newRow("Tageslicht") << 5500 << "Tageslicht"
                                    << "5500";
        QTest::newRow("4200 K") << 4200 << "Individuell"
                                << "4200";
    }
    // An opening after one with a readout and a grey point, by a caller
    // without a grey point, shows neither: an empty readout, and the white
    // balance it was handed, not "n/a".
    void reopenedPreviewStartsAfresh() {
        QFETCH(int, code);
        QFETCH(QString, entry);
        QFETCH(QString, kelvin);
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        dlg.iMax = 300;
        dlg.jMax = 200;
        dlg.valTemperature = 0;
        dlg.show();
        // A point at half width and four fifths down. The move fills the readout and the click
        // sets the grey point, so the first opening ends with both.
        const QPoint at(dlg.previewWidth() / 2, dlg.previewHeight() * 4 / 5);
        dlg.Picture1_MouseMove(at.x(), at.y());
        dlg.Picture1_Click(at.x(), at.y());
        QVERIFY(!dlg.lblAffich->text().isEmpty());
        QCOMPARE(dlg.txtTemperature->text(), QStringLiteral("n/a"));
        // OK closes the dialog. Before the second show the test then sets the code and zeroes the
        // grey values, as a caller without a grey point would.
        dlg.btnOK_Click();

        dlg.valTemperature = code;
        dlg.userR = dlg.userG = dlg.userB = 0;  // the caller hands no grey point
        dlg.show();
        // The readout is cleared at show, and the list follows the handed code rather than the n/a
        // left by the click.
        QVERIFY(dlg.lblAffich->text().isEmpty());
        QCOMPARE(dlg.userR, 0);
        QCOMPARE(dlg.cmbWB->currentText(), entry);
        QCOMPARE(dlg.txtTemperature->text(), kelvin);
    }

    // The grey point and multipliers the preview hands out render what it
    // shows: after one pick and after a second pick on the corrected
    // rendering. Taking back the corrected multipliers would correct twice.
    void greyPointRendersAsShown() {
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        float options[13] = {1.0f};
        int32_t probe[VM_INFO_SLOTS] = {};
        // get_raw_info must return a positive result before its slots 0 and 1 are taken as the
        // chart's full size. Only the first options value is 1.0; the rest are zero.
        QVERIFY(get_raw_info(colorchart().toLocal8Bit().constData(), options, probe) > 0);
        dlg.iMax = probe[0];
        dlg.jMax = probe[1];
        dlg.valTemperature = 0;
        dlg.show();
        const int w = dlg.previewWidth(), h = dlg.previewHeight();
        // Renders the chart again outside the dialog with its current grey point, multipliers and
        // Kelvin value. A failed conversion returns an empty vector, which can never equal the
        // preview.
        auto rendered = [&] {
            std::vector<uint8_t> pixels(size_t(w) * h * 3);
            int32_t info[VM_INFO_SLOTS] = {};
            info[VM_RAW_PREVIEW_WIDTH] = w;
            info[VM_RAW_PREVIEW_HEIGHT] = h;
            info[VM_RAW_GREY_RED] = dlg.userR;
            info[VM_RAW_GREY_GREEN] = dlg.userG;
            info[VM_RAW_GREY_BLUE] = dlg.userB;
            info[VM_RAW_MUL_RED] = dlg.prevMulR;
            info[VM_RAW_MUL_BLUE] = dlg.prevMulB;
            const int32_t r = raw_convert(colorchart().toLocal8Bit().constData(), VM_RAW_PREVIEW,
                                          VM_RAW_ADOBE_RGB, dlg.valTemperature, info, pixels.data());
            return r >= 0 ? pixels : std::vector<uint8_t>{};
        };
        // The multipliers of the first, as-shot rendering, kept to compare against after the
        // preset.
        const int32_t asShotR = dlg.prevMulR, asShotB = dlg.prevMulB;
        QVERIFY(asShotR > 0 && asShotB > 0);
        // Two grey patches of the chart's bottom row, in preview pixels.
        for (int patchX : {926, 704}) {
            // Patch positions are in full-image pixels and are scaled into the preview with
            // integer arithmetic, multiplying first.
            dlg.Picture1_Click(patchX * w / dlg.iMax, 930 * h / dlg.jMax);
            QVERIFY(dlg.userR > 0 && dlg.userG > 0 && dlg.userB > 0);
            // Equality holds only if the grey point and the multipliers handed out together
            // reproduce the preview byte for byte.
            QVERIFY(rendered() == dlg.previewPixels());
        }
        // The second pick refers to the first one's rendering.
        QVERIFY(dlg.prevMulR != asShotR || dlg.prevMulB != asShotB);
        // A preset drops the grey point; the multipliers follow the rendering.
        pickWhiteBalance(dlg, "Wie Aufnahme");
        // Wie Aufnahme brings back exactly the multipliers of the first rendering.
        QCOMPARE(dlg.prevMulR, asShotR);
        QCOMPARE(dlg.prevMulB, asShotB);
    }

    // The merge options take a grey point from the preview, show it as the
    // preview left it, keep it through OK and lose it to a new choice.
    void greyPointFromThePreview() {
        RawOptions raw;
        frmGenerateHDR& dlg = raw.dlg;
        // Each call opens the preview on the chart, clicks at half width and four fifths down, and
        // confirms.
        auto preview = [&] {
            raw.previewChart([](frmRawPreview& p) {
                p.Picture1_Click(p.previewWidth() / 2, p.previewHeight() * 4 / 5);
                QVERIFY(p.userR > 0);
                p.btnOK_Click();
            });
        };
        preview();
        // The merge options take over Individuell, n/a, the three grey values and both multipliers
        // from the preview.
        QCOMPARE(dlg.cmbWB->currentText(), QStringLiteral("Individuell"));
        QCOMPARE(dlg.txtTemperature->text(), QStringLiteral("n/a"));
        QVERIFY(dlg.userR > 0 && dlg.userG > 0 && dlg.userB > 0);
        QVERIFY(dlg.prevMulR > 0 && dlg.prevMulB > 0);
        const int32_t r = dlg.userR;
        // The list emitting its entry again is no choice.
        emit dlg.cmbWB->activated(dlg.cmbWB->currentIndex());
        QCOMPARE(dlg.userR, r);
        // OK with n/a in the box raises no box, unloads the form, keeps the grey point and leaves
        // valTemperature at 0.
        dlg.btnOK_Click();
        QVERIFY(raw.boxes.shown.isEmpty());
        QVERIFY(!dlg.isFormLoaded());
        QCOMPARE(dlg.userR, r);
        QCOMPARE(dlg.valTemperature, 0);

        // A new command starts without it; a preset chosen after a pick drops it.
        dlg.show();
        // Showing again clears the grey point before the second preview sets a new one.
        QCOMPARE(dlg.userR, 0);
        preview();
        // Choosing Tageslicht after that pick zeroes the grey point and sets 5500.
        pickWhiteBalance(dlg, "Tageslicht");
        QCOMPARE(dlg.userR, 0);
        QCOMPARE(dlg.valTemperature, 5500);
        vm::platform::SharedForms::destroyAll();
    }

    // Opened again while the merge options hold a grey point, the preview
    // shows it in force: "Individuell", "n/a" and the picture rendered with
    // it, as the pick left them; OK and Abbrechen keep it. A preset chosen
    // since drops it from the next opening too.
    void reopenedPreviewShowsTheGreyPointInForce() {
        RawOptions raw;
        frmGenerateHDR& dlg = raw.dlg;
        std::vector<uint8_t> picked;
        // The first opening picks a point and keeps the rendered pixels, for comparison with later
        // openings.
        raw.previewChart([&](frmRawPreview& p) {
            p.Picture1_Click(p.previewWidth() / 2, p.previewHeight() * 4 / 5);
            picked = p.previewPixels();
            p.btnOK_Click();
        });
        // A generic lambda, so greyPointOf reads the five values from either dialog type.
        auto members = [](const auto& holder) {
            const vm::hdr::GreyPoint g = vm::hdr::greyPointOf(holder);
            return std::array<int32_t, 5>{g.userR, g.userG, g.userB, g.prevMulR, g.prevMulB};
        };
        const std::array<int32_t, 5> inForce = members(dlg);
        QVERIFY(vm::hdr::hasGreyPoint(dlg));
        // The preview is reopened once closed by OK and once by Abbrechen. Both openings must show
        // and hand back the same five values and leave the merge options unchanged.
        for (const bool cancel : {false, true}) {
            QString list, kelvin;
            bool samePicture = false;
            std::array<int32_t, 5> shown{};
            raw.previewChart([&](frmRawPreview& p) {
                list = p.cmbWB->currentText();
                kelvin = p.txtTemperature->text();
                samePicture = p.previewPixels() == picked;
                shown = members(p);
                // Both branches are void calls, which the conditional operator allows.
                cancel ? p.btnCancel_Click() : p.btnOK_Click();
            });
            QCOMPARE(list, QStringLiteral("Individuell"));
            QCOMPARE(kelvin, QStringLiteral("n/a"));
            QVERIFY(samePicture);
            QCOMPARE(shown, inForce);
            QCOMPARE(members(dlg), inForce);
            QCOMPARE(dlg.cmbWB->currentText(), QStringLiteral("Individuell"));
            QCOMPARE(dlg.txtTemperature->text(), QStringLiteral("n/a"));
        }
        // A preset chosen in the merge options drops the grey point, so the next preview opens
        // with userR at 0 and Tageslicht selected.
        pickWhiteBalance(dlg, "Tageslicht");
        int32_t handed = -1;
        QString list;
        raw.previewChart([&](frmRawPreview& p) {
            handed = p.userR;
            list = p.cmbWB->currentText();
            p.btnOK_Click();
        });
        QCOMPARE(handed, 0);
        QCOMPARE(list, QStringLiteral("Tageslicht"));
        // None of the openings raised a box.
        QVERIFY(raw.boxes.shown.isEmpty());
        vm::platform::SharedForms::destroyAll();
    }

    // A failed rendering keeps the last preview and the size it has; the
    // readout stays inside it.
    void failedRenderingKeepsThePreview() {
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        dlg.iMax = 300;
        dlg.jMax = 200;
        dlg.show();
        const std::vector<uint8_t> before = dlg.previewPixels();
        const int w = dlg.previewWidth(), h = dlg.previewHeight();
        // The path is replaced after the first rendering, so the next rendering, started by
        // choosing Bewölkt, fails.
        dlg.cheminRAW = QStringLiteral("/nonexistent/file.dng");
        ScriptedMessageBoxes boxes;
        pickWhiteBalance(dlg, "Bewölkt");
        QCOMPARE(boxes.shown.size(), 1);
        // The preview's wording differs from the merge options' "Error found when loading RAW
        // file.".
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Error found on loading RAW File."));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));
        // The pixels, width and hidden refresh label stay as they were before the failure. The
        // readout still answers at the last inside pixel, and the form stays loaded.
        QVERIFY(dlg.previewPixels() == before);
        QCOMPARE(dlg.previewWidth(), w);
        QVERIFY(!dlg.lblRefresh->isVisible());
        dlg.Picture1_MouseMove(w - 1, h - 1);
        QVERIFY(!dlg.lblAffich->text().isEmpty());
        QVERIFY(dlg.isFormLoaded());
    }

    void cancelAndCloseBoxOfThePreview() {
        frmRawPreview dlg;
        dlg.cheminRAW = colorchart();
        dlg.iMax = 30;
        dlg.jMax = 20;
        dlg.show();
        // Annul is read after each way out: Abbrechen, then a fresh opening closed through the
        // frame.
        dlg.btnCancel_Click();
        QVERIFY(dlg.Annul);
        dlg.show();
        dlg.close();
        QVERIFY(!dlg.Annul);  // the close box acts as OK
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(MergeOptionsTest)
#include "merge_options_test.moc"
