// Tone mapping: HDR > Tone Mapping, its undo, the settings export and large files.
#include "frmMain.h"

void frmMain::connectToneMappingCommands() {}
