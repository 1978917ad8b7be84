// What a picture area leaves on the screen when it repaints only a part of
// itself, as it does while a crop rectangle is dragged: the screen must show
// what a repaint of everything would. Read from the screen (the window's
// backing store), never through grab(), which repaints everything and so
// hides a part a repaint left out.
#include <QScreen>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "documents/picture_box.h"
#include "frame/crop_rectangle.h"
#include "hang_guard.h"
#include "shown_picture.h"

namespace {

// Pixels that differ from their neighbours and from their inversions.
QImage patterned(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y,
                             qRgb((x * 7 + y * 3) & 0x7F, (x * 5 + y * 11) & 0xFF, (x + y * 13) & 0x3F));
    return picture;
}

// What the screen shows of the widget: its part of the window's backing store.
QImage onScreen(QWidget& widget) {
    QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Where the screen differs from the picture with the rectangle's outline,
// first, and what that pixel is of; empty where it shows it all.
QString screenDifference(const QImage& shown, const QImage& expected, const QImage& picture) {
    const QString difference = firstDifference(shown, expected);
    const std::optional<QPoint> at = firstDifferingPixel(shown, expected);
    if (difference.isEmpty() || !at) return difference;
    return difference + (expected.pixel(*at) != picture.pixel(*at)
                             ? QStringLiteral(" (the rectangle's outline, not drawn there)")
                             : QStringLiteral(" (the picture, an earlier outline left there)"));
}

struct Drag {
    const char* name;
    QPoint from;
    std::vector<QPoint> through;  // where the mouse goes with the button held
};

}  // namespace

class PictureRepaintTest : public QObject {
    Q_OBJECT
private slots:
    // A crop rectangle dragged over the picture: after every move the
    // screen shows the picture with the rectangle's outline inverted and
    // nothing left of the rectangles before it, in whatever direction the
    // mouse goes.
    void draggedRectangleLeavesOnlyItsOutline() {
        const Drag drags[] = {
            {"growing to the right and down", {20, 15}, {{60, 40}, {90, 70}, {130, 100}}},
            {"shrinking to the left and up", {20, 15}, {{130, 100}, {90, 70}, {60, 40}}},
            {"over its start to the left and up", {80, 60}, {{130, 100}, {40, 30}, {10, 5}}},
            {"one pixel wide, then wide", {50, 50}, {{51, 90}, {130, 90}, {130, 51}}},
        };
        const QImage picture = patterned({160, 120});
        PictureBox box;
        box.setPicture(picture);
        box.resize(picture.size());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, vmtest::kSignMs));
        for (const Drag& drag : drags) {
            Class2 crop;
            crop.CropInitialize();
            crop.CropMouseDown(&box, float(drag.from.x()), float(drag.from.y()));
            for (const QPoint to : drag.through) {
                crop.CropMouseMove(&box, float(to.x()), float(to.y()));
                QCoreApplication::processEvents();  // the repaints the move asked for
                QImage expected = picture;
                invertOutline(expected, drag.from, to);
                const QString difference = screenDifference(onScreen(box), expected, picture);
                QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1, at (%2, %3): %4")
                                                              .arg(QLatin1String(drag.name))
                                                              .arg(to.x())
                                                              .arg(to.y())
                                                              .arg(difference)));
            }
            crop.EffaceRect(&box);
            QCoreApplication::processEvents();
            const QString erased = screenDifference(onScreen(box), picture, picture);
            QVERIFY2(erased.isEmpty(),
                     qPrintable(QStringLiteral("%1, erased: %2").arg(QLatin1String(drag.name)).arg(erased)));
        }
    }
};

QTEST_MAIN(PictureRepaintTest)
#include "picture_repaint_test.moc"
