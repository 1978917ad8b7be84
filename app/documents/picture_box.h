#pragma once
// Picture1: the picture area of an image window. It shows either a fixed
// picture (histograms, previews) or the zoomed picture of an image window,
// one shown pixel per screen pixel, of which it samples only what comes
// into view; it draws the inverted crop rectangle over either, and reports
// the mouse with the buttons and shift state counted as the image windows'
// handlers expect (button 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl,
// 4 Alt).
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "frame/crop_rectangle.h"
#include "zoomed_picture.h"

class QPainter;

class PictureBox : public QWidget, public RubberBandSurface {
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(QImage picture);  // any format; kept as 32-bit RGB
    // The fixed picture; null while a zoomed picture is shown.
    const QImage& picture() const { return picture_; }
    void setZoomedPicture(std::shared_ptr<const ZoomedPicture> zoomed);
    const ZoomedPicture* zoomedPicture() const { return zoomed_.get(); }
    // The size of what is shown, fixed or zoomed.
    QSize pictureSize() const;

    // Every rectangle is drawn over the picture by inverting its outline;
    // inverting the same rectangle again takes it away.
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
    void pictureReplaced();
    // Paints part (inside the picture) with the rectangles over it.
    void paintPart(QPainter& painter, const QRect& part);
    // The zoomed picture's pixels kept in view cover part; false when they
    // could not be made.
    bool keepInView(const QRect& part);
    void invertOutlines(QImage& pixels, QPoint at) const;
    bool crossesOutline(const QRect& part) const;

    QImage picture_;
    std::shared_ptr<const ZoomedPicture> zoomed_;
    // The zoomed picture's pixels over what is in view (inViewRect_, in
    // picture coordinates, kept at the top left of inView_), so that a
    // repaint or a scroll step samples only what newly comes into view. Its
    // memory, no larger than the window's inside, stays through a zoom for
    // the next picture.
    QImage inView_;
    QRect inViewRect_;
    QRegion unsampled_;  // parts of inViewRect_ whose pixels were away
    ZoomedPicture::Scratch scratch_;
    // The inverted rectangles, right and bottom edges exclusive.
    std::vector<QRect> outlines_;
};
