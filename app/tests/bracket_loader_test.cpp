// The bracket loader on files the tests write and on open image windows:
// the layouts, the refusals in their order and the bracket it describes.
#include <tiffio.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <cerrno>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "documents/Form1.h"
#include "fixture_files.h"
#include "forged_raws.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr/frmLoadLDR.h"
#include "platform/testing/scripted.h"
#include "small_address_space.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "typing_file_dialogs.h"
#include "vmtf.h"

using vm::platform::MsgIcon;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// The tests compare these box texts word for word, including every \r\n and the doubled space, so
// a change to the dialog's wording has to be made here as well.
const QString kSizeText = QStringLiteral("Alle Quellbilder sollten die selbe Breite und Höhe aufweisen.");
const QString kLdrText =
    QStringLiteral("Selected image should be Low Dynamic Range, i.e. no more than 48 bits per pixel");
const QString kDepthText = QStringLiteral(
    "Alle Quellbilder sollten die selbe Farbtiefe aufweisen.\r\n\r\nBitte achten Sie darauf, dass "
    "entweder alle Bilder über 8 bit pro Farbkanal oder \r\nalle Bilder über 16 bit pro Farbkanal "
    "verfügen.");
const QString kTwoImagesText = QStringLiteral(
    "Es sind mindestens zwei LDR Bilder erforderlich, um ein HDR bild zu erzeugen.\r\n\r\nBitte  wählen Sie "
    "mehrere Bilder aus, indem Sie STRG oder SHIFT + Coursortasten benutzen.");

// Exposure data of one JPEG: time n/d, f-number, ISO; time 0 writes none.
struct Exposure {
    // These defaults give 1/100 s at f/8 and ISO 100; n and d go into the first two EXIF slots,
    // and exposureData reads d back as pInputExif[1].
    int n = 1, d = 100, f = 8, iso = 100;
};

// Writes a w x h JPEG whose every sample is 120, through the library's own writer, with an
// unpadded row of w * spp bytes.
QString writeJpeg(const QString& path, int w, int h, int spp = 3, Exposure e = {}) {
    std::vector<uint8_t> pixels(size_t(w) * h * spp, 120);
    // The info slots are width, height, samples, 8 bits per sample and 72 dpi each way.
    int32_t info[VM_INFO_SLOTS] = {w, h, spp, 8, 72, 72, 0};
    // These slots come in the same order openWindowsBracket uses for its windows' exif arrays.
    int32_t exif[VM_EXIF_SLOTS] = {e.n, e.d, e.f, 1, 0, e.iso};
    // errno is cleared first so that a failed write reports its own error rather than one left
    // over from an earlier call.
    errno = 0;
    if (VMwritejpg(path.toLocal8Bit().constData(), 90, info, w * spp, nullptr, exif, pixels.data()) <= 0)
        vmtest::failedToWrite(path, errno);
    return path;
}

// A TIFF through libtiff: any depth, float samples, deflate.
QString writeTiff(const QString& path, int w, int h, int bits, bool zip = false, bool floats = false) {
    errno = 0;
    // The path is returned even when libtiff cannot open it, so callers still build their lists
    // alike.
    TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!t) {
        vmtest::failedToWrite(path, errno);
        return path;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, zip ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    // All rows go into one strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // Each scanline is all zeros: w * 3 * bits / 8 bytes, for example 40 * 3 * 32 / 8 = 480 bytes
    // for float.tif.
    std::vector<uint8_t> row(size_t(w) * 3 * bits / 8, 0);
    bool written = true;
    // Writing stops at the first scanline that fails.
    for (int y = 0; y < h && written; ++y) written = TIFFWriteScanline(t, row.data(), y, 0) == 1;
    written = written && TIFFFlush(t) == 1;
    // errno is taken before TIFFClose, so that closing cannot overwrite it.
    const int error = errno;
    TIFFClose(t);
    if (!written) vmtest::failedToWrite(path, error);
    return path;
}

// An RGB PSD of 8 bits with the given number of channels, uncompressed
// or with the data's compression code (2: ZIP).
QString writePsd(const QString& path, int w, int h, int channels, int compression = 0) {
    QByteArray b;
    // These are big-endian writers; be32 puts the high 16 bits first, then the low 16 bits,
    // through the comma operator.
    auto be16 = [&](int v) { b.append(char(v >> 8)).append(char(v)); };
    auto be32 = [&](int v) { be16(v >> 16), be16(v & 0xFFFF); };
    // The header is the signature, version 1, six reserved bytes, the channel count, height before
    // width, depth 8 and colour mode 3. Three empty section lengths follow, so the compression
    // code comes straight after them.
    b.append("8BPS");
    be16(1);
    b.append(QByteArray(6, '\0'));
    be16(channels);
    be32(h);
    be32(w);
    be16(8);
    be16(3);
    be32(0);
    be32(0);
    be32(0);
    be16(compression);
    // The same raw bytes of value 90 follow whatever compression code was written.
    b.append(QByteArray(w * h * channels, char(90)));
    vmtest::writeFixture(path, b);
    return path;
}

// This is a bare image window with only its size, its 8-bit RGB layout, a profile and EXIF data
// set; it is never added to the MDI area. openWindowsBracket and secondLoadStartsAfresh rely on
// the loader finding such windows for as long as they exist.
Form1* openWindow(const QString& caption, int w, int h, int32_t iccLength, std::array<int32_t, 40> exif) {
    auto* f = new Form1;
    f->iMax = w;
    f->jMax = h;
    f->spp = 3;
    f->bps = 8;
    // The row stride is unpadded w * 3, unlike the padded stride of the blend helpers.
    f->rowStride = w * 3;
    f->iccLength = iccLength;
    // The profile buffer is one byte longer than iccLength and is filled with 1s.
    f->iccProfile.assign(size_t(iccLength) + 1, 1);
    f->exif = exif;
    f->setWindowTitle(caption);
    return f;
}

}  // namespace

// Each test makes its own frmLoadLDR, but dir_ is one folder for the whole run, so a later test
// writing a name that was already used overwrites that file.
class BracketLoaderTest : public QObject {
    Q_OBJECT
private:
    vmtest::TemporaryFolder dir_;
    QString file(const QString& name) { return dir_.path() + u'/' + name; }

    // Loads the dialog, browses the files and presses OK.
    void browseAndOk(frmLoadLDR& dlg, const QStringList& paths) {
        // The scripted dialogs answer the next file dialog with paths, and only during this call.
        ScriptedFileDialogs dialogs;
        dialogs.choose(paths);
        // A dialog that is already showing is not shown again, so a reused dialog keeps its state.
        if (!dlg.isVisible()) dlg.show();
        // Choosing the file option is what enables Durchsuchen. The slots are then called
        // directly, not clicked.
        dlg.opt2Load->click();
        dlg.btnLoad_Click();
        dlg.btnOK_Click();
    }

private slots:
    void init() {
        // This runs before every test. It restores the Path setting and sets TifAsRawFlag back to
        // 1, which extensionsInMixedCaseLoad clears for its own run.
        vmtest::storeSetting(QString(), QStringLiteral("Path"), QStringLiteral(VM_DATA_DIR));
        Module1::TifAsRawFlag = 1;
    }

    // With no windows open, the window option is hidden and the file option is checked.
    void shortLayoutWithoutOpenWindows() {
        frmLoadLDR dlg;
        dlg.show();
        QVERIFY(dlg.Annul);
        QVERIFY(!dlg.opt1FromOpened->isVisible());
        QVERIFY(dlg.opt2Load->isChecked());
        QVERIFY(dlg.btnLoad->isEnabled());
        QCOMPARE(dlg.height(), 216);  // 3240 twips
        ScriptedMessageBoxes boxes;
        dlg.btnOK_Click();
        // The box is the only one shown.
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, kTwoImagesText);
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Information);
        QVERIFY(dlg.Annul);
        // A refusal leaves the dialog loaded, with Annul still set, so the user can choose again.
        QVERIFY(dlg.isFormLoaded());

        // One chosen file is refused the same way.
        browseAndOk(dlg, {writeJpeg(file("one.jpg"), 20, 10)});
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[1].text, kTwoImagesText);
        // Cancel keeps Annul and unloads the dialog.
        dlg.btnCancel_Click();
        QVERIFY(dlg.Annul);
        QVERIFY(!dlg.isFormLoaded());
    }

    // Without open windows Durchsuchen comes first; once it has chosen the
    // files, whether it was clicked or pressed by Return, the next Return
    // goes on as OK does instead of browsing again.
    void returnGoesOnOnceTheFilesAreChosen_data() {
        QTest::addColumn<bool>("browseByReturn");
        QTest::newRow("Durchsuchen clicked") << false;
        QTest::newRow("Durchsuchen by Return") << true;
    }
    void returnGoesOnOnceTheFilesAreChosen() {
        QFETCH(bool, browseByReturn);
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        // The two JPEGs differ in time (1/100 and 1/25), so neither a note nor a box is expected.
        dialogs.choose(
            {writeJpeg(file("r1.jpg"), 20, 10, 3, {1, 100}), writeJpeg(file("r2.jpg"), 20, 10, 3, {1, 25})});
        frmLoadLDR dlg;
        dlg.show();
        // The dialog must be active so that Return reaches its focus widget.
        QVERIFY2(QTest::qWaitForWindowActive(&dlg, vmtest::kSignMs), "the dialog did not become active");
        QVERIFY(dlg.btnLoad->isDefault());
        if (browseByReturn)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(dlg.btnLoad, Qt::LeftButton);
        // One browse filled the list, with each name followed by a newline.
        QCOMPARE(dialogs.opened.size(), 1);
        QCOMPARE(dlg.txtImages->toPlainText(), QStringLiteral("r1.jpg\nr2.jpg\n"));
        QVERIFY2(QTest::qWaitForWindowActive(&dlg, vmtest::kSignMs), "the dialog did not become active");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // After the second Return the count is still one, so that Return accepted instead of
        // browsing again.
        QCOMPARE(dialogs.opened.size(), 1);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        QVERIFY(!dlg.Annul);
        // Accepting clears Annul and unloads the dialog.
        QVERIFY(!dlg.isFormLoaded());
        QCOMPARE(dlg.Kmax, int16_t(2));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        // The icons are ints, one per expected box and in the same order as the texts.
        QTest::addColumn<QList<int>>("icons");
        const QString a = "a.jpg";
        // wide16.tif differs in both width (44 against 40) and depth, yet only the size box
        // appears: sizes are checked before depths.
        QTest::newRow("sizes before depths") << QStringList{"a.jpg", "wide16.tif"} << QStringList{kSizeText}
                                             << QList<int>{int(MsgIcon::Information)};
        // A 32-bit float TIFF is refused as not low dynamic range, even though it is listed first.
        QTest::newRow("floating point") << QStringList{"float.tif", "a.jpg"} << QStringList{kLdrText}
                                        << QList<int>{int(MsgIcon::Information)};
        QTest::newRow("depths") << QStringList{"a.jpg", "deep16.tif"} << QStringList{kDepthText}
                                << QList<int>{int(MsgIcon::Information)};
        // The ZIP TIFF raises two boxes without an icon: the ZIP notice, then the general open
        // failure. The file name follows the period with no space.
        QTest::newRow("zip")
            << QStringList{"a.jpg", "zip.tif"}
            << QStringList{"Konnte ZIP komprimierte Datei nicht öffnen.zip.tif\r\n\r\nBitte benutzen Sie "
                           "unkomprimierte Dateien.",
                           "Konnte die Datei nicht öffnen.zip.tif"}
            << QList<int>{int(MsgIcon::None), int(MsgIcon::None)};
        QTest::newRow("unknown kind")
            << QStringList{"a.jpg", "notes.txt"}
            << QStringList{"Konnte die Datei nicht öffnen.notes.txt\r\n\r\nnotes.txt: Der Dateiname endet nicht "
                           "auf die Endung eines Bildformats (wie .jpg oder .tif)."}
            << QList<int>{int(MsgIcon::None)};
        QTest::newRow("large-document PSD")
            << QStringList{"a.jpg", "gross.psb"}
            << QStringList{"Konnte die Datei nicht öffnen.gross.psb\r\n\r\ngross.psb: Diese Art von Bilddatei "
                           "wird nicht unterstützt."}
            << QList<int>{int(MsgIcon::None)};
        // Refused with the reason Datei > Öffnen gives for the same file.
        QTest::newRow("PSD with ZIP data")
            << QStringList{"a.jpg", "Z.Psd"}
            << QStringList{"Konnte die Datei nicht öffnen.Z.Psd\r\n\r\nZ.Psd: Die Datei ist beschädigt, oder ihr "
                           "Format wird nicht unterstützt."}
            << QList<int>{int(MsgIcon::None)};
        // The forged RAW files of vmtest::forgedRaws(), bomb0.dng on.
        for (int k = 0; k < int(vmtest::forgedRaws().size()); ++k) {
            const QString bomb = QStringLiteral("bomb%1.dng").arg(k);
            QTest::addRow("RAW claiming more than it holds: %s", vmtest::forgedRaws()[size_t(k)].what)
                << QStringList{"a.jpg", bomb}
                << QStringList{"Konnte die Datei nicht öffnen." + bomb + "\r\n\r\n" + bomb +
                               ": Die Datei ist beschädigt, oder ihr Format wird nicht unterstützt."}
                << QList<int>{int(MsgIcon::None)};
        }
        // A file holding only "BM not really" is refused with the damaged-or-unsupported reason.
        QTest::newRow("bitmap probed as RAW")
            << QStringList{"a.jpg", "pic.bmp"}
            << QStringList{"Konnte die Datei nicht öffnen.pic.bmp\r\n\r\npic.bmp: Die Datei ist beschädigt, oder "
                           "ihr Format wird nicht unterstützt."}
            << QList<int>{int(MsgIcon::None)};
        // A one-sample JPEG among three-sample ones is refused for its channel count.
        QTest::newRow("grey among colour")
            << QStringList{"a.jpg", "grey.jpg"}
            << QStringList{"Alle Quellbilder sollten die selbe Anzahl von Farbkanälen aufweisen.\r\n\r\nBitte "
                           "achten Sie darauf, dass entweder alle Bilder Graustufenbilder oder alle Bilder "
                           "Farbbilder sind."}
            << QList<int>{int(MsgIcon::Information)};
    }
    // Every fixture is written for every row; only the forged RAW files are limited to the rows
    // that name them.
    void refusals() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, icons);
        writeJpeg(file("a.jpg"), 40, 30);
        writeJpeg(file("grey.jpg"), 40, 30, 1);
        writeTiff(file("wide16.tif"), 44, 30, 16);
        writeTiff(file("deep16.tif"), 40, 30, 16);
        writeTiff(file("float.tif"), 40, 30, 32, false, true);
        writeTiff(file("zip.tif"), 40, 30, 8, true);
        // notes.txt is empty.
        vmtest::writeFixture(file("notes.txt"), {});
        // the large-document version
        vmtest::writeFixture(file("gross.psb"), QByteArray("8BPS\0\2", 6) + QByteArray(40, '\0'));
        // Compression code 2, the ZIP one.
        writePsd(file("Z.Psd"), 40, 30, 3, 2);
        vmtest::writeFixture(file("pic.bmp"), "BM not really");
        for (int k = 0; k < int(vmtest::forgedRaws().size()); ++k) {
            const QString bomb = QStringLiteral("bomb%1.dng").arg(k);
            if (names.contains(bomb))
                vmtest::writeForgedRaw(QFile::encodeName(file(bomb)).toStdString(),
                                       vmtest::forgedRaws()[size_t(k)]);
        }
        QStringList paths;
        for (const QString& n : names) paths << file(n);

        frmLoadLDR dlg;
        ScriptedMessageBoxes boxes;
        {
            // A probe that believed a forged claim takes nothing from the machine.
            const vmtest::AddressSpaceLimit limit(uint64_t{1} << 30);
            browseAndOk(dlg, paths);
        }
        QCOMPARE(boxes.shown.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(boxes.shown[i].text, texts[i]);
            QCOMPARE(int(boxes.shown[i].icon), icons[i]);
            // Every box carries the program's title.
            QCOMPARE(boxes.shown[i].title, QStringLiteral("Velumetric Pro"));
        }
        QVERIFY(dlg.Annul);
        QVERIFY(dlg.isFormLoaded());
        // LastOpenFolder becomes the folder of the chosen files, with a trailing slash, even when
        // the bracket is refused.
        QCOMPARE(Module1::LastOpenFolder, dir_.path() + u'/');
    }

    void exposureData_data() {
        QTest::addColumn<QList<Exposure>>("exposures");
        QTest::addColumn<bool>("hasExif");
        QTest::addColumn<QString>("note");
        const QString repeated = QStringLiteral(
            "Hinweis: Mehrere Ausgangsdateien besitzen dieselben Belichtungsdaten. Bitte warten Sie, bis "
            "eine "
            "Vorschau erzeugt ist, damit Sie die Belichtungswerte angeben können...");
        const QString missing = QStringLiteral(
            "Hinweis: Es konnten keine Belichtungsdaten in den EXIF-Informationen gefunden werden. Bitte "
            "warten "
            "Sie, bis eine Vorschau erzeugt ist, damit Sie die Belichtungswerte angeben können...");
        // Distinct times keep the EXIF data. Equal times, or one missing time, clear hasExif and
        // show a note instead of a box.
        QTest::newRow("three times") << QList<Exposure>{{1, 400}, {1, 100}, {1, 25}} << true << QString();
        QTest::newRow("all equal") << QList<Exposure>{{1, 100}, {1, 100}, {1, 100}} << false << repeated;
        // The row expects 1/100 beside 10/1000 to keep the EXIF data and show no note.
        QTest::newRow("same time written two ways")
            << QList<Exposure>{{1, 100}, {10, 1000}} << true << QString();
        // Time 0/0 leaves the middle image without exposure data.
        QTest::newRow("one without time") << QList<Exposure>{{1, 400}, {0, 0}, {1, 25}} << false << missing;
    }
    void exposureData() {
        QFETCH(QList<Exposure>, exposures);
        QFETCH(bool, hasExif);
        QFETCH(QString, note);
        QStringList paths;
        for (int k = 0; k < exposures.size(); ++k)
            paths << writeJpeg(file(QStringLiteral("e%1.jpg").arg(k)), 24, 16, 3, exposures[k]);
        frmLoadLDR dlg;
        ScriptedMessageBoxes boxes;
        browseAndOk(dlg, paths);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(!dlg.Annul);
        QVERIFY(!dlg.isFormLoaded());
        QCOMPARE(dlg.hasExif, hasExif);
        QCOMPARE(dlg.Kmax, int16_t(exposures.size()));
        // loadFromFile is 1 for a bracket of files and 0 for one of windows, as openWindowsBracket
        // checks.
        QCOMPARE(dlg.loadFromFile, int16_t(1));
        QCOMPARE(*dlg.pInputPaths, paths);
        QCOMPARE(dlg.iMax, 24);
        QCOMPARE(dlg.jMax, 16);
        QCOMPARE(dlg.spp, int16_t(3));
        QCOMPARE(dlg.bps, int16_t(8));
        // pInputExif holds seven floats per image. Slot 1 of the first image is its time's
        // denominator: 400 for "three times".
        QCOMPARE(dlg.pInputExif.size(), size_t(7 * exposures.size()));
        QCOMPARE(dlg.pInputExif[1], float(exposures[0].d));
        if (!note.isEmpty()) {
            QCOMPARE(dlg.lblNote->text(), note);
            // A note is shown at 9 points, and the dialog grows past its short height of 216.
            QCOMPARE(dlg.lblNote->font().pointSize(), 9);
            QVERIFY(dlg.height() > 216);  // back to its full height
        }
    }

    // Files are what their extensions say in any case of their letters:
    // each kind loads as in lower case, none is refused as unknown.
    void extensionsInMixedCaseLoad_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("JPEG") << QStringList{"a.Jpg", "b.jPEG", "c.jpE"};
        QTest::newRow("TIFF") << QStringList{"a.Tif", "b.tIFF"};
        QTest::newRow("PSD") << QStringList{"a.Psd", "b.pSD"};
    }
    void extensionsInMixedCaseLoad() {
        QFETCH(QStringList, names);
        QStringList paths;
        int k = 0;
        for (const QString& name : names) {
            const QString path = file(name);
            // The kind is chosen from the name. One ending in d is a PSD (a.Psd, b.pSD), one
            // containing ".t" is a TIFF, and any other is a JPEG, for example c.jpE.
            if (name.endsWith("d", Qt::CaseInsensitive))
                writePsd(path, 24, 16, 3);
            else if (name.contains(".t", Qt::CaseInsensitive))
                writeTiff(path, 24, 16, 8);
            else
                writeJpeg(path, 24, 16, 3, {1, 100 << k, 8, 100});
            paths << path;
            ++k;
        }
        // The flag is cleared for this test only; init sets it to 1 again before the next one.
        Module1::TifAsRawFlag = 0;
        frmLoadLDR dlg;
        ScriptedMessageBoxes boxes;
        browseAndOk(dlg, paths);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
        QVERIFY(!dlg.Annul);
        QCOMPARE(dlg.Kmax, int16_t(names.size()));
        QCOMPARE(*dlg.pInputPaths, paths);
        QCOMPARE(dlg.iMax, 24);
        QCOMPARE(dlg.bps, int16_t(8));
    }

    // Names typed together in the loader's open dialog each join the
    // bracket, whether its filter lists them or not, whether they carry a
    // folder (this one or another) or are hidden, and are examined there:
    // one that is no image is refused naming why; a missing one the dialog
    // refuses itself. %here% and %other% stand for the dialog's folder and
    // another one.
    void typedNamesAreEachExamined_data() {
        // Rows 1, 2 and 3 are used, for all image formats, JPEG and TIFF, as the row names say.
        QTest::addColumn<int>("row");  // of the dialog's type list
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("refused");  // the name the dialog's own box names
        auto refusal = [](const QString& name, const QString& reason) {
            return "Konnte die Datei nicht öffnen." + name + "\r\n\r\n" + name + ": " + reason;
        };
        // The typed names are each quoted and separated by single spaces.
        QTest::newRow("JPEG, all photographs") << 2 << R"("x.Jpg" "a.jpeg" "b.JPEG")" << QString() << "";
        QTest::newRow("TIFF, all photographs") << 3 << R"("x.Jpg" "a.jpeg" "b.JPEG")" << QString() << "";
        QTest::newRow("Alle Bildformate, a large-document PSD among them")
            << 1 << R"("x.Jpg" "a.jpeg" "q.PSB")"
            << refusal("q.PSB", "Diese Art von Bilddatei wird nicht unterstützt.") << "";
        QTest::newRow("one with its own folder, one from another, a hidden one")
            << 1 << R"("%here%/x.Jpg" "%other%/a.jpeg" ".versteckt.jpg")" << QString() << "";
        QTest::newRow("one from another folder, one without an image extension")
            << 1 << R"("x.Jpg" "%other%/a.jpeg" "noext")"
            << refusal("noext",
                       "Der Dateiname endet nicht auf die Endung eines Bildformats (wie .jpg oder .tif).")
            << "";
        // nope.jpg is never written, so the file dialog itself refuses it.
        QTest::newRow("JPEG, one from another folder, a missing one")
            << 2 << R"("x.Jpg" "%other%/a.jpeg" "nope.jpg")" << QString() << "nope.jpg";
    }
    void typedNamesAreEachExamined() {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(QString, refused);
        // Each row gets two fresh folders of its own.
        vmtest::TemporaryFolder folder, other;
        int k = 0;
        // k counts on so that every file has its own time, from 1/100 up to 1/3200 for other's
        // a.jpeg. noext is a real JPEG without an extension.
        for (const char* name : {"x.Jpg", "a.jpeg", "b.JPEG", ".versteckt.jpg", "noext"})
            writeJpeg(folder.filePath(name), 24, 16, 3, {1, 100 << k++, 8, 100});
        writeJpeg(other.filePath("a.jpeg"), 24, 16, 3, {1, 100 << k++, 8, 100});
        // q.PSB is an empty file.
        QVERIFY(vmtest::writeFixture(folder.filePath("q.PSB"), {}));
        // LastUsedFolder is set so that the dialog opens in folder.
        Module1::LastUsedFolder = folder.path();
        typed.replace("%here%", folder.path()).replace("%other%", other.path());
        frmLoadLDR dlg;
        ScriptedMessageBoxes boxes;
        // The typed string is entered into the loader's file dialog with the given type row
        // chosen.
        TypingFileDialogs dialogs(typed, row);
        dlg.show();
        dlg.opt2Load->click();
        const QString before = QDir::currentPath();
        dlg.btnLoad_Click();
        QDir::setCurrent(before);  // the dialog leaves it at the folder of the choice
        // After a refusal by the dialog nothing is accepted, its message starts with the refused
        // name and a newline, and the list stays empty.
        if (!refused.isEmpty()) {
            QVERIFY(!dialogs.accepted);
            QCOMPARE(dialogs.refusals.size(), 1);
            QVERIFY2(dialogs.refusals[0].startsWith(refused + '\n'), qPrintable(dialogs.refusals[0]));
            QVERIFY(dlg.txtImages->toPlainText().isEmpty());
            return;
        }
        QVERIFY(dialogs.accepted);
        QStringList names;
        // Splitting on quotes yields the names and the single spaces between them. The spaces are
        // dropped and only file names are kept: "%here%/x.Jpg" lists as x.Jpg.
        for (const QString& name : typed.split(u'"', Qt::SkipEmptyParts))
            if (name != " ") names << QFileInfo(name).fileName();
        QCOMPARE(dlg.txtImages->toPlainText(), names.join(u'\n') + u'\n');
        dlg.btnOK_Click();
        if (box.isEmpty()) {
            QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
            QVERIFY(!dlg.Annul);
            // All three typed names joined the bracket.
            QCOMPARE(dlg.Kmax, int16_t(3));
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, box);
            QVERIFY(dlg.Annul);
        }
    }

    // Open windows: the window option, their profiles and common EXIF data.
    void openWindowsBracket() {
        // The two EXIF arrays differ only in time; the other 34 slots are zero.
        std::array<int32_t, 40> e1{}, e2{};
        e1 = {1, 100, 8, 1, 0, 100};
        e2 = {1, 25, 8, 1, 0, 100};
        // The unique_ptrs delete both windows when the test ends. The part of the caption after
        // '|' is not listed.
        std::unique_ptr<Form1> a(openWindow("dark.jpg|x", 30, 20, 100, e1));
        // The profile lengths differ (100 and 120), which is why the bracket's iccLength is 0.
        std::unique_ptr<Form1> b(openWindow("bright.jpg", 30, 20, 120, e2));
        frmLoadLDR dlg;
        dlg.show();
        // With windows open, the window option is preselected and Durchsuchen is disabled.
        QVERIFY(dlg.opt1FromOpened->isChecked());
        QVERIFY(!dlg.btnLoad->isEnabled());
        QCOMPARE(dlg.txtImages->toPlainText(), QStringLiteral("dark.jpg\nbright.jpg\n"));
        QVERIFY(dlg.lblNote->text().startsWith("Hinweis: Wenn Sie mit großen Dateien arbeiten"));
        dlg.btnOK_Click();
        QVERIFY(!dlg.Annul);
        QCOMPARE(dlg.loadFromFile, int16_t(0));
        QCOMPARE(dlg.Kmax, int16_t(2));
        QCOMPARE(*dlg.pInputPaths, (QStringList{"dark.jpg", "bright.jpg"}));
        QCOMPARE(dlg.iccLength, 0);
        QVERIFY(dlg.hasExif);
        QCOMPARE(dlg.exif[VM_EXIF_EXPTIME_DEN], 0);  // the times differ
        QCOMPARE(dlg.exif[VM_EXIF_FNUMBER_NUM], 8);
        // f-number and ISO are the same in both windows, so they are kept.
        QCOMPARE(dlg.exif[VM_EXIF_ISO], 100);

        // Browsing files and then going back to the window option takes the windows.
        dlg.show();
        ScriptedFileDialogs dialogs;
        dialogs.choose({writeJpeg(file("w1.jpg"), 10, 10), writeJpeg(file("w2.jpg"), 10, 10),
                        writeJpeg(file("w3.jpg"), 10, 10)});
        // Three files are browsed, but going back to the window option takes the two 30-pixel-wide
        // windows, as Kmax and iMax show.
        dlg.opt2Load->click();
        dlg.btnLoad_Click();
        dlg.opt1FromOpened->click();
        dlg.btnOK_Click();
        QVERIFY(!dlg.Annul);
        QCOMPARE(dlg.Kmax, int16_t(2));
        QCOMPARE(dlg.iMax, 30);
    }

    // A RAW bracket then a JPEG bracket: the second is no RAW bracket.
    void rawFlagFollowsTheLastOk() {
        // The RAW file comes from the folder named by VM_TEST_DATA and is chosen twice.
        const QString dng = qEnvironmentVariable("VM_TEST_DATA") + "/raw/colorchart.dng";
        frmLoadLDR dlg;
        ScriptedMessageBoxes boxes;
        browseAndOk(dlg, {dng, dng});
        QVERIFY(!dlg.Annul);
        QVERIFY(dlg.isRaw);
        QCOMPARE(dlg.bps, int16_t(16));
        QCOMPARE(dlg.spp, int16_t(3));
        // The RAW bracket carries the profile whose positive length extract_profile reports.
        QCOMPARE(dlg.iccLength, extract_profile(1, nullptr, 0));
        QVERIFY(dlg.iccLength > 0);
        QVERIFY(!dlg.hasExif);  // the same file twice repeats its exposure data

        // The same dialog is reused, and its OK clears isRaw for the JPEG bracket.
        browseAndOk(dlg, {writeJpeg(file("j1.jpg"), 12, 12, 3, {1, 50}),
                          writeJpeg(file("j2.jpg"), 12, 12, 3, {1, 5})});
        QVERIFY(!dlg.Annul);
        QVERIFY(!dlg.isRaw);
        QVERIFY(boxes.shown.isEmpty());
    }

    // Extra PSD channels are not merged: such a PSD counts three samples.
    void psdWithFiveChannels() {
        frmLoadLDR dlg;
        ScriptedMessageBoxes boxes;
        // The five-channel PSD and the four-channel PSD both count three samples, so they load
        // together without a box.
        browseAndOk(dlg, {writePsd(file("p1.psd"), 16, 8, 5), writePsd(file("p2.psd"), 16, 8, 4)});
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(!dlg.Annul);
        QCOMPARE(dlg.spp, int16_t(3));
    }

    // Shortened for want of open windows, then opened again with two.
    void secondLoadStartsAfresh() {
        frmLoadLDR dlg;
        dlg.show();
        // The short layout of 216 comes from having no windows open; Cancel then unloads the
        // dialog.
        QCOMPARE(dlg.height(), 216);
        dlg.btnCancel_Click();
        std::unique_ptr<Form1> a(openWindow("a.jpg", 10, 10, 0, {}));
        std::unique_ptr<Form1> b(openWindow("b.jpg", 10, 10, 0, {}));
        // Showing it again, now with two windows open, lays it out anew: full height, with the
        // window option visible and checked.
        dlg.show();
        QVERIFY(dlg.height() > 216);
        QVERIFY(!dlg.opt1FromOpened->isHidden());
        QVERIFY(dlg.opt1FromOpened->isChecked());
        QVERIFY(dlg.txtImages->isEnabled());
    }

    void closeBoxLeavesAnnul() {
        frmLoadLDR dlg;
        dlg.show();
        // The close box ends the dialog just as Cancel does.
        dlg.close();
        QVERIFY(dlg.Annul);
        QVERIFY(!dlg.isFormLoaded());
    }
};

// QTEST_MAIN supplies a main with a QApplication that runs each private slot. The .moc include is
// needed because Q_OBJECT appears in this .cpp.
QTEST_MAIN(BracketLoaderTest)
#include "bracket_loader_test.moc"
