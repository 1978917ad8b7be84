// The scroll-bar, crop-rectangle and tooltip components, the monitor
// profile lookup and the display's conversion into the monitor profile.
#include <lcms2.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "fixture_files.h"
#include "frame/color_management.h"
#include "frame/crop_rectangle.h"
#include "frame/scroll_bars.h"
#include "frame/tooltip.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"
#include "test_profiles.h"

using vm::platform::DisplayProfile;
using vm::platform::MsgAnswer;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// Records the inverted rectangles; drawing one twice cancels it.
class RecordingSurface : public RubberBandSurface {
public:
    // removeOne finds only an equal rectangle, so a second inversion with the same corners takes
    // it off the list, and the list holds just what would show on screen.
    void invertRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        const QRect r(QPoint(x0, y0), QPoint(x1, y1));
        if (!drawn.removeOne(r)) drawn.append(r);
    }
    QList<QRect> drawn;
};

struct ScrollCase {
    // request is the code handed to ScrollerMessage and thumb the position sent with it; raised
    // says whether any event is expected.
    int16_t request;
    int32_t startPos;
    int32_t thumb;
    int32_t expectedPos;
    bool thumbEvent;  // HScroll rather than HChange
    bool raised;
};

// The rows of a BGR buffer converted by one Little CMS transform, one call a
// row (the stride's padding left as it is).
std::vector<uint8_t> convertedRowByRow(const QByteArray& from, const QByteArray& to,
                                       std::vector<uint8_t> pixels, int32_t width, int32_t height,
                                       int32_t stride) {
    // The reference result: one perceptual transform from the image profile to the monitor
    // profile, or to sRGB when to is empty, applied in place a row at a time over width pixels, so
    // the bytes past 3 × width in each row stay as they were.
    cmsHPROFILE in = cmsOpenProfileFromMem(from.constData(), cmsUInt32Number(from.size()));
    cmsHPROFILE out = to.isEmpty() ? cmsCreate_sRGBProfile()
                                   : cmsOpenProfileFromMem(to.constData(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    for (int32_t y = 0; y < height; ++y)
        cmsDoTransform(t, pixels.data() + size_t(y) * stride, pixels.data() + size_t(y) * stride,
                       cmsUInt32Number(width));
    cmsDeleteTransform(t);
    cmsCloseProfile(out);
    cmsCloseProfile(in);
    // pixels came by value, so the caller's buffer is not changed.
    return pixels;
}

// A crop of an image (bits 8 or 16, or 32 for an RgbeImage), marked from
// `from` to `to` at zoom 1.
struct RecadreCase {
    int32_t bits;
    int32_t spp;
    QSize image;
    QPoint from, to;
};

// Sample c of pixel (x, y) of the images the crops cut, never 0.
uint16_t sampleAt(int32_t x, int32_t y, int32_t c) {
    // The +1 and the modulus keep every value within 1..60000, inside uint16_t; for example (2, 1,
    // 0) gives 1 + 41 = 42.
    return uint16_t(1 + (x * 5 + y * 31 + c * 101) % 60000);
}

}  // namespace

// QFETCH and addColumn can carry these structs only once they are declared metatypes.
Q_DECLARE_METATYPE(ScrollCase)
Q_DECLARE_METATYPE(RecadreCase)

class ImageComponentsTest : public QObject {
    Q_OBJECT
private slots:
    void scrollRequestsFollowTheirRules_data();
    void scrollRequestsFollowTheirRules();
    void scrollRangeAndAttachment();
    void wordHalvesAreSigned();
    void cropSizesAndOrigin_data();
    void cropSizesAndOrigin();
    void cropRectangleDrawnTwiceIsErased();
    void cropRectangleOffThePictureIsNotDrawnByErasing();
    void recadrePadsBeyondTheImageWithBlack();
    void recadreRefusesEmptyOrBadInput();
    void hdrRecadreKeepsPlanesAndPads();
    void recadreCopiesEveryRowOfThePart_data();
    void recadreCopiesEveryRowOfThePart();
    void tooltipRegistersEachControlOnce();
    void tooltipWrapsAtItsWidestTip();
    void monitorProfileIsFirstLongEnoughPath();
    void monitorConversionIsOneTransformRowByRow();
};

void ImageComponentsTest::scrollRequestsFollowTheirRules_data() {
    QTest::addColumn<ScrollCase>("c");
    // Bar range 0..500, page 40, line step 10.
    QTest::newRow("line right") << ScrollCase{1, 100, 0, 110, false, true};
    QTest::newRow("line left") << ScrollCase{0, 100, 0, 90, false, true};
    QTest::newRow("line left clamped") << ScrollCase{0, 5, 0, 0, false, true};
    QTest::newRow("page right") << ScrollCase{3, 100, 0, 140, false, true};
    QTest::newRow("page right past the end") << ScrollCase{3, 480, 0, 500, false, true};
    QTest::newRow("page left below the minimum") << ScrollCase{2, 20, 0, 0, false, true};
    QTest::newRow("thumb dragged") << ScrollCase{5, 100, 321, 321, true, true};
    QTest::newRow("thumb released") << ScrollCase{4, 100, 77, 77, true, true};
    QTest::newRow("thumb beyond the range") << ScrollCase{5, 100, 900, 500, true, true};
    QTest::newRow("to start") << ScrollCase{6, 100, 0, 0, false, true};
    QTest::newRow("to end") << ScrollCase{7, 100, 0, 500, false, true};
    // End of scroll raises neither event and leaves the position at 100.
    QTest::newRow("end of scroll") << ScrollCase{8, 100, 0, 100, false, false};
}

void ImageComponentsTest::scrollRequestsFollowTheirRules() {
    QFETCH(ScrollCase, c);
    QWidget window;
    window.resize(300, 200);
    Class1 bars;
    bars.SubClass(&window);
    bars.setHMin(0);
    bars.setHMax(500);
    bars.setHPage(40);
    bars.setHSmallChange(10);
    bars.setHPos(c.startPos);
    QSignalSpy change(&bars, &Class1::HChange);
    // qOverload picks the int32_t overload of HScroll.
    QSignalSpy thumb(&bars, qOverload<int32_t>(&Class1::HScroll));
    bars.ScrollerMessage(Class1::kHorizontal, c.request, c.thumb);
    // Thumb requests must raise only HScroll and every other request only HChange, each once,
    // carrying the new position.
    QSignalSpy& raisedSpy = c.thumbEvent ? thumb : change;
    QSignalSpy& silentSpy = c.thumbEvent ? change : thumb;
    QCOMPARE(raisedSpy.count(), c.raised ? 1 : 0);
    QCOMPARE(silentSpy.count(), 0);
    if (c.raised) QCOMPARE(raisedSpy.at(0).at(0).toInt(), c.expectedPos);
    QCOMPARE(bars.HPos(), c.expectedPos);
}

void ImageComponentsTest::scrollRangeAndAttachment() {
    QWidget window;
    window.resize(300, 200);
    Class1 bars;
    bars.setHSmallChange(10);  // kept for later
    bars.setHMax(50);          // no window yet: reaches no bar
    QCOMPARE(bars.HSmallChange(), 10);
    bars.SubClass(&window);
    QCOMPARE(bars.attachedWindow(), &window);
    Class1 other;
    other.SubClass(&window);  // one object per window
    QVERIFY(other.attachedWindow() == nullptr);

    bars.setHMax(300);
    bars.setHMin(20);
    QCOMPARE(bars.HMax(), 300);  // setting the minimum kept the maximum
    bars.setHMax(400);
    QCOMPARE(bars.HMin(), 20);  // and the other way round

    // Line step 0: the event comes with the position unchanged.
    bars.setVMax(100);
    bars.setVPos(30);
    QSignalSpy vchange(&bars, &Class1::VChange);
    // ScrollerMessage is called here without a thumb position, which line requests do not use.
    bars.ScrollerMessage(Class1::kVertical, Class1::kLineForward);
    QCOMPARE(vchange.count(), 1);
    QCOMPARE(vchange.at(0).at(0).toInt(), 30);

    // Shown but disabled while there is nothing to scroll.
    bars.setVDisableNoScroll(true);
    bars.setVScroll(true);
    bars.setVMax(0);
    // The bar can report isVisible only once its window is shown.
    window.show();
    QScrollBar* vertical = bars.scrollBar(Class1::kVertical);
    QVERIFY(vertical->isVisible());
    QVERIFY(!vertical->isEnabled());
    // A maximum above 0 gives the bar something to scroll again.
    bars.setVMax(80);
    QVERIFY(vertical->isEnabled());

    // The Qt bar's own actions come through the same rules.
    bars.setHPage(25);
    bars.setHPos(100);
    QSignalSpy hchange(&bars, &Class1::HChange);
    // Page 25 from 100 gives 125: the page set through the object has reached the Qt bar, and the
    // bar's own action is reported once through HChange.
    bars.scrollBar(Class1::kHorizontal)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(hchange.count(), 1);
    QCOMPARE(hchange.at(0).at(0).toInt(), 125);
    QCOMPARE(bars.HPos(), 125);

    // Releasing the object detaches it: another may attach then.
    {
        // second is declared before next, so next is destroyed and detached before its window
        // goes; temporary.reset() must detach from second before next tries to attach.
        auto temporary = std::make_unique<Class1>();
        QWidget second;
        temporary->SubClass(&second);
        temporary.reset();
        Class1 next;
        next.SubClass(&second);
        QCOMPARE(next.attachedWindow(), &second);
    }
}

void ImageComponentsTest::wordHalvesAreSigned() {
    // Each half is read as a signed 16-bit number: 0xFFFF is -1 and 0x8000 is -32768, while 0x7FFF
    // stays 32767.
    QCOMPARE(Module3::LoWord(0x0001FFFF), int16_t(-1));
    QCOMPARE(Module3::HiWord(0x80000005), int16_t(-32768));
    QCOMPARE(Module3::HiWord(0x7FFF0000), int16_t(32767));
    QCOMPARE(Module3::LoWord(0x00057FFF), int16_t(32767));
}

void ImageComponentsTest::cropSizesAndOrigin_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("origin");  // as seen through the copy
    // Screen corners are divided by the zoom: 100 × 50 screen pixels at zoom 0.5 become 200 × 100
    // image pixels starting at (20, 40).
    QTest::newRow("half zoom") << QPoint(10, 20) << QPoint(110, 70) << 0.5f << QSize(200, 100)
                               << QPoint(20, 40);
    // Corners given in either order give the same crop.
    QTest::newRow("dragged up-left") << QPoint(110, 70) << QPoint(10, 20) << 0.5f << QSize(200, 100)
                                     << QPoint(20, 40);
    // A corner left of the picture is cut at x 0: the crop runs from 0 to 30 across and from 5 to
    // 25 down.
    QTest::newRow("left of the picture")
        << QPoint(30, 5) << QPoint(-40, 25) << 1.0f << QSize(30, 20) << QPoint(0, 5);
    // A click without a drag gives an empty crop, at which the test stops before cropping.
    QTest::newRow("click only") << QPoint(7, 9) << QPoint(7, 9) << 1.0f << QSize(0, 0) << QPoint(7, 9);
}

void ImageComponentsTest::cropSizesAndOrigin() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(float, zoom);
    QFETCH(QSize, size);
    QFETCH(QPoint, origin);
    RecordingSurface surface;
    Class2 crop;
    crop.CropMouseDown(&surface, from.x(), from.y());
    crop.CropMouseMove(&surface, to.x(), to.y());
    const int32_t w = crop.Crop_iMax(zoom);
    const int32_t h = crop.Crop_jMax(zoom);
    QCOMPARE(QSize(w, h), size);
    // Recadre refuses an empty crop, as recadreRefusesEmptyOrBadInput shows, so only non-empty
    // crops go on.
    if (w == 0 || h == 0) return;
    // A 400 x 300 grey image whose pixel value encodes its position: the
    // first pixel of the crop tells where the crop started.
    const int32_t W = 400, H = 300;
    std::vector<uint8_t> image(size_t(W) * H * 2);
    auto* samples = reinterpret_cast<uint16_t*>(image.data());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) samples[y * W + x] = uint16_t(y * 1000 + x);
    // boxes collects any message box Recadre would show, and none is expected.
    ScriptedMessageBoxes boxes;
    // One sample per pixel, so the new row is w samples rounded up to a multiple of four.
    const int32_t stride = 4 * ((w + 3) / 4);
    const std::vector<uint8_t> out = crop.Recadre(image, 16, W, H, W, 1, w, h, stride, zoom);
    // stride counts samples, so the 16-bit result is stride × h × 2 bytes.
    QCOMPARE(out.size(), size_t(stride) * h * 2);
    QCOMPARE(reinterpret_cast<const uint16_t*>(out.data())[0], uint16_t(origin.y() * 1000 + origin.x()));
    QVERIFY(boxes.shown.isEmpty());
}

void ImageComponentsTest::cropRectangleDrawnTwiceIsErased() {
    RecordingSurface surface;
    Class2 crop;
    crop.CropMouseDown(&surface, 5.5f, 2.5f);  // halves to even: (6, 2)
    QCOMPARE(crop.ValCropOrigX(), 6);
    QCOMPARE(crop.ValCropOrigY(), 2);
    // Each move inverts the previous rectangle again before inverting the new one, so after two
    // moves only the last, from (6, 2) to (50, 35), is left.
    crop.CropMouseMove(&surface, 40, 30);
    crop.CropMouseMove(&surface, 50, 35);
    QCOMPARE(surface.drawn, QList<QRect>{QRect(QPoint(6, 2), QPoint(50, 35))});
    // Erasing inverts the shown rectangle once more, which takes it off the surface.
    crop.EffaceRect(&surface);
    QVERIFY(surface.drawn.isEmpty());
    // CropInitialize puts all four corners back to 0.
    crop.CropInitialize();
    QCOMPARE(crop.ValCropFinX() + crop.ValCropFinY() + crop.ValCropOrigX() + crop.ValCropOrigY(), 0);
}

// Erasing draws only a rectangle that is on the picture: not after a new
// picture replaced it, and not a second time.
void ImageComponentsTest::cropRectangleOffThePictureIsNotDrawnByErasing() {
    RecordingSurface surface;
    Class2 crop;
    crop.CropMouseDown(&surface, 5, 5);
    crop.CropMouseMove(&surface, 40, 30);
    // After pictureReplaced the old rectangle is no longer on the surface, so erasing must not
    // invert it; inverting would draw it onto the new picture.
    crop.pictureReplaced();
    surface.drawn.clear();  // the new picture shows no rectangle
    crop.EffaceRect(&surface);
    QVERIFY(surface.drawn.isEmpty());
    // 40 - 5 = 35: the crop size still follows the corners kept from before the new picture.
    QCOMPARE(crop.Crop_iMax(1), 35);  // the corners stay

    // A drag that goes on over a new picture draws its rectangle once.
    crop.CropMouseMove(&surface, 50, 35);
    QCOMPARE(surface.drawn, QList<QRect>{QRect(QPoint(5, 5), QPoint(50, 35))});
    crop.EffaceRect(&surface);
    // A second erase finds nothing shown and must not invert again, or the rectangle would come
    // back.
    crop.EffaceRect(&surface);
    QVERIFY(surface.drawn.isEmpty());
}

void ImageComponentsTest::recadrePadsBeyondTheImageWithBlack() {
    // 3 x 2 colour image, crop 4 x 3 from (1, 0): two columns and two rows
    // come from the image, the rest is black.
    const int32_t W = 3, H = 2, stride = 12;
    std::vector<uint8_t> image(size_t(stride) * H);
    // Source bytes start at 10, so a 0 in the output can only be filling beyond the image.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(10 + i);
    RecordingSurface surface;
    Class2 crop;
    crop.CropMouseDown(&surface, 1, 0);
    crop.CropMouseMove(&surface, 5, 3);
    const int32_t w = crop.Crop_iMax(1), h = crop.Crop_jMax(1);
    QCOMPARE(QSize(w, h), QSize(4, 3));
    const std::vector<uint8_t> out = crop.Recadre(image, 8, W, H, stride, 3, w, h, 12, 1);
    QCOMPARE(out.size(), size_t(36));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) {
                // Crop column x reads source column x + 1; crop columns 2 and 3 and crop row 2 lie
                // beyond the 3 × 2 image.
                const uint8_t expected = (x < 2 && y < 2) ? image[y * stride + (x + 1) * 3 + c] : 0;
                QCOMPARE(out[y * 12 + x * 3 + c], expected);
            }
}

void ImageComponentsTest::recadreRefusesEmptyOrBadInput() {
    ScriptedMessageBoxes boxes;
    Class2 crop;
    const std::vector<uint8_t> image(48, 7);
    // Each refusal returns an empty buffer and shows one message box, so four refusals give four
    // boxes.
    QVERIFY(crop.Recadre(image, 8, 4, 4, 12, 3, 0, 2, 0, 1).empty());   // no width
    QVERIFY(crop.Recadre(image, 8, 4, 4, 12, 3, 2, 2, 8, 0).empty());   // zoom 0
    // Four rows of stride 12 at 16 bits need 2 × 12 × 4 = 96 bytes, but the buffer holds 48.
    QVERIFY(crop.Recadre(image, 16, 4, 4, 12, 3, 2, 2, 8, 1).empty());  // buffer too small for 16 bits
    QVERIFY(crop.hdrRecadre(image, 4, 4, 2, 0, 1).empty());             // no height
    QCOMPARE(boxes.shown.size(), 4);
    QCOMPARE(boxes.shown.first().text, QStringLiteral("Fehler gefunden beim Beschneiden."));
    QCOMPARE(boxes.shown.first().title, QStringLiteral("Velumetric Pro"));
}

void ImageComponentsTest::hdrRecadreKeepsPlanesAndPads() {
    // 3 x 2 RGBE, each scanline four planes of 3 bytes.
    const int32_t W = 3, H = 2;
    std::vector<uint8_t> image(size_t(W) * H * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(1 + i);
    RecordingSurface surface;
    Class2 crop;
    crop.CropMouseDown(&surface, 1, 1);
    crop.CropMouseMove(&surface, 4, 2);  // 3 wide from x 1: one column beyond the image
    const int32_t w = crop.Crop_iMax(1), h = crop.Crop_jMax(1);
    // The crop from (1, 1) to (4, 2) is 3 wide and 1 tall: each plane takes source columns 1 and 2
    // of row 1 and a 0 for column 3.
    const std::vector<uint8_t> out = crop.hdrRecadre(image, W, H, w, h, 1);
    // The result keeps the layout: w bytes for each of the four planes of each row.
    QCOMPARE(out.size(), size_t(3 * 1 * 4));
    for (int plane = 0; plane < 4; ++plane) {
        QCOMPARE(out[plane * 3 + 0], image[1 * 12 + plane * 3 + 1]);
        QCOMPARE(out[plane * 3 + 1], image[1 * 12 + plane * 3 + 2]);
        QCOMPARE(out[plane * 3 + 2], uint8_t(0));
    }
}

void ImageComponentsTest::recadreCopiesEveryRowOfThePart_data() {
    QTest::addColumn<RecadreCase>("c");
    // Some crops stop inside the image and some run past it: the grey one from (21, 11) to (45,
    // 29) is 24 × 18, of which 16 columns and 12 rows lie on the 37 × 23 image.
    QTest::newRow("8-bit colour, padded rows") << RecadreCase{8, 3, {37, 23}, {5, 3}, {30, 21}};
    QTest::newRow("8-bit grey, beyond the right and bottom edges")
        << RecadreCase{8, 1, {37, 23}, {21, 11}, {45, 29}};
    QTest::newRow("16-bit colour, beyond the bottom edge") << RecadreCase{16, 3, {29, 19}, {3, 7}, {22, 25}};
    QTest::newRow("16-bit grey, from the corner") << RecadreCase{16, 1, {29, 19}, {0, 0}, {13, 19}};
    QTest::newRow("RgbeImage") << RecadreCase{32, 4, {31, 17}, {4, 2}, {27, 15}};
    QTest::newRow("RgbeImage, beyond the right and bottom edges")
        << RecadreCase{32, 4, {31, 17}, {20, 9}, {35, 21}};
}

// Every sample of the part is the image's there, everything beyond the
// image and every row's padding is 0, whatever the image's padding holds.
void ImageComponentsTest::recadreCopiesEveryRowOfThePart() {
    QFETCH(RecadreCase, c);
    const int32_t W = c.image.width(), H = c.image.height();
    const bool rgbe = c.bits == 32;
    // An RgbeImage stores one byte per sample, so bytes is 1 for it.
    const int32_t bytes = rgbe ? 1 : c.bits / 8;
    // Source rows a few samples longer than their pixels; an RgbeImage has four planes a row.
    const int32_t stride = rgbe ? W : c.spp * W + 5;
    // Filling with 0xEE makes any copied source padding, or any byte never written, show up as
    // non-zero.
    std::vector<uint8_t> image(size_t(bytes) * stride * H * (rgbe ? 4 : 1), 0xEE);
    // at counts samples: a 16-bit write lands at byte 2 × at.
    auto put = [&](std::vector<uint8_t>& to, size_t at, uint16_t v) {
        if (bytes == 2)
            reinterpret_cast<uint16_t*>(to.data())[at] = v;
        else
            to[at] = uint8_t(v);
    };
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            for (int32_t k = 0; k < c.spp; ++k)
                put(image, rgbe ? size_t(y * 4 + k) * W + x : size_t(y) * stride + x * c.spp + k,
                    sampleAt(x, y, k));

    ScriptedMessageBoxes boxes;
    RecordingSurface surface;
    Class2 crop;
    crop.CropMouseDown(&surface, c.from.x(), c.from.y());
    crop.CropMouseMove(&surface, c.to.x(), c.to.y());
    const int32_t w = crop.Crop_iMax(1), h = crop.Crop_jMax(1);
    // The new row is w samples per plane for an RgbeImage, otherwise spp × w rounded up to four,
    // as the crop functions are expected to write it.
    const int32_t newStride = rgbe ? w : 4 * ((c.spp * w + 3) / 4);
    const std::vector<uint8_t> out =
        rgbe ? crop.hdrRecadre(image, W, H, w, h, 1)
             : crop.Recadre(image, c.bits, W, H, stride, c.spp, w, h, newStride, 1);
    QVERIFY(boxes.shown.isEmpty());

    // expected starts all zero, so every sample left unwritten, beyond the image or in a row's
    // padding, must come out 0.
    std::vector<uint8_t> expected(size_t(bytes) * (rgbe ? size_t(w) * 4 : size_t(newStride)) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < c.spp; ++k) {
                const int32_t sx = c.from.x() + x, sy = c.from.y() + y;
                // Only samples whose source lies on the image are written; sampleAt takes source
                // coordinates, so a copy from the wrong place is caught.
                if (sx < W && sy < H)
                    put(expected, rgbe ? size_t(y * 4 + k) * w + x : size_t(y) * newStride + x * c.spp + k,
                        sampleAt(sx, sy, k));
            }
    QCOMPARE(out.size(), expected.size());
    // Comparing byte by byte names the first byte that differs instead of printing both buffers.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != expected[i])
            QFAIL(qPrintable(QStringLiteral("byte %1: %2, expected %3").arg(i).arg(out[i]).arg(expected[i])));
}

void ImageComponentsTest::tooltipRegistersEachControlOnce() {
    QWidget form;
    QLabel a(&form), b(&form), never(&form);
    cTooltip tips;
    // AddTool fails while no tooltip window has been created.
    QVERIFY(!tips.AddTool(&a));  // no tooltip window yet
    QCOMPARE(tips.ToolCount(), int16_t(0));
    QVERIFY(tips.Create(&form));
    QObject* first = tips.hWnd();
    QWidget other;
    // A second Create keeps the first window.
    QVERIFY(tips.Create(&other));
    QCOMPARE(tips.hWnd(), first);

    QVERIFY(tips.AddTool(&a));
    // Adding the same control twice is refused and does not raise the count.
    QVERIFY(!tips.AddTool(&a));
    QVERIFY(tips.AddTool(&b));
    QCOMPARE(tips.ToolCount(), int16_t(2));
    // A new tool's text defaults to Tool followed by its place in the order of adding.
    QCOMPARE(tips.ToolText(&a), QStringLiteral("Tool1"));
    QCOMPARE(tips.ToolText(&b), QStringLiteral("Tool2"));

    // setToolText also sets the control's own Qt tooltip.
    tips.setToolText(&a, QStringLiteral("Referenzbild"));
    QCOMPARE(tips.ToolText(&a), QStringLiteral("Referenzbild"));
    QCOMPARE(a.toolTip(), QStringLiteral("Referenzbild"));
    // A control never added gets no text and is not added by setToolText.
    tips.setToolText(&never, QStringLiteral("x"));
    QCOMPARE(tips.ToolText(&never), QString());
    QCOMPARE(tips.ToolCount(), int16_t(2));

    tips.setDelayTime(2, 20000);
    QCOMPARE(tips.DelayTime(6), 20000);  // the kind is taken And 3
    // The delay is passed on to the control as its tooltip duration.
    QCOMPARE(a.toolTipDuration(), 20000);
    tips.setMaxTipWidth(240);
    QCOMPARE(tips.MaxTipWidth(), int16_t(240));
    // A width of 0 reads back as -1.
    tips.setMaxTipWidth(0);
    QCOMPARE(tips.MaxTipWidth(), int16_t(-1));
    tips.setMargin(1, 4);
    QCOMPARE(tips.Margin(1), 4);
    // A margin never set reads back as 0.
    QCOMPARE(tips.Margin(7), 0);

    // Removing works once; the second call finds nothing to remove.
    QVERIFY(tips.RemoveTool(&a));
    QVERIFY(!tips.RemoveTool(&a));
    QCOMPARE(tips.ToolCount(), int16_t(1));
}

// A long tip is shown in lines no wider than the limit, set before or after
// the text; the control and the component keep the text as given.
void ImageComponentsTest::tooltipWrapsAtItsWidestTip() {
    const QString text = QStringLiteral(
        "Mit dem Schieberegler wird die Verschiebung des Bildes in horizontaler Richtung eingestellt, "
        "in Pixeln.\r\nPfeiltasten: ein Pixel");
    // Lines are measured in the font QToolTip draws with, against the width limit.
    const QFontMetrics metrics(QToolTip::font());
    struct Case {
        int16_t width;
        bool widthFirst;
    };
    // The limit is set before and after the text, and also at a narrower 120.
    for (const Case& c : {Case{240, true}, Case{240, false}, Case{120, true}}) {
        QWidget form;
        QLabel control(&form);
        // The form is shown so the help event can bring up a real tooltip.
        form.show();
        cTooltip tips;
        QVERIFY(tips.Create(&form));
        if (c.widthFirst) tips.setMaxTipWidth(c.width);
        QVERIFY(tips.AddTool(&control));
        tips.setToolText(&control, text);
        if (!c.widthFirst) tips.setMaxTipWidth(c.width);
        QCOMPARE(tips.ToolText(&control), text);
        QCOMPARE(control.toolTip(), text);
        // A ToolTip help event at (2, 2) asks the control to show its tip, as a hover would.
        QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), control.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&control, &hover);
        QVERIFY(QToolTip::isVisible());
        const QStringList lines = QToolTip::text().split(u'\n');
        // More than two lines shows wrapping took place beyond the text's own break.
        QVERIFY2(lines.size() > 2, qPrintable(QToolTip::text()));
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= c.width, qPrintable(line));
        // Joined back with blanks and with whitespace collapsed, the lines hold the same words as
        // the text, whose \r\n counts as one blank.
        QCOMPARE(lines.join(u' ').simplified(), QString(text).replace("\r\n", " ").simplified());
        QVERIFY(std::any_of(lines.begin(), lines.end(),  // the text's own break stays
                            [](const QString& line) { return line.startsWith("Pfeiltasten:"); }));
        // Hiding the tip keeps it out of the next case.
        QToolTip::hideText();
    }
}

void ImageComponentsTest::monitorProfileIsFirstLongEnoughPath() {
    auto ok = [](const char* path) { return DisplayProfile{true, QByteArray(path)}; };
    FixedDisplayProfiles displays;
    // With no display listed there is no path.
    QCOMPARE(modColorManagement::GetMonitorProfilePath(), QString());
    // The default profile is passed over and /a.icc, of six characters, is too short, so /ab.icc
    // is the first taken.
    displays.list = {DisplayProfile{}, ok("/a.icc"), ok("/ab.icc"), ok("/second.icc")};
    QCOMPARE(modColorManagement::GetMonitorProfilePath(), QStringLiteral("/ab.icc"));  // 7 characters
    // A profile marked false is skipped however long its path.
    displays.list = {ok("/a.icc"), DisplayProfile{false, "/skipped.icc"}, ok("/monitor.icc")};
    QCOMPARE(modColorManagement::GetMonitorProfilePath(), QStringLiteral("/monitor.icc"));
    displays.list = {DisplayProfile{true, QByteArray(600, 'x')}, ok("/monitor.icc")};  // too long to take
    QCOMPARE(modColorManagement::GetMonitorProfilePath(), QStringLiteral("/monitor.icc"));
}

// Large displays are converted in bands on several threads and the
// transform is kept for the next display: every pixel must still be what
// one transform gives row by row, and a changed image profile, monitor or
// monitor file must make a new transform.
void ImageComponentsTest::monitorConversionIsOneTransformRowByRow() {
    vmtest::TemporaryFolder dir;
    // Three different profiles to switch between, as image or monitor.
    const QByteArray wide = wideProfileBytes(), other = rgbProfileBytes(0.68, 0.31, 1.8),
                     third = rgbProfileBytes(0.66, 0.32, 2.0);
    const QString monitorPath = dir.filePath("monitor.icc");
    auto writeMonitor = [&](const QByteArray& bytes) { vmtest::writeFixture(monitorPath, bytes); };
    FixedDisplayProfiles displays;
    struct Case {
        const char* name;
        QByteArray image, monitor;  // monitor empty: no monitor profile (sRGB)
        int32_t width, height;
    };
    // Consecutive cases change one thing at a time: the same image twice reuses what the first
    // kept, and the last two keep the monitor path but change its bytes, which must still give a
    // new transform.
    const Case cases[] = {
        {"wide image on sRGB, many rows", wide, {}, 701, 313},
        {"the same again", wide, {}, 701, 313},
        {"one row", wide, {}, 1031, 1},
        {"small", wide, {}, 7, 3},
        {"other image profile", other, {}, 640, 480},
        {"monitor file", wide, other, 640, 480},
        {"monitor file rewritten in place", wide, third, 640, 480},
    };
    for (const Case& c : cases) {
        // No monitor listed means conversion to sRGB, matching convertedRowByRow with an empty
        // monitor.
        if (c.monitor.isEmpty()) {
            displays.list.clear();
        } else {
            writeMonitor(c.monitor);
            displays.list = {DisplayProfile{true, monitorPath.toLocal8Bit()}};
        }
        // Five padding bytes per row, which both conversions must leave alone.
        const int32_t stride = 3 * c.width + 5;
        std::vector<uint8_t> pixels(size_t(stride) * c.height);
        // Varied bytes so the transform has something to change.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 2654435761u) >> 13);
        // want is computed from a copy before ApplyMonitorProfile converts pixels in place.
        const std::vector<uint8_t> want =
            convertedRowByRow(c.image, c.monitor, pixels, c.width, c.height, stride);
        // If the conversion changed nothing, the final equality would prove nothing.
        QVERIFY2(want != pixels, c.name);
        modColorManagement::ApplyMonitorProfile(reinterpret_cast<const uint8_t*>(c.image.constData()),
                                                int32_t(c.image.size()), pixels.data(), c.width, c.height,
                                                stride);
        // The whole buffer is compared, padding included, against the single row-by-row transform.
        QVERIFY2(pixels == want, c.name);
    }
}

QTEST_MAIN(ImageComponentsTest)
#include "image_components_test.moc"
