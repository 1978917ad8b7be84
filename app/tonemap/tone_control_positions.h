#pragma once
// The positions of the parameter controls of a dialog that carries the
// tone-mapping dialog's controls under their names (the tone-mapping dialog
// and the batch's settings dialog), read in one place.
#include <QRadioButton>
#include <QSlider>

#include "tone_parameters.h"

namespace vm::tonemap {

template <class Dialog>
ToneControls controlPositions(const Dialog& d) {
    ToneControls c;
    c.strength = d.sldStrength->value();
    c.saturation = d.sldSaturation->value();
    c.lumin = d.sldLumin->value();
    c.smoothingIndex = -1;
    for (int i = 0; i < kSmoothingButtons; ++i)
        if (d.optSmoothing[i]->isChecked()) c.smoothingIndex = i;
    c.white = d.sldWhite->value();
    c.black = d.sldBlack->value();
    c.gamma = d.sldGamma->value();
    c.colorTemp = d.sldColorTemp->value();
    c.satHL = d.sldSatHL->value();
    c.satSH = d.sldSatSH->value();
    c.mc = d.sldMC->value();
    c.smooth2 = d.sldSmooth2->value();
    c.hl = d.sldHL->value();
    c.shS = d.sldShS->value();
    c.shC = d.sldShC->value();
    return c;
}

}  // namespace vm::tonemap
