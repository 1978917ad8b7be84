// The two intensive run windows: the weak one weighs every image per pixel
// with form3l's weight of the ring sums of a luminance map, the strong one
// writes whole rows as normal3 does from the ring sums of every channel.
// Both sum distances from mid-grey, with nothing around the image. The ring
// sums of whole images are built first, strip by strip on all cores, so a
// row costs the same whatever the radius; where those sums would not be
// exact, the rows call the kernels on maps bordered by the radius with zeros.
// Either is built one strip or image per step, so the run can show its
// progress and stop meanwhile.
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Form11.h"
#include "Form3.h"
#include "Velumetric25Lib.h"
#include "blend_sources.h"
#include "vm_ring_sums.h"

using namespace vm::blend;

namespace {

constexpr int32_t kRingStep = 5;

}  // namespace

Form3::Form3(QWidget* parent)
    : IntensiveRunWindow(QStringLiteral("Form3"), Display{false, true, 1.25, 1.25},
                         Method{QStringLiteral("Lichter & Schatten - intensiv (schwach)"),
                                QStringLiteral("Combining with EB Details - Light ..."),
                                QStringLiteral("Combining with EB- Light ...")},
                         parent) {}

int32_t Form3::prepare(const StackBytes&, int32_t K, int32_t r) {
    const vm::Rings rings = vm::imageRings(r, kRingStep, iMax, jMax);
    if (vm::weakSumsExact(rings)) {
        sums_.reset(new uint32_t[size_t(K) * iMax * jMax]);  // the steps write every value
        return strips_.plan(iMax, jMax, rings, K);
    }
    map_.assign(size_t(K) * (size_t(iMax) + 2 * size_t(r)) * (size_t(jMax) + 2 * size_t(r)), 0);
    return K;
}

void Form3::prepareStep(int32_t step, int32_t worker, const StackBytes& stack, int32_t, int32_t r) {
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    if (sums_) {
        strips_.step(step, worker, [&](vm::RingSummer& summer, uint32_t*, int32_t k, int32_t y0, int32_t y1) {
            vm::weakSumRows(summer, stack.data() + size_t(k) * imageBytes, 1, iMax, jMax, spp, y0, y1,
                            sums_.get() + size_t(k) * iMax * jMax);
        });
        return;
    }
    // Image `step`, bordered by the radius with zeros.
    const size_t gw = size_t(iMax) + 2 * size_t(r), gh = size_t(jMax) + 2 * size_t(r);
    const vm::ChannelSlots slot = vm::firstThreeSlots(spp);
    const size_t k = size_t(step);
    for (int32_t y = 0; y < jMax; ++y) {
        const uint8_t* px = stack.data() + k * imageBytes + size_t(y) * iMax * spp;
        int16_t* out = map_.data() + (k * gh + size_t(y) + r) * gw + r;
        for (int32_t x = 0; x < iMax; ++x, px += spp)
            out[x] = int16_t(std::abs(px[slot[0]] - 128) + std::abs(px[slot[1]] - 128) +
                             std::abs(px[slot[2]] - 128));
    }
}

void Form3::blendRow(int32_t y, const StackBytes& stack, int32_t K, int32_t r,
                     std::vector<uint8_t>& result) const {
    const int32_t gw = iMax + 2 * r, gh = jMax + 2 * r;
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    const vm::ChannelSlots offsets = vm::firstThreeSlots(spp);
    uint8_t* row = result.data() + size_t(y) * rowStride;
    for (int32_t x = 0; x < iMax; ++x) {
        double s[3] = {0, 0, 0};
        double W = 0;
        for (int32_t k = 0; k < K; ++k) {
            const double w = !sums_ ? form3l(kRingStep, r, k * gw * gh, gw, x + r, y + r, map_.data())
                                    : vm::weakWeight(sums_[(size_t(k) * jMax + y) * iMax + x]);
            const uint8_t* px = stack.data() + size_t(k) * imageBytes + (size_t(y) * iMax + x) * spp;
            for (int o = 0; o < 3; ++o) s[o] += w * px[offsets[o]];
            W += w;
        }
        for (int o = 0; o < 3; ++o) row[size_t(x) * spp + offsets[o]] = uint8_t(std::floor(s[o] / W));
    }
}

Form11::Form11(QWidget* parent)
    : IntensiveRunWindow(QStringLiteral("Form11"), Display{true, true, 1.25, 1.25},
                         Method{QStringLiteral("Lichter & Schatten - intensiv (verstärkt)"),
                                QStringLiteral("Combining with EB Details - Enhanced ..."),
                                QStringLiteral("Combining with EB - Enhanced ...")},
                         parent) {}

int32_t Form11::prepare(const StackBytes&, int32_t K, int32_t r) {
    const vm::Rings rings = vm::imageRings(r, kRingStep, iMax, jMax);
    if (vm::strongSumsExact(rings, 128)) {
        weights_.reset(new float[size_t(K) * iMax * jMax]);  // the steps write every value
        return strips_.plan(iMax, jMax, rings, K);
    }
    work_.assign(size_t(K) * (size_t(iMax) + 2 * size_t(r)) * (size_t(jMax) + 2 * size_t(r)) * spp, 0);
    return K;
}

void Form11::prepareStep(int32_t step, int32_t worker, const StackBytes& stack, int32_t, int32_t r) {
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    if (weights_) {
        strips_.step(step, worker,
                     [&](vm::RingSummer& summer, uint32_t* totals, int32_t k, int32_t y0, int32_t y1) {
                         vm::strongWeightRows(summer, stack.data() + size_t(k) * imageBytes, 1, iMax, jMax,
                                              spp, y0, y1, totals, weights_.get() + size_t(k) * iMax * jMax);
                     });
        return;
    }
    // Image `step`, bordered by the radius with zeros.
    const size_t gw = size_t(iMax) + 2 * size_t(r), gh = size_t(jMax) + 2 * size_t(r);
    const size_t rowBytes = size_t(iMax) * spp;
    const size_t k = size_t(step);
    for (int32_t y = 0; y < jMax; ++y) {
        const uint8_t* in = stack.data() + k * imageBytes + size_t(y) * rowBytes;
        uint8_t* out = work_.data() + ((k * gh + size_t(y) + r) * gw + r) * spp;
        for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(std::abs(in[i] - 128));
    }
}

void Form11::blendRow(int32_t y, const StackBytes& stack, int32_t K, int32_t r,
                      std::vector<uint8_t>& result) const {
    if (weights_)
        vm::strongRow(weights_.get(), stack.data(), K, iMax, jMax, spp, rowStride, y, result.data());
    else
        normal3(kRingStep, r, K, iMax, jMax, rowStride, spp, y, work_.data(), stack.data(), result.data());
}
