// The two intensive run windows: the weak one weighs every image per pixel
// with form3l on a luminance map, the strong one writes whole rows with
// normal3 from a per-channel work copy. Both maps are bordered by the
// radius with zeros and hold distances from mid-grey.
#include <QLabel>
#include <cmath>
#include <cstdlib>

#include "Form11.h"
#include "Form3.h"
#include "Velumetric25Lib.h"
#include "blend_sources.h"

using namespace vm::blend;

namespace {

constexpr int32_t kRingStep = 5;

// The sample offsets of the three channels (all 0 for grey images).
struct Channels {
    int32_t c1, c2;
};
Channels channelsOf(int16_t spp) {
    return spp == 1 ? Channels{0, 0} : Channels{1, 2};
}

}  // namespace

Form3::Form3(QWidget* parent)
    : IntensiveRunWindow(QStringLiteral("Form3"), Display{false, true, 1.25, 1.25},
                         Method{QStringLiteral("Lichter & Schatten - intensiv (schwach)"),
                                QStringLiteral("Combining with EB Details - Light ..."),
                                QStringLiteral("Combining with EB- Light ..."), false},
                         parent) {}

void Form3::prepare(const std::vector<uint8_t>& stack, int32_t K, int32_t r) {
    const size_t gw = size_t(iMax) + 2 * size_t(r), gh = size_t(jMax) + 2 * size_t(r);
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    const auto [c1, c2] = channelsOf(spp);
    map_.assign(size_t(K) * gw * gh, 0);
    for (int32_t k = 0; k < K; ++k)
        for (int32_t y = 0; y < jMax; ++y) {
            const uint8_t* px = stack.data() + size_t(k) * imageBytes + size_t(y) * iMax * spp;
            int16_t* out = map_.data() + (size_t(k) * gh + size_t(y) + r) * gw + r;
            for (int32_t x = 0; x < iMax; ++x, px += spp)
                out[x] = int16_t(std::abs(px[0] - 128) + std::abs(px[c1] - 128) + std::abs(px[c2] - 128));
        }
}

void Form3::blendRow(int32_t y, const std::vector<uint8_t>& stack, int32_t K, int32_t r,
                     std::vector<uint8_t>& result) const {
    const int32_t gw = iMax + 2 * r, gh = jMax + 2 * r;
    const size_t imageBytes = packedImageBytes(iMax, jMax, spp, 8);
    const auto [c1, c2] = channelsOf(spp);
    const int32_t offsets[3] = {0, c1, c2};
    uint8_t* row = result.data() + size_t(y) * rowStride;
    for (int32_t x = 0; x < iMax; ++x) {
        double s[3] = {0, 0, 0};
        double W = 0;
        for (int32_t k = 0; k < K; ++k) {
            const double w = form3l(kRingStep, r, k * gw * gh, gw, x + r, y + r, map_.data());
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
    normal3(kRingStep, r, K, iMax, jMax, rowStride, spp, y, work_.data(), stack.data(), result.data());
}
