#pragma once
// The statistics (hdrMinMax) and the log histogram (getHisto32) of a merged
// RgbeImage, exactly as the library gives them, in one pass over the image
// on all cores instead of two, the first of them on one core.
#include <array>
#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"

namespace vm::hdr {

struct ImageFigures {
    std::array<float, VM_STATS_SLOTS> stats{};  // smallest positive, largest, mean luminance
    std::vector<int32_t> histogram;             // VM_LOG_HISTOGRAM_BINS + 1 slots
};

// False when a library kernel refused the image. Throws std::bad_alloc.
bool measureMergedImage(int32_t width, int32_t height, const uint8_t* rgbe, ImageFigures& out);

}  // namespace vm::hdr
