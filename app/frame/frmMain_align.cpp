// Werkzeuge > Ausrichten: the alignment gate, counters and Undo Align.
#include "frmMain.h"

void frmMain::connectAlignCommands() {}
