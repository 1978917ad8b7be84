#pragma once
// A grey point picked in the RAW preview as a photographer picks it: the
// middle grey patch of the test colour chart clicked in the preview, and the
// colour ratios of a grey patch in the preview or in a merged HDR image.
#include <algorithm>
#include <cmath>

#include "colorchart_greys.h"
#include "hdr/frmRawPreview.h"

namespace greypoint {

// Red and blue of a patch against its green, in linear values.
struct Ratios {
    double red = 0, blue = 0;
};

// How far a clicked grey patch may come out from grey in a merged image,
// in red and in blue against green.
inline constexpr double kMergedNeutral = 0.02;

// The patch clicked: the middle one of the chart's grey row.
inline const colorchart::GreyPatch& clickedPatch() {
    return colorchart::kGreyPatches[2];
}

// Linear value of a preview byte, which the converter encodes with the
// BT.709 curve.
inline double linearOfByte(int byte) {
    const double v = byte / 255.0;
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
}

// The preview pixels inside a patch (a margin left off), for each of them
// fn(x, y, pixel) with the pixel's blue, green, red bytes.
template <class Fn>
void forPreviewPatch(const frmRawPreview& preview, const colorchart::GreyPatch& patch, Fn fn) {
    const int w = preview.previewWidth(), h = preview.previewHeight();
    const double sx = double(w) / preview.iMax, sy = double(h) / preview.jMax;
    const int half = colorchart::kGreyHalf;
    for (int y = int((colorchart::kGreyRow - half) * sy); y <= int((colorchart::kGreyRow + half) * sy); ++y)
        for (int x = int((patch.x - half) * sx); x <= int((patch.x + half) * sx); ++x)
            fn(x, y, preview.previewPixels().data() + (size_t(y) * w + x) * 3);
}

inline Ratios previewRatios(const frmRawPreview& preview, const colorchart::GreyPatch& patch) {
    double sum[3] = {};
    forPreviewPatch(preview, patch, [&](int, int, const uint8_t* p) {
        for (int c = 0; c < 3; ++c) sum[c] += linearOfByte(p[2 - c]);
    });
    return {sum[0] / sum[1], sum[2] / sum[1]};
}

// Clicks the middle of the clicked patch, as a user does.
inline void clickGreyPatch(frmRawPreview& preview) {
    const colorchart::GreyPatch& patch = clickedPatch();
    preview.Picture1_Click(patch.x * preview.previewWidth() / preview.iMax,
                           colorchart::kGreyRow * preview.previewHeight() / preview.jMax);
}

// Whether red and blue lie within tolerance of green.
inline bool isNeutral(const Ratios& r, double tolerance) {
    return std::abs(r.red - 1) < tolerance && std::abs(r.blue - 1) < tolerance;
}

// The ratios of a patch in an image read by value(x, y, channel) in linear
// red, green, blue.
template <class Value>
Ratios imageRatios(const colorchart::GreyPatch& patch, Value value) {
    const double g = colorchart::patchMean(patch, 1, value);
    return {colorchart::patchMean(patch, 0, value) / g, colorchart::patchMean(patch, 2, value) / g};
}

}  // namespace greypoint
