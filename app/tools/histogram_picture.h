#pragma once
// Histogram bars on a picture box: each bar is a vertical line from a
// bottom row up to, not including, its end row, as the line calls of the
// histogram windows draw them; rows outside the picture are cut off.
#include <QColor>
#include <QImage>
#include <QSize>

class PictureBox;

namespace vm::tools {

class BarPicture {
public:
    explicit BarPicture(QSize size, QColor background = Qt::white);
    void bar(int x, int fromY, int toY, QColor colour = Qt::black);
    // Hands the drawing to the picture box, which keeps it.
    void showOn(PictureBox& box) const;
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

// An 8-bit image (blue, green, red or grey samples, rows of strideBytes) as
// a picture, one image pixel per screen pixel.
QImage previewPicture(const uint8_t* pixels, int width, int height, int strideBytes, int spp);

}  // namespace vm::tools
