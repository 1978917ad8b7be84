#pragma once
// The tone-mapping parameter model shared by everything that tone-maps: the
// two methods, the positions of the dialog's controls, the 16-integer
// ToneSettings of one method, the 31-integer snapshot the engine receives,
// and every conversion from a control position to an engine value. Plain
// values, no widgets, so the batch settings and the tests use the same rules.
#include <array>
#include <cstdint>

namespace vm::tonemap {

// ToneMethodCode.
enum ToneMethod : int32_t { kLocalDetail = 1, kGlobalTone = 2 };
// DocTypeCode of a tone-mapping source.
enum DocType : int16_t { kRgbeSource = 0, kSixteenBitSource = 1, kEightBitSource = 2 };

using ToneSettings = std::array<int32_t, 16>;
using ToneSettingsSnapshot = std::array<int32_t, 31>;

// ToneSettings slots (Local Detail names; Global Tone uses 0..4, 12 and 13).
enum ToneSlot : int {
    kSlotLuminosity = 0,  // Global Tone: brightness
    kSlotStrength = 1,    // Global Tone: compression
    kSlotSaturation = 2,  // Global Tone: contrast
    kSlotWhiteClip = 3,
    kSlotBlackClip = 4,
    kSlotSmoothing = 5,  // stored SmoothingLevel 0..4 (0 = strongest)
    kSlotMicrocontrast = 6,
    kSlotMicroSmoothing = 7,
    kSlotGamma = 8,  // slider position, not the gamma value
    kSlotHighlightSmoothing = 9,
    kSlotShadowSmoothing = 10,
    kSlotShadowClipping = 11,
    kSlotColorTemperature = 12,
    kSlotSaturationHighlights = 13,
    kSlotSaturationShadows = 14,
};

// The slots a Global Tone snapshot fills, at 15 + slot.
inline constexpr std::array<int, 7> kGlobalToneSlots = {0, 1, 2, 3, 4, 12, 13};
inline constexpr int kGlobalToneSnapshotOffset = 15;

inline constexpr double kLocalDetailClipExponent = 1.58;
inline constexpr double kGlobalToneClipExponent = 1.0;
inline constexpr int32_t kDefaultWhiteClip = 5000;  // placed with param2slider, so shown as 4991
inline constexpr int kSmoothingButtons = 5;

// The positions of every parameter control of the dialog. smoothingIndex is
// the selected optSmoothing button (0 "Sehr schwach" .. 4 "Sehr stark"),
// -1 when none is selected.
struct ToneControls {
    int32_t strength = 70;
    int32_t saturation = 46;
    int32_t lumin = 0;
    int32_t smoothingIndex = 3;
    int32_t white = 15;
    int32_t black = 0;
    int32_t gamma = 50;
    int32_t colorTemp = 0;
    int32_t satHL = 0;
    int32_t satSH = 0;
    int32_t mc = 0;
    int32_t smooth2 = 2;
    int32_t hl = 0;
    int32_t shS = 0;
    int32_t shC = 0;
};

// Range of one control for a method.
struct ControlRange {
    int32_t minimum, maximum, largeStep, smallStep;
};
ControlRange strengthRange(int32_t method);
ControlRange saturationRange(int32_t method);

double clipExponent(int32_t method);
// P = slider2param(position, g) and back.
int32_t clipParameter(int32_t position, double exponent);
int32_t clipPosition(int32_t parameter, double exponent);
// The value text of the white and black point, e.g. "0.250%".
double clipPercent(int32_t parameter);

double GammaFromSlider(int32_t position);
int32_t LuminosityLevel(int32_t lumin);
float MicroSmoothingFactor(int32_t smooth2);
float GlobalToneKey(float logMean, int32_t compression);
// Global Tone contrast from the sldLumin position: (10 - v) / 20.
float GlobalToneContrast(int32_t lumin);
// Engine SmoothingLevel (-2..2) of the selected button; 0 when none is.
int32_t EngineSmoothing(int32_t smoothingIndex);
// Stored SmoothingLevel (0..4) of the selected button, 2 - engine level.
int32_t StoredSmoothing(int32_t smoothingIndex);

// Defaults of a method on a source kind. Global Tone leaves the gamma
// position as it was (taken from current).
ToneControls defaultControls(int32_t method, int16_t docType, const ToneControls& current);

ToneSettings settingsFromControls(int32_t method, const ToneControls& c);
ToneSettingsSnapshot snapshotFromControls(int32_t method, const ToneControls& c);

// Applies settings read from a file onto the controls, as the settings
// buttons do. Every value is clamped into its control's range (a file may
// hold anything). gammaPresent: the file held a Gamma element (a position
// of 0, gamma 2.0, is then a real setting). A stored smoothing outside 0..4
// leaves the selection as it is. Returns the new positions.
ToneControls controlsFromSettings(int32_t method, const ToneSettings& s, bool gammaPresent,
                                  const ToneControls& current);

// One undo entry's code: slot + 100 x method.
inline int32_t undoCode(int32_t method, int slot) {
    return slot + 100 * method;
}

}  // namespace vm::tonemap
