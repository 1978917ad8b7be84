// Piecewise-linear lookup curves through fixed knots, shared by the merge's
// ripple test and the exposure guess. Slope and intercept of each segment are
// single-precision so every table built from the same knots is bit-identical.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vm {

struct Knot {
    int32_t x;
    float y;
};

// Value at integer position j: the segment's m * j + g for x_a <= j < x_{a+1},
// the last knot's y exactly at the last x, 0 before the first and past the last.
template <size_t N>
inline float piecewiseLinearAt(const Knot (&knots)[N], int64_t j) {
    if (j < knots[0].x || j > knots[N - 1].x) return 0.0f;
    if (j == knots[N - 1].x) return knots[N - 1].y;
    size_t a = 0;
    while (j >= knots[a + 1].x) ++a;
    const float m = (knots[a + 1].y - knots[a].y) / static_cast<float>(knots[a + 1].x - knots[a].x);
    const float g = knots[a].y - static_cast<float>(knots[a].x) * m;
    return m * static_cast<float>(j) + g;
}

// Fills table[0 .. size-1] with the curve, one segment's slope computed once.
template <size_t N>
inline void fillPiecewiseLinear(const Knot (&knots)[N], float* table, size_t size) {
    for (size_t j = 0; j < size; ++j) table[j] = 0.0f;
    for (size_t a = 0; a + 1 < N; ++a) {
        const float m = (knots[a + 1].y - knots[a].y) / static_cast<float>(knots[a + 1].x - knots[a].x);
        const float g = knots[a].y - static_cast<float>(knots[a].x) * m;
        for (int64_t j = knots[a].x; j < knots[a + 1].x && static_cast<size_t>(j) < size; ++j)
            table[j] = m * static_cast<float>(j) + g;
    }
    if (static_cast<size_t>(knots[N - 1].x) < size) table[knots[N - 1].x] = knots[N - 1].y;
}

}  // namespace vm
