/*
 * Runs the automatic alignment dialog. The constructor lays out the controls in twips, Form_Load
 * resets the state for each showing along with the tooltips, and OK runs run under a busy cursor
 * before unloading the dialog. run surveys the source windows and takes as reference the one that
 * mid_im picks from their mean brightness. In one background job it then copies each other source,
 * searches its shift (or shift and rotation), resamples it and hands the result to its window on
 * the UI thread. Every touch of a window or widget inside the job goes through onUiThread, and
 * windows are held by QPointer so that one closed meanwhile is skipped.
 */
#include "frmAutoAlign.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <atomic>
#include <memory>

#include "Velumetric25Lib.h"
#include "alignment_search.h"
#include "documents/Form1.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "source_windows.h"

// Every rectangle is given in twips and converted by placed. Label3 and Frame2 share one rectangle
// and form the panel behind the two options.
frmAutoAlign::frmAutoAlign(QWidget* parent) : AlignmentDialog(QStringLiteral("frmAutoAlign"), parent) {
    setWindowTitle(QStringLiteral("Ausrichtung"));
    using vm::platform::twipsToPixels;
    setFixedSize(twipsToPixels(6480), twipsToPixels(3300));
    Label3 = placed(new QLabel, "Label3", 120, 120, 6240, 1455);
    Label3->setAutoFillBackground(true);
    Frame2 = placed(new QFrame, "Frame2", 120, 120, 6240, 1455);
    Frame2->setFrameShape(QFrame::StyledPanel);
    Label1 = placed(new QLabel(QStringLiteral("   Korrektur:")), "Label1", 240, 240, 1800, 300);
    optTrans = placed(new QRadioButton(QStringLiteral("Verschieben (Horizontaler && vertikaler Versatz)")),
                      "optTrans", 480, 600, 5700, 300);
    optRot =
        placed(new QRadioButton(QStringLiteral("Verschieben UND Drehen")), "optRot", 480, 1020, 5700, 300);
    // lblFond is the lower panel behind the reference and source names. Form_Load hides it, and
    // run shows it only once the survey has passed.
    lblFond = placed(new QLabel, "lblFond", 120, 1680, 6240, 1500);
    lblFond->setAutoFillBackground(true);
    lblRef = placed(new QLabel(QStringLiteral("nach: ")), "lblRef", 240, 1800, 1200, 300);
    txtRefImage = placed(new QLineEdit, "txtRefImage", 1440, 1800, 4800, 300);
    txtRefImage->setReadOnly(true);
    lblSrc = placed(new QLabel(QStringLiteral("Ausrichten: ")), "lblSrc", 240, 2220, 1200, 300);
    txtSrcImage = placed(new QLineEdit, "txtSrcImage", 1440, 2220, 4800, 300);
    txtSrcImage->setReadOnly(true);
    ProgressBar1 = placed(new QProgressBar, "ProgressBar1", 240, 2700, 6000, 300);
    ProgressBar1->setTextVisible(false);
    btnOK = placed(new QPushButton(QStringLiteral("OK")), "btnOK", 3720, 2700, 1200, 400);
    btnCancel = placed(new QPushButton(QStringLiteral("Abbrechen")), "btnCancel", 5040, 2700, 1200, 400);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &frmAutoAlign::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmAutoAlign::btnCancel_Click);
}

// Clears Annul, aligned_ and running_ so a reused dialog carries nothing from an earlier run. It
// also shows both buttons again, because btnOK_Click hides and disables them.
void frmAutoAlign::Form_Load() {
    Annul = false;
    aligned_ = false;
    running_ = false;
    for (QWidget* w : {static_cast<QWidget*>(lblRef), static_cast<QWidget*>(lblSrc),
                       static_cast<QWidget*>(txtRefImage), static_cast<QWidget*>(txtSrcImage),
                       static_cast<QWidget*>(lblFond), static_cast<QWidget*>(ProgressBar1)})
        w->hide();
    for (QPushButton* b : {btnOK, btnCancel}) {
        b->setEnabled(true);
        b->show();
    }
    optTrans->setChecked(true);
    // This sets the progress bar's range in btnOK_Click: 10 × 15 gives a maximum of 150.
    stepsPerRestart_ = 15;
    // The tooltip is built only on the first load, so later loads do not add the two tools a
    // second time.
    if (!tooltip_) {
        tooltip_ = std::make_unique<cTooltip>();
        tooltip_->Create(this);
        tooltip_->setMaxTipWidth(240);
        tooltip_->setDelayTime(2, 20000);
        tooltip_->AddTool(optTrans);
        tooltip_->AddTool(optRot);
        tooltip_->setToolText(
            optTrans, QStringLiteral("Korrekturen von Verschiebungen funktionieren bei verschobenem Stativ "
                                     "und können auch bei Scans oder Aufnahmen aus der Hand helfen."));
        tooltip_->setToolText(
            optRot,
            QStringLiteral("Korrekturen von Drehungen sind oft notwendig für Scans oder Aufnahmen aus der "
                           "Hand. Die Berechnung dauert länger als wenn nur Verschiebungen korrigiert "
                           "werden sollen."));
    }
}

// running_ makes a second click during a run return at once. Both buttons are hidden and disabled
// until the dialog ends.
void frmAutoAlign::btnOK_Click() {
    if (running_) return;
    running_ = true;
    givenUp_ = false;
    ProgressBar1->setMaximum(10 * stepsPerRestart_);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    for (QPushButton* b : {btnCancel, btnOK}) {
        b->setEnabled(false);
        b->hide();
    }
    {
        vm::platform::BusyCursor busy;
        run();
    }
    running_ = false;
    // A stop requested during the search ends through endGivenUpRun instead of unloading. Any
    // other outcome unloads, including a refused survey or fewer than two sources.
    if (givenUp_) return endGivenUpRun();
    Form_Unload();
    Unload();
}

void frmAutoAlign::run() {
    using namespace vm::align;
    // Every source must match the one before it.
    const SourceSurvey survey = surveySources();
    // The refusal is the text of the first neighbouring pair that differs in size, depth or
    // channels. It is shown, and no window is touched.
    if (!survey.refusal.isEmpty()) {
        informationBox(this, survey.refusal);
        return;
    }
    const QList<Form1*>& sources = survey.windows;
    // With a single source there is nothing to align, and run returns without a message.
    if (sources.size() < 2) return;
    const int32_t bits = sources[0]->bps;
    // survey.means is in the same order as sources, so the index mid_im returns indexes sources
    // directly.
    const int reference = mid_im(int32_t(sources.size()), survey.means.data());
    const QPointer<Form1> ref = sources[reference];
    titreRef = Module2::CaptionBase(ref->windowTitle());
    // These are read from the reference only. The survey has already made every source match it in
    // width, height, depth and samples per pixel.
    const int32_t width = ref->iMax, height = ref->jMax, stride = ref->rowStride, spp = ref->spp;

    lblRef->show();
    lblSrc->show();
    lblFond->show();
    txtRefImage->setText(titreRef);
    txtRefImage->show();
    txtSrcImage->show();

    // The two options are radio buttons, so rotation is used only when optRot is the checked one.
    const bool rotate = !optTrans->isChecked() && optRot->isChecked();
    const SearchKind kind = rotate ? SearchKind::ShiftRotate : SearchKind::Shift;
    QStringList notAligned;
    // progress is atomic because the search hooks write it inside the job while the UI-side
    // callables read it.
    std::atomic<int32_t> progress{0};
    // windows is parallel to sources by index, so the skip at index reference lines up in both
    // lists.
    QList<QPointer<Form1>> windows;
    for (Form1* w : sources) windows << w;
    // Every copy, search and resampling is one job, which hands each image
    // to its window as it is made: a dialog or a message the user opens
    // meanwhile holds none of them.
    vm::platform::runBesideUi(
        [&] {
            using vm::platform::onUiThread;
            // If the reference window is gone or its image changed size while it was copied, the
            // job ends and nothing is aligned.
            const ImageCopy refImage = copyBesideWindows(ref);
            if (refImage.empty()) return;
            const ImageView refView{refImage.data(), width, height, stride, spp};
            // The reference's levels are made once, by the first search, for all.
            std::shared_ptr<const ReferenceLevels> referenceLevelsOnce;
            for (int i = 0; i < sources.size(); ++i) {
                if (i == reference) continue;
                const QPointer<Form1>& window = windows[i];
                ImageView view{};
                bool gone = false;
                // This is checked between images. Within a search, the stopRequested hook reads
                // the same flag.
                if (givenUp_) break;
                // The window's fields are read only on the UI thread. view gets its sizes here and
                // its pixels only after the copy, and progress restarts at 0 for each image.
                onUiThread([&] {
                    gone = !window;
                    if (gone) return;
                    txtSrcImage->setText(Module2::CaptionBase(window->windowTitle()));
                    view = {nullptr, window->iMax, window->jMax, window->rowStride, window->spp};
                    progress = 0;
                });
                if (gone) continue;
                const ImageCopy source = copyBesideWindows(window);
                // An empty copy means the window closed or its image changed size during copying,
                // so that source is skipped without being listed.
                if (source.empty()) continue;
                view.pixels = source.data();
                // Both sides use the reference's bits, which is sound because all sources share
                // bps.
                const AlignmentPair pair{bits, refView, view};
                SearchHooks hooks;
                hooks.progress = [&progress](int32_t v) { progress = v; };
                hooks.stopRequested = [this] { return givenUp_.load(); };
                if (!referenceLevelsOnce) referenceLevelsOnce = referenceLevels(refView, bits);
                const SearchOutcome found = rotate ? AlignShiftRotate(pair, hooks, referenceLevelsOnce.get())
                                                   : AlignShift(pair, hooks, referenceLevelsOnce.get());
                std::vector<uint8_t> aligned;
                // aligned stays empty when nothing was found, and nothing is resampled.
                if (found.found) aligned = resampleSource(pair, kind, found.params);
                onUiThread([&] {
                    ProgressBar1->setValue(progress);
                    // A window closed during its search, or a run that was stopped, drops the
                    // result without listing the image as not aligned.
                    if (!window || givenUp_) return;
                    // No image is made when not even the start could be
                    // compared; the window keeps its own pixels.
                    if (!found.found) {
                        notAligned << Module2::CaptionBase(window->windowTitle());
                        return;
                    }
                    // The image goes to its window whole, not copied:
                    // AlignedImage names the last one made, which its window
                    // now holds.
                    aligned_ = true;
                    storeAligned(*window, std::move(aligned), kAlignedAutomatically);
                    AlignedImage.clear();
                });
            }
        },
        [&] { ProgressBar1->setValue(progress); });
    // The failures are shown in one box after the job ends, and not at all when the run was
    // stopped.
    if (!notAligned.isEmpty() && !givenUp_)
        informationBox(this, QStringLiteral("Diese Bilder konnten nicht ausgerichtet werden:") + kCrLf +
                                 notAligned.join(kCrLf));
}
