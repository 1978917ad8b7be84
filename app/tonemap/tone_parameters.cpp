/*
 * Pure conversions between the dialog's control positions, the 16-slot ToneSettings, the 31-slot
 * engine snapshot and the engine's scalar inputs. The white and black points go through
 * slider2param and param2slider with an exponent chosen by method. controlsFromSettings is the
 * reverse of settingsFromControls and clamps each value into its control's range. Any method other
 * than kLocalDetail or kGlobalTone yields zeroed settings and leaves controls as they are.
 */
#include "tone_parameters.h"

#include <algorithm>
#include <cmath>

#include "Velumetric25Lib.h"

namespace vm::tonemap {

namespace {
constexpr double kMicroSmoothingSeam = 0.73333;  // kept as written, not 11/15
constexpr int32_t kLargestClipParameter = 100000;

// std::clamp needs lo not greater than hi; every call here passes constant ranges that keep that
// order.
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
    return std::clamp(v, lo, hi);
}
}  // namespace

ControlRange strengthRange(int32_t method) {
    // Global Tone is symmetric around 0 with a large step of 1; Local Detail runs 1..100 with a
    // large step of 5.
    return method == kGlobalTone ? ControlRange{-10, 10, 1, 1} : ControlRange{1, 100, 5, 1};
}

ControlRange saturationRange(int32_t method) {
    return method == kGlobalTone ? ControlRange{-10, 10, 1, 1} : ControlRange{0, 100, 5, 1};
}

double clipExponent(int32_t method) {
    return method == kGlobalTone ? kGlobalToneClipExponent : kLocalDetailClipExponent;
}

int32_t clipParameter(int32_t position, double exponent) {
    return slider2param(position, exponent);
}

int32_t clipPosition(int32_t parameter, double exponent) {
    // The reverse mapping uses the reciprocal exponent, e.g. 1 / 1.58 for Local Detail.
    return param2slider(static_cast<float>(parameter), 1.0 / exponent);
}

double clipPercent(int32_t parameter) {
    // For example 5000 gives 0.25, and 100000 gives 5.0.
    return parameter * 0.00005;
}

double GammaFromSlider(int32_t position) {
    // 2 to the power (50 - p) / 50: p = 50 gives 1.0, p = 0 gives 2.0, p = 100 gives 0.5.
    return std::exp(std::log(2.0) * (50 - position) / 50.0);
}

int32_t LuminosityLevel(int32_t lumin) {
    // (lumin + 10) x 0.6 + 1, rounded: -10 gives 1, 0 gives 7, 10 gives 13.
    return static_cast<int32_t>(std::nearbyint((lumin + 10) * 0.6 + 1.0));
}

float MicroSmoothingFactor(int32_t v) {
    // Up to 11 it is v / 15 (11 gives about 0.7333); above, it steps by 0.1 from the seam, so 12
    // gives 0.8333 and 30 gives 2.6333.
    if (v <= 11) return static_cast<float>(v / 15.0);
    return static_cast<float>((v - 11) / 10.0 + kMicroSmoothingSeam);
}

float GlobalToneKey(float m, int32_t c) {
    // Negative compression slides from 0.01 at -10 to the mean at 0; positive slides from the mean
    // at 0 to 0.7 at 10. With m = 0.18 and c = -5: 0.5 x 0.17 + 0.01 = 0.095.
    if (c < 0) return (c + 10) / 10.0f * (m - 0.01f) + 0.01f;
    if (c > 0) return 0.7f - (10 - c) / 10.0f * (0.7f - m);
    return m;
}

float GlobalToneContrast(int32_t lumin) {
    // -10 gives 1.0, 0 gives 0.5, 10 gives 0.0.
    return 1.0f - static_cast<float>(lumin - (-10)) / static_cast<float>(10 - (-10));
}

int32_t EngineSmoothing(int32_t smoothingIndex) {
    // Index 3 gives engine level 1; -1 or any index outside 0..4 gives 0.
    return smoothingIndex >= 0 && smoothingIndex < kSmoothingButtons ? smoothingIndex - 2 : 0;
}

int32_t StoredSmoothing(int32_t smoothingIndex) {
    // Index 3 gives stored 1 and no selection gives stored 2; controlsFromSettings reads it back
    // as 4 - stored, so 1 returns to index 3.
    return 2 - EngineSmoothing(smoothingIndex);
}

ToneControls defaultControls(int32_t method, int16_t docType, const ToneControls& current) {
    // Fields not set below keep the ToneControls defaults, so lumin, black, mc and the rest are
    // reset too.
    ToneControls c;
    if (method == kGlobalTone) {
        c.strength = 0;
        c.saturation = 0;
        c.white = 0;
        c.gamma = current.gamma;
    } else {
        c.strength = docType == kRgbeSource ? 70 : 40;
        c.saturation = 46;
        c.white = clipPosition(kDefaultWhiteClip, kLocalDetailClipExponent);
        c.gamma = 50;
    }
    c.smoothingIndex = 3;
    c.smooth2 = 2;
    return c;
}

ToneSettings settingsFromControls(int32_t method, const ToneControls& c) {
    // Starts all zero, so an unknown method returns zeros, and slot 15 is never written.
    ToneSettings s{};
    const double g = clipExponent(method);
    if (method == kLocalDetail) {
        s[kSlotLuminosity] = c.lumin;
        s[kSlotStrength] = c.strength;
        s[kSlotSaturation] = c.saturation;
        s[kSlotSmoothing] = StoredSmoothing(c.smoothingIndex);
        s[kSlotMicrocontrast] = c.mc;
        s[kSlotMicroSmoothing] = c.smooth2;
        s[kSlotGamma] = c.gamma;
        s[kSlotHighlightSmoothing] = c.hl;
        s[kSlotShadowSmoothing] = c.shS;
        s[kSlotShadowClipping] = c.shC;
        s[kSlotSaturationShadows] = c.satSH;
    } else if (method == kGlobalTone) {
        s[0] = c.strength;    // brightness
        s[1] = c.saturation;  // compression
        s[2] = c.lumin;       // contrast
    } else {
        return s;
    }
    // Both methods share slots 3, 4, 12 and 13; the clip positions become parameters with the
    // method's exponent.
    s[kSlotWhiteClip] = clipParameter(c.white, g);
    s[kSlotBlackClip] = clipParameter(c.black, g);
    s[kSlotColorTemperature] = c.colorTemp;
    s[kSlotSaturationHighlights] = c.satHL;
    return s;
}

ToneSettingsSnapshot snapshotFromControls(int32_t method, const ToneControls& c) {
    ToneSettingsSnapshot snap{};
    const ToneSettings s = settingsFromControls(method, c);
    if (method == kLocalDetail) {
        // Local Detail fills snapshot 0..14; Global Tone fills 15 + slot, i.e. 15..18, 27 and 28;
        // all other entries stay 0.
        std::copy(s.begin(), s.begin() + 15, snap.begin());
    } else if (method == kGlobalTone) {
        for (int slot : kGlobalToneSlots) snap[kGlobalToneSnapshotOffset + slot] = s[slot];
    }
    return snap;
}

ToneControls controlsFromSettings(int32_t method, const ToneSettings& s, bool gammaPresent,
                                  const ToneControls& current) {
    // Starting from current keeps every control the method does not store at its present position.
    ToneControls c = current;
    if (method == kLocalDetail) {
        c.lumin = clampTo(s[kSlotLuminosity], -10, 10);
        const ControlRange st = strengthRange(method), sa = saturationRange(method);
        c.strength = clampTo(s[kSlotStrength], st.minimum, st.maximum);
        c.saturation = clampTo(s[kSlotSaturation], sa.minimum, sa.maximum);
        c.mc = clampTo(s[kSlotMicrocontrast], -10, 10);
        // Stored 0 (strongest) selects button 4, stored 4 selects button 0.
        if (s[kSlotSmoothing] >= 0 && s[kSlotSmoothing] <= 4) c.smoothingIndex = 4 - s[kSlotSmoothing];
        c.smooth2 = clampTo(s[kSlotMicroSmoothing], 0, 30);
        if (gammaPresent) c.gamma = clampTo(s[kSlotGamma], 0, 125);
        c.hl = clampTo(s[kSlotHighlightSmoothing], 0, 100);
        c.shS = clampTo(s[kSlotShadowSmoothing], 0, 100);
        c.shC = clampTo(s[kSlotShadowClipping], 0, 100);
        c.satSH = clampTo(s[kSlotSaturationShadows], -10, 10);
    } else if (method == kGlobalTone) {
        c.strength = clampTo(s[0], -10, 10);
        c.saturation = clampTo(s[1], -10, 10);
        c.lumin = clampTo(s[2], -10, 10);
    } else {
        return c;
    }
    const double g = clipExponent(method);
    // The parameter is bounded to 0..100000 before conversion and the resulting position again to
    // 0..100.
    c.white = clampTo(clipPosition(clampTo(s[kSlotWhiteClip], 0, kLargestClipParameter), g), 0, 100);
    c.black = clampTo(clipPosition(clampTo(s[kSlotBlackClip], 0, kLargestClipParameter), g), 0, 100);
    c.colorTemp = clampTo(s[kSlotColorTemperature], -10, 10);
    c.satHL = clampTo(s[kSlotSaturationHighlights], -10, 10);
    return c;
}

}  // namespace vm::tonemap
