#pragma once
// What the search compares: one brightness plane per image with clipped
// places marked unusable, the source's brightness matched to the
// reference's exposure, and a cost on them that a moving object cannot pull.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "alignment_search.h"

namespace vm::align::detail {

// A plane value that takes no part in the comparison: a clipped or black
// place, whose brightness says nothing about where it lies.
inline constexpr uint8_t kUnusable = 255;

// Brightness 0..254 per pixel, rows of width values. The buffer is left
// unset where every value is written anyway: at camera size, clearing it
// first costs more than the search.
struct Plane {
    std::unique_ptr<uint8_t[]> values;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t at(int64_t x, int64_t y) const { return values[size_t(y) * width + x]; }
};

// Each pixel's brightness, kUnusable where clipped or black.
Plane brightnessPlane(const ImageView& image, int32_t bits);

// Source brightness to reference brightness: a bracket's images differ in
// exposure. The map keeps the order of values, which carries the detail that
// aligns; kUnusable stays unusable.
using ToneMap = std::array<uint8_t, 256>;
inline ToneMap identityTones() {
    ToneMap map{};
    for (size_t v = 0; v < map.size(); ++v) map[v] = uint8_t(v);
    return map;
}
// The map that matches the histograms of the places compared for p: only
// what both images show there, so the parts a motion brings into view do
// not bend it.
ToneMap matchedTones(const Plane& reference, const Plane& source, const Rect& rect,
                     const std::optional<Rect>& zone, const Params& p, int32_t thinning = 1);

// Half the size: each value the mean of a 2 x 2 block, unusable when any of
// the four is.
Plane halfOf(const Plane& plane);

// 10 % to 90 % of the narrower image's width and height.
Rect compareRectangleOf(int32_t referenceWidth, int32_t referenceHeight, int32_t sourceWidth,
                        int32_t sourceHeight);

// The cost of a motion: over a sparse grid of the compare rectangle, the
// brightness differences between the reference and the moved source where
// both are usable, the worst fifth left out (a moving object, a reflection),
// the mean of the rest in thousandths, the source read through tones. Nothing when fewer than minSamples
// places could be compared. Reference places strictly inside the zone are
// left out. thinning > 1 takes only every thinning-th place of the grid each way.
CostFunction planeCost(const Plane& reference, const Plane& source, const ToneMap& tones, const Rect& rect,
                       const std::optional<Rect>& zone, int32_t minSamples, int32_t thinning = 1);

// The number of grid places the cost compares for p.
int32_t comparedSamples(const Plane& reference, const Plane& source, const Rect& rect,
                        const std::optional<Rect>& zone, const Params& p);

}  // namespace vm::align::detail

namespace vm::align {

// planes[0] is the full-size brightness; each further level halves it.
struct ReferenceLevels {
    std::vector<detail::Plane> planes;
};

}  // namespace vm::align
