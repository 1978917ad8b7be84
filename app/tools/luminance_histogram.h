#pragma once
// The luminance histogram of an 8/16-bit image as the histogram window and
// the comparison draw it: 256 bins counted by the library, bars rising
// from a base row, and the mean and median on the image's own scale.
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "histogram_figures.h"

class PictureBox;

namespace vm::tools {

// The pixels and their description as a window hands them over.
struct ImageView {
    const std::vector<uint8_t>* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
    int32_t spp = 0;
    int32_t bps = 0;
    // Throws when the buffer is too small for the description or the depth
    // is not 8 or 16 bits.
    void check() const;
};

struct LuminanceHistogram {
    std::array<int32_t, 257> counts{};
    LuminanceFigures figures;
    // The labels' texts: 16-bit images are reported on their 0..65535 scale.
    QString meanText;
    QString medianText;
};
LuminanceHistogram countLuminance(const ImageView& image);

// Bars of one bin per column from row baseRow up, scaled so that the peak
// reaches row 1.
void drawLuminanceBars(PictureBox& box, QSize size, const std::array<int32_t, 257>& counts, int32_t peak,
                       int baseRow);

}  // namespace vm::tools
