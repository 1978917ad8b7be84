// Internal steps of the bracket alignment, reachable from the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm::alignment {

using Histogram = std::array<int64_t, 256>;

// Pyramid depth for an image width; below 1 when the width is under 25 pixels.
int pyramidLevels(int32_t width);

// Smallest luminance level whose running count exceeds count; 256 when none does.
int levelOfCount(const Histogram& histogram, int64_t count);

// The count an image is thresholded at: the 17th percentile for bright
// images (median above 235), the 90th for dark ones (median below 15), the
// median otherwise.
int64_t thresholdCount(const Histogram& histogram, int64_t pixelCount);

// Moves the count in 5 % steps until its level lies inside 15..235. Stops,
// keeping the count reached, when the steps no longer change the count or
// when the level jumps across the range (then the count before the jump is
// kept), so uniform and two-valued images terminate.
int64_t fitThresholdCount(const Histogram& histogram, int64_t count);

struct Level {
    int32_t width;
    int32_t height;
    size_t offset;  // byte offset of the level's bitmap in the pyramid buffer
};

// Geometry of the bitmap pyramid: levels[0] is the full size, each next
// level halves both sides; the bitmaps are stored back to back.
std::vector<Level> pyramidGeometry(int32_t width, int32_t height, int levels);
size_t pyramidBytes(const std::vector<Level>& levels);

// Counts the bits where the reference bitmap differs from the moving bitmap
// read at (x + ox, y + oy); moving bits outside the level, in column 0 or in
// row 0 read as 0.
int64_t countDifferences(const uint8_t* reference, const uint8_t* moving, const Level& level,
                         int32_t ox, int32_t oy, std::vector<uint8_t>& rowScratch);

// Reference pixels x0 <= x < x1, y0 <= y < y1 of a level.
struct Window {
    int32_t x0, x1, y0, y1;
};

// The reference pixels whose moving pixel lies inside the level (column 0,
// row 0 and the columns of a row's last partial byte excluded) for every
// offset within one pixel of (sx, sy), so that
// the nine candidates of a search step are compared on the same pixels and
// none gains from what it pushes out of view. The whole level when no pixel
// is in view for all of them.
Window commonWindow(const Level& level, int32_t sx, int32_t sy);

// countDifferences over the window only.
int64_t countDifferencesInside(const uint8_t* reference, const uint8_t* moving, const Level& level,
                               int32_t ox, int32_t oy, const Window& window, std::vector<uint8_t>& scratch);

}  // namespace vm::alignment
