#include "picture_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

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

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setPicture(QImage picture) {
    picture_ = picture.format() == QImage::Format_RGB32 ? std::move(picture)
                                                        : picture.convertToFormat(QImage::Format_RGB32);
    if (onPictureReplaced) onPictureReplaced();
    update();
}

void PictureBox::invertRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t left = std::min(x0, x1), right = std::max(x0, x1);  // right and bottom exclusive
    const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (left == right || top == bottom || picture_.isNull()) return;
    auto invert = [this](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= picture_.width() || y >= picture_.height()) return;
        auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        line[x] ^= 0x00FFFFFFu;
    };
    // The outline, each pixel once, so that drawing twice restores the picture.
    for (int32_t x = left; x < right; ++x) {
        invert(x, top);
        if (bottom - 1 != top) invert(x, bottom - 1);
    }
    for (int32_t y = top + 1; y < bottom - 1; ++y) {
        invert(left, y);
        if (right - 1 != left) invert(right - 1, y);
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.drawImage(0, 0, picture_);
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
