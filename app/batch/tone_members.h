#pragma once
// The members of the tone-mapping settings dialog (frmBatchSettings) from
// the positions of its controls: what its OK hands back, and what the batch
// and conversion settings start with, so that they cannot drift apart.
#include <cstdint>

#include "tonemap/tone_parameters.h"

namespace vm::batch {

// One method's members as OK hands them back for these control positions.
// Members is the dialog or a copy of its members under the same names
// (BatchSettings); the panorama and saving flags are not touched.
template <class Members>
void membersFromControls(int32_t method, const vm::tonemap::ToneControls& c, Members& m) {
    using namespace vm::tonemap;
    const double g = clipExponent(method);
    auto clip = [g](int32_t position) { return float(clipParameter(position, g)) / 100.0f; };
    if (method == kLocalDetail) {
        m.valDRI = c.lumin;
        m.valStrength = c.strength;
        m.valCS = c.saturation;
        m.valWP = clip(c.white);
        m.valBP = clip(c.black);
        m.valSmooth = EngineSmoothing(c.smoothingIndex);
        m.valMC = c.mc;
        m.valSmooth2 = c.smooth2;
        m.valGamma = float(GammaFromSlider(c.gamma));
        m.valColorTemp = c.colorTemp;
        m.valSatHL = c.satHL;
        m.valSatSH = c.satSH;
        m.valHL = c.hl;
        m.valShS = c.shS;
        m.valShC = c.shC;
    } else if (method == kGlobalTone) {
        m.valBrightness = c.strength;
        m.valCompression = c.saturation;
        m.valContrast = c.lumin;
        m.valWP2 = clip(c.white);
        m.valBP2 = clip(c.black);
        m.valColorTemp2 = c.colorTemp;
        m.valSatHL2 = c.satHL;
    }
}

// Both methods' members as the dialog shows them at its first opening (for
// an HDR source): what a run uses until the dialog is opened, so that an OK
// without a change leaves the run's result as it was.
template <class Members>
void firstOpeningMembers(Members& m) {
    using namespace vm::tonemap;
    for (int32_t method : {kLocalDetail, kGlobalTone})
        membersFromControls(method, defaultControls(method, kRgbeSource, ToneControls{}), m);
}

}  // namespace vm::batch
