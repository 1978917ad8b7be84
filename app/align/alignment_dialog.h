#pragma once
// What the automatic and the semi-automatic alignment windows share as
// dialogs: their controls placed in twips, Annul for the command that shows
// them, the run that refuses Cancel and closing while it computes, and the
// unloading.
#include <atomic>
#include <memory>

#include "frame/tooltip.h"
#include "hdr/modal_form.h"
#include "platform/screen.h"

namespace vm::align {

class AlignmentDialog : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    bool Annul = true;  // false once an image was aligned

    void btnCancel_Click();
    bool isRunning() const { return running_; }
    // A run given up stores no further image and ends the command as Cancel does.
    void giveUpWork() override;

protected:
    using ModalForm::ModalForm;

    void Form_CloseBox() override;
    bool closeRefused() const override { return running_; }
    // Annul unless an image was aligned; the tooltips go.
    void Form_Unload();

    // w as the control `name` of this dialog at the given place, in twips.
    template <class W>
    W* placed(W* w, const char* name, int left, int top, int width, int height) {
        using vm::platform::twipsToPixels;
        w->setParent(this);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
        return w;
    }

    // Ends the command without a message once a run given up has ended.
    void endGivenUpRun();

    bool running_ = false;
    std::atomic<bool> givenUp_{false};  // of the run that goes on; read beside the window
    bool aligned_ = false;
    std::unique_ptr<cTooltip> tooltip_;
};

}  // namespace vm::align
