// Inspection and image tools: histograms, properties and the Werkzeuge items.
#include "frmMain.h"

void frmMain::connectToolCommands() {}
