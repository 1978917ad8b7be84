#include <tiffio.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <cstring>

#include "engine_internal.h"
#include "hdr_files.h"
#include "rgbe_pixel.h"

namespace vm3 {

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 31;

void storeRgbe(std::vector<uint8_t>& planes, int w, int x, int y, float r, float g, float b) {
    const vm::RgbePixel p = vm::encodeRgbe(r, g, b);
    uint8_t* row = planes.data() + static_cast<size_t>(y) * w * 4;
    row[x] = p.r;
    row[w + x] = p.g;
    row[2 * w + x] = p.b;
    row[3 * w + x] = p.e;
}

int32_t readRadiance(const char* path, SourceImage& out) {
    RadianceReader reader;
    const int32_t r = reader.open(path);
    if (r < 0) return r;
    out.docType = 0;
    out.width = reader.width();
    out.height = reader.height();
    if (static_cast<int64_t>(out.width) * out.height > kMaxPixels) return -4;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        if (!reader.readRow(out.pixels.data() + static_cast<size_t>(y) * out.width * 4)) return -3;
    return 0;
}

int32_t readExr(const char* path, SourceImage& out) {
    try {
        Imf::RgbaInputFile file(path);
        const Imath::Box2i dw = file.dataWindow();
        const int64_t w = int64_t(dw.max.x) - dw.min.x + 1, h = int64_t(dw.max.y) - dw.min.y + 1;
        if (w <= 0 || h <= 0 || w * h > kMaxPixels) return -3;
        Imf::Array2D<Imf::Rgba> px(h, w);
        file.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * w, 1, static_cast<size_t>(w));
        file.readPixels(dw.min.y, dw.max.y);
        out.docType = 0;
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        out.pixels.assign(static_cast<size_t>(w * h * 4), 0);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const Imf::Rgba& p = px[y][x];
                storeRgbe(out.pixels, out.width, x, y, p.r, p.g, p.b);
            }
        return 0;
    } catch (const std::bad_alloc&) {
        return -4;
    } catch (...) {
        return -1;
    }
}

// A linear 16-bit TIFF (the photographs' own RGB) as an RgbeImage.
int32_t readTiff16(const char* path, SourceImage& out) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif) return -1;
    struct Closer {
        TIFF* t;
        ~Closer() { TIFFClose(t); }
    } closer{tif};
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (bits != 16) return -2;
    if (w == 0 || h == 0 || int64_t(w) * h > kMaxPixels || spp == 0 || spp > 4 || planar != PLANARCONFIG_CONTIG)
        return -3;
    const tmsize_t line = TIFFScanlineSize(tif);
    if (line < static_cast<tmsize_t>(w) * spp * 2) return -3;
    std::vector<uint16_t> row(static_cast<size_t>(line) / 2 + 1);
    out.docType = 0;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return -3;
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t* p = &row[static_cast<size_t>(x) * spp];
            const float r = p[0] / 65535.0f, g = spp >= 3 ? p[1] / 65535.0f : r, b = spp >= 3 ? p[2] / 65535.0f : r;
            storeRgbe(out.pixels, out.width, static_cast<int>(x), static_cast<int>(y), r, g, b);
        }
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
