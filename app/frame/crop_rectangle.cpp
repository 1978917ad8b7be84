/*
 * Class2 keeps the rubber band's two corners in display pixels and shows it by inverting its
 * outline on a RubberBandSurface; a second inversion of the same outline erases it, and drawn_
 * records whether one is on the present picture. Crop_iMax, Crop_jMax, originX and originY divide
 * the corners by the zoom to get image pixels. Recadre and hdrRecadre build a zeroed buffer of the
 * new size and copy into it only the part of the marked area that lies inside the source, so any
 * overhang stays black.
 */
#include "crop_rectangle.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <new>

#include "Velumetric25Lib.h"
#include "helpers.h"
#include "large_buffers.h"
#include "notice_boxes.h"
#include "program_settings.h"

namespace {

void cropFailed() {
    errorBox(nullptr, QStringLiteral("Fehler gefunden beim Beschneiden."));
}

// A black buffer of `bytes` for the part: its pages are first touched on
// all cores, since at camera size the system's first touch of fresh memory
// would cost the window's thread several times the copy itself.
std::vector<uint8_t> blackPart(size_t bytes) {
    std::vector<uint8_t> result;
    vm::sizeImageBuffer(result, bytes);
    return result;
}

}  // namespace

void Class2::CropInitialize() {
    OrigX = OrigY = FinX = FinY = 0;
    drawn_ = false;
}

// Clamps the stored corners in place, which is why this is not const while Crop_jMax is. With
// OrigX 10, FinX 211 and zoom 0.5, the result is |20 - 422| = 402.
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
    // The old outline is inverted again before FinX and FinY change. After they change, the
    // inversion would hit a different outline and leave the old one on screen.
    EffaceRect(imhDC);
    FinX = Module2::RoundEven(X);
    FinY = Module2::RoundEven(Y);
    draw(imhDC);
    drawn_ = true;
}

void Class2::EffaceRect(RubberBandSurface* imhDC) {
    // Inverting when nothing is drawn, for example after pictureReplaced, would draw the rectangle
    // instead of erasing it.
    if (drawn_) draw(imhDC);
    drawn_ = false;
}

int32_t Class2::originX(float zoom) const {
    // The smaller corner is taken, so dragging up or left gives the same origin as dragging down
    // or right.
    return Module2::RoundEven(std::min(OrigX, FinX) / static_cast<double>(zoom));
}

int32_t Class2::originY(float zoom) const {
    return Module2::RoundEven(std::min(OrigY, FinY) / static_cast<double>(zoom));
}

std::vector<uint8_t> Class2::Recadre(const std::vector<uint8_t>& ptrImage, int32_t bps, int32_t iMax,
                                     int32_t jMax, int32_t rowStride, int32_t spp, int32_t iMaxNew,
                                     int32_t jMaxNew, int32_t rowStrideNew, float valZoom) const {
    const int32_t n = bps / 8;
    // The source must hold jMax rows of rowStride samples of n bytes each. The new rows must be
    // wide enough for iMaxNew pixels of spp samples.
    const bool valid = valZoom > 0 && (n == 1 || n == 2) && iMaxNew > 0 && jMaxNew > 0 &&
                       rowStrideNew >= iMaxNew * spp && rowStride >= iMax * spp &&
                       ptrImage.size() >= size_t(n) * size_t(rowStride) * size_t(std::max(jMax, 0));
    if (!valid) {
        cropFailed();
        return {};
    }
    try {
        std::vector<uint8_t> result = blackPart(size_t(n) * size_t(rowStrideNew) * size_t(jMaxNew));
        const int32_t x0 = std::max(originX(valZoom), 0);
        const int32_t y0 = std::max(originY(valZoom), 0);
        // The copy is cut at the image's edge. With iMax 1000, x0 900 and iMaxNew 200, w is 100
        // and the last 100 columns stay black.
        const int32_t w = std::min(iMax - x0, iMaxNew);
        const int32_t h = std::min(jMax - y0, jMaxNew);
        if (w > 0 && h > 0)
            crop_ldr(bps, rowStride, w, h, rowStrideNew, spp, x0, y0, ptrImage.data(), result.data());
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
        std::vector<uint8_t> result = blackPart(size_t(iMaxNew) * size_t(jMaxNew) * 4);
        const int32_t x0 = std::max(originX(valZoom), 0);
        const int32_t y0 = std::max(originY(valZoom), 0);
        const int32_t w = std::min(iMax - x0, iMaxNew);
        const int32_t h = std::min(jMax - y0, jMaxNew);
        if (w > 0 && h > 0) {
            // crop_hdr is used only when the copy fills the whole new width. Otherwise rows of
            // different widths are copied one by one below.
            if (w == iMaxNew) {
                crop_hdr(iMax, w, h, x0, y0, ptrImage.data(), result.data());
            } else {
                // Row by row into the wider result (each scanline holds four planes
                // of the row's width); the rest of each plane stays black.
                const size_t sw = size_t(iMax), ow = size_t(iMaxNew);
                for (int32_t y = 0; y < h; ++y) {
                    // Each RgbeImage row holds four planes of sw bytes. Row y0 + y starts at 4 *
                    // sw * (y0 + y), and x0 is the offset inside every plane.
                    const uint8_t* from = ptrImage.data() + 4 * sw * size_t(y0 + y) + size_t(x0);
                    uint8_t* to = result.data() + 4 * ow * size_t(y);
                    for (size_t plane = 0; plane < 4; ++plane)
                        std::copy(from + plane * sw, from + plane * sw + size_t(w), to + plane * ow);
                }
            }
        }
        return result;
    } catch (const std::bad_alloc&) {
        cropFailed();
        return {};
    }
}
