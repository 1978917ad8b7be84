#pragma once
// What the alignment search's files share: rounding, the coordinates each
// search moves, and the split of whole-image passes into row bands.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "alignment_search.h"

namespace vm::align::detail {

// Nearest whole number, halves to the even one (the default rounding mode).
inline int32_t roundEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

// The coordinates a search moves. The rotation search holds the centre where
// its start put it: a rotation about another centre is the same rotation with
// another shift, and letting the simplex trade one for the other only makes
// it wander.
struct Coordinates {
    std::array<int, 3> index;
    int count;
};
inline Coordinates coordinatesOf(SearchKind kind) {
    return kind == SearchKind::Shift ? Coordinates{{0, 1, 0}, 2} : Coordinates{{0, 1, 4}, 3};
}

// Runs rows(first, end) once per band of rows on the application's worker
// threads, this one among them: the planes and the resampling touch every
// pixel of camera-size images. Each row belongs to one band; what a row
// gets does not depend on the band it falls in.
void inRowBands(int32_t height, const std::function<void(int32_t first, int32_t end)>& rows);

}  // namespace vm::align::detail
