// Log-luminance grids and the Poisson relaxation solver (see gradient_domain.h).
#include "gradient_domain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vm {
namespace {

// Marks cells whose luminance is not positive or not finite. Anything below -99999999 is treated
// as this marker when it is replaced later.
constexpr float kInvalid = -1.0e9f;

bool usableGrid(int32_t sourceWidth, int32_t sourceHeight, int32_t gridWidth, int32_t gridHeight,
                int32_t gridStride, int32_t gridRows) {
    // The padded stride and row count must each cover at least the real grid size.
    return sourceWidth > 0 && sourceHeight > 0 && gridWidth > 0 && gridHeight > 0 && gridStride >= gridWidth &&
           gridRows >= gridHeight;
}

// Source column (row) of every grid column (row): trunc(i * source / grid) in
// single precision, limited to the last one.
std::vector<int32_t> samplePositions(int32_t source, int32_t grid) {
    // Example: 10 source columns on a 4-column grid give ratio 2.5 and positions 0, 2, 5, 7.
    const float ratio = static_cast<float>(source) / static_cast<float>(grid);
    std::vector<int32_t> pos(static_cast<size_t>(grid));
    for (int32_t i = 0; i < grid; ++i) {
        const float v = static_cast<float>(i) * ratio;
        pos[i] = v >= static_cast<float>(source - 1) ? source - 1 : static_cast<int32_t>(v);
    }
    return pos;
}

void fillRowTail(float* row, int32_t gridWidth, int32_t gridStride) {
    // Precondition: gridWidth >= 1. The padding columns repeat the row's last real value.
    std::fill(row + gridWidth, row + gridStride, row[gridWidth - 1]);
}

void copyLastRowDown(float* grid, int32_t gridHeight, int32_t gridStride, int32_t gridRows) {
    // The extra rows copy the last real row, including its already-filled padding.
    const float* last = grid + static_cast<size_t>(gridHeight - 1) * gridStride;
    for (int32_t y = gridHeight; y < gridRows; ++y)
        std::copy_n(last, gridStride, grid + static_cast<size_t>(y) * gridStride);
}

// Radiance-weighted luminance of an RgbeImage pixel, 0 for black.
inline float rgbeLuminance(const uint8_t* image, int32_t width, int32_t x, int32_t y, const float* scale) {
    const uint8_t* line = image + 4 * static_cast<size_t>(width) * y + x;
    const size_t w = static_cast<size_t>(width);
    // Exponent byte 0 means black, so the mantissas are not read.
    const uint8_t e = line[3 * w];
    if (e == 0) return 0.0f;
    const float lum = 0.3f * line[0] + 0.6f * line[w] + 0.1f * line[2 * w];
    return lum * scale[e];
}

template <class Sample>
void tableGrid(int32_t sourceWidth, int32_t sourceHeight, int32_t channels, int32_t gridWidth, int32_t gridHeight,
               int32_t gridStride, int32_t gridRows, const float* table, const Sample* image, float* grid,
               float floor, bool raiseBelowFloor) {
    const std::vector<int32_t> cols = samplePositions(sourceWidth, gridWidth);
    const std::vector<int32_t> rows = samplePositions(sourceHeight, gridHeight);
    // The pixel step is at least 1 even if channels is 0 or negative.
    const size_t step = static_cast<size_t>(std::max(channels, 1));
    // Source rows are padded to a multiple of 4 samples. Example: 3 channels and a width of 5 give
    // 15 samples, which rounds up to 16.
    const size_t rowLength = 4 * ((step * static_cast<size_t>(sourceWidth) + 3) / 4);
    // Red is the last slot, green the middle and blue slot 0. With one channel all three read slot
    // 0.
    const size_t red = step - 1, green = (step - 1) / 2;
    for (int32_t y = 0; y < gridHeight; ++y) {
        const Sample* row = image + static_cast<size_t>(rows[y]) * rowLength;
        float* out = grid + static_cast<size_t>(y) * gridStride;
        for (int32_t x = 0; x < gridWidth; ++x) {
            const Sample* p = row + static_cast<size_t>(cols[x]) * step;
            // Each sample value indexes the table directly, so the table needs an entry for every
            // value the samples can take.
            float lum = 0.3f * table[p[red]] + 0.6f * table[p[green]] + 0.1f * table[p[0]];
            // 16-bit: at least 1; 8-bit: a black (or meaningless) value becomes 0.01.
            if (raiseBelowFloor ? !(lum >= floor) : !(lum > 0.0f)) lum = floor;
            out[x] = std::log(lum);
        }
        fillRowTail(out, gridWidth, gridStride);
    }
    copyLastRowDown(grid, gridHeight, gridStride, gridRows);
}

}  // namespace

int32_t rgbeLogGrid(int32_t /*unused*/, int32_t sourceWidth, int32_t sourceHeight, int32_t gridWidth,
                    int32_t gridHeight, int32_t gridStride, int32_t gridRows, const float* scale,
                    const uint8_t* image, float* grid) {
    if (!usableGrid(sourceWidth, sourceHeight, gridWidth, gridHeight, gridStride, gridRows)) return 0;
    const std::vector<int32_t> cols = samplePositions(sourceWidth, gridWidth);
    const std::vector<int32_t> rows = samplePositions(sourceHeight, gridHeight);
    // Until the first positive pixel is met, black cells receive 1.0.
    float last = 1.0f;
    // Black pixels (and any without a positive radiance) repeat the last value.
    auto compute = [&](int32_t x, int32_t y) {
        const float v = rgbeLuminance(image, sourceWidth, cols[x], rows[y], scale);
        if (v > 0.0f) last = std::log(v);
        grid[static_cast<size_t>(y) * gridStride + x] = last;
    };
    // Cells are computed outward from the centre: the upper-left quadrant first, then the upper
    // right, then the lower left and lower right. A black cell copies whichever cell was computed
    // just before it in this order, which may lie in the previous row.
    const int32_t midX = gridWidth / 2, midY = gridHeight / 2;
    auto leftHalf = [&](int32_t y) {
        for (int32_t x = midX; x >= 0; --x) compute(x, y);
    };
    auto rightHalf = [&](int32_t y) {
        for (int32_t x = midX + 1; x < gridWidth; ++x) compute(x, y);
        fillRowTail(grid + static_cast<size_t>(y) * gridStride, gridWidth, gridStride);
    };
    for (int32_t y = midY; y >= 0; --y) leftHalf(y);
    for (int32_t y = midY; y >= 0; --y) rightHalf(y);
    for (int32_t y = midY + 1; y < gridHeight; ++y) leftHalf(y);
    for (int32_t y = midY + 1; y < gridHeight; ++y) rightHalf(y);
    copyLastRowDown(grid, gridHeight, gridStride, gridRows);
    // Returns the padded row count on success and 0 on unusable sizes.
    return gridRows;
}

int32_t logLumGrid(int32_t mode, int32_t sourceWidth, int32_t sourceHeight, int32_t channels, int32_t gridWidth,
                   int32_t gridHeight, int32_t gridStride, int32_t gridRows, float* stats, const float* scale,
                   const float* valueTable, const void* image, float* grid) {
    // Mode 0 reads an RgbeImage and fills stats. Mode 1 reads 16-bit samples through the table
    // with a floor of 1. Mode 2 reads 8-bit samples with a floor of 0.01.
    if (mode < 0 || mode > 2) return 0;
    if (!usableGrid(sourceWidth, sourceHeight, gridWidth, gridHeight, gridStride, gridRows)) return 0;
    if (mode == 1) {
        tableGrid(sourceWidth, sourceHeight, channels, gridWidth, gridHeight, gridStride, gridRows, valueTable,
                  static_cast<const uint16_t*>(image), grid, 1.0f, true);
        return gridRows;
    }
    if (mode == 2) {
        tableGrid(sourceWidth, sourceHeight, channels, gridWidth, gridHeight, gridStride, gridRows, valueTable,
                  static_cast<const uint8_t*>(image), grid, 0.01f, false);
        return gridRows;
    }

    const std::vector<int32_t> cols = samplePositions(sourceWidth, gridWidth);
    const std::vector<int32_t> rows = samplePositions(sourceHeight, gridHeight);
    const uint8_t* rgbe = static_cast<const uint8_t*>(image);
    double sum = 0.0;
    int64_t count = 0;
    float smallest = 0.0f, largest = 0.0f;
    for (int32_t y = 0; y < gridHeight; ++y) {
        float* out = grid + static_cast<size_t>(y) * gridStride;
        for (int32_t x = 0; x < gridWidth; ++x) {
            const float v = rgbeLuminance(rgbe, sourceWidth, cols[x], rows[y], scale);
            // Non-positive, NaN and infinite luminance are all marked instead of logged.
            if (!(v > 0.0f) || !std::isfinite(v)) {
                out[x] = kInvalid;
                continue;
            }
            const float lv = std::log(v);
            out[x] = lv;
            // The first valid cell sets both extremes.
            if (count == 0 || lv < smallest) smallest = lv;
            if (count == 0 || lv > largest) largest = lv;
            sum += lv;
            ++count;
        }
        fillRowTail(out, gridWidth, gridStride);
    }
    copyLastRowDown(grid, gridHeight, gridStride, gridRows);

    if (count == 0) {
        stats[0] = 0.0f;
        stats[1] = 0.0f;
        return gridRows;
    }
    // stats[0] is the geometric mean exp(mean log) and stats[1] is the maximum divided by it.
    // Example: logs 0 and 2 give a mean of 1, so stats[0] = e and stats[1] = e^2 / e = e.
    stats[0] = static_cast<float>(std::exp(sum / static_cast<double>(count)));
    stats[1] = stats[0] > 0.0f ? std::exp(largest) / stats[0] : 0.0f;
    // Any black cell, even a single one, takes the smallest valid value so no
    // marker value is left in the grid.
    if (count < static_cast<int64_t>(gridWidth) * gridHeight) {
        // The pass covers the padding columns and copied rows too, since they may hold copies of
        // the marker.
        const size_t cells = static_cast<size_t>(gridStride) * gridRows;
        for (size_t i = 0; i < cells; ++i)
            if (grid[i] < -99999999.0f) grid[i] = smallest;
    }
    return gridRows;
}

int32_t relaxPoisson(int32_t fullWidth, int32_t fullHeight, int32_t gridWidth, int32_t gridHeight,
                     int32_t gridStride, int32_t gridRows, float h, int32_t iterations, int32_t offset, float* u,
                     const float* f) {
    if (gridWidth <= 0 || gridHeight <= 0 || gridStride <= 0 || gridRows <= 0) return 0;
    // When the grid is coarser than the full image, a padded size is scaled up to full resolution
    // plus 1. Example: size 10, full 5, grid 10 gives 6.
    auto extent = [](int32_t size, int32_t full, int32_t grid) {
        if (full == grid) return size;
        return static_cast<int32_t>(static_cast<double>(size) * full / grid) + 1;
    };
    // E and N are one past the last inside column and row. They are limited both by the padded
    // grid and by the scaled extent.
    const int32_t E = std::min(gridStride, extent(gridStride, fullWidth, gridWidth)) - 1;
    const int32_t N = std::min(gridRows, extent(gridRows, fullHeight, gridHeight)) - 1;
    // offset shifts both arrays by the same amount, so U and F index the same cell.
    float* U = u + offset;
    const float* F = f + offset;
    const size_t S = static_cast<size_t>(gridStride);
    auto idx = [S](int32_t x, int32_t y) { return static_cast<size_t>(y) * S + static_cast<size_t>(x); };

    // Any cell: the mean of its existing neighbours, less h f over their count.
    auto update = [&](int32_t x, int32_t y) {
        float sum = 0.0f;
        int n = 0;
        const size_t i = idx(x, y);
        if (y > 0) sum += U[i - S], ++n;
        if (y < gridRows - 1) sum += U[i + S], ++n;
        if (x > 0) sum += U[i - 1], ++n;
        if (x < gridStride - 1) sum += U[i + 1], ++n;
        if (n > 0) U[i] = (sum - h * F[i]) / static_cast<float>(n);
    };
    // Inside cells have all four neighbours.
    auto inside = [&](int parity) {
        for (int32_t y = 1; y < N; ++y) {
            // Chooses the first column so that row + column has the requested parity. Example:
            // parity 1 at row 1 starts at column 2. Cells of one parity read only cells of the
            // other, so each half-sweep uses fresh neighbour values.
            int32_t x = 1 + ((y + 1 + parity) & 1);
            for (size_t i = idx(x, y); x < E; x += 2, i += 2)
                U[i] = (U[i - S] + U[i + S] + U[i - 1] + U[i + 1] - h * F[i]) * 0.25f;
        }
    };
    // Records the last side row updated. It stays 0 if N <= 1 or there are no iterations.
    int32_t lastBorderRow = 0;
    auto sides = [&](int32_t firstRow) {
        for (int32_t y = firstRow; y < N; y += 2) {
            update(0, y);
            update(gridStride - 1, y);
            lastBorderRow = y;
        }
    };
    auto topAndBottom = [&](int32_t firstColumn) {
        for (int32_t x = firstColumn; x < E; x += 2) update(x, 0);
        for (int32_t x = firstColumn; x < gridStride - 1; x += 2) update(x, gridRows - 1);
    };
    // The parity of N decides which columns each top-and-bottom half-sweep starts from.
    const bool oddN = (N & 1) != 0;
    for (int32_t it = 0; it < iterations; ++it) {
        // The four corners are updated once per iteration, before both colour half-sweeps.
        update(0, 0);
        update(gridStride - 1, 0);
        update(0, gridRows - 1);
        update(gridStride - 1, gridRows - 1);
        inside(1);  // row + column odd
        sides(2);
        topAndBottom(oddN ? 2 : 1);
        inside(0);  // row + column even
        sides(1);
        topAndBottom(oddN ? 1 : 2);
    }
    // Returns the last side row updated in the final sweep.
    return lastBorderRow;
}

}  // namespace vm
