// Rendering HDR images for the screen: whole images at a viewing exposure,
// the viewer's auto-exposed window around the cursor with its readout, and
// the exponent and curve tables.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "internal.h"
#include "rgbe_pixel.h"

namespace {

// Display byte of every (exponent, mantissa) pair at exposure x: the
// mantissa times 2^(E - 128) times 128 / x, black for E = 0. One table per
// call makes each output byte a lookup.
std::vector<uint8_t> exposureTable(float exposure) {
    // A non-positive exposure falls back to a multiplier of 1 instead of dividing by it; exposure
    // 1 gives s = 128.
    const float s = exposure > 0.0f ? 128.0f / exposure : 1.0f;
    const auto& radiance = vm::rgbeScale();
    // The table starts zeroed and the loop starts at e = 1, so row 0 stays black. Row e begins at
    // e * 256 and is indexed by the mantissa byte.
    std::vector<uint8_t> table(256 * 256, 0);
    for (int e = 1; e < 256; ++e) {
        // k turns one mantissa step into display units for exponent e. Each entry is m * k passed
        // through vm::clampFloatByte.
        const float k = radiance.t[e] * 256.0f * s;
        uint8_t* row = table.data() + static_cast<size_t>(e) * 256;
        for (int m = 0; m < 256; ++m) row[m] = vm::clampFloatByte(static_cast<float>(m) * k);
    }
    return table;
}

// One source row to blue-green-red bytes, taking source column columns[j]
// for output pixel j (or j itself without a column map).
inline void renderRow(const uint8_t* src, size_t w, const uint8_t* table, const int32_t* columns,
                      int32_t outWidth, uint8_t* out) {
    // A source row is four planes of w bytes each: red, green, blue, then the exponent, so rows
    // are 4 * w bytes apart.
    const uint8_t* r = src;
    const uint8_t* g = r + w;
    const uint8_t* b = g + w;
    const uint8_t* e = b + w;
    for (int32_t j = 0; j < outWidth; ++j) {
        // The column map lets hdr_rep8 subsample the row. Without it, output pixel j reads source
        // column j, so outWidth must not exceed w.
        const size_t x = columns ? static_cast<size_t>(columns[j]) : static_cast<size_t>(j);
        const uint8_t* row = table + static_cast<size_t>(e[x]) * 256;
        // All three channels share the exponent's table row. They are written blue first.
        out[3 * j] = row[b[x]];
        out[3 * j + 1] = row[g[x]];
        out[3 * j + 2] = row[r[x]];
    }
}

struct ViewWindow {
    int32_t left, top;                                             // display window in image coordinates
    int32_t measureTop, measureBottom, measureLeft, measureRight;  // half-open
};

// The display window centred on the cursor and pushed inside the image; a
// window larger than the image starts at its edge. The measuring window is
// its central half, kept within the image.
ViewWindow placeWindow(int32_t width, int32_t height, int32_t x, int32_t y, int32_t ww, int32_t wh) {
    // Example with size 100 in extent 300: c = 10 gives start max(-40, 0) = 0, and c = 280 gives
    // 230, pulled back to 200. Size 400 gives -100, raised to 0.
    auto place = [](int32_t c, int32_t size, int32_t extent) {
        int32_t start = std::max(c - size / 2, 0);
        if (start + size > extent) start = extent - size;
        return std::max(start, 0);
    };
    ViewWindow v{};
    v.left = place(x, ww, width);
    v.top = place(y, wh, height);
    // Only the bottom and right bounds are capped. A measuring window whose top or left falls past
    // the image therefore holds no pixels, and the gain stays 0.
    v.measureTop = v.top + wh / 4;
    v.measureBottom = std::min(v.top + wh - wh / 4, height);
    v.measureLeft = v.left + ww / 4;
    v.measureRight = std::min(v.left + ww - ww / 4, width);
    return v;
}

struct Range {
    // lo starts high and hi at 0, so the first add sets both.
    double lo = 9999999.0, hi = 0.0, sum = 0.0;
    int64_t count = 0;
    void add(double l) {
        lo = std::min(lo, l);
        hi = std::max(hi, l);
        sum += l;
        ++count;
    }
};

// Luminance uses weights 54/183/19, which sum to 256, times the caller's per-exponent scale t. The
// gain is set from the measuring window only, then applied to the whole display window.
void renderRgbeWindow(int32_t width, int32_t height, const ViewWindow& v, int32_t ww, int32_t wh,
                      const float* t, const uint8_t* rgbe, uint8_t* out) {
    const size_t w = static_cast<size_t>(width);
    Range range;
    for (int32_t y = v.measureTop; y < v.measureBottom; ++y) {
        const uint8_t* r = rgbe + static_cast<size_t>(y) * 4 * w;
        for (int32_t x = v.measureLeft; x < v.measureRight; ++x)
            range.add((54.0 * r[x] + 183.0 * r[w + x] + 19.0 * r[2 * w + x]) * t[r[3 * w + x]]);
    }
    // An all-black window has no exposure to pull toward; it stays black.
    float gain = 0.0f;
    if (range.count > 0 && range.hi > 0.0) {
        // c stretches the measured range to 0..255, and m is the mean on that stretched scale.
        // Equal lo and hi keep c = 1.
        const double c = range.hi > range.lo ? 255.0 / (range.hi - range.lo) : 1.0;
        const double m = range.sum / static_cast<double>(range.count) * c;
        if (m > 0.0) {
            // k lies in [0, 0.333] because lo <= hi. When lo equals hi, k is 0 and cc places the
            // mean exactly at 68.
            const double k = 0.333 * (1.0 - range.lo / range.hi);
            // Example: lo 0, hi 255 and mean 136 give c = 1, m = 136 and cc = (68 * 0.333 + 68) /
            // 136 ≈ 0.667. The gain is then 0.667^0.6 * 255 ≈ 200.
            const double cc = ((m - 68.0) * k + 68.0) / m * c;
            gain = static_cast<float>(std::pow(std::max(cc, 0.0), 0.6) * 255.0);
        }
    }
    // Shown bytes per (exponent, mantissa), worked out for an exponent when
    // the window first meets it: a view holds only a few exponents.
    std::vector<uint8_t> shades(256 * 256);
    bool ready[256] = {};
    // Each shown byte is (m * t[e])^0.6 * gain, clamped. ready[e] marks which exponent rows are
    // already filled.
    auto shadesOf = [&](uint8_t e) {
        uint8_t* row = shades.data() + static_cast<size_t>(e) * 256;
        if (!ready[e]) {
            for (int m = 0; m < 256; ++m)
                row[m] = vm::clampFloatByte(std::pow(static_cast<float>(m) * t[e], 0.6f) * gain);
            ready[e] = true;
        }
        return row;
    };
    for (int32_t j = 0; j < wh; ++j) {
        uint8_t* o = out + static_cast<size_t>(j) * 3 * static_cast<size_t>(ww);
        // Every output row is cleared first. Rows below the image, columns past its right edge,
        // black pixels and a zero gain all stay black.
        std::fill(o, o + 3 * static_cast<size_t>(ww), uint8_t(0));
        const int32_t y = v.top + j;
        if (y >= height || gain <= 0.0f) continue;
        const uint8_t* r = rgbe + static_cast<size_t>(y) * 4 * w;
        // This caps the columns when the window reaches past the image's right edge.
        const int32_t cols = std::min(ww, width - v.left);
        for (int32_t i = 0; i < cols; ++i) {
            const size_t x = static_cast<size_t>(v.left + i);
            const uint8_t e = r[3 * w + x];
            if (e == 0) continue;
            const uint8_t* shade = shadesOf(e);
            // Plane 2 is blue and goes first into the blue-green-red output.
            o[3 * i] = shade[r[2 * w + x]];
            o[3 * i + 1] = shade[r[w + x]];
            o[3 * i + 2] = shade[r[x]];
        }
    }
}

void render16Window(int32_t width, int32_t height, const ViewWindow& v, int32_t ww, int32_t wh,
                    const uint16_t* img, uint8_t* out) {
    // The 16-bit image is interleaved, three samples per pixel, with rows exactly 3 * width
    // samples long. Sample 2 is red and sample 0 is blue, as the readout shows.
    const size_t stride = 3 * static_cast<size_t>(width);
    Range range;
    for (int32_t y = v.measureTop; y < v.measureBottom; ++y) {
        const uint16_t* p = img + static_cast<size_t>(y) * stride;
        for (int32_t x = v.measureLeft; x < v.measureRight; ++x)
            range.add((19 * p[3 * x] + 183 * p[3 * x + 1] + 54 * p[3 * x + 2]) >> 8);
    }
    float gain = 0.0f;
    if (range.count > 0 && range.hi > 0.0) {
        const double c = range.hi > range.lo ? 1.0 / (range.hi - range.lo) : 1.0;
        // Same scheme as the RGBE window, but with a fixed contrast factor of 0.3 and no power
        // curve.
        const double m = c * 255.0 * range.sum / static_cast<double>(range.count);
        // Example: lo 0, hi 65535 and mean 32768 give m ≈ 127.5 and gain ≈ 0.673 * 255 / 65535.
        // The mean sample then shows as about 86.
        if (m > 0.0) gain = static_cast<float>(((m - 68.0) * 0.3 + 68.0) / m * c * 255.0);
    }
    for (int32_t j = 0; j < wh; ++j) {
        uint8_t* o = out + static_cast<size_t>(j) * 3 * static_cast<size_t>(ww);
        std::fill(o, o + 3 * static_cast<size_t>(ww), uint8_t(0));
        const int32_t y = v.top + j;
        if (y >= height || gain <= 0.0f) continue;
        const uint16_t* p = img + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(v.left);
        const int32_t samples = 3 * std::min(ww, width - v.left);
        // Samples are copied in their stored order, which already matches the output's
        // blue-green-red order.
        for (int32_t i = 0; i < samples; ++i) o[i] = vm::clampFloatByte(static_cast<float>(p[i]) * gain);
    }
}

}  // namespace

extern "C" {

int32_t exp_lut(float* table) {
    // Fills 256 entries with 2^(e - VM_RGBE_EXPONENT_BIAS). It returns that count.
    for (int e = 0; e < 256; ++e) table[e] = std::ldexp(1.0f, e - VM_RGBE_EXPONENT_BIAS);
    return 256;
}

int32_t rgbe_rep(int32_t width, int32_t height, int32_t outStride, float exposure, const uint8_t* rgbe,
                 uint8_t* bgr) {
    return vm::guarded([&]() -> int32_t {
        // Empty sizes return 0 without writing anything.
        if (width <= 0 || height <= 0) return 0;
        const std::vector<uint8_t> table = exposureTable(exposure);
        const size_t w = static_cast<size_t>(width);
        for (int32_t y = 0; y < height; ++y)
            renderRow(rgbe + static_cast<size_t>(y) * 4 * w, w, table.data(), nullptr, width,
                      bgr + static_cast<size_t>(y) * static_cast<size_t>(outStride));
        return height;
    });
}

int32_t hdr_rep8(int32_t width, int32_t height, int32_t outWidth, int32_t outHeight, int32_t outStride,
                 float exposure, const uint8_t* rgbe, uint8_t* bgr) {
    return vm::guarded([&]() -> int32_t {
        if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return 0;
        const std::vector<uint8_t> table = exposureTable(exposure);
        // The vertical step uses the horizontal ratio, so the shown picture
        // keeps the source's proportions.
        const float d = static_cast<float>(width) / static_cast<float>(outWidth);
        // The column map is built once and shared by every output row. Example: width 1000 and
        // outWidth 250 give d = 4, so column j reads 4j.
        std::vector<int32_t> columns(static_cast<size_t>(outWidth));
        for (int32_t j = 0; j < outWidth; ++j)
            columns[j] = vm::clampIndex(d * static_cast<float>(j), width - 1);
        const size_t w = static_cast<size_t>(width);
        for (int32_t i = 0; i < outHeight; ++i) {
            // Rows use the same step d, with clampIndex given the limit height - 1.
            const int32_t sy = vm::clampIndex(d * static_cast<float>(i), height - 1);
            renderRow(rgbe + static_cast<size_t>(sy) * 4 * w, w, table.data(), columns.data(), outWidth,
                      bgr + static_cast<size_t>(i) * static_cast<size_t>(outStride));
        }
        return outHeight;
    });
}

// table is read and written. For 32 bits it is the per-exponent scale that rendering uses; it then
// receives the readout: [0] luminance and [1..3] red, green, blue. Depths other than 32 and 16
// render nothing and leave a zero readout.
int32_t hdr_display(int32_t width, int32_t height, int32_t bits, int32_t cursorX, int32_t cursorY,
                    int32_t windowWidth, int32_t windowHeight, float* table, const void* image,
                    uint8_t* bgr) {
    return vm::guarded([&]() -> int32_t {
        float readout[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) {
            // Empty sizes still overwrite the table with a zero readout.
            std::copy(readout, readout + 4, table);
            return 0;
        }
        const ViewWindow v = placeWindow(width, height, cursorX, cursorY, windowWidth, windowHeight);
        // The window is placed even for a cursor outside the image, but the readout is taken only
        // for one inside it.
        const bool onImage = cursorX >= 0 && cursorX < width && cursorY >= 0 && cursorY < height;
        const size_t w = static_cast<size_t>(width);
        if (bits == 32) {
            const auto* rgbe = static_cast<const uint8_t*>(image);
            renderRgbeWindow(width, height, v, windowWidth, windowHeight, table, rgbe, bgr);
            if (onImage) {
                // r is the cursor pixel's red byte. The green, blue and exponent planes follow at
                // w, 2w and 3w.
                const uint8_t* r = rgbe + static_cast<size_t>(cursorY) * 4 * w + static_cast<size_t>(cursorX);
                const uint8_t e = r[3 * w];
                if (e > 0) {
                    // The readout is scaled by 255, and a black pixel keeps zeros.
                    readout[1] = r[0] * table[e] * 255.0f;
                    readout[2] = r[w] * table[e] * 255.0f;
                    readout[3] = r[2 * w] * table[e] * 255.0f;
                    readout[0] = 0.21f * readout[1] + 0.71f * readout[2] + 0.07f * readout[3];
                }
            }
        } else if (bits == 16) {
            const auto* img = static_cast<const uint16_t*>(image);
            render16Window(width, height, v, windowWidth, windowHeight, img, bgr);
            if (onImage) {
                const uint16_t* p =
                    img + (static_cast<size_t>(cursorY) * w + static_cast<size_t>(cursorX)) * 3;
                // The readout luminance uses the same weights as render16Window's measurement.
                readout[0] = static_cast<float>((19 * p[0] + 183 * p[1] + 54 * p[2]) >> 8);
                readout[1] = p[2];
                readout[2] = p[1];
                readout[3] = p[0];
            }
        }
        // The readout goes over the table only now: rendering read it.
        std::copy(readout, readout + 4, table);
        // This is the measuring window's top row.
        return v.top + windowHeight / 4;
    });
}

int32_t camcurve(int32_t mode, int32_t n, float* curve) {
    if (n < 2) return 0;
    // Mode 0 or below gives a gamma of 2.2, and any other mode gives a linear curve.
    const double gamma = mode <= 0 ? 2.2 : 1.0;
    const double step = 1.0 / (n - 1);
    // curve[i] = (n - 1) * (i / (n - 1))^gamma, with values in 0..n-1. Example: n = 256 and i =
    // 128 at gamma 2.2 give 255 * 0.502^2.2 ≈ 56.
    for (int32_t i = 1; i < n; ++i) curve[i] = static_cast<float>((n - 1) * std::pow(i * step, gamma));
    // Entry 0 copies entry 1 rather than being set to 0.
    curve[0] = curve[1];
    return n;
}

}  // extern "C"
