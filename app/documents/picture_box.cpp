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

// Moves the pixels of `from` in a 32-bit picture to the same size at `to`
// in `target`, which may be the same picture: what moves out is lost, what
// is uncovered keeps stale pixels.
void movePixels(const QImage& source, const QRect& from, QImage& target, QPoint to) {
    if (from.isEmpty() || (&source == &target && from.topLeft() == to)) return;
    const size_t rowBytes = size_t(from.width()) * 4;
    auto moveRow = [&](int j) {
        std::memmove(target.scanLine(to.y() + j) + size_t(to.x()) * 4,
                     source.constScanLine(from.y() + j) + size_t(from.x()) * 4, rowBytes);
    };
    if (to.y() > from.y())
        for (int j = from.height() - 1; j >= 0; --j) moveRow(j);
    else
        for (int j = 0; j < from.height(); ++j) moveRow(j);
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
    if (!zoomed_) inView_ = QImage();
    inViewRect_ = QRect();
    unsampled_ = QRegion();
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

bool PictureBox::crossesOutline(const QRect& part) const {
    return std::any_of(outlines_.begin(), outlines_.end(),
                       [&](const QRect& r) { return r.intersects(part); });
}

bool PictureBox::keepInView(const QRect& part) {
    if (inViewRect_.contains(part) && !unsampled_.intersects(part)) return true;
    // What is in view is kept whole, so that the next scroll step samples
    // only the strip that comes into view.
    const QRect visible = visibleRegion().boundingRect() & QRect(QPoint(), zoomed_->size());
    const QRect wanted = visible.contains(part) ? visible : part;
    // Pixels already sampled that stay in view move to their new place
    // (a scroll, a larger window) instead of being sampled again.
    const QRect kept = wanted & inViewRect_;
    if (inView_.width() < wanted.width() || inView_.height() < wanted.height()) {
        // Grown only, and at once to all the window can show: going between
        // the fitted picture and a zoomed one, or to a larger window, then
        // takes no new block, whose first touch costs more than sampling.
        const QSize room = parentWidget() ? parentWidget()->visibleRegion().boundingRect().size() : QSize();
        QImage grown(wanted.size().expandedTo(inView_.size()).expandedTo(room), QImage::Format_RGB32);
        if (grown.isNull()) {
            inViewRect_ = QRect();
            return false;
        }
        movePixels(inView_, kept.translated(-inViewRect_.topLeft()), grown,
                   kept.topLeft() - wanted.topLeft());
        inView_ = std::move(grown);
    } else {
        movePixels(inView_, kept.translated(-inViewRect_.topLeft()), inView_,
                   kept.topLeft() - wanted.topLeft());
    }
    QRegion toSample = QRegion(wanted) - kept;
    toSample += unsampled_ & wanted;
    inViewRect_ = wanted;
    unsampled_ = QRegion();
    for (const QRect& r : toSample) {
        const QPoint at = r.topLeft() - wanted.topLeft();
        if (zoomed_->draw(r, inView_, at, scratch_)) continue;
        // The pixels are away (a dialog holds them): the background until they are back.
        QPainter(&inView_).fillRect(QRect(at, r.size()), palette().window());
        unsampled_ += r;
    }
    return true;
}

void PictureBox::paintPart(QPainter& painter, const QRect& part) {
    if (zoomed_ && !keepInView(part)) {
        painter.fillRect(part, palette().window());
        return;
    }
    const QImage& pixels = zoomed_ ? inView_ : picture_;
    const QRect from = zoomed_ ? part.translated(-inViewRect_.topLeft()) : part;
    if (!crossesOutline(part)) {
        painter.drawImage(part.topLeft(), pixels, from);
        return;
    }
    QImage outlined = pixels.copy(from);
    invertOutlines(outlined, part.topLeft());
    painter.drawImage(part.topLeft(), outlined);
}

// Each part of the region by itself: a rectangle being drawn repaints its
// outline only.
void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect picture(QPoint(), pictureSize());
    for (const QRect& r : event->region()) {
        const QRect part = r & picture;
        for (const QRect& margin : QRegion(r).subtracted(part)) painter.fillRect(margin, palette().window());
        if (!part.isEmpty()) paintPart(painter, part);
    }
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
