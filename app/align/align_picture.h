#pragma once
// One picture of the semi-automatic alignment window: an image shown one
// image pixel per screen pixel, its part chosen by two offsets (first column
// shown, and rows between the image's bottom edge and the bottom of the shown
// part), with the crosses of its control points and an optional zone drawn
// inverted over it. Mouse presses, moves and releases go to the window.
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class AlignPicture : public QWidget {
    Q_OBJECT
public:
    explicit AlignPicture(QWidget* parent = nullptr);

    // An 8/16-bit LdrImage of `bytes` bytes, shown reduced to 8 bits; a buffer
    // too small for it clears it. The picture reads pixels while it shows
    // them: they must stay until the next setImage or clearImage.
    void setImage(const uint8_t* pixels, size_t bytes, int32_t width, int32_t height, int32_t stride,
                  int32_t spp, int32_t bits);
    void clearImage();
    bool hasImage() const { return pixels_ != nullptr; }

    void setOffsets(int32_t xOff, int32_t yOff);
    int32_t xOff() const { return xOff_; }
    int32_t yOff() const { return yOff_; }

    // Crosses at image points (x from the left, y up from the bottom) and a
    // zone with corners in the same coordinates; a point with x or y 0 has no cross.
    void setMarks(const QList<QPoint>& points, const QRect& zoneCorners, bool showZone);

    // Mouse events in picture pixels: button 1 left, 2 right; shift 2 Ctrl.
    std::function<void(int16_t button, int16_t shift, float x, float y)> mouseDown, mouseMove, mouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint toPicture(int32_t x, int32_t y) const;
    QImage partOf(const QRect& shown) const;

    const uint8_t* pixels_ = nullptr;
    int32_t width_ = 0, height_ = 0, stride_ = 0, spp_ = 0, bits_ = 8;
    int32_t xOff_ = 0;
    int32_t yOff_ = 0;
    QList<QPoint> points_;
    QRect zone_;
    bool showZone_ = false;
};
