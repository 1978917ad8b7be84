// Colour matrices of Radiance primaries: RGB to XYZ, and on to display sRGB.
#include <cmath>

#include "Velumetric25Lib2.h"
#include "colour_math.h"

namespace {

using Mat = double[3][3];

// Scales a chromaticity to XYZ with Y = 1; for D65 (x 0.3127, y 0.3290) that gives about 0.9505,
// 1, 1.0891. Returns false for y <= 0 or non-finite input.
bool xyToXyz(double x, double y, double xyz[3]) {
    if (!(y > 0) || !std::isfinite(x) || !std::isfinite(y)) return false;
    xyz[0] = x / y;
    xyz[1] = 1.0;
    xyz[2] = (1.0 - x - y) / y;
    return true;
}

constexpr Mat kBradford = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
constexpr double kD65[3] = {0.95047, 1.0, 1.08883};

}  // namespace

// Each primary becomes one column of XYZ with Y = 1. The columns are then scaled so that RGB (1,
// 1, 1) lands on the white point, and the result is written row by row.
extern "C" int32_t rgbw2matrix(const float* primaries, float* matrix) {
    if (!primaries || !matrix) return 0;
    Mat p, inverse;
    double white[3];
    for (int c = 0; c < 3; ++c) {
        double xyz[3];
        if (!xyToXyz(primaries[2 * c], primaries[2 * c + 1], xyz)) return 0;
        for (int i = 0; i < 3; ++i) p[i][c] = xyz[i];
    }
    if (!xyToXyz(primaries[6], primaries[7], white) || !vm::invert3(p, inverse)) return 0;
    for (int c = 0; c < 3; ++c) {
        // Row c of the inverse times the white gives the weight of primary c that solves p x s =
        // white.
        const double s = inverse[c][0] * white[0] + inverse[c][1] * white[1] + inverse[c][2] * white[2];
        for (int i = 0; i < 3; ++i) matrix[3 * i + c] = float(p[i][c] * s);
    }
    matrix[9] = 1.0f;
    return 1;
}

extern "C" int32_t rgb_in2out(const float* matrix, float* display) {
    if (!matrix || !display) return 0;
    Mat m;
    for (int i = 0; i < 9; ++i) {
        m[i / 3][i % 3] = matrix[i];
        if (!std::isfinite(m[i / 3][i % 3])) return 0;
    }
    // The file's white (RGB 1, 1, 1) adapted to D65 in the Bradford cone space.
    double white[3], cone[3], target[3];
    // The sum of the columns is the XYZ of RGB (1, 1, 1).
    for (int i = 0; i < 3; ++i) white[i] = m[i][0] + m[i][1] + m[i][2];
    for (int i = 0; i < 3; ++i) {
        cone[i] = kBradford[i][0] * white[0] + kBradford[i][1] * white[1] + kBradford[i][2] * white[2];
        target[i] = kBradford[i][0] * kD65[0] + kBradford[i][1] * kD65[1] + kBradford[i][2] * kD65[2];
        // A zero cone response would divide by zero when scaling.
        if (!(std::fabs(cone[i]) > 1e-12)) return 0;
    }
    Mat bradfordInverse, scaled, adapt, toXyz, result;
    if (!vm::invert3(kBradford, bradfordInverse)) return 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) scaled[i][j] = kBradford[i][j] * target[i] / cone[i];
    vm::multiply3(bradfordInverse, scaled, adapt);
    vm::multiply3(adapt, m, toXyz);
    // The chain is file RGB, then XYZ, then D65-adapted XYZ, then linear sRGB.
    vm::multiply3(vm::kXyzToSrgb, toXyz, result);
    for (int i = 0; i < 9; ++i) display[i] = float(result[i / 3][i % 3]);
    display[9] = 1.0f;
    return 1;
}
