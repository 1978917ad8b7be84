// Rounding of estimated exposure values to whole EVs for display.
#pragma once

#include <cmath>

namespace vm {

// Halves away from zero: 1.5 -> 2, -1.5 -> -2, 1.49 -> 1.
inline double roundEvHalfAway(double ev) {
    const double f = ev - std::trunc(ev);
    if (std::fabs(f) < 0.5) return ev - f;
    return f > 0.0 ? ev - f + 1.0 : ev - f - 1.0;
}

}  // namespace vm
