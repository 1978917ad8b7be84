// The grey patches of tests/data/raw/colorchart.dng (the colour chart's
// bottom row, 30 x 30 pixels about row 930) and their linear values in an
// independent rendering of the DNG at the white balance as shot: LibRaw's
// own converter, dcraw_emu -w -4 with -o 1 (sRGB) and -o 2 (Adobe RGB).
#pragma once

#include <cmath>

namespace colorchart {

struct GreyPatch {
    int x;
    double srgb[3], adobe[3];
};

constexpr int kGreyRow = 930, kGreyHalf = 15;
constexpr GreyPatch kGreyPatches[] = {
    {704, {17111.5, 7407.5, 4528.8}, {14347.3, 7407.5, 4647.3}},
    {820, {10893.7, 4831.6, 3025.7}, {9166.9, 4831.6, 3100.0}},
    {926, {6763.5, 3035.8, 1942.5}, {5701.7, 3035.8, 1987.5}},
    {1034, {3363.5, 1718.8, 993.9}, {2895.0, 1718.8, 1023.7}},
    {1142, {1541.6, 854.7, 481.7}, {1345.9, 854.7, 496.7}},
};

// Mean of value(x, y, channel) over the patch.
template <class Value>
double patchMean(const GreyPatch& p, int channel, Value value) {
    double sum = 0;
    for (int y = kGreyRow - kGreyHalf; y < kGreyRow + kGreyHalf; ++y)
        for (int x = p.x - kGreyHalf; x < p.x + kGreyHalf; ++x) sum += value(x, y, channel);
    return sum / (4.0 * kGreyHalf * kGreyHalf);
}

// Largest relative deviation of the measured patches (value(x, y, channel),
// any scale) from the reference after the one scale that fits them best.
template <class Value>
double worstDeviation(bool adobe, Value value) {
    double measured[sizeof kGreyPatches / sizeof kGreyPatches[0]][3], dot = 0, refSquares = 0;
    int i = 0;
    for (const GreyPatch& p : kGreyPatches) {
        for (int c = 0; c < 3; ++c) {
            const double ref = adobe ? p.adobe[c] : p.srgb[c];
            measured[i][c] = patchMean(p, c, value);
            dot += measured[i][c] * ref;
            refSquares += ref * ref;
        }
        ++i;
    }
    const double scale = dot / refSquares;
    double worst = scale > 0 ? 0 : 1e9;
    i = 0;
    for (const GreyPatch& p : kGreyPatches) {
        for (int c = 0; c < 3; ++c) {
            const double ref = adobe ? p.adobe[c] : p.srgb[c];
            worst = std::fmax(worst, std::fabs(measured[i][c] / (scale * ref) - 1.0));
        }
        ++i;
    }
    return worst;
}

}  // namespace colorchart
