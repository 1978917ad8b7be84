// 32-bit floating-point TIFF: fp_save writes an RgbeImage as three IEEE floats
// per pixel in one uncompressed strip; fp2rgbe reads exactly that layout back
// and measures the luminance statistics on the way.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vm_safe_file.h"
#include "internal.h"
#include "rgbe_pixel.h"
#include "tiff_directory.h"

namespace {

// TIFF tag numbers for the one directory layout written and read here. The reader's switch acts on
// every tag in this list except Photometric and RowsPerStrip, which are only written. Every other
// tag in a file is skipped.
enum FloatTiffTag : uint32_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kPlanarConfig = 284,
    kSampleFormat = 339,
    kTileOffsets = 324,
};

// A SampleFormat value of 3 means IEEE floating-point samples. kBytesPerPixel counts three 4-byte
// floats (red, green, blue), so a 100-pixel row takes 1200 bytes.
constexpr uint32_t kSampleFormatFloat = 3;
constexpr uint64_t kBytesPerPixel = 12;

// Copies the float's bit pattern into an integer with memcpy and writes it lowest byte first. The
// file is then little-endian whatever the host byte order, which matches the "II" header.
inline void storeFloatLE(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    p[0] = uint8_t(bits);
    p[1] = uint8_t(bits >> 8);
    p[2] = uint8_t(bits >> 16);
    p[3] = uint8_t(bits >> 24);
}

// Inverse of storeFloatLE: assembles the four bytes lowest first and reinterprets the bits as a
// float.
inline float loadFloatLE(const uint8_t* p) {
    const uint32_t bits =
        uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// A sample as the format can hold it: negatives and NaN as 0, infinities as
// the largest float, so the statistics stay finite-valued where they can.
inline float usableSample(float v) {
    // NaN reaches 0 because the comparison v > 0 is false for it. The min only clamps +infinity,
    // since FLT_MAX is the largest finite float.
    return v > 0.0f ? std::min(v, FLT_MAX) : 0.0f;
}

// The entries of one directory that decide whether its strip can be read.
struct Directory {
    // The defaults are the TIFF values assumed when a tag is absent: no compression, chunky
    // planes, one sample. The bits and format entries default to a single SHORT of 1, so a
    // directory lacking either tag fails the later 32-bit float check.
    bool hasStrip = false, tiled = false;
    uint32_t width = 0, height = 0, compression = 1, planar = 1, samplesPerPixel = 1;
    vm::TiffStreamEntry bits{kBitsPerSample, vm::kTiffShort, 1, 1};
    vm::TiffStreamEntry format{kSampleFormat, vm::kTiffShort, 1, 1};
    // The whole entries are kept so that count and value can be checked. hasStripBytes tells an
    // absent StripByteCounts apart from one that holds 0.
    vm::TiffStreamEntry strip{}, stripBytes{};
    bool hasStripBytes = false;
};

// Whether every value of a SHORT or LONG entry equals `expected`; the
// values of longer entries are read from the file, inside its bounds.
bool allValuesAre(std::FILE* f, int64_t fileSize, const vm::TiffStreamEntry& e, uint32_t expected) {
    // A single value is stored in the entry itself, so no file read is needed.
    if (e.count == 1) return e.value == expected;
    // Only SHORT (2 bytes) and LONG (4 bytes) have a size. Any other type gives 0 and is rejected
    // on the next line.
    const uint32_t size = e.type == vm::kTiffShort ? 2 : e.type == vm::kTiffLong ? 4 : 0;
    if (size == 0 || e.count == 0 || e.count > 4) return false;
    if (size * e.count <= 4) return false;  // a pair of SHORTs: never a 3-sample layout
    // The value block must lie inside the file before seeking. For three SHORTs this is 6 bytes
    // starting at e.value.
    if (!vm::fitsInFile(e.value, uint64_t(size) * e.count, fileSize) ||
        std::fseek(f, long(e.value), SEEK_SET) != 0)
        return false;
    // This read moves the stream position, so a caller that reads the strip afterwards must seek
    // again.
    for (uint32_t i = 0; i < e.count; ++i)
        if ((size == 2 ? vm::readU16LE(f) : vm::readU32LE(f)) != expected) return false;
    return true;
}

// Walks the chain and keeps the last directory that names a strip (the last
// StripOffsets met counts). A chain that comes back on itself ends the walk.
Directory findStripDirectory(std::FILE* f, int64_t fileSize) {
    Directory chosen;
    // Precondition: the stream is positioned just after the 4-byte header magic, where the offset
    // of the first directory is stored.
    uint32_t offset = vm::readU32LE(f);
    vm::IfdChainGuard chain;
    while (offset != 0 && chain.enter(offset)) {
        // The 2-byte entry count at the directory offset must lie inside the file.
        if (!vm::fitsInFile(offset, 2, fileSize) || std::fseek(f, long(offset), SEEK_SET) != 0) break;
        const uint32_t n = vm::readU16LE(f);
        // The n 12-byte entries plus the 4-byte next-directory offset must fit in the file, and
        // the chain guard must accept n, before any entry is read.
        if (!vm::fitsInFile(uint64_t(offset) + 2, 12ull * n + 4, fileSize) || !chain.read(n)) break;
        Directory d;
        for (uint32_t i = 0; i < n; ++i) {
            const vm::TiffStreamEntry e = vm::readTiffEntry(f, false);
            switch (e.tag) {
                case kImageWidth:
                    d.width = e.value;
                    break;
                case kImageLength:
                    d.height = e.value;
                    break;
                case kBitsPerSample:
                    d.bits = e;
                    break;
                case kCompression:
                    d.compression = e.value;
                    break;
                case kStripOffsets:
                    d.strip = e;
                    d.hasStrip = true;
                    break;
                case kSamplesPerPixel:
                    d.samplesPerPixel = e.value;
                    break;
                case kStripByteCounts:
                    d.stripBytes = e;
                    d.hasStripBytes = true;
                    break;
                case kPlanarConfig:
                    d.planar = e.value;
                    break;
                case kSampleFormat:
                    d.format = e;
                    break;
                case kTileOffsets:
                    d.tiled = true;
                    break;
                default:
                    break;
            }
        }
        // A directory without StripOffsets leaves the earlier choice alone. A later one that has
        // it replaces the choice entirely, including every tag, not only the strip.
        if (d.hasStrip) chosen = d;
        // The next-directory offset follows the n entries directly. Zero ends the loop.
        offset = vm::readU32LE(f);
    }
    return chosen;
}

// The layout fp_save writes and the only one read here: uncompressed, chunky,
// three 32-bit float samples, the whole image in one strip of the given size.
bool isReadableLayout(std::FILE* f, int64_t fileSize, const Directory& d, uint32_t width, uint32_t height) {
    // Example: a 100 x 50 image needs 100 * 50 * 12 = 60000 bytes. The product is formed in 64
    // bits so large sizes cannot wrap.
    const uint64_t imageBytes = uint64_t(width) * height * kBytesPerPixel;
    // The cheap field checks come first. Because && short-circuits, the two allValuesAre calls,
    // which seek and read the file, only run when everything else already matches.
    return d.hasStrip && !d.tiled && d.strip.count == 1 && d.width == width && d.height == height &&
           d.compression == 1 && d.planar == 1 && d.samplesPerPixel == 3 &&
           (!d.hasStripBytes || (d.stripBytes.count == 1 && d.stripBytes.value >= imageBytes)) &&
           allValuesAre(f, fileSize, d.bits, 32) && allValuesAre(f, fileSize, d.format, kSampleFormatFloat);
}

}  // namespace

extern "C" {

int32_t fp_save(const char* path, int32_t width, int32_t height, const uint8_t* rgbe) {
    // Rejected before anything is created, so no file is left behind.
    if (width <= 0 || height <= 0) return VM_ERR_FORMAT;
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    // Example: 100 x 50 gives a 60000-byte strip. The 8-byte header comes first, the strip starts
    // at byte 8, and the directory starts right after it at 60008.
    const uint64_t stripBytes = w * h * kBytesPerPixel;
    const uint64_t ifdAt = 8 + stripBytes;
    return vm::guarded([&]() -> int32_t {
        vm::TiffBlock block(false, ifdAt);
        const uint64_t bitsAt = ifdAt + 2 + 11 * 12 + 4, formatAt = bitsAt + 6;
        const vm::TiffEntry entries[11] = {
            vm::tiffSize(kImageWidth, uint32_t(w)),
            vm::tiffSize(kImageLength, uint32_t(h)),
            vm::tiffAt(kBitsPerSample, vm::kTiffShort, 3, uint32_t(bitsAt)),
            vm::tiffShort(kCompression, 1),
            vm::tiffShort(kPhotometric, 2),
            vm::tiffLong(kStripOffsets, 8),
            vm::tiffShort(kSamplesPerPixel, 3),
            vm::tiffSize(kRowsPerStrip, uint32_t(h)),
            vm::tiffLong(kStripByteCounts, uint32_t(stripBytes)),
            vm::tiffShort(kPlanarConfig, 1),
            vm::tiffAt(kSampleFormat, vm::kTiffShort, 3, uint32_t(formatAt)),
        };
        // A next offset of 0 makes this the only directory in the chain.
        vm::appendIfd(block, entries, 11, 0);
        for (int i = 0; i < 3; ++i) block.u16(32);
        for (int i = 0; i < 3; ++i) block.u16(kSampleFormatFloat);
        // The total size is checked before the output file is opened, so an oversized image writes
        // nothing.
        if (ifdAt + block.bytes().size() > vm::kTiffMaxFileSize) return VM_ERR_FORMAT;
        // One row buffer is reused for every row.
        std::vector<uint8_t> row(static_cast<size_t>(w * kBytesPerPixel));

        vm::SafeFile out(path);
        std::FILE* f = out.file();
        if (!f) return VM_ERR_FILE;
        auto fail = []() { return VM_ERR_READ; };
        uint8_t header[8];
        // The header's first-directory offset points past the pixel data, because the directory is
        // written last.
        vm::tiffHeaderLE(header, uint32_t(ifdAt));
        if (std::fwrite(header, 1, 8, f) != 8) return fail();
        // The table is indexed by the exponent byte. Each mantissa is multiplied by scale[e] to
        // get its float value.
        const float* scale = vm::rgbeScale().t;
        for (uint64_t y = 0; y < h; ++y) {
            // An RgbeImage row is four planes of w bytes each (red, green, blue, exponent), so row
            // y starts at y * 4 * w.
            const uint8_t* r = rgbe + y * 4 * w;
            const uint8_t *g = r + w, *b = g + w, *e = b + w;
            uint8_t* out = row.data();
            for (uint64_t x = 0; x < w; ++x, out += kBytesPerPixel) {
                const float s = scale[e[x]];
                storeFloatLE(out, r[x] * s);
                storeFloatLE(out + 4, g[x] * s);
                storeFloatLE(out + 8, b[x] * s);
            }
            if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return fail();
        }
        if (std::fwrite(block.bytes().data(), 1, block.bytes().size(), f) != block.bytes().size())
            return fail();
        if (!out.commit()) return VM_ERR_READ;
        // On success the number of rows written is returned.
        return height;
    });
}

int32_t fp2rgbe(const char* path, int32_t width, int32_t height, float* stats, uint8_t* rgbe) {
    std::FILE* f = vm::fopenRegular(path);
    if (!f) return VM_ERR_FILE;
    // Every return after a successful open goes through done, so the stream is closed on every
    // path.
    auto done = [f](int32_t code) {
        std::fclose(f);
        return code;
    };
    const int64_t fileSize = vm::streamSize(f);
    if (fileSize < 0) return done(VM_ERR_FILE);
    // Only the little-endian "II" byte order is accepted. The value 42 that follows is the TIFF
    // magic number.
    if (vm::readByte(f) != 'I' || vm::readByte(f) != 'I') return done(VM_ERR_FORMAT);
    if (vm::readU16LE(f) != 42) return done(VM_ERR_MEMORY);
    if (width <= 0 || height <= 0) return done(VM_ERR_FORMAT);

    const uint32_t w = uint32_t(width), h = uint32_t(height);
    const Directory d = findStripDirectory(f, fileSize);
    if (!isReadableLayout(f, fileSize, d, w, h)) return done(VM_ERR_FORMAT);
    const uint64_t rowBytes = uint64_t(w) * kBytesPerPixel;
    // The re-seek is required even after the layout checks, because allValuesAre may have moved
    // the stream into the tag value blocks.
    if (!vm::fitsInFile(d.strip.value, rowBytes * h, fileSize) ||
        std::fseek(f, long(d.strip.value), SEEK_SET) != 0)
        return done(VM_ERR_READ);

    return done(vm::guarded([&]() -> int32_t {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        // The minimum is lowered only by positive luminance. If every pixel is black, it stays at
        // its starting value, which is then scaled by 256.
        float minimum = 1e11f, maximum = 0.0f;
        double sum = 0.0;
        uint64_t count = 0;
        for (uint32_t y = 0; y < h; ++y) {
            if (std::fread(row.data(), 1, row.size(), f) != row.size()) return VM_ERR_READ;
            uint8_t* out = rgbe + uint64_t(y) * 4 * w;
            const uint8_t* in = row.data();
            for (uint32_t x = 0; x < w; ++x, in += kBytesPerPixel) {
                const float r = usableSample(loadFloatLE(in));
                const float g = usableSample(loadFloatLE(in + 4));
                const float b = usableSample(loadFloatLE(in + 8));
                // Example: r = 1, g = 2, b = 4 gives 0.3 + 1.2 + 0.4 = 1.9. The weights are
                // applied in double precision and the result is narrowed to float.
                const float lum = static_cast<float>(0.3 * r + 0.6 * g + 0.1 * b);
                if (lum > maximum) maximum = lum;
                // Black pixels are excluded from the minimum but still count toward the mean, with
                // luminance 0.
                if (lum > 0.0f && lum < minimum) minimum = lum;
                sum += lum;
                ++count;
                // The re-encoded pixel goes into column x of the four planes of output row y,
                // using the same plane layout fp_save reads.
                vm::storeRgbe(out, w, x, vm::encodeRgbe(r, g, b));
            }
        }
        // All three statistics are reported multiplied by 256.
        stats[VM_STATS_MIN] = minimum * 256.0f;
        stats[VM_STATS_MAX] = maximum * 256.0f;
        if (count > 0) stats[VM_STATS_MEAN] = static_cast<float>(sum * 256.0 / double(count));
        return height;
    }));
}

}  // extern "C"
