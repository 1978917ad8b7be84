/*
 * Paints histogram bars into an RGB32 image filled with a background colour and hands the image to
 * a picture box. It also copies 8-bit pixel buffers into stand-alone preview images.
 */
#include "histogram_picture.h"

#include <algorithm>

#include "documents/picture_box.h"

namespace vm::tools {

BarPicture::BarPicture(QSize size, QColor background) : image_(size, QImage::Format_RGB32) {
    image_.fill(background);
}

void BarPicture::bar(int x, int fromY, int toY, QColor colour) {
    // A bar needs toY above fromY. Example: bar(5, 100, 90) paints rows 91 to 100 of column 5.
    if (x < 0 || x >= image_.width() || toY >= fromY) return;
    const QRgb rgb = colour.rgb();
    const int top = std::max(toY + 1, 0);
    const int bottom = std::min(fromY, image_.height() - 1);
    for (int y = top; y <= bottom; ++y) reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = rgb;
}

void BarPicture::showOn(PictureBox& box) const {
    box.setPicture(image_);
}

QImage previewPicture(const uint8_t* pixels, int width, int height, int strideBytes, int spp) {
    const QImage view(pixels, width, height, strideBytes,
                      spp == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    // The QImage view only wraps the caller's bytes, so copy() gives a picture that outlives the
    // buffer.
    return view.copy();
}

}  // namespace vm::tools
