#pragma once
// What an image window's picture area shows at a zoom: the window's
// full-size pixels sampled nearest-neighbour at the shown size, pixel for
// pixel as the library's zoom2 (and zoom_cm, for HDR windows) samples a
// whole image, but made only for the part that is in view, when it comes
// into view. Nothing here grows with the shown size: at camera size a few
// zoom steps would otherwise ask for gigabytes.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/background_jobs.h"

namespace modColorManagement {
class MonitorTransform;
}

class ZoomedPicture {
public:
    virtual ~ZoomedPicture() = default;

    // Working memory of a drawing, kept by its caller from one drawing to
    // the next: a part in view is drawn without a fresh block each time.
    // A part is drawn in bands of rows on the worker threads, each with a
    // band's memory of its own, small enough to stay in the processor's
    // cache and to be written again by the next band instead of touching
    // new memory.
    class Scratch {
    public:
        struct Band {
            // At least n bytes of the band's block `which`, not cleared:
            // the drawing writes each byte before reading it.
            uint8_t* bytes(int which, size_t n);
            std::vector<int32_t> rows;  // the band's source rows, each once

        private:
            struct Block {
                std::unique_ptr<uint8_t[]> data;
                size_t size = 0;
            };
            Block blocks_[2];
        };
        std::vector<int32_t> columns, rows;  // the part's source columns and rows
        Band& band(int32_t worker) { return bands_[size_t(worker)]; }

    private:
        std::array<Band, vm::platform::kMostWorkerThreads> bands_;
    };

    // The shown size.
    QSize size() const { return shown_; }
    // Draws the shown pixels of part (inside size()) into the 32-bit RGB
    // picture into, its top-left pixel at `at`, through the monitor profile
    // when the picture was made with one. False, with nothing drawn, when
    // the window no longer holds the pixels the picture was made from
    // (lent to a dialog, or replaced before the next drawing).
    bool draw(const QRect& part, QImage& into, QPoint at, Scratch& scratch) const;
    // The same into a new picture of the part's size; null when it could not be drawn.
    QImage part(const QRect& part) const;

    // Whether the window still holds the pixels the picture is made from.
    using HoldCheck = std::function<bool()>;

    // An 8/16-bit image of width x height pixels of channels (1 or 3)
    // samples, rows of stride samples, as zoom2 shows it; 16-bit samples
    // give their high byte.
    struct LdrImage {
        const std::vector<uint8_t>* pixels = nullptr;
        int32_t width = 0, height = 0, stride = 0, channels = 0, bits = 0;
    };
    // An RgbeImage rendered at a viewing exposure as rgbe_rep renders it,
    // then as zoom_cm shows it: the colour matrix applies when its first
    // element is above 0.
    struct RgbeImage {
        const std::vector<uint8_t>* pixels = nullptr;
        int32_t width = 0, height = 0;
        float exposure = 1.0f;
        std::vector<float> matrix;
    };
    // monitorProfile: the image's embedded profile when the picture goes
    // through the monitor's profile (colour pictures only), else empty; the
    // monitor's profile is the one of the moment the picture is made.
    // Throws std::invalid_argument when the pixels do not hold the image.
    static std::shared_ptr<const ZoomedPicture> ofLdr(const LdrImage& image, QSize shown,
                                                      const std::vector<uint8_t>& monitorProfile,
                                                      HoldCheck held);
    static std::shared_ptr<const ZoomedPicture> ofRgbe(const RgbeImage& image, QSize shown,
                                                       const std::vector<uint8_t>& monitorProfile,
                                                       HoldCheck held);

    // The source pixel a shown column or row samples: the rule of zoom2,
    // with scale the source width over the shown width (for both axes).
    static float scaleFor(int32_t sourceWidth, int32_t shownWidth);
    static int32_t sourceIndex(float scale, int32_t shown, int32_t sourceSize);

protected:
    ZoomedPicture(QSize shown, int32_t sourceWidth, int32_t sourceHeight, int32_t channels,
                  const std::vector<uint8_t>& monitorProfile, HoldCheck held);
    // Whether the pixels still hold the whole image.
    virtual bool holdsImage() const = 0;
    // Writes the source pixels at the scratch's columns and the band's rows
    // as blue-green-red (or grey) bytes, rows of stride bytes, to out;
    // false when that failed. Several bands are sampled at once, each with
    // its own band.
    virtual bool sample(const std::vector<int32_t>& columns, Scratch::Band& band, uint8_t* out,
                        int32_t stride) const = 0;

    int32_t sourceWidth_, sourceHeight_, channels_;

private:
    // Draws the part's rows first .. first + count - 1 with the band's
    // memory into the picture whose rows of `line` bytes start at bits.
    bool drawBand(int32_t first, int32_t count, Scratch& scratch, Scratch::Band& band, uchar* bits,
                  qsizetype line, QPoint at) const;

    QSize shown_;
    float scale_;
    std::shared_ptr<const modColorManagement::MonitorTransform> monitor_;
    HoldCheck held_;
};
