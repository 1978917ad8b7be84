#pragma once
// A look at an HDR window before every event while a job fills it: from the
// moment the window holds an image, it holds that image's whole picture,
// and the picture stays as it was handed over. A job that hands the image
// over before its picture, or that writes the picture once the window has
// it, is seen at the next event the window's thread delivers (the window's
// own set-up sends some).
#include <QString>
#include <functional>
#include <vector>

#include "documents/frmHDRI.h"
#include "platform/testing/long_work.h"

namespace hdrtest {

class WholePictureWatch {
public:
    // window: the window to look at, or null while there is none.
    explicit WholePictureWatch(std::function<frmHDRI*()> window)
        : window_(std::move(window)), look_([this] { look(); }) {}

    // What the first look that found a fault saw; empty when none did.
    const QString& fault() const { return fault_; }
    // The picture as first seen with the image; empty when never seen.
    const std::vector<uint8_t>& handedOver() const { return handedOver_; }

private:
    void look() {
        const frmHDRI* w = window_();
        if (!fault_.isEmpty() || !w || w->pDecompData.empty()) return;
        const size_t whole = size_t(w->rowStride) * size_t(w->jMax);
        if (w->ResImage.size() != whole) {
            fault_ = QStringLiteral("the image came with a picture of %1 bytes, not %2")
                         .arg(w->ResImage.size())
                         .arg(whole);
        } else if (handedOver_.empty()) {
            handedOver_ = w->ResImage;
        } else if (w->ResImage != handedOver_) {
            fault_ = QStringLiteral("the picture changed after it was handed over");
        }
    }

    std::function<frmHDRI*()> window_;
    QString fault_;
    std::vector<uint8_t> handedOver_;
    vm::platform::testing::EveryEvent look_;
};

}  // namespace hdrtest
