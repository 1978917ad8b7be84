// The two intensive run windows: the weak one weighs every image per pixel
// with form3l's weight of the ring sums of a luminance map, the strong one
// writes whole rows as normal3 does from the ring sums of every channel.
// Both sum distances from mid-grey, with nothing around the image. The ring
// sums of whole images are built first, strip by strip on all cores, so a
// row costs the same whatever the radius; where those sums would not be
// exact, the rows call the kernels on maps bordered by the radius with zeros.
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Form11.h"
#include "Form3.h"
#include "Velumetric25Lib.h"
#include "background_run.h"
#include "blend_sources.h"
#include "vm_ring_sums.h"

using namespace vm::blend;

namespace {

constexpr int32_t kRingStep = 5;

// Fills a whole-image table strip by strip on the worker threads:
// rows(summer, totals, y0, y1) fills the rows [y0, y1) with a summer of the
// image's geometry and room for three strips of totals.
template <class Rows>
void byStrips(int32_t width, int32_t height, vm::Rings rings, const Rows& rows) {
    const int stripRows = vm::RingSummer::stripRowsFor(height, rings);
    const int strips = (height + stripRows - 1) / stripRows;
    onWorkerThreads(strips, [&](int32_t worker, int32_t workers) {
        vm::RingSummer summer(width, height, rings.border, rings.step, stripRows);
        std::vector<uint32_t> totals(3 * size_t(stripRows) * size_t(width));
        for (int j = worker; j < strips; j += workers)
            rows(summer, totals.data(), j * stripRows, std::min(height, (j + 1) * stripRows));
    });
}

}  // namespace

Form3::Form3(QWidget* parent)
    : IntensiveRunWindow(QStringLiteral("Form3"), Display{false, true, 1.25, 1.25},
                         Method{QStringLiteral("Lichter & Schatten - intensiv (schwach)"),
                                QStringLiteral("Combining with EB Details - Light ..."),
                                QStringLiteral("Combining with EB- Light ..."), false},
                         parent) {}

void Form3::prepare(const std::vector<uint8_t>& stack, int32_t K, int32_t r) {
    const vm::Rings rings = vm::imageRings(r, kRingStep, iMax, jMax);
    if (vm::weakSumsExact(rings)) {
        sums_.assign(size_t(K) * iMax * jMax, 0);
        byStrips(iMax, jMax, rings, [&](vm::RingSummer& summer, uint32_t*, int y0, int y1) {
            vm::weakSumRows(summer, stack.data(), K, iMax, jMax, spp, y0, y1, sums_.data());
        });
        return;
    }
    const size_t gw = size_t(iMax) + 2 * size_t(r), gh = size_t(jMax) + 2 * size_t(r);
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    const vm::ChannelSlots slot = vm::firstThreeSlots(spp);
    map_.assign(size_t(K) * gw * gh, 0);
    for (int32_t k = 0; k < K; ++k)
        for (int32_t y = 0; y < jMax; ++y) {
            const uint8_t* px = stack.data() + size_t(k) * imageBytes + size_t(y) * iMax * spp;
            int16_t* out = map_.data() + (size_t(k) * gh + size_t(y) + r) * gw + r;
            for (int32_t x = 0; x < iMax; ++x, px += spp)
                out[x] = int16_t(std::abs(px[slot[0]] - 128) + std::abs(px[slot[1]] - 128) +
                                 std::abs(px[slot[2]] - 128));
        }
}

void Form3::blendRow(int32_t y, const std::vector<uint8_t>& stack, int32_t K, int32_t r,
                     std::vector<uint8_t>& result) const {
    const int32_t gw = iMax + 2 * r, gh = jMax + 2 * r;
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    const vm::ChannelSlots offsets = vm::firstThreeSlots(spp);
    uint8_t* row = result.data() + size_t(y) * rowStride;
    for (int32_t x = 0; x < iMax; ++x) {
        double s[3] = {0, 0, 0};
        double W = 0;
        for (int32_t k = 0; k < K; ++k) {
            const double w = sums_.empty() ? form3l(kRingStep, r, k * gw * gh, gw, x + r, y + r, map_.data())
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
                                QStringLiteral("Combining with EB - Enhanced ..."), true},
                         parent) {}

void Form11::prepare(const std::vector<uint8_t>& stack, int32_t K, int32_t r) {
    const vm::Rings rings = vm::imageRings(r, kRingStep, iMax, jMax);
    if (vm::strongSumsExact(rings, 128)) {
        weights_.assign(size_t(K) * iMax * jMax, 0.0f);
        byStrips(iMax, jMax, rings, [&](vm::RingSummer& summer, uint32_t* totals, int y0, int y1) {
            vm::strongWeightRows(summer, stack.data(), K, iMax, jMax, spp, y0, y1, totals, weights_.data());
        });
        return;
    }
    const size_t gw = size_t(iMax) + 2 * size_t(r), gh = size_t(jMax) + 2 * size_t(r);
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    const size_t rowBytes = size_t(iMax) * spp;
    work_.assign(size_t(K) * gw * gh * spp, 0);
    for (int32_t k = 0; k < K; ++k)
        for (int32_t y = 0; y < jMax; ++y) {
            const uint8_t* in = stack.data() + size_t(k) * imageBytes + size_t(y) * rowBytes;
            uint8_t* out = work_.data() + ((size_t(k) * gh + size_t(y) + r) * gw + r) * spp;
            for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(std::abs(in[i] - 128));
        }
}

void Form11::blendRow(int32_t y, const std::vector<uint8_t>& stack, int32_t K, int32_t r,
                      std::vector<uint8_t>& result) const {
    if (!weights_.empty())
        vm::strongRow(weights_.data(), stack.data(), K, iMax, jMax, spp, rowStride, y, result.data());
    else
        normal3(kRingStep, r, K, iMax, jMax, rowStride, spp, y, work_.data(), stack.data(), result.data());
}
