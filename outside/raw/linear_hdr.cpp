// 16-bit linear images to RGBE: to a Radiance file strip by strip, or into
// an RgbeImage for the OpenEXR writer.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "internal.h"
#include "rgbe_pixel.h"

namespace {

constexpr int32_t kStripRows = 64;

bool validLinear(const uint16_t* pixels, int32_t width, int32_t height, int32_t channels, int32_t scale) {
    return pixels && width > 0 && height > 0 && (channels == 1 || channels == 3) && scale >= 1;
}

// Encodes `rows` rows from `first` into RGBE scanlines at out.
void encodeRows(const uint16_t* pixels, int32_t width, int32_t channels, int32_t scale, int32_t first,
                int32_t rows, uint8_t* out) {
    const size_t w = size_t(width);
    const float k = float(scale) / 65535.0f;
    for (int32_t r = 0; r < rows; ++r) {
        const uint16_t* in = pixels + (size_t(first) + size_t(r)) * w * size_t(channels);
        uint8_t* o = out + size_t(r) * w * 4;
        for (size_t x = 0; x < w; ++x) {
            const size_t i = x * size_t(channels);
            const float red = in[i] * k;
            const float green = channels == 3 ? in[i + 1] * k : red;
            const float blue = channels == 3 ? in[i + 2] * k : red;
            const vm::RgbePixel p = vm::encodeRgbe(red, green, blue);
            vm::storeRgbe(o, w, x, p);
        }
    }
}

}  // namespace

extern "C" int32_t tif2exrbuf(const uint16_t* pixels, int32_t width, int32_t height, int32_t channels,
                              int32_t scale, uint8_t* rgbe) {
    if (!rgbe || !validLinear(pixels, width, height, channels, scale)) return VM_ERR_FORMAT;
    encodeRows(pixels, width, channels, scale, 0, height, rgbe);
    return VM_OK;
}

extern "C" int32_t tif2hdr(const uint16_t* pixels, int32_t width, int32_t height, int32_t channels,
                           int32_t scale, const char* path) {
    if (!path || !validLinear(pixels, width, height, channels, scale)) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        std::vector<uint8_t> strip(size_t(width) * 4 * kStripRows);
        for (int32_t k = 0; int64_t(k) * kStripRows < height; ++k) {
            const int32_t first = k * kStripRows;
            encodeRows(pixels, width, channels, scale, first, std::min(kStripRows, height - first),
                       strip.data());
            const int32_t r = vm_write_strip_rgbe(path, k, kStripRows, width, height, 0, strip.data());
            // The writer removes its own unfinished file; an earlier file
            // of that name stays as it was.
            if (r < 0) return r == VM_ERR_MEMORY ? r : VM_ERR_FILE;
        }
        return VM_OK;
    });
}
