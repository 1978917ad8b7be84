// PSD probe, profile and pixel reader; BMP probe.
//
// Every length, offset and run read from a file is checked against the file's
// size or the caller's geometry before it positions a read or a write.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "internal.h"

namespace {

using vm::FilePtr;

FilePtr openForReading(const char* path) { return FilePtr(vm::fopenRegular(path)); }

bool readExact(std::FILE* f, void* dst, size_t n) { return std::fread(dst, 1, n, f) == n; }

bool seekTo(std::FILE* f, int64_t pos) { return pos >= 0 && fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0; }

uint32_t bufU16BE(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t bufU16LE(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t bufU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// ------------------------------------------------------------------- PSD

constexpr size_t kPsdHeaderBytes = 26;
constexpr uint32_t kPsdVersion = 1;  // 2 is the large-document variant with wider fields
constexpr uint32_t kRgbMode = 3;
constexpr uint32_t kMaxPsdSide = 300000;
constexpr int32_t kMaxPsdChannels = 65535;  // a 16-bit field in the header
constexpr uint32_t kResolutionResource = 1005;
constexpr uint32_t kProfileResource = 1039;
constexpr uint32_t kResolutionBytes = 10;  // horizontal integer part ... vertical integer part

struct PsdLayout {
    int32_t channels = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int64_t resourcesStart = 0;
    int64_t resourcesEnd = 0;  // where the layer section starts: VMreadpsd's data offset
};

// A header of a few bytes may claim 300000 x 300000 pixels, and callers size
// and clear a buffer for them before the pixel reader finds no data; the
// probe refuses such a file with the code of a file that ends early.
constexpr int32_t kDataShorterThanClaim = VM_ERR_READ;
constexpr int64_t kPackBitsExpansion = 64;  // two bytes repeat one up to 128 times
constexpr int kChannelsRead = 3;

// The codings of the image data that the pixel reader decodes.
constexpr int32_t kRawData = 0;
constexpr int32_t kPackBitsData = 1;  // at 8 bits only

// 0 when the image data after the layer section is of a coding the pixel
// reader decodes at this depth (VM_ERR_FORMAT otherwise, as for any kind it
// does not read) and can hold the three channels it takes: raw planes must
// lie within the file; a PackBits file's row-length table must, and so must
// the rows it names for those channels, and the data must be able to expand
// to them.
int32_t checkImageData(std::FILE* f, int64_t fileSize, int64_t layersAt, uint32_t channels, uint32_t width,
                       uint32_t height, uint32_t bits) {
    uint8_t len[4];
    if (!seekTo(f, layersAt) || !readExact(f, len, 4)) return kDataShorterThanClaim;
    const int64_t compressionAt = layersAt + 4 + vm::bufU32BE(len);
    uint8_t code[2];
    if (compressionAt + 2 > fileSize || !seekTo(f, compressionAt) || !readExact(f, code, 2))
        return kDataShorterThanClaim;
    const auto coding = static_cast<int32_t>(bufU16BE(code));
    if (coding != kRawData && !(coding == kPackBitsData && bits == 8)) return VM_ERR_FORMAT;
    const int64_t stored = fileSize - (compressionAt + 2);
    const int64_t claimed = int64_t(width) * height * kChannelsRead * (bits / 8);
    if (coding == kRawData) return stored >= claimed ? 0 : kDataShorterThanClaim;

    const int64_t tableBytes = 2 * int64_t(height) * channels;
    if (tableBytes > stored) return kDataShorterThanClaim;
    // The table is read a block at a time, never more than the file holds.
    std::vector<uint8_t> block(std::min<size_t>(size_t(2) * height * kChannelsRead, size_t(1) << 16));
    int64_t named = 0;
    for (int64_t left = 2 * int64_t(height) * kChannelsRead; left > 0;) {
        const size_t n = size_t(std::min<int64_t>(left, int64_t(block.size())));
        if (!readExact(f, block.data(), n)) return kDataShorterThanClaim;
        for (size_t i = 0; i < n; i += 2) named += bufU16BE(&block[i]);
        left -= int64_t(n);
    }
    const int64_t packed = stored - tableBytes;
    return named <= packed && packed * kPackBitsExpansion >= claimed ? 0 : kDataShorterThanClaim;
}

// Reads the header and locates the image resources. 0 on success, or the
// probe's failure code.
int32_t readPsdLayout(std::FILE* f, PsdLayout& psd) {
    const int64_t fileSize = vm::streamSize(f);
    uint8_t h[kPsdHeaderBytes];
    if (!readExact(f, h, 4)) return VM_ERR_FILE;
    if (std::memcmp(h, "8BPS", 4) != 0) return VM_ERR_READ;
    if (!readExact(f, h + 4, kPsdHeaderBytes - 4)) return VM_ERR_READ;

    const uint32_t version = bufU16BE(h + 4);
    const uint32_t channels = bufU16BE(h + 12);
    const uint32_t height = vm::bufU32BE(h + 14);
    const uint32_t width = vm::bufU32BE(h + 18);
    const uint32_t bits = bufU16BE(h + 22);
    const uint32_t mode = bufU16BE(h + 24);
    if (channels < 3 || mode != kRgbMode) return VM_ERR_FORMAT;
    // Only these can be decoded; anything else would open as an empty image.
    if (bits != 8 && bits != 16) return VM_ERR_FORMAT;
    if (version != kPsdVersion) return VM_ERR_FORMAT;
    if (width == 0 || height == 0 || width > kMaxPsdSide || height > kMaxPsdSide) return VM_ERR_FORMAT;

    uint8_t len[4];
    if (!readExact(f, len, 4)) return VM_ERR_READ;
    const int64_t resourcesLengthAt = int64_t(kPsdHeaderBytes) + 4 + vm::bufU32BE(len);
    if (resourcesLengthAt + 4 > fileSize || !seekTo(f, resourcesLengthAt) || !readExact(f, len, 4))
        return VM_ERR_READ;
    psd.resourcesStart = resourcesLengthAt + 4;
    psd.resourcesEnd = psd.resourcesStart + vm::bufU32BE(len);
    if (psd.resourcesEnd > fileSize) return VM_ERR_READ;
    if (psd.resourcesEnd > INT32_MAX) return VM_ERR_FORMAT;
    if (int32_t r = checkImageData(f, fileSize, psd.resourcesEnd, channels, width, height, bits); r < 0)
        return r;

    psd.channels = static_cast<int32_t>(channels);
    psd.width = static_cast<int32_t>(width);
    psd.height = static_cast<int32_t>(height);
    psd.bits = static_cast<int32_t>(bits);
    return 0;
}

struct PsdResources {
    bool hasResolution = false;
    int32_t xRes = 0;
    int32_t yRes = 0;
    bool hasProfile = false;
    int64_t profileAt = 0;
    int32_t profileLength = 0;
};

// Walks the resource blocks. A block that is not "8BIM", cannot be read or
// claims more bytes than its section holds ends the walk; the first profile
// block is the one reported.
PsdResources walkResources(std::FILE* f, const PsdLayout& psd) {
    PsdResources found;
    int64_t pos = psd.resourcesStart;
    while (pos + 12 <= psd.resourcesEnd && seekTo(f, pos)) {
        uint8_t head[7];  // signature, id, name length
        if (!readExact(f, head, sizeof head) || std::memcmp(head, "8BIM", 4) != 0) break;
        const uint32_t id = bufU16BE(head + 4);
        // The name is a Pascal string padded to an even length (2 bytes when empty).
        const int64_t nameBytes = (int64_t(head[6]) + 2) & ~int64_t(1);
        uint8_t len[4];
        if (!seekTo(f, pos + 6 + nameBytes) || !readExact(f, len, 4)) break;
        const int64_t dataAt = pos + 6 + nameBytes + 4;
        const int64_t dataLength = vm::bufU32BE(len);
        if (dataAt + dataLength > psd.resourcesEnd) break;

        if (id == kResolutionResource && dataLength >= kResolutionBytes) {
            uint8_t r[kResolutionBytes];
            if (!readExact(f, r, sizeof r)) break;
            found.hasResolution = true;
            found.xRes = static_cast<int32_t>(bufU16BE(r));
            found.yRes = static_cast<int32_t>(bufU16BE(r + 8));
        } else if (id == kProfileResource && !found.hasProfile) {
            found.hasProfile = true;
            found.profileAt = dataAt;
            found.profileLength = static_cast<int32_t>(dataLength);
        }
        pos = dataAt + dataLength + (dataLength & 1);
    }
    return found;
}

// Where channel c (0 red, 1 green, 2 blue in the file) lands within a pixel.
int sampleSlot(int32_t order, int c) { return order > 0 ? c : 2 - c; }

// Copies n decoded samples into one channel of the interleaved output,
// wrapping at the row end; the position carries over between calls.
struct ChannelCursor {
    uint8_t* channel;  // the channel's first sample
    size_t stride;
    int32_t width;
    int32_t x = 0;
    size_t y = 0;

    uint8_t* at() const { return channel + y * stride + 3 * static_cast<size_t>(x); }
    size_t leftInRow() const { return static_cast<size_t>(width - x); }
    void advance(size_t k) {
        x += static_cast<int32_t>(k);
        if (x == width) {
            x = 0;
            ++y;
        }
    }
    void put(const uint8_t* src, size_t n) {
        while (n > 0) {
            const size_t k = std::min(n, leftInRow());
            uint8_t* d = at();
            for (size_t i = 0; i < k; ++i) d[3 * i] = src[i];
            advance(k);
            src += k;
            n -= k;
        }
    }
    void fill(uint8_t v, size_t n) {
        while (n > 0) {
            const size_t k = std::min(n, leftInRow());
            uint8_t* d = at();
            for (size_t i = 0; i < k; ++i) d[3 * i] = v;
            advance(k);
            n -= k;
        }
    }
};

// Decodes one channel of PackBits data into its output samples. Runs may
// cross rows, as the data is decoded as one stream, but never the channel's
// end or the data's end.
int32_t unpackChannel(const uint8_t*& src, const uint8_t* end, ChannelCursor out, size_t total) {
    size_t produced = 0;
    while (produced < total) {
        if (src == end) return VM_ERR_FILE;
        const int n = static_cast<int8_t>(*src++);
        if (n >= 0) {
            const size_t count = static_cast<size_t>(n) + 1;
            if (count > total - produced) return VM_ERR_LITERAL;
            if (count > static_cast<size_t>(end - src)) return VM_ERR_FILE;
            out.put(src, count);
            src += count;
            produced += count;
        } else if (n != -128) {
            const size_t count = static_cast<size_t>(1 - n);
            if (count > total - produced) return VM_ERR_RUN;
            if (src == end) return VM_ERR_FILE;
            out.fill(*src++, count);
            produced += count;
        }
    }
    return 0;
}

int32_t readPackBits(std::FILE* f, int64_t dataAt, int64_t fileSize, int32_t order, int32_t width,
                     int32_t height, size_t stride, uint8_t* out) {
    if (dataAt >= fileSize) return VM_ERR_FILE;  // nothing after the row-count table
    std::vector<uint8_t> data(static_cast<size_t>(fileSize - dataAt));
    if (!seekTo(f, dataAt) || !readExact(f, data.data(), data.size())) return VM_ERR_FILE;
    const uint8_t* src = data.data();
    const uint8_t* end = src + data.size();
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int c = 0; c < 3; ++c) {
        ChannelCursor cursor{out + sampleSlot(order, c), stride, width};
        if (int32_t r = unpackChannel(src, end, cursor, total); r < 0) return r;
    }
    return 0;
}

// Raw planes, one after another; read a row at a time and scattered.
template <class Sample>
int32_t readRawPlanes(std::FILE* f, int64_t dataAt, int64_t fileSize, int32_t order, int32_t width,
                      int32_t height, size_t stride, Sample* out) {
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(Sample);
    const int64_t planeBytes = static_cast<int64_t>(rowBytes) * height;
    if (fileSize - dataAt < 3 * planeBytes || !seekTo(f, dataAt)) return VM_ERR_FILE;
    std::vector<uint8_t> row(rowBytes);
    for (int c = 0; c < 3; ++c) {
        for (int32_t y = 0; y < height; ++y) {
            if (!readExact(f, row.data(), rowBytes)) return VM_ERR_FILE;
            Sample* dst = out + static_cast<size_t>(y) * stride + sampleSlot(order, c);
            if constexpr (sizeof(Sample) == 1) {
                for (int32_t x = 0; x < width; ++x) dst[3 * x] = row[x];
            } else {
                for (int32_t x = 0; x < width; ++x)
                    dst[3 * x] = static_cast<Sample>((row[2 * x] << 8) | row[2 * x + 1]);
            }
        }
    }
    return 0;
}

// ------------------------------------------------------------------- BMP

constexpr size_t kBmpHeadBytes = 30;          // up to and including the bit count
constexpr uint32_t kBitmapInfoHeaderSize = 40;  // older core headers hold 16-bit sizes elsewhere

}  // namespace

extern "C" {

int32_t psd_dim(const char* path, int32_t* info) {
    return vm::guarded([&]() -> int32_t {
        FilePtr f = openForReading(path);
        if (!f) return VM_ERR_FILE;
        PsdLayout psd;
        if (int32_t r = readPsdLayout(f.get(), psd); r < 0) return r;
        const PsdResources res = walkResources(f.get(), psd);
        info[VM_INFO_WIDTH] = psd.width;
        info[VM_INFO_HEIGHT] = psd.height;
        info[VM_INFO_CHANNELS] = psd.channels;
        info[VM_INFO_OFFSET_OR_BITS] = static_cast<int32_t>(psd.resourcesEnd);
        if (res.hasResolution) {
            info[VM_INFO_XRES] = res.xRes;
            info[VM_INFO_YRES] = res.yRes;
        }
        if (res.hasProfile) info[VM_INFO_ICC_LENGTH] = res.profileLength;
        return psd.bits;
    });
}

int32_t psd_profile(const char* path, uint8_t* buffer) {
    return vm::guarded([&]() -> int32_t {
        FilePtr f = openForReading(path);
        if (!f) return VM_ERR_FILE;
        PsdLayout psd;
        if (int32_t r = readPsdLayout(f.get(), psd); r < 0) return r;
        const PsdResources res = walkResources(f.get(), psd);
        if (!res.hasProfile) return 0;
        if (!seekTo(f.get(), res.profileAt) ||
            !readExact(f.get(), buffer, static_cast<size_t>(res.profileLength)))
            return VM_ERR_FILE;
        return res.profileLength;
    });
}

int32_t VMreadpsd(int32_t order, const char* path, int32_t bits, int32_t width, int32_t height,
                  int32_t stride, int32_t channels, int32_t dataOffset, void* out) {
    return vm::guarded([&]() -> int32_t {
        if (bits != 8 && bits != 16) return VM_ERR_FORMAT;
        if (width <= 0 || height <= 0 || channels < 3 || channels > kMaxPsdChannels || !out ||
            static_cast<int64_t>(stride) < 3 * static_cast<int64_t>(width))
            return VM_ERR_FORMAT;
        FilePtr f = openForReading(path);
        if (!f) return VM_ERR_FILE;
        const int64_t fileSize = vm::streamSize(f.get());
        uint8_t len[4];
        if (dataOffset < 0 || !seekTo(f.get(), dataOffset) || !readExact(f.get(), len, 4))
            return VM_ERR_FILE;
        const int64_t compressionAt = int64_t(dataOffset) + 4 + vm::bufU32BE(len);
        uint8_t code[2];
        if (compressionAt + 2 > fileSize || !seekTo(f.get(), compressionAt) || !readExact(f.get(), code, 2))
            return VM_ERR_FILE;
        const int32_t compression = static_cast<int32_t>(bufU16BE(code));
        const int64_t dataAt = compressionAt + 2;
        const size_t rowStride = static_cast<size_t>(stride);

        int32_t r;
        if (compression == kRawData) {
            r = bits == 8 ? readRawPlanes(f.get(), dataAt, fileSize, order, width, height, rowStride,
                                          static_cast<uint8_t*>(out))
                          : readRawPlanes(f.get(), dataAt, fileSize, order, width, height, rowStride,
                                          static_cast<uint16_t*>(out));
        } else if (compression == kPackBitsData) {
            if (bits == 16) return VM_ERR_MEMORY;  // 16-bit PackBits is not supported
            const int64_t rowCounts = 2 * int64_t(height) * channels;
            r = readPackBits(f.get(), dataAt + rowCounts, fileSize, order, width, height, rowStride,
                             static_cast<uint8_t*>(out));
        } else {
            return VM_ERR_FORMAT;  // the deflate variants, or a code of no coding
        }
        return r < 0 ? r : compression;
    });
}

int32_t vmbmp_dim(const char* path, int32_t* info) {
    return vm::guarded([&]() -> int32_t {
        FilePtr f = openForReading(path);
        if (!f) return VM_ERR_FILE;
        uint8_t h[kBmpHeadBytes];
        if (!readExact(f.get(), h, 2)) return VM_ERR_FILE;
        if (h[0] != 'B' || h[1] != 'M') return VM_ERR_READ;
        if (!readExact(f.get(), h + 2, kBmpHeadBytes - 2)) return VM_ERR_READ;

        const uint32_t headerSize = bufU32LE(h + 14);
        const int32_t width = static_cast<int32_t>(bufU32LE(h + 18));
        const int32_t height = static_cast<int32_t>(bufU32LE(h + 22));
        const uint32_t bitCount = bufU16LE(h + 28);
        if (bitCount != 24 && bitCount != 8) return VM_ERR_FORMAT;
        if (headerSize < kBitmapInfoHeaderSize) return VM_ERR_FORMAT;
        if (width <= 0 || height == 0 || height == INT32_MIN) return VM_ERR_FORMAT;

        info[VM_INFO_WIDTH] = width;
        info[VM_INFO_HEIGHT] = height < 0 ? -height : height;
        info[VM_INFO_CHANNELS] = bitCount == 24 ? 3 : 1;
        info[VM_INFO_BMP_TOP_DOWN] = height < 0 ? 1 : 0;
        return 8;
    });
}

}  // extern "C"
