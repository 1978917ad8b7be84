// The 8/16-bit image window and the result windows: import, display, zoom
// commands and captions, scrolling, the Ctrl-drag crop, colour-managed
// display, and the save question of an unsaved result.
#include <lcms2.h>

#include <QBuffer>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QtTest>

#include "documents/Form1.h"
#include "documents/result_window.h"
#include "fixture_files.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "image_files_double.h"
#include "mainwindow/frmMain.h"
#include "picture_drag.h"
#include "platform/testing/scripted.h"
#include "shown_picture.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "test_profiles.h"
#include "test_windows.h"

using vm::platform::DisplayProfile;
using vm::platform::MsgAnswer;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// Sample value of pixel (x, y), channel c: every position distinct enough
// to tell a shifted copy from the right one.
uint8_t sample8(int x, int y, int c) {
    return uint8_t((x * 7 + y * 13 + c * 71) & 0xFF);
}

// A pixel reader that fills the buffer with the pattern, 8 or 16 bits.
std::function<void(uint8_t*, int32_t)> patternFill(int32_t w, int32_t h, int32_t spp, int32_t bps) {
    return [=](uint8_t* buffer, int32_t stride) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < spp; ++c) {
                    const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                    if (bps == 8)
                        buffer[i] = sample8(x, y, c);
                    else
                        reinterpret_cast<uint16_t*>(buffer)[i] = uint16_t(sample8(x, y, c) * 257);
                }
    };
}

// A new 8/16-bit window filled as File > Open fills it from a TIFF.
std::unique_ptr<Form1> openWindow(int32_t w, int32_t h, int16_t spp = 3, int16_t bps = 8) {
    RecordingImageFiles files;
    files.fill = patternFill(w, h, spp, bps);
    auto form = std::make_unique<Form1>();
    form->ImportFromTiff(QStringLiteral("/images/bild.tif"), w, h, spp, bps);
    return form;
}

const QString kNoSelection = QStringLiteral(
    "Bitte wählen Sie zuerst einen rechteckigen Bereich aus, bevor Sie die Funktion Beschneiden "
    "anwenden.\r\n\r\n"
    "Dazu drücken Sie die STRG-Taste und ziehen mit der Maus ein Markierungsrechteck innerhalb des Bildes "
    "auf.");

// A blending result as its method leaves it: pixels, sizes, unsaved.
std::unique_ptr<ResultWindow> makeResult(const QString& name, int32_t w, int32_t h, int16_t spp,
                                         int16_t bps) {
    const auto depths = (name == "Form5" || name == "Form2" || name == "Form8")
                            ? ResultWindow::SaveDepths::EightAndSixteen
                            : ResultWindow::SaveDepths::EightOnly;
    auto window = std::make_unique<ResultWindow>(name, depths);
    window->iMax = w;
    window->jMax = h;
    window->spp = spp;
    window->bps = bps;
    window->rowStride = 4 * ((spp * w + 3) / 4);
    window->ResImage.assign(size_t(bps / 8) * window->rowStride * h, 0);
    patternFill(w, h, spp, bps)(window->ResImage.data(), window->rowStride);
    window->xRes = 240;
    window->yRes = 240;
    window->DejaSauve = false;
    window->setWindowTitle(QStringLiteral("Ergebnis.jpg | 100% | "));
    window->setUpDisplay();
    window->ZoomImage(1, w, h);
    return window;
}

struct ZoomCase {
    QSize image;
    QSize shownBefore;
    int16_t index;
    QSize shownAfter;
    QString caption;  // after the command
};

struct PromptCase {
    MsgAnswer answer;
    bool chooseFile;  // false: the save dialog is cancelled
    int32_t writerResult;
    bool closes;
    int writes;
    bool savedAfter;
    bool errorShown;
};

}  // namespace

Q_DECLARE_METATYPE(ZoomCase)
Q_DECLARE_METATYPE(PromptCase)

class ImageWindowsTest : public QObject {
    Q_OBJECT
    // A function that scripts no box gets none, whatever its files hold.
    vm::platform::testing::UnexpectedMessageBoxes unexpectedBoxes_;

private slots:
    void init() {
        vmtest::storeSetting(QStringLiteral("General"), QStringLiteral("Output8bitFormat"), 0);
        vmtest::storeSetting(QStringLiteral("General"), QStringLiteral("LastUsedDir"), QString());
        Module1::LastUsedFolder.clear();
    }
    void zoomCommandsAndCaptions_data();
    void zoomCommandsAndCaptions();
    void zoomWithoutImagesAndZoomFailure();
    void importersDescribeTheImage_data();
    void importersDescribeTheImage();
    void unreadableFilesDoNotOpen();
    void bitmapFilesOpen();
    void photoshopFilesOpen();
    void scrollingMovesThePicture();
    void cropByMouse_data();
    void cropByMouse();
    void cropRefusals();
    void switchingWindowsDropsTheSelection();
    void aNewDisplayLeavesNoRectangleBehind_data();
    void aNewDisplayLeavesNoRectangleBehind();
    void displayMatchesImageThroughIdentityTransform();
    void displayConvertsIntoOtherMonitorProfiles();
    void sixteenBitAndGreyImagesDisplay();
    void resultClosePrompt_data();
    void resultClosePrompt();
    void resultSaveFormats();
    void imageWindowClosesWithoutAsking();
};

void ImageWindowsTest::zoomCommandsAndCaptions_data() {
    QTest::addColumn<ZoomCase>("c");
    QTest::newRow("zoom in") << ZoomCase{{1000, 700}, {1000, 700}, 1, {1250, 875}, "bild.tif |  125% | "};
    QTest::newRow("zoom in, a float factor")
        << ZoomCase{{1000, 750}, {1000, 750}, 1, {1250, 937}, "bild.tif |  125% | "};
    QTest::newRow("zoom out") << ZoomCase{{240, 160}, {240, 160}, 2, {192, 128}, "bild.tif |  80% | "};
    QTest::newRow("zoom out at 200 or less")
        << ZoomCase{{240, 160}, {192, 128}, 2, {192, 128}, "bild.tif | 100% | "};
    QTest::newRow("100 %") << ZoomCase{{6000, 4000}, {1500, 1000}, 3, {6000, 4000}, "bild.tif |  100% | "};
    QTest::newRow("fit into the main window")
        << ZoomCase{{1000, 750}, {1000, 750}, 4, {1097, 823}, "bild.tif |  110% | "};
}

void ImageWindowsTest::zoomCommandsAndCaptions() {
    QFETCH(ZoomCase, c);
    FixedScreen screen({1920, 1200});
    frmMain main;
    main.resize(1280, 960);  // 19200 x 14400 twips
    // Grey keeps the 6000 x 4000 case small.
    Form1* form = openWindow(c.image.width(), c.image.height(), 1).release();
    addChild(main, form);
    form->setWindowTitle(QStringLiteral("bild.tif | 100% | "));
    const float factor = float(double(c.image.width()) / c.shownBefore.width());
    form->ZoomImage(factor, c.image.width(), c.image.height());
    QCOMPARE(QSize(form->wImage, form->hImage), c.shownBefore);

    main.zoom_Click(c.index);
    QCOMPARE(QSize(form->wImage, form->hImage), c.shownAfter);
    QCOMPARE(form->Picture1->size(), c.shownAfter);
    QCOMPARE(form->Picture1->pictureSize(), c.shownAfter);
    QCOMPARE(form->windowTitle(), c.caption);
}

void ImageWindowsTest::zoomWithoutImagesAndZoomFailure() {
    ScriptedMessageBoxes boxes;
    {
        frmMain main;
        main.zoom_Click(1);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("There is no image to zoom."));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Information"));
        QCOMPARE(boxes.shown[0].icon, vm::platform::MsgIcon::Information);
    }
    auto form = openWindow(40, 30);
    form->ZoomImage(1, 40, 30);
    for (float factor : {0.0f, 1000.0f}) {  // nothing to show, and a width that rounds to 0
        boxes.shown.clear();
        form->ZoomImage(factor, 40, 30);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Error found on zooming."));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Error"));
        QCOMPARE(QSize(form->wImage, form->hImage), QSize(40, 30));
        QCOMPARE(form->Picture1->pictureSize(), QSize(40, 30));
    }

    // A result window's failure reaches the zoom command, which reports it.
    FixedScreen screen({1280, 1024});
    frmMain main;
    auto* result = addChild(main, makeResult(QStringLiteral("Form5"), 30, 20, 3, 8).release());
    result->ResImage.clear();  // nothing left to draw
    boxes.shown.clear();
    main.zoom_Click(1);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Error found on zooming."));
    QCOMPARE(result->wImage, 30);
    result->DejaSauve = true;
}

void ImageWindowsTest::importersDescribeTheImage_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("spp");
    QTest::addColumn<int>("bps");
    QTest::addColumn<int>("stride");
    QTest::newRow("TIFF, four channels become three") << "tif" << 1001 << 4 << 8 << 3 << 8 << 3004;
    QTest::newRow("TIFF, no padding at 1000") << "tif" << 1000 << 3 << 8 << 3 << 8 << 3000;
    QTest::newRow("TIFF, 16 bits") << "tif" << 11 << 3 << 16 << 3 << 16 << 36;
    QTest::newRow("JPEG, one grey pixel wide") << "jpg" << 1 << 1 << 8 << 1 << 8 << 4;
    QTest::newRow("JPEG, always 8 bits") << "jpg" << 5 << 3 << 16 << 3 << 8 << 16;
}

void ImageWindowsTest::importersDescribeTheImage() {
    QFETCH(QString, kind);
    QFETCH(int, width);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, spp);
    QFETCH(int, bps);
    QFETCH(int, stride);
    const int height = 3;
    RecordingImageFiles files;
    files.fill = patternFill(width, height, spp, bps);
    Form1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Einlesen ..."));
    QCOMPARE(form.isResult, int16_t(0));
    QVERIFY(!form.DejaSauve);
    if (kind == "tif")
        form.ImportFromTiff(QStringLiteral("a.tif"), width, height, int16_t(channels), int16_t(bits));
    else
        form.ImportFromJpeg(QStringLiteral("a.jpg"), width, height, int16_t(channels));
    QCOMPARE(int(form.spp), spp);
    QCOMPARE(int(form.bps), bps);
    QCOMPARE(form.rowStride, stride);
    QCOMPARE(QSize(form.iMax, form.jMax), QSize(width, height));
    QCOMPARE(QSize(form.wImage, form.hImage), QSize(width, height));
    QCOMPARE(form.SrcImage.size(), size_t(bps / 8) * stride * height);
    QCOMPARE(form.isResult, int16_t(0));
    QVERIFY(form.derouleur && form.cropFrame);
}

// A reader that fails leaves no black image behind: the window says so and
// marks itself for the caller to give up.
void ImageWindowsTest::unreadableFilesDoNotOpen() {
    ScriptedMessageBoxes boxes;
    RecordingImageFiles files;
    files.readResult = -2;
    const QString damaged = QStringLiteral("Die Bilddaten sind unvollständig oder beschädigt.");
    const QString badSize = QStringLiteral("Die Bildgröße im Dateikopf ist ungültig.");
    for (const QString kind : {"jpg", "tif", "size"}) {
        boxes.shown.clear();
        Form1 form;
        if (kind == "jpg")
            form.ImportFromJpeg(QStringLiteral("/fotos/kaputt.jpg"), 20, 10, 3);
        else if (kind == "tif")
            form.ImportFromTiff(QStringLiteral("/fotos/kaputt.jpg"), 20, 10, 3, 16);
        else
            form.ImportFromTiff(QStringLiteral("/fotos/kaputt.jpg"), -20, 10, 3, 8);  // a lying probe
        QCOMPARE(form.isResult, int16_t(-1));
        QVERIFY(form.SrcImage.empty());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, "Konnte die Datei nicht öffnen.kaputt.jpg\r\n\r\nkaputt.jpg: " +
                                          (kind == "size" ? badSize : damaged));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));
    }
}

void ImageWindowsTest::bitmapFilesOpen() {
    vmtest::TemporaryFolder dir;
    // Colour, odd width so the rows are padded.
    QImage colour(5, 3, QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            colour.setPixel(x, y, qRgb(sample8(x, y, 2), sample8(x, y, 1), sample8(x, y, 0)));
    // Made in memory, so that a file the disk cannot take says why.
    auto writeBmp = [](const QImage& image, const QString& path) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "BMP") &&
               vmtest::writeFixture(path, bytes);
    };
    const QString colourPath = dir.filePath("farbe.bmp");
    QVERIFY(writeBmp(colour, colourPath));
    Form1 form;
    form.ImportFromBMP(colourPath, 5, 3, 3, 8);
    QCOMPARE(form.isResult, int16_t(0));
    QCOMPARE(form.rowStride, 16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) QCOMPARE(form.SrcImage[y * 16 + x * 3 + c], sample8(x, y, c));

    // 8 bits through a colour table: the pixels are the grey of their entries.
    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(200, 200, 200), qRgb(255, 0, 0)});
    indexed.fill(0);
    indexed.setPixel(1, 0, 1);
    indexed.setPixel(2, 1, 2);
    const QString greyPath = dir.filePath("grau.bmp");
    QVERIFY(writeBmp(indexed, greyPath));
    Form1 grey;
    grey.ImportFromBMP(greyPath, 3, 2, 1, 8);
    QCOMPARE(grey.isResult, int16_t(0));
    QCOMPARE(grey.rowStride, 4);
    QCOMPARE(grey.SrcImage[1], uint8_t(200));
    QCOMPARE(grey.SrcImage[0], uint8_t(0));
    QCOMPARE(grey.SrcImage[4 + 2], uint8_t(qGray(qRgb(255, 0, 0))));

    // Rows stored top first (a negative height in the file).
    QByteArray topDown;
    auto u16 = [&](int v) { topDown.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](int v) {
        u16(v & 0xFFFF);
        u16((v >> 16) & 0xFFFF);
    };
    topDown.append("BM");
    u32(54 + 2 * 4);
    u32(0);
    u32(54);
    u32(40);
    u32(1);   // width
    u32(-2);  // height, top-down
    u16(1);
    u16(24);
    for (int i = 0; i < 6; ++i) u32(0);
    topDown.append(QByteArray::fromHex("0a141e00"));  // top row: blue 10, green 20, red 30
    topDown.append(QByteArray::fromHex("28323c00"));
    const QString topDownPath = dir.filePath("oben.bmp");
    QVERIFY(vmtest::writeFixture(topDownPath, topDown));
    Form1 top;
    top.ImportFromBMP(topDownPath, 1, 2, 3, 8);
    QCOMPARE(top.isResult, int16_t(0));
    QCOMPARE(top.SrcImage[0], uint8_t(10));
    QCOMPARE(top.SrcImage[2], uint8_t(30));
    QCOMPARE(top.SrcImage[4], uint8_t(40));

    ScriptedMessageBoxes boxes;
    for (const QString& path : {dir.filePath("fehlt.bmp"), colourPath}) {
        boxes.shown.clear();
        Form1 missing;
        missing.ImportFromBMP(path, 7, 3, 3, 8);  // the second: not the probed size
        QCOMPARE(missing.isResult, int16_t(-1));
        QVERIFY(missing.SrcImage.empty());
        QCOMPARE(boxes.shown.size(), 1);
        // The bitmap reader's text names no file; the line after it does, and why.
        const QString why =
            path.endsWith("fehlt.bmp")
                ? "fehlt.bmp: Die Datei lässt sich nicht lesen oder endet "
                  "vorzeitig."
                : QFileInfo(path).fileName() + ": Die Bilddaten sind unvollständig oder beschädigt.";
        QCOMPARE(boxes.shown[0].text, "Konnte die Datei nicht öffnen.\r\n\r\n" + why);
        QCOMPARE(boxes.shown[0].icon, vm::platform::MsgIcon::Information);
    }
}

void ImageWindowsTest::photoshopFilesOpen() {
    // A minimal RGB Photoshop file: header, empty mode data, resources and
    // layer section, then the planes.
    auto psd = [](int w, int h, int channels, int bits, int compression) {
        QByteArray f;
        auto u16 = [&](int v) { f.append(char(v >> 8)).append(char(v & 0xFF)); };
        auto u32 = [&](int v) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        };
        f.append("8BPS");
        u16(1);
        f.append(6, '\0');
        u16(channels);
        u32(h);
        u32(w);
        u16(bits);
        u16(3);
        u32(0);
        u32(0);
        u32(0);
        u16(compression);
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = c < 3 ? sample8(x, y, 2 - c) : 255;  // planes red, green, blue
                    if (bits == 8)
                        f.append(char(v));
                    else
                        u16(v * 257);
                }
        return f;
    };
    vmtest::TemporaryFolder dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        vmtest::writeFixture(dir.filePath(name), bytes);
        return dir.filePath(name);
    };
    const int32_t dataOffset = 34;  // where the layer section starts

    Form1 form;
    form.ImportFromPSD(write("a.psd", psd(3, 2, 4, 16, 0)), 3, 2, 4, 16, dataOffset);
    QCOMPARE(form.isResult, int16_t(0));
    QCOMPARE(int(form.spp), 3);
    QCOMPARE(form.SrcImage.size(), size_t(2 * 12 * 2));
    const auto* samples = reinterpret_cast<const uint16_t*>(form.SrcImage.data());
    QCOMPARE(samples[12 + 2 * 3 + 0], uint16_t(sample8(2, 1, 0) * 257));
    QCOMPARE(samples[12 + 2 * 3 + 2], uint16_t(sample8(2, 1, 2) * 257));

    ScriptedMessageBoxes boxes;
    Form1 packed;  // 16-bit PackBits is not readable
    packed.ImportFromPSD(write("b.psd", psd(3, 2, 3, 16, 1)), 3, 2, 3, 16, dataOffset);
    QCOMPARE(packed.isResult, int16_t(-1));
    Form1 deep;  // only 8 and 16 bits make an 8/16-bit window
    deep.ImportFromPSD(write("a.psd", psd(3, 2, 4, 16, 0)), 3, 2, 4, 32, dataOffset);
    QCOMPARE(deep.isResult, int16_t(-1));
    QCOMPARE(boxes.shown.size(), 2);
    const QString unsupported = QStringLiteral("Diese Art von Bilddatei wird nicht unterstützt.");
    QCOMPARE(boxes.shown[0].text, "Konnte die Datei nicht öffnen.b.psd\r\n\r\nb.psd: " + unsupported);
    QCOMPARE(boxes.shown[1].text, "Konnte die Datei nicht öffnen.a.psd\r\n\r\na.psd: " + unsupported);
}

void ImageWindowsTest::scrollingMovesThePicture() {
    auto form = openWindow(1400, 250);
    form->resize(400, 300);
    form->ZoomImage(1, 1400, 250);
    // The range leaves the picture's last column whole beside the vertical
    // bar; the page is a fiftieth of what the picture exceeds the window by.
    const int bar = form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form.get());
    QCOMPARE(form->derouleur->HMax(), 1000 + bar);
    QCOMPARE(form->derouleur->HPage(), 20);
    QCOMPARE(form->derouleur->VMax(), 0);
    QCOMPARE(form->derouleur->VPage(), 100);

    form->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kLineForward);
    QCOMPARE(form->Picture1->pos(), QPoint(-10, 0));
    form->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbDragged, 600);
    QCOMPARE(form->Picture1->pos(), QPoint(-600, 0));

    // Zooming brings a horizontally scrolled picture back to the origin.
    form->derouleur_VScroll(40);
    QCOMPARE(form->Picture1->pos(), QPoint(-600, -40));
    form->ZoomImage(0.8f, 1400, 250);
    QCOMPARE(form->Picture1->pos(), QPoint(0, 0));
    // A picture scrolled only vertically keeps its offset where the new
    // picture reaches it,
    form->ZoomImage(0.5f, 1400, 250);
    QVERIFY(form->derouleur->VMax() > 30);
    form->derouleur_VChange(30);
    form->ZoomImage(0.4f, 1400, 250);
    QCOMPARE(form->Picture1->pos(), QPoint(0, -30));
    // and comes back to the new picture's end where it does not (zoomed out
    // below the offset, none of the picture would show).
    form->derouleur_VChange(form->derouleur->VMax());
    const int scrolled = form->derouleur->VMax();
    form->ZoomImage(0.8f, 1400, 250);
    QVERIFY(form->derouleur->VMax() < scrolled);
    QCOMPARE(form->Picture1->pos(), QPoint(0, -form->derouleur->VMax()));
    form->ZoomImage(1, 1400, 250);
    QCOMPARE(form->Picture1->pos(), QPoint(0, 0));
}

void ImageWindowsTest::cropByMouse_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("origin");
    // An 800 x 400 image shown at half size.
    QTest::newRow("down and right") << QPoint(10, 20) << QPoint(110, 70) << QSize(200, 100) << QPoint(20, 40);
    QTest::newRow("up and left") << QPoint(110, 70) << QPoint(10, 20) << QSize(200, 100) << QPoint(20, 40);
    QTest::newRow("past the right edge")
        << QPoint(350, 150) << QPoint(450, 180) << QSize(200, 60) << QPoint(700, 300);
}

void ImageWindowsTest::cropByMouse() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QSize, size);
    QFETCH(QPoint, origin);
    FixedScreen screen({1280, 1024});
    ScriptedMessageBoxes boxes;
    auto form = openWindow(800, 400);
    form->ZoomImage(2, 800, 400);
    form->DejaSauve = true;
    ctrlDrag(*form, from, to);
    QVERIFY(form->hasSelection);
    form->cropImage();
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(QSize(form->iMax, form->jMax), size);
    QCOMPARE(form->rowStride, 4 * ((3 * size.width() + 3) / 4));
    QVERIFY(!form->DejaSauve);  // the crop is a change to save
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int sx = origin.x() + x, sy = origin.y() + y;
                const uint8_t expected = (sx < 800 && sy < 400) ? sample8(sx, sy, c) : 0;
                QCOMPARE(form->SrcImage[size_t(y) * form->rowStride + x * 3 + c], expected);
            }
    // Shown at 100 %, as it fits two thirds of the screen.
    QCOMPARE(QSize(form->wImage, form->hImage), size);
}

void ImageWindowsTest::cropRefusals() {
    FixedScreen screen({1280, 1024});
    ScriptedMessageBoxes boxes;
    auto form = openWindow(300, 200);
    form->ZoomImage(1, 300, 200);
    const std::vector<uint8_t> before = form->SrcImage;

    form->cropImage();  // nothing marked
    // Ctrl let go before the button: no selection, though a rectangle shows.
    ctrlDrag(*form, {10, 10}, {60, 50}, false);
    QVERIFY(!form->hasSelection);
    form->cropImage();
    // Ctrl and a click without moving: a rectangle that would leave nothing.
    ctrlDrag(*form, {30, 30}, {30, 30});
    QVERIFY(form->hasSelection);
    form->cropImage();

    QCOMPARE(boxes.shown.size(), 3);
    for (const auto& box : boxes.shown) {
        QCOMPARE(box.text, kNoSelection);
        QCOMPARE(box.title, QStringLiteral("Velumetric Pro"));
        QCOMPARE(box.icon, vm::platform::MsgIcon::Information);
    }
    QCOMPARE(QSize(form->iMax, form->jMax), QSize(300, 200));
    QVERIFY(form->SrcImage == before);

    // A crop larger than two thirds of the screen (853 x 682) fits its longer side.
    auto wide = openWindow(1200, 900);
    wide->ZoomImage(1, 1200, 900);
    ctrlDrag(*wide, {0, 0}, {1000, 800});
    wide->cropImage();
    QCOMPARE(QSize(wide->iMax, wide->jMax), QSize(1000, 800));
    QCOMPARE(QSize(wide->wImage, wide->hImage), QSize(853, 682));

    // A crop drops an undo copy that belongs to the old geometry.
    wide->PrevSrcImage = wide->SrcImage;
    wide->isResult = 301;
    ctrlDrag(*wide, {0, 0}, {100, 100});
    wide->cropImage();
    QVERIFY(wide->PrevSrcImage.empty());
    QCOMPARE(wide->isResult, int16_t(0));
}

void ImageWindowsTest::switchingWindowsDropsTheSelection() {
    FixedScreen screen({1280, 1024});
    ScriptedMessageBoxes boxes;
    auto form = openWindow(200, 100);
    form->ZoomImage(1, 200, 100);
    const QImage clean = shownPicture(*form->Picture1);
    ctrlDrag(*form, {10, 10}, {80, 60});
    QVERIFY(shownPicture(*form->Picture1) != clean);  // the rectangle shows, inverted
    form->Form_Deactivate();
    QVERIFY(!form->hasSelection);
    QVERIFY(shownPicture(*form->Picture1) == clean);  // and is gone again
    form->Form_Activate();
    form->cropImage();
    QCOMPARE(boxes.shown.size(), 1);

    // Activating another child window of the main window drops it as well.
    frmMain main;
    auto* first = addChild(main, openWindow(200, 100).release());
    auto* second = addChild(main, openWindow(50, 40).release());
    first->ZoomImage(1, 200, 100);
    main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    ctrlDrag(*first, {10, 10}, {80, 60});
    QVERIFY(first->hasSelection);
    main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(second->parentWidget()));
    QVERIFY(!first->hasSelection);
    QVERIFY(shownPicture(*first->Picture1) == clean);

    // A result window drops it on deactivation too.
    auto result = makeResult(QStringLiteral("Form2"), 120, 80, 3, 8);
    ctrlDrag(*result, {5, 5}, {50, 40});
    QVERIFY(result->hasSelection);
    result->Form_Deactivate();
    QVERIFY(!result->hasSelection);
    QCOMPARE(result->cropFrame->ValCropFinX(), 0);
}

void ImageWindowsTest::aNewDisplayLeavesNoRectangleBehind_data() {
    QTest::addColumn<QString>("window");  // "Form1" or a result window's name
    QTest::addColumn<bool>("crop");       // false: zoom to 100 % instead
    QTest::newRow("image window, crop") << "Form1" << true;
    QTest::newRow("image window, zoom") << "Form1" << false;
    QTest::newRow("result window, crop") << "Form2" << true;
}

// The rectangle drawn before a crop (or a zoom) is not on the new display:
// leaving the window must not draw it there, though the selection stays.
void ImageWindowsTest::aNewDisplayLeavesNoRectangleBehind() {
    QFETCH(QString, window);
    QFETCH(bool, crop);
    FixedScreen screen({1280, 1024});
    ScriptedMessageBoxes boxes;
    std::unique_ptr<ImageWindow> form;
    if (window == QLatin1String("Form1"))
        form = openWindow(200, 100);
    else
        form = makeResult(window, 200, 100, 3, 8);
    form->ZoomImage(1, 200, 100);
    ctrlDrag(*form, {10, 10}, {80, 60});
    if (crop)
        form->cropImage();
    else
        form->ZoomImage(1, 200, 100);
    QVERIFY(form->hasSelection);
    const QImage shown = shownPicture(*form->Picture1);
    form->Form_Deactivate();
    QVERIFY(shownPicture(*form->Picture1) == shown);
    QVERIFY(boxes.shown.isEmpty());
}

// With the same profile embedded and on the monitor, the window shows the
// image's own pixels.
void ImageWindowsTest::displayMatchesImageThroughIdentityTransform() {
    vmtest::TemporaryFolder dir;
    const QByteArray srgb = srgbProfileBytes();
    const QString monitor = dir.filePath("monitor-srgb.icc");
    QVERIFY(vmtest::writeFixture(monitor, srgb));
    FixedDisplayProfiles displays({DisplayProfile{true, monitor.toLocal8Bit()}});

    RecordingImageFiles files;
    files.fill = patternFill(61, 37, 3, 8);
    Form1 form;
    form.iccProfile.assign(srgb.begin(), srgb.end());
    form.iccLength = int32_t(srgb.size());
    form.ImportFromTiff(QStringLiteral("srgb.tif"), 61, 37, 3, 8);
    form.resize(200, 150);
    form.ZoomImage(1, 61, 37);
    form.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&form, vmtest::kSignMs), "the image window was not shown");
    const QImage screen = form.Picture1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(screen.size(), QSize(61, 37));
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 61; ++x) {
            const QRgb p = screen.pixel(x, y);
            const uint8_t* s = form.SrcImage.data() + size_t(y) * form.rowStride + x * 3;
            QCOMPARE(qBlue(p), int(s[0]));
            QCOMPARE(qGreen(p), int(s[1]));
            QCOMPARE(qRed(p), int(s[2]));
        }
}

void ImageWindowsTest::displayConvertsIntoOtherMonitorProfiles() {
    vmtest::TemporaryFolder dir;
    const QByteArray srgb = srgbProfileBytes();
    const QString monitor = dir.filePath("monitor-wide.icc");
    QVERIFY(vmtest::writeFixture(monitor, wideProfileBytes()));
    FixedDisplayProfiles displays({DisplayProfile{true, monitor.toLocal8Bit()}});

    // Saturated red: it lies well inside the wide gamut, so its red falls.
    auto red = [](uint8_t* buffer, int32_t stride) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* p = buffer + y * stride + x * 3;
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
            }
    };
    RecordingImageFiles files;
    files.fill = red;
    Form1 managed;
    managed.iccProfile.assign(srgb.begin(), srgb.end());
    managed.iccLength = int32_t(srgb.size());
    managed.ImportFromTiff(QStringLiteral("rot.tif"), 4, 4, 3, 8);
    managed.ZoomImage(1, 4, 4);
    QVERIFY(qRed(shownPicture(*managed.Picture1).pixel(1, 1)) < 250);
    QVERIFY(managed.SrcImage[2] == 255);  // the image itself is untouched

    // No embedded profile, or an unreadable one: drawn as it is.
    Form1 plain;
    plain.ImportFromTiff(QStringLiteral("rot.tif"), 4, 4, 3, 8);
    plain.ZoomImage(1, 4, 4);
    QCOMPARE(shownPicture(*plain.Picture1).pixel(1, 1), qRgb(255, 0, 0));
    Form1 broken;
    broken.iccProfile.assign(100, 0x5A);
    broken.iccLength = 100;
    broken.ImportFromTiff(QStringLiteral("rot.tif"), 4, 4, 3, 8);
    broken.ZoomImage(1, 4, 4);
    QCOMPARE(shownPicture(*broken.Picture1).pixel(1, 1), qRgb(255, 0, 0));
}

void ImageWindowsTest::sixteenBitAndGreyImagesDisplay() {
    auto deep = openWindow(8, 6, 3, 16);
    deep->ZoomImage(1, 8, 6);
    const QRgb p = shownPicture(*deep->Picture1).pixel(5, 4);
    QCOMPARE(qRed(p), int(sample8(5, 4, 2)));  // the high byte of v * 257 is v
    QCOMPARE(qBlue(p), int(sample8(5, 4, 0)));
    auto grey = openWindow(8, 6, 1, 8);
    grey->ZoomImage(0.5f, 8, 6);  // 16 x 12, each pixel twice
    QCOMPARE(shownPicture(*grey->Picture1).pixel(7, 5),
             qRgb(sample8(3, 2, 0), sample8(3, 2, 0), sample8(3, 2, 0)));
}

// An unsaved result, and a photograph whose picture a step changed, ask
// the same question, and their Yes runs a Save As of their own.
void ImageWindowsTest::resultClosePrompt_data() {
    QTest::addColumn<bool>("photograph");
    QTest::addColumn<PromptCase>("c");
    for (const bool photograph : {false, true}) {
        const char* kind = photograph ? "changed photograph: " : "result: ";
        auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(kind + QString(name))) << photograph;
        };
        row("Cancel keeps the window") << PromptCase{MsgAnswer::Cancel, false, 1, false, 0, false, false};
        row("No closes without writing") << PromptCase{MsgAnswer::No, false, 1, true, 0, false, false};
        row("Yes, dialog cancelled: stays open")
            << PromptCase{MsgAnswer::Yes, false, 1, false, 0, false, false};
        row("Yes and written") << PromptCase{MsgAnswer::Yes, true, 1, true, 1, true, false};
        row("Yes, writer failed: reported, stays open")
            << PromptCase{MsgAnswer::Yes, true, 0, false, 1, false, true};
    }
}

void ImageWindowsTest::resultClosePrompt() {
    QFETCH(bool, photograph);
    QFETCH(PromptCase, c);
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    RecordingImageFiles files;
    files.writeResult = c.writerResult;
    boxes.answer(c.answer);
    if (c.chooseFile)
        dialogs.choose({QStringLiteral("/out/ergebnis.jpg")}, 1);
    else
        dialogs.cancel();
    std::unique_ptr<ImageWindow> window;
    if (photograph) {
        auto opened = openWindow(30, 20);
        opened->DejaSauve = false;  // as a tool step leaves it
        opened->setWindowTitle(QStringLiteral("bild.tif |  50% | "));  // as the open leaves it
        window = std::move(opened);
    } else {
        window = makeResult(QStringLiteral("Form5"), 30, 20, 3, 8);
    }
    std::vector<uint8_t>& held =
        photograph ? static_cast<Form1&>(*window).SrcImage : static_cast<ResultWindow&>(*window).ResImage;
    const std::vector<uint8_t> pixels = held;

    QCOMPARE(window->close(), c.closes);
    QVERIFY2(!boxes.shown.isEmpty(), "closing asked nothing");
    QCOMPARE(boxes.shown.first().text, QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\n") +
                                           (photograph ? "bild.tif" : "Ergebnis.jpg"));
    QCOMPARE(boxes.shown.first().buttons, vm::platform::MsgButtons::YesNoCancel);
    QCOMPARE(boxes.shown.first().title, QStringLiteral("Velumetric Pro"));
    QCOMPARE(dialogs.saved.size(), c.answer == MsgAnswer::Yes ? 1 : 0);
    QCOMPARE(files.writes.size(), c.writes);
    if (c.writes > 0) {
        QCOMPARE(files.writes[0].kind, QStringLiteral("jpg"));
        QCOMPARE(files.writes[0].pixels.size(), size_t(92 * 20));
        QCOMPARE(files.writes[0].pixels[0], sample8(0, 0, 2));  // the window's picture, red first
    }
    QCOMPARE(window->DejaSauve, c.savedAfter);
    QCOMPARE(boxes.shown.size(), c.errorShown ? 2 : 1);
    // The reason follows the file's name; what it is depends on this machine's /out.
    if (c.errorShown)
        QVERIFY2(boxes.shown[1].text.startsWith("Error found on Save File.\r\n\r\n/out/ergebnis.jpg: "),
                 qPrintable(boxes.shown[1].text));
    QCOMPARE(RegistrySetting::ReadRegString("General", "LastUsedDir"),
             c.savedAfter ? QStringLiteral("/out/") : QString());
    if (!c.closes) {
        QVERIFY(held == pixels);
        QVERIFY(window->derouleur && window->cropFrame);
    }
    // Once saved, closing asks nothing.
    if (c.savedAfter) {
        auto again = makeResult(QStringLiteral("Form5"), 4, 4, 3, 8);
        again->DejaSauve = true;
        boxes.shown.clear();
        QVERIFY(again->close());
        QVERIFY(boxes.shown.isEmpty());
    }
}

void ImageWindowsTest::resultSaveFormats() {
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    RecordingImageFiles files;

    // 8 bits: JPEG first, or TIFF when the user chose TIFF as the usual output.
    auto colour = makeResult(QStringLiteral("Form8"), 5, 2, 3, 8);
    colour->xRes = 70;
    colour->yRes = 70;
    dialogs.choose({QStringLiteral("/out/a.jpg")}, 1);
    QVERIFY(colour->SaveWindowImage());
    QCOMPARE(dialogs.saved.size(), 1);
    QCOMPARE(files.writes.size(), 1);
    QCOMPARE(dialogs.saved[0].filters,
             QStringList({".jpg <JPEG> (*.jpg *.jpe *.jpeg)", ".tif <TIFF> (*.tif *.tiff)",
                          ".bmp <Windows Bitmap> (*.bmp)"}));
    QCOMPARE(dialogs.saved[0].filterIndex, 1);
    QCOMPARE(dialogs.saved[0].defaultSuffix, QStringLiteral("jpg"));
    QCOMPARE(dialogs.saved[0].fileName, QStringLiteral("Ergebnis.jpg"));
    const auto& jpg = files.writes[0];
    QCOMPARE(jpg.kind, QStringLiteral("jpg"));
    QCOMPARE(jpg.info[4], 300);  // below 72 dpi: 300 x 300
    QCOMPARE(jpg.info[5], 300);
    // Red, green, blue for the writer; the window keeps blue, green, red.
    QCOMPARE(jpg.pixels[0], sample8(0, 0, 2));
    QCOMPARE(jpg.pixels[2], sample8(0, 0, 0));
    QCOMPARE(colour->ResImage[0], sample8(0, 0, 0));

    vmtest::storeSetting("General", "Output8bitFormat", 1);
    colour->xRes = 96;
    dialogs.choose({QStringLiteral("/out/a.bmp")}, 3);
    QVERIFY(colour->SaveWindowImage());
    QCOMPARE(dialogs.saved.size(), 2);
    QCOMPARE(files.writes.size(), 2);
    QCOMPARE(dialogs.saved[1].filterIndex, 2);
    QCOMPARE(dialogs.saved[1].defaultSuffix, QStringLiteral("tif"));
    QCOMPARE(files.writes[1].kind, QStringLiteral("bmp"));
    dialogs.choose({QStringLiteral("/out/a.tif")}, 2);
    QVERIFY(colour->SaveWindowImage());
    QCOMPARE(files.writes.size(), 3);
    QCOMPARE(files.writes[2].kind, QStringLiteral("tif"));
    QCOMPARE(files.writes[2].info[4], 96);  // 96 x 70 stays as it is
    QCOMPARE(files.writes[2].info[5], 70);

    // Grey: no channel swap.
    auto grey = makeResult(QStringLiteral("Form2"), 5, 2, 1, 8);
    dialogs.choose({QStringLiteral("/out/g.tif")}, 2);
    QVERIFY(grey->SaveWindowImage());
    QCOMPARE(files.writes.size(), 4);
    QCOMPARE(files.writes[3].pixels[1], sample8(1, 0, 0));

    // 16 bits in Form5: TIFF only, 16-bit mode first.
    auto deep = makeResult(QStringLiteral("Form5"), 3, 2, 3, 16);
    dialogs.choose({QStringLiteral("/out/d.tif")}, 1);
    dialogs.choose({QStringLiteral("/out/d8.tif")}, 2);
    QVERIFY(deep->SaveWindowImage());
    QVERIFY(deep->SaveWindowImage());
    QCOMPARE(dialogs.saved.size(), 6);
    QCOMPARE(files.writes.size(), 6);
    QCOMPARE(dialogs.saved[4].filters, QStringList({".tif <TIFF> 16-bit mode (*.tif *.tiff)",
                                                    ".tif <TIFF> 8-bit mode (*.tif *.tiff)"}));
    QCOMPARE(dialogs.saved[4].defaultSuffix, QStringLiteral("tif"));
    QCOMPARE(files.writes[4].outputBits, 16);
    QCOMPARE(files.writes[5].outputBits, 8);
    QCOMPARE(files.writes[5].info[3], 16);  // the samples given are 16-bit

    // 16 bits in a window that writes only 8 bits: the writers get 8-bit samples.
    auto form6 = makeResult(QStringLiteral("Form6"), 3, 2, 3, 16);
    dialogs.choose({QStringLiteral("/out/e.jpg")}, 1);
    QVERIFY(form6->SaveWindowImage());
    QCOMPARE(files.writes.size(), 7);
    const auto& eight = files.writes[6];
    QCOMPARE(eight.kind, QStringLiteral("jpg"));
    QCOMPARE(eight.info[3], 8);
    QCOMPARE(eight.pixels.size(), size_t(12 * 2));
    QCOMPARE(eight.pixels[0], sample8(0, 0, 2));
    QVERIFY(boxes.shown.isEmpty());
}

// A photograph as it was opened has nothing to save.
void ImageWindowsTest::imageWindowClosesWithoutAsking() {
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    auto form = openWindow(10, 10);
    form->PrevSrcImage = form->SrcImage;
    QVERIFY(vm::platform::FormRegistry::instance().isLoaded(form.get()));
    QVERIFY(form->close());
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(form->SrcImage.empty() && form->PrevSrcImage.empty());
    QVERIFY(!form->derouleur && !form->cropFrame);
    QVERIFY(!vm::platform::FormRegistry::instance().isLoaded(form.get()));
}

QTEST_MAIN(ImageWindowsTest)
#include "image_windows_test.moc"
