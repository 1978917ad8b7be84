#include "Form8.h"

#include <QLabel>
#include <new>

#include "Form9.h"
#include "Velumetric25Lib.h"
#include "blend_sources.h"
#include "frame/helpers.h"

using namespace vm::blend;

namespace {

constexpr int kWidthTwips = 4200;
constexpr int kHeightTwips = 1700;

}  // namespace

Form8::Form8(QWidget* parent)
    : BlendWindow(QStringLiteral("Form8"), SaveDepths::EightAndSixteen, Display{true, false, 1.0, 1.25},
                  parent) {
    Picture1->hide();
}

void Form8::Form_Load(Form9& parameters) {
    const int32_t K = parameters.Kmax;
    int32_t width = parameters.iMax0, height = parameters.jMax0;
    spp = parameters.spp;
    bps = parameters.bps;
    xRes = parameters.xRes;
    yRes = parameters.yRes;
    iccLength = parameters.iccLength;
    iccProfile = parameters.iccProfile;
    exif = parameters.exif;
    wImage = iMax = width;
    hImage = jMax = height;
    rowStride = Module2::PaddedStride(spp, width);
    const float sigma = parameters.sigma;
    const int32_t rayon = parameters.rayon;
    DejaSauve = false;
    AnnulForm8 = false;
    setSizeTwips(kWidthTwips, kHeightTwips);
    showStatus(QStringLiteral("Einlesen ..."));

    std::vector<uint8_t> result;
    int32_t r = 0;
    try {
        std::vector<uint8_t> stack = buildStack(parameters.sources, K, width, height);
        if (stack.empty()) {
            showStatus(QString());
            showSourceClosedMessage(this);
            return;
        }
        if (parameters.needAlign) {
            showStatus(QStringLiteral("Ausrichten ..."));
            bool aligned = false;
            runWork([&] { aligned = alignStack(K, width, height, spp, bps, stack); });
            if (aligned) {
                wImage = iMax = width;
                hImage = jMax = height;
                rowStride = Module2::PaddedStride(spp, width);
            } else {
                showAlignFailedMessage(this);
            }
        }
        showStatus(QStringLiteral("Verrechnung mit L&S - einstellbar ..."));
        const int32_t stride = rowStride;
        const int16_t samples = spp, bits = bps;
        runWork([&] {
            result.assign(ldrImageBytes(stride, height, bits), 0);
            r = bits == 16
                    ? gqv16(16, sigma, rayon, K, width, height, stride, samples,
                            reinterpret_cast<const uint16_t*>(stack.data()), result.data())
                    : gqv2(sigma, rayon, K, width, height, stride, samples, stack.data(), result.data());
            if (r >= 0) sharpenResult(result, width, height, stride, samples, bits, &stack);
            stack = {};
        });
    } catch (const std::bad_alloc&) {
        showStatus(QString());
        showMemoryMessage(this);
        return;
    }
    // A failed kernel leaves the window without a result, with its status.
    if (r < 0) return;
    handOver(std::move(result));
    showStatus(QString());
}
