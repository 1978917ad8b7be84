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
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ZoomedPicture {
public:
    virtual ~ZoomedPicture() = default;

    // Working memory of a drawing, kept by its caller from one drawing to
    // the next: a part in view is drawn without a fresh block each time.
    class Scratch {
    public:
        // At least n bytes, not cleared: the drawing writes each byte before reading it.
        uint8_t* bytes(int which, size_t n);
        std::vector<int32_t> columns, rows;

    private:
        struct Block {
            std::unique_ptr<uint8_t[]> data;
            size_t size = 0;
        };
        Block blocks_[3];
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
    // through the monitor's profile (colour pictures only), else empty.
    // Throws std::invalid_argument when the pixels do not hold the image.
    static std::shared_ptr<const ZoomedPicture> ofLdr(const LdrImage& image, QSize shown,
                                                      std::vector<uint8_t> monitorProfile, HoldCheck held);
    static std::shared_ptr<const ZoomedPicture> ofRgbe(const RgbeImage& image, QSize shown,
                                                       std::vector<uint8_t> monitorProfile, HoldCheck held);

    // The source pixel a shown column or row samples: the rule of zoom2,
    // with scale the source width over the shown width (for both axes).
    static float scaleFor(int32_t sourceWidth, int32_t shownWidth);
    static int32_t sourceIndex(float scale, int32_t shown, int32_t sourceSize);

protected:
    ZoomedPicture(QSize shown, int32_t sourceWidth, int32_t sourceHeight, int32_t channels,
                  std::vector<uint8_t> monitorProfile, HoldCheck held);
    // Writes the source pixels at the scratch's columns and rows as
    // blue-green-red (or grey) bytes, rows of stride bytes, to out; false
    // when the pixels are gone.
    virtual bool sample(Scratch& scratch, uint8_t* out, int32_t stride) const = 0;

    int32_t sourceWidth_, sourceHeight_, channels_;

private:
    QSize shown_;
    float scale_;
    std::vector<uint8_t> monitorProfile_;
    HoldCheck held_;
};
