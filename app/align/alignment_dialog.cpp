/*
 * Cancel, give-up and close handlers of the alignment dialogs, all passing through Form_Unload.
 */
#include "alignment_dialog.h"

namespace vm::align {

void AlignmentDialog::btnCancel_Click() {
    if (running_) return;
    Annul = true;
    Form_Unload();
    Unload();
}

void AlignmentDialog::giveUpWork() {
    if (running_) givenUp_ = true;
}

void AlignmentDialog::endGivenUpRun() {
    Form_Unload();
    // Set after Form_Unload, so a given-up run annuls even when aligned_.
    Annul = true;
    Unload();
}

void AlignmentDialog::Form_CloseBox() {
    Form_Unload();
}

void AlignmentDialog::Form_Unload() {
    if (!aligned_) Annul = true;
    tooltip_.reset();
}

}  // namespace vm::align
