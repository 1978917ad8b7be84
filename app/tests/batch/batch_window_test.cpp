// The batch window end to end on generated folders: the run with its log
// and results folder, the checks of each set, the unique-name rule, a
// failing writer, Stop, the strip merge through the real program, the
// sticky settings and the naming dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "../odd_target_words.h"
#include "../stored_settings.h"
#include "Velumetric_jpg.h"
#include "batch/folder_tree.h"
#include "batch/frmBatch.h"
#include "batch/frmConvert.h"
#include "batch/frmNaming.h"
#include "batch_fixtures.h"
#include "child_process.h"
#include "either_window.h"
#include "forged_raws.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "odd_targets.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "row_rerun.h"
#include "small_address_space.h"
#include "temporary_folder.h"

using batchtest::filesIn;
using batchtest::kCrLf;
using batchtest::OpenBatch;
using batchtest::ScriptedDesk;
using vm::platform::MsgAnswer;
using vm::platform::ProgramResult;
using vm::platform::testing::ScriptedPrograms;

namespace {

bool readableJpeg(const QString& path, int w, int h) {
    int32_t info[VM_INFO_SLOTS] = {};
    return infojpg(path.toLocal8Bit().constData(), info) == 8 && info[0] == w && info[1] == h;
}

}  // namespace

// A row for the batch window and one for the conversion window.
void addWindowRows() {
    QTest::addColumn<QString>("window");
    QTest::newRow("batch") << "batch";
    QTest::newRow("conversion") << "conversion";
}

class BatchWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Before any thread starts, so that every thread shares the test's own
    // mount table (where it can have one).
    void initTestCase() { batchtest::ownMountTable(); }
    void init() { QFile::remove(RegistrySetting::SettingsFilePath()); }

    void fullRunWritesEveryResultIntoANewResultsFolder() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 2);
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        for (QCheckBox* box :
             {b.chkGenerateHDR, b.chkTM1, b.chkTM2, b.chkAverage, b.chkAuto, b.chkAdjust, b.chkLight})
            box->setChecked(true);
        const QString log = open.run();
        const QString results = dir.filePath("VelumetricResults");
        QVERIFY2(log.startsWith("Bearbeite Ordner " + dir.path() + kCrLf), qPrintable(log));
        QVERIFY(log.contains("> Lade 3 Bilder, beginnend mit IMG_0001.jpg" + kCrLf));
        QVERIFY(
            log.contains("> Kombiniere 3 Bilder, beginnend mit IMG_0004.jpg wende Mittelwertverrechnung an"));
        QVERIFY(log.contains("> Erzeuge HDR-Bild aus 3 Bilder, beginnend mit IMG_0004.jpg"));
        QVERIFY(log.contains("> Wende Local Detail auf HDR-Bild an..."));
        QVERIFY(!log.contains("##"));
        QVERIFY(
            log.endsWith(kCrLf + kCrLf + "**** Batch wurde ausgeführt - Ergebnisse im Ordner: " + results));
        for (const char* set : {"Set01", "Set02"}) {
            const QString first = QString(set) == "Set01" ? "IMG_0001" : "IMG_0004";
            for (const char* word : {"Average", "Auto", "Adjust", "Light", "LocalDetail", "GlobalTone"}) {
                const QString path = results + "/" + set + word + "3from_" + first + ".jpg";
                QVERIFY2(readableJpeg(path, 64, 48), qPrintable(path));
            }
            QVERIFY(QFile::exists(results + "/" + set + "HDR3from_" + first + ".hdr"));
        }
        // A shared ISO survives in the results' EXIF data.
        int32_t exif[VM_EXIF_SLOTS] = {};
        getmeta((results + "/Set01LocalDetail3from_IMG_0001.jpg").toLocal8Bit().constData(), exif);
        QCOMPARE(exif[VM_EXIF_ISO], 100);
        QCOMPARE(b.runValues.GroupsDone, 2);
        QVERIFY(b.btnOK->isVisible() && !b.btnStop->isVisible());
        QCOMPARE(RegistrySetting::ReadRegString("Batch", "LastDestDir"), results);

        // The next run takes the next free folder and starts a new log.
        b.chkLight->setChecked(false);
        QVERIFY(open.run().startsWith("Bearbeite Ordner "));
        QVERIFY(QDir(dir.filePath("VelumetricResults01")).exists());
        QVERIFY(!b.progressLog().text().contains("Light"));
    }

    void hdrFileRemovedOnlyAfterItsToneMapping() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 1);
        OpenBatch open(dir.path());
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.chkTM1->setChecked(true);
        open.batch.chkNoSaveHDRI->setChecked(true);
        open.run();
        QCOMPARE(filesIn(dir.filePath("VelumetricResults")),
                 QStringList{"Set01LocalDetail3from_IMG_0001.jpg"});
    }

    void setRefusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("box");
        QTest::newRow("extension") << "extension"
                                   << "## Fehler: Nicht alle Bilder der Belichtungsreihe haben die selbe "
                                      "Dateiendung. Belichtungsreihe # 1 wurde übersprungen."
                                   << "";
        QTest::newRow("size") << "size"
                              << ""
                              << "Nicht alle Bilder der Belichtungsreihe haben die selbe Größe.\r\n\r\nBatch "
                                 "stoppte mit Datei # 2";
        QTest::newRow("depth") << "depth"
                               << ""
                               << "Nicht alle Bilder der Belichtungsreihe haben die selbe Farbtiefe.\r\n\r\n"
                                  "Batch stoppte mit Datei # 1";
        QTest::newRow("channels") << "channels"
                                  << ""
                                  << "Nicht alle Bilder der Belichtungsreihe haben die selbe Anzahl "
                                     "Farbkanäle.\r\n\r\nBatch stoppte mit Datei # 2";
        QTest::newRow("float") << "float"
                               << "##Error: Farbtiefe von 32 Bit pro Farbkanal wird nicht unterstützt: a.tif "
                                  "Belichtungsreihe # 1 wurde übersprungen."
                               << "";
        // A file that cannot be probed at all is named with why, in the log
        // and in the box, which speaks of nothing else.
        QTest::newRow("empty file")
            << "empty file"
            << "## Fehler: Datei konnte nicht gelesen werden: b.jpg (Datei ist leer)"
            << "Datei konnte nicht gelesen werden: b.jpg (Datei ist leer)\r\n\r\nBatch stoppte mit Datei # 1";
        QTest::newRow("damaged RAW file")
            << "damaged raw"
            << "## Fehler: Datei konnte nicht gelesen werden: b.dng (Datei ist beschädigt oder keine gültige "
               "RAW-Datei)"
            << "Datei konnte nicht gelesen werden: b.dng (Datei ist beschädigt oder keine gültige "
               "RAW-Datei)\r\n\r\nBatch stoppte mit Datei # 1";
        QTest::newRow("link to a device among TIFFs of one depth")
            << "device"
            << "## Fehler: Datei konnte nicht gelesen werden: b.tif (Datei kann nicht geöffnet werden)"
            << "Datei konnte nicht gelesen werden: b.tif (Datei kann nicht geöffnet werden)\r\n\r\nBatch "
               "stoppte mit Datei # 1";
        QTest::newRow("too few") << "too few"
                                 << "## Fehler: nicht auffindbare Datei 3 Dateien werden bearbeitet "
                                    "unter "
                                 << "";
        QTest::newRow("all of none") << "all of none"
                                     << "## Fehler: nicht auffindbare Datei 1 Datei wird bearbeitet unter "
                                     << "";
    }

    void setRefusals() {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(QString, box);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString d = dir.path() + "/";
        if (kind == "extension") {
            brackettest::writeBracket(dir.path(), {{"a.jpg", 64}, {"b.jpg", 16}}, 32, 24);
            batchtest::writeTiff(d + "c.tif", 32, 24, 8, 3, 4);
        } else if (kind == "size") {
            brackettest::writeBracket(dir.path(), {{"a.jpg", 64}, {"b.jpg", 16}}, 32, 24);
            brackettest::writeBracket(dir.path(), {{"c.jpg", 4}}, 30, 24);
        } else if (kind == "depth") {
            batchtest::writeTiff(d + "a.tif", 32, 24, 8, 3, 64);
            batchtest::writeTiff(d + "b.tif", 32, 24, 16, 3, 16);
            batchtest::writeTiff(d + "c.tif", 32, 24, 8, 3, 4);
        } else if (kind == "channels") {
            batchtest::writeTiff(d + "a.tif", 32, 24, 8, 3, 64);
            batchtest::writeTiff(d + "b.tif", 32, 24, 8, 3, 16);
            batchtest::writeTiff(d + "c.tif", 32, 24, 8, 1, 4);
        } else if (kind == "float") {
            for (const char* n : {"a.tif", "b.tif", "c.tif"}) batchtest::writeFloatTiff(d + n, 32, 24);
        } else if (kind == "empty file") {
            brackettest::writeBracket(dir.path(), {{"a.jpg", 64}, {"b.jpg", 16}, {"c.jpg", 4}}, 32, 24);
            QVERIFY(QFile(d + "b.jpg").resize(0));
        } else if (kind == "device") {
            if (!QFile::exists("/dev/zero")) QSKIP("no /dev/zero here");
            batchtest::writeTiff(d + "a.tif", 32, 24, 16, 3, 64);
            QVERIFY(QFile::link("/dev/zero", d + "b.tif"));
            batchtest::writeTiff(d + "c.tif", 32, 24, 16, 3, 4);
        } else if (kind == "damaged raw") {
            for (const char* n : {"a.dng", "c.dng"})
                QVERIFY(vmtest::copyFixture(batchtest::colourChart(), d + n));
            batchtest::writeGarbage(d + "b.dng");
        } else if (kind == "too few") {
            brackettest::writeBracket(dir.path(), {{"a.jpg", 64}, {"b.jpg", 16}}, 32, 24);
        }
        OpenBatch open(dir.path());
        if (kind == "all of none") open.batch.cmbKmax->setCurrentText("all");
        // RAW sets are only merged.
        (kind == "damaged raw" ? open.batch.chkGenerateHDR : open.batch.chkAverage)->setChecked(true);
        const QString log = open.run();
        if (!line.isEmpty()) QVERIFY2(log.contains(line), qPrintable(log));
        if (box.isEmpty()) {
            QVERIFY(desk.boxes.shown.isEmpty());
        } else {
            QCOMPARE(desk.boxes.shown.size(), 1);
            QCOMPARE(desk.boxes.shown[0].text, box);
        }
        QVERIFY(filesIn(dir.filePath("VelumetricResults")).isEmpty());
        // A folder without a set writes no result line; the others say nothing was done.
        if (kind == "too few" || kind == "all of none")
            QVERIFY(!log.contains("****"));
        else
            QVERIFY(log.endsWith("**** Batch konnte nicht ausgeführt werden"));
    }

    // A set's files are what their extensions say in any case and spelling:
    // they are listed, make one set, are merged and blended, and choose the
    // output format as ".jpg" and ".tif" in lower case do.
    void extensionsInMixedCaseMakeSets_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("result");
        QTest::newRow("JPEG") << QStringList{"a.Jpg", "b.JPG", "c.jpE"} << "JPEG"
                              << "Set01Average3from_a.jpg";
        QTest::newRow("JPEG named .jpeg") << QStringList{"a.jpeg", "b.JPEG", "c.Jpeg"} << "JPEG"
                                          << "Set01Average3from_a.jpg";
        QTest::newRow("TIFF") << QStringList{"a.Tif", "b.tIFF", "c.tif"} << "TIFF"
                              << "Set01Average3from_a.tif";
        QTest::newRow("TIFF named .tiff") << QStringList{"a.tiff", "b.TIFF", "c.Tiff"} << "TIFF"
                                          << "Set01Average3from_a.tif";
    }
    void extensionsInMixedCaseMakeSets() {
        QFETCH(QStringList, names);
        QFETCH(QString, format);
        QFETCH(QString, result);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const int darkness[] = {64, 16, 4};
        for (int i = 0; i < 3; ++i) {
            const QString path = dir.filePath(names[i]);
            if (format == "TIFF")
                batchtest::writeTiff(path, 32, 24, 8, 3, darkness[i]);
            else
                brackettest::writeBracket(dir.path(), {{names[i], darkness[i]}}, 32, 24);
        }
        OpenBatch open(dir.path());
        QCOMPARE(open.batch.ficListe->count(), 3);
        QCOMPARE(open.batch.cmbFormat->currentText(), format);
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.chkAverage->setChecked(true);
        const QString log = open.run();
        QVERIFY2(log.endsWith("**** Batch wurde ausgeführt - Ergebnisse im Ordner: " +
                              dir.filePath("VelumetricResults")),
                 qPrintable(log));
        QVERIFY(desk.boxes.shown.isEmpty());
        QCOMPARE(filesIn(dir.filePath("VelumetricResults")), (QStringList{result, "Set01HDR3from_a.hdr"}));
    }

    // Each filter of the file list lists its kind in every spelling.
    void fileFiltersListEveryPhotograph_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("listed");
        const QStringList jpegs{"a.jpeg", "b.JPEG", "c.jpg", "d.Jpe"}, tiffs{"e.tiff", "f.TIF"};
        QTest::newRow("All") << "All" << jpegs + tiffs + QStringList{"g.psd", "h.DNG"};
        QTest::newRow("JPEG") << "JPEG" << jpegs;
        QTest::newRow("TIFF") << "TIFF" << tiffs;
        QTest::newRow("PSD") << "PSD" << QStringList{"g.psd"};
        QTest::newRow("RAW") << "RAW" << QStringList{"h.DNG"};
    }
    void fileFiltersListEveryPhotograph() {
        QFETCH(QString, filter);
        QFETCH(QStringList, listed);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (const char* name : {"a.jpeg", "b.JPEG", "c.jpg", "d.Jpe", "e.tiff", "f.TIF", "g.psd", "h.DNG",
                                 "i.txt", "j.hdr", "k.bmp"})
            QVERIFY(vmtest::writeFixture(dir.filePath(name), {}));
        OpenBatch open(dir.path());
        open.batch.cmbFilter->setCurrentText(filter);
        open.batch.cmbFilter_Click();
        QCOMPARE(batchtest::listedNames(open.batch.ficListe), listed);
    }

    void sixteenBitSetGivesTiffResults() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (auto [n, d] : {std::pair{"a.tif", 64}, {"b.tif", 16}, {"c.tif", 4}})
            batchtest::writeTiff(dir.filePath(n), 32, 24, 16, 3, d);
        OpenBatch open(dir.path());
        open.batch.cmbFormat->setCurrentText("JPEG");
        open.batch.chkAverage->setChecked(true);
        open.batch.chkLight->setChecked(true);
        const QString log = open.run();
        QVERIFY(
            log.contains("## Warnung: Quellbild ist im 16-Bit Modus - Das Ergebnis wird als TIFF anstelle "
                         "eines JPEG gespeichert"));
        QVERIFY(
            log.contains("## Bilder haben 16 bit pro Farbkanal. Kann Lichter & Schatten - intensiv (schwach) "
                         "nicht anwenden " +
                         kCrLf));
        QCOMPARE(filesIn(dir.filePath("VelumetricResults")), QStringList{"Set01Average3from_a.tif"});
    }

    void rawSetsMakeOnlyHdrImages() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString dng = batchtest::colourChart();
        for (const char* n : {"a.dng", "b.dng", "c.dng"}) QVERIFY(vmtest::copyFixture(dng, dir.filePath(n)));
        OpenBatch open(dir.path());
        open.batch.chkAverage->setChecked(true);
        QVERIFY(open.run().contains(
            "## Warnung: RAW-Dateien werden nur zur Erzeugung von HDR-Bildern verarbeitet. "
            "Bearbeitung dieser Gruppe von Bildern wird übersprungen." +
            kCrLf));
        // With HDR on, the set is merged but not blended, and the linear choice
        // for later 16-bit sets stays as the user set it.
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.settingsValues.isLinear = true;
        const QString log = open.run();
        QVERIFY2(log.contains("> Decodiere 3 RAW Datein, beginnend mit a.dng"), qPrintable(log));
        QVERIFY(!log.contains("> Kombiniere"));
        QVERIFY(open.batch.settingsValues.isLinear);
        QCOMPARE(filesIn(dir.filePath("VelumetricResults01")), QStringList{"Set01HDR3from_a.hdr"});
    }

    void sameNamesInTwoSubfoldersAreNotOverwritten() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.filePath("A"), 1);
        batchtest::writeJpegSets(dir.filePath("B"), 1);
        vmtest::makeFolder(dir.filePath("VelumetricResults"));  // an earlier run's folder is not a source
        OpenBatch open(dir.path());
        open.batch.chkSubFolder->setChecked(true);
        open.batch.chkAverage->setChecked(true);
        open.batch.settingsValues.namingOption = 3;
        const QString log = open.run();
        const QString results = dir.filePath("VelumetricResults01");
        QVERIFY(log.contains("Bearbeite Ordner " + dir.filePath("A") + kCrLf));
        QVERIFY(log.contains("Bearbeite Ordner " + dir.filePath("B") + kCrLf));
        QVERIFY(!log.contains("Bearbeite Ordner " + dir.filePath("VelumetricResults")));
        QVERIFY(
            log.contains("## Warnung: IMG_0001_2_3Average.jpg wurde in diesem Lauf schon geschrieben - "
                         "gespeichert als IMG_0001_2_3Average_1.jpg"));
        QCOMPARE(filesIn(results), (QStringList{"IMG_0001_2_3Average.jpg", "IMG_0001_2_3Average_1.jpg"}));
        QVERIFY(log.endsWith("**** Batch wurde ausgeführt - Ergebnisse im Ordner: " + results));
    }

    // Scheme 1 numbers the sets through all subfolders: the same file names
    // in two folders give Set01, Set02, Set03 and no renamed result.
    void setNumbersRunOnThroughSubfolders() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.filePath("A"), 2);
        batchtest::writeJpegSets(dir.filePath("B"), 1);
        OpenBatch open(dir.path());
        open.batch.chkSubFolder->setChecked(true);
        open.batch.chkAverage->setChecked(true);
        QCOMPARE(open.batch.settingsValues.namingOption, 1);
        const QString log = open.run();
        QVERIFY2(!log.contains("##"), qPrintable(log));
        QCOMPARE(filesIn(dir.filePath("VelumetricResults")),
                 (QStringList{"Set01Average3from_IMG_0001.jpg", "Set02Average3from_IMG_0004.jpg",
                              "Set03Average3from_IMG_0001.jpg"}));
    }

    void subfolderRunWithoutSubfolders() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 1);
        OpenBatch open(dir.path());
        open.batch.chkSubFolder->setChecked(true);
        const QString log = open.run();
        QVERIFY(
            log.endsWith("##Fehler: Es konnten keine Unterordner zur Verarbeitung gefunden werden." + kCrLf));
    }

    // The closing line names the results folder only when a result was
    // saved into it.
    void failingWriterIsReportedAndCounted_data() {
        QTest::addColumn<QStringList>("blocked");
        QTest::addColumn<QString>("closing");
        const QString average = "Set01Average3from_IMG_0001.jpg", automatic = "Set01Auto3from_IMG_0001.jpg";
        QTest::newRow("one") << QStringList{average}
                             << "**** Batch wurde mit 1 Fehler ausgeführt - Ergebnisse im Ordner: %1";
        QTest::newRow("two") << QStringList{average, automatic}
                             << "**** Batch wurde mit 2 Fehlern ausgeführt - keine Ergebnisse gespeichert";
    }
    void failingWriterIsReportedAndCounted() {
        QFETCH(QStringList, blocked);
        QFETCH(QString, closing);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir, out;
        batchtest::writeJpegSets(dir.path(), 1);
        // A folder in the way of the result file: no writer can create it.
        for (const QString& name : blocked) vmtest::makeFolder(out.filePath(name));
        OpenBatch open(dir.path());
        open.batch.optSelect->setChecked(true);
        open.batch.setDestinationPath(out.path());
        open.batch.chkAverage->setChecked(true);
        open.batch.chkAuto->setChecked(true);
        const QString log = open.run();
        for (const QString& name : blocked)
            QVERIFY2(log.contains("## Fehler: Datei konnte nicht geschrieben werden: " + out.filePath(name) +
                                  " (ein Ordner gleichen Namens ist im Weg)" + kCrLf),
                     qPrintable(log));
        QCOMPARE(batchtest::filesIn(out.path()),
                 blocked.size() == 1 ? QStringList{"Set01Auto3from_IMG_0001.jpg"} : QStringList());
        QVERIFY2(log.endsWith(closing.contains("%1") ? closing.arg(out.path()) : closing), qPrintable(log));
    }

    // A set of one image (all the files of a folder that holds one) is
    // counted in the singular in every line.
    void aSetOfOneImage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("JPEG") << "jpg"
                              << QStringList{"> Lade 1 Bild, beginnend mit IMG_0001.jpg",
                                             "> Kombiniere 1 Bild, beginnend mit IMG_0001.jpg wende "
                                             "Mittelwertverrechnung an",
                                             "> Erzeuge HDR-Bild aus 1 Bild, beginnend mit IMG_0001.jpg"};
        QTest::newRow("RAW") << "dng"
                             << QStringList{"> Decodiere 1 RAW Datei, beginnend mit a.dng",
                                            "> Erzeuge HDR-Bild aus 1 Bild, beginnend mit a.dng"};
    }
    void aSetOfOneImage() {
        QFETCH(QString, kind);
        QFETCH(QStringList, lines);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        if (kind == "dng") {
            if (!QFileInfo::exists(batchtest::colourChart())) QSKIP("the colour chart DNG is not there");
            QVERIFY(vmtest::copyFixture(batchtest::colourChart(), dir.filePath("a.dng")));
        } else {
            brackettest::writeBracket(dir.path(), {{"IMG_0001.jpg", 16}}, 64, 48);
        }
        OpenBatch open(dir.path());
        open.batch.cmbKmax->setCurrentText("all");
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.chkAverage->setChecked(kind == "jpg");
        const QString log = open.run();
        for (const QString& line : lines) QVERIFY2(log.contains(line + kCrLf), qPrintable(log));
    }

    // Each result the run writes, made unwritable in turn (a link to a
    // device of the test's own in its place, a write-protected file, both
    // of which hold for root too): the log says
    // in German which file and why, and which steps of the set that left
    // out; the other results are written, the blocked file stays as it was,
    // no temporary file is left, and the closing line counts the failure.
    void writeFailuresSayWhichFileAndWhy_data() {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<bool>("protect");  // a write-protected file, else a link to a device
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("missing");  // results not written besides the blocked one
        const QString ld = "Set01LocalDetail3from_IMG_0001.jpg", gt = "Set01GlobalTone3from_IMG_0001.jpg";
        const QString notWritten =
            "## Fehler: Datei konnte nicht geschrieben werden: %1 (ein Verweis gleichen Namens auf ein "
            "zeichenorientiertes Gerät ist im Weg)";
        QTest::newRow("HDR image") << "Set01HDR3from_IMG_0001.hdr" << false
                                   << QStringList{notWritten,
                                                  "## Fehler: Kein HDR-Bild - Local Detail und Global Tone "
                                                  "wurden für Belichtungsreihe # 1 übersprungen."}
                                   << QStringList{ld, gt, "LocalDetail.xmp", "GlobalTone.xmp"};
        QTest::newRow("Local Detail")
            << ld << false << QStringList{"## Fehler: Local Detail konnte nicht fortfahren.", notWritten}
            << QStringList{"LocalDetail.xmp"};
        QTest::newRow("Global Tone") << gt << false
                                     << QStringList{"## Fehler: Global Tone konnte nicht fortfahren.",
                                                    notWritten}
                                     << QStringList{"GlobalTone.xmp"};
        QTest::newRow("blend") << "Set01Average3from_IMG_0001.jpg" << true
                               << QStringList{"## Fehler: Datei konnte nicht geschrieben werden: %1 (Datei ist "
                                              "schreibgeschützt)"}
                               << QStringList{};
        QTest::newRow("settings file")
            << "GlobalTone.xmp" << false << QStringList{notWritten} << QStringList{};
        // Aligned images are saved only by a run that does nothing else.
        QTest::newRow("aligned image")
            << "IMG_0002Aligned.jpg" << false << QStringList{notWritten} << QStringList{};
    }
    void writeFailuresSayWhichFileAndWhy() {
        QFETCH(QString, blocked);
        QFETCH(bool, protect);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, missing);
        if (!protect && batchtest::ownDevice().isEmpty()) QSKIP("cannot make a device node here");
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir, out;
        batchtest::writeJpegSets(dir.path(), 1);
        const QString blockedPath = out.filePath(blocked);
        if (protect) {
            QVERIFY(vmtest::writeFixture(blockedPath, "earlier"));
            QVERIFY(
                QFile::setPermissions(blockedPath, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else {
            QVERIFY(batchtest::linkToDevice(blockedPath));
        }
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        b.optSelect->setChecked(true);
        b.setDestinationPath(out.path());
        const bool aligned = blocked.contains("Aligned");
        QStringList results;
        if (aligned) {
            for (QCheckBox* box : {b.chkAlign, b.chkOutputAlign}) box->setChecked(true);
            results = QStringList{"IMG_0001Aligned.jpg", "IMG_0002Aligned.jpg", "IMG_0003Aligned.jpg"};
        } else {
            for (QCheckBox* box : {b.chkAverage, b.chkGenerateHDR, b.chkTM1, b.chkTM2}) box->setChecked(true);
            b.settingsValues.saveSettings = true;
            results = QStringList{"GlobalTone.xmp",
                                  "LocalDetail.xmp",
                                  "Set01Average3from_IMG_0001.jpg",
                                  "Set01GlobalTone3from_IMG_0001.jpg",
                                  "Set01HDR3from_IMG_0001.hdr",
                                  "Set01LocalDetail3from_IMG_0001.jpg"};
        }
        const QString log = open.run();

        QStringList expected;
        for (const QString& line : lines) expected << (line.contains("%1") ? line.arg(blockedPath) : line);
        QVERIFY2(log.contains(kCrLf + expected.join(kCrLf) + kCrLf), qPrintable(log));
        QVERIFY2(
            log.endsWith("**** Batch wurde mit 1 Fehler ausgeführt - Ergebnisse im Ordner: " + out.path()),
            qPrintable(log));
        for (const QString& m : missing) results.removeOne(m);
        QCOMPARE(filesIn(out.path()), results);
        QVERIFY(!batchtest::hiddenFilesIn(out.path()));
        if (protect) {
            QFile f(blockedPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("earlier"));
        } else {
            QCOMPARE(QFileInfo(blockedPath).symLinkTarget(), batchtest::ownDevice());
        }
    }

    // A result that exists and is no file (a pipe, a socket, a device, a
    // folder, a link to one of these) is refused at once: the log says which
    // file and what stands there, and the closing line counts the failure;
    // nothing is written in its place, and the run does not wait on a pipe.
    void aResultThatIsNoFileIsLoggedAsAFailure_data() {
        QTest::addColumn<int>("kind");  // the row of vmtest::oddTargetCases()
        const std::vector<vmtest::OddTargetCase>& cases = vmtest::oddTargetCases();
        for (int k = 0; k < int(cases.size()); ++k) QTest::addRow("%s", cases[size_t(k)].name) << k;
    }
    void aResultThatIsNoFileIsLoggedAsAFailure() {
        QFETCH(int, kind);
        const vmtest::OddTargetCase& c = vmtest::oddTargetCases()[size_t(kind)];
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir, out;
        batchtest::writeJpegSets(dir.path(), 1);
        const QString blocked = out.filePath("Set01Average3from_IMG_0001.jpg");
        const vmtest::OddTarget odd(QFile::encodeName(blocked).toStdString(), c);
        if (!odd.made()) QSKIP(odd.whyNotMade().c_str());
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        b.optSelect->setChecked(true);
        b.setDestinationPath(out.path());
        for (QCheckBox* box : {b.chkGenerateHDR, b.chkTM1, b.chkTM2, b.chkAlign}) box->setChecked(false);
        b.chkAverage->setChecked(true);
        const QString log = open.run();
        QVERIFY2(!odd.waitedOn(), "the run opened the FIFO");
        QVERIFY2(log.contains(kCrLf + "## Fehler: Datei konnte nicht geschrieben werden: " + blocked + " (" +
                              vmtest::inTheWay(c) + ")" + kCrLf),
                 qPrintable(log));
        // Its one result not saved, the run names no results folder.
        QVERIFY2(log.endsWith("**** Batch wurde mit 1 Fehler ausgeführt - keine Ergebnisse gespeichert"),
                 qPrintable(log));
        QVERIFY(odd.intact());
        QCOMPARE(batchtest::everythingIn(out.path()), QStringList{"Set01Average3from_IMG_0001.jpg"});
    }

    // Every set left out counts in the closing line, whatever left it out;
    // the folder's other set is processed.
    void everySkippedSetCountsInTheClosingLine_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("forged");  // the row of vmtest::forgedRaws(), -1 for none
        QTest::addColumn<QString>("line");
        QTest::newRow("empty file") << "empty" << -1
                                    << "##Error: Could not access file: s1a.jpg Belichtungsreihe # 1 wurde "
                                       "übersprungen.";
        QTest::newRow("PSD claiming 30000 x 30000 in 104 bytes")
            << "psd" << -1
            << "##Error: Could not access file: s1a.psd Belichtungsreihe # 1 wurde übersprungen.";
        // Data the PSD reader does not decode, which could expand to the
        // 300 x 300 pixels claimed.
        QTest::newRow("PSD with ZIP data")
            << "zip psd" << -1
            << "##Error: Could not access file: s1a.psd Belichtungsreihe # 1 wurde übersprungen.";
        QTest::newRow("damaged RAW file") << "damaged raw" << -1
                                          << "##Error: Could not decode: s1a.dng Belichtungsreihe # 1 wurde "
                                             "übersprungen.";
        for (int k = 0; k < int(vmtest::forgedRaws().size()); ++k)
            QTest::addRow("RAW of %s", vmtest::forgedRaws()[size_t(k)].what)
                << "forged raw" << k
                << "##Error: Could not decode: s1a.dng Belichtungsreihe # 1 wurde übersprungen.";
        QTest::newRow("other extension") << "extension" << -1
                                         << "## Fehler: Nicht alle Bilder der Belichtungsreihe haben die "
                                            "selbe Dateiendung. Belichtungsreihe # 1 wurde übersprungen.";
        QTest::newRow("RAW set without HDR") << "raw" << -1
                                             << "## Warnung: RAW-Dateien werden nur zur Erzeugung von "
                                                "HDR-Bildern verarbeitet. Bearbeitung dieser Gruppe von "
                                                "Bildern wird übersprungen.";
    }
    void everySkippedSetCountsInTheClosingLine() {
        QFETCH(QString, kind);
        QFETCH(int, forged);
        QFETCH(QString, line);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString d = dir.path() + "/";
        brackettest::writeBracket(dir.path(), {{"s2a.jpg", 64}, {"s2b.jpg", 16}, {"s2c.jpg", 4}}, 32, 24);
        if (kind == "empty") {
            brackettest::writeBracket(dir.path(), {{"s1a.jpg", 64}, {"s1b.jpg", 16}, {"s1c.jpg", 4}}, 32, 24);
            QVERIFY(QFile(d + "s1a.jpg").resize(0));
        } else if (kind == "psd" || kind == "zip psd") {
            // Raw 8-bit RGB data of 30000 x 30000 pixels announced, 64 bytes
            // there; or ZIP data of 300 x 300 pixels in 300 bytes.
            const bool zip = kind == "zip psd";
            const quint32 side = zip ? 300 : 30000;
            QByteArray header;
            QDataStream out(&header, QIODevice::WriteOnly);
            out.writeRawData("8BPS", 4);
            out << quint16(1) << quint32(0) << quint16(0) << quint16(3) << side << side << quint16(8)
                << quint16(3) << quint32(0) << quint32(0) << quint32(0) << quint16(zip ? 2 : 0);
            const QByteArray file = header + QByteArray(zip ? 300 : 64, '\0');
            for (const char* n : {"s1a.psd", "s1b.psd", "s1c.psd"})
                QVERIFY(vmtest::writeFixture(d + n, file));
        } else if (kind == "extension") {
            brackettest::writeBracket(dir.path(), {{"s1a.jpg", 64}, {"s1b.jpg", 16}}, 32, 24);
            batchtest::writeTiff(d + "s1c.tif", 32, 24, 8, 3, 4);
        } else if (forged >= 0) {
            for (const char* n : {"s1a.dng", "s1b.dng", "s1c.dng"})
                vmtest::writeForgedRaw(QFile::encodeName(d + n).toStdString(),
                                       vmtest::forgedRaws()[size_t(forged)]);
        } else {
            for (const char* n : {"s1a.dng", "s1b.dng", "s1c.dng"})
                QVERIFY(vmtest::copyFixture(batchtest::colourChart(), d + n));
            if (kind == "damaged raw") {
                QFile::remove(d + "s1a.dng");
                batchtest::writeGarbage(d + "s1a.dng");
            }
        }
        OpenBatch open(dir.path());
        const bool raw = kind == "damaged raw" || forged >= 0;
        (raw ? open.batch.chkGenerateHDR : open.batch.chkAverage)->setChecked(true);
        // A run that believed a forged claim takes nothing from the machine.
        std::optional<vmtest::AddressSpaceLimit> limit;
        if (forged >= 0) limit.emplace(uint64_t{1} << 30);
        const QString log = open.run();
        limit.reset();
        QVERIFY2(log.contains(line + kCrLf), qPrintable(log));
        QVERIFY2(log.endsWith("**** Batch wurde mit 1 Fehler ausgeführt - Ergebnisse im Ordner: " +
                              dir.filePath("VelumetricResults")),
                 qPrintable(log));
    }

    // A chosen destination that is there but may not be written into (its
    // permissions, a read-only disk) is named at Start with the reason, and
    // nothing is computed: no line in the log, nothing in the folder or
    // beside the photographs. The read-only disk is a bind mount in a child
    // of the test's own (a fresh start of this row), where one can be had;
    // run as root, who writes into any folder, the permissions' rows run
    // there as another user.
    void aDestinationThatMayNotBeWrittenIntoIsNamed_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("how");  // "write-protected folder", "read-only disk"
        for (const char* window : {"batch", "conversion"})
            for (const char* how : {"write-protected folder", "read-only disk"})
                QTest::addRow("%s, %s", window, how) << window << how;
    }
    void aDestinationThatMayNotBeWrittenIntoIsNamed() {
        QFETCH(QString, window);
        QFETCH(QString, how);
        const bool readOnlyDisk = how == "read-only disk";
        // In the child the folders are those its parent made.
        const QString given = batchtest::folderOfThisRerun();
        std::optional<vmtest::TemporaryFolder> made;
        if (given.isEmpty()) made.emplace();
        const QString top = given.isEmpty() ? made->path() : QFileInfo(given).path();
        const QString source = top + "/Quelle", chosen = top + "/Ziel";
        if (given.isEmpty()) {
            if (window == "batch") {
                batchtest::writeJpegSets(source, 1);
            } else {
                QVERIFY(vmtest::makeFolder(source));
                QVERIFY(vmtest::copyFixture(batchtest::colourChart(), source + "/IMG_0001.dng"));
            }
            QVERIFY(vmtest::makeFolder(chosen));
            const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
            if (!readOnlyDisk) QVERIFY(QFile(chosen).setPermissions(readable));
            const bool anotherUser = !readOnlyDisk && vmtest::writesAnyFolder();
            if (readOnlyDisk || anotherUser) {
                // The other user reads the photographs where the test put them.
                if (anotherUser) QVERIFY(QFile(top).setPermissions(readable | QFile::WriteOwner));
                const vmtest::MountedRun run = readOnlyDisk ? batchtest::rerunWhereReadOnly(chosen)
                                                            : batchtest::rerunAsAnotherUser(chosen);
                VM_CHILD_WAITED(run.waited, "no end of the row's run in a child of its own");
                if (!run.mounted) QSKIP(run.text.c_str());
                QVERIFY2(run.exitCode == 0, run.text.c_str());
                QCOMPARE(batchtest::everythingIn(chosen), QStringList());
                return;
            }
        }
        const QStringList sourceBefore = batchtest::everythingIn(source);
        ScriptedDesk desk;
        batchtest::EitherWindow w(window, source);
        w.chooseDestination(chosen);
        QCOMPARE(w.path(false), chosen);
        w.start();
        const QString named = "In den gewählten Zielordner kann nicht geschrieben werden (" +
                              QString(readOnlyDisk ? "Datenträger" : "Zielordner") +
                              " ist schreibgeschützt):" + kCrLf + QDir::toNativeSeparators(chosen) + kCrLf +
                              kCrLf + "Es wurde nichts verarbeitet. Bitte wählen Sie einen anderen Ordner.";
        QStringList shown;
        for (const auto& box : desk.boxes.shown) shown << box.text;
        QVERIFY2(shown == QStringList{named},
                 qPrintable("the destination was not named at Start; the boxes shown: [" +
                            shown.join("], [") + "]; the log: " + w.progressLog()));
        QVERIFY2(w.progressLog().isEmpty(), qPrintable(w.progressLog()));
        QCOMPARE(batchtest::everythingIn(chosen), QStringList());
        QCOMPARE(batchtest::everythingIn(source), sourceBefore);
        if (!readOnlyDisk && given.isEmpty())
            QVERIFY(QFile(chosen).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // A run over subfolders keeps the previous run's lines above its own;
    // its first line starts below the previous closing line, in the text
    // and in the box.
    void eachRunStartsOnALineOfItsOwn() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.filePath("A"), 1);
        OpenBatch open(dir.filePath("A"));
        open.batch.chkAverage->setChecked(true);
        const QString first = open.run();
        QVERIFY(first.endsWith("Ergebnisse im Ordner: " + dir.filePath("A/VelumetricResults")));
        open.batch.setSourcePath(dir.path());
        open.batch.chkSubFolder->setChecked(true);
        const QString log = open.run();
        QVERIFY2(log.startsWith(first + kCrLf + "Bearbeite Ordner " + dir.filePath("A") + kCrLf),
                 qPrintable(log));
        QVERIFY(open.batch.txtProgress->toPlainText().contains(
            "Ergebnisse im Ordner: " + dir.filePath("A/VelumetricResults") + "\nBearbeite Ordner "));
    }

    // The automatic blend uses the stack as working memory: the merge, the
    // tone mapping and the intensive blend after it still see the same
    // aligned images as a run without it.
    void stepsAfterTheAutomaticBlendSeeTheStackUntouched() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 1, 72, 50);
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        for (QCheckBox* box : {b.chkAlign, b.chkGenerateHDR, b.chkTM1, b.chkLight}) box->setChecked(true);
        open.run();
        b.chkAuto->setChecked(true);
        const QString log = open.run();
        QVERIFY2(!log.contains("##"), qPrintable(log));
        for (const char* name : {"Set01HDR3from_IMG_0001.hdr", "Set01LocalDetail3from_IMG_0001.jpg",
                                 "Set01Light3from_IMG_0001.jpg"}) {
            QFile without(dir.filePath("VelumetricResults/") + name),
                with(dir.filePath("VelumetricResults01/") + name);
            QVERIFY2(without.open(QIODevice::ReadOnly) && with.open(QIODevice::ReadOnly), name);
            QVERIFY2(without.readAll() == with.readAll(), name);
        }
        QVERIFY(QFile::exists(dir.filePath("VelumetricResults01/Set01Auto3from_IMG_0001.jpg")));
    }

    void stopEndsTheRunAfterTheCurrentSet() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 2);
        OpenBatch open(dir.path());
        open.batch.chkAverage->setChecked(true);
        open.batch.chkGenerateHDR->setChecked(true);
        // Pressed while the first set is loading.
        QTimer::singleShot(0, &open.batch, [&] { open.batch.btnStop_Click(); });
        const QString log = open.run();
        QVERIFY(log.contains("> Lade 3 Bilder, beginnend mit IMG_0001.jpg"));
        QVERIFY(!log.contains("IMG_0004"));
        QVERIFY(!log.contains("> Erzeuge HDR-Bild"));
        // Stopped before its first result: no folder with results to name.
        QVERIFY2(log.endsWith("**** Batch wurde ausgeführt - keine Ergebnisse gespeichert" + kCrLf +
                              "Batch vom Benutzer angehalten."),
                 qPrintable(log));
        QCOMPARE(batchtest::everythingIn(dir.filePath("VelumetricResults")), QStringList());
        QVERIFY(!open.batch.runValues.StopRequested);
        // The next run starts with the flag cleared and does every set.
        QVERIFY(open.run().contains("IMG_0004"));
    }

    // The user opens a dialog as the run starts and keeps it open: every
    // set is loaded, blended, merged and tone-mapped, and the log closes,
    // while the dialog is still open.
    void runGoesOnWhileADialogIsOpen() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 2);
        OpenBatch open(dir.path());
        for (QCheckBox* box : {open.batch.chkGenerateHDR, open.batch.chkTM1, open.batch.chkAverage})
            box->setChecked(true);
        const QString closing =
            "**** Batch wurde ausgeführt - Ergebnisse im Ordner: " + dir.filePath("VelumetricResults");
        vm::platform::testing::UserDialogAbove user(
            [&] { return open.batch.progressLog().text().endsWith(closing); });
        const QString log = open.run();
        QVERIFY(user.heldWhileOpen());
        QVERIFY(log.contains("> Erzeuge HDR-Bild aus 3 Bilder, beginnend mit IMG_0004.jpg"));
        QVERIFY(!log.contains("##"));
        QCOMPARE(open.batch.runValues.GroupsDone, 2);
        for (const char* result : {"Set01Average3from_IMG_0001.jpg", "Set02LocalDetail3from_IMG_0004.jpg"})
            QVERIFY2(QFile::exists(dir.filePath("VelumetricResults/") + result), result);
    }

    void noCloseWhileRunning() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 1);
        OpenBatch open(dir.path());
        open.batch.chkAverage->setChecked(true);
        bool stayed = false;
        QTimer::singleShot(0, &open.batch, [&] {
            open.batch.close();
            stayed = open.batch.isFormLoaded() && !open.batch.btnOK->isEnabled();
        });
        open.run();
        QVERIFY(stayed);
        QVERIFY(open.batch.isFormLoaded());
    }

    void refusesTextsThatAreNoNumbers() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 1);
        OpenBatch open(dir.path());
        open.batch.cmbKmax->setCurrentText("drei");
        open.run();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QVERIFY(desk.boxes.shown[0].text.contains("\"drei\""));
        QVERIFY(!QDir(dir.filePath("VelumetricResults")).exists());
    }

    void stripMergeThroughTheProgram() {
        VM_SKIP_WITHOUT_QPROCESS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (auto [n, d] : {std::pair{"a.tif", 64}, {"b.tif", 16}, {"c.tif", 4}})
            batchtest::writeTiff(dir.filePath(n), 64, 48, 8, 3, d);
        OpenBatch open(dir.path());
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.chkTM2->setChecked(true);
        open.batch.settingsValues.spareMem = true;
        const QString log = open.run();
        QVERIFY2(log.contains("> Erzeuge HDR-Bild aus 3 Bilder, beginnend mit a.tif" + kCrLf +
                              "## Warnung: Wenn die streifenweise Verarbeitung ausgewählt ist, erzeugt die "
                              "Batch-Verarbeitung nur die HDR Datei. Alle anderen Verarbeitungsschritte "
                              "entfallen." +
                              kCrLf),
                 qPrintable(log));
        QCOMPARE(filesIn(dir.filePath("VelumetricResults")), QStringList{"Set01HDR3from_a.hdr"});
        QVERIFY(log.endsWith("**** Batch wurde ausgeführt - Ergebnisse im Ordner: " +
                             dir.filePath("VelumetricResults")));
    }

    void stripMergeErrors_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("lines");
        QTest::newRow("jpeg")
            << "jpeg"
            << "## Fehler: Die streifenweise Verarbeitung kann nur mit TIFF Dateien ausgeführt "
               "werden.\r\n";
        QTest::newRow("sizes")
            << "sizes"
            << "## Fehler: Fehler beim HDR Erzeugen. - Der Fehlercode lautet: -201\r\n"
               "Ausgangsbilder weisen unterschiedliche Höhe und/oder Breite auf. Es können "
               "nur Bilder mit identischer Größe verarbeitet werden.\r\n";
        QTest::newRow("no exif")
            << "no exif"
            << "## Fehler: Fehler beim HDR Erzeugen. - Der Fehlercode lautet: -111\r\nExif "
               "Daten nicht gefunden";
        QTest::newRow("write-protected")
            << "write-protected"
            << "## Fehler: Fehler beim HDR Erzeugen. - Der Fehlercode lautet: -8\r\n"
               "Die Zieldatei ist schreibgeschützt und wurde nicht überschrieben. Bitte Schreibschutz "
               "aufheben oder einen anderen Zielordner wählen.\r\n";
        QTest::newRow("missing program")
            << "missing program"
            << "## Fehler: Das Programm zur streifenweisen Verarbeitung konnte nicht "
               "gestartet werden: /nonexistent/VelumetricCL\r\n";
        // The program's error number names the cause (%1: the results folder).
        QTest::newRow("not written") << "not written"
                                     << "## Fehler: Fehler beim HDR Erzeugen. - Der Fehlercode lautet: -6\r\n"
                                        "## Fehler: Datei konnte nicht geschrieben werden: "
                                        "%1/Set01HDR3from_a.hdr (Datenträger voll)\r\n";
    }

    void stripMergeErrors() {
        QFETCH(QString, kind);
        QFETCH(QString, lines);
        if (kind != "jpeg" && kind != "not written") VM_SKIP_WITHOUT_QPROCESS();  // the real program
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        if (kind == "jpeg") {
            batchtest::writeJpegSets(dir.path(), 1);
        } else {
            batchtest::writeTiff(dir.filePath("a.tif"), 64, 48, 8, 3, kind == "no exif" ? 0 : 64);
            batchtest::writeTiff(dir.filePath("b.tif"), kind == "sizes" ? 60 : 64, 48, 8, 3,
                                 kind == "no exif" ? 0 : 16);
            batchtest::writeTiff(dir.filePath("c.tif"), 64, 48, 8, 3, kind == "no exif" ? 0 : 4);
        }
        vmtest::TemporaryFolder out;
        if (kind == "write-protected") {
            // A result of an earlier run that the user protected: the program leaves it alone.
            const QString kept = out.filePath("Set01HDR3from_a.hdr");
            QVERIFY(vmtest::writeFixture(kept, "kept"));
            QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        std::optional<ScriptedPrograms> programs;
        if (kind == "not written") {
            programs.emplace();
            programs->result({true, false, 1, "error 28 No space left on device\nresult -6\n"});
        }
        OpenBatch open(dir.path());
        if (kind == "missing program") open.batch.stripMergeProgramPath = "/nonexistent/VelumetricCL";
        if (kind == "write-protected") {
            open.batch.optSelect->setChecked(true);
            open.batch.setDestinationPath(out.path());
        }
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.settingsValues.spareMem = true;
        const QString log = open.run();
        QVERIFY2(log.contains(lines.replace("%1", dir.filePath("VelumetricResults"))), qPrintable(log));
        QVERIFY(log.endsWith("**** Batch konnte nicht ausgeführt werden"));
        if (kind == "write-protected") {
            QFile kept(out.filePath("Set01HDR3from_a.hdr"));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("kept"));
        }
    }

    void stripMergeCommandLine() {
        ScriptedDesk desk;
        ScriptedPrograms programs;
        programs.result({true, false, 0, "result 48\n"});
        vmtest::TemporaryFolder dir;
        for (const char* n : {"a.tif", "b.tif", "c.tif"})
            batchtest::writeTiff(dir.filePath(n), 16, 8, 8, 3, 4);
        OpenBatch open(dir.path());
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.settingsValues.spareMem = true;
        open.batch.settingsValues.valEVSpacing = 1.5f;
        open.batch.settingsValues.namingOption = 2;
        open.run();
        QCOMPARE(programs.calls.size(), 1);
        const QString out = dir.filePath("VelumetricResults");
        QCOMPARE(programs.calls[0].arguments,
                 (QStringList{"-3", "-m", "-e", QLocale().toString(1.5), "-o", out + "/01HDR",
                              dir.filePath("a.tif"), dir.filePath("b.tif"), dir.filePath("c.tif")}));
        QCOMPARE(open.batch.runValues.GroupsDone, 1);  // the exit status is 0, the result line counts
    }

    void stickySettingsRestoredAndStored() {
        using namespace RegistrySetting;
        vmtest::storeSetting("Batch", "HDR_TM", 1 | 4);
        vmtest::storeSetting("Batch", "Combination", 2 | 16);
        vmtest::storeSetting("Batch", "Align", 2);
        vmtest::storeSetting("Batch", "FrameCount", 11);
        vmtest::storeSetting("Batch", "Radius", 7);
        vmtest::storeSetting("Batch", "OutputFormat", 3);
        vmtest::storeSetting("Batch", "NamingOption", 3);
        {
            ScriptedDesk desk;
            frmBatch b;
            b.show();
            QVERIFY(b.chkGenerateHDR->isChecked() && !b.chkTM1->isChecked() && b.chkTM2->isChecked());
            QVERIFY(b.cmdSettingTM2->isEnabled() && !b.cmdSettingTM1->isEnabled());
            QVERIFY(b.chkAuto->isChecked() && b.chkEnhanced->isChecked() && !b.chkAverage->isChecked());
            QVERIFY(b.cmbPrecision->isEnabled());
            QVERIFY(b.chkAlign->isChecked() && b.chkUncrop->isChecked());
            QCOMPARE(b.cmbKmax->currentText(), QString("all"));
            QCOMPARE(b.cmbRadius->currentText(), QString("7"));
            QVERIFY(!b.chkShowPreview->isChecked());  // a missing value reads 0
            QCOMPARE(b.cmbFormat->currentText(), QString("TIFF"));
            QVERIFY(!b.cmbJpegQ->isEnabled());
            QCOMPARE(b.cmbFormatHDRI->currentText(), QString("OpenEXR"));
            QCOMPARE(b.settingsValues.namingOption, 3);
            b.chkGenerateHDR->setChecked(false);
            QVERIFY(!b.chkTM2->isChecked() && !b.chkTM2->isEnabled());
            b.cmbKmax->setCurrentText("5");
            b.btnCancel_Click();
        }
        QCOMPARE(ReadRegLong("Batch", "HDR_TM"), 0);
        QCOMPARE(ReadRegLong("Batch", "FrameCount"), 5);
        QCOMPARE(ReadRegLong("Batch", "Align"), 2);
        QCOMPARE(ReadRegLong("Batch", "Combination"), 2 | 16);

        vmtest::storeSetting("Batch", "StickySettings", "NO");
        ScriptedDesk desk;
        frmBatch b;
        b.show();
        QVERIFY(!b.chkAuto->isChecked());
        QCOMPARE(b.cmbKmax->currentText(), QString("3"));
        QVERIFY(b.chkShowPreview->isChecked());
    }

    void optionDependencies() {
        ScriptedDesk desk;
        frmBatch b;
        b.show();
        QVERIFY(!b.chkUncrop->isEnabled() && !b.chkOutputAlign->isEnabled() && !b.cmbRadius->isEnabled());
        b.chkAlign->setChecked(true);
        QVERIFY(b.chkUncrop->isEnabled() && b.chkOutputAlign->isEnabled());
        b.chkOutputAlign->setChecked(true);
        b.chkGenerateHDR->setChecked(true);
        QVERIFY(!b.chkOutputAlign->isChecked() && !b.chkOutputAlign->isEnabled());
        b.chkTM1->setChecked(true);
        QVERIFY(b.cmdSettingTM1->isEnabled() && b.chkNoSaveHDRI->isEnabled());
        b.chkNoSaveHDRI->setChecked(true);
        QVERIFY(!b.cmbFormatHDRI->isEnabled());
        b.chkTM1->setChecked(false);
        QVERIFY(!b.chkNoSaveHDRI->isChecked() && !b.chkNoSaveHDRI->isEnabled());
        b.chkAdjust->setChecked(true);
        QVERIFY(b.cmbRadius->isEnabled());
        b.optSelect->click();
        QVERIFY(b.dirDestination->isVisible());
    }

    void fileListSelectionAndPreview() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 2, 80, 60);
        batchtest::writeTiff(dir.filePath("z.TIF"), 60, 80, 16, 3, 4);
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        QCOMPARE(b.ficListe->count(), 7);
        QCOMPARE(b.cmbFormat->currentText(), QString("JPEG"));
        for (int i : {1, 2, 3}) b.ficListe->item(i)->setSelected(true);
        QCOMPARE(b.cmbKmax->currentText(), QString("3"));
        QVERIFY(!b.cmbKmax->isEnabled());
        b.ficListe_MouseDown("IMG_0001.jpg");
        QCOMPARE(b.lblValWidth->text(), QString("80"));
        QCOMPARE(b.lblValDepth->text(), QString("24-Bit"));
        QCOMPARE(b.pctVignette->pixmap().size(), QSize(120, 90));
        b.ficListe_MouseDown("z.TIF");
        QCOMPARE(b.lblValDepth->text(), QString("48-Bit"));
        QCOMPARE(b.pctVignette->pixmap().size(), QSize(90, 120));
        // The selected files are the only set.
        b.chkAverage->setChecked(true);
        const QString log = open.run();
        QVERIFY2(log.contains("> Lade 3 Bilder, beginnend mit IMG_0002.jpg"), qPrintable(log));
        QCOMPARE(filesIn(dir.filePath("VelumetricResults")), QStringList{"Set01Average3from_IMG_0002.jpg"});
    }

    // A camera-size file is decoded beside the window: a message waiting
    // when the file is clicked is handled before its thumbnail is shown. The
    // thumbnail samples the file's pixels every eighth pixel, for a file that
    // is wider and one that is taller.
    void fileClickDecodesTheThumbnailBesideTheWindow() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.filePath("wide"), 1, 960, 720);
        batchtest::writeJpegSets(dir.filePath("tall"), 1, 480, 960);
        for (const auto& [folder, w, h] : {std::tuple{"wide", 960, 720}, std::tuple{"tall", 480, 960}}) {
            OpenBatch open(dir.filePath(folder));
            frmBatch& b = open.batch;
            bool turned = false;
            QMetaObject::invokeMethod(
                &b, [&turned] { turned = true; }, Qt::QueuedConnection);
            b.ficListe_MouseDown("IMG_0002.jpg");
            QVERIFY(turned);
            const QImage thumb = b.pctVignette->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
            QCOMPARE(thumb.size(), QSize(w / 8, h / 8));
            std::vector<uint8_t> rgb(size_t(w) * h * 3);
            const QByteArray path = QFile::encodeName(dir.filePath(QString(folder) + "/IMG_0002.jpg"));
            QCOMPARE(VMreadjpgflat(path.constData(), rgb.data(), w, h, 3), 1);
            int differing = 0;
            for (int ty = 0; ty < h / 8; ++ty)
                for (int tx = 0; tx < w / 8; ++tx)
                    for (int c = 0; c < 3; ++c)
                        differing +=
                            thumb.constScanLine(ty)[tx * 3 + c] != rgb[(size_t(8 * ty) * w + 8 * tx) * 3 + c];
            QCOMPARE(differing, 0);
        }
    }

    // The folder tree follows its current folder, by keys as by mouse: the
    // list and the run use the folder the tree shows.
    void keyboardMovesInTheTreeChooseTheFolder() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.filePath("A"), 1);
        batchtest::writeJpegSets(dir.filePath("B"), 2);
        OpenBatch open(dir.filePath("A"));
        frmBatch& b = open.batch;
        QCOMPARE(b.ficListe->count(), 3);
        const QModelIndex a = b.dirSource->currentIndex();
        QCOMPARE(a.data().toString(), QString("A"));
        // The model reads the folders in the background.
        VM_WAIT_FOR(b.dirSource->model()->rowCount(a.parent()) == 2, vmtest::kSignMs,
                    "the source tree did not read the folders");
        VM_WAIT_FOR(b.dirSource->indexBelow(a).data().toString() == "B", vmtest::kSignMs,
                    "the source tree did not sort the folders");
        QTest::keyClick(b.dirSource, Qt::Key_Down);
        QCOMPARE(b.dirSource->currentIndex().data().toString(), QString("B"));
        QCOMPARE(b.sourcePath(), dir.filePath("B"));
        QCOMPARE(b.ficListe->count(), 6);
        b.chkAverage->setChecked(true);
        QVERIFY(open.run().startsWith("Bearbeite Ordner " + dir.filePath("B") + kCrLf));
        // The destination tree too.
        b.optSelect->setChecked(true);
        b.optSelect_Click();
        b.setDestinationPath(dir.filePath("A"));
        VM_WAIT_FOR(b.dirDestination->indexBelow(b.dirDestination->currentIndex()).data().toString() == "B",
                    vmtest::kSignMs, "the destination tree did not read and sort the folders");
        QTest::keyClick(b.dirDestination, Qt::Key_Down);
        QCOMPARE(b.destinationPath(), dir.filePath("B"));
    }

    // A closed window's folder trees watch no folder: one that other
    // programs change all the time kept the idle program reading it again
    // and again. Opened again, the trees show their folders as they are now,
    // the chosen one in view, and watch them.
    void closedWindowLeavesItsFoldersAlone() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString source = dir.filePath("Quelle"), destination = dir.filePath("Ziel");
        QVERIFY(vmtest::makeFolder(source + "/A") && vmtest::makeFolder(destination + "/B"));
        for (int i = 0; i < 30; ++i)  // more than the tree shows at once
            QVERIFY(vmtest::makeFolder(dir.filePath(QString("X%1").arg(i, 2, 10, QChar('0')))));
        OpenBatch open(source + "/A");
        frmBatch& b = open.batch;
        b.optSelect->click();
        b.setDestinationPath(destination + "/B");
        VM_WAIT_FOR(batchtest::watchedByThisProcess(source) && batchtest::watchedByThisProcess(destination),
                    vmtest::kSignMs, "the folder trees did not watch their folders");
        b.close();
        for (const QString& folder : {dir.path(), source, destination})
            QVERIFY2(!batchtest::watchedByThisProcess(folder), qPrintable(folder));

        QVERIFY(vmtest::makeFolder(source + "/C"));  // while the window is closed
        b.show();
        QCOMPARE(b.sourcePath(), source + "/A");
        VM_WAIT_FOR(batchtest::watchedByThisProcess(source), vmtest::kSignMs,
                    "the reopened window did not watch its source folder");
        QCOMPARE(b.dirSource->currentIndex().data().toString(), QString("A"));
        QVERIFY(batchtest::currentFolderInView(b.dirSource, dir.path(), 32, 2));
        // And follows a change while it is open.
        QVERIFY(vmtest::makeFolder(source + "/D"));
        VM_WAIT_FOR(b.dirSource->model()->rowCount(b.dirSource->currentIndex().parent()) == 3,
                    vmtest::kSignMs, "the source tree did not follow the folder made while it was open");
    }

    // Reopened after a folder was chosen in its tree, the batch and the
    // conversion window show that folder chosen there: the tree's current
    // folder, selected and in view.
    void reopenedWindowShowsTheChosenFolderChosen_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("batch") << "batch";
        QTest::newRow("conversion") << "conversion";
    }
    void reopenedWindowShowsTheChosenFolderChosen() {
        QFETCH(QString, window);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (int i = 0; i < 30; ++i)  // more than the tree shows at once
            QVERIFY(vmtest::makeFolder(dir.filePath(QString("X%1").arg(i, 2, 10, QChar('0')))));
        const QString chosen = dir.filePath("X27");
        frmBatch batch;
        frmConvert convert;
        QWidget* form = window == "batch" ? static_cast<QWidget*>(&batch) : &convert;
        QTreeView* tree = window == "batch" ? batch.dirSource : convert.dirSource;
        auto sourcePath = [&] { return window == "batch" ? batch.sourcePath() : convert.sourcePath(); };
        form->show();
        if (window == "batch")
            batch.setSourcePath(dir.filePath("X03"));
        else
            convert.setSourcePath(dir.filePath("X03"));
        // The user clicks the folder in the tree, and closes the window.
        tree->setCurrentIndex(static_cast<vm::batch::FolderTreeModel*>(tree->model())->index(chosen));
        QCOMPARE(sourcePath(), chosen);
        if (window == "batch")
            batch.btnCancel_Click();
        else
            convert.btnCancel_Click();
        QVERIFY(!form->isVisible());

        form->show();
        QCOMPARE(sourcePath(), chosen);
        const QModelIndex current = tree->currentIndex();
        QCOMPARE(static_cast<vm::batch::FolderTreeModel*>(tree->model())->filePath(current), chosen);
        QVERIFY(tree->selectionModel()->isSelected(current));
        QVERIFY(batchtest::currentFolderInView(tree, dir.path(), 30, 30));
    }

    // The chosen source folder stops being there while the batch or the
    // conversion window is open (removed, moved away, or a folder above it
    // moved): the tree's move to the folder beside it is no choice, the
    // window shows no folder chosen and nothing listed, and Start names the
    // folder and processes nothing. Once the path leads to a folder again
    // (made anew, or moved back) it is chosen and listed again.
    void aRemovedSourceFolderIsShownGone_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("how");  // "removed" (and made anew), "moved", "parent moved" (and back)
        for (const char* window : {"batch", "conversion"})
            for (const char* how : {"removed", "moved", "parent moved"})
                QTest::addRow("%s, %s", window, how) << window << how;
    }
    void aRemovedSourceFolderIsShownGone() {
        QFETCH(QString, window);
        QFETCH(QString, how);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString parent = dir.filePath("Reise"), chosen = parent + "/A", beside = parent + "/B";
        for (const QString& file :
             {chosen + "/IMG_0001.tif", chosen + "/IMG_0002.tif", beside + "/IMG_0009.tif"}) {
            QVERIFY(vmtest::makeFolder(QFileInfo(file).path()));
            QVERIFY(vmtest::writeFixture(file, {}));
        }
        QVERIFY(QDir(dir.path()).mkdir("Weg"));
        const QString moving = how == "parent moved" ? parent : chosen;
        const QString away = dir.filePath("Weg/") + QFileInfo(moving).fileName();
        batchtest::EitherWindow w(window, chosen);
        auto* model = static_cast<vm::batch::FolderTreeModel*>(w.tree(true)->model());
        VM_WAIT_FOR(model->rowCount(w.tree(true)->currentIndex().parent()) == 2, vmtest::kSignMs,
                    "the source tree did not read the folders beside the chosen one");
        QCOMPARE(batchtest::listedNames(w.list()), (QStringList{"IMG_0001.tif", "IMG_0002.tif"}));

        QVERIFY(how == "removed" ? QDir(chosen).removeRecursively() : QDir().rename(moving, away));
        VM_WAIT_FOR(w.list()->count() == 0 && !w.tree(true)->selectionModel()->hasSelection(), vmtest::kSignMs,
                    "the window did not show the source folder gone");
        QCOMPARE(w.path(true), chosen);
        QVERIFY(!w.tree(true)->currentIndex().isValid());
        w.start();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QVERIFY2(desk.boxes.shown[0].text.startsWith("Der gewählte Quellordner ist nicht mehr vorhanden:" +
                                                     kCrLf + QDir::toNativeSeparators(chosen) + kCrLf),
                 qPrintable(desk.boxes.shown[0].text));
        QVERIFY(w.progressLog().isEmpty());
        QVERIFY(!QFileInfo::exists(chosen));
        const QString besideNow = how == "parent moved" ? away + "/B" : beside;
        QCOMPARE(batchtest::everythingIn(besideNow), QStringList{"IMG_0009.tif"});

        if (how == "removed") {
            QVERIFY(vmtest::makeFolder(chosen));
            QVERIFY(vmtest::writeFixture(chosen + "/IMG_0003.tif", {}));
        } else {
            QVERIFY(QDir().rename(away, moving));
        }
        const QStringList back =
            how == "removed" ? QStringList{"IMG_0003.tif"} : QStringList{"IMG_0001.tif", "IMG_0002.tif"};
        VM_WAIT_FOR(batchtest::listedNames(w.list()) == back, vmtest::kSignMs,
                    "the window did not list the folder that came back");
        VM_WAIT_FOR(model->filePath(w.tree(true)->currentIndex()) == chosen, vmtest::kSignMs,
                    "the window did not show the folder that came back chosen");
        QCOMPARE(w.path(true), chosen);
        // And followed from there on.
        QVERIFY(vmtest::writeFixture(chosen + "/IMG_0004.tif", {}));
        VM_WAIT_FOR(batchtest::listedNames(w.list()) == back + QStringList{"IMG_0004.tif"}, vmtest::kSignMs,
                    "the list did not follow the folder that came back");
    }

    // A chosen destination that the path no longer leads to at Start is
    // named, and nothing is processed or made: removed, a link on its path
    // turned to another folder, or a volume's mount point left empty (the
    // results would go to the disk below it and hide under the volume once
    // it is back). The window shows it gone meanwhile, and chosen again once
    // the path leads to it again; Start then runs into it.
    void aDestinationThatHasGoneIsNamed_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("how");  // "removed", "link turned away", "volume unmounted"
        for (const char* window : {"batch", "conversion"})
            for (const char* how : {"removed", "link turned away", "volume unmounted"})
                QTest::addRow("%s, %s", window, how) << window << how;
    }
    void aDestinationThatHasGoneIsNamed() {
        QFETCH(QString, window);
        QFETCH(QString, how);
        if (how == "volume unmounted" && !batchtest::ownMountTable().empty())
            QSKIP(batchtest::ownMountTable().c_str());
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString source = dir.filePath("Quelle");
        if (window == "batch") {
            batchtest::writeJpegSets(source, 1);
        } else {
            QVERIFY(vmtest::makeFolder(source));
            QVERIFY(vmtest::copyFixture(batchtest::colourChart(), source + "/IMG_0001.dng"));
        }
        // Where results would land when the path leads elsewhere.
        QString elsewhere, chosen;
        std::optional<batchtest::Volume> volume;
        std::function<void(bool)> turn;  // the path leads to the chosen folder, or not
        if (how == "removed") {
            chosen = dir.filePath("Ziel");
            turn = [&](bool there) {
                QVERIFY(there ? vmtest::makeFolder(chosen) : QDir(chosen).removeRecursively());
            };
        } else if (how == "link turned away") {
            QVERIFY(vmtest::makeFolder(dir.filePath("Eins/Ziel")) &&
                    vmtest::makeFolder(dir.filePath("Zwei/Ziel")));
            chosen = dir.filePath("Laufwerk/Ziel");
            elsewhere = dir.filePath("Zwei/Ziel");
            turn = [&](bool there) {
                // As ln -sfn does: a new link renamed over the old one.
                const QString link = dir.filePath("Laufwerk"), fresh = dir.filePath("Laufwerk.neu");
                QVERIFY(QFile::link(dir.filePath(there ? "Eins" : "Zwei"), fresh));
                QVERIFY(std::rename(QFile::encodeName(fresh).constData(),
                                    QFile::encodeName(link).constData()) == 0);
            };
            turn(true);
        } else {
            chosen = elsewhere = dir.filePath("Platte");
            QVERIFY(vmtest::makeFolder(chosen));
            turn = [&](bool there) {
                if (there)
                    volume.emplace(chosen);
                else
                    volume.reset();
                QVERIFY(!there || volume->mounted());
            };
            turn(true);
        }
        if (how == "removed") turn(true);
        const QStringList sourceBefore = batchtest::everythingIn(source);
        batchtest::EitherWindow w(window, source);
        QTreeView* tree = w.chooseDestination(chosen);
        auto* model = static_cast<vm::batch::FolderTreeModel*>(tree->model());
        QCOMPARE(w.path(false), chosen);
        QCOMPARE(model->filePath(tree->currentIndex()), chosen);

        turn(false);
        VM_WAIT_FOR(!tree->selectionModel()->hasSelection() && !tree->currentIndex().isValid(),
                    vmtest::kSignMs, "the window did not show the destination gone");
        QCOMPARE(w.path(false), chosen);
        w.start();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text, "Der gewählte Zielordner ist nicht mehr vorhanden:" + kCrLf +
                                               QDir::toNativeSeparators(chosen) + kCrLf + kCrLf +
                                               "Es wurde nichts verarbeitet. Bitte wählen Sie einen Ordner.");
        QVERIFY(w.progressLog().isEmpty());
        if (elsewhere.isEmpty())
            QVERIFY(!QFileInfo::exists(chosen));
        else
            QCOMPARE(batchtest::everythingIn(elsewhere), QStringList());
        QCOMPARE(batchtest::everythingIn(source), sourceBefore);  // nor beside the photographs

        turn(true);
        VM_WAIT_FOR(model->filePath(tree->currentIndex()) == chosen, vmtest::kSignMs,
                    "the window did not show the destination that came back chosen");
        QCOMPARE(w.path(false), chosen);
        w.start();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QVERIFY2(!batchtest::filesIn(chosen).isEmpty(), qPrintable(w.progressLog()));
    }

    // A chosen destination folder that goes is not replaced by the one the
    // tree moves to: the window shows none chosen and keeps the one chosen.
    void aRemovedDestinationFolderIsNotReplaced_data() { addWindowRows(); }
    void aRemovedDestinationFolderIsNotReplaced() {
        QFETCH(QString, window);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString chosen = dir.filePath("A");
        for (const char* name : {"A", "B", "C"}) QVERIFY(QDir(dir.path()).mkdir(name));
        batchtest::EitherWindow w(window, dir.filePath("C"));
        QTreeView* tree = w.chooseDestination(chosen);
        auto* model = static_cast<vm::batch::FolderTreeModel*>(tree->model());
        VM_WAIT_FOR(model->rowCount(tree->currentIndex().parent()) == 3, vmtest::kSignMs,
                    "the destination tree did not read the folders beside the chosen one");
        QVERIFY(QDir(chosen).removeRecursively());
        VM_WAIT_FOR(!model->index(chosen).isValid() &&
                        (!tree->currentIndex().isValid() || w.path(false) != chosen),
                    vmtest::kSignMs, "the destination tree did not take the removed folder out");
        QCOMPARE(w.path(false), chosen);
        QVERIFY(!tree->selectionModel()->hasSelection());
    }
    // Files that arrive one after another while the window is open are
    // read in bursts: the list changes at most once per turn of its delay
    // (and once more at each end), not once per file, and then shows them
    // all.
    void arrivingFilesAreReadOncePerBurst_data() { addWindowRows(); }
    void arrivingFilesAreReadOncePerBurst() {
        QFETCH(QString, window);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::EitherWindow w(window, dir.path());
        int changes = 0;  // turns of the event loop in which the list changed
        bool changedThisTurn = false;
        QObject counting;  // goes before the counts, with its connections
        auto noteChange = [&] {
            if (std::exchange(changedThisTurn, true)) return;
            ++changes;
            QTimer::singleShot(0, &counting, [&] { changedThisTurn = false; });
        };
        QAbstractItemModel* listModel = w.list()->model();
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(listModel, signal, &counting, noteChange);
        QObject::connect(listModel, &QAbstractItemModel::modelReset, &counting, noteChange);
        QStringList names;
        QElapsedTimer arriving;
        arriving.start();
        for (int i = 1; i <= 60; ++i) {
            names << QString("IMG_%1.tif").arg(i, 4, 10, QChar('0'));
            QVERIFY(vmtest::writeFixture(dir.filePath(names.last()), {}));
            QCoreApplication::processEvents();  // the window hears of each file as it comes
        }
        const qint64 arrivalMs = arriving.elapsed();
        VM_WAIT_FOR(batchtest::listedNames(w.list()) == names, vmtest::kSignMs,
                    "the list did not show every file that arrived");
        const qint64 bound = arrivalMs / vm::batch::FolderFileList::kFollowDelayMs + 2;
        QVERIFY2(changes <= bound,
                 qPrintable(QString("%1 changes for 60 files in %2 ms").arg(changes).arg(arrivalMs)));
    }

    // Files that keep arriving are listed while they come, not once they
    // pause: of files arriving every 100 ms, faster than the list's turns,
    // every one but those of the last moment (two turns) is listed when the
    // next arrives. A busy machine may be late for a turn; the files keep
    // coming until the list has caught up at one arrival, after the first
    // second. A late arrival is a pause in which a list that waited for one
    // could catch up: a look counts only where no arrival came late since
    // the last file it asks for.
    void arrivingFilesAreListedWhileTheyCome_data() { addWindowRows(); }
    void arrivingFilesAreListedWhileTheyCome() {
        QFETCH(QString, window);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::EitherWindow w(window, dir.path());
        constexpr int kEveryMs = 100;
        constexpr qint64 kMomentMs = 2 * vm::batch::FolderFileList::kFollowDelayMs;
        constexpr int kFirstLook = 10;  // files, a second of arrivals: several turns
        constexpr int kMostFiles = 60;
        QStringList written;
        QList<qint64> writtenAt;
        QElapsedTimer clock;
        clock.start();
        bool caughtUp = false;
        QString seen;  // the last arrival's look, for the failure
        qint64 lastArrival = 0, lastPause = -1;
        QTimer arrivals;
        QObject::connect(&arrivals, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now - std::exchange(lastArrival, now) >= vm::batch::FolderFileList::kFollowDelayMs)
                lastPause = now;
            if (written.size() >= kFirstLook) {
                const QStringList listed = batchtest::listedNames(w.list());
                qsizetype due = 0;  // written more than a moment ago
                while (due < written.size() && writtenAt[due] < now - kMomentMs) ++due;
                qsizetype missing = 0;
                for (qsizetype i = 0; i < due; ++i) missing += listed.contains(written[i]) ? 0 : 1;
                caughtUp = missing == 0 && due > 0 && lastPause < writtenAt[due - 1];
                seen = QString("%1 of the %2 files that came more than %3 ms before file %4 were listed")
                           .arg(due - missing)
                           .arg(due)
                           .arg(kMomentMs)
                           .arg(written.size() + 1);
            }
            if (caughtUp || written.size() == kMostFiles) {
                arrivals.stop();
                return;
            }
            written << QString("IMG_%1.tif").arg(written.size() + 1, 4, 10, QChar('0'));
            writtenAt << clock.elapsed();
            QVERIFY(vmtest::writeFixture(dir.filePath(written.last()), {}));
        });
        arrivals.start(kEveryMs);
        VM_WAIT_FOR(!arrivals.isActive(), vmtest::kSignMs + kMostFiles * kEveryMs,
                    "the files stopped arriving");
        QVERIFY2(caughtUp, qPrintable("while files kept coming the list fell behind: " + seen));
        VM_WAIT_FOR(batchtest::listedNames(w.list()) == written, vmtest::kSignMs,
                    "the list did not show every file that arrived");
    }

    // Opened after a restart, the window's trees show the remembered
    // folders, however deep they lie and however many folders the model
    // reads in around them after the window has opened.
    void rememberedFoldersAreScrolledIntoView() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (int i = 0; i < 40; ++i)
            QVERIFY(vmtest::makeFolder(dir.filePath(QString("A%1/B").arg(i, 2, 10, QChar('0')))));
        const QString source = dir.filePath("Z/Reise/2023/Tag 05");
        const QString destination = dir.filePath("Y/Ergebnisse");
        for (int i = 0; i < 30; ++i) {
            QVERIFY(
                vmtest::makeFolder(dir.filePath(QString("Z/Reise/2023/Tag %1").arg(i, 2, 10, QChar('0')))));
            QVERIFY(vmtest::makeFolder(dir.filePath(QString("Y/Ergebnisse/%1").arg(i, 2, 10, QChar('0')))));
        }
        QVERIFY(vmtest::makeFolder(destination));
        vmtest::storeSetting("Batch", "LastSourceDir", source);
        vmtest::storeSetting("Batch", "LastDestDir", destination);
        frmBatch b;
        b.show();
        b.optSelect->click();
        QCOMPARE(b.sourcePath(), source);
        QCOMPARE(b.destinationPath(), destination);
        QVERIFY(batchtest::currentFolderInView(b.dirSource, dir.path(), 42, 30));
        QVERIFY(batchtest::currentFolderInView(b.dirDestination, dir.path(), 42, 1));
    }

    // The list is read afresh at every opening and at Start: files added
    // meanwhile are processed; a reopened window starts unselected, while
    // Start keeps the files selected in this opening.
    void fileListReadAtOpeningAndStart() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeJpegSets(dir.path(), 1);
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        QCOMPARE(b.ficListe->count(), 3);
        for (int i : {0, 1, 2}) b.ficListe->item(i)->setSelected(true);
        b.btnCancel_Click();
        vmtest::TemporaryFolder more;
        batchtest::writeJpegSets(more.path(), 2);
        for (const char* n : {"IMG_0004.jpg", "IMG_0005.jpg", "IMG_0006.jpg"})
            QVERIFY(vmtest::copyFixture(more.filePath(n), dir.filePath(n)));
        vmtest::storeSetting("Batch", "LastSourceDir", dir.path());
        b.show();
        QCOMPARE(b.sourcePath(), dir.path());
        QCOMPARE(b.ficListe->count(), 6);
        QVERIFY(b.ficListe->selectedItems().isEmpty());
        // Added after the opening, before Start.
        QVERIFY(vmtest::copyFixture(more.filePath("IMG_0001.jpg"), dir.filePath("IMG_0007.jpg")));
        QVERIFY(vmtest::copyFixture(more.filePath("IMG_0002.jpg"), dir.filePath("IMG_0008.jpg")));
        QVERIFY(vmtest::copyFixture(more.filePath("IMG_0003.jpg"), dir.filePath("IMG_0009.jpg")));
        b.chkAverage->setChecked(true);
        QString log = open.run();
        QVERIFY2(log.contains("> Lade 3 Bilder, beginnend mit IMG_0007.jpg"), qPrintable(log));
        QCOMPARE(filesIn(dir.filePath("VelumetricResults")).size(), 3);
        // A selection made in this opening survives Start's reading.
        QVERIFY(vmtest::copyFixture(more.filePath("IMG_0004.jpg"), dir.filePath("IMG_0010.jpg")));
        QCOMPARE(b.ficListe->count(), 9);  // as Start read it
        for (int i : {3, 4, 5}) b.ficListe->item(i)->setSelected(true);
        log = open.run();
        QVERIFY2(log.contains("> Lade 3 Bilder, beginnend mit IMG_0004.jpg"), qPrintable(log));
        QCOMPARE(filesIn(dir.filePath("VelumetricResults01")), QStringList{"Set01Average3from_IMG_0004.jpg"});
    }

    // While the window is open its file list follows the folder, as the
    // folder tree does: files added and removed show, the others keep their
    // selection and the list its place; a closed window watches the folder
    // no more.
    void fileListFollowsTheFolder() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        QStringList names;
        for (int i = 1; i <= 40; ++i) {  // more than the list shows at once
            names << QString("IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
            QVERIFY(vmtest::writeFixture(dir.filePath(names.last()), {}));
        }
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        for (int i : {1, 2}) b.ficListe->item(i)->setSelected(true);
        QScrollBar* bar = b.ficListe->verticalScrollBar();
        VM_WAIT_FOR(bar->maximum() > 0, vmtest::kSignMs, "the file list did not fill");
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();
        QVERIFY(vmtest::copyFixture(dir.filePath("IMG_0001.jpg"), dir.filePath("IMG_0041.jpeg")));
        QVERIFY(QFile::remove(dir.filePath("IMG_0002.jpg")));
        names.removeAt(1);
        names << "IMG_0041.jpeg";
        VM_WAIT_FOR(batchtest::listedNames(b.ficListe) == names, vmtest::kSignMs,
                    "the file list did not follow its folder");
        QCOMPARE(b.ficListe->selectedItems().size(), 1);
        QCOMPARE(b.ficListe->selectedItems()[0]->text(), QString("IMG_0003.jpg"));
        QCOMPARE(bar->value(), scrolled);
        b.close();
        QVERIFY(!batchtest::watchedByThisProcess(dir.path()));
    }

    void namingDialog() {
        ScriptedDesk desk;
        frmNaming dlg;
        dlg.namingOption = 2;
        dlg.show();
        QCOMPARE(dlg.lblSample->text(), QString("Set01LocalDetail.jpg"));
        dlg.optFirstFile->click();
        QCOMPARE(dlg.lblSample->text(), QString("IMG_3421_2_3LocalDetail.jpg"));
        QVERIFY(!dlg.chkShortName->isEnabled() && dlg.chkShortName->isChecked());
        dlg.txtSuffix->setText(QString(33, 'x'));
        desk.boxes.answer(MsgAnswer::Cancel);
        dlg.btnOK_Click();
        QVERIFY(dlg.isFormLoaded());
        QCOMPARE(dlg.namingOption, 2);
        QCOMPARE(desk.boxes.shown.last().text, QString("Suffix will be shortened to first 32 characters"));
        dlg.optSetNumber->click();
        dlg.btnOK_Click();  // the next box answers OK
        QVERIFY(!dlg.isFormLoaded());
        QCOMPARE(dlg.namingOption, 2);
        QCOMPARE(dlg.namingSuffix, QString(32, 'x'));

        dlg.namingOption = 3;
        dlg.namingSuffix = QString(32, 'y');
        dlg.show();
        QVERIFY(dlg.optFirstFile->isChecked());
        dlg.btnOK_Click();
        QCOMPARE(desk.boxes.shown.size(), 2);  // exactly 32 characters ask nothing
        QCOMPARE(dlg.namingOption, 3);
        dlg.show();
        dlg.btnCancel_Click();
        QVERIFY(dlg.Annul);
    }
};

QTEST_MAIN(BatchWindowTest)
#include "batch_window_test.moc"
