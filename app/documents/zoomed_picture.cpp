#include "zoomed_picture.h"

#include <memory>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/color_management.h"

namespace {

// The scratch's blocks: the sampled bytes, and an HDR part's planes and unmixed rendering.
constexpr int kSamples = 0, kPlanes = 1, kUnmixed = 2;

inline uint8_t high(uint8_t v) {
    return v;
}
inline uint8_t high(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}

template <class T>
void gatherLdr(const T* source, int32_t stride, int32_t channels, const std::vector<int32_t>& columns,
               const std::vector<int32_t>& rows, uint8_t* out, int32_t outStride) {
    const size_t width = columns.size();
    for (size_t j = 0; j < rows.size(); ++j) {
        const T* row = source + size_t(rows[j]) * size_t(stride);
        uint8_t* o = out + j * size_t(outStride);
        if (channels == 3) {
            for (size_t i = 0; i < width; ++i) {
                const T* p = row + 3 * size_t(columns[i]);
                o[3 * i] = high(p[0]);
                o[3 * i + 1] = high(p[1]);
                o[3 * i + 2] = high(p[2]);
            }
        } else {
            for (size_t i = 0; i < width; ++i) o[i] = high(row[columns[i]]);
        }
    }
}

class LdrPicture : public ZoomedPicture {
public:
    LdrPicture(const LdrImage& image, QSize shown, std::vector<uint8_t> profile, HoldCheck held)
        : ZoomedPicture(shown, image.width, image.height, image.channels, std::move(profile),
                        std::move(held)),
          image_(image) {}

private:
    bool sample(Scratch& scratch, uint8_t* out, int32_t stride) const override {
        const size_t bytes = size_t(image_.bits / 8) * size_t(image_.stride) * size_t(image_.height);
        if (image_.pixels->size() < bytes) return false;
        if (image_.bits == 8)
            gatherLdr(image_.pixels->data(), image_.stride, channels_, scratch.columns, scratch.rows, out,
                      stride);
        else
            gatherLdr(reinterpret_cast<const uint16_t*>(image_.pixels->data()), image_.stride, channels_,
                      scratch.columns, scratch.rows, out, stride);
        return true;
    }

    LdrImage image_;
};

class RgbePicture : public ZoomedPicture {
public:
    RgbePicture(const RgbeImage& image, QSize shown, std::vector<uint8_t> profile, HoldCheck held)
        : ZoomedPicture(shown, image.width, image.height, 3, std::move(profile), std::move(held)),
          image_(image) {}

private:
    // The sampled pixels gathered into an RgbeImage of the part's size, then
    // rendered by the library as the full-size rendering renders them.
    bool sample(Scratch& scratch, uint8_t* out, int32_t stride) const override {
        const size_t w = size_t(image_.width);
        if (image_.pixels->size() < w * size_t(image_.height) * 4) return false;
        const std::vector<int32_t>& columns = scratch.columns;
        const std::vector<int32_t>& rows = scratch.rows;
        const size_t partW = columns.size();
        const int32_t partH = int32_t(rows.size());
        uint8_t* planes = scratch.bytes(kPlanes, 4 * partW * rows.size());
        for (size_t j = 0; j < rows.size(); ++j) {
            const uint8_t* row = image_.pixels->data() + 4 * w * size_t(rows[j]);
            uint8_t* to = planes + 4 * partW * j;
            for (size_t plane = 0; plane < 4; ++plane)
                for (size_t i = 0; i < partW; ++i)
                    to[plane * partW + i] = row[plane * w + size_t(columns[i])];
        }
        const bool mixed = image_.matrix.size() >= 9 && image_.matrix[0] > 0.0f;
        uint8_t* rendered = mixed ? scratch.bytes(kUnmixed, size_t(stride) * rows.size()) : out;
        if (rgbe_rep(int32_t(partW), partH, stride, image_.exposure, planes, rendered) < 1) return false;
        return !mixed || zoom_cm(1.0f, int32_t(partW), partH, stride, int32_t(partW), partH, stride, 3, 8,
                                 image_.matrix.data(), rendered, out) > 0;
    }

    RgbeImage image_;
};

}  // namespace

ZoomedPicture::ZoomedPicture(QSize shown, int32_t sourceWidth, int32_t sourceHeight, int32_t channels,
                             std::vector<uint8_t> monitorProfile, HoldCheck held)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      channels_(channels),
      shown_(shown),
      scale_(scaleFor(sourceWidth, shown.width())),
      held_(std::move(held)) {
    // Grey pictures are never colour-managed.
    if (channels == 3) monitorProfile_ = std::move(monitorProfile);
}

std::shared_ptr<const ZoomedPicture> ZoomedPicture::ofLdr(const LdrImage& image, QSize shown,
                                                          std::vector<uint8_t> monitorProfile,
                                                          HoldCheck held) {
    const bool valid =
        image.pixels && (image.channels == 1 || image.channels == 3) &&
        (image.bits == 8 || image.bits == 16) && image.width > 0 && image.height > 0 &&
        image.stride >= image.channels * image.width && !shown.isEmpty() &&
        image.pixels->size() >= size_t(image.bits / 8) * size_t(image.stride) * size_t(image.height);
    if (!valid) throw std::invalid_argument("no displayable image");
    return std::make_shared<LdrPicture>(image, shown, std::move(monitorProfile), std::move(held));
}

std::shared_ptr<const ZoomedPicture> ZoomedPicture::ofRgbe(const RgbeImage& image, QSize shown,
                                                           std::vector<uint8_t> monitorProfile,
                                                           HoldCheck held) {
    const bool valid = image.pixels && image.width > 0 && image.height > 0 && !shown.isEmpty() &&
                       image.pixels->size() >= size_t(image.width) * size_t(image.height) * 4;
    if (!valid) throw std::invalid_argument("no displayable image");
    return std::make_shared<RgbePicture>(image, shown, std::move(monitorProfile), std::move(held));
}

float ZoomedPicture::scaleFor(int32_t sourceWidth, int32_t shownWidth) {
    return static_cast<float>(static_cast<double>(sourceWidth) / shownWidth);
}

// Truncation in single precision as zoom2 does it, so that every column
// lands where the whole rendering puts it.
int32_t ZoomedPicture::sourceIndex(float scale, int32_t shown, int32_t sourceSize) {
    const float v = scale * static_cast<float>(shown);
    const int32_t last = sourceSize - 1;
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(last)) return last;
    return static_cast<int32_t>(v);
}

uint8_t* ZoomedPicture::Scratch::bytes(int which, size_t n) {
    Block& block = blocks_[which];
    if (n > block.size) {
        block.data.reset(new uint8_t[n]);
        block.size = n;
    }
    return block.data.get();
}

bool ZoomedPicture::draw(const QRect& part, QImage& into, QPoint at, Scratch& scratch) const {
    if (part.isEmpty() || !QRect(QPoint(), shown_).contains(part)) return false;
    if (into.format() != QImage::Format_RGB32 || !into.rect().contains(QRect(at, part.size()))) return false;
    if (held_ && !held_()) return false;
    const int32_t w = part.width(), h = part.height();
    scratch.columns.resize(size_t(w));
    scratch.rows.resize(size_t(h));
    for (int32_t i = 0; i < w; ++i)
        scratch.columns[size_t(i)] = sourceIndex(scale_, part.left() + i, sourceWidth_);
    for (int32_t j = 0; j < h; ++j)
        scratch.rows[size_t(j)] = sourceIndex(scale_, part.top() + j, sourceHeight_);
    const int32_t stride = 4 * ((channels_ * w + 3) / 4);
    uint8_t* samples = scratch.bytes(kSamples, size_t(stride) * size_t(h));
    if (!sample(scratch, samples, stride)) return false;
    if (!monitorProfile_.empty())
        modColorManagement::ApplyMonitorProfile(monitorProfile_.data(), int32_t(monitorProfile_.size()),
                                                samples, w, h, stride);
    // Blue-green-red bytes, or grey ones shown through the grey ramp.
    for (int32_t j = 0; j < h; ++j) {
        const uint8_t* s = samples + size_t(j) * size_t(stride);
        auto* o = reinterpret_cast<QRgb*>(into.scanLine(at.y() + j)) + at.x();
        if (channels_ == 3)
            for (int32_t i = 0; i < w; ++i) o[i] = qRgb(s[3 * i + 2], s[3 * i + 1], s[3 * i]);
        else
            for (int32_t i = 0; i < w; ++i) o[i] = qRgb(s[i], s[i], s[i]);
    }
    return true;
}

QImage ZoomedPicture::part(const QRect& part) const {
    QImage drawn(part.size(), QImage::Format_RGB32);
    Scratch scratch;
    if (drawn.isNull() || !draw(part, drawn, QPoint(0, 0), scratch)) return {};
    return drawn;
}
