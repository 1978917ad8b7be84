#include "picture_box.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>

namespace {

int16_t buttonCode(Qt::MouseButtons buttons) {
    int16_t code = 0;
    if (buttons & Qt::LeftButton) code |= 1;
    if (buttons & Qt::RightButton) code |= 2;
    if (buttons & Qt::MiddleButton) code |= 4;
    return code;
}

int16_t shiftCode(Qt::KeyboardModifiers modifiers) {
    int16_t code = 0;
    if (modifiers & Qt::ShiftModifier) code |= 1;
    if (modifiers & Qt::ControlModifier) code |= 2;
    if (modifiers & Qt::AltModifier) code |= 4;
    return code;
}

// Copies the part `from` of a 32-bit picture to `at` of another.
void copyPixels(const QImage& source, const QRect& from, QImage& target, QPoint at) {
    const size_t rowBytes = size_t(from.width()) * 4;
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(target.scanLine(at.y() + y) + size_t(at.x()) * 4,
                    source.constScanLine(from.top() + y) + size_t(from.left()) * 4, rowBytes);
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setPicture(QImage picture) {
    picture_ = picture.format() == QImage::Format_RGB32 ? std::move(picture)
                                                        : picture.convertToFormat(QImage::Format_RGB32);
    zoomed_.reset();
    pictureReplaced();
}

void PictureBox::setZoomedPicture(std::shared_ptr<const ZoomedPicture> zoomed) {
    picture_ = QImage();
    zoomed_ = std::move(zoomed);
    pictureReplaced();
}

void PictureBox::pictureReplaced() {
    inView_ = QImage();
    inViewRect_ = QRect();
    outlines_.clear();
    if (onPictureReplaced) onPictureReplaced();
    update();
}

QSize PictureBox::pictureSize() const {
    return zoomed_ ? zoomed_->size() : picture_.size();
}

void PictureBox::invertRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t left = std::min(x0, x1), right = std::max(x0, x1);  // right and bottom exclusive
    const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (left == right || top == bottom || pictureSize().isEmpty()) return;
    const QRect outline(left, top, right - left, bottom - top);
    const auto drawn = std::find(outlines_.begin(), outlines_.end(), outline);
    if (drawn != outlines_.end())
        outlines_.erase(drawn);
    else
        outlines_.push_back(outline);
    QRegion edges(left, top, right - left, 1);
    edges += QRect(left, bottom - 1, right - left, 1);
    edges += QRect(left, top, 1, bottom - top);
    edges += QRect(right - 1, top, 1, bottom - top);
    update(edges);
}

// Each outline pixel once per rectangle, so that drawing a rectangle twice
// gives the picture back.
void PictureBox::invertOutlines(QImage& pixels, QPoint at) const {
    const QRect area(at, pixels.size());
    auto invertRow = [&](int32_t y, int32_t x0, int32_t x1) {
        if (y < area.top() || y > area.bottom()) return;
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y - at.y()));
        for (int32_t x = std::max(x0, area.left()); x < std::min(x1, area.right() + 1); ++x)
            line[x - at.x()] ^= 0x00FFFFFFu;
    };
    auto invertColumn = [&](int32_t x, int32_t y0, int32_t y1) {
        if (x < area.left() || x > area.right()) return;
        for (int32_t y = std::max(y0, area.top()); y < std::min(y1, area.bottom() + 1); ++y)
            reinterpret_cast<QRgb*>(pixels.scanLine(y - at.y()))[x - at.x()] ^= 0x00FFFFFFu;
    };
    for (const QRect& r : outlines_) {
        const int32_t left = r.left(), top = r.top(), right = left + r.width(), bottom = top + r.height();
        invertRow(top, left, right);
        if (bottom - 1 != top) invertRow(bottom - 1, left, right);
        invertColumn(left, top + 1, bottom - 1);
        if (right - 1 != left) invertColumn(right - 1, top + 1, bottom - 1);
    }
}

QImage PictureBox::pixelsOf(const QRect& part) {
    if (!zoomed_) return picture_.copy(part);
    if (!inView_.isNull() && inViewRect_.contains(part))
        return part == inViewRect_ ? inView_ : inView_.copy(part.translated(-inViewRect_.topLeft()));
    // What is in view is kept whole, so that the next scroll step samples
    // only the strip that comes into view.
    const QRect visible = visibleRegion().boundingRect() & QRect(QPoint(), zoomed_->size());
    const QRect wanted = visible.contains(part) ? visible : part;
    QImage fresh(wanted.size(), QImage::Format_RGB32);
    if (fresh.isNull()) return {};
    QRegion toSample(wanted);
    const QRect kept = wanted & inViewRect_;
    if (!inView_.isNull() && !kept.isEmpty()) {
        copyPixels(inView_, kept.translated(-inViewRect_.topLeft()), fresh,
                   kept.topLeft() - wanted.topLeft());
        toSample -= kept;
    }
    bool whole = true;
    for (const QRect& r : toSample) {
        const QImage sampled = zoomed_->part(r);
        if (sampled.isNull()) {
            // The pixels are away (a dialog holds them): the background until they are back.
            QPainter(&fresh).fillRect(r.translated(-wanted.topLeft()), palette().window());
            whole = false;
            continue;
        }
        copyPixels(sampled, sampled.rect(), fresh, r.topLeft() - wanted.topLeft());
    }
    if (whole) {
        inView_ = fresh;
        inViewRect_ = wanted;
    }
    return wanted == part ? fresh : fresh.copy(part.translated(-wanted.topLeft()));
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect part = event->rect() & QRect(QPoint(), pictureSize());
    QImage pixels = part.isEmpty() ? QImage() : pixelsOf(part);
    // The margin beside the picture, or all of it when there is nothing to show.
    for (const QRect& r : QRegion(event->rect()).subtracted(pixels.isNull() ? QRegion() : QRegion(part)))
        painter.fillRect(r, palette().window());
    if (pixels.isNull()) return;
    invertOutlines(pixels, part.topLeft());
    painter.drawImage(part.topLeft(), pixels);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (onMouseDown)
        onMouseDown(buttonCode(event->button()), shiftCode(event->modifiers()), float(event->position().x()),
                    float(event->position().y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (onMouseMove)
        onMouseMove(buttonCode(event->buttons()), shiftCode(event->modifiers()), float(event->position().x()),
                    float(event->position().y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (onMouseUp)
        onMouseUp(buttonCode(event->button()), shiftCode(event->modifiers()), float(event->position().x()),
                  float(event->position().y()));
}
