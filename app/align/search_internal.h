#pragma once
// What the alignment search's files share: rounding and the coordinates each
// search moves.
#include <array>
#include <cmath>
#include <cstdint>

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

}  // namespace vm::align::detail
