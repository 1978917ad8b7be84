// The preferences dialog: what each setting shows at load, what OK stores
// (only the changed values, the alignment help display always), Cancel,
// the tabs, and View > Einstellungen showing it.
#include "mainwindow/Form14.h"

#include <QFile>
#include <QtTest>

#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/program_files.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "stored_settings.h"

using RegistrySetting::ReadRegLong;
using RegistrySetting::ReadRegString;
using RegistrySetting::SettingsFilePath;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::RecordingShell;
using vm::platform::testing::ScriptedModal;

namespace {

// Each test starts with no settings file. The command line is read as empty and the settings are
// loaded again, so the session holds the defaults.
void resetSession() {
    QFile::remove(SettingsFilePath());
    Module1::ReadCommandLine({});
    Module1::LoadProgramSettings();
}

// Returns the raw bytes of the settings file, or an empty array when the file cannot be opened.
QByteArray settingsFile() {
    QFile f(SettingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value lines of the settings file ("Name=kind:value"), without sections.
QStringList storedValues() {
    QStringList values;
    // Section header lines hold no '=' and are skipped. Trimming removes the line's surrounding
    // whitespace, including a trailing '\r'.
    for (const QByteArray& line : settingsFile().split('\n'))
        if (line.contains('=')) values << QString::fromUtf8(line.trimmed());
    return values;
}

// What a control shows: a check box "ticked"/"unticked", a combo box its text.
QString shownBy(Form14& dlg, const QString& control) {
    // Check boxes are looked up first. A name that matches neither kind of control yields "no such
    // control", so a misspelt name fails the comparison instead of crashing.
    if (auto* box = dlg.findChild<QCheckBox*>(control)) return box->isChecked() ? "ticked" : "unticked";
    if (auto* combo = dlg.findChild<QComboBox*>(control)) return combo->currentText();
    return "no such control";
}

// Opens the dialog as the modal show would (its load runs on showing).
void open(Form14& dlg) {
    // The form's load runs inside show. A failing QVERIFY here only returns from this helper, and
    // the calling test goes on.
    dlg.show();
    QVERIFY(dlg.isFormLoaded());
}

// Chooses a list entry, or types the text when no entry has it.
void choose(QComboBox* box, const QString& text) {
    // findText matches whole entries, case-sensitively. A text with no entry is put into the edit
    // field, as typing would.
    const int i = box->findText(text);
    if (i >= 0)
        box->setCurrentIndex(i);
    else
        box->setEditText(text);
}

}  // namespace

// Each private slot is one test. init runs before every test, and cleanupTestCase runs once after
// the last.
class Form14Test : public QObject {
    Q_OBJECT

private slots:
    void init() { resetSession(); }
    // Destroys the forms shared between the tests, once, after all of them have run.
    void cleanupTestCase() { vm::platform::SharedForms::destroyAll(); }

    // With an empty store, the dialog shows its defaults and opens on tab 1. OK then writes only
    // the alignment help display, because no value changed.
    void emptyStoreShowsTheDefaultsAndOkWritesOnlyHelpDisplay() {
        Form14 dlg;
        open(dlg);
        for (const char* ticked :
             {"chkQuickStart", "chkSharpen", "chkTifAsRaw", "chkViewerOpen", "chkViewerGen", "chkUndoTM",
              "chkBatchSticky", "chkAlignChecked", "chkAlignBal", "chkAlignText"})
            QCOMPARE(shownBy(dlg, ticked), QString("ticked"));
        // Of the check boxes, only the preview box starts unticked on an empty store.
        QCOMPARE(shownBy(dlg, "chkShowPreview"), QString("unticked"));
        QCOMPARE(shownBy(dlg, "cmbWB"), QString("Wie Aufnahme"));
        QCOMPARE(shownBy(dlg, "cmbPreviewSize"), QString("512"));
        QCOMPARE(shownBy(dlg, "cmbOutDepth"), QString("8-bit"));
        QCOMPARE(shownBy(dlg, "cmbOutputFormat"), QString("JPEG"));
        QCOMPARE(shownBy(dlg, "cmbJpegQuality"), QString("100"));
        // visibleTab counts from 1, while the tab strip's indexes start at 0.
        QCOMPARE(dlg.visibleTab(), 1);

        // OK unloads the form and writes the store.
        dlg.btnOK_Click();
        QVERIFY(!dlg.isFormLoaded());
        // The single value line is Name=kind:value, with the kind sz and the value All.
        QCOMPARE(storedValues(), QStringList{"HelpDisplay=sz:All"});
    }

    // One stored value: what its control shows, and what the store holds
    // after OK without any change ("" = missing).
    void loadRule_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("stored");  // QString, int, or invalid for no value
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QVariant>("afterOk");

        auto row = [](const char* tag, const char* section, const char* name, QVariant stored,
                      const char* control, const char* shown, QVariant afterOk) {
            QTest::newRow(tag) << QString(section) << QString(name) << stored << QString(control)
                               << QString::fromUtf8(shown) << afterOk;
        };
        // Only the exact text YES ticks the quick start box, so "yes" shows unticked. OK stores
        // each value back as it was, because nothing was changed.
        row("quick start NO", "QuickStart", "Show", "NO", "chkQuickStart", "unticked", "NO");
        row("quick start YES", "QuickStart", "Show", "YES", "chkQuickStart", "ticked", "YES");
        row("quick start other text", "QuickStart", "Show", "yes", "chkQuickStart", "unticked", "yes");
        // The preview box and both viewer boxes follow the same rule: "on" and "1" show unticked.
        row("preview YES", "General", "ShowPreview", "YES", "chkShowPreview", "ticked", "YES");
        row("preview other text", "General", "ShowPreview", "on", "chkShowPreview", "unticked", "on");
        row("sharpening NO", "General", "AddSharpening", "NO", "chkSharpen", "unticked", "NO");
        // Sharpening works the other way round: any value but NO ticks it.
        row("sharpening other text", "General", "AddSharpening", "x", "chkSharpen", "ticked", "x");
        row("viewer after open NO", "HDRViewer", "ShowAfterOpen", "NO", "chkViewerOpen", "unticked", "NO");
        row("viewer after generate other", "HDRViewer", "ShowAfterGenerate", "1", "chkViewerGen", "unticked",
            "1");
        row("undo NO", "ToneMapping", "EnableUndo", "NO", "chkUndoTM", "unticked", "NO");
        row("batch sticky NO", "Batch", "StickySettings", "NO", "chkBatchSticky", "unticked", "NO");
        row("align preselected NO", "General", "AlignOptionChecked", "NO", "chkAlignChecked", "unticked",
            "NO");
        // PreviewSize is a list index. 2 shows the third entry, "1024". 5 lies past the list and
        // shows an empty text. A negative index leaves the default, "512".
        row("preview size 1024", "ToneMapping", "PreviewSize", 2, "cmbPreviewSize", "1024", 2);
        row("preview size past the list", "ToneMapping", "PreviewSize", 5, "cmbPreviewSize", "", 5);
        row("preview size negative", "ToneMapping", "PreviewSize", -3, "cmbPreviewSize", "512", -3);
        // 2850 shows "Glühbirne" and -1 shows "Auto". Values below -1 show the default, "Wie
        // Aufnahme".
        row("white balance tungsten", "General", "DefaultWhiteBalance", 2850, "cmbWB", "Glühbirne", 2850);
        row("white balance auto", "General", "DefaultWhiteBalance", -1, "cmbWB", "Auto", -1);
        row("white balance below -1", "General", "DefaultWhiteBalance", -7, "cmbWB", "Wie Aufnahme", -7);
        // A value the list cannot show keeps the design text, which stores 0.
        row("white balance unlisted", "General", "DefaultWhiteBalance", 4000, "cmbWB", "Fluorescent", 0);
        // 1 shows TIFF. 2 shows JPEG, the same as the empty store.
        row("8-bit format TIFF", "General", "Output8bitFormat", 1, "cmbOutputFormat", "TIFF", 1);
        row("8-bit format other", "General", "Output8bitFormat", 2, "cmbOutputFormat", "JPEG", 2);
        // 16 shows "16-bit", and a negative depth shows "8-bit". In every case OK stores the
        // loaded value unchanged.
        row("output depth 16", "ToneMapping", "OutputDepth", 16, "cmbOutDepth", "16-bit", 16);
        row("output depth negative", "ToneMapping", "OutputDepth", -2, "cmbOutDepth", "8-bit", -2);
        // The section exists but the value is missing: held as 0, shown as "8-bit".
        row("output depth missing", "ToneMapping", "OutputDepth", QVariant(), "cmbOutDepth", "8-bit", 8);
    }
    void loadRule() {
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QVariant, stored);
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QFETCH(QVariant, afterOk);

        // A second value keeps the section in place even when the tested value is not stored,
        // which the missing-value row needs.
        vmtest::storeSetting(section, QStringLiteral("Other"), QStringLiteral("keeps the section"));
        // An invalid QVariant matches neither type, so nothing is stored and the value stays
        // missing.
        if (stored.typeId() == QMetaType::QString) vmtest::storeSetting(section, name, stored.toString());
        if (stored.typeId() == QMetaType::Int) vmtest::storeSetting(section, name, stored.toInt());
        Module1::LoadProgramSettings();  // as a start with this store would

        Form14 dlg;
        open(dlg);
        QCOMPARE(shownBy(dlg, control), shown);
        dlg.btnOK_Click();
        // The type of afterOk picks the reader: a string goes through ReadRegString, and a number
        // goes through ReadRegLong.
        if (afterOk.typeId() == QMetaType::QString)
            QCOMPARE(ReadRegString(section, name), afterOk.toString());
        else
            QCOMPARE(ReadRegLong(section, name), afterOk.toInt());
    }

    // One change the user makes, and what OK stores.
    void storeRule_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("change");  // "untick", or the text to choose or type
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("stored");

        auto row = [](const char* tag, const char* control, const char* change, const char* section,
                      const char* name, QVariant stored) {
            QTest::newRow(tag) << QString(control) << QString::fromUtf8(change) << QString(section)
                               << QString(name) << stored;
        };
        // Unticking a box that starts ticked stores NO under that box's key.
        row("quick start off", "chkQuickStart", "untick", "QuickStart", "Show", "NO");
        row("viewer after generate off", "chkViewerGen", "untick", "HDRViewer", "ShowAfterGenerate", "NO");
        row("undo off", "chkUndoTM", "untick", "ToneMapping", "EnableUndo", "NO");
        row("batch sticky off", "chkBatchSticky", "untick", "Batch", "StickySettings", "NO");
        row("align preselection off", "chkAlignChecked", "untick", "General", "AlignOptionChecked", "NO");
        // Both alignment help boxes write to Align/HelpDisplay. One box off stores NoBalloon or
        // NoText; both off store Nothing.
        row("balloons off", "chkAlignBal", "untick", "Align", "HelpDisplay", "NoBalloon");
        row("texts off", "chkAlignText", "untick", "Align", "HelpDisplay", "NoText");
        // Only list entries map to a value. Typed white balance or preview size text stores
        // nothing, which an invalid expected value marks.
        row("white balance tungsten", "cmbWB", "Glühbirne", "General", "DefaultWhiteBalance", 2850);
        row("white balance auto", "cmbWB", "Auto", "General", "DefaultWhiteBalance", -1);
        row("white balance typed", "cmbWB", "Sonne", "General", "DefaultWhiteBalance", QVariant());
        row("preview 768", "cmbPreviewSize", "768", "ToneMapping", "PreviewSize", 1);
        row("preview 1024", "cmbPreviewSize", "1024", "ToneMapping", "PreviewSize", 2);
        row("preview typed text", "cmbPreviewSize", "groß", "ToneMapping", "PreviewSize", QVariant());
        row("depth 16", "cmbOutDepth", "16-bit", "ToneMapping", "OutputDepth", 16);
        // A typed depth that is not an entry stores 0.
        row("depth typed", "cmbOutDepth", "12", "ToneMapping", "OutputDepth", 0);
        row("format TIFF", "cmbOutputFormat", "TIFF", "General", "Output8bitFormat", 1);
        // Typed qualities are parsed. 85 is kept, "72,6" is read with a decimal comma and rounds
        // to 73, 250 is clamped to 100, and text that is not a number stores nothing.
        row("quality 90", "cmbJpegQuality", "90", "SavingOptions", "JpegQuality", 90);
        row("quality typed", "cmbJpegQuality", "85", "SavingOptions", "JpegQuality", 85);
        row("quality typed decimal", "cmbJpegQuality", "72,6", "SavingOptions", "JpegQuality", 73);
        // 0 would read back as a missing value at the next start.
        row("quality 0 becomes 1", "cmbJpegQuality", "0", "SavingOptions", "JpegQuality", 1);
        row("quality above 100", "cmbJpegQuality", "250", "SavingOptions", "JpegQuality", 100);
        row("quality not a number", "cmbJpegQuality", "gut", "SavingOptions", "JpegQuality", QVariant());
    }
    void storeRule() {
        QFETCH(QString, control);
        QFETCH(QString, change);
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QVariant, stored);

        Form14 dlg;
        open(dlg);
        // Unticking needs a box that starts ticked. Every box named in the table is ticked on an
        // empty store.
        if (change == "untick")
            dlg.findChild<QCheckBox*>(control)->setChecked(false);
        else
            choose(dlg.findChild<QComboBox*>(control), change);
        dlg.btnOK_Click();

        // An invalid expected value means the change must not be written. The file then holds only
        // the help display line, which OK always writes.
        if (!stored.isValid()) {
            QCOMPARE(storedValues(), QStringList{"HelpDisplay=sz:All"});
        } else if (stored.typeId() == QMetaType::QString) {
            QCOMPARE(ReadRegString(section, name), stored.toString());
        } else {
            QCOMPARE(ReadRegLong(section, name), stored.toInt());
        }
        // OK must also set the session values for the quality and the help display, not only the
        // store.
        if (name == "JpegQuality" && stored.isValid())
            QCOMPARE(int(Module1::JpegQualitySetting), stored.toInt());
        if (name == "HelpDisplay") QCOMPARE(Module1::HelpDisplayMode, stored.toString());
    }

    // Both help boxes off store "Nothing", and a fresh dialog reads that back with both boxes
    // unticked.
    void bothHelpBoxesOffStoreNothing() {
        Form14 dlg;
        open(dlg);
        dlg.chkAlignBal->setChecked(false);
        dlg.chkAlignText->setChecked(false);
        dlg.btnOK_Click();
        QCOMPARE(ReadRegString("Align", "HelpDisplay"), QString("Nothing"));

        Form14 again;
        open(again);
        QVERIFY(!again.chkAlignBal->isChecked() && !again.chkAlignText->isChecked());
    }

    void sharpeningOffLastsForTheSession() {
        {
            Form14 dlg;
            open(dlg);
            dlg.chkSharpen->setChecked(false);
            dlg.btnOK_Click();
        }
        QCOMPARE(ReadRegString("General", "AddSharpening"), QString("NO"));
        // OK clears the session flag as well as writing the stored text.
        QCOMPARE(int(Module1::AddSharpeningFlag), 0);
        Form14 again;
        open(again);
        QVERIFY(!again.chkSharpen->isChecked());
    }

    void tifAsRawFollowsTheSessionFlag() {
        // With the flag at 0 and NO stored, the box shows unticked. Ticking it and pressing OK
        // stores YES and sets the flag to 1.
        Module1::TifAsRawFlag = 0;
        vmtest::storeSetting("General", "TifAsRaw", "NO");
        Form14 dlg;
        open(dlg);
        QVERIFY(!dlg.chkTifAsRaw->isChecked());
        dlg.chkTifAsRaw->setChecked(true);
        dlg.btnOK_Click();
        QCOMPARE(ReadRegString("General", "TifAsRaw"), QString("YES"));
        QCOMPARE(int(Module1::TifAsRawFlag), 1);
    }

    // A quality typed in an earlier session is no list entry; it is shown as
    // it is, so confirming does not turn it into 100.
    void typedQualityIsShownAndKept() {
        // This sets the session quality to 85. Removing the file afterwards means the shown 85 can
        // only come from the session.
        Module1::StoreJpegQuality(85);
        QFile::remove(SettingsFilePath());
        Form14 dlg;
        open(dlg);
        QCOMPARE(dlg.cmbJpegQuality->currentText(), QString("85"));
        dlg.btnOK_Click();
        // Confirming the shown 85 changes nothing, so only the help display line is written and
        // the session keeps 85.
        QCOMPARE(storedValues(), QStringList{"HelpDisplay=sz:All"});
        QCOMPARE(int(Module1::JpegQualitySetting), 85);
    }

    // Every box is toggled and three lists are changed, then Cancel is pressed. The file bytes
    // stay the same, yet opening the dialog has set TifAsRawFlag to 1, and the quality stays at
    // 100.
    void cancelWritesNothingButTheOpeningSetsTifAsRaw() {
        // The stored value makes sure a file exists with content to compare against.
        vmtest::storeSetting("General", "ShowPreview", "NO");
        const QByteArray before = settingsFile();
        Module1::TifAsRawFlag = 0;
        Form14 dlg;
        open(dlg);
        for (QCheckBox* box : dlg.findChildren<QCheckBox*>()) box->setChecked(!box->isChecked());
        choose(dlg.cmbJpegQuality, "50");
        choose(dlg.cmbWB, "Schatten");
        choose(dlg.cmbOutDepth, "16-bit");
        dlg.btnCancel_Click();
        QVERIFY(!dlg.isFormLoaded());
        QCOMPARE(settingsFile(), before);
        QCOMPARE(int(Module1::TifAsRawFlag), 1);
        QCOMPARE(int(Module1::JpegQualitySetting), 100);
    }

    // The close box also unloads the form without writing, so the store keeps no value line.
    void closeBoxStoresNothing() {
        Form14 dlg;
        open(dlg);
        dlg.chkQuickStart->setChecked(false);
        dlg.close();
        QVERIFY(!dlg.isFormLoaded());
        QVERIFY(storedValues().isEmpty());
    }

    void tabsShowTheirFrame() {
        Form14 dlg;
        open(dlg);
        QCOMPARE(dlg.TabStrip1->count(), 5);
        QCOMPARE(dlg.TabStrip1->tabText(4), QString("Ausrichten"));
        QCOMPARE(dlg.TabStrip1->tabData(2).toString(), QString("tabTM"));
        dlg.TabStrip1->setCurrentIndex(2);  // runs TabStrip1_Click
        // Index 2 is the third tab, so visibleTab reports 3, and only fraTab[2] of the five frames
        // is visible.
        QCOMPARE(dlg.visibleTab(), 3);
        for (int i = 0; i < 5; ++i) QCOMPARE(dlg.fraTab[i]->isVisible(), i == 2);
        QVERIFY(dlg.chkUndoTM->isVisible());

        // Every opening starts on the first tab.
        dlg.btnCancel_Click();
        // The object that Cancel unloaded is opened again. This shows that reopening resets the
        // tab, not only a newly built dialog.
        open(dlg);
        QCOMPARE(dlg.visibleTab(), 1);
        QVERIFY(dlg.fraTab[0]->isVisible() && !dlg.fraTab[2]->isVisible());
    }

    void helpOpensThePreferencesPage() {
        // RecordingShell records the path instead of launching anything. The help file must exist
        // on disk, and the dialog stays loaded.
        RecordingShell shell;
        Form14 dlg;
        open(dlg);
        dlg.cmdHelp_Click();
        QCOMPARE(shell.documents.size(), 1);
        QVERIFY(shell.documents[0].endsWith("/help_files/default.htm"));
        QVERIFY(QFile::exists(shell.documents[0]));
        QVERIFY(dlg.isFormLoaded());
    }

    void viewMenuShowsItModalOverTheMainWindow() {
        // Both doubles install themselves for this test's scope. They fix the primary screen size
        // and replace the real modal show with the scripted act.
        FixedScreen screen({1280, 1024});
        ScriptedModal modal;
        modal.onShow("Form14", [](QDialog& d) {
            // The act is registered only for the name Form14, so the cast relies on the dialog of
            // that name being a Form14.
            auto& dlg = static_cast<Form14&>(d);
            dlg.chkQuickStart->setChecked(false);
            dlg.btnOK_Click();
        });
        frmMain main;
        // The menu action shows the dialog through the scripted modal show. The act unticks quick
        // start and presses OK before trigger returns.
        main.mnuOptions->trigger();
        QCOMPARE(modal.shownNames, QStringList{"Form14"});
        QCOMPARE(ReadRegString("QuickStart", "Show"), QString("NO"));
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs each private slot as a
// test.
QTEST_MAIN(Form14Test)
#include "Form14_test.moc"
