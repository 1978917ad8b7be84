// frmBatch: the HDR and tone-mapping settings buttons.
#include "frmBatch.h"

void frmBatch::cmdSettingHDR_Click() {}
void frmBatch::cmdSettingTM1_Click() {}
void frmBatch::cmdSettingTM2_Click() {}
