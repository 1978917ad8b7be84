// White balance from a colour temperature. LibRaw takes multipliers only, so
// the light's white point is carried through the camera's XYZ-to-camera
// matrix and the multipliers are the reciprocals of the camera's response.
#include <algorithm>
#include <cmath>

#include "raw_session.h"

namespace vm {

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
    const libraw_data_t& d = raw.imgdata;
    if (d.idata.colors != 3) return false;
    double x, y;
    whitePointXy(kelvin, x, y);
    const double xyz[3] = {x / y, 1.0, (1.0 - x - y) / y};
    double response[3];
    for (int i = 0; i < 3; ++i) {
        response[i] = 0;
        for (int j = 0; j < 3; ++j) response[i] += d.color.cam_xyz[i][j] * xyz[j];
        if (!(response[i] > 0) || !std::isfinite(response[i])) return false;
    }
    for (int i = 0; i < 3; ++i) mul[i] = response[1] / response[i];
    return true;
}

}  // namespace vm
