// Log-luminance grids of an image and an in-place relaxation solver for the
// discrete Poisson equation on such a grid. Library-internal; not exported.
//
// A grid is GR rows of GS floats; the sampled area is its top-left GW x GH
// cells and the builders fill the rest by repeating the last column and row.
// Cell (x, y) samples source pixel (trunc(x * srcW / GW), trunc(y * srcH / GH)).
#pragma once

#include <cstdint>

namespace vm {

// ln(luminance * scale[E]) of an RgbeImage (luminance 0.3 R + 0.6 G + 0.1 B).
// A black pixel repeats the last value computed (1.0 before the first), in
// an order that grows outwards from the middle of the grid. Returns GR, or 0
// when the grid sizes cannot hold the sampled area.
int32_t rgbeLogGrid(int32_t unused, int32_t sourceWidth, int32_t sourceHeight, int32_t gridWidth,
                    int32_t gridHeight, int32_t gridStride, int32_t gridRows, const float* scale,
                    const uint8_t* image, float* grid);

// Log-luminance grid of an RgbeImage (mode 0, with statistics: [0] geometric
// mean, [1] exp(largest log) / [0]; black cells take the smallest valid value),
// a 16-bit image (mode 1) or an 8-bit image (mode 2) through a value table of
// 65536 or 256 entries. Image rows of modes 1 and 2 are 4 x ceil(C x width / 4)
// samples long. Returns GR; 0 for other modes or unusable grid sizes.
int32_t logLumGrid(int32_t mode, int32_t sourceWidth, int32_t sourceHeight, int32_t channels, int32_t gridWidth,
                   int32_t gridHeight, int32_t gridStride, int32_t gridRows, float* stats, const float* scale,
                   const float* valueTable, const void* image, float* grid);

// Gauss-Seidel relaxation in two colours of u towards
//   (sum of the existing 4-neighbours) - (their count) * u = h * f,
// for the given number of iterations; `offset` is added to every index of u
// and f. Returns the last border row index updated.
int32_t relaxPoisson(int32_t fullWidth, int32_t fullHeight, int32_t gridWidth, int32_t gridHeight,
                     int32_t gridStride, int32_t gridRows, float h, int32_t iterations, int32_t offset, float* u,
                     const float* f);

}  // namespace vm
