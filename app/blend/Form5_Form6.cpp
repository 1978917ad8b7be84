// The two modeless Exposure Blend windows: what differs between them is the
// kernel, the number of sources and their texts.
#include <QLabel>

#include "Form5.h"
#include "Form6.h"
#include "Velumetric25Lib.h"
#include "platform/message_box.h"

namespace {

// The processing widths of the two windows, passed in their Method values.
constexpr int kTwoImagesProcessingWidthTwips = 4450;
constexpr int kAutomaticProcessingWidthTwips = 4200;

}  // namespace

Form5::Form5(QWidget* parent)
    : BlendDialogWindow(
          QStringLiteral("Form5"), SaveDepths::EightAndSixteen, Display{true, true, 1.0, 1.0},
          Method{QStringLiteral("Lichter & Schatten - 2 Bilder"),
                 QStringLiteral("Lichter & Schatten - 2 Bilder"), 2, kTwoImagesProcessingWidthTwips,
                 QStringLiteral("Für Bilder die nicht mit einem stabilen Stativ aufgenommen wurden")},
          parent) {
    avancement[0]->setText(QStringLiteral("Combining with EB Details - 2 images..."));
}

// Two or fewer sources pass unchanged. With more, an OK/Cancel box explains that only the first
// two are used. Cancel refuses the run; OK lowers count to 2, so with four open images only the
// first two are blended.
bool Form5::acceptSourceCount(int32_t& count) {
    if (count <= 2) return true;
    using namespace vm::platform;
    const MsgAnswer answer = messageBox(
        QStringLiteral(
            "Mit dieser Methode werden genau zwei Bilder kombiniert. Lichter & Schatten wird auf die "
            "ersten beiden der geöffnenten Bilder angwendet."),
        QStringLiteral("Information"), MsgIcon::None, MsgButtons::OkCancel, this);
    if (answer == MsgAnswer::Cancel) return false;
    count = 2;
    return true;
}

int32_t Form5::blend(int32_t, int32_t width, int32_t height, vm::blend::StackBytes& stack,
                     std::vector<uint8_t>& result) {
    // The count is ignored because hs2im takes exactly two images; its return value becomes
    // blend's result.
    return hs2im(width, height, rowStride, bps, spp, stack.data(), result.data());
}

Form6::Form6(QWidget* parent)
    : BlendDialogWindow(QStringLiteral("Form6"), SaveDepths::EightOnly, Display{true, false, 1.0, 1.0},
                        Method{QStringLiteral("Lichter & Schatten - automatisch"),
                               QStringLiteral("Verrechnung mit L&S - automatisch ..."), 1 << 30,
                               kAutomaticProcessingWidthTwips,
                               QStringLiteral("Für Belichtungen ohne Einsatz eines Stativs")},
                        parent) {
    avancement[0]->setText(QStringLiteral("Kombination..."));
}

int32_t Form6::blend(int32_t count, int32_t width, int32_t height, vm::blend::StackBytes& stack,
                     std::vector<uint8_t>& result) {
    // hsauto's return value is not used here, so blend always returns 0.
    hsauto(count, width, height, rowStride, bps, spp, stack.data(), result.data());
    return 0;  // the automatic blend reports no failure
}
