// OpenEXR reading and writing through the OpenEXR 3 scanline interface,
// a band of rows at a time. Every library exception becomes a negative
// result.
#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfTestFile.h>
#include <ImfThreading.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Velumetric25Lib.h"
#include "internal.h"
#include "rgbe_pixel.h"
#include "vmexr.h"
#include "vm_memory_limits.h"
#include "vm_safe_file.h"
#include <mutex>

namespace {

// Rows handed to OpenEXR per call: enough line blocks (16 rows under ZIP, 32
// under PIZ) for its threads to compress or expand side by side. The file's
// bytes do not depend on it.
constexpr int kBandRows = 256;

// OpenEXR compresses and expands line blocks on its own thread pool, one
// thread per core this process may run on.
void useAllCores() {
    static std::once_flag once;
    std::call_once(once, [] {
        int cores = 0;
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
        if (cores <= 0) cores = int(std::thread::hardware_concurrency());
        if (cores > 1) Imf::setGlobalThreadCount(cores);
    });
}

// The largest side we open. OpenEXR checks a file's data window against it
// while reading the header, before it sizes its own tables from it.
constexpr int kLargestSide = 1 << 17;

bool canOpen(const char* path) {
    static std::once_flag limited;
    std::call_once(limited, [] {
        Imf::Header::setMaxImageSize(kLargestSide, kLargestSide);
        Imf::Header::setMaxTileSize(kLargestSide, kLargestSide);
    });
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool hasRgb(const Imf::Header& header) {
    const Imf::ChannelList& ch = header.channels();
    return ch.findChannel("R") && ch.findChannel("G") && ch.findChannel("B");
}

// Points a slice at band so that pixel (x, y) of the data window lands at
// band[((y - y0) * width + x - minX) * 3 + c]. The origin may lie outside
// the band, so it is computed on integers.
template <class T>
char* sliceOrigin(T* band, int c, int64_t minX, int64_t y0, int64_t width) {
    const int64_t offset = (y0 * width + minX) * 3 * int64_t(sizeof(T)) - c * int64_t(sizeof(T));
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(band) - uintptr_t(offset));
}

}  // namespace

extern "C" int32_t vmexr_dim(const char* path, int32_t* info) {
    if (!path || !info) return VM_ERR_FILE;
    if (!canOpen(path)) return VM_ERR_FILE;
    try {
        if (!Imf::isOpenExrFile(path)) return VM_ERR_FORMAT;
        Imf::InputFile file(path);
        const Imath::Box2i dw = file.header().dataWindow();
        const int64_t w = int64_t(dw.max.x) - dw.min.x + 1, h = int64_t(dw.max.y) - dw.min.y + 1;
        if (w <= 0 || h <= 0 || w > kLargestSide || h > kLargestSide || !hasRgb(file.header()))
            return VM_ERR_FORMAT;
        if (!vm::fitsInMemory(w, h, 4)) return VM_ERR_MEMORY;
        info[VM_INFO_WIDTH] = int32_t(w);
        info[VM_INFO_HEIGHT] = int32_t(h);
        return VM_OK;
    } catch (const std::bad_alloc&) {
        return VM_ERR_MEMORY;
    } catch (...) {
        return VM_ERR_FORMAT;
    }
}

extern "C" int32_t vmexr_read(const char* path, float* stats, uint8_t* rgbe, int32_t width, int32_t height) {
    if (!path || !stats || !rgbe || width <= 0 || height <= 0) return VM_ERR_FORMAT;
    if (!canOpen(path)) return VM_ERR_FILE;
    try {
        if (!Imf::isOpenExrFile(path)) return VM_ERR_FORMAT;
        useAllCores();
        Imf::InputFile file(path);
        const Imath::Box2i dw = file.header().dataWindow();
        if (int64_t(dw.max.x) - dw.min.x + 1 != width || int64_t(dw.max.y) - dw.min.y + 1 != height ||
            !hasRgb(file.header()))
            return VM_ERR_FORMAT;
        if (!vm::fitsInMemory(width, kBandRows, 3 * sizeof(float))) return VM_ERR_MEMORY;
        const size_t w = size_t(width);
        std::vector<float> band(size_t(kBandRows) * w * 3);
        const float* px = band.data();
        for (int64_t y0 = dw.min.y; y0 <= dw.max.y; y0 += kBandRows) {
            const int64_t y1 = std::min<int64_t>(y0 + kBandRows - 1, dw.max.y);
            Imf::FrameBuffer fb;
            const char* names[3] = {"R", "G", "B"};
            for (int c = 0; c < 3; ++c)
                fb.insert(names[c], Imf::Slice(Imf::FLOAT, sliceOrigin(band.data(), c, dw.min.x, y0, width),
                                               3 * sizeof(float), w * 3 * sizeof(float)));
            file.setFrameBuffer(fb);
            file.readPixels(int(y0), int(y1));
            for (int64_t y = y0; y <= y1; ++y) {
                const float* in = px + size_t(y - y0) * w * 3;
                uint8_t* out = rgbe + size_t(y - dw.min.y) * w * 4;
                for (size_t x = 0; x < w; ++x, in += 3) {
                    const vm::RgbePixel p = vm::encodeRgbe(in[0], in[1], in[2]);
                    vm::storeRgbe(out, w, x, p);
                }
            }
        }
        return hdrMinMax(width, height, rgbe, stats) < 0 ? VM_ERR_MEMORY : VM_OK;
    } catch (const std::bad_alloc&) {
        return VM_ERR_MEMORY;
    } catch (...) {
        return VM_ERR_FORMAT;
    }
}

extern "C" int32_t vmexr_save(const char* path, int32_t width, int32_t height, int32_t compression,
                              const uint8_t* rgbe) {
    if (!path || !rgbe || width <= 0 || height <= 0) return VM_ERR_FORMAT;
    if (compression != Imf::ZIP_COMPRESSION && compression != Imf::PIZ_COMPRESSION) return VM_ERR_FORMAT;
    vm::SafeFile out(path);
    const char* temporary = out.releaseName();
    if (!temporary) return VM_ERR_FILE;
    bool written = false;
    try {
        Imf::Header header(width, height);
        header.compression() = Imf::Compression(compression);
        header.channels().insert("R", Imf::Channel(Imf::HALF));
        header.channels().insert("G", Imf::Channel(Imf::HALF));
        header.channels().insert("B", Imf::Channel(Imf::HALF));
        const size_t w = size_t(width);
        std::vector<Imath::half> band(size_t(kBandRows) * w * 3);
        useAllCores();
        Imf::OutputFile file(temporary, header);
        const float* scale = vm::rgbeScale().t;
        const float top = float(HALF_MAX);
        for (int32_t y0 = 0; y0 < height; y0 += kBandRows) {
            const int32_t rows = std::min(kBandRows, height - y0);
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t* in = rgbe + size_t(y0 + r) * w * 4;
                Imath::half* out = band.data() + size_t(r) * w * 3;
                for (size_t x = 0; x < w; ++x) {
                    const float s = scale[in[3 * w + x]];
                    out[3 * x] = std::min(in[x] * s, top);
                    out[3 * x + 1] = std::min(in[w + x] * s, top);
                    out[3 * x + 2] = std::min(in[2 * w + x] * s, top);
                }
            }
            Imf::FrameBuffer fb;
            const char* names[3] = {"R", "G", "B"};
            for (int c = 0; c < 3; ++c)
                fb.insert(names[c], Imf::Slice(Imf::HALF, sliceOrigin(band.data(), c, 0, y0, width),
                                               3 * sizeof(Imath::half), w * 3 * sizeof(Imath::half)));
            file.setFrameBuffer(fb);
            file.writePixels(rows);
        }
        written = true;
    } catch (...) {
    }
    return written && out.commit() ? VM_OK : VM_ERR_FILE;
}
