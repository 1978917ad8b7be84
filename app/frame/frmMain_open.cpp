#include "frmMain.h"

// Opening files by path comes with the image windows; until then a
// command-line file opens nothing.
void frmMain::OpenImageFile(const QString&) {}
