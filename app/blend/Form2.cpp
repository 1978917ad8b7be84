/*
 * Computes the Average blend while the window loads. The open source images are collected and
 * checked first: with none the window closes itself, and a bit-depth or sample-count mismatch
 * shows a message and leaves the window open without a result. The stack building and the call to
 * moyenne run inside runWork. Each status update and message from that work is posted back through
 * onUiThread. Running out of memory while stacking or allocating shows the memory message, and the
 * result reaches handOver only if the run was not given up.
 */
#include "Form2.h"

#include <QLabel>
#include <new>

#include "Velumetric25Lib.h"
#include "blend_sources.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"

using namespace vm::blend;

namespace {

constexpr int kWidthTwips = 4200;
constexpr int kHeightTwips = 1700;

}  // namespace

Form2::Form2(QWidget* parent)
    : BlendWindow(QStringLiteral("Form2"), SaveDepths::EightAndSixteen, Display{true, false, 1.0, 1.0},
                  parent) {
    avancement[0]->setText(QStringLiteral("Combining with Average ..."));
    setWindowTitle(QStringLiteral("Mittelwert"));
}

void Form2::Form_Load() {
    DejaSauve = false;
    setSizeTwips(kWidthTwips, kHeightTwips);
    setWindowTitle(QStringLiteral("Mittelwert"));
    showStatus(QStringLiteral("Einlesen ..."));

    const BlendSourceSet set = CollectBlendSources();
    // Only the empty case unloads the form; the two mismatch cases below return but keep the
    // window.
    if (set.sourceCount == 0) {
        showOneImageMessage(this);
        vm::platform::unloadForm(this);
        return;
    }
    if (set.depthMismatches > 0) {
        showDepthMessage(this);
        return;
    }
    if (set.sampleMismatches > 0) {
        showSampleMessage(this);
        return;
    }
    publishDescription(set, *this);

    // Taken from the members once, before the work starts, so the work uses these fixed values.
    const int32_t K = set.sourceCount, width = iMax, height = jMax, stride = rowStride;
    const int16_t samples = spp, bits = bps;
    using vm::platform::onUiThread;
    runWork([&] {
        std::vector<uint8_t> result;
        try {
            StackBytes stack = BuildBlendStack(set, K, width, height);
            // An empty stack is answered with the source-closed message, posted to the UI thread
            // because this code runs inside the work.
            if (stack.empty()) {
                onUiThread([&] { showSourceClosedMessage(this); });
                return;
            }
            onUiThread([&] { showStatus(QStringLiteral("Verrechnung mit Mittelwert ...")); });
            // The buffer holds height rows of the padded stride at the source bit depth, as
            // ldrImageBytes sizes it for moyenne to fill.
            allocateRunBuffer(result, ldrImageBytes(stride, height, bits));
            moyenne(K, width, height, stride, samples, bits, stack.data(), result.data());
        } catch (const std::bad_alloc&) {
            onUiThread([&] {
                showStatus(QString());
                showMemoryMessage(this);
            });
            return;
        }
        onUiThread([&] {
            showStatus(QStringLiteral("Bildschirmausgabe"));
            showStatus(QString());
            // A run given up meanwhile drops its result instead of handing it to the window.
            if (!runGivenUp()) handOver(std::move(result));
        });
    });
}
