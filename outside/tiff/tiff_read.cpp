// TIFF probe, profile and pixel reading on libtiff.
//
// Pixels are decoded one band at a time: a strip, or a row of tiles, with
// separate planes interleaved into the band; each band row is then copied
// into the caller's layout. Working memory is one band, never the image.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Velumetric25Lib.h"
#include "internal.h"
#include "rgbe_pixel.h"
#include "tiff_common.h"
#include "vm_tiff_claim.h"
#include "vmtf.h"

namespace {

// The pixel readers go through the whole file once, strip by strip: read
// into memory ("m": not mapped), which spares a page fault for every 4 KB of
// the file.
constexpr const char* kReadWhole = "rm";

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 0, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    int outChannels = 0;  // 1 or 3: what the readers deliver
};

// Reads and checks the first directory; returns the bits (8, 16, 32) or -3.
int32_t readLayout(TIFF* tif, Layout& l) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        return VM_ERR_FORMAT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return VM_ERR_FORMAT;
    // Bounding both sides at 0x7FFFFFFF lets width and height be stored in the int32_t info slots
    // and compared with the signed caller arguments without changing sign. A false result from
    // vm::tiffHoldsClaim also refuses the file.
    if (l.width == 0 || l.height == 0 || l.width > 0x7FFFFFFF || l.height > 0x7FFFFFFF) return VM_ERR_FORMAT;
    if (!vm::tiffHoldsClaim(tif)) return VM_ERR_FORMAT;

    // Only 8-bit, 3-sample JPEG-compressed YCbCr is accepted. JPEGCOLORMODE_RGB makes the codec
    // return RGB samples, so photometric is rewritten to pass the RGB test below. Any other YCbCr
    // file falls through to -3.
    if (l.photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG && l.samples == 3 &&
        l.bits == 8) {
        // Let the JPEG codec hand back RGB.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.photometric = PHOTOMETRIC_RGB;
    }
    // A second grey sample or a fourth RGB sample is kept in the band but never delivered. copyRow
    // and the RGBE loop step over whole file pixels and read only the first 1 or 3 samples.
    if (l.photometric == PHOTOMETRIC_MINISBLACK && (l.samples == 1 || l.samples == 2))
        l.outChannels = 1;
    else if (l.photometric == PHOTOMETRIC_RGB && (l.samples == 3 || l.samples == 4))
        l.outChannels = 3;
    else
        return VM_ERR_FORMAT;

    // SAMPLEFORMAT_VOID counts as unsigned. Floats pass only at 32 bits with RGB, so 32-bit grey,
    // 32-bit integer and signed files all return -3.
    if ((l.bits == 8 || l.bits == 16) && (l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_VOID))
        return l.bits;
    if (l.bits == 32 && l.format == SAMPLEFORMAT_IEEEFP && l.outChannels == 3) return 32;
    return VM_ERR_FORMAT;
}

// Delivers the image band by band as interleaved file samples.
class BandReader {
public:
    // bytes_ is 1, 2 or 4 for 8, 16 or 32 bits. rowBytes_ covers every file sample, alpha
    // included: 100 pixels of 16-bit RGBA give 800 bytes.
    BandReader(TIFF* tif, const Layout& l) : tif_(tif), l_(l) {
        bytes_ = l.bits / 8;
        rowBytes_ = size_t(l.width) * l.samples * bytes_;
        tiled_ = TIFFIsTiled(tif) != 0;
        if (tiled_) {
            uint32_t tw = 0, th = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
            tileWidth_ = tw;
            bandRows_ = th;
        } else {
            uint32_t rps = l.height;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
            // A RowsPerStrip of 0 is treated as one strip for the whole image, and the value is
            // capped at the height. With height 1000 and 64 rows per strip there are 16 bands, the
            // last holding 1000 - 15 * 64 = 40 rows.
            bandRows_ = std::min(rps == 0 ? l.height : rps, l.height);
        }
    }

    // A tile may exceed the image only by its rounding; one claiming far more
    // memory than the image itself is refused before anything is allocated.
    bool valid() const {
        if (bandRows_ == 0 || (tiled_ && tileWidth_ == 0)) return false;
        if (!tiled_) return true;
        const uint64_t tileBytes = uint64_t(tileWidth_) * bandRows_ * l_.samples * bytes_;
        const uint64_t imageBytes = uint64_t(rowBytes_) * l_.height;
        return tileBytes <= std::max<uint64_t>(uint64_t(1) << 26, 4 * imageBytes);
    }
    uint32_t bandRows() const { return bandRows_; }
    size_t rowBytes() const { return rowBytes_; }

    // Whether a band's file samples can be decoded straight into rows of
    // rowBytes() bytes: strips of interleaved samples.
    bool decodesInPlace() const { return !tiled_ && !separate(); }
    // Decodes band k into `rows`, rowBytes() apart; returns its row count, or
    // 0 when the data cannot be decoded.
    uint32_t readInPlace(uint32_t k, uint8_t* rows) {
        // Only the last band can be shorter than bandRows_. Strip k is band k here because
        // contiguous strips map one to one onto bands. A short decode is refused.
        const uint32_t count = std::min(bandRows_, l_.height - k * bandRows_);
        const tmsize_t want = tmsize_t(count * rowBytes_);
        return TIFFReadEncodedStrip(tif_, k, rows, want) == want ? count : 0;
    }

    // Decodes band k (rows k * bandRows ...) into band; returns its row count,
    // or 0 when the data cannot be decoded.
    uint32_t read(uint32_t k, std::vector<uint8_t>& band) {
        // band is sized for a full band even when the last one is shorter, so the vector can be
        // reused across bands without reallocating.
        const uint32_t y0 = k * bandRows_;
        const uint32_t rows = std::min(bandRows_, l_.height - y0);
        band.resize(size_t(bandRows_) * rowBytes_);
        return (tiled_ ? readTiles(y0, rows, separate(), band) : readStrip(k, rows, separate(), band)) ? rows : 0;
    }

private:
    // A separate-plane file with one sample is laid out like a contiguous one, so it takes the
    // contiguous path.
    bool separate() const { return l_.planar == PLANARCONFIG_SEPARATE && l_.samples > 1; }

    // With separate planes, strips are stored plane after plane. The strip for plane s of band k
    // is k + s * stripsPerPlane: with 3 planes of 10 strips each, the green strip of band 2 is
    // strip 12.
    bool readStrip(uint32_t k, uint32_t rows, bool separate, std::vector<uint8_t>& band) {
        if (!separate) {
            const tmsize_t want = tmsize_t(rows * rowBytes_);
            return TIFFReadEncodedStrip(tif_, k, band.data(), want) == want;
        }
        const size_t planeRow = size_t(l_.width) * bytes_;
        plane_.resize(planeRow * rows);
        const uint32_t stripsPerPlane = TIFFNumberOfStrips(tif_) / l_.samples;
        for (uint16_t s = 0; s < l_.samples; ++s) {
            const tmsize_t want = tmsize_t(plane_.size());
            if (TIFFReadEncodedStrip(tif_, k + s * stripsPerPlane, plane_.data(), want) != want) return false;
            interleave(s, plane_.data(), rows, l_.width, 0, band);
        }
        return true;
    }

    // TIFFTileSize gives the size of one tile, which is one plane when planes are separate. The
    // size check makes sure every row offset read below lies inside tile_.
    bool readTiles(uint32_t y0, uint32_t rows, bool separate, std::vector<uint8_t>& band) {
        const tmsize_t tileSize = TIFFTileSize(tif_);
        const size_t tileSamples = separate ? 1 : l_.samples;
        const size_t tileRow = size_t(tileWidth_) * tileSamples * bytes_;
        if (tileSize <= 0 || size_t(tileSize) < tileRow * bandRows_) return false;
        tile_.resize(size_t(tileSize));
        const uint16_t planes = separate ? l_.samples : 1;
        for (uint32_t x0 = 0; x0 < l_.width; x0 += tileWidth_) {
            // Tiles at the right edge are padded past the image, so only cols pixels are copied.
            // Tile rows stay tileRow bytes apart, padding included.
            const uint32_t cols = std::min(tileWidth_, l_.width - x0);
            for (uint16_t s = 0; s < planes; ++s) {
                // TIFFComputeTile maps the band's pixel origin and plane s to a tile index, so
                // rows y0 .. y0 + rows of the band come from one row of tiles.
                const ttile_t index = TIFFComputeTile(tif_, x0, y0, 0, s);
                if (TIFFReadEncodedTile(tif_, index, tile_.data(), tileSize) < 0) return false;
                if (!separate) {
                    for (uint32_t r = 0; r < rows; ++r)
                        std::memcpy(band.data() + r * rowBytes_ + size_t(x0) * l_.samples * bytes_,
                                    tile_.data() + r * tileRow, size_t(cols) * l_.samples * bytes_);
                } else {
                    interleave(s, tile_.data(), rows, cols, x0, band, tileRow);
                }
            }
        }
        return true;
    }

    // Copies plane s (rows of `cols` samples, `srcRow` bytes apart) into the
    // interleaved band from column x0.
    void interleave(uint16_t s, const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t x0,
                    std::vector<uint8_t>& band, size_t srcRow = 0) {
        if (srcRow == 0) srcRow = size_t(cols) * bytes_;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* dst = band.data() + r * rowBytes_ + (size_t(x0) * l_.samples + s) * bytes_;
            const uint8_t* in = src + r * srcRow;
            const size_t step = size_t(l_.samples) * bytes_;
            for (uint32_t x = 0; x < cols; ++x, dst += step, in += bytes_) std::memcpy(dst, in, bytes_);
        }
    }

    TIFF* tif_;
    // The reader keeps a reference, so the Layout must outlive it.
    const Layout& l_;
    size_t bytes_ = 1, rowBytes_ = 0;
    bool tiled_ = false;
    uint32_t tileWidth_ = 0, bandRows_ = 0;
    // Scratch buffers for one strip plane and one tile. They are reused across bands, so memory
    // stays at one band plus one tile.
    std::vector<uint8_t> plane_, tile_;
};

// samples is the file's per-pixel stride and channels the delivered count. blueFirst swaps the
// first and third samples. Three-sample RGB in file order is copied as one block, and any fourth
// sample is skipped.
template <class T>
void copyRow(const T* in, T* out, uint32_t width, int samples, int channels, bool blueFirst) {
    if (channels == 1) {
        for (uint32_t x = 0; x < width; ++x) out[x] = in[size_t(x) * samples];
    } else if (blueFirst) {
        for (uint32_t x = 0; x < width; ++x, in += samples, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    } else if (samples == 3) {
        std::memcpy(out, in, size_t(width) * 3 * sizeof(T));
    } else {
        for (uint32_t x = 0; x < width; ++x, in += samples, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

// rowStride counts samples and is 64-bit, so width * channels is compared without overflow.
// Arguments are checked before the file is opened.
int32_t readPixels(const char* path, int32_t width, int32_t height, int64_t rowStride, int32_t channels,
                   int32_t bits, void* buffer, bool blueFirst) {
    if (!path || !buffer || width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
        (bits != 8 && bits != 16) || rowStride < int64_t(width) * channels)
        return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        int failure = 0;
        vm::TiffCloser file(vm::openTiffQuietly(path, kReadWhole, &failure));
        if (!file.tif) return failure;
        Layout l;
        const int32_t fileBits = readLayout(file.tif, l);
        // The file must match the request exactly. An RGBA file is read with channels 3 because
        // outChannels is compared, not samples.
        if (fileBits != bits || l.width != uint32_t(width) || l.height != uint32_t(height) ||
            l.outChannels != channels)
            return VM_ERR_FORMAT;
        BandReader reader(file.tif, l);
        if (!reader.valid()) return VM_ERR_FORMAT;
        std::vector<uint8_t> band;
        const size_t bytes = size_t(bits / 8);
        const size_t stride = size_t(rowStride) * bytes;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        // Rows laid out as the file's strips are decoded where they go,
        // without a copy through a band.
        if (reader.decodesInPlace() && !blueFirst && l.samples == channels && stride == reader.rowBytes()) {
            for (uint32_t k = 0, y = 0; y < l.height; ++k) {
                const uint32_t rows = reader.readInPlace(k, out + y * stride);
                if (rows == 0) return VM_ERR_FORMAT;
                y += rows;
            }
            return VM_OK;
        }
        for (uint32_t k = 0, y = 0; y < l.height; ++k) {
            const uint32_t rows = reader.read(k, band);
            if (rows == 0) return VM_ERR_FORMAT;
            for (uint32_t r = 0; r < rows; ++r, ++y) {
                const uint8_t* in = band.data() + r * reader.rowBytes();
                uint8_t* dst = out + y * stride;
                // The sample type is chosen by depth so that the swap and the alpha skip move
                // whole 16-bit samples, never single bytes.
                if (bits == 8)
                    copyRow(in, dst, l.width, l.samples, channels, blueFirst);
                else
                    copyRow(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint16_t*>(dst), l.width,
                            l.samples, channels, blueFirst);
            }
        }
        return VM_OK;
    });
}

// The test !(value > 0) also rejects NaN. Centimetre values are scaled by 2.54, so 100 px/cm gives
// 254. Any other unit gives 0. The cap at 1e6 keeps the truncating int32_t conversion in range.
int32_t resolutionDpi(TIFF* tif, ttag_t tag, uint16_t unit) {
    float value = 0;
    if (!TIFFGetField(tif, tag, &value) || !(value > 0)) return 0;
    const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : unit == RESUNIT_INCH ? value : 0.0;
    return int32_t(std::min(dpi, 1e6));
}

}  // namespace

// Only tags are read here, so the plain "r" mode is used rather than kReadWhole. A null path or
// info returns VM_ERR_FILE, unlike the readers.
extern "C" int32_t infotif(const char* path, int32_t, int32_t* info) {
    if (!path || !info) return VM_ERR_FILE;
    return vm::guarded([&]() -> int32_t {
        int failure = 0;
        vm::TiffCloser file(vm::openTiffQuietly(path, "r", &failure));
        if (!file.tif) return failure;
        Layout l;
        const int32_t bits = readLayout(file.tif, l);
        if (bits < 0) return bits;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(file.tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        uint32_t iccLength = 0;
        void* icc = nullptr;
        // When the file has no profile, icc stays null and the length slot becomes 0.
        TIFFGetField(file.tif, TIFFTAG_ICCPROFILE, &iccLength, &icc);
        info[VM_INFO_WIDTH] = int32_t(l.width);
        info[VM_INFO_HEIGHT] = int32_t(l.height);
        // Grey with alpha reports 1, while RGB reports the file's 3 or 4, so callers pass channels
        // 1 or 3 (4 taken as 3) to the readers.
        info[VM_INFO_CHANNELS] = l.outChannels == 1 ? 1 : l.samples;
        info[VM_INFO_XRES] = resolutionDpi(file.tif, TIFFTAG_XRESOLUTION, unit);
        info[VM_INFO_YRES] = resolutionDpi(file.tif, TIFFTAG_YRESOLUTION, unit);
        info[VM_INFO_ICC_LENGTH] = icc ? int32_t(std::min<uint32_t>(iccLength, 0x7FFFFFFF)) : 0;
        // Both deflate codes are reported as 8. Any other compression is passed through as
        // libtiff's numeric code.
        info[VM_INFO_COMPRESSION] =
            (l.compression == COMPRESSION_DEFLATE || l.compression == COMPRESSION_ADOBE_DEFLATE)
                ? 8
                : l.compression;
        return bits;
    });
}

// Layout is not checked here, so a profile is returned from any file libtiff opens. A capacity of
// 0 with a profile present gives -3. The whole profile is copied, while the returned length is
// capped at 32767.
extern "C" int32_t tif_profile(const char* path, int32_t, uint8_t* buffer, int32_t capacity) {
    if (!path || !buffer || capacity < 0) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        int failure = 0;
        vm::TiffCloser file(vm::openTiffQuietly(path, "r", &failure));
        if (!file.tif) return failure;
        uint32_t length = 0;
        void* icc = nullptr;
        if (!TIFFGetField(file.tif, TIFFTAG_ICCPROFILE, &length, &icc) || !icc) return 0;
        if (length > uint32_t(capacity)) return VM_ERR_FORMAT;
        std::memcpy(buffer, icc, length);
        return int32_t(std::min<uint32_t>(length, 32767));
    });
}

// The padded stride and reversed channel order suit bottom-up DIB-style buffers, but rows still go
// top row first.
extern "C" int32_t VMreadtif4dib(const char* path, int32_t, int32_t width, int32_t height, int32_t rowStride,
                                 int32_t channels, int32_t bits, void* buffer) {
    return readPixels(path, width, height, rowStride, channels, bits, buffer, true);
}

extern "C" int32_t VMreadtifflat(const char* path, int32_t, int32_t width, int32_t height, int32_t channels,
                                 int32_t bits, void* buffer) {
    // The stride is exactly width * channels, so when the file holds strips and matches, this path
    // can decode in place.
    return readPixels(path, width, height, int64_t(width) * channels, channels, bits, buffer, false);
}

extern "C" int32_t VMreadtifrgbe(const char* path, int32_t, int32_t width, int32_t height, float* stats,
                                 uint8_t* rgbe) {
    if (!path || !stats || !rgbe || width <= 0 || height <= 0) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        int failure = 0;
        vm::TiffCloser file(vm::openTiffQuietly(path, kReadWhole, &failure));
        if (!file.tif) return failure;
        Layout l;
        // Requiring 32 bits restricts this reader to float RGB(A), the only layout readLayout
        // accepts at that depth.
        if (readLayout(file.tif, l) != 32 || l.width != uint32_t(width) || l.height != uint32_t(height))
            return VM_ERR_FORMAT;
        BandReader reader(file.tif, l);
        if (!reader.valid()) return VM_ERR_FORMAT;
        std::vector<uint8_t> band;
        const size_t w = size_t(width);
        for (uint32_t k = 0, y = 0; y < l.height; ++k) {
            const uint32_t rows = reader.read(k, band);
            if (rows == 0) return VM_ERR_FORMAT;
            for (uint32_t r = 0; r < rows; ++r, ++y) {
                const float* in = reinterpret_cast<const float*>(band.data() + r * reader.rowBytes());
                uint8_t* out = rgbe + size_t(y) * w * 4;
                // in advances by the file's sample count, so an alpha float is skipped. Only the
                // first three samples are encoded into each RGBE pixel.
                for (size_t x = 0; x < w; ++x, in += l.samples) {
                    const vm::RgbePixel p = vm::encodeRgbe(in[0], in[1], in[2]);
                    vm::storeRgbe(out, w, x, p);
                }
            }
        }
        // The statistics pass over the finished RGBE buffer runs after decoding. Only its negative
        // result is mapped to VM_ERR_MEMORY.
        return hdrMinMax(width, height, rgbe, stats) < 0 ? VM_ERR_MEMORY : VM_OK;
    });
}
