#include "crop_rectangle.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <new>

#include "helpers.h"
#include "large_buffers.h"
#include "notice_boxes.h"
#include "program_settings.h"

namespace {

void cropFailed() {
    errorBox(nullptr, QStringLiteral("Fehler gefunden beim Beschneiden."));
}

// An empty buffer with room for `bytes`, filled by appending rows: nothing
// the copy writes is cleared before. Its pages are first touched on all
// cores (firstTouch): at camera size the system's first touch of fresh
// memory would cost the window's thread several times the copy itself.
std::vector<uint8_t> roomFor(size_t bytes) {
    std::vector<uint8_t> result;
    result.reserve(bytes);
    vm::firstTouch(result.data(), bytes);
    return result;
}

// Appends `copied` bytes of from, then zeros up to `total` bytes: black
// beyond the image's edge and the row's padding.
void appendRow(std::vector<uint8_t>& to, const uint8_t* from, size_t copied, size_t total) {
    to.insert(to.end(), from, from + copied);
    to.resize(to.size() + (total - copied));
}

}  // namespace

void Class2::CropInitialize() {
    OrigX = OrigY = FinX = FinY = 0;
    drawn_ = false;
}

int32_t Class2::Crop_iMax(float pValZoom) {
    OrigX = std::max(OrigX, 0);
    OrigY = std::max(OrigY, 0);
    FinX = std::max(FinX, 0);
    FinY = std::max(FinY, 0);
    const double z = pValZoom;
    return std::abs(Module2::RoundEven(OrigX / z) - Module2::RoundEven(FinX / z));
}

int32_t Class2::Crop_jMax(float pValZoom) const {
    const double z = pValZoom;
    return std::abs(Module2::RoundEven(FinY / z) - Module2::RoundEven(OrigY / z));
}

void Class2::draw(RubberBandSurface* dc) const {
    if (dc) dc->invertRectangle(OrigX, OrigY, FinX, FinY);
}

void Class2::CropMouseDown(RubberBandSurface* imhDC, float X, float Y) {
    OrigX = FinX = Module2::RoundEven(X);
    OrigY = FinY = Module2::RoundEven(Y);
    draw(imhDC);
    drawn_ = true;
}

void Class2::CropMouseMove(RubberBandSurface* imhDC, float X, float Y) {
    EffaceRect(imhDC);
    FinX = Module2::RoundEven(X);
    FinY = Module2::RoundEven(Y);
    draw(imhDC);
    drawn_ = true;
}

void Class2::EffaceRect(RubberBandSurface* imhDC) {
    if (drawn_) draw(imhDC);
    drawn_ = false;
}

int32_t Class2::originX(float zoom) const {
    return Module2::RoundEven(std::min(OrigX, FinX) / static_cast<double>(zoom));
}

int32_t Class2::originY(float zoom) const {
    return Module2::RoundEven(std::min(OrigY, FinY) / static_cast<double>(zoom));
}

std::vector<uint8_t> Class2::Recadre(const std::vector<uint8_t>& ptrImage, int32_t bps, int32_t iMax,
                                     int32_t jMax, int32_t rowStride, int32_t spp, int32_t iMaxNew,
                                     int32_t jMaxNew, int32_t rowStrideNew, float valZoom) const {
    const int32_t n = bps / 8;
    const bool valid = valZoom > 0 && (n == 1 || n == 2) && iMaxNew > 0 && jMaxNew > 0 &&
                       rowStrideNew >= iMaxNew * spp && rowStride >= iMax * spp &&
                       ptrImage.size() >= size_t(n) * size_t(rowStride) * size_t(std::max(jMax, 0));
    if (!valid) {
        cropFailed();
        return {};
    }
    try {
        const size_t rowBytes = size_t(n) * size_t(rowStrideNew);
        std::vector<uint8_t> result = roomFor(rowBytes * size_t(jMaxNew));
        const int32_t x0 = std::max(originX(valZoom), 0);
        const int32_t y0 = std::max(originY(valZoom), 0);
        const int32_t w = std::min(iMax - x0, iMaxNew);
        const int32_t h = std::min(jMax - y0, jMaxNew);
        const size_t copied = w > 0 ? size_t(n) * size_t(spp) * size_t(w) : 0;
        for (int32_t y = 0; y < jMaxNew; ++y) {
            const bool inside = y < h && copied > 0;
            const uint8_t* from = inside ? ptrImage.data() + size_t(n) * (size_t(y0 + y) * size_t(rowStride) +
                                                                          size_t(x0) * size_t(spp))
                                         : nullptr;
            appendRow(result, from, inside ? copied : 0, rowBytes);
        }
        return result;
    } catch (const std::bad_alloc&) {
        cropFailed();
        return {};
    }
}

std::vector<uint8_t> Class2::hdrRecadre(const std::vector<uint8_t>& ptrImage, int32_t iMax, int32_t jMax,
                                        int32_t iMaxNew, int32_t jMaxNew, float valZoom) const {
    const bool valid = valZoom > 0 && iMaxNew > 0 && jMaxNew > 0 && iMax >= 0 && jMax >= 0 &&
                       ptrImage.size() >= size_t(iMax) * size_t(jMax) * 4;
    if (!valid) {
        cropFailed();
        return {};
    }
    try {
        const size_t sw = size_t(iMax), ow = size_t(iMaxNew);
        std::vector<uint8_t> result = roomFor(4 * ow * size_t(jMaxNew));
        const int32_t x0 = std::max(originX(valZoom), 0);
        const int32_t y0 = std::max(originY(valZoom), 0);
        const int32_t w = std::min(iMax - x0, iMaxNew);
        const int32_t h = std::min(jMax - y0, jMaxNew);
        const size_t copied = w > 0 ? size_t(w) : 0;
        // Each scanline holds four planes of the row's width; the rest of
        // each plane, beyond the image's edge, is black.
        for (int32_t y = 0; y < jMaxNew; ++y) {
            const bool inside = y < h && copied > 0;
            const uint8_t* from = inside ? ptrImage.data() + 4 * sw * size_t(y0 + y) + size_t(x0) : nullptr;
            for (size_t plane = 0; plane < 4; ++plane)
                appendRow(result, inside ? from + plane * sw : nullptr, inside ? copied : 0, ow);
        }
        return result;
    } catch (const std::bad_alloc&) {
        cropFailed();
        return {};
    }
}
