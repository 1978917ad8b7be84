// The image windows on real files: opened from files the project's writers
// made, and results saved through those writers and read back.
#include <lcms2.h>

#include <QtTest>
#include <cerrno>

#include "Velumetric_jpg.h"
#include "documents/Form1.h"
#include "documents/result_window.h"
#include "fixture_files.h"
#include "frame/settings_store.h"
#include "platform/testing/scripted.h"
#include "shown_picture.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "test_profiles.h"
#include "vmtf.h"

using vm::platform::DisplayProfile;
using vm::platform::MsgAnswer;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// Smooth enough for JPEG to keep it close: channel c of pixel (x, y).
int sampleAt(int x, int y, int c) {
    // The largest value used, at x 20, y 8, c 2, is 40 + 60 + 16 + 60 = 176, so every sample fits
    // one byte.
    return 40 + x * 3 + y * 2 + c * 30;
}

// Red, green, blue (or grey) rows of stride samples, as the writers take them.
std::vector<uint8_t> writerPixels(int w, int h, int spp, int bits, int stride) {
    // stride counts samples per row and i below is a sample index, which is why 16-bit samples are
    // written through a uint16_t view.
    std::vector<uint8_t> pixels(size_t(bits / 8) * stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                const int v = sampleAt(x, y, spp == 1 ? 0 : 2 - c);  // red first: channel 2 of blue-green-red
                const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                // Sixteen-bit samples are v x 257 + 3, whose high byte is still v: 40 gives 10283,
                // and 10283 >> 8 is 40, which the comparisons after import rely on.
                if (bits == 8)
                    pixels[i] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(pixels.data())[i] = uint16_t(v * 257 + 3);
            }
    return pixels;
}

}  // namespace

class ImageFilesTest : public QObject {
    Q_OBJECT
private slots:
    // Output8bitFormat 0 before each test keeps JPEG first in the 8-bit save dialog, which the
    // filter indexes chosen below assume.
    void init() { vmtest::storeSetting(QStringLiteral("General"), QStringLiteral("Output8bitFormat"), 0); }
    void filesOpen_data();
    void filesOpen();
    void corruptFilesDoNotOpen();
    void resultsSaveAndReadBack();
};

void ImageFilesTest::filesOpen_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("spp");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("profile");
    // The profile column decides whether the sRGB profile bytes go into the file, with their
    // length in info[6].
    QTest::newRow("TIFF colour 8, profile") << "tif" << 3 << 8 << true;
    QTest::newRow("TIFF colour 16") << "tif" << 3 << 16 << false;
    QTest::newRow("TIFF grey 8") << "tif" << 1 << 8 << false;
    QTest::newRow("TIFF grey 16, profile") << "tif" << 1 << 16 << true;
    QTest::newRow("JPEG colour, profile") << "jpg" << 3 << 8 << true;
    QTest::newRow("JPEG grey") << "jpg" << 1 << 8 << false;
}

void ImageFilesTest::filesOpen() {
    QFETCH(QString, kind);
    QFETCH(int, spp);
    QFETCH(int, bits);
    QFETCH(bool, profile);
    vmtest::TemporaryFolder dir;
    const QByteArray icc = srgbProfileBytes();
    // The monitor profile holds the same sRGB bytes, so the display transform changes no pixel.
    const vmtest::TemporaryFolder monitorDir;
    const QString monitorPath = monitorDir.filePath("monitor.icc");
    QVERIFY(vmtest::writeFixture(monitorPath, icc));
    FixedDisplayProfiles displays({DisplayProfile{true, monitorPath.toLocal8Bit()}});

    // Rows are padded to a multiple of four samples: colour 3 x 21 = 63 becomes 64, grey 21
    // becomes 24.
    const int w = 21, h = 9, stride = 4 * ((spp * w + 3) / 4);
    const std::vector<uint8_t> pixels = writerPixels(w, h, spp, bits, stride);
    // Width, height, samples per pixel, bits, a 300 x 300 resolution, then the profile length or
    // 0; the remaining 32 entries stay zero.
    int32_t info[39] = {w, h, spp, bits, 300, 300, profile ? int32_t(icc.size()) : 0};
    const QString file = dir.filePath("bild." + kind);
    const QByteArray path = file.toLocal8Bit();
    const auto* iccBytes = reinterpret_cast<const uint8_t*>(icc.constData());
    const int32_t written =
        kind == "tif" ? VMwritetif(bits, path.constData(), info, stride, iccBytes, pixels.data())
                      : VMwritejpg(path.constData(), 100, info, stride, iccBytes, nullptr, pixels.data());
    // errno is read straight after the writer, before another call can change it; a failed write
    // passes only when vmtest::failedToWrite returns true for this file and that errno.
    QVERIFY(written > 0 || vmtest::failedToWrite(file, errno));

    // As File > Open does: probe, profile, then the importer.
    int32_t probe[39] = {};
    // Both probes return the bit depth and leave width, height, samples per pixel and the profile
    // length in probe[0], [1], [2] and [6].
    const int32_t probedBits =
        kind == "tif" ? infotif(path.constData(), 0, probe) : infojpg(path.constData(), probe);
    QCOMPARE(probedBits, bits);
    QCOMPARE(probe[6], profile ? int32_t(icc.size()) : 0);
    Form1 form;
    if (probe[6] > 0) {
        // The buffer and the length passed are one byte more than the profile, yet the reader must
        // report exactly probe[6] bytes.
        form.iccProfile.assign(size_t(probe[6]) + 1, 0);
        const int32_t got = kind == "tif"
                                ? tif_profile(path.constData(), 0, form.iccProfile.data(), probe[6] + 1)
                                : jpg_profile(path.constData(), form.iccProfile.data(), probe[6] + 1);
        QCOMPARE(got, probe[6]);
        form.iccLength = probe[6];
    }
    if (kind == "tif")
        form.ImportFromTiff(QString::fromLocal8Bit(path), probe[0], probe[1], int16_t(probe[2]),
                            int16_t(probedBits));
    else
        form.ImportFromJpeg(QString::fromLocal8Bit(path), probe[0], probe[1], int16_t(probe[2]));
    // isResult 0 marks a successful open; the corrupt-file test below expects -1 after a failed
    // one.
    QCOMPARE(form.isResult, int16_t(0));
    QCOMPARE(int(form.spp), spp);
    QCOMPARE(int(form.bps), bits);
    QCOMPARE(form.rowStride, stride);

    // JPEG is lossy, so samples may differ by up to 6, while TIFF must match exactly; 16-bit
    // samples are compared by their high byte.
    const int tolerance = kind == "jpg" ? 6 : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                const int expected = sampleAt(x, y, c);
                const int got = bits == 8 ? form.SrcImage[i]
                                          : reinterpret_cast<const uint16_t*>(form.SrcImage.data())[i] >> 8;
                QVERIFY2(std::abs(got - expected) <= tolerance,
                         qPrintable(QString("%1,%2,%3").arg(x).arg(y).arg(c)));
            }

    // Shown through the identity transform, the picture holds the image's pixels.
    form.ZoomImage(1, w, h);
    const QImage picture = shownPicture(*form.Picture1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * stride + size_t(x) * spp;
            auto high = [&](size_t k) {
                return bits == 8 ? int(form.SrcImage[k])
                                 : reinterpret_cast<const uint16_t*>(form.SrcImage.data())[k] >> 8;
            };
            const QRgb p = picture.pixel(x, y);
            // The window keeps blue, green, red, so the picture's blue is a pixel's first sample
            // and its red the third; for grey both are the single sample.
            QCOMPARE(qBlue(p), high(i));
            QCOMPARE(qRed(p), high(i + (spp == 3 ? 2 : 0)));
        }
}

void ImageFilesTest::corruptFilesDoNotOpen() {
    vmtest::TemporaryFolder dir;
    ScriptedMessageBoxes boxes;
    for (const QString name : {"kaputt.jpg", "kaputt.tif"}) {
        const QString file = dir.filePath(name);
        // The lengths 11 and 8 are given because the second array holds NUL characters, at which a
        // QByteArray built from a bare char pointer would stop.
        QVERIFY(vmtest::writeFixture(file, name.endsWith("jpg") ? QByteArray("\xFF\xD8\xFF\xE0garbage", 11)
                                                                : QByteArray("II*\0\x08\0\0\0", 8)));
        Form1 form;
        if (name.endsWith("jpg"))
            form.ImportFromJpeg(file, 30, 20, 3);
        else
            form.ImportFromTiff(file, 30, 20, 3, 8);
        QCOMPARE(form.isResult, int16_t(-1));
        QVERIFY(form.SrcImage.empty());
        // The text joins the open failure sentence and the file name with no space, then a blank
        // line and the name with its reason.
        QCOMPARE(boxes.shown.last().text,
                 "Konnte die Datei nicht öffnen." + name + "\r\n\r\n" + name +
                     ": Die Datei ist beschädigt, oder ihr Format wird nicht unterstützt.");
    }
}

void ImageFilesTest::resultsSaveAndReadBack() {
    vmtest::TemporaryFolder dir;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    const int w = 13, h = 7;

    // Only Form5 may save 16 bits; any other name here gets the 8-bit-only save depths.
    auto result = [&](const QString& name, int spp, int bits) {
        auto window =
            std::make_unique<ResultWindow>(name, name == "Form5" ? ResultWindow::SaveDepths::EightAndSixteen
                                                                 : ResultWindow::SaveDepths::EightOnly);
        window->iMax = w;
        window->jMax = h;
        window->spp = int16_t(spp);
        window->bps = int16_t(bits);
        window->rowStride = 4 * ((spp * w + 3) / 4);
        // The window keeps blue, green, red: the writer order swapped back.
        window->ResImage = writerPixels(w, h, spp, bits, window->rowStride);
        // The spp == 3 test in the loop condition skips the swap for grey, which has no channels
        // to exchange.
        for (int y = 0; y < h && spp == 3; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * window->rowStride + size_t(x) * 3;
                if (bits == 8) {
                    std::swap(window->ResImage[i], window->ResImage[i + 2]);
                } else {
                    auto* s = reinterpret_cast<uint16_t*>(window->ResImage.data());
                    std::swap(s[i], s[i + 2]);
                }
            }
        window->xRes = window->yRes = 300;
        window->setWindowTitle(QStringLiteral("Ergebnis | 100% | "));
        window->setUpDisplay();
        return window;
    };

    // 16-bit TIFF from Form5, through the close question.
    auto deep = result(QStringLiteral("Form5"), 3, 16);
    const QString tifPath = dir.filePath("ergebnis.tif");
    // The answer and the chosen file are scripted before close(), which asks and saves inside the
    // call; index 1 is Form5's 16-bit TIFF entry.
    boxes.answer(MsgAnswer::Yes);
    dialogs.choose({tifPath}, 1);
    QVERIFY(deep->close());
    int32_t probe[39] = {};
    QCOMPARE(infotif(tifPath.toLocal8Bit().constData(), 0, probe), 16);
    // Two bytes per sample: 2 x 40 x 7 = 560 bytes, as 13 colour samples pad to 40.
    std::vector<uint8_t> back(size_t(2) * deep->rowStride * h);
    QVERIFY(VMreadtif4dib(tifPath.toLocal8Bit().constData(), 0, w, h, deep->rowStride, 3, 16, back.data()) >
            0);
    // Byte-for-byte equality means reading the file back gives the window's own sample order at
    // full 16 bits.
    QVERIFY(back == deep->ResImage);

    // 8-bit BMP, opened again in an image window.
    auto flat = result(QStringLiteral("Form2"), 3, 8);
    const QString bmpPath = dir.filePath("ergebnis.bmp");
    // Filter 3 is the bitmap entry of the 8-bit list while Output8bitFormat is 0.
    dialogs.choose({bmpPath}, 3);
    QVERIFY(flat->SaveWindowImage());
    Form1 reopened;
    // The reopened image must equal the result byte for byte, padding included, so the round trip
    // keeps the window's order and row layout.
    reopened.ImportFromBMP(bmpPath, w, h, 3, 8);
    QCOMPARE(reopened.isResult, int16_t(0));
    QVERIFY(reopened.SrcImage == flat->ResImage);

    // A folder that does not exist: reported, not marked saved, window stays.
    auto lost = result(QStringLiteral("Form6"), 1, 16);
    boxes.shown.clear();
    boxes.answer(MsgAnswer::Yes);
    // The folder fehlt is never created inside the temporary folder.
    dialogs.choose({dir.filePath("fehlt/ergebnis.jpg")}, 1);
    QVERIFY(!lost->close());
    QVERIFY(!lost->DejaSauve);
    QCOMPARE(boxes.shown.last().text, "Error found on Save File.\r\n\r\n" + dir.filePath("fehlt/ergebnis.jpg") +
                                          ": Zielordner nicht vorhanden");
    // The same grey 16-bit result as an 8-bit JPEG where it can be written.
    const QString jpgPath = dir.filePath("grau.jpg");
    // Filter 1 is JPEG here; the 16-bit grey samples reach the file as 8 bits in one channel,
    // which the probe confirms.
    dialogs.choose({jpgPath}, 1);
    QVERIFY(lost->SaveWindowImage());
    QCOMPARE(infojpg(jpgPath.toLocal8Bit().constData(), probe), 8);
    QCOMPARE(probe[2], 1);
}

QTEST_MAIN(ImageFilesTest)
#include "image_files_test.moc"
