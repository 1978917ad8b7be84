/*
 * Runs the full-size adjustable Exposure Blend from the parameters a Form9 dialog leaves.
 * Form_Load copies the size, sample layout, resolution, ICC profile and EXIF from the dialog into
 * this window and computes the padded row stride. blendAndShow is then given the sources, their
 * count, the alignment choice and a kernel lambda. The lambda calls gqv16 on 16-bit stacks and
 * gqv2 otherwise, with the dialog's sigma and radius.
 */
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
    // Picture1 is hidden from construction on.
    Picture1->hide();
}

void Form8::Form_Load(Form9& parameters) {
    const int32_t K = parameters.Kmax;
    // These are the dialog's sizes from before any alignment of its preview copy, not its current
    // iMax and jMax.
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
    // Output rows use the padded stride, which the kernels below receive as rowStride.
    rowStride = Module2::PaddedStride(spp, width);
    const float sigma = parameters.sigma;
    const int32_t rayon = parameters.rayon;
    DejaSauve = false;
    AnnulForm8 = false;
    setSizeTwips(kWidthTwips, kHeightTwips);
    showStatus(QStringLiteral("Einlesen ..."));

    blendAndShow(parameters.sources, K, parameters.needAlign,
                 QStringLiteral("Verrechnung mit L&S - einstellbar ..."), QString(),
                 [this, sigma, rayon](int32_t count, int32_t w, int32_t h, vm::blend::StackBytes& stack,
                                      std::vector<uint8_t>& result) {
                     // The lambda reads bps and rowStride from the window each time it is called.
                     // For 16-bit input the byte stack is read as uint16_t samples.
                     return bps == 16 ? gqv16(16, sigma, rayon, count, w, h, rowStride, spp,
                                              reinterpret_cast<const uint16_t*>(stack.data()), result.data())
                                      : gqv2(sigma, rayon, count, w, h, rowStride, spp, stack.data(),
                                             result.data());
                 });
}
