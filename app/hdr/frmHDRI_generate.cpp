// The HDR window's merge of a bracket: the window hands its merge inputs to
// the merge driver, lends itself for the status texts, and takes the merged
// image into its members. Built with the HDR generation so that the image
// documents do not depend on it.
#include <QLabel>
#include <QMdiSubWindow>

#include "bracket_files.h"
#include "documents/frmHDRI.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "frame/notice_boxes.h"
#include "merge_driver.h"
#include "platform/background_jobs.h"
#include "platform/screen.h"

void frmHDRI::GenerateHDR(vm::hdr::MergePreparation* prepared) {
    // The window as the merge driver sees it.
    class Window : public vm::hdr::MergeWindow {
    public:
        explicit Window(frmHDRI& w) : w_(w) {}
        void showForMerge() override {
            w_.DejaSauve = false;
            // The window at its designed size from the start, so that the
            // status of the whole merge is readable.
            using vm::platform::twipsToPixels;
            const QSize designed(twipsToPixels(4200), twipsToPixels(1700));
            if (auto* frame = qobject_cast<QMdiSubWindow*>(w_.parentWidget())) {
                frame->showNormal();
                frame->resize(frame->size().expandedTo(designed));
            } else {
                w_.showNormal();
                w_.resize(w_.size().expandedTo(designed));
            }
            w_.avancement[0]->show();
        }
        void setStatus(const QString& text) override { w_.showStatus(text); }
        void setCaption(const QString& caption) override { w_.setWindowTitle(caption); }
        void closeAfterFailure() override { w_.closeAfterFailure(); }
        QWidget* boxOwner() override { return &w_; }
        bool closedDuringMerge() const override { return w_.closed_; }

    private:
        frmHDRI& w_;
    };

    vm::hdr::MergeInputs in;
    in.iMax = iMax;
    in.jMax = jMax;
    in.Kmax = Kmax;
    in.spp = spp;
    in.bps = bps;
    in.loadFromFile = loadFromFile;
    in.pInputPaths = std::move(pInputPaths);
    in.pInputExif = std::move(pInputExif);
    in.curveType = curveType;
    in.needAlign = needAlign;
    in.needGhostRemvoval = needGhostRemvoval;
    in.ghostSelectionType = ghostSelectionType;
    in.valTemperature = valTemperature;
    in.valCC = valCC;
    vm::hdr::copyGreyPoint(*this, in);
    in.iccLength = iccLength;
    in.iccProfile = iccProfile;

    Window window(*this);
    // Named as the merged image from its first showing: whatever names the
    // window meanwhile (Close All's note) names it as it stays.
    setWindowTitle(vm::hdr::BracketName(in, prepared));
    // Until this call ends (the image is drawn and nothing here uses the
    // window any more), closing the window gives the merge up.
    merging_ = true;
    struct MergeEnds {
        bool& merging;
        ~MergeEnds() { merging = false; }
    } mergeEnds{merging_};
    // The merge, the taking over and the drawing are one job: the image
    // appears even while the user has a dialog open. A window given up is
    // deleted only once this call has ended.
    bool discard = false;
    vm::platform::runBesideUi([&] {
        try {
            vm::hdr::MergeOutcome out = vm::hdr::GenerateHDR(in, window, prepared);
            QSize shown;
            vm::platform::onUiThread([&] {
                pInputPaths.clear();
                pInputExif.clear();
                if (!out.succeeded) {
                    discard = true;
                    return;
                }
                shown = Module2::FittedSize(out.iMax, out.jMax, Module2::FitBox());
            });
            if (!out.succeeded) return;
            // The full-size rendering beside the window too, into the job's
            // own buffers: the window gets the image and its picture
            // together, whole, and nothing here writes them afterwards. The
            // merge made the buffer ready (a closed window's rendering, if kept).
            std::vector<uint8_t> picture = std::move(out.picture);
            const bool rendered =
                renderRGBE(out.pDecompData, out.iMax, out.jMax, out.PixelStats[VM_STATS_MEAN], 1.0f, picture);
            vm::platform::onUiThread([&] {
                if (closed_) {
                    discard = true;
                    return;
                }
                iccLength = in.iccLength;  // a RAW bracket carries the profile of its colour space
                iccProfile = std::move(in.iccProfile);

                iMax = wImage = out.iMax;
                jMax = hImage = out.jMax;
                pDecompData = std::move(out.pDecompData);
                pixMin = out.PixelStats[VM_STATS_MIN];
                pixMax = out.PixelStats[VM_STATS_MAX];
                pixMoy = out.PixelStats[VM_STATS_MEAN];
                pHisto32 = std::move(out.pHisto32);
                colorMatrix.assign(2, 0.0f);
                ResImage = std::move(picture);
                spp = out.spp;
                rowStride = out.rowStride;
                exposureLevel = out.exposureLevel;
                InitFormHDRI();
                if (!showRendering(rendered, 1.0f, shown)) {
                    discard = true;
                    return;
                }
                // The image is made: from here on closing asks to save it.
                DejaSauve = false;
                isResult = 2;
                showStatus(QString());  // hides the status box and lets the window repaint
            });
        } catch (...) {
            // Taking the image in or drawing it failed (a full memory): the
            // window must not stay open without its image.
            vm::platform::onUiThread([&] {
                errorBox(this, QStringLiteral("Error found on Generate HDR function."),
                         QStringLiteral("Velumetric Error"));
                closeAfterFailure();
                discard = true;
            });
        }
    });
    if (discard) discardLater();
}
