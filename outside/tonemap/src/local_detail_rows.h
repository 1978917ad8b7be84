// Local Detail's per-pixel steps of the final stage, one row at a time: the
// tone curve of the base layer with the detail put back, and the display
// luminance and saturation exponent the row encoder takes. Like the encoder
// they are built plain and for each instruction set, and picked when first used.
#pragma once

#include <array>

#include "engine_internal.h"

namespace vm3 {

constexpr float kKneeStops = 1.0f;     // width of the tone curve's knee at the mean
constexpr float kDetailLimit = 0.12f;  // stops: coarse detail beyond this rolls off (edges, not texture)
// Steps the base follows keep their height over the pixels either side of
// them: the base's contrast against its 3 x 3 mean, times what the tone curve
// takes from it, is put back on the dark side only (brightening the bright
// side would clip it at white): three times the contrast against the mean
// is the whole step there. It rolls off beyond kEdgeLimit stops, so steps of
// very high contrast cast no dark rim.
constexpr float kEdgeRestore = 3.0f;
constexpr float kEdgeLimit = 1.5f;
// The bright side of a step in the highlights rises as well, by at most
// this share of the room left between its tone and the top of the range,
// so it keeps its height without being cut at white.
constexpr float kLightRoom = 0.5f;
// Share of the colour taken out of shadows below the source's noise floor.
constexpr float kNoiseGrey = 0.5f;
// Stops over which the share of the steps' height put back passes from one
// third of the scene's brightness to the next.
constexpr float kShareRamp = 1.0f;
// The steps' height is put back in each third of the scene's brightness as
// far as the third needs it to keep this share of the source's fine
// contrast, or further while the local contrast of the picture, or of that
// third, stays below kNaturalContrast: beyond both, sharper steps only make
// it harsh.
constexpr double kKeptDetail = 0.8;
// Mean standard deviation of the display's code values (0..255) over runs
// of 11 pixels of a row; about that of natural photographs (whose 11 x 11
// blocks show some 17).
constexpr double kNaturalContrast = 13.0;

// Sums over sampled rows: in each third of the brightness the squared fine
// contrast of the source, of T without the steps (the clip points), of the
// steps and the product of the last two; the display's local contrast
// without and with the steps, summed over runs of pixels, and the runs.
struct StepStats {
    std::array<double, 3> source{}, kept{}, cross{}, steps{};
    std::array<double, 4> runsWithout{}, runsWith{};  // each third, then the whole
    std::array<int64_t, 4> runs{};
};

// Tone curve of the base layer, in stops around the scene's log mean m:
// slope shadowSlope far below m, highlightSlope far above, a soft knee of
// kKneeStops between, 0 at m. Each slope compresses its side of the base
// range into the stops it has on a display (mid-grey to white, mid-grey to
// black), as far as the strength asks.
struct ToneCurve {
    float mean, shadowSlope, highlightSlope;
    float operator()(float b) const {
        const float x = b - mean;
        return shadowSlope * x + (highlightSlope - shadowSlope) * kKneeStops *
                                     (fastLog2(1.0f + fastExp2(x / kKneeStops)) - 1.0f);
    }
    // The curve's slope at b.
    float slope(float b) const {
        const float e = fastExp2((b - mean) / kKneeStops);
        return shadowSlope + (highlightSlope - shadowSlope) * e / (1.0f + e);
    }
};

struct DetailRows {
    // Base range between the low and high percentile (log2 luminance).
    float lowLog = 0, highLog = 0;
    float highlightSmoothing = 0, shadowSmoothing = 0;  // 0..1
    float detailGain = 1, microGain = 1;
    ToneCurve tones{};
    float topTone = 0;      // the tone curve at the top of the base range
    float noiseLog = -126;  // log luminance below which the source is noisy
    // Display levels: black point and white minus black.
    float black = 0, span = 1;
    // Saturation exponent and its shift in highlights and shadows (-10..10).
    float saturation = 1, satHighlights = 0, satShadows = 0;
    // Share of the height the steps get back (T minus the clip points' T) in
    // the darkest, middle and brightest third of the scene's brightness, and
    // the base values between the thirds.
    float stepShare[3] = {1, 1, 1};
    float lowerThird = 0, upperThird = 0;

    // Sets stepShare from the sums of a picture's sampled rows.
    void shareSteps(const StepStats& sums);
    // Position of a base value between the low and high percentile, 0..1.
    float basePosition(float base) const {
        return std::clamp((base - lowLog) / std::max(highLog - lowLog, 1e-3f), 0.0f, 1.0f);
    }
    // Colour kept at a base value: below the noise floor the source's colour
    // is mostly noise, so it fades towards grey over two stops.
    float noiseColour(float base) const {
        return 1.0f - kNoiseGrey * (1.0f - smoothstep(noiseLog - 1.0f, noiseLog + 1.0f, base));
    }
    // Share of the steps' height put back at a base value: the thirds'
    // shares, passing from one to the next over kShareRamp stops. Finite for
    // any base (a comparison with NaN picks the bound).
    float stepShareAt(float base) const {
        const float a = maxf(minf((base - lowerThird) * (1.0f / kShareRamp) + 0.5f, 1.0f), 0.0f);
        const float b = maxf(minf((base - upperThird) * (1.0f / kShareRamp) + 0.5f, 1.0f), 0.0f);
        return stepShare[0] + (stepShare[1] - stepShare[0]) * a + (stepShare[2] - stepShare[1]) * b;
    }
    static float highlightWeight(float x) { return smoothstep(0.55f, 1.0f, x); }
    static float shadowWeight(float x) { return 1.0f - smoothstep(0.0f, 0.45f, x); }

    // Replaces the log luminance lum of a row by its tone-mapped value T
    // (stops, 0 = the scene's log mean; 0 where it is not finite) from the
    // base (the row and the rows above and below it; the same row at the
    // image's edge) and the fine band, and lowers lo / raises hi to the row's
    // smallest and largest T without the steps. points receives T without the steps put back
    // (the clip points are taken from it, so the few pixels beside steps do
    // not darken the image); it may be fine. scratch holds width + 2 floats;
    // wrap: the row's ends are neighbours (panorama).
    void tone(int width, const float* baseAbove, const float* base, const float* baseBelow, const float* fine,
              float* lum, float* points, float* scratch, bool wrap, float& lo, float& hi) const;
    // Display luminance (0..1) and saturation exponent of a row of T, the
    // steps (T minus points, tone's two results) kept by their share.
    void display(int width, const float* t, const float* points, const float* base, float* yd,
                 float* satExp) const;

    // One given build (it must be available); every build gives the same bits.
    void toneAt(SimdLevel level, int width, const float* baseAbove, const float* base, const float* baseBelow,
                const float* fine, float* lum, float* points, float* scratch, bool wrap, float& lo,
                float& hi) const;
    void displayAt(SimdLevel level, int width, const float* t, const float* points, const float* base,
                   float* yd, float* satExp) const;
};

}  // namespace vm3
