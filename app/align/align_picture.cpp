/*
 * Shows a borrowed 8- or 16-bit image at one image pixel per screen pixel, converting only the
 * visible part to a QImage on each paint, and draws XOR crosses and a zone over it. setImage
 * checks the image and keeps the caller's pointer, setOffsets moves the view, and setMarks must
 * follow setImage, because setImage clears the marks. The mouse handlers pass widget-pixel
 * positions to whichever callbacks are set.
 */
#include "align_picture.h"

#include <QMouseEvent>
#include <QPainter>

#include "Velumetric25Lib.h"

AlignPicture::AlignPicture(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void AlignPicture::setImage(const uint8_t* pixels, size_t bytes, int32_t width, int32_t height,
                            int32_t stride, int32_t spp, int32_t bits) {
    // Clearing first means a rejected image leaves nothing shown and drops the old marks. The size
    // check counts stride in samples: 16 bits, stride 300 and height 200 need 2 * 300 * 200 =
    // 120000 bytes.
    clearImage();
    if (width <= 0 || height <= 0 || (spp != 1 && spp != 3) || (bits != 8 && bits != 16) ||
        bytes < size_t(bits / 8) * size_t(stride) * size_t(height))
        return;
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    stride_ = stride;
    spp_ = spp;
    bits_ = bits;
    update();
}

// Only the shown part is made displayable: a camera-size image would take
// seconds to convert whole, and the picture shows a few hundred pixels of it.
QImage AlignPicture::partOf(const QRect& shown) const {
    const int32_t w = shown.width(), h = shown.height();
    // Sample index of the shown part's top-left corner: stride is in samples, so the 16-bit path
    // indexes a uint16_t pointer with it.
    const size_t first = size_t(shown.top()) * stride_ + size_t(shown.left()) * spp_;
    // Reduced rows are padded to four bytes: w 5 and spp 3 give 15, rounded up to 16.
    const int32_t partStride = 4 * ((w * spp_ + 3) / 4);
    std::vector<uint8_t> reduced;
    const uint8_t* eight = nullptr;
    int32_t eightStride = stride_;
    if (bits_ == 16) {
        // 16-bit samples are reduced to 8 bits as the library reduces them.
        reduced.resize(size_t(partStride) * h);
        zoom2(1.0f, w, h, stride_, w, h, partStride, spp_, 16,
              reinterpret_cast<const uint16_t*>(pixels_) + first, reduced.data());
        eight = reduced.data();
        eightStride = partStride;
    } else {
        eight = pixels_ + first;
    }
    QImage out(w, h, spp_ == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = eight + size_t(y) * eightStride;
        uchar* d = out.scanLine(y);
        if (spp_ == 1) {
            std::copy_n(s, w, d);
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {  // blue, green, red to red, green, blue
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
    return out;
}

void AlignPicture::clearImage() {
    pixels_ = nullptr;
    points_.clear();
    showZone_ = false;
    update();
}

void AlignPicture::setOffsets(int32_t xOff, int32_t yOff) {
    xOff_ = xOff;
    yOff_ = yOff;
    update();
}

void AlignPicture::setMarks(const QList<QPoint>& points, const QRect& zoneCorners, bool showZone) {
    points_ = points;
    zone_ = zoneCorners;
    showZone_ = showZone;
    update();
}

// A point's place in the picture: sx = x - xOff, sy = height + yOff - y.
QPoint AlignPicture::toPicture(int32_t x, int32_t y) const {
    return {x - xOff_, height() + yOff_ - y};
}

void AlignPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (pixels_) {
        // The bottom edge of the shown part lies yOff rows above the image's bottom edge.
        const int top = height_ - yOff_ - height();
        // Clipping to the image keeps partOf inside the buffer, and drawing at the clipped corner
        // minus the offsets keeps the part in place when the view runs past an edge.
        const QRect shown = QRect(xOff_, top, width(), height()).intersected(QRect(0, 0, width_, height_));
        if (!shown.isEmpty()) painter.drawImage(shown.topLeft() - QPoint(xOff_, top), partOf(shown));
    }
    // Inverted lines stay visible on every colour.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    for (const QPoint& p : points_) {
        if (p.x() == 0 || p.y() == 0) continue;
        const QPoint c = toPicture(p.x(), p.y());
        painter.drawLine(c.x() - 10, c.y(), c.x() + 10, c.y());
        // The vertical arm skips the centre pixel, which the horizontal arm already inverted;
        // drawing it a second time with XOR would restore it.
        painter.drawLine(c.x(), c.y() - 10, c.x(), c.y() - 1);
        painter.drawLine(c.x(), c.y() + 1, c.x(), c.y() + 10);
    }
    // The y flip swaps the corners' vertical order, hence normalized().
    if (showZone_)
        painter.drawRect(QRect(toPicture(zone_.left(), zone_.top()), toPicture(zone_.right(), zone_.bottom()))
                             .normalized());
}

namespace {

int16_t buttonOf(Qt::MouseButtons buttons) {
    // Left wins when both buttons are held.
    if (buttons & Qt::LeftButton) return 1;
    if (buttons & Qt::RightButton) return 2;
    return 0;
}

int16_t shiftOf(Qt::KeyboardModifiers m) {
    int16_t s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}

}  // namespace

void AlignPicture::mousePressEvent(QMouseEvent* e) {
    if (mouseDown)
        mouseDown(buttonOf(e->button()), shiftOf(e->modifiers()), float(e->position().x()),
                  float(e->position().y()));
}

void AlignPicture::mouseMoveEvent(QMouseEvent* e) {
    // Moves report buttons() held, since a move event's button() is none; press and release report
    // the button that changed.
    if (mouseMove)
        mouseMove(buttonOf(e->buttons()), shiftOf(e->modifiers()), float(e->position().x()),
                  float(e->position().y()));
}

void AlignPicture::mouseReleaseEvent(QMouseEvent* e) {
    if (mouseUp)
        mouseUp(buttonOf(e->button()), shiftOf(e->modifiers()), float(e->position().x()),
                float(e->position().y()));
}
