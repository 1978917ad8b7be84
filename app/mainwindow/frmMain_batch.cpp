// Automatisierung: batch processing and batch conversion.
#include "batch/frmBatch.h"
#include "batch/frmConvert.h"
#include "frmMain.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "platform/screen.h"

void frmMain::connectBatchCommands() {
    connect(mnuBatch, &QAction::triggered, this, &frmMain::mnuBatch_Click);
    connect(mnuBatchConvert, &QAction::triggered, this, &frmMain::mnuBatchConvert_Click);
}

// The batch window, one instance for the program's run, at 100 twips from
// the main window's corner.
void frmMain::mnuBatch_Click() {
    auto& batch = vm::platform::SharedForms::get<frmBatch>();
    const int corner = vm::platform::twipsToPixels(100);
    batch.move(x() + corner, y() + corner);
    vm::platform::showModal(batch, this);
}

// The conversion window, one instance for the program's run, placed as the
// batch window.
void frmMain::mnuBatchConvert_Click() {
    auto& convert = vm::platform::SharedForms::get<frmConvert>();
    const int corner = vm::platform::twipsToPixels(100);
    convert.move(x() + corner, y() + corner);
    vm::platform::showModal(convert, this);
}
