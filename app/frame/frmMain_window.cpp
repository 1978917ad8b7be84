// Windows, preferences and help: Close, Close All, arrangements, Help menu.
#include "frmMain.h"

void frmMain::connectWindowCommands() {}
