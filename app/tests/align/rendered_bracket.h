#pragma once
// Brackets rendered from a real HDR photograph: the reference and a source
// moved by a known rigid motion, at different exposures through gamma 2.2,
// as LdrImages (blue, green, red, rows padded to a multiple of 4 samples).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vmexr.h"

namespace align_test {

// The test data folder: VM_TEST_DATA when set, else the one the build names,
// so that a test binary runs from any folder.
inline std::string testData(const std::string& name) {
#ifdef VM_TEST_DATA_DIR
    constexpr const char* kBuilt = VM_TEST_DATA_DIR;
#else
    constexpr const char* kBuilt = "tests/data";
#endif
    const char* dir = std::getenv("VM_TEST_DATA");
    return std::string(dir ? dir : kBuilt) + "/hdr/" + name;
}

// Linear RGB of an HDR photograph, scaled so that its mean luminance is 0.18.
struct Scene {
    int width = 0, height = 0;
    std::vector<float> rgb;  // 3 per pixel

    bool load(const std::string& path) {
        int32_t info[40] = {};
        if (vmexr_dim(path.c_str(), info) != 1) return false;
        width = info[0];
        height = info[1];
        std::vector<uint8_t> rgbe(size_t(width) * height * 4);
        float stats[3] = {};
        if (vmexr_read(path.c_str(), stats, rgbe.data(), width, height) != 1) return false;
        rgb.assign(size_t(width) * height * 3, 0.0f);
        double sum = 0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = &rgbe[size_t(y) * width * 4];
            for (int x = 0; x < width; ++x) {
                const int e = row[3 * width + x];
                if (e == 0) continue;
                const double scale = std::ldexp(1.0, e - 136);
                float* p = &rgb[(size_t(y) * width + x) * 3];
                for (int c = 0; c < 3; ++c) p[c] = float(row[c * width + x] * scale);
                sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            }
        }
        const float k = float(0.18 / (sum / (double(width) * height)));
        for (float& v : rgb) v *= k;
        return true;
    }

    // Bilinear, edges repeated.
    void sample(double x, double y, float out[3]) const {
        x = std::clamp(x, 0.0, double(width - 1));
        y = std::clamp(y, 0.0, double(height - 1));
        const int x0 = std::min(int(x), width - 2), y0 = std::min(int(y), height - 2);
        const double fx = x - x0, fy = y - y0;
        for (int c = 0; c < 3; ++c) {
            auto at = [&](int xx, int yy) { return double(rgb[(size_t(yy) * width + xx) * 3 + c]); };
            out[c] = float((at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy);
        }
    }
};

// The motion the search reads: reference pixel (c, r) shows what the source
// shows at (dx + cx + cos a (c - cx) + sin a (r - cy), dy + cy + cos a (r - cy) - sin a (c - cx)).
struct Motion {
    double dx = 0, dy = 0, cx = 0, cy = 0, angle = 0;  // angle in radians

    void apply(double c, double r, double& X, double& Y) const {
        const double ca = std::cos(angle), sa = std::sin(angle);
        X = dx + cx + ca * (c - cx) + sa * (r - cy);
        Y = dy + cy + ca * (r - cy) - sa * (c - cx);
    }
    void invert(double X, double Y, double& c, double& r) const {
        const double ca = std::cos(angle), sa = std::sin(angle);
        const double p = X - dx - cx, q = Y - dy - cy;
        c = cx + ca * p - sa * q;
        r = cy + sa * p + ca * q;
    }
};

struct Ldr {
    int width = 0, height = 0, stride = 0, spp = 3, bits = 8;
    std::vector<uint8_t> bytes;
};

// The display encoding x^(1/2.2) of a linear value in 0..1, from a table:
// renders stay quick under the sanitizers.
inline double encodeGamma(double x) {
    constexpr int kSteps = 1 << 16;
    static const std::vector<double> table = [] {
        std::vector<double> t(kSteps + 1);
        for (int i = 0; i <= kSteps; ++i) t[i] = std::pow(double(i) / kSteps, 1 / 2.2);
        return t;
    }();
    return table[size_t(std::lround(std::clamp(x, 0.0, 1.0) * kSteps))];
}

// One exposure (gain on the scene) of the scene enlarged by scale and seen
// through motion; 8 or 16 bits, 1 (grey) or 3 samples.
inline Ldr render(const Scene& s, const Motion& m, double gain, int bits = 8, int spp = 3, int scale = 1) {
    Ldr out;
    out.width = s.width * scale;
    out.height = s.height * scale;
    out.spp = spp;
    out.bits = bits;
    out.stride = 4 * ((spp * out.width + 3) / 4);
    out.bytes.assign(size_t(out.stride) * out.height * (bits / 8), 0);
    const double top = bits == 8 ? 255.0 : 65535.0;
    for (int Y = 0; Y < out.height; ++Y)
        for (int X = 0; X < out.width; ++X) {
            double c, r;
            m.invert(X, Y, c, r);
            float rgb[3];
            s.sample(c / scale, r / scale, rgb);
            double v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = std::nearbyint(top * encodeGamma(double(rgb[k]) * gain));
            const double bgr[3] = {v[2], v[1], v[0]};
            const double grey = std::nearbyint(0.299 * v[0] + 0.587 * v[1] + 0.114 * v[2]);
            for (int k = 0; k < spp; ++k) {
                const double value = spp == 1 ? grey : bgr[k];
                const size_t at = size_t(Y) * out.stride + size_t(X) * spp + k;
                if (bits == 8)
                    out.bytes[at] = uint8_t(value);
                else
                    reinterpret_cast<uint16_t*>(out.bytes.data())[at] = uint16_t(value);
            }
        }
    return out;
}

}  // namespace align_test
