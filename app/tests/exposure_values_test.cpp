// The exposure-value dialog on brackets the tests write: the brightness
// order, the guessed and imposed spacings, scrolling and the rows OK gives.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>
#include <cerrno>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "documents/Form1.h"
#include "fixture_files.h"
#include "hdr/frmEntryEV.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"

using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::UnexpectedMessageBoxes;

namespace {

// Grey levels of a bracket whose exposures lie about one stop apart.
const QList<int> kOneStop = {93, 128, 175};

}  // namespace

// Each private slot is one test, run in declaration order by QTEST_MAIN, with cleanup() after
// each. Source files are flat grey JPEGs, so a source's brightness is just its level. EVs read
// from evs() are in thousandths of a stop (a spacing of 4 gives 4000).
class ExposureValuesTest : public QObject {
    Q_OBJECT
private:
    // One folder for the whole run: each writeLevels call writes s0.jpg, s1.jpg, ... into it
    // again, over the files of earlier tests.
    vmtest::TemporaryFolder dir_;
    // A function that scripts no box gets none, whatever its files hold.
    UnexpectedMessageBoxes unexpectedBoxes_;

    // One flat JPEG per level, named s0.jpg, s1.jpg, ...; none when one
    // cannot be written (the test has failed).
    QStringList writeLevels(const QList<int>& levels, int w = 80, int h = 60) {
        QStringList paths;
        std::vector<uint8_t> pixels(size_t(w) * h * 3);
        for (int k = 0; k < levels.size(); ++k) {
            // Every sample of every pixel gets the same level, giving a flat grey image.
            std::fill(pixels.begin(), pixels.end(), uint8_t(levels[k]));
            int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
            const QString path = dir_.path() + QStringLiteral("/s%1.jpg").arg(k);
            // Cleared so that failedToWrite names the error of this write and not an older one.
            errno = 0;
            // Quality 95, rows tightly packed (w * 3 bytes), and no EXIF, so the dialog's rows
            // carry no exposure data of their own; any result of 0 or less counts as failure.
            if (VMwritejpg(path.toLocal8Bit().constData(), 95, info, w * 3, nullptr, nullptr, pixels.data()) <=
                0) {
                vmtest::failedToWrite(path, errno);
                // Files written before the failure are dropped from the result, so callers need
                // only check isEmpty().
                return {};
            }
            paths << path;
        }
        return paths;
    }

    // The dialog reads these fields when shown; the tests read order() and evs() right after
    // show().
    void load(frmEntryEV& dlg, const QStringList& paths, int w = 80, int h = 60) {
        dlg.iMax = w;
        dlg.jMax = h;
        dlg.spp = 3;
        dlg.bps = 8;
        dlg.Kmax = int16_t(paths.size());
        // 1 makes the dialog read pInputPaths as files; openWindowSources uses 0.
        dlg.loadFromFile = 1;
        dlg.pInputPaths = paths;
        dlg.show();
    }

    // The dialog on one JPEG per level; false when they cannot be written.
    bool loadLevels(frmEntryEV& dlg, const QList<int>& levels) {
        const QStringList paths = writeLevels(levels);
        if (paths.isEmpty()) return false;
        load(dlg, paths);
        return true;
    }

    // Reads the first n positions only, since evs() may hold more slots than there are sources.
    static QList<int> visibleEVs(const frmEntryEV& dlg, int n) {
        QList<int> evs;
        for (int p = 0; p < n; ++p) evs << dlg.evs()[p];
        return evs;
    }

private slots:
    // germanNumbers changes the default locale; resetting it after every test keeps later tests'
    // number text in C form.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Three sources: brightest first, EV 0 in the middle, names and
    // thumbnails in the rows, a guessed spacing of one stop.
    void brightnessOrderAndGuess() {
        // Written as s0 = 128, s1 = 93, s2 = 175, so brightest-first order is s2, s0, s1, which
        // gives order {2, 0, 1}.
        const QStringList paths = writeLevels({kOneStop[1], kOneStop[0], kOneStop[2]});
        QVERIFY(!paths.isEmpty());
        frmEntryEV dlg;
        ScriptedMessageBoxes boxes;
        load(dlg, paths);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(!dlg.Annul);
        QCOMPARE(QList<int>(dlg.order().begin(), dlg.order().begin() + 3), (QList<int>{2, 0, 1}));
        QCOMPARE(dlg.evs()[1], 0);
        QVERIFY(dlg.evs()[0] > 0);
        QVERIFY(dlg.evs()[2] < 0);
        QCOMPARE(dlg.txtFileName[0]->text(), QStringLiteral("s2.jpg"));
        QCOMPARE(dlg.txtFileName[2]->text(), QStringLiteral("s1.jpg"));
        QCOMPARE(dlg.txtVal[1]->text(), QStringLiteral("0"));
        // An 80 x 60 source gives a 60 x 45 thumbnail.
        QCOMPARE(dlg.pctVignette[0]->pixmap().size(), QSize(60, 45));
        QVERIFY(!dlg.VScroll1->isVisible());
        // With three sources, positions 3 and 4 are hidden or disabled.
        QVERIFY(!dlg.txtVal[3]->isVisible() && !dlg.txtVal[4]->isEnabled());
        QCOMPARE(dlg.cmbEVspacing->count(), 16);
        QCOMPARE(dlg.cmbEVspacing->currentText(), QStringLiteral("1"));
        QCOMPARE(dlg.txtFileName[0]->font().family(), QStringLiteral("Verdana"));

        dlg.btnOK_Click();
        QVERIFY(!dlg.Annul);
        QVERIFY(!dlg.isFormLoaded());
        // 21 = 3 sources times 7 values per row, indexed by source number, not by position; column
        // 4 holds the EV in thousandths.
        QCOMPARE(dlg.pInputExif.size(), size_t(21));
        // Source 1 (the darkest) gets the lowest EV, source 0 the middle one.
        QCOMPARE(dlg.pInputExif[0 * 7 + 4], 0.0f);
        QCOMPARE(dlg.pInputExif[1 * 7 + 4], float(dlg.evs()[2]));
        QCOMPARE(dlg.pInputExif[2 * 7 + 4], float(dlg.evs()[0]));
        // Every other column stays 0 because the JPEGs carry no EXIF data.
        for (size_t i = 0; i < dlg.pInputExif.size(); ++i)
            if (i % 7 != 4) QCOMPARE(dlg.pInputExif[i], 0.0f);
    }

    // EV 0 lands on position 2 of four, as it lands on position 1 of three.
    void fourSourcesCentreOnPositionTwo() {
        frmEntryEV dlg;
        QVERIFY(loadLevels(dlg, {60, 90, 130, 190}));
        QCOMPARE(dlg.evs()[2], 0);
        QVERIFY(dlg.evs()[1] > 0 && dlg.evs()[3] < 0);
    }

    void equalBrightness() {
        frmEntryEV dlg;
        QVERIFY(loadLevels(dlg, {120, 120, 120}));
        QCOMPARE(visibleEVs(dlg, 3), (QList<int>{0, 0, 0}));
        // Equal levels keep the file order and leave the spacing box empty, since no spacing can
        // be guessed.
        QCOMPARE(QList<int>(dlg.order().begin(), dlg.order().begin() + 3), (QList<int>{0, 1, 2}));
        QVERIFY(dlg.cmbEVspacing->currentText().isEmpty());
    }

    void spacings_data() {
        QTest::addColumn<QString>("spacing");
        QTest::addColumn<QList<int>>("evs");
        QTest::newRow("1 1/3 about the middle") << "1 1/3" << QList<int>{1333, 0, -1333};
        // The leading spaces match the box's item text, which findText must meet exactly.
        QTest::newRow("1/3 about the middle") << "  1/3" << QList<int>{333, 0, -333};
        QTest::newRow("2 1/2") << "2 1/2" << QList<int>{2500, 0, -2500};
        QTest::newRow("4") << "4" << QList<int>{4000, 0, -4000};
    }
    void spacings() {
        QFETCH(QString, spacing);
        QFETCH(QList<int>, evs);
        frmEntryEV dlg;
        QVERIFY(loadLevels(dlg, kOneStop));
        dlg.txtVal[0]->setText("9");  // not read back: the spacing replaces it
        dlg.cmbEVspacing->setCurrentIndex(dlg.cmbEVspacing->findText(spacing));
        dlg.cmbEVspacing_Click();
        QCOMPARE(visibleEVs(dlg, 3), evs);
        // The shown text derives from the stored thousandths, for example 1333 gives 1.333.
        QCOMPARE(dlg.txtVal[0]->text(), QLocale().toString(evs[0] / 1000.0, 'g', 10));
    }

    // The anchor is the last position with EV 0, or position 0 when none
    // is; edits of six sources reach the list by scrolling.
    void spacingAnchors_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QList<int>>("evs");
        QTest::newRow("no EV 0") << QStringList{"5", "4", "3", "2", "1"}
                                 << QList<int>{0, -2000, -4000, -6000, -8000, -10000};
        // With positions 0 and 1 typed as 0, the anchor is position 1, so position 0 gets +2000
        // and each later position 2000 less.
        QTest::newRow("two EV 0") << QStringList{"0", "0", "1", "1", "1"}
                                  << QList<int>{2000, 0, -2000, -4000, -6000, -8000};
    }
    void spacingAnchors() {
        QFETCH(QStringList, typed);
        QFETCH(QList<int>, evs);
        frmEntryEV dlg;
        QVERIFY(loadLevels(dlg, {40, 60, 85, 120, 170, 230}));
        // Only five edit boxes exist, so position 5 keeps its guessed value.
        for (int k = 0; k < 5; ++k) dlg.txtVal[k]->setText(typed[k]);
        // Scrolling stores the typed edits and shows positions 1 to 5.
        dlg.VScroll1->setValue(6);
        // A guessed nonzero EV here makes sure no EV 0 hides beyond the boxes, which would move
        // the anchor.
        QVERIFY(dlg.evs()[5] != 0);
        dlg.cmbEVspacing->setCurrentIndex(dlg.cmbEVspacing->findText("2"));
        dlg.cmbEVspacing_Click();
        QCOMPARE(visibleEVs(dlg, 6), evs);
    }

    void germanNumbers() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        frmEntryEV dlg;
        QVERIFY(loadLevels(dlg, kOneStop));
        dlg.cmbEVspacing->setCurrentIndex(dlg.cmbEVspacing->findText("  1/3"));
        dlg.cmbEVspacing_Click();
        // German locale formats 1/3 stop (333 thousandths) with a decimal comma.
        QCOMPARE(dlg.txtVal[0]->text(), QStringLiteral("0,333"));
        dlg.txtVal[0]->setText("1,5");
        dlg.txtVal[2]->setText("abc");
        dlg.btnOK_Click();
        // Rows are indexed by source, so positions are mapped to sources through order().
        const int top = dlg.order()[0], bottom = dlg.order()[2];
        QCOMPARE(dlg.pInputExif[size_t(top) * 7 + 4], 1500.0f);
        // The unparsable "abc" at the bottom position yields 0.
        QCOMPARE(dlg.pInputExif[size_t(bottom) * 7 + 4], 0.0f);
    }

    void sixSourcesScroll() {
        frmEntryEV dlg;
        QVERIFY(loadLevels(dlg, {40, 60, 85, 120, 170, 230}));
        QVERIFY(dlg.VScroll1->isVisible());
        // Levels rise with the file number, so s5 is position 0 and s0 is position 5; value 5
        // shows positions 0 to 4 and maximum 6 shows positions 1 to 5.
        QCOMPARE(dlg.VScroll1->maximum(), 6);
        QCOMPARE(dlg.VScroll1->value(), 5);
        QCOMPARE(dlg.txtFileName[0]->text(), QStringLiteral("s5.jpg"));
        dlg.txtVal[1]->setText("7");
        dlg.VScroll1->setValue(6);  // the last five positions
        QCOMPARE(dlg.txtFileName[0]->text(), QStringLiteral("s4.jpg"));
        QCOMPARE(dlg.txtFileName[4]->text(), QStringLiteral("s0.jpg"));
        QCOMPARE(dlg.evs()[1], 7000);  // the edit was kept
        // Moving back to value 2 shows the first five positions again, with the edit at position 1
        // restored from the stored EVs.
        dlg.VScroll1->setValue(2);
        QCOMPARE(dlg.txtFileName[0]->text(), QStringLiteral("s5.jpg"));
        QCOMPARE(dlg.txtVal[1]->text(), QStringLiteral("7"));
    }

    // Cancel and closing the window both set Annul and leave earlier rows untouched; showing the
    // dialog again clears Annul.
    void cancelAndCloseBox() {
        frmEntryEV dlg;
        dlg.pInputExif = {1, 2, 3};
        QVERIFY(loadLevels(dlg, kOneStop));
        dlg.btnCancel_Click();
        QVERIFY(dlg.Annul);
        QCOMPARE(dlg.pInputExif, (std::vector<float>{1, 2, 3}));
        dlg.show();
        QVERIFY(!dlg.Annul);
        dlg.close();
        QVERIFY(dlg.Annul);  // no stale rows reach the merge
        QCOMPARE(dlg.pInputExif, (std::vector<float>{1, 2, 3}));
    }

    void unreadableSource() {
        QStringList paths = writeLevels(kOneStop);
        QVERIFY(!paths.isEmpty());
        // Only the middle source is missing, so the dialog fails on s1.jpg after reading s0.jpg.
        QFile::remove(paths[1]);
        frmEntryEV dlg;
        ScriptedMessageBoxes boxes;
        load(dlg, paths);
        QCOMPARE(boxes.shown.size(), 1);
        // The message is the dialog's text followed directly by the file's name, with no
        // separator.
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Konnte die Datei nicht öffnen.s1.jpg"));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));
        QVERIFY(dlg.Annul);
        QVERIFY(!dlg.isFormLoaded());
        QVERIFY(!dlg.isVisible());
    }

    void rawSourcesMeasuredOnTheirThumbnails() {
        const QString dng = qEnvironmentVariable("VM_TEST_DATA") + "/raw/colorchart.dng";
        int32_t probe[VM_INFO_SLOTS] = {};
        float options[13] = {1.0f};
        // The probe's first two slots give the width and height passed to load.
        QCOMPARE(get_raw_info(dng.toLocal8Bit().constData(), options, probe), 16);
        frmEntryEV dlg;
        ScriptedMessageBoxes boxes;
        dlg.bps = 16;
        load(dlg, {dng, dng}, probe[0], probe[1]);
        dlg.bps = 16;
        QVERIFY(boxes.shown.isEmpty());
        // Two copies of one raw file measure equal, so both get EV 0.
        QCOMPARE(visibleEVs(dlg, 2), (QList<int>{0, 0}));
        QVERIFY(!dlg.pctVignette[0]->pixmap().isNull());
    }

    void openWindowSources() {
        // The list keeps both windows alive while the dialog reads their images.
        QList<std::shared_ptr<Form1>> windows;
        // For w = 61, rows of 183 bytes are padded to the next multiple of 4: 4 * ((183 + 3) / 4)
        // = 184.
        const int w = 61, h = 40, stride = 4 * ((3 * w + 3) / 4);
        for (int level : {200, 50}) {
            auto f = std::make_shared<Form1>();
            f->iMax = w;
            f->jMax = h;
            f->spp = 3;
            f->bps = 8;
            f->rowStride = stride;
            f->SrcImage.assign(size_t(stride) * h, uint8_t(level));
            windows << f;
        }
        frmEntryEV dlg;
        ScriptedMessageBoxes boxes;
        dlg.iMax = w;
        dlg.jMax = h;
        dlg.Kmax = 2;
        // 0 makes the dialog take its sources from open windows; the paths then serve only as the
        // names shown.
        dlg.loadFromFile = 0;
        dlg.pInputPaths = {"bright", "dark"};
        dlg.show();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(dlg.order()[0], 0);
        QCOMPARE(dlg.txtFileName[1]->text(), QStringLiteral("dark"));
        // The brighter window (level 200) comes first; with two sources, EV 0 falls on position 1.
        QVERIFY(dlg.evs()[0] > 0);
        QCOMPARE(dlg.evs()[1], 0);
    }
};

// The moc output is included because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(ExposureValuesTest)
#include "exposure_values_test.moc"
