#pragma once
// Picture1: the picture area of an image window. It shows the display copy
// one image pixel per screen pixel, takes the inverted crop rectangle, and
// reports the mouse with the buttons and shift state counted as the image
// windows' handlers expect (button 1 left, 2 right, 4 middle; shift 1 Shift,
// 2 Ctrl, 4 Alt).
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "frame/crop_rectangle.h"

class PictureBox : public QWidget, public RubberBandSurface {
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(QImage picture);  // any format; kept as 32-bit RGB
    const QImage& picture() const { return picture_; }
    void invertRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;

    using MouseHandler = std::function<void(int16_t button, int16_t shift, float x, float y)>;
    MouseHandler onMouseDown;
    MouseHandler onMouseMove;
    MouseHandler onMouseUp;
    // Each new picture, which carries no crop rectangle.
    std::function<void()> onPictureReplaced;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
};
