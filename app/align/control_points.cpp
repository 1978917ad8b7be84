// The motion two control-point pairs mark, and the same motion about
// another rotation centre.
#include <algorithm>
#include <cmath>

#include "alignment_search.h"
#include "search_internal.h"

namespace vm::align {

using detail::roundEven;

Rect excludedZone(const std::array<int32_t, 4>& c, int32_t referenceHeight) {
    return {std::min(c[0], c[2]), std::max(c[0], c[2]), referenceHeight - std::max(c[1], c[3]),
            referenceHeight - std::min(c[1], c[3])};
}

Params recentred(const Params& p, int32_t cx, int32_t cy) {
    // dx + c + R(q - c) = dx' + c' + R(q - c')  gives  dx' = dx + (c - c') + R(c' - c).
    const double a = p[4] / 1000.0, ca = std::cos(a), sa = std::sin(a);
    const double ux = double(cx) - p[2], uy = double(cy) - p[3];
    Params out = p;
    out[0] = roundEven(p[0] - ux + ca * ux + sa * uy);
    out[1] = roundEven(p[1] - uy + ca * uy - sa * ux);
    out[2] = cx;
    out[3] = cy;
    return out;
}

Params estimateFromControlPoints(ControlPoint srcA, ControlPoint refA, ControlPoint srcB, ControlPoint refB,
                                 int32_t sourceHeight, int32_t referenceHeight) {
    struct Point {
        double col, row;
    };
    const Point s1{double(srcA.x), double(sourceHeight - srcA.y)};
    const Point r1{double(refA.x), double(referenceHeight - refA.y)};
    const Point s2{double(srcB.x), double(sourceHeight - srcB.y)};
    const Point r2{double(refB.x), double(referenceHeight - refB.y)};

    // The perpendicular bisector of S-R: row = c - m x column, or the
    // vertical line column = at when both points lie in one row.
    struct Bisector {
        bool vertical;
        float m;
        double c;
        double at;
    };
    auto bisector = [](Point s, Point r) {
        if (s.row == r.row) return Bisector{true, 0.0f, 0.0, (s.col + r.col) / 2};
        const float m = static_cast<float>((r.col - s.col) / (r.row - s.row));
        return Bisector{false, m, (double(m) * (s.col + r.col) + (s.row + r.row)) / 2, 0.0};
    };
    const Bisector b1 = bisector(s1, r1), b2 = bisector(s2, r2);

    bool shift = b1.vertical && b2.vertical;
    if (!b1.vertical && !b2.vertical) {
        const float scale = std::fabs(b1.m != 0.0f ? b1.m : b2.m);
        shift = b1.m == b2.m || std::fabs(b1.m - b2.m) < 0.1f * scale;
    }
    Params out{};
    if (shift) {
        out[0] = roundEven(s1.col - r1.col);
        out[1] = roundEven(s1.row - r1.row);
        return out;
    }
    double col = 0, row = 0;
    if (b1.vertical) {
        col = b1.at;
        row = b2.c - double(b2.m) * col;
    } else if (b2.vertical) {
        col = b2.at;
        row = b1.c - double(b1.m) * col;
    } else {
        col = static_cast<float>((b2.c - b1.c) / (double(b2.m) - double(b1.m)));
        row = b1.c - double(b1.m) * col;
    }
    // Far off-image crossings (nearly parallel bisectors) stay representable.
    constexpr double kFar = 1.0e9;
    out[2] = roundEven(std::clamp(col, -kFar, kFar));
    out[3] = roundEven(std::clamp(row, -kFar, kFar));
    const double ux = s1.col - out[2], uy = s1.row - out[3];
    const double vx = r1.col - out[2], vy = r1.row - out[3];
    const double cross = ux * vy - uy * vx, dot = ux * vx + uy * vy;
    // atan2 has a value for a quarter turn too; a point on the centre gives 0.
    out[4] = (cross == 0.0 && dot == 0.0) ? 0 : roundEven(1000.0 * std::atan2(cross, dot));
    return out;
}

}  // namespace vm::align
