/*
 * Checks an image description before the library's histlum reads the raw pointer, then has histlum
 * fill the 257 counts. It derives the figures with luminanceFigures and the label texts from those
 * figures. drawLuminanceBars scales the counts to rows and draws them through BarPicture.
 */
#include "luminance_histogram.h"

#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "histogram_picture.h"

namespace vm::tools {

void ImageView::check() const {
    // rowStride counts samples, not bytes. Example: a 100 x 50 RGB 16-bit image with stride 300
    // needs at least 300 * 50 * 2 = 30000 bytes.
    if (!pixels || width <= 0 || height <= 0 || spp <= 0 || (bps != 8 && bps != 16) ||
        int64_t(rowStride) < int64_t(width) * spp ||
        pixels->size() < size_t(rowStride) * size_t(height) * size_t(bps / 8))
        throw std::invalid_argument("the image does not match its description");
}

LuminanceHistogram countLuminance(const ImageView& image) {
    image.check();
    LuminanceHistogram h;
    histlum(image.width, image.height, image.rowStride, image.spp, image.bps, image.pixels->data(),
            h.counts.data());
    h.figures = luminanceFigures(h.counts.data(), int64_t(image.width) * image.height);
    // Bins cover the 8-bit range, so 16-bit figures are multiplied back. Example: median 128 is
    // shown as "32768".
    const int64_t factor = image.bps == 16 ? 256 : 1;
    h.meanText = QString::number(h.figures.mean * factor);
    h.medianText = QString::number(factor * h.figures.median);
    return h;
}

void drawLuminanceBars(PictureBox& box, QSize size, const std::array<int32_t, 257>& counts, int32_t peak,
                       int baseRow) {
    // A count equal to the peak gives toY 0, so its bar fills rows 1 to baseRow. Clipped bins
    // exceed the peak, get a negative toY and are cut off at row 0 by bar.
    const float scale = float(baseRow - 1) / float(peak);
    BarPicture picture(size);
    for (int k = 0; k < 256; ++k)
        picture.bar(k, baseRow, baseRow - 1 - Module2::RoundEven(double(scale) * counts[k]));
    picture.showOn(box);
}

}  // namespace vm::tools
