// Automatisierung: batch processing and batch conversion.
#include "frmMain.h"

void frmMain::connectBatchCommands() {}
