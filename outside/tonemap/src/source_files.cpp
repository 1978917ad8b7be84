#include <cstring>

#include "Velumetric25Lib.h"
#include "engine_internal.h"
#include "hdr_files.h"
#include "radiance_scanlines.h"
#include "rgbe_pixel.h"
#include "vm_memory_limits.h"
#include "vmexr.h"
#include "vmtf.h"

namespace vm3 {

namespace {

constexpr int32_t kUnreadable = -1;
constexpr int32_t kNot16Bits = -2;
constexpr int32_t kMemory = -4;

constexpr int64_t kMaxPixels = int64_t(1) << 31;

// True when the engine can hold width x height pixels of bytesPerPixel each
// (the source and whatever the reader keeps beside it).
bool fitsEngine(int w, int h, double bytesPerPixel) {
    return static_cast<int64_t>(w) * h <= kMaxPixels && vm::fitsInMemory(w, h, bytesPerPixel);
}

// An RgbeImage of w x h, left unset: every reader writes it whole.
void allocateRgbe(SourceImage& out, int w, int h) {
    out.docType = 0;
    out.width = w;
    out.height = h;
    out.bytes = static_cast<size_t>(w) * h * 4;
    out.pixels = newLarge<uint8_t>(out.bytes);
}

int32_t readRadiance(const char* path, SourceImage& out) {
    vm::RadianceScanlines reader;
    if (reader.open(path) < 0) return kUnreadable;
    const int w = reader.width(), h = reader.height();
    if (!fitsEngine(w, h, 4)) return kMemory;
    allocateRgbe(out, w, h);
    for (int y = 0; y < h; ++y)
        if (reader.readRow(out.pixels.get() + static_cast<size_t>(y) * w * 4) < 0) return kUnreadable;
    return 0;
}

// The probe refuses a header that claims more than the file can hold, and
// one beyond the memory with the memory code.
int32_t readExr(const char* path, SourceImage& out) {
    int32_t info[VM_INFO_SLOTS] = {};
    const int32_t probed = vmexr_dim(path, info);
    if (probed < 0) return probed == VM_ERR_MEMORY ? kMemory : kUnreadable;
    const int w = info[VM_INFO_WIDTH], h = info[VM_INFO_HEIGHT];
    if (w <= 0 || h <= 0) return kUnreadable;
    if (!fitsEngine(w, h, 4)) return kMemory;
    allocateRgbe(out, w, h);
    float stats[3] = {};
    const int32_t r = vmexr_read(path, stats, out.pixels.get(), w, h);
    if (r < 0) return r == VM_ERR_MEMORY ? kMemory : kUnreadable;
    return 0;
}

// A linear 16-bit TIFF (the photographs' own RGB) as an RgbeImage. The probe
// refuses a header that claims more than the file's strips can hold; the
// memory check counts the file's samples and the result together.
int32_t readTiff16(const char* path, SourceImage& out) {
    int32_t info[VM_INFO_SLOTS] = {};
    const int32_t bits = infotif(path, 0, info);
    if (bits < 0) return kUnreadable;
    if (bits != 16) return kNot16Bits;
    const int w = info[VM_INFO_WIDTH], h = info[VM_INFO_HEIGHT];
    const int channels = info[VM_INFO_CHANNELS] == 1 || info[VM_INFO_CHANNELS] == 2 ? 1 : 3;
    if (w <= 0 || h <= 0) return kUnreadable;
    if (!fitsEngine(w, h, 4 + 2 * channels)) return kMemory;
    const LargeBuffer<uint16_t> flat = newLarge<uint16_t>(static_cast<size_t>(w) * h * channels);
    const int32_t r = VMreadtifflat(path, 0, w, h, channels, 16, flat.get());
    if (r < 0) return r == VM_ERR_MEMORY ? kMemory : kUnreadable;
    allocateRgbe(out, w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = out.pixels.get() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const uint16_t* p = &flat[(static_cast<size_t>(y) * w + x) * channels];
            const float red = p[0] / 65535.0f;
            const float green = channels == 3 ? p[1] / 65535.0f : red,
                        blue = channels == 3 ? p[2] / 65535.0f : red;
            vm::storeRgbe(row, w, x, vm::encodeRgbe(red, green, blue));
        }
    }
    return 0;
}

}  // namespace

int32_t readSourceImage(const char* path, int format, SourceImage& out) {
    if (!path) return kUnreadable;
    try {
        switch (format) {
            case 100:
                return readRadiance(path, out);
            case 101:
                return readExr(path, out);
            case 102:
                return readTiff16(path, out);
            default:
                return kUnreadable;
        }
    } catch (const std::bad_alloc&) {
        return kMemory;
    }
}

}  // namespace vm3
