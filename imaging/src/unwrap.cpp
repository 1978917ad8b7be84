// Mirror-ball unwrap: resamples a photograph of a reflective sphere (cropped to
// the sphere) into a latitude-longitude panorama twice as wide as it is high.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "internal.h"
#include "rgbe_pixel.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Where each panorama pixel looks on the ball image. Row j has polar angle
// theta = j pi / (H - 1) (0 straight up), column i longitude
// phi = (i - W/2) 2 pi / (2W - 1); the direction (sin t cos p, cos t, sin t sin p)
// has its first axis pointing to the camera's right and its third back at the
// camera, so the panorama turns right from left to right and lettering in it
// reads as in the scene (a negative first component would mirror it). A ray
// reflected by the angle alpha from the third axis leaves the ball at radius
// sin(alpha / 2), in the image direction of the direction's first two
// components.
class BallProjection {
public:
    BallProjection(int32_t width, int32_t height) : w_(width), h_(height) {
        sinTheta_.resize(static_cast<size_t>(height));
        cosTheta_.resize(static_cast<size_t>(height));
        for (int32_t j = 0; j < height; ++j) {
            const double theta = height > 1 ? j * kPi / (height - 1) : 0.0;
            sinTheta_[j] = std::sin(theta);
            cosTheta_[j] = std::cos(theta);
        }
        const int32_t outWidth = 2 * width;
        sinPhi_.resize(static_cast<size_t>(outWidth));
        cosPhi_.resize(static_cast<size_t>(outWidth));
        for (int32_t i = 0; i < outWidth; ++i) {
            const double phi = (i - width / 2.0) * 2.0 * kPi / (2.0 * width - 1.0);
            sinPhi_[i] = std::sin(phi);
            cosPhi_[i] = std::cos(phi);
        }
    }

    // Source position of panorama pixel (i, j): the cell (xi, yi), kept within
    // 1 .. W-3 and 1 .. H-3 so the 4 x 4 neighbourhood fits, and the
    // fractions from that cell (outside 0..1 where the clamp moved it).
    void at(int32_t i, int32_t j, int32_t& xi, int32_t& yi, double& fx, double& fy) const {
        const double d1 = sinTheta_[j] * cosPhi_[i];
        const double d2 = cosTheta_[j];
        const double d3 = sinTheta_[j] * sinPhi_[i];
        // sin(acos(d3) / 2) and the cosine and sine of atan2(d2, d1) without
        // the trigonometric calls.
        const double r = std::sqrt(std::max(0.0, (1.0 - d3) * 0.5));
        const double rho = std::sqrt(d1 * d1 + d2 * d2);
        const double cosBeta = rho > 0.0 ? d1 / rho : 1.0;
        const double sinBeta = rho > 0.0 ? d2 / rho : 0.0;
        const double x = (1.0 + r * cosBeta) * w_ * 0.5;
        const double y = (1.0 - r * sinBeta) * h_ * 0.5;
        xi = std::max(1, std::min(static_cast<int32_t>(x), w_ - 3));
        yi = std::max(1, std::min(static_cast<int32_t>(y), h_ - 3));
        fx = x - xi;
        fy = y - yi;
    }

private:
    int32_t w_, h_;
    std::vector<double> sinTheta_, cosTheta_, sinPhi_, cosPhi_;
};

inline int32_t clampTo(int32_t v, int32_t last) { return v < 0 ? 0 : (v > last ? last : v); }
inline double unit(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// Spline16 weights of the pixels at offsets -1, 0, +1, +2 for the fraction t.
inline void spline16(double t, double w[4]) {
    w[0] = ((-1.0 / 3.0 * t + 0.8) * t - 7.0 / 15.0) * t;
    w[1] = ((t - 1.8) * t - 0.2) * t + 1.0;
    w[2] = ((1.2 - t) * t + 0.8) * t;
    w[3] = ((1.0 / 3.0 * t - 0.2) * t - 2.0 / 15.0) * t;
}

// Interpolates three channel values at the source position with bilinear
// (2 x 2 taps) or Spline16 (4 x 4 taps) weights; fetch(x, y, v) decodes the
// channels of one pixel. Neighbour indices are kept inside the image, which
// matters only for images under 4 x 4.
template <int Taps, class Fetch>
void interpolateTaps(int32_t xi, int32_t yi, double fx, double fy, int32_t width, int32_t height, Fetch& fetch,
                     double* out) {
    fx = unit(fx);
    fy = unit(fy);
    double wx[4], wy[4];
    int32_t xs[4], ys[4];
    const int32_t first = Taps == 2 ? 0 : -1;
    if (Taps == 2) {
        wx[0] = 1.0 - fx, wx[1] = fx;
        wy[0] = 1.0 - fy, wy[1] = fy;
    } else {
        spline16(fx, wx);
        spline16(fy, wy);
    }
    for (int k = 0; k < Taps; ++k) {
        xs[k] = clampTo(xi + first + k, width - 1);
        ys[k] = clampTo(yi + first + k, height - 1);
    }
    out[0] = out[1] = out[2] = 0.0;
    for (int r = 0; r < Taps; ++r) {
        double row[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < Taps; ++k) {
            double v[3];
            fetch(xs[k], ys[r], v);
            row[0] += wx[k] * v[0];
            row[1] += wx[k] * v[1];
            row[2] += wx[k] * v[2];
        }
        out[0] += wy[r] * row[0];
        out[1] += wy[r] * row[1];
        out[2] += wy[r] * row[2];
    }
}

template <class Fetch>
void interpolate(int32_t mode, int32_t xi, int32_t yi, double fx, double fy, int32_t width, int32_t height,
                 Fetch& fetch, double* out) {
    if (mode == 1)
        interpolateTaps<2>(xi, yi, fx, fy, width, height, fetch, out);
    else
        interpolateTaps<4>(xi, yi, fx, fy, width, height, fetch, out);
}

// Writes the output rows firstRow .. endRow - 1; each output pixel depends on
// the source alone.
template <class T>
void remapLdr(int32_t mode, int32_t width, int32_t height, int32_t sourceStride, int32_t outStride, int32_t channels,
              const T* source, T* out, double top, int32_t firstRow, int32_t endRow) {
    const BallProjection ball(width, height);
    const int used = std::min(channels, 3);  // further samples are left as they are
    const size_t step = static_cast<size_t>(channels);
    auto pixel = [&](int32_t x, int32_t y) {
        return source + static_cast<size_t>(y) * sourceStride + static_cast<size_t>(x) * step;
    };
    // Grey and two-sample pixels repeat their last sample in the unused channels.
    const size_t c1 = static_cast<size_t>(std::min(1, used - 1)), c2 = static_cast<size_t>(used - 1);
    auto fetch = [&](int32_t x, int32_t y, double* v) {
        const T* p = pixel(x, y);
        v[0] = p[0];
        v[1] = p[c1];
        v[2] = p[c2];
    };
    for (int32_t j = firstRow; j < endRow; ++j) {
        T* o = out + static_cast<size_t>(j) * outStride;
        for (int32_t i = 0; i < 2 * width; ++i, o += step) {
            int32_t xi, yi;
            double fx, fy;
            ball.at(i, j, xi, yi, fx, fy);
            if (mode == 0) {
                const T* p = pixel(clampTo(xi + (fx > 0.5), width - 1), clampTo(yi + (fy > 0.5), height - 1));
                for (int c = 0; c < used; ++c) o[c] = p[c];
                continue;
            }
            double v[3];
            interpolate(mode, xi, yi, fx, fy, width, height, fetch, v);
            for (int c = 0; c < used; ++c)
                o[c] = static_cast<T>(v[c] > 0.0 ? (v[c] >= top ? top : std::trunc(v[c])) : 0.0);
        }
    }
}

}  // namespace

extern "C" {

int32_t remap_ldr(int32_t interpolation, int32_t bits, int32_t width, int32_t height, int32_t sourceStride,
                  int32_t outStride, int32_t channels, const void* source, void* out) {
    return remap_ldr_rows(interpolation, bits, width, height, sourceStride, outStride, channels, 0, height, source,
                          out);
}

int32_t remap_ldr_rows(int32_t interpolation, int32_t bits, int32_t width, int32_t height, int32_t sourceStride,
                       int32_t outStride, int32_t channels, int32_t firstRow, int32_t rows, const void* source,
                       void* out) {
    if (bits != 8 && bits != 16) return 0;
    if (interpolation < 0 || interpolation > 2 || width <= 0 || height <= 0 || channels <= 0) return height;
    const int32_t first = std::max(firstRow, 0), end = std::min(height, firstRow + std::max(rows, 0));
    return vm::guarded([&] {
        if (bits == 8)
            remapLdr(interpolation, width, height, sourceStride, outStride, channels,
                     static_cast<const uint8_t*>(source), static_cast<uint8_t*>(out), 255.0, first, end);
        else
            remapLdr(interpolation, width, height, sourceStride, outStride, channels,
                     static_cast<const uint16_t*>(source), static_cast<uint16_t*>(out), 65535.0, first, end);
        return height;
    });
}

int32_t remap_hdr(int32_t interpolation, int32_t width, int32_t height, const uint8_t* source, uint8_t* out) {
    return remap_hdr_rows(interpolation, width, height, 0, height, source, out);
}

int32_t remap_hdr_rows(int32_t interpolation, int32_t width, int32_t height, int32_t firstRow, int32_t rows,
                       const uint8_t* source, uint8_t* out) {
    if (interpolation < 0 || interpolation > 2 || width <= 0 || height <= 0) return height;
    const int32_t first = std::max(firstRow, 0), end = std::min(height, firstRow + std::max(rows, 0));
    return vm::guarded([&] {
        const BallProjection ball(width, height);
        const float* scale = vm::rgbeScale().t;
        const size_t sw = static_cast<size_t>(width), ow = 2 * sw;
        // Channels of pixel (x, y): mantissas times 2^(E - 136), 0 for E = 0.
        auto fetch = [&](int32_t x, int32_t y, double* v) {
            const uint8_t* line = source + 4 * sw * static_cast<size_t>(y) + static_cast<size_t>(x);
            const double s = scale[line[3 * sw]];
            v[0] = line[0] * s;
            v[1] = line[sw] * s;
            v[2] = line[2 * sw] * s;
        };
        for (int32_t j = first; j < end; ++j) {
            uint8_t* line = out + 4 * ow * static_cast<size_t>(j);
            for (int32_t i = 0; i < 2 * width; ++i) {
                int32_t xi, yi;
                double fx, fy;
                ball.at(i, j, xi, yi, fx, fy);
                vm::RgbePixel px;
                if (interpolation == 0) {
                    const int32_t x = clampTo(xi + (fx > 0.5), width - 1), y = clampTo(yi + (fy > 0.5), height - 1);
                    const uint8_t* s = source + 4 * sw * static_cast<size_t>(y) + static_cast<size_t>(x);
                    px = {s[0], s[sw], s[2 * sw], s[3 * sw]};
                } else {
                    double v[3];
                    interpolate(interpolation, xi, yi, fx, fy, width, height, fetch, v);
                    // Spline16 can undershoot below 0; the encoder takes such a channel as 0.
                    px = vm::encodeRgbe(v[0], v[1], v[2]);
                }
                vm::storeRgbe(line, ow, i, px);
            }
        }
        return height;
    });
}

}  // extern "C"
