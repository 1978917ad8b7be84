// Every pixel of a picture within reach: scrolled to its far end by the
// bars, the wheel or the keys, an image window shows the picture's last
// column and row whole beside its scroll bars, in every kind of window and
// at every zoom. The wheel over the picture or a bar and the window's keys
// scroll it as any view of the desktop does, and after a step that draws
// the picture again the bars show where the picture is.
#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>

#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/result_window.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "hang_guard.h"
#include "hdr_test_files.h"
#include "hdr_test_window.h"
#include "image_files_double.h"
#include "mainwindow/frmMain.h"
#include "platform/testing/scripted.h"
#include "test_windows.h"
#include "tools/Form12.h"
#include "tools/Form13.h"
#include "tools/Form16.h"

using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

// Odd, so that every row of every kind is padded; larger than the fit box,
// so that at 100 % the picture is larger than its window.
constexpr int32_t kWidth = 331, kHeight = 221;
// More notches or keys than any picture here needs from one end to the other.
constexpr int kEnoughSteps = 2000;

enum class Kind { Colour8, Colour16, Hdr, Result };
enum class Way { Bars, Wheel, Keys };

// The main window on a small screen (fit box 200 x 160); the monitor has no
// profile, so every picture is drawn as it is sampled.
struct Desk {
    FixedScreen screen{QSize(300, 240)};
    FixedDisplayProfiles displays;
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    frmMain main;
    Desk() {
        main.resize(640, 480);
        main.show();
    }
};

uint8_t sample(int32_t x, int32_t y, int32_t c) {
    return uint8_t((x * 7 + y * 13 + c * 71) & 0xFF);
}

void fillPattern(uint8_t* buffer, int32_t stride, int16_t bits) {
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const size_t i = size_t(y) * stride + size_t(x) * 3 + c;
                if (bits == 8)
                    buffer[i] = sample(x, y, c);
                else
                    reinterpret_cast<uint16_t*>(buffer)[i] = uint16_t(sample(x, y, c) * 257 + x % 200);
            }
}

// Each kind as its command leaves it: fitted, in a window sized to it, active.
ImageWindow* openKind(frmMain& main, Kind kind) {
    ImageWindow* window = nullptr;
    if (kind == Kind::Hdr) {
        window = hdrtest::addHdrWindow(main, kWidth, kHeight, hdrtest::makeRgbe(kWidth, kHeight));
    } else if (kind == Kind::Result) {
        auto* result = new ResultWindow(QStringLiteral("Form5"), ResultWindow::SaveDepths::EightAndSixteen);
        result->iMax = kWidth;
        result->jMax = kHeight;
        result->spp = 3;
        result->bps = 8;
        result->rowStride = Module2::PaddedStride(3, kWidth);
        result->ResImage.resize(size_t(result->rowStride) * kHeight);
        fillPattern(result->ResImage.data(), result->rowStride, 8);
        result->setUpDisplay();
        window = addChild(main, result);
        window->showFitted();
    } else {
        const int16_t bits = kind == Kind::Colour8 ? 8 : 16;
        RecordingImageFiles files;
        files.fill = [bits](uint8_t* buffer, int32_t stride) { fillPattern(buffer, stride, bits); };
        auto* photograph = new Form1;
        photograph->ImportFromTiff(QStringLiteral("/bilder/rand.tif"), kWidth, kHeight, 3, bits);
        window = addChild(main, photograph);
        window->showFitted();
    }
    window->setWindowTitle(Module2::ZoomCaption(QStringLiteral("rand.tif"), window->wImage, kWidth));
    window->DejaSauve = true;
    QCoreApplication::processEvents();
    return window;
}

// Zooms as the user does: F9, then F8 steps; 1600 % is reached by no key.
// Returns the width the picture is to be shown at then.
int32_t zoomTo(frmMain& main, ImageWindow& window, int32_t percent) {
    int32_t width = Module2::FittedSize(kWidth, kHeight, Module2::FitBox()).width();
    if (percent == 1600) {
        window.ZoomImage(1.0f / 16, window.iMax, window.jMax);
        width = 16 * kWidth;
    } else if (percent > 0) {
        main.zoom_Click(3);
        width = kWidth;
        for (int32_t shown = 100; shown < percent; shown = Module2::RoundEven(shown / 0.8)) {
            main.zoom_Click(1);
            width = Module2::RoundEven(width / double(0.8f));  // F8 divides by the float 0.8
        }
    }
    QCoreApplication::processEvents();
    return width;
}

QScrollBar* bar(ImageWindow& window, Class1::Bar which) {
    return window.derouleur->scrollBar(which);
}

// The window's inside beside its bars, where they lie.
QRect inside(ImageWindow& window) {
    return QRect(0, 0, bar(window, Class1::kVertical)->x(), bar(window, Class1::kHorizontal)->y());
}

QPoint barPositions(ImageWindow& window) {
    return {window.derouleur->HPos(), window.derouleur->VPos()};
}

// The mouse wheel as the window system delivers it, to whatever lies under
// the pointer at `at` (in target's coordinates).
void turnWheel(QWidget& target, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               QPoint pixels = {}) {
    QWidget* top = target.window();
    const QPoint local = target.mapTo(top, at);
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), QPointF(local),
                                             QPointF(top->mapToGlobal(local)), pixels, angle, modifiers);
    QWindowSystemInterface::flushWindowSystemEvents();
}

QPoint middleOfView(ImageWindow& window) {
    return inside(window).center() - window.Picture1->pos();
}

// Keys as the window system delivers them, to the widget that has the keyboard.
void pressKey(QWidget& top, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(top.windowHandle(), key, modifiers);
}

// Repeats step until the picture stops moving; false when it never did.
bool untilStill(ImageWindow& window, const std::function<void()>& step) {
    for (int i = 0; i < kEnoughSteps; ++i) {
        const QPoint before = window.Picture1->pos();
        step();
        if (window.Picture1->pos() == before) return true;
    }
    return false;
}

// The bar's thumb dragged to its end, then its end arrow clicked five times.
void dragToEndAndClickOn(QScrollBar& scrollBar) {
    scrollBar.setSliderDown(true);
    scrollBar.setSliderPosition(scrollBar.maximum());
    scrollBar.setSliderDown(false);
    const int extent = std::min(scrollBar.width(), scrollBar.height());
    const QPoint arrow = scrollBar.orientation() == Qt::Horizontal
                             ? QPoint(scrollBar.width() - extent / 2, scrollBar.height() / 2)
                             : QPoint(scrollBar.width() / 2, scrollBar.height() - extent / 2);
    for (int click = 0; click < 5; ++click) QTest::mouseClick(&scrollBar, Qt::LeftButton, {}, arrow);
}

// Scrolled to the picture's far corner the user's way; empty when it got there.
QString scrollToFarCorner(Desk& desk, ImageWindow& window, Way way) {
    switch (way) {
        case Way::Bars:
            dragToEndAndClickOn(*bar(window, Class1::kHorizontal));
            dragToEndAndClickOn(*bar(window, Class1::kVertical));
            break;
        case Way::Wheel: {
            auto down = [&] { turnWheel(*window.Picture1, middleOfView(window), QPoint(0, -120)); };
            auto right = [&] {
                turnWheel(*window.Picture1, middleOfView(window), QPoint(0, -120), Qt::ShiftModifier);
            };
            if (!untilStill(window, down) || !untilStill(window, right))
                return QStringLiteral("the wheel never came to an end");
            break;
        }
        case Way::Keys: {
            desk.main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window.parentWidget()));
            if (QApplication::focusWidget() != &window)
                return QStringLiteral("the window does not have the keyboard");
            pressKey(desk.main, Qt::Key_End);
            for (int press = 0; press < 5; ++press) {
                pressKey(desk.main, Qt::Key_Right);
                pressKey(desk.main, Qt::Key_Down);
            }
            break;
        }
    }
    QCoreApplication::processEvents();
    return {};
}

// The first place where what the window shows (bars and all) differs from
// the picture's own pixels along its last column and its last row, or
// where either lies outside the window's inside.
QString lastColumnAndRowShown(ImageWindow& window) {
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect view = inside(window);
    const QRect picture(window.Picture1->pos(), QSize(window.wImage, window.hImage));
    const ZoomedPicture& own = *window.Picture1->zoomedPicture();
    const struct {
        const char* name;
        QRect line;
    } lines[] = {{"last column", QRect(picture.right(), picture.top(), 1, picture.height())},
                 {"last row", QRect(picture.left(), picture.bottom(), picture.width(), 1)}};
    for (const auto& [name, line] : lines) {
        const QRect seen = line & view;
        if (seen.isEmpty())
            return QStringLiteral("the %1 (x %2, y %3 in the window) lies beyond its inside of %4 x %5")
                .arg(QLatin1String(name))
                .arg(line.x())
                .arg(line.y())
                .arg(view.width())
                .arg(view.height());
        const QImage expected = own.part(seen.translated(-picture.topLeft()));
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x) {
                const QPoint at = seen.topLeft() + QPoint(x, y);
                if (shown.pixel(at) != expected.pixel(x, y))
                    return QStringLiteral("the %1 at (%2, %3) in the window shows %4, the picture holds %5")
                        .arg(QLatin1String(name))
                        .arg(at.x())
                        .arg(at.y())
                        .arg(shown.pixel(at) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                        .arg(expected.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
            }
    }
    return {};
}

QString kindName(Kind kind) {
    switch (kind) {
        case Kind::Colour8:
            return QStringLiteral("8-bit photograph");
        case Kind::Colour16:
            return QStringLiteral("16-bit photograph");
        case Kind::Hdr:
            return QStringLiteral("HDR image");
        case Kind::Result:
            return QStringLiteral("blend result");
    }
    return {};
}

struct WheelCase {
    enum Over { Picture, VerticalBar, HorizontalBar } over;
    QPoint angle;
    QPoint pixels;  // a touchpad's: the picture moves by them, whatever the angle
    Qt::KeyboardModifiers modifiers;
    QPoint direction;  // of the picture's move: -1, 0 or 1 per axis
    int turns = 1;     // events of that angle
};

struct KeyCase {
    Qt::Key key;
    QPoint direction;  // of the picture's move
    enum Length { Line, Page, ToCorner, None } length;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct ToolStep {
    Kind kind;
    std::function<void(Desk&)> run;
    // Where the view is after the step: on the same place (the picture
    // drawn again at its size), on the same detail at the view's middle (at
    // a new size), or wherever the step puts it.
    enum View { SamePlace, SameDetail, Anywhere } view;
};

}  // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(WheelCase)
Q_DECLARE_METATYPE(KeyCase)
Q_DECLARE_METATYPE(ToolStep)

class PictureScrollingTest : public QObject {
    Q_OBJECT

private slots:
    void farCornerShowsWholeBesideTheBars_data();
    void farCornerShowsWholeBesideTheBars();
    void wheelNotchMovesThePicture_data();
    void wheelNotchMovesThePicture();
    void keysScrollTheWindowThatHasTheKeyboard_data();
    void keysScrollTheWindowThatHasTheKeyboard();
    void cornerBetweenTheBarsShowsNoPicture();
    void barsShowThePictureAfterAStepThatDrawsIt_data();
    void barsShowThePictureAfterAStepThatDrawsIt();
};

void PictureScrollingTest::farCornerShowsWholeBesideTheBars_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int32_t>("percent");  // 0: fitted, as opened
    QTest::addColumn<Way>("way");
    const struct {
        Way way;
        const char* name;
    } ways[] = {{Way::Bars, "bars"}, {Way::Wheel, "wheel"}, {Way::Keys, "keys"}};
    for (const Kind kind : {Kind::Colour8, Kind::Colour16, Kind::Hdr, Kind::Result})
        for (const int32_t percent : {0, 100, 244, 1600})
            for (const auto& [way, name] : ways)
                QTest::addRow("%s at %s, by the %s", qPrintable(kindName(kind)),
                              percent == 0 ? "fit" : qPrintable(QStringLiteral("%1 %").arg(percent)), name)
                    << kind << percent << way;
}

void PictureScrollingTest::farCornerShowsWholeBesideTheBars() {
    QFETCH(Kind, kind);
    QFETCH(int32_t, percent);
    QFETCH(Way, way);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowActive(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, kind);
    QCOMPARE(window->wImage, zoomTo(desk.main, *window, percent));
    const QString stuck = scrollToFarCorner(desk, *window, way);
    QVERIFY2(stuck.isEmpty(), qPrintable(stuck));
    QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
    QCOMPARE(barPositions(*window), -window->Picture1->pos());
    const QString fault = lastColumnAndRowShown(*window);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void PictureScrollingTest::wheelNotchMovesThePicture_data() {
    QTest::addColumn<WheelCase>("c");
    const QPoint up(0, -1), down(0, 1), left(-1, 0), right(1, 0);
    // Turned towards the user (negative), the wheel brings what lies below into view.
    QTest::newRow("over the picture, towards the user")
        << WheelCase{WheelCase::Picture, {0, -120}, {}, Qt::NoModifier, up};
    QTest::newRow("over the picture, away")
        << WheelCase{WheelCase::Picture, {0, 120}, {}, Qt::NoModifier, down};
    QTest::newRow("Shift, sideways") << WheelCase{WheelCase::Picture, {0, -120}, {}, Qt::ShiftModifier, left};
    QTest::newRow("a horizontal wheel") << WheelCase{WheelCase::Picture, {120, 0}, {}, Qt::NoModifier, right};
    QTest::newRow("Ctrl scrolls, it does not zoom")
        << WheelCase{WheelCase::Picture, {0, -120}, {}, Qt::ControlModifier, up};
    QTest::newRow("over the vertical bar")
        << WheelCase{WheelCase::VerticalBar, {0, -120}, {}, Qt::NoModifier, up};
    QTest::newRow("over the horizontal bar, sideways")
        << WheelCase{WheelCase::HorizontalBar, {0, -120}, {}, Qt::NoModifier, left};
    QTest::newRow("a fine-stepped wheel, a notch in eighths")
        << WheelCase{WheelCase::Picture, {0, -15}, {}, Qt::NoModifier, up, 8};
    QTest::newRow("a touchpad, by its pixels")
        << WheelCase{WheelCase::Picture, {0, -120}, {-7, -37}, Qt::NoModifier, {}};
}

// From the middle of a picture at 1600 % in a maximised window, one notch
// moves it a visible part of the view (a tenth or more, less than a whole
// view), the bars with it; nothing else changes.
void PictureScrollingTest::wheelNotchMovesThePicture() {
    QFETCH(WheelCase, c);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowActive(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, Kind::Colour8);
    zoomTo(desk.main, *window, 1600);
    window->parentWidget()->showMaximized();
    QCoreApplication::processEvents();
    const QString caption = window->windowTitle();
    window->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased,
                                       window->derouleur->HMax() / 2);
    window->derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased,
                                       window->derouleur->VMax() / 2);
    const QPoint before = window->Picture1->pos();
    const QSize view = inside(*window).size();

    QScrollBar* horizontal = bar(*window, Class1::kHorizontal);
    QScrollBar* vertical = bar(*window, Class1::kVertical);
    for (int turn = 0; turn < c.turns; ++turn) switch (c.over) {
            case WheelCase::Picture:
                turnWheel(*window->Picture1, middleOfView(*window), c.angle, c.modifiers, c.pixels);
                break;
            case WheelCase::VerticalBar:
                turnWheel(*vertical, vertical->rect().center(), c.angle, c.modifiers, c.pixels);
                break;
            case WheelCase::HorizontalBar:
                turnWheel(*horizontal, horizontal->rect().center(), c.angle, c.modifiers, c.pixels);
                break;
        }
    QCoreApplication::processEvents();

    const QPoint moved = window->Picture1->pos() - before;
    const QString where = QStringLiteral("moved by (%1, %2) in a view of %3 x %4")
                              .arg(moved.x())
                              .arg(moved.y())
                              .arg(view.width())
                              .arg(view.height());
    if (!c.pixels.isNull()) {
        QVERIFY2(moved == c.pixels, qPrintable(where));
    } else {
        for (const bool across : {true, false}) {
            const int by = across ? moved.x() : moved.y();
            const int sign = across ? c.direction.x() : c.direction.y();
            const int extent = across ? view.width() : view.height();
            if (sign == 0)
                QVERIFY2(by == 0, qPrintable(where));
            else
                QVERIFY2(by * sign > 0 && std::abs(by) >= extent / 10 && std::abs(by) < extent,
                         qPrintable(where));
        }
    }
    QCOMPARE(barPositions(*window), -window->Picture1->pos());
    QCOMPARE(window->wImage, 16 * kWidth);
    QCOMPARE(window->windowTitle(), caption);
}

void PictureScrollingTest::keysScrollTheWindowThatHasTheKeyboard_data() {
    QTest::addColumn<KeyCase>("c");
    QTest::newRow("Down, a line") << KeyCase{Qt::Key_Down, {0, -1}, KeyCase::Line};
    QTest::newRow("Up, a line") << KeyCase{Qt::Key_Up, {0, 1}, KeyCase::Line};
    QTest::newRow("Right, a line") << KeyCase{Qt::Key_Right, {-1, 0}, KeyCase::Line};
    QTest::newRow("Left, a line") << KeyCase{Qt::Key_Left, {1, 0}, KeyCase::Line};
    QTest::newRow("Bild ab, a view") << KeyCase{Qt::Key_PageDown, {0, -1}, KeyCase::Page};
    QTest::newRow("Bild auf, a view") << KeyCase{Qt::Key_PageUp, {0, 1}, KeyCase::Page};
    QTest::newRow("Ende, the last corner") << KeyCase{Qt::Key_End, {-1, -1}, KeyCase::ToCorner};
    QTest::newRow("Pos1, the first corner") << KeyCase{Qt::Key_Home, {1, 1}, KeyCase::ToCorner};
    QTest::newRow("Shift+Bild ab, left to others")
        << KeyCase{Qt::Key_PageDown, {}, KeyCase::None, Qt::ShiftModifier};
}

// The window activated as the user activates it takes the keyboard; from
// the middle of a picture at 1600 % each key moves it by its step, the bars
// with it; F8 still zooms in while the window has the keyboard.
void PictureScrollingTest::keysScrollTheWindowThatHasTheKeyboard() {
    QFETCH(KeyCase, c);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowActive(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, Kind::Colour16);
    auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    desk.main.mdiArea()->setActiveSubWindow(nullptr);
    desk.main.mdiArea()->setActiveSubWindow(frame);
    QCOMPARE(QApplication::focusWidget(), window);
    zoomTo(desk.main, *window, 1600);
    const QPoint middle(window->derouleur->HMax() / 2, window->derouleur->VMax() / 2);
    window->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased, middle.x());
    window->derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased, middle.y());
    QCOMPARE(window->Picture1->pos(), -middle);

    pressKey(desk.main, c.key, c.modifiers);
    QCoreApplication::processEvents();
    const QSize view = inside(*window).size();
    QPoint expected = -middle;
    switch (c.length) {
        case KeyCase::Line:
            expected = -middle + c.direction * 10;
            break;
        case KeyCase::Page:
            expected = -middle + QPoint(0, c.direction.y() * view.height());
            break;
        case KeyCase::ToCorner:
            expected = c.direction.x() < 0 ? QPoint(-window->derouleur->HMax(), -window->derouleur->VMax())
                                           : QPoint(0, 0);
            break;
        case KeyCase::None:
            break;
    }
    QCOMPARE(window->Picture1->pos(), expected);
    QCOMPARE(barPositions(*window), -expected);

    pressKey(desk.main, Qt::Key_F8);
    QCoreApplication::processEvents();
    QCOMPARE(window->wImage, Module2::RoundEven(16 * kWidth / 0.8));
}

// Scrolled to its middle, the picture lies under both bars: the square
// between them shows the window's background, as a frame's corner does, not
// a piece of the picture apart from the view.
void PictureScrollingTest::cornerBetweenTheBarsShowsNoPicture() {
    Desk desk;
    QVERIFY(QTest::qWaitForWindowActive(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, Kind::Colour8);
    zoomTo(desk.main, *window, 1600);
    window->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased,
                                       window->derouleur->HMax() / 2);
    window->derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased,
                                       window->derouleur->VMax() / 2);
    QCoreApplication::processEvents();
    const QRect corner(inside(*window).bottomRight() + QPoint(1, 1), window->rect().bottomRight());
    QVERIFY(!corner.isEmpty());
    const QImage shown = window->grab(corner).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = window->palette().color(QPalette::Window).rgb();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QVERIFY2(shown.pixel(x, y) == background,
                     qPrintable(QStringLiteral("(%1, %2) of the corner shows %3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(shown.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
}

void PictureScrollingTest::barsShowThePictureAfterAStepThatDrawsIt_data() {
    QTest::addColumn<ToolStep>("step");
    auto brightness = [](Desk& desk) {
        desk.modal.onShow("Form13", [](QDialog& d) {
            auto& dialog = static_cast<Form13&>(d);
            dialog.sldBrightness->setValue(20);
            dialog.btnOK_Click();
        });
        desk.main.mnuBrightness_Click();
    };
    QTest::newRow("Helligkeit & Kontrast, 8-bit photograph")
        << ToolStep{Kind::Colour8, brightness, ToolStep::SamePlace};
    QTest::newRow("Helligkeit & Kontrast, blend result")
        << ToolStep{Kind::Result, brightness, ToolStep::SamePlace};
    QTest::newRow("Scharfzeichnen, 16-bit photograph")
        << ToolStep{Kind::Colour16, [](Desk& desk) { desk.main.mnuSharpen_Click(); }, ToolStep::SamePlace};
    QTest::newRow("48-Bit Kompression") << ToolStep{
        Kind::Colour16,
        [](Desk& desk) {
            desk.modal.onShow("Form16", [](QDialog& d) { static_cast<Form16&>(d).btnOK_Click(); });
            desk.main.mnuComp16_Click();
        },
        ToolStep::SamePlace};
    QTest::newRow("Bildgröße ändern") << ToolStep{Kind::Colour8,
                                                  [](Desk& desk) {
                                                      desk.modal.onShow("Form12", [](QDialog& d) {
                                                          auto& dialog = static_cast<Form12&>(d);
                                                          dialog.Text1[0]->setText(QStringLiteral("150"));
                                                          dialog.btnOK_Click();
                                                      });
                                                      desk.main.mnuResize_Click();
                                                  },
                                                  ToolStep::SameDetail};
    QTest::newRow("Auszoomen, HDR image")
        << ToolStep{Kind::Hdr, [](Desk& desk) { desk.main.zoom_Click(2); }, ToolStep::Anywhere};
}

// Scrolled to a detail at 1600 %, a tool step that draws the picture again
// keeps the detail in view (for a new size, the same place of the picture
// at the view's middle), and after it or a zoom the bars show where the
// picture is: the next click on an arrow moves it by one line from there.
void PictureScrollingTest::barsShowThePictureAfterAStepThatDrawsIt() {
    QFETCH(ToolStep, step);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowActive(&desk.main, vmtest::kSignMs));
    ImageWindow* window = openKind(desk.main, step.kind);
    zoomTo(desk.main, *window, 1600);
    const QPoint at(window->derouleur->HMax() / 3, window->derouleur->VMax() / 2);
    window->derouleur->ScrollerMessage(Class1::kHorizontal, Class1::kThumbReleased, at.x());
    window->derouleur->ScrollerMessage(Class1::kVertical, Class1::kThumbReleased, at.y());
    QCOMPARE(window->Picture1->pos(), -at);
    const QSize shownBefore(window->wImage, window->hImage);
    const QPointF middleBefore = QPointF(inside(*window).center()) - QPointF(window->Picture1->pos());

    step.run(desk);
    QCoreApplication::processEvents();
    QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
    const QPoint place = -window->Picture1->pos();
    QCOMPARE(barPositions(*window), place);
    if (step.view == ToolStep::SamePlace) {
        QCOMPARE(QSize(window->wImage, window->hImage), shownBefore);
        QCOMPARE(place, at);
    } else if (step.view == ToolStep::SameDetail) {
        const QPointF middle = QPointF(inside(*window).center()) + QPointF(place);
        const QPointF kept(middleBefore.x() * window->wImage / shownBefore.width(),
                           middleBefore.y() * window->hImage / shownBefore.height());
        QVERIFY2(std::abs(middle.x() - kept.x()) <= 1 && std::abs(middle.y() - kept.y()) <= 1,
                 qPrintable(QStringLiteral("the view's middle at (%1, %2), the detail at (%3, %4)")
                                .arg(middle.x())
                                .arg(middle.y())
                                .arg(kept.x())
                                .arg(kept.y())));
    }

    QScrollBar* horizontal = bar(*window, Class1::kHorizontal);
    const int extent = horizontal->height();
    QTest::mouseClick(horizontal, Qt::LeftButton, {}, QPoint(horizontal->width() - extent / 2, extent / 2));
    QCoreApplication::processEvents();
    QCOMPARE(window->Picture1->pos(), -place - QPoint(10, 0));
}

QTEST_MAIN(PictureScrollingTest)
#include "picture_scrolling_test.moc"
