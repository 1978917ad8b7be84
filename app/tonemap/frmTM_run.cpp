// frmTM: OK. In large-file mode it records the chosen settings; otherwise it
// tone-maps the whole source with the current settings, showing the stages
// on the progress bar, and hands the result back in ResImage.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <atomic>
#include <optional>

#include "frame/notice_boxes.h"
#include "frmTM.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "tone_settings_file.h"

using namespace vm::tonemap;

namespace {
constexpr int32_t kMemory = -4;

const QString kLocalDetailMemoryText = QStringLiteral(
    "Insufficient memory for Tone Mapping while the image is opened.\r\n\r\nPlease do the following:\r\n\r\n"
    "- Click on Cancel\r\n- Save the HDR image in Radiance (.hdr) format\r\n- Close the HDR image "
    "(File->Close)\r\n- Click on 'HDR->Large File Processing'");
}  // namespace

void frmTM::btnOK_Click() {
    if (runInProgress_) return;
    flushPendingPreview();
    bpsOut = opt24->isChecked() ? 8 : 16;
    isPano = chkPano->isChecked() ? 1 : 0;
    SavePreviousSettings();
    recordLastUsedMethod(method_);
    if (isLargeFile) {
        if (optMethod[0]->isChecked()) tmMethod = kLocalDetail;
        if (optMethod[1]->isChecked()) tmMethod = kGlobalTone;
        closedByButton_ = true;
        finishClose();
        Unload();
        return;
    }

    running_ = true;
    runInProgress_ = true;
    runGivenUp_ = false;
    btnCancel->setEnabled(false);
    btnOK->setEnabled(false);
    const bool globalTone = optMethod[1]->isChecked();
    std::optional<vm::platform::BusyCursor> busy(std::in_place);
    txtZoomNote->setText(QString());
    ProgressBar1->setValue(0);
    ProgressBar1->setEnabled(true);
    ProgressBar1->show();

    ToneJob job;
    job.method = globalTone ? kGlobalTone : kLocalDetail;
    job.controls = controls();
    job.snapshot = snapshot_;
    job.pano = chkPano->isChecked();
    job.bits = bpsOut;
    // The source stays put while the run goes on: the dialog refuses to
    // close until the run has ended.
    const ToneSource src = sourceImage();
    if (src.bytes < sourceBytes(docType, iMax, jMax, spp)) {
        runInProgress_ = false;
        busy.reset();
        fullSizeFailed(-1, globalTone);
        return;
    }
    // The engine works on a worker thread while this window repaints and
    // shows its stage; previews the user starts meanwhile use their own
    // tables and mean, so the run gets copies. The run and its hand-over
    // are one job: the result reaches its window, and the dialog closes,
    // even while the user has a dialog open over this one.
    const ToneTables tables = tables_;
    LogMean mean = logMean_;
    std::atomic<int> percent{0};
    vm::platform::runBesideUi(
        [&] {
            std::vector<uint8_t> result;
            const RunOutcome outcome =
                runFullSize(src, tables, job, mean, result, [&percent](int p) { percent = p; });
            vm::platform::onUiThread([&] {
                logMean_ = mean;
                runInProgress_ = false;
                busy.reset();
                if (runGivenUp_) {
                    ProgressBar1->setEnabled(false);
                    ProgressBar1->hide();
                    Annul = true;
                    closedByButton_ = true;
                    finishClose();
                    Unload();
                    return;
                }
                if (!outcome.ok()) {
                    fullSizeFailed(outcome.code, globalTone);
                    return;
                }
                ResImage = std::move(result);
                ProgressBar1->setEnabled(false);
                ProgressBar1->hide();
                closedByButton_ = true;
                finishClose();
                Unload();
                if (takeResult) takeResult();
            });
        },
        [&] { ProgressBar1->setValue(percent); });
}

void frmTM::giveUpWork() {
    // The engine has no step to stop at: the run ends as it would.
    if (runInProgress_) runGivenUp_ = true;
}

void frmTM::fullSizeFailed(int32_t code, bool globalTone) {
    ProgressBar1->setEnabled(false);
    ProgressBar1->hide();
    btnCancel->setEnabled(true);
    if (globalTone && code == kMemory)
        plainBox(this, QStringLiteral("Insufficient memory - tone mapping could not proceed"));
    else if (code == kMemory)
        errorBox(this, kLocalDetailMemoryText);
    else
        errorBox(this, QStringLiteral("Error found. Tone Mapping can not proceed ."));
}
