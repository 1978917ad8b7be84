// The tone-mapping dialog, driven offscreen: defaults per method and source
// kind, the method switch and its tabs, undo and redo, settings files and
// their messages, OK and Cancel, and a preview that agrees with the
// full-size result.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QtTest>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "../program_writes.h"
#include "../stored_settings.h"
#include "Velumetric25Lib3.h"
#include "file_size_limit.h"
#include "fixture_files.h"
#include "frame/kept_buffers.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"
#include "tonemap/frmTM.h"
#include "tonemap/tone_settings_file.h"
#include "tonemap_fixtures.h"

using namespace vm::tonemap;
using vm::platform::MsgIcon;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// Every HDR opening in these tests uses this synthetic scene, converted to RGBE bytes by the
// vm3test helpers, so expected values such as the default white point text depend on that scene.
std::vector<uint8_t> sceneRgbe(int w, int h) {
    return vm3test::toRgbe(vm3test::makeScene(w, h));
}

// An 8/16-bit LdrImage of 3 samples with a gentle gradient.
std::vector<uint8_t> ldrImage(int w, int h, int bits) {
    // The stride counts samples, not bytes: 3 * w rounded up to a multiple of 4, e.g. w = 90 gives
    // 270 rounded to 272. The 16-bit branch indexes the buffer as uint16_t, which is why the byte
    // count is multiplied by bits / 8.
    const int stride = 4 * ((3 * w + 3) / 4);
    std::vector<uint8_t> bytes(size_t(stride) * h * (bits / 8), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) {
            // A ramp across the row from 0 to just under 255, shifted by 2 per row and wrapped by
            // % 256. At x = 0 and y = 130 this gives 260 % 256 = 4.
            const int v = (x * 255 / (3 * w) + y * 2) % 256;
            // For 16 bits the value is scaled by 257, so 255 maps to 65535 and 0 stays 0.
            if (bits == 8)
                bytes[size_t(y) * stride + x] = uint8_t(v);
            else
                reinterpret_cast<uint16_t*>(bytes.data())[size_t(y) * stride + x] = uint16_t(v * 257);
        }
    return bytes;
}

// All input fields are set before show(), because showing is what loads the dialog. ResImage is
// reset to two zero bytes before every opening in this file, including the reopenings done by hand
// further down.
std::unique_ptr<frmTM> openDialog(int16_t docType, int w, int h, std::vector<uint8_t> pixels,
                                  bool largeFile = false) {
    auto d = std::make_unique<frmTM>();
    d->docType = docType;
    d->iMax = w;
    d->jMax = h;
    d->spp = 3;
    d->pImageData = std::move(pixels);
    d->iccLength = 0;
    d->isLargeFile = largeFile;
    d->ResImage.assign(2, 0);
    d->show();  // loads
    return d;
}

// A 240 x 160 HDR source is the default: small enough that the preview keeps the full size, as
// defaultsFollowTheSource checks.
std::unique_ptr<frmTM> openHdr(int w = 240, int h = 160) {
    return openDialog(kRgbeSource, w, h, sceneRgbe(w, h));
}

// Formats a value with three decimals in the current locale, then a percent sign. The expected
// texts of txtWP and txtBP therefore follow the locale's decimal separator and are not a fixed
// string.
QString pct(double v) {
    return QLocale().toString(v, 'f', 3) + u'%';
}

}  // namespace

// Each private slot is one test. A slot ending in _data feeds rows to the slot of the same name,
// and QtTest runs init() before every test.
class TonemapDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void defaultsFollowTheSource();
    void methodSwitchChangesControlsAndTabs();
    void reopeningStartsFromTheLoadState_data();
    void reopeningStartsFromTheLoadState();
    void slidersAreCoalescedIntoOnePreview();
    void undoAndRedoOneParameterAtATime();
    void everySliderRecordsItsOwnUndoEntry_data();
    void everySliderRecordsItsOwnUndoEntry();
    void undoOfTheOtherMethodChangesNothing();
    void globalToneClipsWorkApart();
    void foreignLastSettingsAreSilent_data();
    void foreignLastSettingsAreSilent();
    void textsFitBesideTheirSliders_data();
    void textsFitBesideTheirSliders();
    void largePreviewKeepsClearOfTheMenuBar();
    void standardGivesOneEntryPerChangedParameter();
    void settingsRoundTripThroughAFile();
    void everyControlSurvivesAFileAtBothEndsOfItsRange_data();
    void everyControlSurvivesAFileAtBothEndsOfItsRange();
    void settingsReadMessages_data();
    void settingsReadMessages();
    void failedSaveIsReported_data();
    void failedSaveIsReported();
    void okHandsBackTheFullSizeResult_data();
    void okHandsBackTheFullSizeResult();
    void fullSizeRunLeavesTheWindowAnswering_data();
    void fullSizeRunLeavesTheWindowAnswering();
    void cancelAndCloseBox();
    void largeFileModeOnlyRecordsTheSettings();
    void previewAgreesWithFullSize();
    void reusedBaseGivesTheSamePreview();
    void fullSizeRunOnKeptBuffersGivesTheSameResult();
    void zoomOnSmallImageStaysInside();

private:
    // This member lives as long as the test object, so what it fixes holds for every test in the
    // run.
    FixedDisplayProfiles profiles_;
};

// Deleting both methods' last-settings files makes each test open on the defaults. It also means
// any writtenByTheProgram check sees a file the test itself caused.
void TonemapDialogTest::init() {
    for (int m : {kLocalDetail, kGlobalTone}) QFile::remove(lastSettingsPath(m));
}

void TonemapDialogTest::defaultsFollowTheSource() {
    ScriptedMessageBoxes boxes;
    auto hdr = openHdr();
    // HDR defaults for Local Detail. A source with 16 bits per sample opens with strength 40
    // instead.
    QCOMPARE(hdr->sldStrength->value(), 70);
    QCOMPARE(hdr->sldSaturation->value(), 46);
    QCOMPARE(hdr->txtWP->text(), pct(0.2496));
    QCOMPARE(hdr->txtBP->text(), pct(0.0));
    QCOMPARE(hdr->txtGamma->text(), QLocale().toString(1.0, 'f', 2));
    QCOMPARE(hdr->txtSmoothing->text(), QStringLiteral("Stark"));
    QCOMPARE(hdr->sldSmooth2->value(), 2);
    // Global Tone (optMethod[1]) is offered for the RGBE source only; the 16-bit and 8-bit
    // openings below expect it disabled.
    QVERIFY(hdr->optMethod[1]->isEnabled());
    QVERIFY(hdr->chkPano->isEnabled());
    QVERIFY(!hdr->cmdUndo->isEnabled());
    QVERIFY(!hdr->cmdPrevious->isEnabled());
    // The preview keeps the 240 x 160 size of the source.
    QCOMPARE(hdr->lastPreview().width, 240);
    QCOMPARE(hdr->lastPreview().height, 160);
    // A normal opening shows no message box.
    QVERIFY(boxes.shown.isEmpty());

    auto sixteen = openDialog(kSixteenBitSource, 90, 120, ldrImage(90, 120, 16));
    QCOMPARE(sixteen->sldStrength->value(), 40);
    QVERIFY(!sixteen->optMethod[1]->isEnabled());
    // 16-bit output (opt48) is offered for a 16-bit source but not for an 8-bit one.
    QVERIFY(sixteen->opt48->isEnabled());
    QVERIFY(!sixteen->chkPano->isEnabled());  // portrait
    QCOMPARE(sixteen->lastPreview().height, 120);

    auto eight = openDialog(kEightBitSource, 100, 60, ldrImage(100, 60, 8));
    QVERIFY(!eight->opt48->isEnabled());
    QVERIFY(!eight->optMethod[1]->isEnabled());
}

void TonemapDialogTest::methodSwitchChangesControlsAndTabs() {
    ScriptedMessageBoxes boxes;
    auto d = openHdr();
    d->sldStrength->setValue(60);
    // The strength change must be flushed before the switch so that the Local Detail settings
    // written by the switch hold 60.
    d->flushPendingPreview();
    // The switch saves the method being left to its own last-settings file, which the next check
    // confirms.
    d->optMethod_Click(1);
    QVERIFY(vmtest::writtenByTheProgram(lastSettingsPath(kLocalDetail)));
    QCOMPARE(d->currentMethod(), int32_t(kGlobalTone));
    QCOMPARE(d->lblStrength->text(), QStringLiteral("Helligkeit"));
    QCOMPARE(d->lblCS->text(), QStringLiteral("Tonwertkompression"));
    QCOMPARE(d->lblLumin->text(), QStringLiteral("Kontrastanpassung"));
    QCOMPARE(d->lblSatHL->text(), QStringLiteral("Sättigung"));
    // Global Tone reuses sldStrength with its own range and step, and starts at 0.
    QCOMPARE(d->sldStrength->minimum(), -10);
    QCOMPARE(d->sldStrength->pageStep(), 1);
    QCOMPARE(d->sldStrength->value(), 0);
    QCOMPARE(d->sldWhite->value(), 0);
    // Controls used only by Local Detail are hidden, not just disabled.
    QVERIFY(d->sldMC->isHidden());
    QVERIFY(d->optSmoothing[0]->isHidden());
    QVERIFY(!d->chkPano->isEnabled());
    QCOMPARE(d->TabStrip1->count(), 2);
    QCOMPARE(d->TabStrip1->tabText(1), QStringLiteral("Farbe"));
    d->TabStrip1->setCurrentIndex(1);
    QVERIFY(d->frameTab[1]->isVisibleTo(d.get()));
    QVERIFY(d->imageLogMean() > 0);
    // Clicking the method already shown must not rebuild the tabs.
    d->optMethod_Click(1);  // already shown: nothing happens
    QCOMPARE(d->TabStrip1->count(), 2);

    d->optMethod_Click(0);
    QCOMPARE(d->TabStrip1->count(), 4);
    const QStringList captions = {"Tonwerte", "Farbe", "Mikro", "L/S"};
    for (int i = 0; i < 4; ++i) QCOMPARE(d->TabStrip1->tabText(i), captions[i]);
    // Switching back reads the file written by the first switch, so strength returns to 60 and not
    // to the default 70.
    QCOMPARE(d->sldStrength->value(), 60);  // the Local Detail settings left by the switch
    QVERIFY(d->chkPano->isEnabled());
    // Vorherige was disabled at load, when init had left no last-settings file. The switch has
    // written one since.
    QVERIFY(d->cmdPrevious->isEnabled());
    QVERIFY(vmtest::writtenByTheProgram(lastSettingsPath(kGlobalTone)));
}

void TonemapDialogTest::reopeningStartsFromTheLoadState_data() {
    QTest::addColumn<int>("tab");  // the tab shown when the opening ends
    QTest::addColumn<bool>("ok");  // ended by OK, else by Abbrechen
    // The tab column is 1-based: the test selects index tab - 1, so 2 is the colour tab.
    QTest::newRow("global tone, colour tab, cancel") << 2 << false;
    QTest::newRow("global tone, first tab, ok") << 1 << true;
}

// The dialog is one object for the program's life: an opening that ended in
// Global Tone must not leave the next one with its two tabs.
void TonemapDialogTest::reopeningStartsFromTheLoadState() {
    QFETCH(int, tab);
    QFETCH(bool, ok);
    ScriptedMessageBoxes boxes;
    // The same dialog object is hidden by OK or Cancel and then shown again, as it is for the
    // program's whole life.
    auto d = openHdr(120, 80);
    d->optMethod_Click(1);
    d->TabStrip1->setCurrentIndex(tab - 1);
    if (ok)
        d->btnOK_Click();
    else
        d->btnCancel_Click();
    QVERIFY(!d->isVisible());

    // OK and Cancel both leave pImageData empty (see okHandsBackTheFullSizeResult and
    // cancelAndCloseBox), so it is filled again before the second show().
    d->pImageData = sceneRgbe(120, 80);
    d->ResImage.assign(2, 0);
    d->show();
    QCOMPARE(d->currentMethod(), int32_t(kLocalDetail));
    QVERIFY(d->optMethod[0]->isChecked());
    QCOMPARE(d->TabStrip1->count(), 4);
    const QStringList captions = {"Tonwerte", "Farbe", "Mikro", "L/S"};
    for (int i = 0; i < 4; ++i) QCOMPARE(d->TabStrip1->tabText(i), captions[i]);
    QCOMPARE(d->TabStrip1->currentIndex(), 0);
    // Only the first tab's frame is visible right after loading.
    for (int i = 0; i < 4; ++i) QCOMPARE(d->frameTab[i]->isVisibleTo(d.get()), i == 0);
    // Every Local Detail tab shows its own frame with its controls.
    const std::array<QWidget*, 4> first = {d->sldWhite, d->sldColorTemp, d->sldMC, d->sldShC};
    for (int i = 0; i < 4; ++i) {
        d->TabStrip1->setCurrentIndex(i);
        QVERIFY2(d->frameTab[i]->isVisibleTo(d.get()), qPrintable(captions[i]));
        QVERIFY2(first[i]->isVisibleTo(d.get()), qPrintable(captions[i]));
    }
    QVERIFY(d->chkPano->isEnabled());
    // The undo list is reset on reopening, not carried over from the last opening.
    QVERIFY(!d->cmdUndo->isEnabled());
    QVERIFY(boxes.shown.isEmpty());
}

void TonemapDialogTest::slidersAreCoalescedIntoOnePreview() {
    auto d = openHdr();
    const int32_t before = d->previewCount();
    // Five moves in a row start no preview at once; the previews are only scheduled.
    for (int v : {71, 72, 73, 74, 75}) d->sldStrength->setValue(v);
    QCOMPARE(d->previewCount(), before);
    // Letting the event loop run once before flushing, and then flushing, yields exactly one
    // computation for all five moves.
    QTest::qWait(1);
    d->flushPendingPreview();
    QCOMPARE(d->previewCount(), before + 1);
    // The whole burst is one undo entry: code 101 with the value 70 from before the burst. The
    // snapshot slot 1 now holds the last value, 75.
    QCOMPARE(d->undoList().size(), size_t(1));
    QCOMPARE(d->undoList().back(), frmTM::UndoEntry(101, 70));
    QCOMPARE(d->snapshot()[1], 75);
    // Back to where the snapshot is: nothing recorded, nothing computed.
    d->sldStrength->setValue(75);
    d->flushPendingPreview();
    QCOMPARE(d->previewCount(), before + 1);
}

void TonemapDialogTest::undoAndRedoOneParameterAtATime() {
    auto d = openHdr();
    d->sldStrength->setValue(80);
    d->flushPendingPreview();
    QCOMPARE(d->undoList().back(), frmTM::UndoEntry(101, 70));
    QVERIFY(d->cmdUndo->isEnabled());
    // Undo puts 70 back and moves the entry, now carrying the undone value 80, onto the redo list.
    d->cmdUndo_Click();
    QCOMPARE(d->sldStrength->value(), 70);
    QVERIFY(d->undoList().empty());
    QCOMPARE(d->redoList().back(), frmTM::UndoEntry(101, 80));
    QVERIFY(d->cmdRedo->isEnabled());
    QVERIFY(!d->cmdUndo->isEnabled());
    // Redo swaps the entry back onto the undo list and empties the redo list.
    d->cmdRedo_Click();
    QCOMPARE(d->sldStrength->value(), 80);
    QCOMPARE(d->undoList().back(), frmTM::UndoEntry(101, 70));
    QVERIFY(d->redoList().empty());

    // Every smoothing button comes back, and the restored state is previewed.
    for (int from = 0; from < 5; ++from) {
        d->optSmoothing[from]->setChecked(true);
        d->flushPendingPreview();
        // Each pass checks one button, then a different one two places on, e.g. from = 3 gives
        // other = 0. Undo must then bring back the first button.
        const int other = (from + 2) % 5;
        d->optSmoothing[other]->setChecked(true);
        d->flushPendingPreview();
        d->cmdUndo_Click();
        QVERIFY2(d->optSmoothing[from]->isChecked(), qPrintable(QString::number(from)));
        // Snapshot slot 5 holds the smoothing choice in reverse button order: button 0 is stored
        // as 4, button 4 as 0.
        QCOMPARE(d->snapshot()[5], 4 - from);
    }
    // A white point change goes back through the clip parameter.
    const int white = d->sldWhite->value();
    d->sldWhite->setValue(40);
    d->flushPendingPreview();
    d->cmdUndo_Click();
    QCOMPARE(d->sldWhite->value(), white);
    // A new change after an undo keeps the redo entries.
    const size_t redo = d->redoList().size();
    d->sldHL->setValue(12);
    d->flushPendingPreview();
    QCOMPARE(d->redoList().size(), redo);
}

void TonemapDialogTest::everySliderRecordsItsOwnUndoEntry_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("code");
    // The code column is 100 plus the snapshot slot for Local Detail, and 200 plus the slot for
    // Global Tone.
    QTest::addColumn<int>("moved");  // a position away from the method's default
    const struct {
        int method;
        const char* slider;
        int code;
        int moved;
    } rows[] = {{0, "sldLumin", 100, 3},       {0, "sldStrength", 101, 55},  {0, "sldSaturation", 102, 20},
                {0, "sldWhite", 103, 35},      {0, "sldBlack", 104, 12},     {0, "sldMC", 106, -4},
                {0, "sldSmooth2", 107, 9},     {0, "sldGamma", 108, 80},     {0, "sldHL", 109, 25},
                {0, "sldShS", 110, 30},        {0, "sldShC", 111, 15},       {0, "sldColorTemp", 112, 4},
                {0, "sldSatHL", 113, -3},      {0, "sldSatSH", 114, 5},      {1, "sldStrength", 200, 3},
                {1, "sldSaturation", 201, -2}, {1, "sldLumin", 202, 4},      {1, "sldWhite", 203, 20},
                {1, "sldBlack", 204, 8},       {1, "sldColorTemp", 212, -5}, {1, "sldSatHL", 213, 6}};
    for (const auto& r : rows)
        QTest::addRow("%s %s", r.method ? "global tone" : "local detail", r.slider)
            << r.method << QString::fromLatin1(r.slider) << r.code << r.moved;
}

// Each control is moved on its own: one entry with its own code and the
// value it had, Undo puts the position back, Redo moves it again.
void TonemapDialogTest::everySliderRecordsItsOwnUndoEntry() {
    QFETCH(int, method);
    QFETCH(QString, slider);
    QFETCH(int, code);
    QFETCH(int, moved);
    auto d = openHdr(120, 80);
    // The switch comes before the flush, so any pending preview is settled before the control is
    // read.
    if (method == 1) d->optMethod_Click(1);
    d->flushPendingPreview();
    auto* control = d->findChild<QAbstractSlider*>(slider);
    QVERIFY(control);
    const int before = control->value();
    // The moved position must differ from the default, or no undo entry would be recorded.
    QVERIFY(before != moved);
    // The snapshot keeps both methods: Global Tone slots lie 15 past their code's slot. For
    // example, code 213 (sldSatHL, Global Tone) is slot 13 + 15 = 28, and code 101 is slot 1.
    const int slot = code % 100 + (method == 1 ? 15 : 0);
    const int32_t old = d->snapshot()[slot];
    const size_t entries = d->undoList().size();
    control->setValue(moved);
    d->flushPendingPreview();
    QCOMPARE(d->undoList().size(), entries + 1);
    QCOMPARE(d->undoList().back(), frmTM::UndoEntry(code, old));
    QVERIFY(d->cmdUndo->isEnabled());
    d->cmdUndo_Click();
    QCOMPARE(control->value(), before);
    QCOMPARE(d->snapshot()[slot], old);
    // A fresh dialog has an empty redo list, so exactly one entry is there after the single undo.
    QCOMPARE(d->redoList().size(), size_t(1));
    QCOMPARE(d->redoList().back().first, code);
    d->cmdRedo_Click();
    QCOMPARE(control->value(), moved);
}

void TonemapDialogTest::undoOfTheOtherMethodChangesNothing() {
    auto d = openHdr();
    d->optMethod_Click(1);
    d->sldSatHL->setValue(-3);
    d->flushPendingPreview();
    d->sldBlack->setValue(10);
    d->flushPendingPreview();
    d->cmdUndo_Click();
    // The first undo takes the last change, the Global Tone black point, back to its default 0.
    QCOMPARE(d->sldBlack->value(), 0);  // Global Tone black point
    QCOMPARE(d->undoList().size(), size_t(1));
    // What remains is the saturation change, whose old value was 0.
    QCOMPARE(d->undoList().back(), frmTM::UndoEntry(213, 0));
    d->optMethod_Click(0);
    // Back in Local Detail, the remaining entry belongs to Global Tone. Undoing it must drop it
    // without changing any Local Detail control and without adding a redo entry.
    const ToneControls before = d->controls();
    const size_t redo = d->redoList().size();
    d->cmdUndo_Click();
    QVERIFY(d->undoList().empty());
    QCOMPARE(d->redoList().size(), redo);
    QCOMPARE(d->controls().satHL, before.satHL);
}

namespace {

// Global Tone of an RgbeImage straight from the engine, white and black
// given as the clip parameters' engine values (P / 100).
std::vector<uint8_t> engineGlobalTone(const std::vector<uint8_t>& rgbe, int w, int h, const ToneControls& c,
                                      float logMean, float white, float black) {
    // The expected picture is built straight from the engine: tables for an RGBE source, log
    // statistics of the same pixels, and a row stride padded to 4 bytes, as the dialog uses.
    const ToneTables tables = makeToneTables(kRgbeSource, 0);
    float stats[4] = {};
    logMinMaxMoy(w, h, tables.expLut.data(), rgbe.data(), stats);
    const int stride = 4 * ((3 * w + 3) / 4);
    std::vector<uint8_t> out(size_t(stride) * h);
    // The histogram passed in is 257 counts, all zero except the first, which is set to 1.
    std::vector<int32_t> histogram(257, 0);
    histogram[0] = 1;
    // white and black are passed in separate positions. The caller swaps them to show that the
    // order matters.
    tm_simple(0, w, h, 3, stride, GlobalToneContrast(c.lumin), GlobalToneKey(logMean, c.saturation),
              float(c.strength), white, black, c.colorTemp, c.satHL, 8, stats, tables.expLut.data(),
              rgbe.data(), histogram.data(), out.data());
    return out;
}

}  // namespace

// White and black set apart reach the engine each in its own place, in the
// preview and in the full-size run.
void TonemapDialogTest::globalToneClipsWorkApart() {
    ScriptedMessageBoxes boxes;
    const int w = 160, h = 100;
    auto d = openHdr(w, h);
    d->optMethod_Click(1);
    d->sldWhite->setValue(60);
    d->sldBlack->setValue(15);
    d->flushPendingPreview();
    const ToneControls c = d->controls();
    // Slider positions are turned into engine values through clipParameter with the Global Tone
    // exponent, divided by 100.
    const float white = float(clipParameter(60, kGlobalToneClipExponent) / 100.0);
    const float black = float(clipParameter(15, kGlobalToneClipExponent) / 100.0);
    // Distinct values are needed, or a swap of white and black could not be detected.
    QVERIFY(white != black);
    const std::vector<uint8_t> expected =
        engineGlobalTone(d->pQVData, w, h, c, d->imageLogMean(), white, black);
    // A result computed with white and black swapped must differ from the expected one; without
    // this the next comparison would prove nothing.
    QVERIFY(expected != engineGlobalTone(d->pQVData, w, h, c, d->imageLogMean(), black, white));
    QVERIFY(d->lastPreview().bytes == expected);
    // The source is copied first, because OK empties pImageData.
    const std::vector<uint8_t> source = d->pImageData;
    d->btnOK_Click();
    QVERIFY(d->ResImage == engineGlobalTone(source, w, h, c, d->imageLogMean(), white, black));
    QVERIFY(boxes.shown.isEmpty());
}

void TonemapDialogTest::foreignLastSettingsAreSilent_data() {
    QTest::addColumn<int>("foreign");  // the method whose file holds the other's settings
    QTest::addColumn<QString>("step");
    QTest::newRow("local detail at load") << int(kLocalDetail) << "load";
    QTest::newRow("local detail by Vorherige") << int(kLocalDetail) << "previous";
    QTest::newRow("global tone by the switch") << int(kGlobalTone) << "switch";
}

// The dialog's own last-settings file holding the other method's settings
// (written by another window, or copied) leaves the defaults, silently.
void TonemapDialogTest::foreignLastSettingsAreSilent() {
    QFETCH(int, foreign);
    QFETCH(QString, step);
    // The file named for the method foreign is written as the settings of the other method.
    const int other = foreign == kLocalDetail ? kGlobalTone : kLocalDetail;
    ToneSettings s{};
    // Strength is set to 4 or 33, values that differ from the defaults checked at the end, so a
    // wrongly applied file would show.
    s[0] = 5, s[1] = foreign == kLocalDetail ? 4 : 33, s[2] = 3;
    const QString last = lastSettingsPath(foreign);
    QVERIFY(vmtest::makeFolder(QFileInfo(last).absolutePath()));
    // The write either succeeds or must fail for a reason that vmtest::failedToWrite accepts for
    // this errno.
    QVERIFY(writeToneSettings(last, other, s) > 0 || vmtest::failedToWrite(last, errno));
    ScriptedMessageBoxes boxes;
    auto d = openHdr(120, 80);
    if (step == QLatin1String("previous")) d->cmdPrevious_Click();
    if (step == QLatin1String("switch")) d->optMethod_Click(1);
    d->flushPendingPreview();
    // On failure, the text of the first box shown is printed.
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.isEmpty() ? QString() : boxes.shown[0].text));
    // Local Detail stays on its default strength 70 and Global Tone on 0.
    QCOMPARE(d->sldStrength->value(), foreign == kLocalDetail ? 70 : 0);  // the defaults
}

void TonemapDialogTest::textsFitBesideTheirSliders_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("white");  // a position that gives the widest clip text
    // Both rows use 100, the position said to give the widest clip text.
    QTest::newRow("local detail") << 0 << 100;
    QTest::newRow("global tone") << 1 << 100;
}

// No caption runs under its slider, no value text is cut by its frame.
void TonemapDialogTest::textsFitBesideTheirSliders() {
    QFETCH(int, method);
    QFETCH(int, white);
    auto d = openHdr(120, 80);
    if (method == 1) d->optMethod_Click(1);
    d->sldWhite->setValue(white);
    // Black is set to the same position, so both clip texts are at their widest.
    d->sldBlack->setValue(white);
    d->flushPendingPreview();
    const struct {
        QLabel* label;
        QWidget* control;
        QLabel* value;
    } rows[] = {{d->lblStrength, d->sldStrength, d->txtStrength},
                {d->lblCS, d->sldSaturation, d->txtCS},
                {d->lblLumin, d->sldLumin, d->txtDRI},
                {d->lblWhite, d->sldWhite, d->txtWP},
                {d->lblBlack, d->sldBlack, d->txtBP},
                {d->lblGamma, d->sldGamma, d->txtGamma},
                {d->lblTemperature, d->sldColorTemp, d->txtColorTemp},
                {d->lblSatHL, d->sldSatHL, d->txtSatHL},
                {d->lblSatSH, d->sldSatSH, d->txtSatSH},
                {d->lblMC, d->sldMC, d->txtMC},
                {d->lblSmooth2, d->sldSmooth2, d->txtSmooth2},
                {d->lblHL, d->sldHL, d->txtHL},
                {d->lblShS, d->sldShS, d->txtShS},
                {d->lblShC, d->sldShC, d->txtShC}};
    for (const auto& r : rows) {
        // Rows whose caption is hidden, such as those Global Tone does not use, are skipped.
        if (r.label->isHidden()) continue;
        const QString name = r.label->text();
        const QFontMetrics fm(r.label->font());
        // The caption's text must end left of where its slider begins.
        QVERIFY2(r.label->x() + fm.horizontalAdvance(name) < r.control->x(), qPrintable(name));
        // The value text must fit the width of its own label.
        QVERIFY2(fm.horizontalAdvance(r.value->text()) <= r.value->width(), qPrintable(r.value->text()));
        // The value label must start at or beyond the slider's right edge.
        QVERIFY2(r.value->x() >= r.control->geometry().right(), qPrintable(name));
        // The value label must also end at least one pixel inside its parent.
        QVERIFY2(r.value->geometry().right() < r.value->parentWidget()->width() - 1, qPrintable(name));
    }
}

// The largest preview grows the dialog; it stays below the owner's menu
// bar, also at the next opening.
void TonemapDialogTest::largePreviewKeepsClearOfTheMenuBar() {
    // Preview size 2 is set for this test; the scope guard sets it back to 0 even when a check
    // fails early.
    vmtest::storeSetting(QStringLiteral("ToneMapping"), QStringLiteral("PreviewSize"), 2);
    const auto restore = qScopeGuard(
        [] { vmtest::storeSetting(QStringLiteral("ToneMapping"), QStringLiteral("PreviewSize"), 0); });
    QMainWindow owner;
    owner.menuBar()->addMenu(QStringLiteral("Datei"));
    owner.setGeometry(0, 0, 600, 400);
    owner.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&owner, vmtest::kSignMs), "the owner window was not shown");
    // The menu bar's lower edge, in global coordinates, is the line the dialog's frame must not
    // cross.
    const int menuBottom = owner.menuBar()->mapToGlobal(QPoint(0, owner.menuBar()->height())).y();
    frmTM d(&owner);
    // With Qt::Dialog the child becomes its own window, so its frame position is compared in
    // screen terms.
    d.setWindowFlags(d.windowFlags() | Qt::Dialog);
    // Two openings of the same object: the second checks that the placement still holds when shown
    // again.
    for (int opening = 0; opening < 2; ++opening) {
        d.docType = kRgbeSource;
        d.iMax = 1200, d.jMax = 800, d.spp = 3;
        d.pImageData = sceneRgbe(1200, 800);
        d.ResImage.assign(2, 0);
        d.show();
        // The largest preview size gives a long side of 1024 for the 1200 x 800 source.
        QCOMPARE(d.previewLongSide(), 1024);
        QVERIFY2(d.frameGeometry().top() >= menuBottom,
                 qPrintable(QStringLiteral("%1 < %2").arg(d.frameGeometry().top()).arg(menuBottom)));
        // Cancel hides the dialog before the next opening.
        d.btnCancel_Click();
    }
}

void TonemapDialogTest::standardGivesOneEntryPerChangedParameter() {
    auto d = openHdr();
    d->sldStrength->setValue(20);
    d->flushPendingPreview();
    d->sldMC->setValue(5);
    d->flushPendingPreview();
    d->sldGamma->setValue(90);
    d->flushPendingPreview();
    QCOMPARE(d->undoList().size(), size_t(3));
    // Standard resets the three changed parameters, each as its own undo entry, so the list grows
    // from 3 to 6.
    d->cmdDef_Click();
    d->flushPendingPreview();
    QCOMPARE(d->undoList().size(), size_t(6));
    // Index order: strength (1), microcontrast (6), gamma (8); undo takes gamma first.
    QCOMPARE(d->undoList()[3], frmTM::UndoEntry(101, 20));
    QCOMPARE(d->undoList()[5], frmTM::UndoEntry(108, 90));
    // Undo takes only the last entry, gamma 108 with old value 90. Strength stays at the default
    // 70 set by Standard.
    d->cmdUndo_Click();
    QCOMPARE(d->sldGamma->value(), 90);
    QCOMPARE(d->sldStrength->value(), 70);
}

void TonemapDialogTest::settingsRoundTripThroughAFile() {
    vmtest::TemporaryFolder dir;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    auto d = openHdr();
    ToneControls c = d->controls();
    // Every Local Detail control is moved away from its default, so each value read back proves
    // itself.
    c.lumin = 4, c.strength = 33, c.saturation = 12, c.smoothingIndex = 1, c.white = 40, c.black = 7;
    c.gamma = 0, c.mc = -6, c.smooth2 = 17, c.hl = 20, c.shS = 30, c.shC = 40, c.colorTemp = 5, c.satHL = -5;
    c.satSH = 6;
    d->setControls(c);
    d->flushPendingPreview();
    const QString path = dir.filePath(QStringLiteral("mine.xmp"));
    dialogs.choose({path});
    d->cmdSave_Click();
    // The save dialog is offered the method name as its file name.
    QCOMPARE(dialogs.saved.back().fileName, QStringLiteral("LocalDetail"));
    QVERIFY(vmtest::writtenByTheProgram(path));
    d->cmdDef_Click();
    d->flushPendingPreview();
    // The count before loading shows that the load adds undo entries of its own.
    const size_t entries = d->undoList().size();
    dialogs.choose({path});
    d->cmdLoad_Click();
    d->flushPendingPreview();
    const ToneControls back = d->controls();
    QCOMPARE(back.lumin, 4);
    QCOMPARE(back.strength, 33);
    QCOMPARE(back.smoothingIndex, 1);
    QCOMPARE(back.white, 40);
    QCOMPARE(back.black, 7);
    QCOMPARE(back.gamma, 0);  // gamma 2.0 survives the file
    QCOMPARE(back.smooth2, 17);
    QCOMPARE(back.satSH, 6);
    QVERIFY(d->undoList().size() > entries);
    QVERIFY(boxes.shown.isEmpty());

    // Global Tone slots the method does not use are written as zeros.
    d->optMethod_Click(1);
    // Global Tone strength is written to file slot 0, the same slot its snapshot slot 15 maps to.
    d->sldStrength->setValue(-4);
    d->flushPendingPreview();
    const QString gt = dir.filePath(QStringLiteral("gt.xmp"));
    dialogs.choose({gt});
    d->cmdSave_Click();
    // The file is read back directly, without the dialog.
    const SettingsRead read = readToneSettings(gt, kGlobalTone);
    QVERIFY(read.ok());
    QCOMPARE(read.settings[0], -4);
    for (int i = 5; i <= 11; ++i) QCOMPARE(read.settings[i], 0);
    QCOMPARE(read.settings[14], 0);
}

// Every control of a method set to one end of its range (the ranges the
// sliders themselves have) comes back from "Speichern..." and "Laden...":
// a file keeps what the dialog can show, negative ends included.
void TonemapDialogTest::everyControlSurvivesAFileAtBothEndsOfItsRange_data() {
    QTest::addColumn<int>("methodButton");
    QTest::addColumn<bool>("top");
    QTest::newRow("Local Detail, lowest") << 0 << false;
    QTest::newRow("Local Detail, highest") << 0 << true;
    QTest::newRow("Global Tone, lowest") << 1 << false;
    QTest::newRow("Global Tone, highest") << 1 << true;
}

void TonemapDialogTest::everyControlSurvivesAFileAtBothEndsOfItsRange() {
    QFETCH(int, methodButton);
    QFETCH(bool, top);
    vmtest::TemporaryFolder dir;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    auto d = openHdr();
    d->optMethod_Click(methodButton);
    const bool localDetail = methodButton == 0;
    QList<QAbstractSlider*> controls = {d->sldStrength, d->sldSaturation, d->sldLumin, d->sldWhite,
                                        d->sldBlack,    d->sldColorTemp,  d->sldSatHL};
    if (localDetail)
        controls += {d->sldGamma, d->sldSatSH, d->sldMC, d->sldSmooth2, d->sldHL, d->sldShS, d->sldShC};
    // Each slider goes to its own minimum or maximum, whatever range the current method gives it.
    for (QAbstractSlider* c : controls) c->setValue(top ? c->maximum() : c->minimum());
    if (localDetail) {
        // Smoothing is a group of buttons, not a slider, so its end is set through setControls as
        // index 0 or 4.
        ToneControls ends = d->controls();
        ends.smoothingIndex = top ? 4 : 0;
        d->setControls(ends);
    }
    d->flushPendingPreview();
    // The values are read back after setting them, so the comparison uses what the sliders
    // actually hold.
    QList<int> saved;
    for (QAbstractSlider* c : controls) saved << c->value();
    const int smoothing = d->controls().smoothingIndex;

    const QString path = dir.filePath(QStringLiteral("ends.xmp"));
    dialogs.choose({path});
    d->cmdSave_Click();
    // Standard between saving and loading ensures the load really restores every value.
    d->cmdDef_Click();
    d->flushPendingPreview();
    dialogs.choose({path});
    d->cmdLoad_Click();
    d->flushPendingPreview();
    for (int i = 0; i < controls.size(); ++i)
        QVERIFY2(controls[i]->value() == saved[i],
                 qPrintable(controls[i]->objectName() +
                            QStringLiteral(": %1 came back as %2").arg(saved[i]).arg(controls[i]->value())));
    if (localDetail) QCOMPARE(d->controls().smoothingIndex, smoothing);
    QVERIFY(boxes.shown.isEmpty());
}

void TonemapDialogTest::settingsReadMessages_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("information");
    QTest::newRow("other method") << "global"
                                  << "XMP file is not for settings of Local Detail" << true;
    // A file with an empty xmpmeta element holds no tone settings.
    QTest::newRow("no settings") << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>"
                                 << "XMP file does not contain Velumetric Tone Mapping settings." << true;
    // With no content no file is written, so the load meets a missing file and shows no box.
    QTest::newRow("missing file") << QString() << QString() << false;
}

void TonemapDialogTest::settingsReadMessages() {
    QFETCH(QString, content);
    QFETCH(QString, text);
    QFETCH(bool, information);
    vmtest::TemporaryFolder dir;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    auto d = openHdr();
    const QString path = dir.filePath(QStringLiteral("s.xmp"));
    // The "global" row writes a real settings file for Global Tone, which Local Detail must turn
    // away.
    if (content == QLatin1String("global")) {
        ToneSettings s{};
        s[0] = 3;
        QVERIFY(writeToneSettings(path, kGlobalTone, s) > 0 || vmtest::failedToWrite(path, errno));
    } else if (!content.isEmpty()) {
        QVERIFY(vmtest::writeFixture(path, content.toUtf8()));
    }
    const ToneControls before = d->controls();
    dialogs.choose({path});
    d->cmdLoad_Click();
    d->flushPendingPreview();
    if (text.isEmpty()) {
        QVERIFY(boxes.shown.isEmpty());
    } else {
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, text);
        // Both messages use the information icon.
        QCOMPARE(boxes.shown[0].icon == MsgIcon::Information, information);
    }
    // In every row the controls stay as they were and no undo entry is recorded.
    QCOMPARE(d->controls().strength, before.strength);
    QVERIFY(d->undoList().empty());
}

// A save that fails says which file and why: from the error the save met
// where it names one (the disk ran out of room for the file, a cause gone
// once its partial file is), otherwise from what stands at the path.
void TonemapDialogTest::failedSaveIsReported_data() {
    QTest::addColumn<QString>("folder");  // within a temporary one; empty: that one itself
    QTest::addColumn<bool>("full");       // the disk has no room for the file
    QTest::addColumn<QString>("why");
    QTest::newRow("no such folder") << QStringLiteral("fehlt/x") << false
                                    << QStringLiteral("Zielordner nicht vorhanden");
    QTest::newRow("no room for the file")
        << QString() << true << QStringLiteral("Datei zu groß für den Datenträger");
}

void TonemapDialogTest::failedSaveIsReported() {
    QFETCH(QString, folder);
    QFETCH(bool, full);
    QFETCH(QString, why);
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    vmtest::TemporaryFolder dir;
    // An empty folder column means the temporary folder itself; otherwise a path under it is used,
    // whose first part does not exist in the first row.
    folder = folder.isEmpty() ? dir.path() : dir.filePath(folder);
    const QString path = folder + QStringLiteral("/LocalDetail.xmp");
    auto d = openHdr();
    dialogs.choose({path});
    {
        // Room for the head of the file only: a file size limit, which holds for root too.
        std::optional<vmtest::FileSizeLimit> room;
        if (full) {
            // The size limit of 16 bytes lets the save start but not finish. It is held in an
            // optional scoped to the block around the save.
            room.emplace(16);
            QVERIFY(room->set());
        }
        d->cmdSave_Click();
    }
    QCOMPARE(boxes.shown.size(), 1);
    // The text names the failed path and, after a colon, the cause.
    QCOMPARE(boxes.shown[0].text, "Error found on saving settings.\r\n\r\n" + path + ": " + why);
    // No partial file may remain, and the temporary folder must be empty, hidden entries included.
    // The missing folder is not created either.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // A cancelled file dialog saves nothing and shows no second box.
    dialogs.cancel();
    d->cmdSave_Click();
    QCOMPARE(boxes.shown.size(), 1);
}

void TonemapDialogTest::okHandsBackTheFullSizeResult_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("sixteen");
    QTest::newRow("local detail 8") << 0 << false;
    QTest::newRow("local detail 16") << 0 << true;
    QTest::newRow("global tone 8") << 1 << false;
    QTest::newRow("global tone 16") << 1 << true;
}

void TonemapDialogTest::okHandsBackTheFullSizeResult() {
    QFETCH(int, method);
    QFETCH(bool, sixteen);
    ScriptedMessageBoxes boxes;
    auto d = openHdr(101, 70);
    if (method == 1) d->optMethod_Click(1);
    (sixteen ? d->opt48 : d->opt24)->setChecked(true);
    d->btnOK_Click();
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(!d->Annul);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->bpsOut, int16_t(sixteen ? 16 : 8));
    // For 101 x 70 a row is 303 samples, padded to 304, e.g. 70 * 304 = 21280 bytes for 8 bits and
    // twice that for 16.
    QCOMPARE(d->ResImage.size(), size_t((sixteen ? 2 : 1) * 70 * 304));  // 4 x RoundUp(303 / 4) samples a row
    // OK releases the source pixels.
    QVERIFY(d->pImageData.empty());
    QVERIFY(vmtest::writtenByTheProgram(lastSettingsPath(method == 1 ? kGlobalTone : kLocalDetail)));
    // The method used by OK is recorded as the last used one.
    QCOMPARE(lastUsedMethod(), method == 1 ? int32_t(kGlobalTone) : int32_t(kLocalDetail));
    // Not all black, not all white.
    int lo = 255, hi = 0;
    // For 16 bits the second byte of each sample is read, the high byte in a little-endian layout.
    for (size_t i = 0; i < d->ResImage.size(); i += sixteen ? 2 : 1) {
        const int v = sixteen ? d->ResImage[i + 1] : d->ResImage[i];
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    // A spread of more than 100 levels means the picture is neither flat black nor flat white.
    QVERIFY(hi - lo > 100);
}

void TonemapDialogTest::fullSizeRunLeavesTheWindowAnswering_data() {
    QTest::addColumn<int>("method");
    QTest::newRow("local detail") << 0;
    QTest::newRow("global tone") << 1;
}

// The engine works beside the window: its timers keep running and the
// progress bar is shown for both methods while the result is computed.
void TonemapDialogTest::fullSizeRunLeavesTheWindowAnswering() {
    QFETCH(int, method);
    ScriptedMessageBoxes boxes;
    // A large picture makes the full-size run take long enough for the timer to fire several
    // times.
    const int w = 1800, h = 1200;
    auto d = openHdr(w, h);
    if (method == 1) d->optMethod_Click(1);
    d->flushPendingPreview();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // Only ticks that arrive while the run is active and the progress bar is visible are counted.
    // At least 3 shows that the event loop kept running during btnOK_Click.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (d->fullSizeRunning() && d->ProgressBar1->isVisible()) ++ticks;
    });
    timer.start();
    d->btnOK_Click();
    timer.stop();
    QVERIFY(boxes.shown.isEmpty());
    // 1800 * 3 = 5400 is already a multiple of 4, so the rows carry no padding.
    QCOMPARE(d->ResImage.size(), size_t(h) * w * 3);
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

void TonemapDialogTest::cancelAndCloseBox() {
    auto d = openHdr();
    // Cancel sets Annul and still writes the Local Detail last settings.
    d->btnCancel_Click();
    QVERIFY(d->Annul);
    QVERIFY(vmtest::writtenByTheProgram(lastSettingsPath(kLocalDetail)));
    // The file is removed so that the next part can show that closing writes none.
    QFile::remove(lastSettingsPath(kLocalDetail));

    auto e = openHdr();
    // Closing through the window box also sets Annul, writes no settings and releases the source
    // pixels.
    e->close();
    QVERIFY(e->Annul);
    QVERIFY(!QFile::exists(lastSettingsPath(kLocalDetail)));
    QVERIFY(e->pImageData.empty());
}

void TonemapDialogTest::largeFileModeOnlyRecordsTheSettings() {
    auto d = openDialog(kRgbeSource, 200, 100, sceneRgbe(200, 100), true);
    d->optMethod_Click(1);
    d->opt48->setChecked(true);
    // In large-file mode, OK keeps the chosen method and output depth in tmMethod and bpsOut, and
    // the progress bar is never shown.
    d->btnOK_Click();
    QVERIFY(!d->Annul);
    QCOMPARE(d->tmMethod, int16_t(kGlobalTone));
    QCOMPARE(d->bpsOut, int16_t(16));
    QVERIFY(d->ProgressBar1->isHidden());
    QVERIFY(vmtest::writtenByTheProgram(lastSettingsPath(kGlobalTone)));
    // The preview's picture, not a result.
    QCOMPARE(d->ResImage.size(), d->lastPreview().bytes.size());
}

// Same tones and local contrast: the preview of a reduced copy against the
// full-size result reduced the same way.
void TonemapDialogTest::previewAgreesWithFullSize() {
    const int w = 1024, h = 682;
    auto d = openHdr(w, h);
    const PreviewImage preview = d->lastPreview();
    // The 1024 x 682 source gives a preview at half size, 512 x 341.
    QCOMPARE(preview.width, 512);
    QCOMPARE(preview.height, 341);
    d->btnOK_Click();
    QCOMPARE(d->ResImage.size(), size_t(h) * w * 3);
    // 1024 * 3 = 3072 is a multiple of 4, so the full-size rows need no padding and the stride is
    // w * 3.
    const int stride = w * 3;
    // Mean luma of an 8 x 8 grid of cells in both.
    double worst = 0;
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            // BT.709 luma weights are applied with the first byte of a pixel taken as blue.
            auto meanOf = [](const uint8_t* bytes, int rowBytes, int x0, int y0, int x1, int y1) {
                double s = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const uint8_t* p = bytes + size_t(y) * rowBytes + 3 * x;
                        s += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
                    }
                return s / ((x1 - x0) * double(y1 - y0));
            };
            // Cell bounds come from integer division, e.g. gy = 1 gives rows 85 to 170 in the full
            // picture and rows 42 to 85 in the preview.
            const double full = meanOf(d->ResImage.data(), stride, gx * w / 8, gy * h / 8, (gx + 1) * w / 8,
                                       (gy + 1) * h / 8);
            const double small = meanOf(preview.bytes.data(), preview.stride, gx * 512 / 8, gy * 341 / 8,
                                        (gx + 1) * 512 / 8, (gy + 1) * 341 / 8);
            worst = std::max(worst, std::abs(full - small));
        }
    // The largest cell difference must stay below 10 levels out of 255.
    QVERIFY2(worst < 10, qPrintable(QString::number(worst)));
}

// A final-stage control reuses the base layer; the picture is the one a full
// preview pass gives.
void TonemapDialogTest::reusedBaseGivesTheSamePreview() {
    auto d = openHdr(300, 200);
    // Each move is kept from the last one, so every step compares the dialog's reused result with
    // a fresh pass over the current settings.
    for (auto move : std::initializer_list<std::function<void()>>{
             [&] { d->sldStrength->setValue(90); }, [&] { d->sldLumin->setValue(4); },
             [&] { d->sldShC->setValue(30); }, [&] { d->optSmoothing[0]->setChecked(true); }}) {
        move();
        d->flushPendingPreview();
        ToneJob job;
        job.controls = d->controls();
        job.snapshot = d->snapshot();
        LogMean mean;
        PreviewImage fresh;
        // The fresh pass uses the same preview source bytes and the same 300 x 200 size as the
        // dialog.
        const ToneSource src{kRgbeSource, 300, 200, 3, d->pQVData.data(), int64_t(d->pQVData.size())};
        QVERIFY(renderPreview(src, makeToneTables(kRgbeSource, 0), job, mean, fresh).ok());
        // The two pictures must match byte for byte.
        QVERIFY(fresh.bytes == d->lastPreview().bytes);
    }
}

// A full-size run takes the work planes of the run before and the buffer of
// a replaced picture of its size, whatever they held: the result is that of
// a run on fresh memory, the padding of its rows included.
void TonemapDialogTest::fullSizeRunOnKeptBuffersGivesTheSameResult() {
    // 3 * 2731 = 8193 bytes, padded to 8196; times 2048 rows this is 16785408 bytes.
    const int w = 2731, h = 2048;  // 16 MB and more: rows of 8193 bytes padded to 8196
    const int stride = 4 * ((3 * w + 3) / 4);
    const std::vector<uint8_t> rgbe = sceneRgbe(w, h);
    const ToneSource src{kRgbeSource, w, h, 3, rgbe.data(), int64_t(rgbe.size())};
    const ToneTables tables = makeToneTables(kRgbeSource, 0);
    ToneJob job;
    job.controls = defaultControls(kLocalDetail, kRgbeSource, ToneControls());
    job.snapshot = snapshotFromControls(kLocalDetail, job.controls);
    // Releasing first makes the first run start on fresh memory, giving the reference result.
    vm::releaseKeptBuffers();
    LogMean mean;
    std::vector<uint8_t> fresh;
    QVERIFY(runFullSize(src, tables, job, mean, fresh).ok());
    QCOMPARE(fresh.size(), size_t(stride) * h);
    // After a run, work planes are kept for the next one.
    QVERIFY(vm::keptBytes() > 0);  // the work planes

    // The handed-over buffer is filled with 0xEE, so any byte the run fails to write, padding
    // included, would show in the comparison.
    std::vector<uint8_t> replaced(fresh.size(), 0xEE);
    const uint8_t* kept = replaced.data();
    vm::keepImageBuffer(std::move(replaced));
    std::vector<uint8_t> again;
    QVERIFY(runFullSize(src, tables, job, mean, again).ok());
    // The second result must reuse the kept buffer itself (same data pointer) and still equal the
    // fresh result.
    QCOMPARE(again.data(), kept);
    QVERIFY(again == fresh);
    // The kept buffers are released so that other tests start without them.
    vm::releaseKeptBuffers();
}

void TonemapDialogTest::zoomOnSmallImageStaysInside() {
    auto d = openHdr(300, 200);
    // A left-button press zooms. On a 300 x 200 picture the crop is 200 x 200, limited by the
    // picture's height.
    d->Picture1_MouseDown(1, 0, 150, 100);
    QVERIFY(d->zoomed());
    QCOMPARE(d->lastPreview().width, 200);  // the crop is never larger than the image
    QCOMPARE(d->lastPreview().height, 200);
    d->Picture1_MouseDown(2, 0, 10, 10);  // right button: nothing
    QVERIFY(d->zoomed());
    // A second left-button press leaves the zoom, and the preview returns to the full 300 width.
    d->Picture1_MouseDown(1, 0, 10, 10);
    QVERIFY(!d->zoomed());
    QCOMPARE(d->lastPreview().width, 300);
}

// QTEST_MAIN creates the application object and runs every private slot, with its data rows and
// init() before each one.
QTEST_MAIN(TonemapDialogTest)
#include "tonemap_dialog_test.moc"
