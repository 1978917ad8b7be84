/*
 * Turns batch settings into the 16-slot parameter arrays of the two tone-mapping methods. It also
 * copies each method's members between BatchSettings and the settings dialog. putLocalDetail and
 * putGlobalTone write scaled integers into fixed slots. One template serves both copy directions,
 * so settings and dialog always exchange the same member list.
 */
#include "batch_settings.h"

#include <cmath>

#include "frmBatchSettings.h"
#include "tone_members.h"

namespace vm::batch {

namespace {
int32_t roundHalfEven(double v) {
    // std::nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    return int32_t(std::nearbyint(v));
}
}  // namespace

BatchSettings::BatchSettings() {
    firstOpeningMembers(*this);
}

void putLocalDetail(const BatchSettings& s, std::array<int32_t, 16>& t) {
    const float gamma = s.valGamma > 0.0f ? s.valGamma : 1.0f;  // its logarithm is taken
    t[0] = s.valDRI;
    t[1] = s.valStrength;
    t[2] = s.valCS;
    // Fractions become hundredths, so 0.5 gives 50.
    t[3] = roundHalfEven(double(s.valWP) * 100.0);
    t[4] = roundHalfEven(double(s.valBP) * 100.0);
    // Stored reversed from 2, so valSmooth 0 gives 2.
    t[5] = 2 - s.valSmooth;
    t[6] = s.valMC;
    t[7] = s.valSmooth2;
    // Gamma 1 gives 50, gamma 2 gives 0 and gamma 0.5 gives 100.
    t[8] = roundHalfEven((1.0 - std::log(double(gamma)) / std::log(2.0)) * 50.0);
    t[9] = s.valHL;
    t[10] = s.valShS;
    t[11] = s.valShC;
    t[12] = s.valColorTemp;
    t[13] = s.valSatHL;
    t[14] = s.valSatSH;
}

void putGlobalTone(const BatchSettings& s, std::array<int32_t, 16>& t) {
    t[0] = s.valBrightness;
    t[1] = s.valCompression;
    t[2] = s.valContrast;
    t[3] = roundHalfEven(double(s.valWP2) * 100.0);
    t[4] = roundHalfEven(double(s.valBP2) * 100.0);
    t[12] = s.valColorTemp2;
    t[13] = s.valSatHL2;
}

namespace {

// Copies one method's members between two objects with the same member names.
template <class From, class To>
void copyMethodMembers(const From& f, To& t, int method) {
    // saveSettings is copied for every method value, even one that is neither 1 nor 2.
    t.saveSettings = f.saveSettings;
    if (method == 1) {
        t.valDRI = f.valDRI;
        t.valStrength = f.valStrength;
        t.valCS = f.valCS;
        t.valWP = f.valWP;
        t.valBP = f.valBP;
        t.valGamma = f.valGamma;
        t.valSmooth = f.valSmooth;
        t.valMC = f.valMC;
        t.valSmooth2 = f.valSmooth2;
        t.valColorTemp = f.valColorTemp;
        t.valSatHL = f.valSatHL;
        t.valSatSH = f.valSatSH;
        t.valHL = f.valHL;
        t.valShS = f.valShS;
        t.valShC = f.valShC;
        // isPano travels with the Local Detail members, since tonemap takes it.
        t.isPano = f.isPano;
    } else if (method == 2) {
        t.valBrightness = f.valBrightness;
        t.valCompression = f.valCompression;
        t.valContrast = f.valContrast;
        t.valWP2 = f.valWP2;
        t.valBP2 = f.valBP2;
        t.valColorTemp2 = f.valColorTemp2;
        t.valSatHL2 = f.valSatHL2;
    }
}

}  // namespace

void putMethodMembers(const BatchSettings& s, frmBatchSettings& dlg, int method) {
    copyMethodMembers(s, dlg, method);
}

void takeMethodMembers(const frmBatchSettings& dlg, BatchSettings& s, int method) {
    copyMethodMembers(dlg, s, method);
}

}  // namespace vm::batch
