// White balance from a colour temperature. LibRaw takes multipliers only, so
// the light's white point is carried into the camera's raw response through
// the camera's colour matrix, and the multipliers are the reciprocals of
// that response.
#include <algorithm>
#include <cmath>

#include "colour_math.h"
#include "raw_session.h"

namespace vm {

bool invert3(const double m[3][3], double out[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return true;
}

void whitePointXy(double kelvin, double& x, double& y) {
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t1 = 1e3 / t, t2 = t1 * t1, t3 = t2 * t1;  // in thousands of kelvin, inverted
    if (t < 4000.0) {
        // Planckian locus (cubic spline fit).
        x = -0.2661239 * t3 - 0.2343589 * t2 + 0.8776956 * t1 + 0.179910;
        if (t < 2222.0)
            y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
        else
            y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    } else {
        // CIE daylight locus.
        if (t <= 7000.0)
            x = -4.6070 * t3 + 2.9678 * t2 + 0.09911 * t1 + 0.244063;
        else
            x = -2.0064 * t3 + 1.9018 * t2 + 0.24748 * t1 + 0.237040;
        y = -3.0 * x * x + 2.87 * x - 0.275;
    }
}

bool kelvinMultipliers(const LibRaw& raw, double kelvin, double mul[3]) {
    const libraw_colordata_t& c = raw.imgdata.color;
    if (raw.imgdata.idata.colors != 3) return false;
    double x, y;
    whitePointXy(kelvin, x, y);
    const double xyz[3] = {x / y, 1.0, (1.0 - x - y) / y};
    // The light in linear sRGB, then in white-balanced camera RGB through the
    // inverse of LibRaw's camera-to-sRGB matrix, then unbalanced by the
    // daylight multipliers that matrix was normalised with.
    double srgb[3], m[3][3], inv[3][3];
    for (int i = 0; i < 3; ++i) {
        srgb[i] = kXyzToSrgb[i][0] * xyz[0] + kXyzToSrgb[i][1] * xyz[1] + kXyzToSrgb[i][2] * xyz[2];
        for (int j = 0; j < 3; ++j) m[i][j] = c.rgb_cam[i][j];
    }
    if (!invert3(m, inv)) return false;
    double response[3];
    for (int i = 0; i < 3; ++i) {
        if (!(c.pre_mul[i] > 0)) return false;
        response[i] = (inv[i][0] * srgb[0] + inv[i][1] * srgb[1] + inv[i][2] * srgb[2]) / c.pre_mul[i];
        if (!(response[i] > 0) || !std::isfinite(response[i])) return false;
    }
    for (int i = 0; i < 3; ++i) mul[i] = response[1] / response[i];
    return true;
}

}  // namespace vm
