// The two settings dialogs of the batch window: HDR settings and the
// tone-mapping settings of one method, alone and through the batch window's
// buttons.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QtTest>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../fixture_files.h"
#include "../stored_settings.h"
#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "batch/frmBatch.h"
#include "batch/frmBatchSettings.h"
#include "batch/frmNaming.h"
#include "batch/frmSettingsHDR.h"
#include "batch_fixtures.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr/frmRawPreview.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"

using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

// Selects the entry whose text matches exactly. If no entry matches, findText gives -1 and the box
// ends up with no selection, so a misspelt entry shows as empty text. Qt emits activated only for
// a user's choice, so code that listens only to activated never sees this pick;
// choosingIndividuellClearsTheGreyPoint calls cmbWB_Click itself for that reason.
void pick(QComboBox* box, const QString& text) {
    box->setCurrentIndex(box->findText(text));
}

// A settings file of a method with the given slots.
QString settingsFile(const vmtest::TemporaryFolder& dir, const char* name, int method,
                     std::array<int32_t, 16> s) {
    // Writes the 16 slots and the method number as an XMP file inside the temporary folder. A
    // negative result from write_xmp hands the path and errno to vmtest::failedToWrite, so a file
    // that was never written does not go on to be loaded as if it were valid.
    const QString path = dir.filePath(name);
    if (write_xmp(path.toLocal8Bit().constData(), method, s.data()) < 0) vmtest::failedToWrite(path, errno);
    return path;
}

// The ways an editable list emits its shown entry again without a new
// choice: losing the focus, Enter in its edit field, and the shown entry
// picked again from the open list.
enum class Reemit { FocusLoss, Enter, SameEntry };
// Each way leaves currentIndex where it was, so a handler that treats these signals as a fresh
// choice would wrongly reset state. Enter and FocusLoss are sent to lineEdit(), so they need an
// editable box. SameEntry emits activated directly with the current index.
void reemit(QComboBox* box, Reemit how) {
    if (how == Reemit::Enter) {
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    } else if (how == Reemit::SameEntry) {
        emit box->activated(box->currentIndex());
    } else {
        // A synthetic FocusOut with a tab reason, sent straight to the edit field, so no other
        // widget has to take the focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box->lineEdit(), &out);
    }
}

}  // namespace

class BatchSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before every test function. Removing the stored settings file means a
    // value stored by one test cannot change what a later test's dialogs show at opening.
    void init() { QFile::remove(RegistrySetting::SettingsFilePath()); }

    // Each case gives the incoming valEVSpacing, whether the tick box and list should then be on,
    // the text shown, an optional entry to pick and the value OK should write back.
    void evSpacingEntries() {
        struct Case {
            float in;
            bool ticked;
            const char* shown;
            const char* chosen;
            float out;
        };
        // Worked cases: 0.25 is shown as "2" and comes back as 2.0; 0 leaves the box unticked and
        // comes back as 0; 1.0 with "3 2/3" picked comes back as 3.667; "  1/2", with its leading
        // spaces, comes back as 0.5.
        const Case cases[] = {
            {1.333f, true, "1 1/3", nullptr, 1.333f}, {0.25f, true, "2", nullptr, 2.0f},
            {0.0f, false, "2", nullptr, 0.0f},        {1.0f, true, "1", "3 2/3", 3.667f},
            {1.0f, true, "1", "  1/2", 0.5f},
        };
        for (const Case& c : cases) {
            // A fresh dialog for each case, so nothing is carried over from the previous case.
            frmSettingsHDR dlg;
            dlg.valEVSpacing = c.in;
            dlg.show();
            QCOMPARE(dlg.chkEV->isChecked(), c.ticked);
            QCOMPARE(dlg.cmbEVspacing->isEnabled(), c.ticked);
            QCOMPARE(dlg.cmbEVspacing->currentText(), QString(c.shown));
            if (c.chosen) pick(dlg.cmbEVspacing, c.chosen);
            // OK reads the controls back into valEVSpacing, which the next line checks.
            dlg.btnOK_Click();
            QCOMPARE(dlg.valEVSpacing, c.out);
        }
        QCOMPARE(frmSettingsHDR::spacingOfText("2.5"), 2.0f);  // a typed decimal keeps its whole part
    }

    // Two passes through one dialog object. The first shows how incoming codes are displayed and
    // how a temperature below the floor is handled; the second shows "as shot", moving-object
    // ghost removal and picking a colour space.
    void ghostColourSpaceAndWhiteBalance() {
        ScriptedMessageBoxes boxes;
        frmSettingsHDR dlg;
        // With this code the dialog is expected to tick chkGhost and OptRipples, enable cmbGhost
        // and show "Hoch". After OK the same code comes back unchanged.
        dlg.ghostSelectionType = 12;
        // A valCC that matches no entry leaves cmbCC with empty text, yet OK still hands back 3
        // unchanged.
        dlg.valCC = 3;
        dlg.valTemperature = 4200;
        dlg.show();
        QVERIFY(dlg.chkGhost->isChecked() && dlg.OptRipples->isChecked() && dlg.cmbGhost->isEnabled());
        QCOMPARE(dlg.cmbGhost->currentText(), QString("Hoch"));
        QCOMPARE(dlg.cmbCC->currentText(), QString());
        QCOMPARE(dlg.cmbWB->currentText(), QString("Individuell"));
        QVERIFY(dlg.txtTemperature->isEnabled());
        QCOMPARE(dlg.txtTemperature->text(), QString("4200"));
        // 1500 is below the floor of 2000. The first OK shows a message, replaces the value and
        // keeps the dialog loaded. Only the second OK closes it and stores 2000.
        dlg.txtTemperature->setText("1500");
        dlg.btnOK_Click();
        QVERIFY(dlg.isFormLoaded());
        QCOMPARE(boxes.shown.last().text,
                 QString("Temperature can not be lower than 2000. 1500 replaced by 2000"));
        dlg.btnOK_Click();
        QVERIFY(!dlg.isFormLoaded());
        QCOMPARE(dlg.ghostSelectionType, 12);
        QVERIFY(!dlg.needGhostRemoval);
        QCOMPARE(dlg.valCC, 3);
        QCOMPARE(dlg.valTemperature, 2000);

        // Second pass on the same object: temperature 0 is shown as "Wie Aufnahme" with an empty,
        // disabled Kelvin field. Ghost type 2 together with needGhostRemoval is expected to select
        // optMovingObject.
        dlg.valTemperature = 0;
        dlg.ghostSelectionType = 2;
        dlg.needGhostRemoval = true;
        dlg.show();
        QCOMPARE(dlg.cmbWB->currentText(), QString("Wie Aufnahme"));
        QVERIFY(!dlg.txtTemperature->isEnabled() && dlg.txtTemperature->text().isEmpty());
        QVERIFY(dlg.optMovingObject->isChecked());
        // Picking "sRGB" turns valCC into 0, and ticking chkStrip makes OK set spareMem.
        pick(dlg.cmbCC, "sRGB");
        dlg.chkStrip->setChecked(true);
        dlg.btnOK_Click();
        QVERIFY(dlg.needGhostRemoval && dlg.spareMem);
        QCOMPARE(dlg.ghostSelectionType, 2);
        QCOMPARE(dlg.valCC, 0);
    }

    // A grey point picked in the RAW preview comes back through OK of both
    // dialogs, whatever the white balance before, also when the lists emit
    // their entry again; the white balance handed in stays.
    void greyPointSurvivesOk_data() {
        // Stored as an int because the column holds a plain type; it is cast back with Reemit(how)
        // wherever it is used.
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("before");
        // "before" is the white-balance code handed in, which must still be there after both OKs.
        // The row names give the entry that each code shows.
        QTest::newRow("focus loss, as shot") << int(Reemit::FocusLoss) << 0;
        QTest::newRow("focus loss, Bewölkt") << int(Reemit::FocusLoss) << 6500;
        QTest::newRow("focus loss, 4200 K") << int(Reemit::FocusLoss) << 4200;
        QTest::newRow("Enter, Tageslicht") << int(Reemit::Enter) << 5500;
        QTest::newRow("Enter, 4200 K") << int(Reemit::Enter) << 4200;
        QTest::newRow("same entry, as shot") << int(Reemit::SameEntry) << 0;
        QTest::newRow("same entry, 4200 K") << int(Reemit::SameEntry) << 4200;
    }
    void greyPointSurvivesOk() {
        QFETCH(int, how);
        QFETCH(int, before);
        // Each scripted helper answers one kind of dialog for the lifetime of this test function:
        // file choosers, modal dialogs and message boxes.
        ScriptedFileDialogs files;
        ScriptedModal modal;
        ScriptedMessageBoxes boxes;
        frmSettingsHDR dlg;
        dlg.valTemperature = before;
        dlg.show();
        // Queues the colour chart as the answer for the file the preview asks for.
        files.choose({batchtest::colourChart()});
        int32_t picked[3] = {};
        // Runs when the preview is shown modally inside cmdPreview_Click. The handler drives the
        // preview and closes it with OK, so that call can return.
        modal.onShow("frmRawPreview", [&](QDialog& d) {
            auto& preview = static_cast<frmRawPreview&>(d);
            // Re-emitting before any pick must leave the handed-in temperature alone.
            reemit(preview.cmbWB, Reemit(how));  // before the pick: no change either
            QCOMPARE(preview.valTemperature, before);
            QVERIFY(preview.previewWidth() > 0 && preview.previewHeight() > 0);
            // The first point of a coarse grid that gives a grey point.
            for (int y = 1; y < preview.previewHeight() && preview.userR == 0; y += 7)
                for (int x = 1; x < preview.previewWidth() && preview.userR == 0; x += 7)
                    preview.Picture1_Click(x, y);
            QVERIFY(preview.userR > 0 && preview.userG > 0 && preview.userB > 0);
            picked[0] = preview.userR;
            picked[1] = preview.userG;
            picked[2] = preview.userB;
            // Re-emitting after the pick must not clear the grey point that was just set.
            reemit(preview.cmbWB, Reemit(how));
            preview.btnOK_Click();
        });
        // Blocks while the modal handler above runs, and returns once the preview has closed with
        // OK.
        dlg.cmdPreview_Click();
        // A grey point in force is shown as "Individuell" with "n/a" in place of a Kelvin value.
        QCOMPARE(dlg.cmbWB->currentText(), QString("Individuell"));
        QCOMPARE(dlg.txtTemperature->text(), QString("n/a"));
        reemit(dlg.cmbWB, Reemit(how));
        QCOMPARE(dlg.txtTemperature->text(), QString("n/a"));
        dlg.btnOK_Click();
        QVERIFY(!dlg.isFormLoaded());
        // QList::value(0) gives an empty entry when no box was shown, so building the failure
        // message never reads past the end of the list.
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        // Comparing the arrays puts all three channels into a single failure message.
        QCOMPARE((std::array<int32_t, 3>{dlg.userR, dlg.userG, dlg.userB}),
                 (std::array<int32_t, 3>{picked[0], picked[1], picked[2]}));
        QCOMPARE(dlg.valTemperature, before);
        // SharedForms keeps each dialog instance between uses. Destroying them all makes the next
        // data row start with dialogs that were never opened.
        vm::platform::SharedForms::destroyAll();
    }

    // A real choice of "Individuell" still clears the grey point.
    void choosingIndividuellClearsTheGreyPoint() {
        frmSettingsHDR dlg;
        dlg.valTemperature = 5500;
        dlg.show();
        // A grey point set by hand. Only a real choice of "Individuell" through cmbWB_Click is
        // expected to clear it.
        dlg.userR = dlg.userG = dlg.userB = 100;
        pick(dlg.cmbWB, "Individuell");
        dlg.cmbWB_Click();
        QCOMPARE(dlg.userR, 0);
        // Choosing "Individuell" replaces 5500 with 6500 and shows that value.
        QCOMPARE(dlg.valTemperature, 6500);
        QCOMPARE(dlg.txtTemperature->text(), QString("6500"));
    }

    // Reopened while a grey point is in effect, the dialog shows it as the
    // preview left it, whatever white balance code stands beside it, and OK
    // keeps it; the batch window hands in the one it holds.
    void reopenedDialogShowsTheGreyPoint_data() {
        // Codes tried next to the grey point: 0, 5500, 4200 and -1, named by the entry that each
        // of them shows.
        QTest::addColumn<int>("code");
        QTest::newRow("as shot") << 0;
        QTest::newRow("Tageslicht") << 5500;
        QTest::newRow("4200 K") << 4200;
        QTest::newRow("Auto") << -1;
    }
    void reopenedDialogShowsTheGreyPoint() {
        QFETCH(int, code);
        ScriptedModal modal;
        ScriptedMessageBoxes boxes;
        frmBatch batch;
        batch.show();
        // A reference into the batch window's own settings. cmdSettingHDR_Click hands these values
        // to the dialog, and whatever OK writes back is read from here.
        vm::batch::BatchSettings& s = batch.settingsValues;
        s.valTemperature = code;
        s.userR = 90;
        s.userG = 61;
        s.userB = 40;
        // The prevMul values must also survive the dialog's OK, checked together with the grey
        // point below.
        s.prevMulR = 24770;
        s.prevMulB = 16943;
        QString list, kelvin;
        // Records what the dialog shows at opening, then closes it with OK. It is used for both
        // openings.
        auto look = [&](QDialog& d) {
            auto& dlg = static_cast<frmSettingsHDR&>(d);
            list = dlg.cmbWB->currentText();
            kelvin = dlg.txtTemperature->text();
            dlg.btnOK_Click();
        };
        modal.onShow("frmSettingsHDR", look);
        batch.cmdSettingHDR_Click();
        QCOMPARE(list, QStringLiteral("Individuell"));
        QCOMPARE(kelvin, QStringLiteral("n/a"));
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        QCOMPARE((std::array<int32_t, 5>{s.userR, s.userG, s.userB, s.prevMulR, s.prevMulB}),
                 (std::array<int32_t, 5>{90, 61, 40, 24770, 16943}));
        QCOMPARE(s.valTemperature, code);

        // Without one, the code shows.
        s.userR = s.userG = s.userB = 0;
        modal.onShow("frmSettingsHDR", look);
        batch.cmdSettingHDR_Click();
        // Expected entries: 0 shows "Wie Aufnahme", -1 shows "Auto", 5500 shows "Tageslicht", and
        // any other code shows "Individuell".
        QCOMPARE(list, code == 0      ? QStringLiteral("Wie Aufnahme")
                       : code == -1   ? QStringLiteral("Auto")
                       : code == 5500 ? QStringLiteral("Tageslicht")
                                      : QStringLiteral("Individuell"));
        // Only a positive code puts a Kelvin value in the field, for example 4200 gives "4200".
        // Codes 0 and -1 leave it empty.
        QCOMPARE(kelvin, code >= 1 ? QString::number(code) : QString());
        vm::platform::SharedForms::destroyAll();
    }

    // The batch's HDR settings opened a second time, with the grey point
    // picked the first time: their preview opens in the mode in force,
    // "Individuell" and "n/a", rendered with that grey point as the pick
    // left it, and its OK keeps it, whatever white balance stood before.
    void secondPreviewShowsTheGreyPointInForce_data() {
        QTest::addColumn<int>("before");
        QTest::newRow("as shot") << 0;
        QTest::newRow("4200 K") << 4200;
    }
    void secondPreviewShowsTheGreyPointInForce() {
        QFETCH(int, before);
        ScriptedFileDialogs files;
        ScriptedModal modal;
        ScriptedMessageBoxes boxes;
        frmBatch batch;
        batch.show();
        batch.settingsValues.valTemperature = before;
        // The preview's pixels right after the first pick, compared later with what the second
        // preview renders.
        std::vector<uint8_t> picked;
        // Collects what the second preview showed, so the checks run in the test body after every
        // dialog has closed.
        struct Shown {
            QString list, kelvin;
            bool samePicture = false;
            std::array<int32_t, 3> greyPoint{};
        } shown;
        // One full opening: queue the chart, open the HDR settings, open their preview, let act
        // drive it, then press OK in the settings. act is copied into each handler.
        auto settingsWithPreview = [&](const std::function<void(frmRawPreview&)>& act) {
            files.choose({batchtest::colourChart()});
            modal.onShow("frmSettingsHDR", [&, act](QDialog& d) {
                auto& dlg = static_cast<frmSettingsHDR&>(d);
                modal.onShow("frmRawPreview", [act](QDialog& p) { act(static_cast<frmRawPreview&>(p)); });
                dlg.cmdPreview_Click();
                dlg.btnOK_Click();
            });
            batch.cmdSettingHDR_Click();
        };
        settingsWithPreview([&](frmRawPreview& p) {
            // Clicks at the horizontal middle, four fifths of the way down; a 400 by 300 preview
            // gives (200, 240).
            p.Picture1_Click(p.previewWidth() / 2, p.previewHeight() * 4 / 5);
            picked = p.previewPixels();
            p.btnOK_Click();
        });
        const vm::batch::BatchSettings& s = batch.settingsValues;
        // The grey point the batch window holds after the first opening, which the second opening
        // must show and keep.
        const std::array<int32_t, 3> inForce{s.userR, s.userG, s.userB};
        QVERIFY(inForce[0] > 0 && inForce[1] > 0 && inForce[2] > 0);
        settingsWithPreview([&](frmRawPreview& p) {
            shown = {p.cmbWB->currentText(),
                     p.txtTemperature->text(),
                     p.previewPixels() == picked,
                     {p.userR, p.userG, p.userB}};
            p.btnOK_Click();
        });
        QCOMPARE(shown.list, QStringLiteral("Individuell"));
        QCOMPARE(shown.kelvin, QStringLiteral("n/a"));
        QVERIFY(shown.samePicture);
        QCOMPARE(shown.greyPoint, inForce);
        QCOMPARE((std::array<int32_t, 3>{s.userR, s.userG, s.userB}), inForce);
        QCOMPARE(s.valTemperature, before);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        vm::platform::SharedForms::destroyAll();
    }

    // Each settings dialog of the batch window opens with its OK as the
    // default: Return at the first opening, in whatever control has the
    // keyboard, confirms the dialog (no file chooser of Vorschau or Laden).
    void returnConfirmsEachSettingsDialog_data() {
        // Each value is the object name that modal.onShow matches and that the batch window's
        // matching button opens.
        QTest::addColumn<QString>("dialog");
        QTest::newRow("HDR settings") << "frmSettingsHDR";
        QTest::newRow("Local Detail settings") << "frmBatchSettings";
        QTest::newRow("file names") << "frmNaming";
    }
    void returnConfirmsEachSettingsDialog() {
        QFETCH(QString, dialog);
        ScriptedFileDialogs files;
        ScriptedModal modal;
        ScriptedMessageBoxes boxes;
        frmBatch batch;
        batch.show();
        // Activating the window and waiting for it, up to vmtest::kSignMs, makes sure a dialog
        // opened from it can take the keyboard focus.
        batch.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&batch, vmtest::kSignMs),
                 "the batch window did not become active");
        QString focused;
        bool okDefault = false;
        modal.onShow(dialog, [&](QDialog& d) {
            QVERIFY2(QTest::qWaitForWindowActive(&d, vmtest::kSignMs), "the dialog did not become active");
            // Read while the dialog is shown, because the default button is a property of the open
            // dialog.
            okDefault = d.findChild<QPushButton*>(QStringLiteral("btnOK"))->isDefault();
            // Return goes to whichever widget holds the focus in the dialog, so the check covers
            // that control and not just the OK button.
            QWidget* keyboard = QApplication::focusWidget();
            QVERIFY(keyboard && keyboard->window() == &d);
            focused = keyboard->objectName();
            QTest::keyClick(keyboard, Qt::Key_Return);
        });
        // Starts as true, so a dialog that never ran counts as not confirmed.
        bool annul = true;
        if (dialog == "frmSettingsHDR") {
            batch.cmdSettingHDR_Click();
            // Annul is read from the shared instance after it has closed. It is false only when OK
            // ended the dialog.
            annul = vm::platform::SharedForms::get<frmSettingsHDR>().Annul;
        } else if (dialog == "frmBatchSettings") {
            batch.cmdSettingTM1_Click();
            annul = vm::platform::SharedForms::get<frmBatchSettings>().Annul;
        } else {
            batch.cmdNaming_Click();
            annul = vm::platform::SharedForms::get<frmNaming>().Annul;
        }
        QVERIFY2(okDefault, qPrintable(focused));
        QVERIFY2(!annul, qPrintable(focused));
        // Exactly one modal was shown, and no file chooser was opened, so Return did not trigger
        // Vorschau or Laden.
        QCOMPARE(modal.shownNames, QStringList{dialog});
        QVERIFY(files.opened.isEmpty());
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        vm::platform::SharedForms::destroyAll();
    }

    // OK stores the dialog's values in the batch window's settings, and a later Cancel leaves them
    // as they were.
    void hdrSettingsThroughTheBatchWindow() {
        ScriptedModal modal;
        frmBatch batch;
        batch.show();
        modal.onShow("frmSettingsHDR", [](QDialog& d) {
            auto& dlg = static_cast<frmSettingsHDR&>(d);
            dlg.chkLinear->setChecked(true);
            dlg.chkEV->setChecked(true);
            // "1 1/2" becomes 1.5 in the batch settings.
            pick(dlg.cmbEVspacing, "1 1/2");
            dlg.btnOK_Click();
        });
        batch.cmdSettingHDR_Click();
        QVERIFY(batch.settingsValues.isLinear);
        QCOMPARE(batch.settingsValues.valEVSpacing, 1.5f);
        modal.onShow("frmSettingsHDR", [](QDialog& d) {
            auto& dlg = static_cast<frmSettingsHDR&>(d);
            QVERIFY(dlg.chkLinear->isChecked());
            // The box is unticked, then cancelled, so isLinear must stay true.
            dlg.chkLinear->setChecked(false);
            dlg.btnCancel_Click();
        });
        batch.cmdSettingHDR_Click();
        QVERIFY(batch.settingsValues.isLinear);
    }

    // The first Local Detail opening shows fixed defaults and ignores the members. OK then writes
    // those defaults into the members and sets alreadyMethod1Setting.
    void firstLocalDetailOpeningShowsTheDefaults() {
        frmBatchSettings dlg;
        dlg.curMethod = 1;
        dlg.valStrength = 12;  // ignored until the dialog was once left with OK
        dlg.show();
        QCOMPARE(dlg.Frame1->title(), QString("Local Detail Einstellungen"));
        QCOMPARE(dlg.sldStrength->value(), 70);
        QCOMPARE(dlg.sldSaturation->value(), 46);
        QCOMPARE(dlg.sldWhite->value(), 15);
        QCOMPARE(dlg.txtWP->text(), QString("0.250%"));
        QCOMPARE(dlg.txtBP->text(), QString("0.000%"));
        QCOMPARE(dlg.txtGamma->text(), QString("1.00"));
        QCOMPARE(dlg.txtSmoothing->text(), QString("Stark"));
        QCOMPARE(dlg.sldSmooth2->value(), 2);
        dlg.btnOK_Click();
        QCOMPARE(dlg.valStrength, 70);
        // The default shown as "0.250%" comes back from OK as 49.91.
        QCOMPARE(dlg.valWP, 49.91f);
        QCOMPARE(dlg.valBP, 0.0f);
        QCOMPARE(dlg.valGamma, 1.0f);
        QCOMPARE(dlg.valSmooth, 1);
        QCOMPARE(dlg.valSmooth2, 2);
        QCOMPARE(dlg.alreadyMethod1Setting, 1);

        // From now on the members show, and every position comes back to itself.
        for (int g = 0; g <= 125; ++g) {
            dlg.sldGamma->setValue(g);
            dlg.sldWhite->setValue(g % 101);
            dlg.sldBlack->setValue((g * 7) % 101);
            dlg.btnOK_Click();
            dlg.show();
            QCOMPARE(dlg.sldGamma->value(), g);
            QCOMPARE(dlg.sldWhite->value(), g % 101);
            QCOMPARE(dlg.sldBlack->value(), (g * 7) % 101);
        }
        // Closes the dialog left open by the last show in the loop.
        dlg.btnCancel_Click();
        // Smoothing values from -2 to 2 each pass through show and OK unchanged.
        for (int v = -2; v <= 2; ++v) {
            dlg.valSmooth = v;
            dlg.show();
            dlg.btnOK_Click();
            QCOMPARE(dlg.valSmooth, v);
        }
        // Values no control can take are held at its ends; gamma 0 counts as 1.
        dlg.valGamma = 0.0f;
        dlg.valWP = 1e9f;
        dlg.show();
        QCOMPARE(dlg.sldGamma->value(), 50);
        QCOMPARE(dlg.sldWhite->value(), 100);
    }

    // Cancel leaves Annul set, keeps the member and keeps the dialog in its defaults-only state,
    // so the next opening still shows 70.
    void cancelDoesNotCount() {
        frmBatchSettings dlg;
        dlg.curMethod = 1;
        dlg.valStrength = 12;
        dlg.show();
        dlg.btnCancel_Click();
        QVERIFY(dlg.Annul);
        QCOMPARE(dlg.valStrength, 12);
        dlg.show();
        QCOMPARE(dlg.sldStrength->value(), 70);
    }

    // Method 2 reuses the same sliders under new labels: strength holds brightness with a minimum
    // of -10, saturation holds compression and lumin holds contrast.
    void globalToneOpening() {
        frmBatchSettings dlg;
        dlg.curMethod = 2;
        dlg.valBrightness = 3;
        dlg.valCompression = -4;
        dlg.valContrast = 5;
        dlg.valWP2 = 150.0f;
        dlg.isPano = 1;
        dlg.show();
        QCOMPARE(dlg.lblStrength->text(), QString("Helligkeit"));
        QCOMPARE(dlg.lblCS->text(), QString("Tonwertkompression"));
        QCOMPARE(dlg.lblLumin->text(), QString("Kontrastanpassung"));
        QCOMPARE(dlg.lblSatHL->text(), QString("Sättigung"));
        QCOMPARE(dlg.sldStrength->minimum(), -10);
        QCOMPARE(dlg.sldStrength->value(), 3);
        QCOMPARE(dlg.sldSaturation->value(), -4);
        QCOMPARE(dlg.sldLumin->value(), 5);
        QCOMPARE(dlg.sldWhite->value(), 15);
        // Gamma, panorama and sldMC are hidden for method 2.
        QVERIFY(!dlg.sldGamma->isVisible() && !dlg.chkPano->isVisible() && !dlg.sldMC->isVisible());
        // Method 2's defaults put both the brightness slider and the white slider at 0, and OK
        // writes them to valBrightness and valWP2.
        dlg.cmdDef_Click();
        QCOMPARE(dlg.sldStrength->value(), 0);
        QCOMPARE(dlg.sldWhite->value(), 0);
        dlg.btnOK_Click();
        QCOMPARE(dlg.valBrightness, 0);
        QCOMPARE(dlg.valWP2, 0.0f);
        // isPano keeps the 1 handed in, since its tick box is hidden for this method.
        QCOMPARE(dlg.isPano, 1);

        // The next Local Detail opening has every control back.
        dlg.curMethod = 1;
        dlg.show();
        QVERIFY(dlg.sldGamma->isVisible() && dlg.chkPano->isVisible());
        QCOMPARE(dlg.lblStrength->text(), QString("Stärke"));
    }

    void outputDepth() {
        // Stores a preferred output depth of 16, which each case's dialog reads at opening.
        vmtest::storeSetting("ToneMapping", "OutputDepth", 16);
        struct Case {
            int fromConvert, ldrBits;
            bool eight, sixteen, enabled;
            int out;
        };
        // Rows: fromConvert, incoming ldrBits, whether the 8-bit or 16-bit option is checked,
        // whether the 8-bit option is enabled, and ldrBits after OK. For fromConvert 0 both rows
        // show 16 with the 8-bit option enabled; for 10, 20 and 21 the choice is disabled.
        const Case cases[] = {{0, 8, false, true, true, 16},
                              {0, 16, false, true, true, 16},
                              {10, 16, true, false, false, 8},
                              {21, 8, false, true, false, 16},
                              {20, 8, true, false, false, 8}};
        for (const Case& c : cases) {
            frmBatchSettings dlg;
            dlg.curMethod = 1;
            dlg.fromConvert = c.fromConvert;
            dlg.ldrBits = c.ldrBits;
            dlg.show();
            QCOMPARE(dlg.opt24->isChecked(), c.eight);
            QCOMPARE(dlg.opt48->isChecked(), c.sixteen);
            QCOMPARE(dlg.opt24->isEnabled(), c.enabled);
            // Only the fromConvert 20 case is expected to open with strength 40.
            if (c.fromConvert == 20) QCOMPARE(dlg.sldStrength->value(), 40);
            dlg.btnOK_Click();
            QCOMPARE(dlg.ldrBits, c.out);
        }
    }

    void settingsFiles() {
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        vmtest::TemporaryFolder dir;
        // All slots start at zero; only those set below differ.
        std::array<int32_t, 16> local{};
        local[0] = 4;      // luminosity
        local[1] = 55;     // strength
        local[3] = 20000;  // white clip
        local[5] = 0;      // stored smoothing 0: the strongest
        local[8] = 0;      // gamma position 0 is gamma 2.0
        const QString localFile = settingsFile(dir, "mine.xmp", 1, local);
        // A method 2 file with all slots at zero, which the method 1 dialog must refuse.
        const QString toneFile = settingsFile(dir, "tone.xmp", 2, {});
        const QString plain = dir.filePath("plain.xmp");
        // Valid XMP that carries no processing settings.
        QVERIFY(vmtest::writeFixture(plain, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>"));

        frmBatchSettings dlg;
        dlg.curMethod = 1;
        dlg.show();
        // A file for the wrong method is refused with a message, and the sliders keep their
        // defaults.
        dialogs.choose({toneFile});
        dlg.cmdLoad_Click();
        QCOMPARE(boxes.shown.last().text, QString("XMP file is not for settings of Local Detail"));
        QCOMPARE(dlg.sldStrength->value(), 70);
        dialogs.choose({plain});
        dlg.cmdLoad_Click();
        QCOMPARE(boxes.shown.last().text,
                 QString("XMP file does not contain Velumetric HDR processing settings."));
        // A matching file loads without a new message, so the count stays at the two from the
        // refusals.
        dialogs.choose({localFile});
        dlg.cmdLoad_Click();
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(dlg.sldStrength->value(), 55);
        QCOMPARE(dlg.sldLumin->value(), 4);
        QCOMPARE(dlg.txtSmoothing->text(), QString("Sehr stark"));
        QCOMPARE(dlg.sldGamma->value(), 0);
        QCOMPARE(dlg.txtGamma->text(), QString("2.00"));

        // "Vorherige" reads the method's last-settings file, and says nothing when there is none.
        QFile::remove(Module1::LastToneSettingsFile("LocalDetail"));
        dlg.cmdDef_Click();
        dlg.cmdPrevious_Click();
        QCOMPARE(dlg.sldStrength->value(), 70);
        // Copies the method 1 file into the last-settings location, creating the folder first, so
        // the next "Vorherige" loads strength 55.
        vmtest::makeFolder(QFileInfo(Module1::LastToneSettingsFile("LocalDetail")).path());
        QVERIFY(vmtest::copyFixture(localFile, Module1::LastToneSettingsFile("LocalDetail")));
        dlg.cmdPrevious_Click();
        QCOMPARE(dlg.sldStrength->value(), 55);
        QCOMPARE(boxes.shown.size(), 2);
    }

    void tabsShowOnePageAtATime() {
        frmBatchSettings dlg;
        dlg.curMethod = 1;
        dlg.show();
        // shownTab reports 1 at opening and still reports 1 after the strip has moved, so it does
        // not follow the strip's current index.
        QCOMPARE(dlg.shownTab(), 1);
        dlg.TabStrip1->setCurrentIndex(1);
        // Moving the strip shows only the matching frame and hides the other one.
        QVERIFY(dlg.frameTab[1]->isVisible() && !dlg.frameTab[0]->isVisible());
        dlg.TabStrip1->setCurrentIndex(0);
        QVERIFY(dlg.frameTab[0]->isVisible() && !dlg.frameTab[1]->isVisible());
        QCOMPARE(dlg.shownTab(), 1);
    }

    void toneSettingsThroughTheBatchWindow() {
        ScriptedModal modal;
        frmBatch batch;
        batch.show();
        // Both boxes are ticked before the buttons are pressed, matching the methods that the two
        // buttons open.
        batch.chkGenerateHDR->setChecked(true);
        batch.chkTM1->setChecked(true);
        modal.onShow("frmBatchSettings", [](QDialog& d) {
            auto& dlg = static_cast<frmBatchSettings&>(d);
            QCOMPARE(dlg.curMethod, 1);
            dlg.sldStrength->setValue(33);
            // The 16-bit choice and "save settings" go into the batch settings along with the
            // strength.
            dlg.opt48->setChecked(true);
            dlg.chkSaveSettings->setChecked(true);
            dlg.btnOK_Click();
        });
        batch.cmdSettingTM1_Click();
        QCOMPARE(batch.settingsValues.valStrength, 33);
        QCOMPARE(batch.settingsValues.ldrBits, 16);
        QVERIFY(batch.settingsValues.saveSettings);
        modal.onShow("frmBatchSettings", [](QDialog& d) {
            auto& dlg = static_cast<frmBatchSettings&>(d);
            // The second button opens the same dialog class set to method 2. Its saturation slider
            // holds compression.
            QCOMPARE(dlg.curMethod, 2);
            dlg.sldSaturation->setValue(-3);
            dlg.opt24->setChecked(true);
            dlg.btnOK_Click();
        });
        batch.cmdSettingTM2_Click();
        QCOMPARE(batch.settingsValues.valCompression, -3);
        QCOMPARE(batch.settingsValues.ldrBits, 8);  // the last dialog closed with OK decides
        QCOMPARE(batch.settingsValues.valStrength, 33);
    }

    // In a fresh program the batch runs what the tone-mapping dialog shows:
    // OK on both methods' dialogs without a change, in either order and
    // after a cancelled one, leaves every result of the next run as it was,
    // and so does opening the window again.
    void runBeforeAndAfterAnUnchangedOk_data() {
        // Each entry is a method number to open; a negative entry means that opening is left with
        // Cancel.
        QTest::addColumn<QList<int>>("openings");  // the method; negative: left with Cancel
        QTest::newRow("Local Detail first") << QList<int>{1, 2};
        QTest::newRow("Global Tone first") << QList<int>{2, 1};
        QTest::newRow("Global Tone cancelled first") << QList<int>{-2, 1, 2};
    }
    void runBeforeAndAfterAnUnchangedOk() {
        QFETCH(QList<int>, openings);
        // With every shared dialog destroyed, frmBatchSettings has never been left with OK in this
        // process, as in a freshly started program.
        vm::platform::SharedForms::destroyAll();  // a dialog never opened
        batchtest::ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 1, 72, 50);
        batchtest::OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        for (QCheckBox* box : {b.chkGenerateHDR, b.chkTM1, b.chkTM2}) box->setChecked(true);
        // Runs the batch and returns its report. Any "##" in the report fails the test, and the
        // report is printed as the message.
        const QString before = open.run();
        QVERIFY2(!before.contains("##"), qPrintable(before));

        for (int opening : openings) {
            desk.modal.onShow("frmBatchSettings", [opening](QDialog& d) {
                auto& dlg = static_cast<frmBatchSettings&>(d);
                opening > 0 ? dlg.btnOK_Click() : dlg.btnCancel_Click();
            });
            // The absolute value picks the button: 1 opens method 1 and 2 opens method 2.
            std::abs(opening) == 1 ? b.cmdSettingTM1_Click() : b.cmdSettingTM2_Click();
        }
        // Each entry in openings actually showed the dialog, so no button was ignored.
        QCOMPARE(desk.modal.shownNames.size(), openings.size());
        const QString after = open.run();
        QVERIFY2(!after.contains("##"), qPrintable(after));
        // The window opened again starts afresh, the dialog keeps its count.
        b.close();
        b.show();
        const QString reopened = open.run();
        QVERIFY2(!reopened.contains("##"), qPrintable(reopened));

        // The three runs write to VelumetricResults, then VelumetricResults01, then
        // VelumetricResults02. Every later folder must hold the same file names, byte for byte
        // identical to the first run's files.
        const QString first = dir.filePath("VelumetricResults");
        const QStringList made = batchtest::filesIn(first);
        QCOMPARE(made, (QStringList{"Set01GlobalTone3from_IMG_0001.jpg", "Set01HDR3from_IMG_0001.hdr",
                                    "Set01LocalDetail3from_IMG_0001.jpg"}));
        for (const QString& later : {first + "01", first + "02"}) {
            QCOMPARE(batchtest::filesIn(later), made);
            for (const QString& name : made) {
                QFile once(first + "/" + name), again(later + "/" + name);
                QVERIFY2(once.open(QIODevice::ReadOnly) && again.open(QIODevice::ReadOnly), qPrintable(name));
                QVERIFY2(once.readAll() == again.readAll(), qPrintable(later + "/" + name));
            }
        }
    }
};

QTEST_MAIN(BatchSettingsTest)
#include "batch_settings_test.moc"
