#pragma once
// The figures the histogram windows show, in plain code: the clipped peak
// that sets a histogram's vertical scale, the mean and median of a
// 256-bin luminance histogram, the text of a measured value and the
// relative stop scale of the HDR histogram.
#include <QString>
#include <array>
#include <cstdint>

namespace vm::tools {

// A bin holding this share of the pixels or more never sets the scale: it
// is drawn running off the top so that the other bins stay readable.
inline constexpr float kClippedShare = 0.02f;

// Mean and median of a 256-bin luminance histogram of `pixels` pixels, and
// its scale peak (at least 1).
struct LuminanceFigures {
    int32_t peak = 1;
    int32_t mean = 0;
    // One more than the bin at which half the pixels are reached (256 if never).
    int32_t median = 0;
};
LuminanceFigures luminanceFigures(const int32_t* counts, int64_t pixels);

// The largest count below the clipping share of `pixels` among `bins` counts
// (at least 1), as the 8-bit histograms scale their bars.
int32_t clippedPeak(const int32_t* counts, int bins, int64_t pixels);

// The text of one measured value: grouped integers from 1000, plain
// integers from 10, two decimals from 0.1, five from 0.001, scientific
// below, "0" for nothing; in the user's locale.
QString FormateVal(float lumVal);

// The relative stop labels under the HDR histogram: every k stops, k chosen
// from the range's width in stops.
struct StopScale {
    int k = 1;
    std::array<QString, 9> captions;
};
StopScale stopScale(float stops);

// Left edges in twips of the nine stop labels for a picture of widthPx
// pixels whose left edge is leftTwips; a label outside the picture's range
// gets -1 (hidden).
std::array<int32_t, 9> stopLabelPositions(float stops, int k, int widthPx, int leftTwips);

}  // namespace vm::tools
