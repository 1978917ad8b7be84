// Brightness planes of a pair, exposure matched, clipped places marked, and
// the trimmed cost the search minimises on them.
#include "alignment_planes.h"

#include <algorithm>
#include <cmath>

#include "platform/row_bands.h"
#include "search_internal.h"

namespace vm::align::detail {

namespace {

// On the 8-bit scale: a channel at or above kClipped has lost the scene's
// brightness, and a pixel at or below kBlack holds only noise.
constexpr int kClipped = 250;
constexpr int kBlack = 2;
// The share of the compared places whose differences count; the rest, the
// worst, is left out.
constexpr int kKeptPerFive = 4;
// The cost's unit: thousandths of a brightness level.
constexpr double kCostScale = 1000.0;

template <class Sample>
inline int eightBit(Sample v) {
    if constexpr (sizeof(Sample) == 1)
        return v;
    else
        return (int(v) + 128) >> 8 > 255 ? 255 : (int(v) + 128) >> 8;
}

// Brightness on the 8-bit scale, or kUnusable where the pixel may not be
// compared. Written without branches so that a row's loop vectorises.
template <class Sample>
inline uint8_t brightness(const Sample* p, int32_t spp) {
    int v, top;
    if (spp < 3) {
        v = top = eightBit(p[0]);
    } else {
        const int b = eightBit(p[0]), g = eightBit(p[1]), r = eightBit(p[2]);
        v = (29 * b + 150 * g + 77 * r + 128) >> 8;
        const int bg = b > g ? b : g;
        top = bg > r ? bg : r;
    }
    return (top < kClipped) & (v > kBlack) ? uint8_t(v) : kUnusable;
}

template <class Sample, int kSpp>
void brightnessRow(const Sample* s, int32_t width, uint8_t* d) {
    for (int32_t x = 0; x < width; ++x) d[x] = brightness(s + size_t(x) * kSpp, kSpp);
}

// Each pixel's brightness, kUnusable where it may not be compared.
template <class Sample>
Plane planeOf(const ImageView& image) {
    Plane out;
    out.width = image.width;
    out.height = image.height;
    out.values.reset(new uint8_t[size_t(image.width) * image.height]);
    const Sample* pixels = static_cast<const Sample*>(image.pixels);
    vm::platform::forRowBands(image.height, [&](int32_t first, int32_t rows) {
        for (int32_t y = first; y < first + rows; ++y) {
            const Sample* s = pixels + size_t(y) * image.stride;
            uint8_t* d = &out.values[size_t(y) * image.width];
            if (image.spp == 3)
                brightnessRow<Sample, 3>(s, image.width, d);
            else if (image.spp == 1)
                brightnessRow<Sample, 1>(s, image.width, d);
            else
                for (int32_t x = 0; x < image.width; ++x)
                    d[x] = brightness(s + size_t(x) * image.spp, image.spp);
        }
    });
    return out;
}

// Where the library's cost and resampler read the source for reference
// place (x, y): the same truncations, so the search minimises what the
// resampling then shows.
struct Mapping {
    int64_t dx, dy, cx, cy;
    bool turns;
    double cosA, sinA;
    explicit Mapping(const Params& p) : dx(p[0]), dy(p[1]), cx(p[2]), cy(p[3]), turns(p[4] != 0) {
        const double a = double(static_cast<float>(p[4] / 1000.0));
        cosA = std::cos(a);
        sinA = std::sin(a);
    }
    void operator()(int64_t x, int64_t y, int64_t& X, int64_t& Y) const {
        if (!turns) {
            X = x + dx;
            Y = y + dy;
            return;
        }
        const float u = static_cast<float>(x - cx), v = static_cast<float>(y - cy);
        X = dx + cx + static_cast<int64_t>(std::trunc(cosA * u + sinA * v));
        Y = dy + cy + static_cast<int64_t>(std::trunc(cosA * v - sinA * u));
    }
};

// Calls compare(reference value, source value through tones) for every grid
// place where both planes are usable.
template <class Compare>
int32_t eachComparedPlace(const Plane& reference, const Plane& source, const ToneMap& tones, const Rect& rect,
                          const std::optional<Rect>& zone, const Params& p, const Compare& compare,
                          int32_t thinning = 1) {
    const Mapping map(p);
    const int64_t x0 = std::max(rect[0], 0), x1 = std::min(rect[1], reference.width);
    const int64_t y0 = std::max(rect[2], 0), y1 = std::min(rect[3], reference.height);
    // The library's grid: about 167 places a side, at least every pixel.
    const int64_t gx = thinning * std::max<int64_t>(1, int64_t(double(rect[1] - rect[0]) * 0.006));
    const int64_t gy = thinning * std::max<int64_t>(1, int64_t(double(rect[3] - rect[2]) * 0.006));
    int32_t taken = 0;
    for (int64_t y = y0; y < y1; y += gy) {
        for (int64_t x = x0; x < x1; x += gx) {
            if (zone && (*zone)[0] < x && x < (*zone)[1] && (*zone)[2] < y && y < (*zone)[3]) continue;
            const uint8_t r = reference.at(x, y);
            if (r == kUnusable) continue;
            int64_t X, Y;
            map(x, y, X, Y);
            if (X < 0 || X >= source.width || Y < 0 || Y >= source.height) continue;
            const uint8_t s = source.at(X, Y);
            if (s == kUnusable) continue;
            compare(r, tones[s]);
            ++taken;
        }
    }
    return taken;
}

}  // namespace

Plane brightnessPlane(const ImageView& image, int32_t bits) {
    return bits == 16 ? planeOf<uint16_t>(image) : planeOf<uint8_t>(image);
}

ToneMap matchedTones(const Plane& reference, const Plane& source, const Rect& rect,
                     const std::optional<Rect>& zone, const Params& p, int32_t thinning) {
    std::array<uint64_t, 256> hr{}, hs{};
    eachComparedPlace(
        reference, source, identityTones(), rect, zone, p,
        [&](uint8_t r, uint8_t s) {
            ++hr[r];
            ++hs[s];
        },
        thinning);
    ToneMap map = identityTones();
    uint64_t nr = 0, ns = 0;
    for (size_t v = 0; v < 256; ++v) {
        nr += hr[v];
        ns += hs[v];
    }
    if (ns == 0) return map;
    // Each source brightness goes to the reference brightness at the middle
    // of its share of the compared places.
    uint64_t cs = 0, cr = 0;
    size_t u = 0;
    for (size_t v = 0; v < kUnusable; ++v) {
        if (hs[v] == 0) continue;
        const double wanted = (double(cs) + hs[v] / 2.0) / double(ns) * double(nr);
        while (u + 1 < kUnusable && double(cr + hr[u]) <= wanted) cr += hr[u++];
        map[v] = uint8_t(u);
        cs += hs[v];
    }
    return map;
}

Plane halfOf(const Plane& in) {
    Plane out;
    out.width = in.width / 2;
    out.height = in.height / 2;
    out.values.reset(new uint8_t[size_t(out.width) * out.height]);
    vm::platform::forRowBands(out.height, [&](int32_t first, int32_t rows) {
        for (int32_t y = first; y < first + rows; ++y) {
            const uint8_t* a = &in.values[size_t(2 * y) * in.width];
            const uint8_t* b = a + in.width;
            uint8_t* d = &out.values[size_t(y) * out.width];
            for (int32_t x = 0; x < out.width; ++x) {
                const uint8_t p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], s = b[2 * x + 1];
                d[x] = (p == kUnusable || q == kUnusable || r == kUnusable || s == kUnusable)
                           ? kUnusable
                           : uint8_t((p + q + r + s + 2) / 4);
            }
        }
    });
    return out;
}

Rect compareRectangleOf(int32_t referenceWidth, int32_t referenceHeight, int32_t sourceWidth,
                        int32_t sourceHeight) {
    const bool sourceNarrower = sourceWidth < referenceWidth;
    const double w = sourceNarrower ? sourceWidth : referenceWidth;
    const double h = sourceNarrower ? sourceHeight : referenceHeight;
    return {roundEven(0.1 * w), roundEven(0.9 * w), roundEven(0.1 * h), roundEven(0.9 * h)};
}

CostFunction planeCost(const Plane& reference, const Plane& source, const ToneMap& tones, const Rect& rect,
                       const std::optional<Rect>& zone, int32_t minSamples, int32_t thinning) {
    return [&reference, &source, tones, rect, zone, minSamples,
            thinning](const Params& p) -> std::optional<int64_t> {
        std::array<int32_t, 256> differences{};
        const int32_t taken = eachComparedPlace(
            reference, source, tones, rect, zone, p,
            [&](uint8_t r, uint8_t s) { ++differences[size_t(r > s ? r - s : s - r)]; }, thinning);
        if (taken < std::max(minSamples, 1)) return std::nullopt;
        const int64_t kept = std::max<int64_t>(1, int64_t(taken) * kKeptPerFive / 5);
        int64_t left = kept, sum = 0;
        for (int d = 0; d < 256 && left > 0; ++d) {
            const int64_t n = std::min<int64_t>(left, differences[size_t(d)]);
            sum += n * d;
            left -= n;
        }
        return std::llround(double(sum) * kCostScale / double(kept));
    };
}

int32_t comparedSamples(const Plane& reference, const Plane& source, const Rect& rect,
                        const std::optional<Rect>& zone, const Params& p) {
    return eachComparedPlace(reference, source, identityTones(), rect, zone, p, [](uint8_t, uint8_t) {});
}

}  // namespace vm::align::detail
