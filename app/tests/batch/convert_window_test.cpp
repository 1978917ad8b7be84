// The conversion window end to end on generated folders: RAW and linear
// TIFF files to Radiance and OpenEXR, tone mapping through the real outside
// program in every source and output format, the unique-name rule, damaged
// files among good ones, the program's result codes, Stop, the rules that
// tie the modes together, and the settings files written and read back.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <cmath>

#include "../odd_target_words.h"
#include "../program_writes.h"
#include "../stored_settings.h"
#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "batch/frmBatchSettings.h"
#include "batch/frmConvert.h"
#include "batch_fixtures.h"
#include "child_process.h"
#include "colorchart_greys.h"
#include "convert_fixtures.h"
#include "documents/frmHDRI.h"
#include "forged_raws.h"
#include "frame/settings_store.h"
#include "odd_targets.h"
#include "platform/forms.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "small_address_space.h"
#include "temporary_folder.h"
#include "tonemap/tone_settings_file.h"
#include "vmtf.h"

using batchtest::colourChart;
using batchtest::filesIn;
using batchtest::kCrLf;
using batchtest::ScriptedDesk;
using batchtest::writeGarbage;
using vm::platform::ProgramResult;
using vm::platform::testing::ScriptedPrograms;

namespace {

// The conversion window opened on a folder, as the main window shows it.
struct OpenConvert {
    explicit OpenConvert(const QString& folder) {
        convert.tonemapProgramPath = QStringLiteral(VM_TONEMAP_PROGRAM);
        convert.show();
        convert.setSourcePath(folder);
    }
    // Tone mapping from a source format to an output format.
    void toneMapping(const QString& from, const QString& to, bool localDetail, bool globalTone) {
        convert.chkTM->setChecked(true);
        convert.cmbFromHDR->setCurrentText(from);
        convert.cmbFromHDR_Click();
        convert.cmbToLDR->setCurrentText(to);
        convert.chkTM1->setChecked(localDetail);
        convert.chkTM2->setChecked(globalTone);
    }
    void toHdr(const QString& format) {
        convert.chkConvert2HDR->setChecked(true);
        convert.cmbToHDR->setCurrentText(format);
    }
    QString run() {
        convert.btnOK_Click();
        return batchtest::noteLogFailures(convert.progressLog().text());
    }
    frmConvert convert;
};

QString summary(int done, int failed, const QString& results) {
    return kCrLf + "**** Batch wurde ausgeführt " + QString::number(done) +
           (done == 1 ? " Datei" : " Dateien") + " verarbeitet. " + QString::number(failed) + " Fehler" +
           kCrLf + (done > 0 ? "Ergebnisse im Ordner: " + results : QString("Keine Ergebnisse gespeichert"));
}

// The two HDR formats of a conversion, with their file extensions.
void addHdrFormatRows() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("Radiance") << "Radiance RGBE"
                              << "hdr";
    QTest::newRow("OpenEXR") << "OpenEXR"
                             << "exr";
}

// Bits per sample of a result: JPEG 8, TIFF as written; -1 unreadable.
int resultBits(const QString& path) {
    int32_t info[VM_INFO_SLOTS] = {};
    if (path.endsWith(".jpg")) return infojpg(path.toLocal8Bit().constData(), info) == 8 ? 8 : -1;
    return infotif(path.toLocal8Bit().constData(), 0, info);
}

}  // namespace

class ConvertWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QFile::remove(RegistrySetting::SettingsFilePath());
        for (int method : {1, 2}) QFile::remove(vm::tonemap::lastSettingsPath(method));
    }

    // ------------------------------------------------------------ to HDR

    // The colour chart (no exposure time in the file) as a Radiance and an
    // OpenEXR image: the grey patches stay grey, in the proportions of an
    // independent linear rendering; a second file of the same base name
    // gets its own name and a warning line.
    void rawToHdrKeepsTheGreysAndNeverOverwrites_data() { addHdrFormatRows(); }
    void rawToHdrKeepsTheGreysAndNeverOverwrites() {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        if (!QFileInfo::exists(colourChart())) QSKIP("the colour chart DNG is not there");
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        vmtest::copyFixture(colourChart(), dir.filePath("chart.dng"));
        vmtest::copyFixture(colourChart(), dir.filePath("chart.DNG"));
        OpenConvert open(dir.path());
        open.toHdr(format);
        QCOMPARE(open.convert.ficListe->count(), 2);
        const QString log = open.run();
        const QString results = dir.filePath("VelumetricConversions");
        const QString first = "chart." + extension, second = "chart_1." + extension;
        QCOMPARE(open.convert.ficListe->count(), 2);  // as Start read it
        const QString a = open.convert.ficListe->item(0)->text(), b = open.convert.ficListe->item(1)->text();
        QCOMPARE(log, "> Konvertiere " + a + " zu " + first + kCrLf + "## Warnung: " + first +
                          " wurde in diesem Lauf schon geschrieben - gespeichert als " + second + kCrLf +
                          "> Konvertiere " + b + " zu " + second + kCrLf + summary(2, 0, results));
        QCOMPARE(filesIn(results), (QStringList{first, second}));
        const converttest::ReadHdr hdr = converttest::readHdr(results + "/" + first);
        float options[13] = {1.0f};
        int32_t probe[VM_INFO_SLOTS] = {};
        QCOMPARE(get_raw_info(colourChart().toLocal8Bit().constData(), options, probe), 16);
        QCOMPARE(probe[VM_INFO_COMPRESSION], 0);  // no exposure time
        QCOMPARE(hdr.w, probe[0]);
        QCOMPARE(hdr.h, probe[1]);
        const double worst = colorchart::worstDeviation(
            true, [&](int x, int y, int c) { return hdrtest::channel(hdr.rgbe, hdr.w, x, y, c); });
        QVERIFY2(worst < 0.04, qPrintable(QString::number(worst)));
        QCOMPARE(RegistrySetting::ReadRegString("BatchConversion", "LastSourceDir"), dir.path());
        QVERIFY(desk.boxes.shown.isEmpty());
    }

    // A RAW file converted to HDR has the absolute radiance that the HDR
    // window gives the same file: both grey patches of a DNG shot at 1/50 s,
    // f/8 and ISO 200 agree in every channel, in both formats.
    void rawToHdrRadianceAgreesWithTheHdrWindow_data() { addHdrFormatRows(); }
    void rawToHdrRadianceAgreesWithTheHdrWindow() {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        ScriptedDesk desk;
        vmtest::TempDir files;
        const QString dng = QString::fromStdString(vmtest::writeSmallDng(files));
        OpenConvert open(QString::fromStdString(files.path()));
        open.toHdr(format);
        const QString log = open.run();
        const converttest::ReadHdr converted = converttest::readHdr(
            QString::fromStdString(files.file("VelumetricConversions/small.")) + extension);
        QVERIFY2(converted.w == vmtest::kW && converted.h == vmtest::kH, qPrintable(log));

        frmHDRI window;
        window.OpenRAW(dng, vmtest::kW, vmtest::kH);
        QCOMPARE(window.isResult, 0);
        // The middle of each half, away from the demosaicing of the edges.
        for (const int x0 : {6, vmtest::kW / 2 + 6})
            for (int c = 0; c < 3; ++c) {
                double fromConversion = 0, fromWindow = 0;
                for (int y = 6; y < vmtest::kH - 6; ++y)
                    for (int x = x0; x < x0 + vmtest::kW / 2 - 12; ++x) {
                        fromConversion += hdrtest::channel(converted.rgbe, converted.w, x, y, c);
                        fromWindow += hdrtest::channel(window.pDecompData, window.iMax, x, y, c);
                    }
                QVERIFY(fromWindow > 0);
                QVERIFY2(std::abs(fromConversion / fromWindow - 1.0) < 0.01,
                         qPrintable(QString("x %1 channel %2: %3 against %4")
                                        .arg(x0)
                                        .arg(c)
                                        .arg(fromConversion)
                                        .arg(fromWindow)));
            }
    }

    // Linear 16-bit TIFFs go straight to HDR; an 8-bit TIFF and a damaged
    // one are counted and logged, and the others are done. Successive runs
    // number their results folders.
    void linearTiffToHdrWithBadFilesAmongGoodOnes_data() { addHdrFormatRows(); }
    void linearTiffToHdrWithBadFilesAmongGoodOnes() {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        batchtest::writeTiff(dir.filePath("a.tif"), 40, 30, 16, 3, 0);
        batchtest::writeTiff(dir.filePath("b.tif"), 40, 30, 8, 3, 0);
        writeGarbage(dir.filePath("c.tif"));
        batchtest::writeTiff(dir.filePath("d.tif"), 40, 30, 16, 1, 0);
        writeGarbage(dir.filePath("notes.txt"));
        OpenConvert open(dir.path());
        open.toHdr(format);
        const QString log = open.run();
        const QString results = dir.filePath("VelumetricConversions");
        QCOMPARE(log,
                 "> Konvertiere a.tif zu a." + extension + kCrLf + "> Konvertiere b.tif zu b." + extension +
                     kCrLf + "## Error: Found bit-depth of 8 instead of 16 for b.tif" + kCrLf +
                     "> Konvertiere c.tif zu c." + extension + kCrLf +
                     "## Fehler: Nicht lesbar: c.tif (Datei ist beschädigt oder keine gültige TIFF-Datei)" +
                     kCrLf + "> Konvertiere d.tif zu d." + extension + kCrLf + summary(2, 2, results));
        QCOMPARE(filesIn(results), (QStringList{"a." + extension, "d." + extension}));
        // A sample v is the radiance v / 65535.
        uint16_t sample = 0;
        {
            std::vector<uint16_t> pixels(40 * 30 * 3);
            QCOMPARE(VMreadtifflat(dir.filePath("a.tif").toLocal8Bit().constData(), 0, 40, 30, 3, 16,
                                   pixels.data()),
                     1);
            sample = pixels[(10 * 40 + 20) * 3 + 1];
        }
        const converttest::ReadHdr hdr = converttest::readHdr(results + "/a." + extension);
        QCOMPARE(hdr.w, 40);
        const double value = hdrtest::channel(hdr.rgbe, 40, 20, 10, 1);
        QVERIFY2(std::fabs(value / (sample / 65535.0) - 1.0) < 0.01, qPrintable(QString::number(value)));

        open.run();
        QVERIFY(QDir(dir.filePath("VelumetricConversions01")).exists());
    }

    // A camera RAW file whose header claims more than the file holds (the
    // forged RAW files of vmtest::forgedRaws()) is named unreadable by its probe,
    // as a damaged file is, and takes next to no memory: the run has an
    // address-space limit, so that a conversion believing the claim takes
    // nothing from the machine.
    void aForgedRawFileIsNamedUnreadable_data() {
        QTest::addColumn<int>("forged");  // the row of vmtest::forgedRaws()
        for (int k = 0; k < int(vmtest::forgedRaws().size()); ++k)
            QTest::addRow("%s", vmtest::forgedRaws()[size_t(k)].what) << k;
    }
    void aForgedRawFileIsNamedUnreadable() {
        QFETCH(int, forged);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        vmtest::writeForgedRaw(QFile::encodeName(dir.filePath("bomb.dng")).toStdString(),
                               vmtest::forgedRaws()[size_t(forged)]);
        OpenConvert open(dir.path());
        open.toHdr("Radiance RGBE");
        QString log;
        {
            const vmtest::AddressSpaceLimit limit(uint64_t{1} << 30);
            log = open.run();
        }
        QCOMPARE(log,
                 "> Konvertiere bomb.dng zu bomb.hdr" + kCrLf +
                     "## Fehler: Nicht lesbar: bomb.dng (Datei ist beschädigt oder keine gültige RAW-Datei)" +
                     kCrLf + summary(0, 1, dir.filePath("VelumetricConversions")));
        QCOMPARE(batchtest::everythingIn(dir.filePath("VelumetricConversions")), QStringList());
    }

    // A run that saved no result (each one's name taken by a folder) names
    // no results folder in its closing line; a run that saved one does.
    void theClosingLineNamesTheResultsFolderOnlyWithResults_data() {
        QTest::addColumn<int>("blocked");  // of the two results
        QTest::newRow("one of two blocked") << 1;
        QTest::newRow("both blocked") << 2;
    }
    void theClosingLineNamesTheResultsFolderOnlyWithResults() {
        QFETCH(int, blocked);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString source = dir.filePath("Quelle"), out = dir.filePath("Ziel");
        QVERIFY(vmtest::makeFolder(source));
        for (const char* name : {"a.tif", "b.tif"})
            batchtest::writeTiff(source + "/" + name, 40, 30, 16, 3, 0);
        const QStringList results{"a.hdr", "b.hdr"};
        for (const QString& name : results.mid(0, blocked)) QVERIFY(vmtest::makeFolder(out + "/" + name));
        OpenConvert open(source);
        open.convert.optSelect->click();
        open.convert.setDestinationPath(out);
        open.toHdr("Radiance RGBE");
        const QString log = open.run();
        QVERIFY2(log.endsWith(summary(2 - blocked, blocked, out)), qPrintable(log));
        QCOMPARE(filesIn(out), results.mid(blocked));
    }

    // A result that exists and is no file (a pipe, a socket, a device, a
    // folder, a link to one of these) is refused at once: the conversion's
    // own line, then which file and what stands there; nothing is written
    // in its place, the other file is converted, no temporary file is left,
    // and the run does not wait on a pipe.
    void toHdrOntoWhatIsNoFileSaysWhichFileAndWhy_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");  // the row of vmtest::oddTargetCases()
        const std::vector<vmtest::OddTargetCase>& cases = vmtest::oddTargetCases();
        for (int k = 0; k < int(cases.size()); ++k) {
            QTest::addRow("Radiance, %s", cases[size_t(k)].name)
                << "Radiance RGBE"
                << "hdr"
                << "## Fehler: Konnte nicht konvertiert werden a.tif" << k;
            QTest::addRow("OpenEXR, %s", cases[size_t(k)].name)
                << "OpenEXR"
                << "exr"
                << "## Error: Could not save to OpenEXR format for a.tif" << k;
        }
    }
    void toHdrOntoWhatIsNoFileSaysWhichFileAndWhy() {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        QFETCH(QString, line);
        QFETCH(int, kind);
        const vmtest::OddTargetCase& c = vmtest::oddTargetCases()[size_t(kind)];
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir, out;
        batchtest::writeTiff(dir.filePath("a.tif"), 40, 30, 16, 3, 0);
        batchtest::writeTiff(dir.filePath("b.tif"), 40, 30, 16, 3, 0);
        const QString blocked = out.filePath("a." + extension);
        const vmtest::OddTarget odd(QFile::encodeName(blocked).toStdString(), c);
        if (!odd.made()) QSKIP(odd.whyNotMade().c_str());
        OpenConvert open(dir.path());
        open.toHdr(format);
        open.convert.optSelect->click();
        open.convert.setDestinationPath(out.path());
        const QString log = open.run();
        QVERIFY2(!odd.waitedOn(), "the conversion opened the FIFO");
        QCOMPARE(log, "> Konvertiere a.tif zu a." + extension + kCrLf + line + kCrLf +
                          "## Fehler: Datei konnte nicht geschrieben werden: " + blocked + " (" +
                          vmtest::inTheWay(c) + ")" + kCrLf + "> Konvertiere b.tif zu b." + extension +
                          kCrLf + summary(1, 1, out.path()));
        QVERIFY(odd.intact());
        QCOMPARE(batchtest::everythingIn(out.path()), (QStringList{"a." + extension, "b." + extension}));
    }

    // ------------------------------------------------------------ tone mapping

    // The program's results it could not write, over what is no file (a
    // pipe, a socket, a device, a folder, a link to one of these; the
    // program refuses it before any work) and over a write-protected file:
    // which file and why, between the program's own lines; neither is
    // touched, and the program does not wait on a pipe.
    void toneMappingResultsNotWrittenSayWhichFileAndWhy_data() {
        QTest::addColumn<int>("kind");  // the row of vmtest::oddTargetCases()
        const std::vector<vmtest::OddTargetCase>& cases = vmtest::oddTargetCases();
        for (int k = 0; k < int(cases.size()); ++k) QTest::addRow("%s", cases[size_t(k)].name) << k;
    }
    void toneMappingResultsNotWrittenSayWhichFileAndWhy() {
        VM_SKIP_WITHOUT_QPROCESS();
        QFETCH(int, kind);
        const vmtest::OddTargetCase& c = vmtest::oddTargetCases()[size_t(kind)];
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir, out;
        for (const char* n : {"a.hdr", "b.hdr"}) converttest::writeRadiance(dir.filePath(n));
        const vmtest::OddTarget odd(QFile::encodeName(out.filePath("a_LocalDetail.jpg")).toStdString(), c);
        if (!odd.made()) QSKIP(odd.whyNotMade().c_str());
        {
            const QString earlier = out.filePath("b_LocalDetail.jpg");
            QVERIFY(vmtest::writeFixture(earlier, "earlier"));
            QVERIFY(QFile::setPermissions(earlier, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        OpenConvert open(dir.path());
        open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, false);
        open.convert.optSelect->click();
        open.convert.setDestinationPath(out.path());
        const QString log = open.run();
        auto failed = [&](const QString& name, int code, const QString& cause) {
            return "> Tone mapping " + name + ".hdr mit Local Detail ..." + kCrLf +
                   "## Fehler: Tone Mapping konnte nicht fortfahren. - Fehlermeldung " +
                   QString::number(code) + kCrLf + "## Fehler: Datei konnte nicht geschrieben werden: " +
                   out.filePath(name + "_LocalDetail.jpg") + " (" + cause + ")" + kCrLf +
                   "## Fehler: Tone Mapping schlug fehl wegen " + name + ".hdr" + kCrLf;
        };
        QVERIFY2(!odd.waitedOn(), "the program opened the FIFO");
        QCOMPARE(log, failed("a", -6, vmtest::inTheWay(c)) + failed("b", -8, "Datei ist schreibgeschützt") +
                          summary(0, 2, out.path()));
        QVERIFY(odd.intact());
        QFile f(out.filePath("b_LocalDetail.jpg"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("earlier"));
        QVERIFY(!batchtest::hiddenFilesIn(out.path()));
    }

    // Every source format to every output format through the real program,
    // both methods: two results per file at the chosen depth, a damaged
    // source counted and logged in its place, the lines in file order.
    void toneMappingEveryFormat_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("bits");
        QTest::newRow("hdr to jpeg") << "Radiance RGBE (.hdr)"
                                     << "8-bit JPEG"
                                     << "hdr"
                                     << "jpg" << 8;
        QTest::newRow("exr to 8-bit tiff") << "OpenEXR (.exr)"
                                           << "8-bit TIFF"
                                           << "exr"
                                           << "tif" << 8;
        QTest::newRow("tiff to 16-bit tiff") << "16-bit TIFF"
                                             << "16-bit TIFF"
                                             << "tif"
                                             << "tif" << 16;
    }
    void toneMappingEveryFormat() {
        VM_SKIP_WITHOUT_QPROCESS();
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(int, bits);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (const char* base : {"a", "c"}) {
            const QString path = dir.filePath(QString(base) + "." + in);
            if (in == "hdr") converttest::writeRadiance(path);
            if (in == "exr") converttest::writeOpenExr(path);
            if (in == "tif") batchtest::writeTiff(path, 48, 32, 16, 3, 0);
        }
        writeGarbage(dir.filePath("b." + in));
        OpenConvert open(dir.path());
        open.toneMapping(from, to, true, true);
        const QString log = open.run();
        const QString results = dir.filePath("VelumetricConversions");
        const QString refusal = in == "tif" ? "## Error: Found bit-depth of -3 instead of 16 for b.tif"
                                            : "## Fehler: Nicht lesbar: b." + in +
                                                  " (Datei ist beschädigt oder keine gültige " +
                                                  (in == "hdr" ? "Radiance" : "OpenEXR") + "-Datei)";
        QString expected;
        for (const char* base : {"a", "b", "c"}) {
            const QString name = QString(base) + "." + in;
            if (QString(base) == "b") {
                expected += refusal + kCrLf;
                continue;
            }
            expected += "> Tone mapping " + name + " mit Local Detail ..." + kCrLf;
            expected += "> Tone mapping " + name + " mit Global Tone ..." + kCrLf;
        }
        QCOMPARE(log, expected + summary(4, 1, results));
        const QStringList made{"a_GlobalTone." + out, "a_LocalDetail." + out, "c_GlobalTone." + out,
                               "c_LocalDetail." + out};
        QCOMPARE(filesIn(results), made);
        for (const QString& f : made) QCOMPARE(resultBits(results + "/" + f), bits);
        // The last settings of both methods, once per run.
        QVERIFY(open.convert.savedLastDE && open.convert.savedLastTC);
        QVERIFY(QFile::exists(vm::tonemap::lastSettingsPath(1)));
        QVERIFY(QFile::exists(vm::tonemap::lastSettingsPath(2)));
    }

    // Two sources of one base name: the second result gets its own name.
    void toneMappingNameClash() {
        ScriptedDesk desk;
        ScriptedPrograms programs;
        vmtest::TemporaryFolder dir;
        converttest::writeRadiance(dir.filePath("x.HDR"));
        converttest::writeRadiance(dir.filePath("x.hdr"));
        for (int i = 0; i < 2; ++i) programs.result({true, false, 1, "result 1\n"});
        OpenConvert open(dir.path());
        open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, false);
        const QString log = open.run();
        QCOMPARE(open.convert.ficListe->count(), 2);
        const QString a = open.convert.ficListe->item(0)->text(), b = open.convert.ficListe->item(1)->text();
        QVERIFY2(log.startsWith("> Tone mapping " + a + " mit Local Detail ..." + kCrLf +
                                "## Warnung: x_LocalDetail.jpg wurde in diesem Lauf schon geschrieben - "
                                "gespeichert als x_LocalDetail_1.jpg" +
                                kCrLf + "> Tone mapping " + b + " mit Local Detail ..."),
                 qPrintable(log));
        QCOMPARE(programs.calls.size(), 2);
        QVERIFY(programs.calls[0].arguments.value(1).endsWith("/x_LocalDetail.jpg"));
        QVERIFY(programs.calls[1].arguments.value(1).endsWith("/x_LocalDetail_1.jpg"));
    }

    // A source no reader takes says so and why, whether the probe finds it
    // out (an empty or forged file) or only the program (a file cut short):
    // the same line, not a failed calculation.
    void unreadableSourcesSayWhy_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("cause");
        const QString radiance = "Radiance RGBE (.hdr)", openExr = "OpenEXR (.exr)";
        const QString broken = "Datei ist beschädigt oder keine gültige ";
        QTest::newRow("Radiance cut short") << radiance << "cut.hdr"
                                            << "cut" << broken + "Radiance-Datei";
        QTest::newRow("OpenEXR cut short") << openExr << "cut.exr"
                                           << "cut" << broken + "OpenEXR-Datei";
        QTest::newRow("empty Radiance") << radiance << "empty.hdr"
                                        << "empty"
                                        << "Datei ist leer";
        QTest::newRow("forged OpenEXR") << openExr << "forged.exr"
                                        << "forged" << broken + "OpenEXR-Datei";
    }
    void unreadableSourcesSayWhy() {
        QFETCH(QString, from);
        QFETCH(QString, name);
        QFETCH(QString, damage);
        QFETCH(QString, cause);
        if (damage == "cut") VM_SKIP_WITHOUT_QPROCESS();  // the file reaches the program
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString path = dir.filePath(name);
        if (damage == "forged") {
            writeGarbage(path);
        } else {
            name.endsWith(".hdr") ? converttest::writeRadiance(path, 480, 320)
                                  : converttest::writeOpenExr(path, 480, 320);
            QVERIFY(QFile::resize(path, damage == "empty" ? 0 : QFileInfo(path).size() * 2 / 3));
        }
        OpenConvert open(dir.path());
        open.toneMapping(from, "8-bit TIFF", true, false);
        const QString log = open.run();
        // Only a file the probe takes reaches the program.
        const QString started =
            damage == "cut" ? "> Tone mapping " + name + " mit Local Detail ..." + kCrLf : "";
        QCOMPARE(log, started + "## Fehler: Nicht lesbar: " + name + " (" + cause + ")" + kCrLf +
                          summary(0, 1, dir.filePath("VelumetricConversions")));
    }

    // The program's result codes, and a program that cannot start, each with
    // their lines; the command lines carry the window's settings.
    void resultCodesAndCommandLines() {
        ScriptedDesk desk;
        ScriptedPrograms programs;
        vmtest::TemporaryFolder dir;
        const QStringList names{"a.hdr", "b.hdr", "c.hdr", "d.hdr", "e.hdr", "f.hdr"};
        for (const QString& n : names) converttest::writeRadiance(dir.filePath(n));
        programs.result({true, false, 1, "result 2\n"});
        programs.result({true, false, 1, "result -4\n"});
        programs.result({true, false, 1, "result -2\n"});
        programs.result({true, false, 1, "result -3\n"});
        programs.result({true, false, 1, "result 0\n"});
        programs.result({});  // cannot start, after a success
        OpenConvert open(dir.path());
        open.toneMapping("Radiance RGBE (.hdr)", "16-bit TIFF", false, true);
        open.convert.ConversionToneSettings.valBrightness = -3;
        open.convert.ConversionToneSettings.valSmooth2 = 12;
        const QString log = open.run();
        const QString results = dir.filePath("VelumetricConversions");
        auto failed = [&](const QString& name, const QString& line) {
            return "> Tone mapping " + name + " mit Global Tone ..." + kCrLf + line + kCrLf +
                   "## Fehler: Tone Mapping schlug fehl wegen " + name + kCrLf;
        };
        QCOMPARE(log,
                 "> Tone mapping a.hdr mit Global Tone ..." + kCrLf +
                     failed("b.hdr", "## Error: Not enough memory for Tone Mapping file: b.hdr") +
                     failed("c.hdr", "## Error: Bit-depth different from 16 - Can not tone map tiff file") +
                     failed("d.hdr",
                            "## Error: Inconsistent values calculated - Can not perform final tone mapping") +
                     failed("e.hdr", "## Fehler: Tone Mapping konnte nicht fortfahren. - Fehlermeldung 0") +
                     failed("f.hdr", "## Fehler: Tone Mapping Programm konnte nicht gestartet werden.") +
                     summary(1, 5, results));
        const QStringList args = programs.calls[0].arguments;
        QCOMPARE(programs.calls[0].program, QStringLiteral(VM_TONEMAP_PROGRAM));
        QCOMPARE(args.size(), 20);
        QCOMPARE(args[0], dir.filePath("a.hdr"));
        QCOMPARE(args[1], results + "/a_GlobalTone.tif");
        QCOMPARE(args[2], "-3");  // brightness
        QCOMPARE(args[3], "1");   // the Local Detail smoothing of this window
        QCOMPARE(args[4], "0");   // and its microcontrast
        QCOMPARE(args[5], "0");   // no Local Detail step, no micro-smoothing
        QCOMPARE(args[17], "16");
        QCOMPARE(args[19], "2");
    }

    // With both methods the Global Tone sends the Local Detail's
    // micro-smoothing; the Local Detail line carries its own values.
    void localDetailCommandLine() {
        ScriptedDesk desk;
        ScriptedPrograms programs;
        vmtest::TemporaryFolder dir;
        converttest::writeRadiance(dir.filePath("a.hdr"));
        OpenConvert open(dir.path());
        open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, true);
        open.convert.ConversionToneSettings.valSmooth2 = 12;
        open.run();
        QCOMPARE(programs.calls.size(), 2);
        const QStringList ld = programs.calls[0].arguments, gt = programs.calls[1].arguments;
        const QLocale l;
        QCOMPARE(ld.mid(2, 11), (QStringList{"0", "1", "0", l.toString(double(0.83333f), 'g', 7), "46",
                                             l.toString(double(49.91f), 'g', 7), "0", "1", "70", "0", "0"}));
        QCOMPARE(ld[17], "8");
        QCOMPARE(ld[19], "1");
        QCOMPARE(gt[5], ld[5]);
        // Two failures (no result line): nothing saved as last settings.
        QVERIFY(!QFile::exists(vm::tonemap::lastSettingsPath(1)));
    }

    // A program that is not there fails every step, each on its own lines.
    void missingProgram() {
        VM_SKIP_WITHOUT_QPROCESS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        converttest::writeRadiance(dir.filePath("a.hdr"));
        converttest::writeRadiance(dir.filePath("b.hdr"));
        OpenConvert open(dir.path());
        open.convert.tonemapProgramPath = dir.filePath("no_such_program");
        open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, false);
        const QString log = open.run();
        QCOMPARE(log.count("## Fehler: Tone Mapping Programm konnte nicht gestartet werden."), 2);
        QVERIFY(log.endsWith(summary(0, 2, dir.filePath("VelumetricConversions"))));
        QVERIFY(!QFile::exists(vm::tonemap::lastSettingsPath(1)));
    }

    // The list is read afresh at Start: a file added after the window
    // opened is converted, one removed meanwhile is not tried; a selection
    // made in this opening survives the reading.
    void fileListReadAtStart() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (const char* n : {"a.tif", "b.tif"}) batchtest::writeTiff(dir.filePath(n), 40, 30, 16, 3, 0);
        OpenConvert open(dir.path());
        open.toHdr("Radiance RGBE");
        QCOMPARE(open.convert.ficListe->count(), 2);
        QVERIFY(QFile::remove(dir.filePath("a.tif")));
        batchtest::writeTiff(dir.filePath("c.tif"), 40, 30, 16, 3, 0);
        const QString results = dir.filePath("VelumetricConversions");
        QCOMPARE(open.run(), "> Konvertiere b.tif zu b.hdr" + kCrLf + "> Konvertiere c.tif zu c.hdr" + kCrLf +
                                 summary(2, 0, results));
        QCOMPARE(filesIn(results), (QStringList{"b.hdr", "c.hdr"}));

        QCOMPARE(open.convert.ficListe->count(), 2);
        QCOMPARE(open.convert.ficListe->item(1)->text(), QStringLiteral("c.tif"));
        open.convert.ficListe->item(1)->setSelected(true);
        batchtest::writeTiff(dir.filePath("d.tif"), 40, 30, 16, 3, 0);
        QCOMPARE(open.run(), "> Konvertiere c.tif zu c.hdr" + kCrLf + summary(1, 0, results + "01"));
        QCOMPARE(open.convert.ficListe->count(), 3);
    }

    // ------------------------------------------------------------ Stop

    void stopEndsTheRunAfterTheCurrentFile() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (const char* n : {"a.tif", "b.tif", "c.tif"})
            batchtest::writeTiff(dir.filePath(n), 40, 30, 16, 3, 0);
        OpenConvert open(dir.path());
        open.toHdr("Radiance RGBE");
        // Pressed while the first file is converted.
        QTimer::singleShot(0, &open.convert, [&] { open.convert.btnStop_Click(); });
        const QString log = open.run();
        QCOMPARE(log, "> Konvertiere a.tif zu a.hdr" + kCrLf + kCrLf + "Batch vom Benutzer angehalten.");
        QCOMPARE(filesIn(dir.filePath("VelumetricConversions")), QStringList{"a.hdr"});
        QVERIFY(!open.convert.StopRequested);
        QVERIFY(RegistrySetting::ReadRegString("BatchConversion", "LastSourceDir").isEmpty());
        QVERIFY(open.convert.btnOK->isVisible() && !open.convert.btnStop->isVisible());

        // A stop left over from before is forgotten at Start.
        open.convert.StopRequested = true;
        QVERIFY(open.run().endsWith(summary(3, 0, dir.filePath("VelumetricConversions01"))));
    }

    // The real programs run several at once; Stop lets the started files
    // end, starts no other, and the lines stay in file order.
    void stopDuringParallelToneMapping() {
        VM_SKIP_WITHOUT_QPROCESS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const int count = 40;
        for (int i = 0; i < count; ++i)
            converttest::writeRadiance(dir.filePath(QString("f%1.hdr").arg(i, 2, 10, QLatin1Char('0'))));
        OpenConvert open(dir.path());
        open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, false);
        // Pressed once the first program runs.
        QString log;
        {
            vm::platform::testing::EveryEvent user([&] {
                if (!open.convert.StopRequested &&
                    open.convert.progressLog().text().contains("> Tone mapping"))
                    open.convert.btnStop_Click();
            });
            log = open.run();
        }
        QVERIFY(log.endsWith(kCrLf + kCrLf + "Batch vom Benutzer angehalten."));
        const QStringList lines = log.split(kCrLf, Qt::SkipEmptyParts);
        const int done = int(lines.size()) - 1;
        QVERIFY2(done >= 1 && done < count, qPrintable(log));
        for (int i = 0; i < done; ++i)
            QCOMPARE(lines[i],
                     QString("> Tone mapping f%1.hdr mit Local Detail ...").arg(i, 2, 10, QLatin1Char('0')));
        QCOMPARE(int(filesIn(dir.filePath("VelumetricConversions")).size()), done);
    }

    // ------------------------------------------------------------ beside a dialog

    // The user opens a dialog as the run starts and keeps it open: every file
    // is converted or tone-mapped (one program after the other) while the
    // dialog is still open.
    void runGoesOnWhileADialogIsOpen_data() {
        QTest::addColumn<bool>("toneMapping");
        QTest::newRow("to HDR") << false;
        QTest::newRow("tone mapping, one program at a time") << true;
    }
    void runGoesOnWhileADialogIsOpen() {
        QFETCH(bool, toneMapping);
        if (toneMapping) VM_SKIP_WITHOUT_QPROCESS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const int count = 4;
        for (int i = 0; i < count; ++i) {
            const QString name = dir.filePath(QString("f%1").arg(i));
            if (toneMapping)
                converttest::writeRadiance(name + ".hdr");
            else
                batchtest::writeTiff(name + ".tif", 40, 30, 16, 3, 0);
        }
        OpenConvert open(dir.path());
        if (toneMapping) {
            open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, false);
            open.convert.programsAtOnceLimit = 1;
        } else {
            open.toHdr("Radiance RGBE");
        }
        const QString results = dir.filePath("VelumetricConversions");
        vm::platform::testing::UserDialogAbove user([&] { return filesIn(results).size() == count; });
        const QString log = open.run();
        QVERIFY(user.heldWhileOpen());
        QVERIFY2(log.endsWith(summary(count, 0, results)), qPrintable(log));
    }

    // ------------------------------------------------------------ window rules

    void modeRulesAndFilePattern() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (const char* n :
             {"a.hdr", "b.HDR", "c.exr", "d.tif", "e.dng", "f.jpg", "g.tiff", "h.TIFF", "i.Tiff"})
            writeGarbage(dir.filePath(n));
        OpenConvert open(dir.path());
        frmConvert& c = open.convert;
        QCOMPARE(c.ficListe->count(), 0);
        QVERIFY(!c.cmbToHDR->isEnabled() && !c.cmbFromHDR->isEnabled() && !c.chkTM1->isEnabled());
        QVERIFY(!c.btnStop->isVisible() && !c.txtProgress->isVisible() && c.optSame->isChecked());

        c.chkConvert2HDR->setChecked(true);
        QVERIFY(c.cmbToHDR->isEnabled());
        QCOMPARE(batchtest::listedNames(c.ficListe),
                 (QStringList{"d.tif", "e.dng", "g.tiff", "h.TIFF", "i.Tiff"}));
        // Checking the other mode clears both.
        c.chkTM->setChecked(true);
        QVERIFY(!c.chkTM->isChecked() && !c.chkConvert2HDR->isChecked());
        QVERIFY(!c.cmbToHDR->isEnabled() && !c.cmbFromHDR->isEnabled());
        QCOMPARE(c.filePattern(), QString("*.hdr;*.HDR"));
        c.chkTM->setChecked(true);
        QVERIFY(c.cmbFromHDR->isEnabled() && c.chkTM1->isEnabled() && !c.cmdSettingTM1->isEnabled());
        QCOMPARE(c.ficListe->count(), 2);
        c.chkTM1->setChecked(true);
        QVERIFY(c.cmdSettingTM1->isEnabled() && !c.cmdSettingTM2->isEnabled());
        c.chkTM->setChecked(false);
        QVERIFY(c.chkTM1->isChecked() && !c.chkTM1->isEnabled() && !c.cmdSettingTM1->isEnabled());
        c.chkTM->setChecked(true);
        QVERIFY(!c.cmdSettingTM1->isEnabled());
        c.cmbFromHDR->setCurrentText("OpenEXR (.exr)");
        c.cmbFromHDR_Click();
        QCOMPARE(c.ficListe->count(), 1);
        c.ConversionToneSettings.valStrength = 12;
        c.cmbFromHDR->setCurrentText("16-bit TIFF");
        c.cmbFromHDR_Click();
        QCOMPARE(c.ConversionToneSettings.valStrength, 40);
        QCOMPARE(c.filePattern(), QString("*.tif;*.TIF;*.tiff;*.TIFF"));
        QCOMPARE(batchtest::listedNames(c.ficListe), (QStringList{"d.tif", "g.tiff", "h.TIFF", "i.Tiff"}));

        c.optSelect->click();
        QVERIFY(c.dirDestination->isVisible() && c.drvDestination->isEnabled());
        c.optSame->click();
        QVERIFY(!c.dirDestination->isVisible());
    }

    // Closed, the window's folder trees watch no folder; opened again, they
    // watch the ones they show.
    void closedWindowLeavesItsFoldersAlone() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        QVERIFY(vmtest::makeFolder(dir.filePath("Quelle/A")) && vmtest::makeFolder(dir.filePath("Ziel/B")));
        OpenConvert open(dir.filePath("Quelle/A"));
        frmConvert& c = open.convert;
        c.optSelect->click();
        c.setDestinationPath(dir.filePath("Ziel/B"));
        VM_WAIT_FOR(batchtest::watchedByThisProcess(dir.filePath("Quelle")) &&
                        batchtest::watchedByThisProcess(dir.filePath("Ziel")),
                    vmtest::kSignMs, "the folder trees did not watch their folders");
        c.close();
        for (const QString& folder : {dir.path(), dir.filePath("Quelle"), dir.filePath("Ziel")})
            QVERIFY2(!batchtest::watchedByThisProcess(folder), qPrintable(folder));
        c.show();
        c.setSourcePath(dir.filePath("Quelle/A"));
        VM_WAIT_FOR(batchtest::watchedByThisProcess(dir.filePath("Quelle")), vmtest::kSignMs,
                    "the reopened window did not watch its source folder");
    }

    // While the window is open its file list follows the folder, as the
    // folder tree does; a closed window watches the folder no more.
    void fileListFollowsTheFolder() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (const char* n : {"a.tif", "b.hdr"}) writeGarbage(dir.filePath(n));
        OpenConvert open(dir.path());
        frmConvert& c = open.convert;
        open.toHdr("Radiance RGBE");
        QCOMPARE(batchtest::listedNames(c.ficListe), QStringList{"a.tif"});
        writeGarbage(dir.filePath("c.TIFF"));
        QVERIFY(QFile::remove(dir.filePath("a.tif")));
        VM_WAIT_FOR(batchtest::listedNames(c.ficListe) == QStringList{"c.TIFF"}, vmtest::kSignMs,
                    "the file list did not follow its folder");
        c.close();
        QVERIFY(!batchtest::watchedByThisProcess(dir.path()));
    }

    // Files whose extensions are written in mixed case are listed and taken
    // as in lower case, in either mode: here damaged sources, whose lines
    // name each file the run took.
    void extensionsInMixedCaseAreListedAndTaken() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (const char* n : {"a.Hdr", "b.hDR", "c.Exr", "d.Tif", "e.dNG", "f.Jpg"})
            writeGarbage(dir.filePath(n));
        OpenConvert open(dir.path());
        frmConvert& c = open.convert;
        auto listed = [&c] {
            QStringList names;
            for (int i = 0; i < c.ficListe->count(); ++i) names << c.ficListe->item(i)->text();
            return names;
        };
        c.chkConvert2HDR->setChecked(true);
        QCOMPARE(listed(), (QStringList{"d.Tif", "e.dNG"}));
        open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, false);
        QCOMPARE(listed(), (QStringList{"a.Hdr", "b.hDR"}));
        const QString log = open.run();
        for (const char* n : {"a.Hdr", "b.hDR"})
            QVERIFY2(log.contains(QStringLiteral("## Fehler: Nicht lesbar: ") + n), qPrintable(log));
        open.toneMapping("OpenEXR (.exr)", "8-bit JPEG", true, false);
        QCOMPARE(listed(), QStringList{"c.Exr"});
    }

    // Return in a folder tree acts on the tree: it opens the current folder,
    // and closes it again; the window's buttons never see it, whichever is
    // the default (Local Detail's settings, once enabled, stood first).
    void returnInTheFolderTreeOpensTheFolder() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        QVERIFY(vmtest::makeFolder(dir.filePath("Fotos/Innen")));
        OpenConvert open(dir.filePath("Fotos"));
        frmConvert& c = open.convert;
        open.toneMapping("Radiance RGBE (.hdr)", "JPEG", true, true);
        QVERIFY(c.cmdSettingTM1->isEnabled() && c.cmdSettingTM2->isEnabled());
        c.optSelect->click();
        for (QTreeView* tree : {c.dirSource, c.dirDestination}) {
            if (tree == c.dirDestination) c.setDestinationPath(dir.filePath("Fotos"));
            const QModelIndex fotos = tree->currentIndex();
            QCOMPARE(fotos.data().toString(), QString("Fotos"));
            tree->setFocus();
            QVERIFY(!tree->isExpanded(fotos));
            QTest::keyClick(tree, Qt::Key_Return);
            QVERIFY2(desk.modal.shownNames.isEmpty(), qPrintable(desk.modal.shownNames.join(", ")));
            QVERIFY(tree->isExpanded(fotos));
            QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
            QVERIFY(!tree->isExpanded(fotos));
            QCOMPARE(tree->currentIndex(), fotos);
        }
        QVERIFY(desk.modal.shownNames.isEmpty());
        QVERIFY(c.isVisible());
        QCOMPARE(c.sourcePath(), dir.filePath("Fotos"));
    }

    // Opened after a restart, the source tree shows the remembered folder,
    // however many folders the model reads in above it.
    void rememberedFolderIsScrolledIntoView() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        for (int i = 0; i < 40; ++i)
            QVERIFY(vmtest::makeFolder(dir.filePath(QString("A%1/B").arg(i, 2, 10, QChar('0')))));
        for (int i = 0; i < 30; ++i)
            QVERIFY(vmtest::makeFolder(dir.filePath(QString("Z/RAW/Tag %1").arg(i, 2, 10, QChar('0')))));
        const QString source = dir.filePath("Z/RAW/Tag 07");
        vmtest::storeSetting("BatchConversion", "LastSourceDir", source);
        frmConvert c;
        c.show();
        QCOMPARE(c.sourcePath(), source);
        QVERIFY(batchtest::currentFolderInView(c.dirSource, dir.path(), 41, 30));
    }

    // A typed format that is no item refuses Start; an empty selection says
    // so in the log; a closing window waits for the run.
    void refusals() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        converttest::writeRadiance(dir.filePath("a.hdr"));
        OpenConvert open(dir.path());
        open.toneMapping("Radiance RGBE (.hdr)", "PNG", true, false);
        QCOMPARE(open.run(), QString());
        QCOMPARE(desk.boxes.shown.size(), 1);
        QVERIFY(desk.boxes.shown[0].text.contains("\"PNG\""));
        QVERIFY(!QDir(dir.filePath("VelumetricConversions")).exists());

        open.convert.cmbToLDR->setCurrentText("8-bit JPEG");
        open.convert.cmbFromHDR->setCurrentText("OpenEXR (.exr)");
        open.convert.cmbFromHDR_Click();
        QCOMPARE(open.run(),
                 "Batch can not proceed - Did not find files with valid extension for specified "
                 "conversion" +
                     kCrLf);
        QVERIFY(!QDir(dir.filePath("VelumetricConversions")).exists());

        batchtest::writeTiff(dir.filePath("b.tif"), 40, 30, 16, 3, 0);
        open.convert.chkConvert2HDR->setChecked(true);
        bool stayed = false;
        QTimer::singleShot(0, &open.convert, [&] {
            open.convert.close();
            stayed = open.convert.isVisible();
        });
        open.run();
        QVERIFY(stayed);
        open.convert.btnCancel_Click();
        QVERIFY(!open.convert.isVisible());
    }

    // ------------------------------------------------------------ settings

    // The settings buttons hand the formats and this window's values to the
    // dialog and take them back after OK only; the settings are saved beside
    // the results when asked, and read back to the same values.
    void settingsDialogAndSettingsFiles() {
        VM_SKIP_WITHOUT_QPROCESS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        converttest::writeRadiance(dir.filePath("a.hdr"));
        OpenConvert open(dir.path());
        frmConvert& c = open.convert;
        // The window starts as the dialog's first opening shows.
        QCOMPARE(c.ConversionToneSettings.valCS, 46);
        QCOMPARE(c.ConversionToneSettings.valMC, 0);
        QCOMPARE(c.ConversionToneSettings.valSmooth, 1);
        QCOMPARE(c.ConversionToneSettings.valSmooth2, 2);
        open.toneMapping("Radiance RGBE (.hdr)", "16-bit TIFF", true, true);
        QList<int> fromConvert;
        desk.modal.onShow("frmBatchSettings", [&](QDialog& d) {
            auto& dlg = static_cast<frmBatchSettings&>(d);
            fromConvert << dlg.fromConvert;
            QCOMPARE(dlg.sldStrength->value(), 70);
            dlg.sldStrength->setValue(55);
            dlg.chkSaveSettings->setChecked(true);
            dlg.btnOK_Click();
        });
        c.cmdSettingTM1_Click();
        QCOMPARE(c.ConversionToneSettings.valStrength, 55);
        QVERIFY(c.ConversionToneSettings.saveSettings);
        desk.modal.onShow("frmBatchSettings", [&](QDialog& d) {
            auto& dlg = static_cast<frmBatchSettings&>(d);
            fromConvert << dlg.fromConvert;
            dlg.sldStrength->setValue(3);
            dlg.btnCancel_Click();
        });
        c.cmdSettingTM2_Click();
        QCOMPARE(c.ConversionToneSettings.valCompression, 0);
        QCOMPARE(fromConvert, (QList<int>{11, 11}));

        open.run();
        const QString results = dir.filePath("VelumetricConversions");
        QVERIFY(vmtest::writtenByTheProgram(results + "/LocalDetail.xmp") &&
                vmtest::writtenByTheProgram(results + "/GlobalTone.xmp"));
        const vm::tonemap::SettingsRead ld = vm::tonemap::readToneSettings(results + "/LocalDetail.xmp", 1);
        QVERIFY(ld.ok());
        // The dialog's first opening showed its own defaults; OK took them over.
        const std::array<int32_t, 16> expected =
            vm::batch::conversionToneSettings(c.ConversionToneSettings, 1, true);
        QCOMPARE(ld.settings[1], 55);
        QCOMPARE(ld.settings, expected);
        const vm::tonemap::SettingsRead last =
            vm::tonemap::readToneSettings(vm::tonemap::lastSettingsPath(1), 1);
        QCOMPARE(last.settings, ld.settings);

        // A results folder where the settings cannot be written says so.
        QDir(results).removeRecursively();
        vmtest::makeFolder(dir.filePath("out/LocalDetail.xmp"));  // a folder in the file's place
        c.optSelect->click();
        c.setDestinationPath(dir.filePath("out"));
        const QString log = open.run();
        QVERIFY2(
            log.contains("## Fehler: Datei konnte nicht geschrieben werden: " +
                         dir.filePath("out/LocalDetail.xmp") + " (ein Ordner gleichen Namens ist im Weg)"),
            qPrintable(log));

        // The next opening keeps the saving flag and resets the rest.
        c.close();
        c.show();
        QVERIFY(c.ConversionToneSettings.saveSettings);
        QCOMPARE(c.ConversionToneSettings.valStrength, 70);
        QCOMPARE(c.sourcePath(), dir.path());
    }

    // "16-bit TIFF" as the source sets Local Detail's strength to 40 for
    // that source only: another source chosen afterwards gets back the
    // strength chosen before, and the run saves that one as the last
    // settings. A strength the user sets while "16-bit TIFF" is the source
    // is the user's and stays.
    void strengthOfATiffSourceStaysWithIt_data() {
        QTest::addColumn<QStringList>("steps");  // a source chosen, or "set n" in the settings dialog
        QTest::addColumn<int>("atTiff");         // the strength while "16-bit TIFF" is last chosen
        QTest::addColumn<int>("expected");       // at the end, and saved by the run
        const QString hdr = "Radiance RGBE (.hdr)", exr = "OpenEXR (.exr)", tif = "16-bit TIFF";
        QTest::newRow("a glance") << QStringList{tif, hdr} << 40 << 70;
        QTest::newRow("own strength before") << QStringList{"set 55", tif, exr, hdr} << 40 << 55;
        QTest::newRow("chosen twice") << QStringList{"set 55", tif, tif, hdr} << 40 << 55;
        QTest::newRow("set for the TIFF source") << QStringList{tif, "set 33", hdr} << 33 << 33;
        QTest::newRow("OpenEXR to Radiance") << QStringList{"set 55", exr, hdr} << 55 << 55;
    }
    void strengthOfATiffSourceStaysWithIt() {
        VM_SKIP_WITHOUT_QPROCESS();
        QFETCH(QStringList, steps);
        QFETCH(int, atTiff);
        QFETCH(int, expected);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        converttest::writeRadiance(dir.filePath("a.hdr"));
        OpenConvert open(dir.path());
        frmConvert& c = open.convert;
        open.toneMapping("Radiance RGBE (.hdr)", "8-bit JPEG", true, false);
        QCOMPARE(c.ConversionToneSettings.valStrength, 70);
        int strengthAtTiff = c.ConversionToneSettings.valStrength;
        for (const QString& step : steps) {
            if (step.startsWith("set ")) {
                desk.modal.onShow("frmBatchSettings", [&](QDialog& d) {
                    auto& dlg = static_cast<frmBatchSettings&>(d);
                    dlg.sldStrength->setValue(step.mid(4).toInt());
                    dlg.btnOK_Click();
                });
                c.cmdSettingTM1_Click();
            } else {
                c.cmbFromHDR->setCurrentText(step);
                c.cmbFromHDR_Click();
            }
            if (c.cmbFromHDR->currentText() == "16-bit TIFF")
                strengthAtTiff = c.ConversionToneSettings.valStrength;
        }
        if (steps.contains("16-bit TIFF")) QCOMPARE(strengthAtTiff, atTiff);
        QCOMPARE(c.ConversionToneSettings.valStrength, expected);
        const QString log = open.run();
        QVERIFY2(!log.contains("##"), qPrintable(log));
        QCOMPARE(filesIn(dir.filePath("VelumetricConversions")), QStringList{"a_LocalDetail.jpg"});
        const vm::tonemap::SettingsRead last =
            vm::tonemap::readToneSettings(vm::tonemap::lastSettingsPath(1), 1);
        QVERIFY(last.ok());
        QCOMPARE(last.settings[1], expected);
    }

    // In a fresh program the conversion runs what the tone-mapping dialog
    // shows: OK on both methods' dialogs without a change leaves every
    // result of the next run as it was, from either kind of source, and so
    // does opening the window again.
    void runBeforeAndAfterAnUnchangedOk_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("in");
        QTest::newRow("Radiance") << "Radiance RGBE (.hdr)"
                                  << "hdr";
        QTest::newRow("16-bit TIFF") << "16-bit TIFF"
                                     << "tif";
    }
    void runBeforeAndAfterAnUnchangedOk() {
        VM_SKIP_WITHOUT_QPROCESS();
        QFETCH(QString, from);
        QFETCH(QString, in);
        vm::platform::SharedForms::destroyAll();  // a dialog never opened
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString source = dir.filePath("a." + in);
        if (in == "hdr")
            converttest::writeRadiance(source, 72, 50);
        else
            batchtest::writeTiff(source, 72, 50, 16, 3, 0);
        OpenConvert open(dir.path());
        open.toneMapping(from, "16-bit TIFF", true, true);
        const QString before = open.run();
        QVERIFY2(!before.contains("##"), qPrintable(before));
        for (int method : {1, 2}) {
            desk.modal.onShow("frmBatchSettings",
                              [](QDialog& d) { static_cast<frmBatchSettings&>(d).btnOK_Click(); });
            method == 1 ? open.convert.cmdSettingTM1_Click() : open.convert.cmdSettingTM2_Click();
        }
        QCOMPARE(desk.modal.shownNames, (QStringList{"frmBatchSettings", "frmBatchSettings"}));
        const QString after = open.run();
        QVERIFY2(!after.contains("##"), qPrintable(after));
        // The window opened again starts afresh, the dialog keeps its count.
        open.convert.close();
        open.convert.show();
        open.toneMapping(from, "16-bit TIFF", true, true);
        const QString reopened = open.run();
        QVERIFY2(!reopened.contains("##"), qPrintable(reopened));

        const QString first = dir.filePath("VelumetricConversions");
        const QStringList made = filesIn(first);
        QCOMPARE(made, (QStringList{"a_GlobalTone.tif", "a_LocalDetail.tif"}));
        for (const QString& later : {first + "01", first + "02"}) {
            QCOMPARE(filesIn(later), made);
            for (const QString& name : made) {
                QFile once(first + "/" + name), again(later + "/" + name);
                QVERIFY2(once.open(QIODevice::ReadOnly) && again.open(QIODevice::ReadOnly), qPrintable(name));
                QVERIFY2(once.readAll() == again.readAll(), qPrintable(later + "/" + name));
            }
        }
    }
};

QTEST_MAIN(ConvertWindowTest)
#include "convert_window_test.moc"
