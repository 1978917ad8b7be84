#include <cstring>

#include "Velumetric25Lib.h"
#include "vmexr.h"
#include "vmtf.h"

#include "engine_internal.h"
#include "hdr_files.h"
#include "radiance_scanlines.h"
#include "rgbe_pixel.h"
#include "vm_memory_limits.h"

namespace vm3 {

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 31;

void storeRgbe(std::vector<uint8_t>& planes, int w, int x, int y, float r, float g, float b) {
    const vm::RgbePixel p = vm::encodeRgbe(r, g, b);
    uint8_t* row = planes.data() + static_cast<size_t>(y) * w * 4;
    vm::storeRgbe(row, w, x, p);
}

int32_t readRadiance(const char* path, SourceImage& out) {
    vm::RadianceScanlines reader;
    const int32_t r = reader.open(path);
    if (r < 0) return r;
    out.docType = 0;
    out.width = reader.width();
    out.height = reader.height();
    if (static_cast<int64_t>(out.width) * out.height > kMaxPixels || !vm::fitsInMemory(out.width, out.height, 4))
        return -4;
    assignZeroedLarge(out.pixels, static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        if (reader.readRow(out.pixels.data() + static_cast<size_t>(y) * out.width * 4) < 0) return -3;
    return 0;
}

int32_t readExr(const char* path, SourceImage& out) {
    int32_t info[VM_INFO_SLOTS] = {};
    const int32_t probed = vmexr_dim(path, info);
    if (probed < 0) return probed == -3 ? -3 : -1;
    if (info[0] <= 0 || info[1] <= 0 || int64_t(info[0]) * info[1] > kMaxPixels) return -3;
    if (!vm::fitsInMemory(info[0], info[1], 4)) return -4;
    out.docType = 0;
    out.width = info[0];
    out.height = info[1];
    assignZeroedLarge(out.pixels, static_cast<size_t>(out.width) * out.height * 4);
    float stats[3] = {};
    const int32_t r = vmexr_read(path, stats, out.pixels.data(), out.width, out.height);
    return r < 0 ? r : 0;
}

// A linear 16-bit TIFF (the photographs' own RGB) as an RgbeImage. The probe
// refuses a header that claims more than the file's strips can hold; the
// memory check counts the file's samples and the result together.
int32_t readTiff16(const char* path, SourceImage& out) {
    int32_t info[VM_INFO_SLOTS] = {};
    const int32_t bits = infotif(path, 0, info);
    if (bits < 0) return bits == -1 ? -1 : -3;
    if (bits != 16) return -2;
    const int w = info[0], h = info[1];
    const int channels = info[2] == 1 || info[2] == 2 ? 1 : 3;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels) return -3;
    if (!vm::fitsInMemory(w, h, 4 + 2 * channels)) return -4;
    // Read whole before use, so left uninitialised.
    const LargeBuffer<uint16_t> flat = newLarge<uint16_t>(static_cast<size_t>(w) * h * channels);
    const int32_t r = VMreadtifflat(path, 0, w, h, channels, 16, flat.get());
    if (r < 0) return r == -1 ? -1 : -3;
    out.docType = 0;
    out.width = w;
    out.height = h;
    assignZeroedLarge(out.pixels, static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t* p = &flat[(static_cast<size_t>(y) * w + x) * channels];
            const float red = p[0] / 65535.0f;
            const float green = channels == 3 ? p[1] / 65535.0f : red, blue = channels == 3 ? p[2] / 65535.0f : red;
            storeRgbe(out.pixels, w, x, y, red, green, blue);
        }
    return 0;
}

}  // namespace

int32_t readSourceImage(const char* path, int format, SourceImage& out) {
    if (!path) return -1;
    try {
        switch (format) {
            case 100: return readRadiance(path, out);
            case 101: return readExr(path, out);
            case 102: return readTiff16(path, out);
            default: return -3;
        }
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

}  // namespace vm3
