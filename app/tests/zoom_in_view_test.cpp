// An image window shows only what is in view, sampled from its full-size
// pixels: at every zoom step and scroll position each shown pixel is the
// whole rendering's pixel there, for every kind of window that zooms; the
// sizes, captions and scroll ranges stay as they were; a crop marked on the
// zoomed picture cuts what it cut before; no buffer grows with the zoom,
// up to camera size at 1600 %; a size the picture area cannot hold is
// refused and leaves the window as it was.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>

#include "Velumetric25Lib.h"
#include "allocation_probe.h"
#include "fixture_files.h"
#include "blend/blend_window.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "frame/color_management.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "hang_guard.h"
#include "hdr_test_files.h"
#include "hdr_test_window.h"
#include "image_files_double.h"
#include "mainwindow/frmMain.h"
#include "picture_drag.h"
#include "platform/screen.h"
#include "platform/testing/scripted.h"
#include "process_memory.h"
#include "shown_picture.h"
#include "temporary_folder.h"
#include "test_profiles.h"
#include "test_windows.h"

using vm::platform::DisplayProfile;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// Odd, so that every row of every kind is padded.
constexpr int32_t kWidth = 257, kHeight = 171;
// What a step may allocate beside what is in view (captions, scroll bars, small tables).
constexpr size_t kSmallBlock = 64 * 1024;

enum class Kind { Colour8, Grey8, Colour16, Hdr, Blend };

// A blending result whose picture area leaves a margin below the picture
// and whose redraws, unlike its first display, skip the monitor profile,
// as the adjustable blend's window does.
class MarginResult : public vm::blend::BlendWindow {
public:
    MarginResult()
        : BlendWindow(QStringLiteral("Form8"), SaveDepths::EightAndSixteen, Display{true, false, 1.0, 1.25}) {
    }
    using BlendWindow::handOver;
};

// Sample (x, y, c), 16 bits: high bytes distinct from pixel to pixel.
uint16_t sample16(int32_t x, int32_t y, int32_t c) {
    return uint16_t(((x * 7 + y * 13 + c * 71) & 0xFF) * 257 + ((x * 3 + y) & 0xFF));
}

void fillPattern(uint8_t* buffer, int32_t stride, int32_t w, int32_t h, int32_t spp, int32_t bits) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < spp; ++c) {
                const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                if (bits == 8)
                    buffer[i] = uint8_t(sample16(x, y, c) >> 8);
                else
                    reinterpret_cast<uint16_t*>(buffer)[i] = sample16(x, y, c);
            }
}

QByteArray imageProfile() {
    static const QByteArray srgb = srgbProfileBytes();
    return srgb;
}

// The main window on a small screen (fit box 200 x 160) and a monitor whose
// profile changes what colour-managed pictures show.
struct Desk {
    vmtest::TemporaryFolder dir;
    FixedScreen screen{QSize(300, 240)};
    FixedDisplayProfiles displays;
    ScriptedMessageBoxes boxes;
    frmMain main;
    Desk() {
        const QString monitor = dir.filePath(QStringLiteral("monitor-wide.icc"));
        vmtest::writeFixture(monitor, wideProfileBytes());
        displays.list = {DisplayProfile{true, monitor.toLocal8Bit()}};
        main.resize(640, 480);
        main.show();
    }
};

QMdiSubWindow* frameOf(QWidget* window) {
    return qobject_cast<QMdiSubWindow*>(window->parentWidget());
}

// A photograph opened as File > Open opens it: fitted, in a window sized to it.
Form1* openPhotograph(frmMain& main, int32_t w, int32_t h, int16_t spp, int16_t bits) {
    RecordingImageFiles files;
    files.fill = [=](uint8_t* buffer, int32_t stride) { fillPattern(buffer, stride, w, h, spp, bits); };
    auto* form = new Form1;
    const QByteArray profile = imageProfile();
    form->iccProfile.assign(profile.begin(), profile.end());
    form->iccLength = int32_t(profile.size());
    form->ImportFromTiff(QStringLiteral("/bilder/bild.tif"), w, h, spp, bits);
    addChild(main, form);
    const QSize shown = Module2::FittedSize(w, h, Module2::FitBox());
    form->ZoomImage(float(double(w) / shown.width()), w, h);
    using vm::platform::twipsToPixels;
    frameOf(form)->resize(shown.width() + twipsToPixels(380), shown.height() + twipsToPixels(680));
    form->setWindowTitle(Module2::ZoomCaption(QStringLiteral("bild.tif"), form->wImage, w));
    form->DejaSauve = true;
    return form;
}

// An HDR window as a merge of camera RAW photographs leaves it: the image
// carries the profile of its colour space.
frmHDRI* openHdr(frmMain& main, int32_t w, int32_t h) {
    frmHDRI* window = hdrtest::addHdrWindow(main, w, h, hdrtest::makeRgbe(w, h), imageProfile());
    window->setWindowTitle(Module2::ZoomCaption(QStringLiteral("szene.hdr"), window->wImage, w));
    return window;
}

MarginResult* openResult(frmMain& main, int32_t w, int32_t h) {
    auto* window = addChild(main, new MarginResult);
    window->iMax = w;
    window->jMax = h;
    window->spp = 3;
    window->bps = 8;
    window->rowStride = Module2::PaddedStride(3, w);
    const QByteArray profile = imageProfile();
    window->iccProfile.assign(profile.begin(), profile.end());
    window->iccLength = int32_t(profile.size());
    std::vector<uint8_t> result(size_t(window->rowStride) * h);
    fillPattern(result.data(), window->rowStride, w, h, 3, 8);
    window->handOver(std::move(result));
    window->setWindowTitle(Module2::ZoomCaption(QStringLiteral("Ergebnis"), window->wImage, w));
    window->DejaSauve = true;
    return window;
}

ImageWindow* openKind(frmMain& main, Kind kind) {
    switch (kind) {
        case Kind::Colour8:
            return openPhotograph(main, kWidth, kHeight, 3, 8);
        case Kind::Grey8:
            return openPhotograph(main, kWidth, kHeight, 1, 8);
        case Kind::Colour16:
            return openPhotograph(main, kWidth, kHeight, 3, 16);
        case Kind::Hdr:
            return openHdr(main, kWidth, kHeight);
        case Kind::Blend:
            return openResult(main, kWidth, kHeight);
    }
    return nullptr;
}

// How the whole picture was drawn: zoom2 (or zoom_cm, the same without a
// colour matrix) over the whole image, or for an exposure change hdr_rep8
// at the shown size; then the monitor profile, where it applies.
struct Rendering {
    QSize shown;
    bool monitorProfile = false;
    bool exposureChange = false;
};

QImage toRgb32(const std::vector<uint8_t>& display, QSize shown, int32_t stride, int32_t spp) {
    return QImage(display.data(), shown.width(), shown.height(), stride,
                  spp == 3 ? QImage::Format_BGR888 : QImage::Format_Grayscale8)
        .convertToFormat(QImage::Format_RGB32);
}

QImage wholeRendering(ImageWindow& window, const Rendering& r) {
    const int32_t w = r.shown.width(), h = r.shown.height();
    const int32_t spp = window.spp;
    const int32_t stride = Module2::PaddedStride(spp, w);
    const float scale = float(double(window.iMax) / w);
    std::vector<uint8_t> display(size_t(stride) * h);
    if (auto* hdr = qobject_cast<frmHDRI*>(&window); hdr && hdr->bps == 32) {
        const float x = hdr->pixMoy * hdr->exposureLevel;
        if (r.exposureChange) {
            hdr_rep8(hdr->iMax, hdr->jMax, w, h, stride, x, hdr->pDecompData.data(), display.data());
        } else {
            std::vector<uint8_t> full(size_t(hdr->rowStride) * hdr->jMax);
            rgbe_rep(hdr->iMax, hdr->jMax, hdr->rowStride, x, hdr->pDecompData.data(), full.data());
            const float noMatrix[2] = {0, 0};
            zoom_cm(scale, hdr->iMax, hdr->jMax, hdr->rowStride, w, h, stride, 3, 8, noMatrix, full.data(),
                    display.data());
        }
    } else {
        const std::vector<uint8_t>& pixels = qobject_cast<Form1*>(&window)
                                                 ? static_cast<Form1&>(window).SrcImage
                                                 : static_cast<ResultWindow&>(window).ResImage;
        zoom2(scale, window.iMax, window.jMax, window.rowStride, w, h, stride, spp, window.bps, pixels.data(),
              display.data());
    }
    if (r.monitorProfile && spp == 3) {
        const QByteArray profile = imageProfile();
        modColorManagement::ApplyMonitorProfile(reinterpret_cast<const uint8_t*>(profile.constData()),
                                                int32_t(profile.size()), display.data(), w, h, stride);
    }
    return toRgb32(display, r.shown, stride, spp);
}

void scrollTo(ImageWindow& window, QPoint at) {
    window.derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased, at.x());
    window.derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased, at.y());
    QCoreApplication::processEvents();
}

// The picture's part the user sees at the present scroll position: inside
// the window, beside its scroll bars.
QRect partInView(ImageWindow& window) {
    return window.Picture1->visibleRegion().boundingRect() & QRect(QPoint(), window.Picture1->pictureSize());
}

// What may be allocated for what is in view: a 32-bit copy of the
// window's part inside the main window's area.
size_t viewBytes(ImageWindow& window) {
    QWidget* area = qobject_cast<QMdiSubWindow*>(window.parentWidget())->mdiArea()->viewport();
    const QRect seen = QRect(window.mapTo(area, QPoint(0, 0)), window.size()) & area->rect();
    return size_t(seen.width()) * size_t(seen.height()) * 4 + kSmallBlock;
}

// At each corner and in the middle, what the picture area shows is the
// whole rendering there, and the scroll step allocates nothing beyond the
// view. Empty when so, else what was wrong.
QString checkCornersAndMiddle(ImageWindow& window, const QImage& whole) {
    const int32_t hMax = window.derouleur->HMax(), vMax = window.derouleur->VMax();
    for (const QPoint at :
         {QPoint(0, 0), QPoint(hMax, 0), QPoint(0, vMax), QPoint(hMax, vMax), QPoint(hMax / 2, vMax / 2)}) {
        size_t largest = 0;
        {
            const vmtest::LargestAllocation probe;
            scrollTo(window, at);
            largest = probe.bytes();
        }
        const QString where = QStringLiteral("at (%1, %2): ").arg(at.x()).arg(at.y());
        if (window.Picture1->pos() != -at) return where + QStringLiteral("the picture did not move there");
        if (vmtest::allocationsSeen() && largest > viewBytes(window))
            return where +
                   QStringLiteral("a block of %1 bytes for a view of %2").arg(largest).arg(viewBytes(window));
        const QRect view = partInView(window);
        if (view.isEmpty()) continue;  // only the margin below the picture in view
        const QString difference =
            firstDifference(shownPicture(*window.Picture1, view), whole.copy(view), view.topLeft());
        if (!difference.isEmpty()) return where + difference;
    }
    return {};
}

// The ranges by which the picture area exceeds the window's inside beside
// its bars (where they lie), pages a fiftieth of what it exceeds the whole
// window by.
QString checkScrollRanges(ImageWindow& window) {
    const int32_t insideW = window.derouleur->scrollBar(Class1::kVertical)->x();
    const int32_t insideH = window.derouleur->scrollBar(Class1::kHorizontal)->y();
    const int32_t hMax = std::max(0, window.Picture1->width() - insideW);
    const int32_t vMax = std::max(0, window.Picture1->height() - insideH);
    const int32_t hBeyond = window.Picture1->width() - window.width();
    const int32_t vBeyond = window.Picture1->height() - window.height();
    const int32_t hPage = hBeyond > 0 ? Module2::RoundEven(hBeyond / 50.0) : 100;
    const int32_t vPage = vBeyond > 0 ? Module2::RoundEven(vBeyond / 50.0) : 100;
    const auto& bars = *window.derouleur;
    if (bars.HMax() == hMax && bars.VMax() == vMax && bars.HPage() == hPage && bars.VPage() == vPage)
        return {};
    return QStringLiteral("scroll ranges %1/%2, pages %3/%4; expected %5/%6, %7/%8")
        .arg(bars.HMax())
        .arg(bars.VMax())
        .arg(bars.HPage())
        .arg(bars.VPage())
        .arg(hMax)
        .arg(vMax)
        .arg(hPage)
        .arg(vPage);
}

struct ZoomStep {
    const char* name;
    int16_t index;    // of the zoom command; 0 for no zoom
    bool brighter;    // HDR windows: Heller (other windows skip the step)
    QSize shown;      // as the whole rendering showed it
    int32_t percent;  // in the caption
};

// From the window as opened (fit box 200 x 160) on: F9, F8 six times
// (with Heller on the way), F7, F6 (into a 640 x 480 main window), Heller.
const ZoomStep kSteps[] = {
    {"fit", 0, false, {200, 133}, 78}, {"F9", 3, false, {257, 171}, 100},
    {"F8", 1, false, {321, 214}, 125}, {"F8", 1, false, {401, 267}, 156},
    {"F8", 1, false, {501, 334}, 195}, {"Heller", 0, true, {501, 334}, 195},
    {"F8", 1, false, {626, 417}, 244}, {"F8", 1, false, {782, 521}, 304},
    {"F8", 1, false, {977, 651}, 380}, {"F7", 2, false, {782, 521}, 304},
    {"F6", 4, false, {515, 343}, 200}, {"Heller", 0, true, {515, 343}, 200},
};

// Which drawings pass through the monitor profile: every one of a
// photograph in colour; an HDR window's zooms, not its fitted drawing nor
// an exposure change; a result's first display only.
bool throughMonitorProfile(Kind kind, const ZoomStep& step) {
    switch (kind) {
        case Kind::Colour8:
        case Kind::Colour16:
            return true;
        case Kind::Grey8:
            return false;
        case Kind::Hdr:
            return step.index != 0;
        case Kind::Blend:
            return step.index == 0;
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(std::vector<float>)

class ZoomInViewTest : public QObject {
    Q_OBJECT
private slots:
    void everyZoomStepShowsTheWholeRenderingsPixels_data();
    void everyZoomStepShowsTheWholeRenderingsPixels();
    void exposureChangeStaysOnTheDetailInView();
    void cropMarkedAt244PercentCutsTheMarkedPart_data();
    void cropMarkedAt244PercentCutsTheMarkedPart();
    void cameraSizeAt1600PercentTakesNoMemoryOfItsOwn();
    void sizeBeyondThePictureAreaIsRefused_data();
    void sizeBeyondThePictureAreaIsRefused();
    void pictureStaysWhileADialogHoldsThePixels();
    void windowSizedAnewShowsTheWholeRenderingsPixels_data();
    void windowSizedAnewShowsTheWholeRenderingsPixels();
    void monitorProfileChangedMeanwhileWaitsForTheNextZoom();
    void hdrPictureRendersEveryExponentAndMantissaAsTheLibrary_data();
    void hdrPictureRendersEveryExponentAndMantissaAsTheLibrary();
};

void ZoomInViewTest::everyZoomStepShowsTheWholeRenderingsPixels_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("8-bit colour photograph") << Kind::Colour8;
    QTest::newRow("8-bit grey photograph") << Kind::Grey8;
    QTest::newRow("16-bit photograph") << Kind::Colour16;
    QTest::newRow("HDR image") << Kind::Hdr;
    QTest::newRow("blend result with a margin") << Kind::Blend;
}

void ZoomInViewTest::everyZoomStepShowsTheWholeRenderingsPixels() {
    QFETCH(Kind, kind);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, kind);
    QCoreApplication::processEvents();
    const QString base = Module2::CaptionBase(window->windowTitle());
    const double margin = kind == Kind::Blend ? 1.25 : 1.0;
    for (const ZoomStep& step : kSteps) {
        if (step.brighter && kind != Kind::Hdr) continue;
        const QString name = QString::fromLatin1(step.name) + QStringLiteral(" to %1 %: ").arg(step.percent);
        size_t largest = 0;
        if (step.index != 0 || step.brighter) {
            const vmtest::LargestAllocation probe;
            if (step.brighter)
                desk.main.ChangeExposureView(1);
            else
                desk.main.zoom_Click(step.index);
            QCoreApplication::processEvents();
            largest = probe.bytes();
        }
        QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(name + desk.boxes.shown.value(0).text));
        QCOMPARE(QSize(window->wImage, window->hImage), step.shown);
        QCOMPARE(window->Picture1->size(),
                 QSize(step.shown.width(), int(std::lround(step.shown.height() * margin))));
        if (step.index != 0)
            QCOMPARE(window->windowTitle(), Module2::ZoomCaption(base, step.shown.width(), kWidth));
        QVERIFY2(
            !vmtest::allocationsSeen() || largest <= viewBytes(*window),
            qPrintable(
                name +
                QStringLiteral("a block of %1 bytes for a view of %2").arg(largest).arg(viewBytes(*window))));
        const QString ranges = checkScrollRanges(*window);
        QVERIFY2(ranges.isEmpty(), qPrintable(name + ranges));
        const Rendering rendering{step.shown, throughMonitorProfile(kind, step), step.brighter};
        const QString fault = checkCornersAndMiddle(*window, wholeRendering(*window, rendering));
        QVERIFY2(fault.isEmpty(), qPrintable(name + fault));
    }
}

// A photographer checking a detail at 380 % makes it brighter, then
// darker twice: each time the scroll bars stay where they were and the
// picture shows the same place at the new exposure.
void ZoomInViewTest::exposureChangeStaysOnTheDetailInView() {
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    auto* hdr = static_cast<frmHDRI*>(openKind(desk.main, Kind::Hdr));
    for (const int16_t index : {3, 1, 1, 1, 1, 1, 1}) desk.main.zoom_Click(index);
    QCoreApplication::processEvents();
    const QSize shown(977, 651);
    QCOMPARE(QSize(hdr->wImage, hdr->hImage), shown);
    for (const int16_t step : {1, 4, 4}) {
        const QString name = QStringLiteral("%1 to %2: ")
                                 .arg(step == 1 ? QStringLiteral("Heller") : QStringLiteral("Dunkler"))
                                 .arg(hdr->exposureLevel * float(step) / 2.0f);
        // Away from the corners, where the bars reach in the window as the change leaves it.
        const QPoint at(hdr->derouleur->HMax() / 3 + step, hdr->derouleur->VMax() / 4 + step);
        scrollTo(*hdr, at);
        QCOMPARE(hdr->Picture1->pos(), -at);
        desk.main.ChangeExposureView(step);
        QCoreApplication::processEvents();
        QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(name + desk.boxes.shown.value(0).text));
        QCOMPARE(QSize(hdr->wImage, hdr->hImage), shown);
        const QPoint bars(hdr->derouleur->HPos(), hdr->derouleur->VPos());
        QVERIFY2(
            bars == at && hdr->Picture1->pos() == -at,
            qPrintable(name + QStringLiteral("scrolled to (%1, %2), bars at (%3, %4), picture at (%5, %6)")
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(bars.x())
                                  .arg(bars.y())
                                  .arg(hdr->Picture1->x())
                                  .arg(hdr->Picture1->y())));
        const QRect view = partInView(*hdr);
        QVERIFY(view.topLeft() == at && !view.isEmpty());
        const QImage whole = wholeRendering(*hdr, {shown, false, true});
        const QString difference =
            firstDifference(shownPicture(*hdr->Picture1, view), whole.copy(view), view.topLeft());
        QVERIFY2(difference.isEmpty(), qPrintable(name + difference));
    }
}

void ZoomInViewTest::cropMarkedAt244PercentCutsTheMarkedPart_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("8-bit photograph") << Kind::Colour8;
    QTest::newRow("HDR image") << Kind::Hdr;
}

void ZoomInViewTest::cropMarkedAt244PercentCutsTheMarkedPart() {
    QFETCH(Kind, kind);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, kind);
    for (const int16_t index : {3, 1, 1, 1, 1}) {
        const vmtest::LargestAllocation probe;
        desk.main.zoom_Click(index);
        QCoreApplication::processEvents();
        QVERIFY2(!vmtest::allocationsSeen() || probe.bytes() <= viewBytes(*window),
                 qPrintable(QStringLiteral("a block of %1 bytes for a view of %2")
                                .arg(probe.bytes())
                                .arg(viewBytes(*window))));
    }
    QCOMPARE(window->wImage, 626);
    QVERIFY(window->windowTitle().endsWith(QStringLiteral(" 244% | ")));
    const QPoint at(window->derouleur->HMax() / 2, window->derouleur->VMax() / 2);
    scrollTo(*window, at);

    // Marked inside the view, in shown pixels.
    const QPoint from = at + QPoint(13, 17), to = at + QPoint(150, 110);
    ctrlDrag(*window, from, to);
    QCoreApplication::processEvents();
    QVERIFY(window->hasSelection);
    QImage expected = wholeRendering(*window, {QSize(626, 417), true, false});
    invertOutline(expected, from, to);
    const QRect view = partInView(*window);
    const QString outline =
        firstDifference(shownPicture(*window->Picture1, view), expected.copy(view), view.topLeft());
    QVERIFY2(outline.isEmpty(), qPrintable(outline));

    // The part: corners divided by the zoom, rounded half to even.
    const float zoom = float(626.0 / kWidth);
    auto image = [zoom](int shown) { return Module2::RoundEven(shown / double(zoom)); };
    const int32_t x0 = image(from.x()), y0 = image(from.y());
    const int32_t newW = image(to.x()) - x0, newH = image(to.y()) - y0;
    desk.main.mnuCrop_Click();
    QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
    QCOMPARE(QSize(window->iMax, window->jMax), QSize(newW, newH));
    if (kind == Kind::Colour8) {
        const int32_t stride = Module2::PaddedStride(3, newW);
        QCOMPARE(window->rowStride, stride);
        std::vector<uint8_t> part(size_t(stride) * newH, 0);
        for (int32_t y = 0; y < newH; ++y)
            for (int32_t x = 0; x < newW; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    part[size_t(y) * stride + size_t(x) * 3 + c] = uint8_t(sample16(x0 + x, y0 + y, c) >> 8);
        QVERIFY(static_cast<Form1*>(window)->SrcImage == part);
    } else {
        const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(kWidth, kHeight);
        std::vector<uint8_t> part(size_t(newW) * newH * 4);
        for (int32_t y = 0; y < newH; ++y)
            for (int32_t plane = 0; plane < 4; ++plane)
                for (int32_t x = 0; x < newW; ++x)
                    part[(size_t(y) * 4 + plane) * newW + x] =
                        rgbe[(size_t(y0 + y) * 4 + plane) * kWidth + size_t(x0 + x)];
        QVERIFY(static_cast<frmHDRI*>(window)->pDecompData == part);
    }
    // Shown fitted: the part fits the box, so at 100 %.
    QCOMPARE(QSize(window->wImage, window->hImage), QSize(newW, newH));
    QVERIFY(window->windowTitle().endsWith(QStringLiteral(" 100% | ")));
    const QImage cropped = wholeRendering(*window, {QSize(newW, newH), kind == Kind::Colour8, false});
    const QString shown = firstDifference(shownPicture(*window->Picture1), cropped, {});
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
}

void ZoomInViewTest::cameraSizeAt1600PercentTakesNoMemoryOfItsOwn() {
    constexpr int32_t kCameraW = 6000, kCameraH = 4000;
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    Form1* photograph = openPhotograph(desk.main, kCameraW, kCameraH, 3, 8);
    QCoreApplication::processEvents();
    vmtest::resetPeakResident();
    const double before = vmtest::peakResidentMb();
    size_t largest = 0;
    {
        const vmtest::LargestAllocation probe;
        photograph->ZoomImage(1.0f / 16, kCameraW, kCameraH);
        QCoreApplication::processEvents();
        scrollTo(*photograph, {photograph->derouleur->HMax() / 2, photograph->derouleur->VMax() / 2});
        scrollTo(*photograph, {photograph->derouleur->HMax(), photograph->derouleur->VMax()});
        largest = probe.bytes();
    }
    const double grown = vmtest::peakResidentMb() - before;
    QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
    QCOMPARE(QSize(photograph->wImage, photograph->hImage), QSize(16 * kCameraW, 16 * kCameraH));
    QCOMPARE(photograph->Picture1->size(), QSize(16 * kCameraW, 16 * kCameraH));
    QCOMPARE(photograph->derouleur->HMax(),
             16 * kCameraW - photograph->derouleur->scrollBar(Class1::kVertical)->x());
    QVERIFY2(
        !vmtest::allocationsSeen() || largest <= viewBytes(*photograph),
        qPrintable(
            QStringLiteral("a block of %1 bytes for a view of %2").arg(largest).arg(viewBytes(*photograph))));
    QVERIFY2(grown < 20, qPrintable(QStringLiteral("the program grew by %1 MB").arg(grown)));

    // At 1600 % each image pixel is 16 x 16 shown pixels: the corner shows
    // the image's corner, the monitor profile applied.
    const QRect view = partInView(*photograph);
    QCOMPARE(view.bottomRight(), QPoint(16 * kCameraW - 1, 16 * kCameraH - 1));
    std::vector<uint8_t> expected(size_t(Module2::PaddedStride(3, view.width())) * view.height());
    const int32_t stride = Module2::PaddedStride(3, view.width());
    for (int32_t y = 0; y < view.height(); ++y)
        for (int32_t x = 0; x < view.width(); ++x)
            for (int32_t c = 0; c < 3; ++c)
                expected[size_t(y) * stride + size_t(x) * 3 + c] =
                    uint8_t(sample16((view.left() + x) / 16, (view.top() + y) / 16, c) >> 8);
    const QByteArray profile = imageProfile();
    modColorManagement::ApplyMonitorProfile(reinterpret_cast<const uint8_t*>(profile.constData()),
                                            int32_t(profile.size()), expected.data(), view.width(),
                                            view.height(), stride);
    const QString difference = firstDifference(shownPicture(*photograph->Picture1, view),
                                               toRgb32(expected, view.size(), stride, 3), view.topLeft());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void ZoomInViewTest::sizeBeyondThePictureAreaIsRefused_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("photograph") << Kind::Colour8 << QStringLiteral("Error found on zooming.");
    QTest::newRow("HDR image") << Kind::Hdr << QStringLiteral("Error found on zooming HDRI.");
    QTest::newRow("blend result, its margin counted")
        << Kind::Blend << QStringLiteral("Error found on zooming.");
}

// Einzoomen until the box comes: it comes at the first step whose picture
// area would pass a widget's limit, and the window stays as it was.
void ZoomInViewTest::sizeBeyondThePictureAreaIsRefused() {
    QFETCH(Kind, kind);
    QFETCH(QString, message);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, kind);
    const double margin = kind == Kind::Blend ? 1.25 : 1.0;
    QSize shown, area;
    QString caption;
    float scale = 0;
    QImage corner;
    for (int press = 0; press < 80 && desk.boxes.shown.isEmpty(); ++press) {
        shown = QSize(window->wImage, window->hImage);
        area = window->Picture1->size();
        caption = window->windowTitle();
        if (auto* hdr = qobject_cast<frmHDRI*>(window)) scale = hdr->displayScale();
        // The far corner of the picture, above a margin if there is one.
        scrollTo(*window, {window->derouleur->HMax(),
                           std::clamp(window->hImage - window->height(), 0, window->derouleur->VMax())});
        corner = shownPicture(*window->Picture1, partInView(*window));
        desk.main.zoom_Click(1);
        QCoreApplication::processEvents();
    }
    QCOMPARE(desk.boxes.shown.size(), 1);
    QCOMPARE(desk.boxes.shown[0].text, message);
    // The last size shown is whole in its picture area, within the limit; the next one would not be.
    QCOMPARE(area, QSize(shown.width(), int(std::lround(shown.height() * margin))));
    QVERIFY2(std::max(area.width(), area.height()) <= QWIDGETSIZE_MAX,
             qPrintable(QStringLiteral("shown at %1 x %2").arg(area.width()).arg(area.height())));
    const double nextW = Module2::RoundEven(shown.width() / 0.8);
    const double nextH = Module2::RoundEven(shown.height() / 0.8);
    QVERIFY2(std::max(nextW, std::round(nextH * margin)) > QWIDGETSIZE_MAX,
             qPrintable(QStringLiteral("refused at %1 x %2").arg(shown.width()).arg(shown.height())));
    QCOMPARE(QSize(window->wImage, window->hImage), shown);
    QCOMPARE(window->Picture1->size(), area);
    QCOMPARE(window->windowTitle(), caption);
    if (auto* hdr = qobject_cast<frmHDRI*>(window)) QCOMPARE(hdr->displayScale(), scale);
    // Still the same picture at the far corner, where the shown pixels' coordinates are largest.
    const QImage still = shownPicture(*window->Picture1, partInView(*window));
    QVERIFY(still == corner);
    const QRgb last = still.pixel(still.width() - 1, still.height() - 1);
    const QImage lastPixel = window->Picture1->zoomedPicture()->part(
        QRect(QPoint(shown.width() - 1, shown.height() - 1), QSize(1, 1)));
    QCOMPARE(last, lastPixel.pixel(0, 0));
}

// A tool dialog holds the window's pixels while it is open: the window
// behind it shows its picture all the same when it repaints. A strip that
// comes into view meanwhile (a scroll step) shows the background until the
// pixels are back, and its picture from the next repaint on.
void ZoomInViewTest::pictureStaysWhileADialogHoldsThePixels() {
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    Form1* photograph = openPhotograph(desk.main, kWidth, kHeight, 3, 8);
    desk.main.zoom_Click(1);
    QCoreApplication::processEvents();
    const QRect view = partInView(*photograph);
    const QImage before = shownPicture(*photograph->Picture1, view);
    std::vector<uint8_t> lent = std::move(photograph->SrcImage);
    photograph->SrcImage.clear();
    photograph->Picture1->repaint();
    const QString difference =
        firstDifference(shownPicture(*photograph->Picture1, view), before, view.topLeft());
    // A step right and down: strips at the right and the bottom come into view.
    const QPoint step(photograph->derouleur->HMax() / 2, photograph->derouleur->VMax() / 2);
    scrollTo(*photograph, step);
    const QRect stepped = partInView(*photograph);
    const QImage whileAway = shownPicture(*photograph->Picture1, stepped);
    photograph->SrcImage = std::move(lent);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(!step.isNull() && stepped.topLeft() == step);
    const QRgb background = photograph->Picture1->palette().window().color().rgb();
    const QPoint corner = stepped.bottomRight() - stepped.topLeft();
    QVERIFY2(whileAway.pixel(corner) == background,
             "the corner that came into view without the pixels was not left to the background");
    const QImage whole =
        wholeRendering(*photograph, {QSize(photograph->wImage, photograph->hImage), true, false});
    const QString back =
        firstDifference(shownPicture(*photograph->Picture1, stepped), whole.copy(stepped), stepped.topLeft());
    QVERIFY2(back.isEmpty(), qPrintable("once the pixels were back, " + back));
}

void ZoomInViewTest::windowSizedAnewShowsTheWholeRenderingsPixels_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("8-bit photograph") << Kind::Colour8;
    QTest::newRow("HDR image") << Kind::Hdr;
    QTest::newRow("blend result with a margin") << Kind::Blend;
}

// At 380 %, scrolled to the far corner, then maximised (the bars' ranges
// shrink and the picture moves up and left) and restored: what stays in
// view moves with the picture, what comes into view is sampled, and every
// pixel is the whole rendering's.
void ZoomInViewTest::windowSizedAnewShowsTheWholeRenderingsPixels() {
    QFETCH(Kind, kind);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, kind);
    for (const int16_t index : {3, 1, 1, 1, 1, 1, 1}) desk.main.zoom_Click(index);
    QCoreApplication::processEvents();
    const QSize shown(977, 651);
    QCOMPARE(QSize(window->wImage, window->hImage), shown);
    const QImage whole = wholeRendering(*window, {shown, kind != Kind::Blend, false});
    scrollTo(*window, {window->derouleur->HMax(), window->derouleur->VMax()});
    QMdiSubWindow* frame = frameOf(window);
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"maximised", [&] { frame->showMaximized(); }},
        {"restored", [&] { frame->showNormal(); }},
    };
    QRect before = partInView(*window);
    for (const auto& step : steps) {
        step.step();
        QCoreApplication::processEvents();
        const QRect view = partInView(*window);
        QVERIFY2(!view.isEmpty() && view != before, step.name);
        const QString difference =
            firstDifference(shownPicture(*window->Picture1, view), whole.copy(view), view.topLeft());
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QString::fromLatin1(step.name) + QStringLiteral(": ") + difference));
        before = view;
    }
}

// The monitor's profile is the one of the moment the picture was made, as
// the whole rendering took it: a scroll after the profile changed shows no
// part through the new one beside parts through the old one; the next zoom
// shows all through the new one.
void ZoomInViewTest::monitorProfileChangedMeanwhileWaitsForTheNextZoom() {
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, Kind::Colour8);
    for (const int16_t index : {3, 1, 1}) desk.main.zoom_Click(index);
    QCoreApplication::processEvents();
    const QImage before = wholeRendering(*window, {QSize(401, 267), true, false});
    const QString monitor = desk.dir.filePath(QStringLiteral("monitor-other.icc"));
    vmtest::writeFixture(monitor, rgbProfileBytes(0.68, 0.31, 1.8));
    desk.displays.list = {DisplayProfile{true, monitor.toLocal8Bit()}};

    scrollTo(*window, {window->derouleur->HMax(), window->derouleur->VMax()});
    QRect view = partInView(*window);
    QString difference =
        firstDifference(shownPicture(*window->Picture1, view), before.copy(view), view.topLeft());
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("scrolled: ") + difference));

    desk.main.zoom_Click(1);
    QCoreApplication::processEvents();
    const QImage after = wholeRendering(*window, {QSize(501, 334), true, false});
    QVERIFY(after != wholeRendering(*window, {QSize(501, 334), false, false}));
    view = partInView(*window);
    difference = firstDifference(shownPicture(*window->Picture1, view), after.copy(view), view.topLeft());
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("zoomed: ") + difference));
}

void ZoomInViewTest::hdrPictureRendersEveryExponentAndMantissaAsTheLibrary_data() {
    QTest::addColumn<std::vector<float>>("exposures");
    QTest::addColumn<int32_t>("shownWidth");
    QTest::addColumn<std::vector<float>>("matrix");
    const std::vector<float> none{0, 0};
    // A matrix that mixes the channels, rows summing to about 1.
    const std::vector<float> mixing{0.8f, 0.15f, 0.05f, 0.1f, 0.7f, 0.2f, 0.02f, 0.08f, 0.9f, 0.0f};
    // An exposure shows a few exponents between black and white; these
    // show each in turn, from the least to the largest.
    std::vector<float> sweep;
    for (int k = -128; k <= 127; k += 4) sweep.push_back(std::ldexp(1.0f, k));
    QTest::newRow("every exponent") << sweep << 256 << none;
    QTest::newRow("no mean: factor 1") << std::vector<float>{0.0f} << 256 << none;
    QTest::newRow("zoomed in, rows repeated") << std::vector<float>{3.5f} << 771 << none;
    QTest::newRow("zoomed out") << std::vector<float>{3.5f} << 97 << none;
    QTest::newRow("through a colour matrix") << std::vector<float>{3.5f} << 256 << mixing;
}

// An RgbeImage whose rows run through every exponent and whose channels
// run through every mantissa, shown whole: each pixel is what rgbe_rep and
// zoom_cm make of the whole image.
void ZoomInViewTest::hdrPictureRendersEveryExponentAndMantissaAsTheLibrary() {
    QFETCH(std::vector<float>, exposures);
    QFETCH(int32_t, shownWidth);
    QFETCH(std::vector<float>, matrix);
    constexpr int32_t kSide = 256;
    std::vector<uint8_t> rgbe(size_t(kSide) * kSide * 4);
    for (int32_t y = 0; y < kSide; ++y) {
        uint8_t* row = rgbe.data() + size_t(y) * kSide * 4;
        for (int32_t x = 0; x < kSide; ++x) {
            row[x] = uint8_t(x);
            row[kSide + x] = uint8_t(255 - x);
            row[2 * kSide + x] = uint8_t(x * 7 + y);
            row[3 * kSide + x] = uint8_t(y);
        }
    }
    const QSize shown(shownWidth, shownWidth);
    const int32_t fullStride = Module2::PaddedStride(3, kSide);
    const int32_t stride = Module2::PaddedStride(3, shown.width());
    std::vector<uint8_t> full(size_t(fullStride) * kSide), display(size_t(stride) * shown.height());
    for (const float exposure : exposures) {
        QVERIFY(rgbe_rep(kSide, kSide, fullStride, exposure, rgbe.data(), full.data()) == kSide);
        QVERIFY(zoom_cm(ZoomedPicture::scaleFor(kSide, shown.width()), kSide, kSide, fullStride,
                        shown.width(), shown.height(), stride, 3, 8, matrix.data(), full.data(),
                        display.data()) > 0);
        const std::shared_ptr<const ZoomedPicture> picture =
            ZoomedPicture::ofRgbe({&rgbe, kSide, kSide, exposure, matrix}, shown, {}, {});
        const QString difference =
            firstDifference(picture->part(QRect(QPoint(), shown)), toRgb32(display, shown, stride, 3), {});
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QStringLiteral("exposure %1: ").arg(exposure) + difference));
    }
}

QTEST_MAIN(ZoomInViewTest)
#include "zoom_in_view_test.moc"
