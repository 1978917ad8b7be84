// Kombination: the exposure-blending launchers.
#include "frmMain.h"

void frmMain::connectBlendCommands() {}
