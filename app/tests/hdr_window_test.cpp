// The HDR image window: its readers, the fitted display, exposure steps,
// the pointer event, the crop, its own Save As and the close question.
#include <tiffio.h>

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>
#include <array>
#include <cerrno>
#include <memory>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric25Lib3.h"
#include "documents/frmHDRI.h"
#include "fixture_files.h"
#include "frame/fit_box.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hdr_test_files.h"
#include "image_files_double.h"
#include "platform/forms.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "shown_picture.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "test_failure.h"
#include "tiff_fixtures.h"
#include "vmexr.h"
#include "vmtf.h"
#include "whole_picture_watch.h"

using vm::platform::MsgAnswer;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// The whole text the float TIFF save warning must show, compared character for character by
// savesExrAndFloatTiff, so its \r\n breaks and spelling have to match the window's text exactly.
const QString kFloatTiffWarning = QStringLiteral(
    "Sie sind im Begriff das HDR Bild als Floating Point TIFF zu speichern. Beachten Sie bitte, \r\n"
    "dass dieses Dateiformat sehr grosse Dateien erzuegt. Solange Sie nicht wirklich auf Floating Point "
    "TIFFs angewiesen sind, \r\n"
    "empfehlen wir die Speicherung im Radiance RGBE oder OpenEXR Format.\r\n\r\n"
    "Sind Sie sicher, dass Sie als Floating Point TIFF abspeichern wollen?");

// Paths go to the C readers and writers as bytes in the local 8-bit encoding; every call into the
// image libraries in this file passes a path through here.
QByteArray local(const QString& s) {
    return s.toLocal8Bit();
}

// A Radiance file of the test pattern with camera data.
QString writeRadiance(const QString& path, int32_t w, int32_t h) {
    // Forty camera-data slots, all zero except an exposure time of 1/125 and ISO 200, which
    // savesInEveryHdrFormatAndReopens later reads back from the saved copy.
    std::array<int32_t, 40> exif{};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = 125;
    exif[VM_EXIF_ISO] = 200;
    const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(w, h);
    // Cleared first so that failedToWrite reports the error number left by this write and not one
    // from an earlier call.
    errno = 0;
    // A result of zero or less counts as a failed write; the empty path returned then makes the
    // callers' checks fail.
    if (vm_io_rgbe_write(local(path).constData(), w, h, exif.data(), 0, rgbe.data()) <= 0) {
        vmtest::failedToWrite(path, errno);
        return {};
    }
    return path;
}

// Opens a Radiance file as File > Open does; none, and the test fails,
// when it cannot be read (the caller stops on it).
std::unique_ptr<frmHDRI> openRadiance(const QString& path) {
    // rgbe_dim fills the primaries and the info slots; slots 0 and 1 are the width and height that
    // OpenHDR gets, as File > Open would pass them.
    float primaries[13] = {};
    int32_t info[VM_INFO_SLOTS] = {};
    if (rgbe_dim(local(path).constData(), primaries, info) < 0) {
        vmtest::failTest(("cannot read the Radiance file '" + path + "'").toStdString(), __FILE__, __LINE__);
        return nullptr;
    }
    auto window = std::make_unique<frmHDRI>();
    window->OpenHDR(path, info[0], info[1], info[2], primaries);
    return window;
}

// Decodes a Radiance file into the RgbeImage layout that makeRgbe builds, so the result can be
// compared byte for byte with it; any failing step gives an empty vector, and w and h are set only
// once the header was read.
std::vector<uint8_t> readRadiance(const QString& path, int32_t& w, int32_t& h) {
    float primaries[13] = {};
    int32_t info[VM_INFO_SLOTS] = {};
    if (rgbe_dim(local(path).constData(), primaries, info) < 0) return {};
    w = info[0];
    h = info[1];
    // Four bytes per pixel: each row holds w red mantissas, then w green, w blue and w exponents,
    // as channel() indexes them.
    std::vector<uint8_t> rgbe(size_t(w) * h * 4);
    if (decomp_rle(local(path).constData(), info, rgbe.data()) < 0) return {};
    return rgbe;
}

// Every channel of two RgbeImages agrees within a relative tolerance.
bool sameRadiance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t w, int32_t h,
                  double tolerance) {
    // Values are compared through channel(), so two encodings of nearly the same number (a
    // different mantissa and exponent) still agree, while a byte-for-byte comparison would not.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double va = hdrtest::channel(a, w, x, y, c), vb = hdrtest::channel(b, w, x, y, c);
                // The allowed difference is relative to the first image's value, with a floor of
                // 1e-6 so that the black pixel, zero in both, passes; for va = 0.5 and tolerance
                // 0.01 up to 0.005 may differ.
                if (std::fabs(va - vb) > tolerance * std::max(std::fabs(va), 1e-6)) return false;
            }
    return true;
}

// A float TIFF as other programs write it: LZW-compressed strips of a few rows.
bool writeCompressedFloatTiff(const QString& path, int32_t w, int32_t h) {
    // The fixture helpers open and close the file so that a failure in either step makes this
    // function return false.
    const std::string file = local(path).toStdString();
    TIFF* tif = vmtest::openTiffFixture(file);
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Three rows per strip: the 10-row image of compressedFloatTiffIsReadThroughTheTiffLibrary
    // becomes strips of 3, 3, 3 and 1 rows, so the reader has to handle a short last strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3);
    // One interleaved RGB row of 32-bit floats, refilled for each scanline.
    std::vector<float> row(size_t(3) * w);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = float(0.25 * (x + 1) + 0.5 * y + c);
        TIFFWriteScanline(tif, row.data(), y);
    }
    return vmtest::closeTiffFixture(tif, file);
}

// The RAW library as it is, with the probe's exposure time removed and the
// conversion's record kept.
class RawWithoutExposure : public RecordingImageFiles {
public:
    // The info slots exactly as raw_convert received them, recorded before the real conversion
    // runs.
    std::vector<int32_t> converted;
    int32_t get_raw_info(const QString& path, float* options, int32_t* info) override {
        // The real probe fills info first; only afterwards is the VM_INFO_COMPRESSION slot zeroed,
        // so the window sees the file's other values unchanged.
        const int32_t r = ImageFileLibraries::get_raw_info(path, options, info);
        info[VM_INFO_COMPRESSION] = 0;
        return r;
    }
    int32_t raw_convert(const QString& path, int32_t mode, int32_t space, int32_t wb, int32_t* info,
                        void* out) override {
        // The copy is taken on entry, so the record shows what the window asked for, not what the
        // conversion later wrote back into info.
        converted.assign(info, info + VM_INFO_SLOTS);
        return ImageFileLibraries::raw_convert(path, mode, space, wb, info, out);
    }
};

}  // namespace

class HdrWindowTest : public QObject {
    Q_OBJECT

private:
    // A temporary folder for the whole test object; every file a test writes goes into it through
    // path().
    vmtest::TemporaryFolder dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // QtTest runs this before each test function: no settings file and no last folder, so the
    // defaults checked later (valTemperature 0, the suggested save folder) do not depend on
    // earlier tests.
    void init() {
        QFile::remove(RegistrySetting::SettingsFilePath());
        Module1::LastUsedFolder.clear();
    }

    // The window is built directly rather than in the main window's MDI area, and the test checks
    // everything the reader leaves behind.
    void radianceOpensIntoAWindow() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        const QString file = writeRadiance(path("szene.hdr"), 64, 40);
        auto window = openRadiance(file);
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(0));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(window->iMax, 64);
        QCOMPARE(window->jMax, 40);
        QCOMPARE(window->spp, int16_t(3));
        QCOMPARE(window->bps, int16_t(32));
        // Three bytes per pixel padded to a multiple of four: 4 * ((3 * 64 + 3) / 4) = 4 * 48 =
        // 192, here with no padding needed.
        QCOMPARE(window->rowStride, 192);
        QCOMPARE(window->windowTitle(), QStringLiteral("szene.hdr"));
        QVERIFY(window->DejaSauve);
        QCOMPARE(window->exposureLevel, 1.0f);
        // The decoded bytes equal the pattern written, so the Radiance write and read round trip
        // is lossless.
        QVERIFY(window->pDecompData == hdrtest::makeRgbe(64, 40));
        QCOMPARE(window->pHisto32.size(), size_t(513));
        float stats[3] = {};
        hdrMinMax(64, 40, window->pDecompData.data(), stats);
        // The mean and minimum equal a fresh hdrMinMax over the kept data, so the window measured
        // exactly the bytes it holds.
        QCOMPARE(window->pixMoy, stats[2]);
        QCOMPARE(window->pixMin, stats[0]);
        QCOMPARE(window->colorMatrix.at(0), 0.0f);
        // The 8-bit rendering has rowStride * height = 192 * 40 = 7680 bytes.
        QCOMPARE(window->ResImage.size(), size_t(192 * 40));
        QCOMPARE(window->wImage, 64);  // fits the box: drawn 1:1
        QCOMPARE(window->displayScale(), 1.0f);
        QCOMPARE(window->iccProfile.size(), size_t(1));
        QVERIFY(vm::platform::FormRegistry::instance().isLoaded(window.get()));
    }

    // With the 853 x 683 box: an image that fits stays as it is; otherwise its longer side, or the
    // height when both are equal, takes the box's matching side and the other side scales. 6000 x
    // 4000 gives 4000 * 853 / 6000 = 568.7, shown as 569.
    void fitBoxFollowsTheLongerSide_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("fits") << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("6000x4000") << QSize(6000, 4000) << QSize(853, 569);
        // Width is the longer side, so the width becomes 853 and the height 1900 * 853 / 2000 =
        // 810.35, shown as 810, even though that exceeds the box height of 683.
        QTest::newRow("2000x1900 taller than the box") << QSize(2000, 1900) << QSize(853, 810);
        QTest::newRow("square by height") << QSize(1000, 1000) << QSize(683, 683);
        // 700 exceeds the box height, so the image is refitted by its longer side, the width: 800
        // grows to 853 and the height to 700 * 853 / 800 = 746.4, shown as 746.
        QTest::newRow("narrow but tall, enlarged") << QSize(800, 700) << QSize(853, 746);
    }
    void fitBoxFollowsTheLongerSide() {
        QFETCH(QSize, image);
        QFETCH(QSize, shown);
        FixedScreen screen({1280, 1024});
        // Both boxes used in these tests are two thirds of the screen side, rounded: 1280 x 1024
        // gives 853 x 683, and 300 x 240 gives 200 x 160.
        QCOMPARE(Module2::FitBox(), QSize(853, 683));
        QCOMPARE(Module2::FittedSize(image.width(), image.height(), Module2::FitBox()), shown);
    }

    void largeImageIsDrawnFitted() {
        // The 600 x 400 image is wider than it is tall, so its width takes the box width of 200
        // and its height becomes 400 * 200 / 600 = 133.3, shown as 133; the scale is 600 / 200 =
        // 3.
        FixedScreen screen({300, 240});  // box 200 x 160
        ScriptedMessageBoxes boxes;
        auto window = openRadiance(writeRadiance(path("gross.hdr"), 600, 400));
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(0));
        QCOMPARE(window->wImage, 200);
        QCOMPARE(window->hImage, 133);
        QCOMPARE(window->displayScale(), 3.0f);
        QCOMPARE(window->Picture1->size(), QSize(200, 133));
    }

    void exposureStepsFromTheExamples() {
        FixedScreen screen({1280, 1024});
        auto window = openRadiance(writeRadiance(path("belichtung.hdr"), 32, 24));
        QVERIFY(window);
        const int32_t w = window->wImage, h = window->hImage;
        // Three halvings take the exposure from 1 to 0.5, 0.25 and then 0.125; the doubling below
        // brings it back to 0.25.
        for (int i = 0; i < 3; ++i) window->HdrRep(window->exposureLevel * 0.5f, w, h);
        QCOMPARE(window->exposureLevel, 0.125f);
        window->HdrRep(window->exposureLevel * 2.0f, w, h);
        QCOMPARE(window->exposureLevel, 0.25f);
        // The window shows the new exposure; the full-size rendering stays
        // that of the last full redraw.
        const int32_t stride = 4 * ((3 * w + 3) / 4);
        std::vector<uint8_t> shown(size_t(stride) * h);
        // The expected picture is rendered at the displayed size with the mean scaled by the
        // current exposure; the stride is padded as rowStride is, 96 bytes for 32 pixels.
        hdr_rep8(32, 24, w, h, stride, window->pixMoy * 0.25f, window->pDecompData.data(), shown.data());
        // The bytes are read as BGR888, matching the order in which hdr_rep8 writes each pixel as
        // this comparison reads them.
        QVERIFY(shownPicture(*window->Picture1) ==
                QImage(shown.data(), w, h, stride, QImage::Format_BGR888).convertToFormat(QImage::Format_RGB32));
        std::vector<uint8_t> opened(size_t(window->rowStride) * 24);
        // ResImage still equals a rendering at the plain mean, the exposure of the full redraw
        // done on opening, so HdrRep changes only the displayed picture.
        rgbe_rep(32, 24, window->rowStride, window->pixMoy, window->pDecompData.data(), opened.data());
        QVERIFY(window->ResImage == opened);
        QCOMPARE(window->wImage, w);
    }

    void pointerMovesRaiseCoordChange() {
        FixedScreen screen({300, 240});
        auto window = openRadiance(writeRadiance(path("zeiger.hdr"), 600, 400));
        QVERIFY(window);
        QSignalSpy spy(window.get(), &frmHDRI::CoordChange);
        QVERIFY(window->Picture1->hasMouseTracking());
        // A move with no buttons pressed; this event reaches the handler only through mouse
        // tracking, which the line above checks.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 7), window->Picture1->mapToGlobal(QPointF(10, 7)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->Picture1, &move);
        QCOMPARE(spy.count(), 1);
        // Picture position times the display scale of 3: (10, 7) on screen reports image
        // coordinates (30, 21).
        QCOMPARE(spy.at(0).at(0).toFloat(), 30.0f);
        QCOMPARE(spy.at(0).at(1).toFloat(), 21.0f);
    }

    void cropKeepsThePartInsideTheImage() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        auto window = openRadiance(writeRadiance(path("crop.hdr"), 40, 30));
        QVERIFY(window);
        window->cropImage();
        // Cropping before any rectangle is drawn only shows one message and leaves the image as it
        // is.
        QCOMPARE(boxes.shown.size(), 1);  // no rectangle yet
        QVERIFY(boxes.shown.at(0).text.startsWith(QStringLiteral("Bitte wählen Sie zuerst")));
        // Drawn 1:1 on this screen, so these picture positions are image positions: the rectangle
        // runs from (30, 20) to (55, 45).
        window->Picture1_MouseDown(1, 2, 30, 20);
        window->Picture1_MouseMove(1, 2, 55, 45);  // past the right and bottom edges
        window->Picture1_MouseUp(1, 2, 55, 45);
        const std::vector<uint8_t> before = window->pDecompData;
        window->cropImage();
        // The rectangle is clipped to the 40 x 30 image: 40 - 30 = 10 columns and 30 - 20 = 10
        // rows remain.
        QCOMPARE(window->iMax, 10);
        QCOMPARE(window->jMax, 10);
        QCOMPARE(window->pDecompData.size(), size_t(10 * 10 * 4));
        // The crop's first pixel is the image's old pixel (30, 20), checked on the green channel.
        QCOMPARE(hdrtest::channel(window->pDecompData, 10, 0, 0, 1), hdrtest::channel(before, 40, 30, 20, 1));
        QVERIFY(!window->DejaSauve);  // a crop is a change to save
    }

    void unreadableFilesLeaveNoWindow() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        const QString file = writeRadiance(path("kaputt.hdr"), 20, 10);
        auto window = std::make_unique<frmHDRI>();
        const float primaries[13] = {};
        // The file holds a 20 x 10 image while 21 is passed as the width, so the reader finds data
        // that do not match the size it was given.
        window->OpenHDR(file, 21, 10, int32_t(QFile(file).size()), primaries);  // size line differs
        QCOMPARE(window->isResult, int16_t(-1));
        QVERIFY(window->DejaSauve);
        // After a failed read the window is not registered as loaded, and no window is left for
        // the user.
        QVERIFY(!vm::platform::FormRegistry::instance().isLoaded(window.get()));
        QCOMPARE(boxes.shown.size(), 1);
        const QString damaged = QStringLiteral("Die Bilddaten sind unvollständig oder beschädigt.");
        QCOMPARE(boxes.shown.at(0).text, "Error found on Open HDR.\r\n\r\nkaputt.hdr: " + damaged);
        QCOMPARE(boxes.shown.at(0).title, QStringLiteral("Velumetric Error"));

        const QString junk = path("kaputt.tif");
        // Eleven bytes: a TIFF-like start followed by junk. The same file then goes to the TIFF
        // reader and to the OpenEXR reader, and each reports the same reason after its own
        // heading.
        QVERIFY(vmtest::writeFixture(junk, QByteArray("II*\0garbage", 11)));
        auto tiff = std::make_unique<frmHDRI>();
        tiff->OpenFTIF(junk, 8, 8);
        QCOMPARE(tiff->isResult, int16_t(-1));
        const QString damagedOrUnknown =
            QStringLiteral("Die Datei ist beschädigt, oder ihr Format wird nicht unterstützt.");
        QCOMPARE(boxes.shown.last().text,
                 "Error found on Opening Floating Point TIFF file kaputt.tif\r\n\r\nkaputt.tif: " +
                     damagedOrUnknown);

        auto exr = std::make_unique<frmHDRI>();
        exr->OpenEXR(junk, 8, 8);
        QCOMPARE(exr->isResult, int16_t(-1));
        QCOMPARE(boxes.shown.last().text,
                 "Error found on opening OpenEXR file.\r\n\r\nkaputt.tif: " + damagedOrUnknown);

        // A size no buffer can hold is named as such, and one no image has.
        auto huge = std::make_unique<frmHDRI>();
        // 70000 * 70000 pixels at 4 bytes each is 19,600,000,000 bytes; the message names memory
        // as the reason.
        huge->OpenHDR(file, 70000, 70000, int32_t(QFile(file).size()), primaries);
        QCOMPARE(huge->isResult, int16_t(-1));
        QCOMPARE(boxes.shown.last().text, QStringLiteral("Error found on Open HDR.\r\n\r\nkaputt.hdr: Das "
                                                         "Bild ist zu groß für den Arbeitsspeicher dieses "
                                                         "Rechners."));
        auto empty = std::make_unique<frmHDRI>();
        // A width of 0 is rejected as an invalid header size before anything is decoded.
        empty->OpenEXR(file, 0, 10);
        QCOMPARE(empty->isResult, int16_t(-1));
        QCOMPARE(boxes.shown.last().text, QStringLiteral("Error found on opening OpenEXR file.\r\n\r\n"
                                                         "kaputt.hdr: Die Bildgröße im Dateikopf ist "
                                                         "ungültig."));
    }

    // The user opens a dialog as the file begins to be read, and keeps it
    // open: each reader decodes, counts and draws its image while the
    // dialog is still open. The window gets its image and picture once,
    // together and whole: the picture it holds from then on is the final one.
    void readersGoOnWhileADialogIsOpen_data() {
        // One row per reader; each file holds the same 300 x 200 pattern, so one reference serves
        // all three.
        QTest::addColumn<QString>("kind");
        QTest::newRow("Radiance") << "hdr";
        QTest::newRow("OpenEXR") << "exr";
        QTest::newRow("float TIFF") << "tif";
    }
    void readersGoOnWhileADialogIsOpen() {
        QFETCH(QString, kind);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(300, 200);
        const QString file = path("offen." + kind);
        if (kind == "hdr") QVERIFY(!writeRadiance(file, 300, 200).isEmpty());
        if (kind == "exr")
            QVERIFY(vmexr_save(local(file).constData(), 300, 200, 3, rgbe.data()) > 0 ||
                    vmtest::failedToWrite(file, errno));
        if (kind == "tif")
            QVERIFY(fp_save(local(file).constData(), 300, 200, rgbe.data()) > 0 ||
                    vmtest::failedToWrite(file, errno));
        auto window = std::make_unique<frmHDRI>();
        frmHDRI* w = window.get();
        vm::platform::testing::UserDialogAbove user(
            [w] { return w->isResult == 0 && !w->ResImage.empty() && w->avancement[0]->isHidden(); });
        // Watches what the window shows while it loads; fault() names any partial picture, and
        // handedOver() is the picture the window received.
        hdrtest::WholePictureWatch watch([w] { return w; });
        float primaries[13] = {};
        int32_t info[VM_INFO_SLOTS] = {};
        // Only the Radiance reader needs rgbe_dim's info and primaries; the other readers get just
        // the size.
        if (kind == "hdr") QVERIFY(rgbe_dim(local(file).constData(), primaries, info) >= 0);
        if (kind == "hdr") window->OpenHDR(file, 300, 200, info[2], primaries);
        if (kind == "exr") window->OpenEXR(file, 300, 200);
        if (kind == "tif") window->OpenFTIF(file, 300, 200);
        QVERIFY(user.heldWhileOpen());
        // A 1% tolerance, because the OpenEXR and float TIFF round trips re-encode each value.
        QVERIFY(sameRadiance(window->pDecompData, rgbe, 300, 200, 0.01));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY2(watch.fault().isEmpty(), qPrintable(watch.fault()));
        // 300 pixels give a stride of 4 * ((900 + 3) / 4) = 900 bytes, so the buffer is 900 * 200
        // bytes.
        std::vector<uint8_t> rendered(size_t(window->rowStride) * 200);
        rgbe_rep(300, 200, window->rowStride, window->pixMoy, window->pDecompData.data(), rendered.data());
        QVERIFY(window->ResImage == rendered);
        // The picture handed over equals the full-size rendering, so the window received the final
        // image and not an intermediate one.
        QVERIFY(watch.handedOver() == rendered);
    }

    void openExrAndFloatTiff() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        // The fixture comes from the folder named by VM_TEST_DATA; vmexr_dim supplies the size
        // just as the opener would.
        const QString exrFile = QString::fromLocal8Bit(qgetenv("VM_TEST_DATA")) + "/hdr/Desk_192.exr";
        int32_t info[VM_INFO_SLOTS] = {};
        QVERIFY(vmexr_dim(local(exrFile).constData(), info) >= 0);
        auto exr = std::make_unique<frmHDRI>();
        exr->OpenEXR(exrFile, info[0], info[1]);
        QCOMPARE(exr->isResult, int16_t(0));
        QCOMPARE(exr->iMax, info[0]);
        QCOMPARE(exr->windowTitle(), QStringLiteral("Desk_192.exr"));
        // The OpenEXR window holds two colour matrix entries, while a Radiance window's first
        // entry is 0.
        QCOMPARE(exr->colorMatrix.size(), size_t(2));

        const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(30, 20);
        const QString tif = path("fliess.tif");
        QVERIFY(fp_save(local(tif).constData(), 30, 20, rgbe.data()) > 0 ||
                vmtest::failedToWrite(tif, errno));
        int32_t tinfo[VM_INFO_SLOTS] = {};
        // The test expects infotif to return 32 for this file written by fp_save; its first two
        // info slots are the size passed to OpenFTIF.
        QCOMPARE(infotif(local(tif).constData(), 0, tinfo), 32);
        auto ftif = std::make_unique<frmHDRI>();
        ftif->OpenFTIF(tif, tinfo[0], tinfo[1]);
        QCOMPARE(ftif->isResult, int16_t(0));
        QVERIFY(sameRadiance(ftif->pDecompData, rgbe, 30, 20, 0.01));
        QVERIFY(boxes.shown.isEmpty());
    }

    void singleRawBecomesPseudoHdr() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        const QString raw = QString::fromLocal8Bit(qgetenv("VM_TEST_DATA")) + "/raw/colorchart.dng";
        // The first option is 1 and the other twelve are 0.
        float options[13] = {1.0f};
        int32_t info[VM_INFO_SLOTS] = {};
        QVERIFY(get_raw_info(local(raw).constData(), options, info) >= 0);
        auto window = std::make_unique<frmHDRI>();
        window->OpenRAW(raw, info[0], info[1]);
        QCOMPARE(window->isResult, int16_t(0));
        QVERIFY(boxes.shown.isEmpty());
        // init removed the settings file, so no white balance setting is stored and the window
        // keeps 0.
        QCOMPARE(window->valTemperature, 0);  // no settings: as shot
        QVERIFY(window->pixMax > 0);
        QVERIFY(window->DejaSauve);

        auto mismatch = std::make_unique<frmHDRI>();
        // A width one larger than the file's gives two boxes in turn: the mismatch with both
        // sizes, then the general open error.
        mismatch->OpenRAW(raw, info[0] + 1, info[1]);
        QCOMPARE(mismatch->isResult, int16_t(-1));
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.at(0).text, QStringLiteral("Dimension mismatch: %1x%2 versus %3x%4")
                                             .arg(info[0])
                                             .arg(info[1])
                                             .arg(info[0] + 1)
                                             .arg(info[1]));
        QCOMPARE(boxes.shown.at(1).text, QStringLiteral("Error found on Opening RAW.\r\n\r\ncolorchart.dng: "
                                                        "Die Bilddaten sind unvollständig oder beschädigt."));
    }

    void compressedFloatTiffIsReadThroughTheTiffLibrary() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        const QString tif = path("lzw.tif");
        QVERIFY(writeCompressedFloatTiff(tif, 20, 10));
        auto window = std::make_unique<frmHDRI>();
        window->OpenFTIF(tif, 20, 10);
        QCOMPARE(window->isResult, int16_t(0));
        // Samples rows 0, 3, 6 and 9, which covers the first row of every 3-row strip, and columns
        // 0, 7 and 14.
        for (int32_t y = 0; y < 10; y += 3)
            for (int32_t x = 0; x < 20; x += 7)
                for (int c = 0; c < 3; ++c) {
                    const double expected = 0.25 * (x + 1) + 0.5 * y + c;
                    // A 1% relative tolerance covers the rounding of each float to RGBE's 8-bit
                    // mantissa.
                    QVERIFY(std::fabs(hdrtest::channel(window->pDecompData, 20, x, y, c) - expected) <=
                            0.01 * expected);
                }
    }

    void rawWithoutExposureTimeIsTakenAtFactorOne() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        RawWithoutExposure files;
        const QString raw = QString::fromLocal8Bit(qgetenv("VM_TEST_DATA")) + "/raw/colorchart.dng";
        float options[13] = {1.0f};
        int32_t info[VM_INFO_SLOTS] = {};
        // Called on the object, so the probe's result already has the VM_INFO_COMPRESSION slot
        // zeroed, as OpenRAW will see it.
        QVERIFY(files.get_raw_info(raw, options, info) >= 0);
        // The stored default white balance of -1 reappears as valTemperature below.
        vmtest::storeSetting("General", "DefaultWhiteBalance", -1);
        auto window = std::make_unique<frmHDRI>();
        window->OpenRAW(raw, info[0], info[1]);
        QCOMPARE(window->isResult, int16_t(0));
        QVERIFY(window->pixMax > 0);  // not a black image
        QCOMPARE(window->valTemperature, -1);
        // The probe's resolution and exposure slots are no grey point or multipliers.
        for (int slot = 4; slot <= 8; ++slot) QCOMPARE(files.converted.at(slot), 0);
    }

    void savesInEveryHdrFormatAndReopens() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        auto window = openRadiance(writeRadiance(path("quelle.hdr"), 24, 16));
        QVERIFY(window);
        // openRadiance does not fill the window's camera data; this call does it as the real
        // opener would, so the saved file can carry ISO 200.
        extract_rgbe_exif(local(path("quelle.hdr")).constData(), window->exif.data());  // as the opener does
        window->DejaSauve = false;
        // The suggested file name is the title's first part without its extension: "quelle".
        window->setWindowTitle(QStringLiteral("quelle.hdr | 100% | "));

        // Radiance: the same pixels and camera data.
        dialogs.choose({path("a.hdr")}, 1);
        int16_t cancel = 0;
        // DejaSauve is false, so closing asks first; the close question with its default answer
        // leads into Save As.
        window->Form_Unload(cancel);
        QCOMPARE(cancel, int16_t(0));
        QCOMPARE(dialogs.saved.size(), 1);
        QCOMPARE(dialogs.saved.at(0).fileName, QStringLiteral("quelle"));
        QCOMPARE(dialogs.saved.at(0).filters.size(), 4);
        QCOMPARE(dialogs.saved.at(0).defaultSuffix, QStringLiteral("hdr"));
        QVERIFY(window->DejaSauve);
        // The folder of the saved file, with a trailing slash, becomes the last used folder.
        QCOMPARE(Module1::LastUsedFolder, dir_.path() + "/");
        int32_t w = 0, h = 0;
        QVERIFY(readRadiance(path("a.hdr"), w, h) == hdrtest::makeRgbe(24, 16));
        std::array<int32_t, 40> exif{};
        extract_rgbe_exif(local(path("a.hdr")).constData(), exif.data());
        QCOMPARE(exif[VM_EXIF_ISO], 200);
    }

    void savesExrAndFloatTiff_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("tolerance");
        // Entries 2 and 3 are the two OpenEXR compressions, read back within 0.2%; the float TIFF
        // is allowed 1%.
        QTest::newRow("OpenEXR ZIP") << 2 << "b.exr" << 0.002;
        QTest::newRow("OpenEXR PIZ") << 3 << "c.exr" << 0.002;
        QTest::newRow("float TIFF") << 4 << "d.tif" << 0.01;
    }
    void savesExrAndFloatTiff() {
        QFETCH(int, entry);
        QFETCH(QString, name);
        QFETCH(double, tolerance);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        auto window = openRadiance(writeRadiance(path("quelle2.hdr"), 24, 16));
        QVERIFY(window);
        window->DejaSauve = false;
        dialogs.choose({path(name)}, entry);
        int16_t cancel = 0;
        window->Form_Unload(cancel);
        QCOMPARE(cancel, int16_t(0));
        std::vector<uint8_t> back(24 * 16 * 4);
        float stats[3] = {};
        if (entry == 4) {
            // Box 0 is the question about saving before closing, box 1 the float TIFF warning.
            QCOMPARE(boxes.shown.size(), 2);
            QCOMPARE(boxes.shown.at(1).text, kFloatTiffWarning);
            QVERIFY(fp2rgbe(local(path(name)).constData(), 24, 16, stats, back.data()) > 0);
        } else {
            QVERIFY(vmexr_read(local(path(name)).constData(), stats, back.data(), 24, 16) > 0);
        }
        QVERIFY(sameRadiance(back, hdrtest::makeRgbe(24, 16), 24, 16, tolerance));
    }

    void floatTiffDeclinedWritesNothing() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        auto window = openRadiance(writeRadiance(path("nein.hdr"), 8, 8));
        QVERIFY(window);
        window->DejaSauve = false;
        // Answers are used in the order the boxes appear: first the close question, then the float
        // TIFF warning.
        boxes.answer(MsgAnswer::Yes);  // save before closing
        boxes.answer(MsgAnswer::No);   // no float TIFF
        dialogs.choose({path("nein.tif")}, 4);
        int16_t cancel = 0;
        window->Form_Unload(cancel);
        // Declining the warning writes nothing and cancels the close, so the window and its
        // unsaved state remain.
        QCOMPARE(cancel, int16_t(1));  // nothing saved: the window stays
        QVERIFY(!QFile::exists(path("nein.tif")));
        QVERIFY(!window->DejaSauve);
    }

    void closingAnUnsavedImageAsks() {
        FixedScreen screen({1280, 1024});
        // Each box notes whether the window's status showed while it was up.
        struct StatusAtBoxes : ScriptedMessageBoxes {
            frmHDRI* window = nullptr;
            QList<bool> statusShown;
            MsgAnswer show(QWidget* owner, const QString& text, const QString& title,
                           vm::platform::MsgIcon icon, vm::platform::MsgButtons buttons) override {
                // Records, when each box appears, whether the window's first progress display is
                // visible; this is false while window is still unset.
                statusShown << (window && !window->avancement[0]->isHidden());
                return ScriptedMessageBoxes::show(owner, text, title, icon, buttons);
            }
        } boxes;
        ScriptedFileDialogs dialogs;
        auto window = openRadiance(writeRadiance(path("frage.hdr"), 8, 8));
        QVERIFY(window);
        int16_t cancel = 0;
        // A window just read from a file counts as saved, so it closes without asking.
        window->Form_Unload(cancel);  // opened from a file: saved, no question
        QVERIFY(boxes.shown.isEmpty());

        // Assigning a new window destroys the first one.
        window = openRadiance(writeRadiance(path("frage2.hdr"), 8, 8));
        QVERIFY(window);
        boxes.window = window.get();
        window->DejaSauve = false;
        boxes.answer(MsgAnswer::Cancel);
        cancel = 0;
        window->Form_Unload(cancel);
        QCOMPARE(boxes.shown.last().text, QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\nfrage2.hdr"));
        QCOMPARE(boxes.shown.last().buttons, vm::platform::MsgButtons::YesNoCancel);
        QCOMPARE(cancel, int16_t(1));

        boxes.answer(MsgAnswer::Yes);
        // Yes leads to Save As, and cancelling that dialog keeps both the window and its image.
        dialogs.cancel();
        cancel = 0;
        window->Form_Unload(cancel);  // the save dialog cancelled: the image is kept
        QCOMPARE(cancel, int16_t(1));
        QVERIFY(!window->pDecompData.empty());

        boxes.answer(MsgAnswer::Yes);
        // The folder does not exist, so the write fails and the message names the missing target
        // folder.
        dialogs.choose({dir_.path() + "/gibt/es/nicht.hdr"}, 1);
        cancel = 0;
        window->Form_Unload(cancel);  // the write failed: reported with its reason, the image is kept
        QCOMPARE(cancel, int16_t(1));
        // The status must already be hidden when the failure box appears.
        QVERIFY2(!boxes.statusShown.last(), "the status of the write must go before its failure is told");
        QCOMPARE(boxes.shown.last().text, "Error found on Saving HDR Image File.\r\n\r\n" + dir_.path() +
                                              "/gibt/es/nicht.hdr: Zielordner nicht vorhanden");
        QVERIFY(!window->DejaSauve);

        boxes.answer(MsgAnswer::No);
        cancel = 0;
        window->Form_Unload(cancel);
        QCOMPARE(cancel, int16_t(0));
        // Answering No closes without saving and frees the image data.
        QVERIFY(window->pDecompData.empty());
    }

    void toneMappedTiffCarriesTheLastSettings() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        auto window = openRadiance(writeRadiance(path("tm.hdr"), 8, 8));
        QVERIFY(window);
        // As tone mapping leaves it: an 8-bit image in ResImage.
        window->bps = 8;
        window->DejaSauve = false;
        // Two save dialogs are scripted in order: the first close uses ohne.tif, the second
        // mit.tif.
        dialogs.choose({path("ohne.tif")}, 2);
        dialogs.choose({path("mit.tif")}, 2);
        int16_t cancel = 0;
        window->Form_Unload(cancel);  // no settings file: no packet
        QVERIFY(!dialogs.saved.isEmpty());
        QCOMPARE(dialogs.saved.at(0).defaultSuffix, QStringLiteral("jpg"));
        // Passes if the file is missing or lacks the settings name, so only a stray packet fails
        // the test.
        QVERIFY(!QFile(path("ohne.tif")).open(QIODevice::ReadOnly) ||
                !QFile(path("ohne.tif")).readAll().contains("LocalDetail"));

        const QString settingsFile = Module1::LastToneSettingsFile(QStringLiteral("LocalDetail"));
        QVERIFY(vmtest::makeFolder(QFileInfo(settingsFile).path()));
        // Three nonzero values with the rest zero, written as an XMP packet to the file the window
        // reads the last settings from.
        int32_t settings[16] = {10, 20, 30};
        QVERIFY(write_xmp(local(settingsFile).constData(), 1, settings) >= 0 ||
                vmtest::failedToWrite(settingsFile, errno));
        window->DejaSauve = false;
        // Fills a full 8-row rendering so the second save has 8-bit data to write.
        window->ResImage.assign(size_t(window->rowStride) * 8, 77);
        cancel = 0;
        window->Form_Unload(cancel);
        QFile withPacket(path("mit.tif"));
        QVERIFY(withPacket.open(QIODevice::ReadOnly));
        QVERIFY(withPacket.readAll().contains("xmp"));
        // Removed afterwards, because init clears only the settings file, not this packet.
        QFile::remove(settingsFile);
    }
};

QTEST_MAIN(HdrWindowTest)
#include "hdr_window_test.moc"
