#include "zoomed_picture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/color_management.h"

namespace {

// The blocks of a band: the sampled bytes, and an HDR band's unmixed rendering.
constexpr int kSamples = 0, kUnmixed = 1;
// The shown pixels of a band: its bytes stay in the processor's cache
// between sampling, conversion and copying, and a view of a camera's width
// still gives every worker several bands.
constexpr int32_t kBandPixels = 1 << 15;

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
    LdrPicture(const LdrImage& image, QSize shown, const std::vector<uint8_t>& profile, HoldCheck held)
        : ZoomedPicture(shown, image.width, image.height, image.channels, profile, std::move(held)),
          image_(image) {}

private:
    bool holdsImage() const override {
        return image_.pixels->size() >=
               size_t(image_.bits / 8) * size_t(image_.stride) * size_t(image_.height);
    }

    bool sample(const std::vector<int32_t>& columns, Scratch::Band& band, uint8_t* out,
                int32_t stride) const override {
        if (image_.bits == 8)
            gatherLdr(image_.pixels->data(), image_.stride, channels_, columns, band.rows, out, stride);
        else
            gatherLdr(reinterpret_cast<const uint16_t*>(image_.pixels->data()), image_.stride, channels_,
                      columns, band.rows, out, stride);
        return true;
    }

    LdrImage image_;
};

// rgbe_rep renders each channel from its mantissa and its pixel's exponent
// alone, so its rendering of this RgbeImage, whose row e carries the
// mantissas 0, 1, 2, ... in its blue, green and red channels in turn, all
// with exponent e, holds the shown byte of every (exponent, mantissa) pair:
// row e of the rendering has that of mantissa m at byte m.
constexpr int32_t kGridWidth = 86;            // three mantissas a pixel: 258 >= 256
constexpr size_t kShadeRow = 3 * kGridWidth;  // bytes of a rendered row
constexpr size_t kGridRow = 4 * kGridWidth;   // bytes of an RgbeImage row: four planes

struct MantissaGrid {
    uint8_t bytes[256 * kGridRow];
    MantissaGrid() {
        for (size_t e = 0; e < 256; ++e) {
            uint8_t* row = bytes + e * kGridRow;
            for (int32_t k = 0; k < kGridWidth; ++k) {
                row[k] = uint8_t(std::min(3 * k + 2, 255));               // red
                row[kGridWidth + k] = uint8_t(std::min(3 * k + 1, 255));  // green
                row[2 * kGridWidth + k] = uint8_t(std::min(3 * k, 255));  // blue
                row[3 * kGridWidth + k] = uint8_t(e);                     // exponent
            }
        }
    }
};

class RgbePicture : public ZoomedPicture {
public:
    RgbePicture(const RgbeImage& image, QSize shown, const std::vector<uint8_t>& profile, HoldCheck held)
        : ZoomedPicture(shown, image.width, image.height, 3, profile, std::move(held)),
          image_(image),
          shades_(new uint8_t[256 * kShadeRow]) {
        static const MantissaGrid grid;
        if (rgbe_rep(kGridWidth, 256, int32_t(kShadeRow), image.exposure, grid.bytes, shades_.get()) < 1)
            throw std::invalid_argument("no rendering at this exposure");
    }

private:
    bool holdsImage() const override {
        return image_.pixels->size() >= size_t(image_.width) * size_t(image_.height) * 4;
    }

    // Each sampled pixel rendered straight from the image, as rgbe_rep
    // renders it, without gathering the part's pixels first.
    bool sample(const std::vector<int32_t>& columns, Scratch::Band& band, uint8_t* out,
                int32_t stride) const override {
        const size_t w = size_t(image_.width);
        const size_t partW = columns.size();
        const int32_t partH = int32_t(band.rows.size());
        const bool mixed = image_.matrix.size() >= 9 && image_.matrix[0] > 0.0f;
        uint8_t* rendered = mixed ? band.bytes(kUnmixed, size_t(stride) * size_t(partH)) : out;
        for (int32_t j = 0; j < partH; ++j) {
            const uint8_t* r = image_.pixels->data() + 4 * w * size_t(band.rows[size_t(j)]);
            const uint8_t* g = r + w;
            const uint8_t* b = g + w;
            const uint8_t* e = b + w;
            uint8_t* o = rendered + size_t(j) * size_t(stride);
            for (size_t i = 0; i < partW; ++i) {
                const size_t x = size_t(columns[i]);
                const uint8_t* shade = shades_.get() + size_t(e[x]) * kShadeRow;
                o[3 * i] = shade[b[x]];
                o[3 * i + 1] = shade[g[x]];
                o[3 * i + 2] = shade[r[x]];
            }
        }
        return !mixed || zoom_cm(1.0f, int32_t(partW), partH, stride, int32_t(partW), partH, stride, 3, 8,
                                 image_.matrix.data(), rendered, out) > 0;
    }

    RgbeImage image_;
    std::unique_ptr<uint8_t[]> shades_;  // 256 rows of kShadeRow bytes, one row an exponent
};

}  // namespace

ZoomedPicture::ZoomedPicture(QSize shown, int32_t sourceWidth, int32_t sourceHeight, int32_t channels,
                             const std::vector<uint8_t>& monitorProfile, HoldCheck held)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      channels_(channels),
      shown_(shown),
      scale_(scaleFor(sourceWidth, shown.width())),
      held_(std::move(held)) {
    // Grey pictures are never colour-managed.
    if (channels == 3 && !monitorProfile.empty())
        monitor_ =
            modColorManagement::monitorTransform(monitorProfile.data(), int32_t(monitorProfile.size()));
}

std::shared_ptr<const ZoomedPicture> ZoomedPicture::ofLdr(const LdrImage& image, QSize shown,
                                                          const std::vector<uint8_t>& monitorProfile,
                                                          HoldCheck held) {
    const bool valid =
        image.pixels && (image.channels == 1 || image.channels == 3) &&
        (image.bits == 8 || image.bits == 16) && image.width > 0 && image.height > 0 &&
        image.stride >= image.channels * image.width && !shown.isEmpty() &&
        image.pixels->size() >= size_t(image.bits / 8) * size_t(image.stride) * size_t(image.height);
    if (!valid) throw std::invalid_argument("no displayable image");
    return std::make_shared<LdrPicture>(image, shown, monitorProfile, std::move(held));
}

std::shared_ptr<const ZoomedPicture> ZoomedPicture::ofRgbe(const RgbeImage& image, QSize shown,
                                                           const std::vector<uint8_t>& monitorProfile,
                                                           HoldCheck held) {
    const bool valid = image.pixels && image.width > 0 && image.height > 0 && !shown.isEmpty() &&
                       image.pixels->size() >= size_t(image.width) * size_t(image.height) * 4;
    if (!valid) throw std::invalid_argument("no displayable image");
    return std::make_shared<RgbePicture>(image, shown, monitorProfile, std::move(held));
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

uint8_t* ZoomedPicture::Scratch::Band::bytes(int which, size_t n) {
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
    if ((held_ && !held_()) || !holdsImage()) return false;
    const int32_t w = part.width(), h = part.height();
    scratch.columns.resize(size_t(w));
    scratch.rows.resize(size_t(h));
    for (int32_t i = 0; i < w; ++i)
        scratch.columns[size_t(i)] = sourceIndex(scale_, part.left() + i, sourceWidth_);
    for (int32_t j = 0; j < h; ++j)
        scratch.rows[size_t(j)] = sourceIndex(scale_, part.top() + j, sourceHeight_);
    // Detached here, once: the bands write it from several threads.
    uchar* const bits = into.bits();
    const qsizetype line = into.bytesPerLine();
    // Each band's pixels depend on nothing but their own place, so any
    // number of threads draws the same picture.
    const int32_t bandRows = std::clamp(kBandPixels / w, 1, h);
    const int32_t bands = (h + bandRows - 1) / bandRows;
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    auto drawBands = [&](int32_t worker, int32_t) {
        Scratch::Band& band = scratch.band(worker);
        for (int32_t b = next++; b < bands && !failed; b = next++) {
            const int32_t first = b * bandRows;
            if (!drawBand(first, std::min(bandRows, h - first), scratch, band, bits, line, at)) failed = true;
        }
    };
    if (bands == 1)
        drawBands(0, 1);
    else
        vm::platform::onWorkerThreads(bands, drawBands);
    return !failed;
}

// A source row that several shown rows sample (zoomed in) is sampled,
// converted through the monitor profile and turned into shown pixels once;
// the rows below it that repeat it are copies.
bool ZoomedPicture::drawBand(int32_t first, int32_t count, Scratch& scratch, Scratch::Band& band, uchar* bits,
                             qsizetype line, QPoint at) const {
    const std::vector<int32_t>& rows = scratch.rows;
    const int32_t end = first + count;
    band.rows.clear();
    for (int32_t j = first; j < end; ++j)
        if (j == first || rows[size_t(j)] != rows[size_t(j) - 1]) band.rows.push_back(rows[size_t(j)]);
    const int32_t w = int32_t(scratch.columns.size());
    const int32_t stride = 4 * ((channels_ * w + 3) / 4);
    uint8_t* samples = band.bytes(kSamples, size_t(stride) * band.rows.size());
    if (!sample(scratch.columns, band, samples, stride)) return false;
    if (monitor_) monitor_->convertRows(samples, w, int32_t(band.rows.size()), stride);
    // Blue-green-red bytes, or grey ones shown through the grey ramp.
    const uint8_t* s = samples;
    for (int32_t j = first; j < end; ++j) {
        auto* o = reinterpret_cast<QRgb*>(bits + (at.y() + j) * line) + at.x();
        if (j != first && rows[size_t(j)] == rows[size_t(j) - 1]) {
            std::memcpy(o, reinterpret_cast<const QRgb*>(bits + (at.y() + j - 1) * line) + at.x(),
                        size_t(w) * sizeof(QRgb));
            continue;
        }
        if (channels_ == 3)
            for (int32_t i = 0; i < w; ++i) o[i] = qRgb(s[3 * i + 2], s[3 * i + 1], s[3 * i]);
        else
            for (int32_t i = 0; i < w; ++i) o[i] = qRgb(s[i], s[i], s[i]);
        s += stride;
    }
    return true;
}

QImage ZoomedPicture::part(const QRect& part) const {
    QImage drawn(part.size(), QImage::Format_RGB32);
    Scratch scratch;
    if (drawn.isNull() || !draw(part, drawn, QPoint(0, 0), scratch)) return {};
    return drawn;
}
