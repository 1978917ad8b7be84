// TIFF writer: 8/16-bit images as uncompressed little-endian TIFF files with
// EXIF values, ICC profile and the tone-mapping settings packet (buf2tif), and
// the same EXIF data as a big-endian block in memory (write_exif_buf).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vm_safe_file.h"
#include "exif_plan.h"
#include "internal.h"
#include "tiff_directory.h"
#include "tone_settings_xmp.h"

namespace {

// Tag numbers the writer uses. appendIfd sorts entries by tag, so this list need not be in
// ascending order.
enum WriterTag : uint16_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kModel = 272,
    kStripOffsets = 273,
    kOrientation = 274,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfig = 284,
    kXmp = 700,
    kExifIfd = 34665,
    kIccProfile = 34675,
    kExposureTime = 33434,
    kFNumber = 33437,
    kIsoSpeed = 34855,
    kDateTimeOriginal = 36867,
    kFocalLength = 37386,
};

// Appends the EXIF IFD and its values at the block's end; returns where the
// date text stands (or would stand) in the block's coordinates.
uint64_t appendExifIfd(vm::TiffBlock& block, const vm::ExifPlan& p, const int32_t* exif) {
    // The values start right after the directory: count, 12 bytes per entry, then the next-IFD
    // offset. For 4 entries at H, the rationals fall at H+54, H+62 and H+70, and the date at H+78.
    // These offsets hold only when p.entries equals the number of entries pushed below.
    uint64_t next = block.here() + 2 + 12 * uint64_t(p.entries) + 4;
    std::vector<vm::TiffEntry> entries;
    // Each rational takes the next 8-byte slot: numerator then denominator.
    auto rational = [&](uint16_t tag) {
        entries.push_back(vm::tiffAt(tag, vm::kTiffRational, 1, uint32_t(next)));
        next += 8;
    };
    if (p.exposure) rational(kExposureTime);
    if (p.fnumber) rational(kFNumber);
    // ISO above the SHORT range is written as 65535, the largest it can say.
    if (p.iso) entries.push_back(vm::tiffShort(kIsoSpeed, uint32_t(std::min(exif[VM_EXIF_ISO], 65535))));
    if (p.focal) rational(kFocalLength);
    // Dates of 4 bytes or fewer go inside the entry through tiffBytes. datePos is then only where
    // the date would stand.
    const uint64_t datePos = next;
    if (p.dateLength > 0)
        entries.push_back(
            vm::tiffBytes(kDateTimeOriginal, vm::kTiffAscii, p.dateLength, p.date, uint32_t(datePos)));
    vm::appendIfd(block, entries.data(), entries.size(), 0);
    // Values are appended in the same order their offsets were handed out above; changing one
    // order without the other misplaces them.
    auto pair = [&](int a, int b) {
        block.u32(uint32_t(exif[a]));
        block.u32(uint32_t(exif[b]));
    };
    if (p.exposure) pair(VM_EXIF_EXPTIME_NUM, VM_EXIF_EXPTIME_DEN);
    if (p.fnumber) pair(VM_EXIF_FNUMBER_NUM, VM_EXIF_FNUMBER_DEN);
    if (p.focal) pair(VM_EXIF_FOCAL_NUM, VM_EXIF_FOCAL_DEN);
    if (p.dateLength > 4) block.raw(p.date, p.dateLength);
    return datePos;
}

// ------------------------------------------------------------------ buf2tif

// Copies the first `out` bytes of every `in`-byte pixel of a row; the fixed
// sizes let each copy become plain moves.
template <size_t In, size_t Out>
void dropLastSampleFixed(const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, src += In, dst += Out) std::memcpy(dst, src, Out);
}

// The final branch serves the 16-bit grey-and-alpha case, 4 bytes in and 2 out. buf2tif calls this
// only with the four pairs listed here.
void dropLastSample(const uint8_t* src, uint8_t* dst, uint32_t width, size_t in, size_t out) {
    if (in == 4 && out == 3)
        dropLastSampleFixed<4, 3>(src, dst, width);  // RGBA, 8 bits
    else if (in == 8 && out == 6)
        dropLastSampleFixed<8, 6>(src, dst, width);  // RGBA, 16 bits
    else if (in == 2 && out == 1)
        dropLastSampleFixed<2, 1>(src, dst, width);  // grey and alpha, 8 bits
    else
        dropLastSampleFixed<4, 2>(src, dst, width);  // grey and alpha, 16 bits
}

// written is the sample count stored per pixel: alpha is dropped, so 4 becomes 3 and 2 becomes 1.
// stripBytes is the whole image as one strip.
struct PixelLayout {
    uint32_t width, height, channels, written, bytesPerSample;
    uint64_t stripBytes;
};

}  // namespace


extern "C" {

int32_t write_exif_buf(int32_t exifEntries, int32_t exifValueBytes, int32_t ifd0Entries, int32_t modelLength,
                       int32_t dateLength, const int32_t* exif, int32_t baseOffset, uint8_t* out) {
    const vm::ExifPlan p = vm::planExifIfd(exif);
    // The caller sized the buffer from these numbers: refuse any that do not
    // describe this record, so nothing is written past its end.
    if (exifEntries != p.entries || exifValueBytes != p.valueBytes || ifd0Entries != p.blockIfd0Entries ||
        modelLength != int32_t(p.modelLength) || dateLength != int32_t(p.dateLength))
        return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        // The offset is taken as an unsigned 32-bit number, so every offset in the block includes
        // it.
        const uint64_t base = uint32_t(baseOffset);
        vm::TiffBlock b(true, base);
        b.raw("MM", 2);
        b.u16(42);
        // IFD0 follows the 8-byte header directly.
        b.u32(uint32_t(base + 8));
        // With 2 IFD0 entries, the model text starts at base+8+2+24+4, that is base+38. The EXIF
        // IFD follows it, or follows IFD0 directly when the model fits inside its entry.
        const uint64_t modelAt = b.here() + 2 + 12 * uint64_t(p.blockIfd0Entries) + 4;
        const uint64_t exifAt = modelAt + (p.modelLength > 4 ? p.modelLength : 0);
        vm::TiffEntry entries[2];
        size_t n = 0;
        if (p.modelLength > 0)
            entries[n++] = vm::tiffBytes(kModel, vm::kTiffAscii, p.modelLength, p.model, uint32_t(modelAt));
        entries[n++] = vm::tiffLong(kExifIfd, uint32_t(exifAt));
        vm::appendIfd(b, entries, n, 0);
        if (p.modelLength > 4) b.raw(p.model, p.modelLength);
        const uint64_t datePos = appendExifIfd(b, p, exif);
        // The size checks above are what keep this copy within the caller's buffer.
        std::memcpy(out, b.bytes().data(), b.bytes().size());
        // The date position, less 8, goes back to the caller as the result.
        return int32_t(uint32_t(datePos - 8));
    });
}

int32_t buf2tif(const void* pixels, const int32_t* info, int32_t rowStride, const uint8_t* iccProfile,
                const int32_t* exif, int32_t method, const int32_t* toneSettings, const char* path) {
    const int32_t width = info[VM_INFO_WIDTH], height = info[VM_INFO_HEIGHT];
    // Only the low 16 bits of the channel field count as the channel count.
    const int32_t channels = info[VM_INFO_CHANNELS] & 0xFFFF, bits = info[VM_INFO_OFFSET_OR_BITS];
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4 || (bits != 8 && bits != 16))
        return VM_ERR_FORMAT;
    PixelLayout px;
    px.width = uint32_t(width);
    px.height = uint32_t(height);
    px.channels = uint32_t(channels);
    // RGBA and grey-with-alpha lose their last sample; the other channel counts are written as
    // they are.
    px.written = channels == 4 ? 3 : channels == 2 ? 1 : uint32_t(channels);
    px.bytesPerSample = uint32_t(bits / 8);
    // For example, 100 x 50 RGBA at 8 bits gives rowOut 300, stripBytes 15000 and the directory at
    // 15008.
    const uint64_t rowOut = uint64_t(px.width) * px.written * px.bytesPerSample;
    px.stripBytes = rowOut * px.height;
    // The file layout is the header, then the strip at 8, then the directory and its values.
    const uint64_t ifdAt = 8 + px.stripBytes;  // D

    const uint32_t profileLength =
        iccProfile && info[VM_INFO_ICC_LENGTH] > 0 ? uint32_t(info[VM_INFO_ICC_LENGTH]) : 0;
    const bool withPacket = method > 0 && toneSettings;
    // The clamp keeps resolution times 1000 within uint32; the rational resolution/1000 then gives
    // back the clamped resolution.
    const uint32_t resolution = uint32_t(std::clamp<int32_t>(info[VM_INFO_XRES], 0, 4294967)) * 1000u;

    std::vector<uint8_t> metadata, alphaFreeRow;
    try {
        const vm::ExifPlan plan = vm::planExifIfd(exif);
        // Q bytes: the packet as stored, a blank following it.
        const std::string packet =
            withPacket ? vm::tonexmp::packet(method, toneSettings) + ' ' : std::string();
        // 13 entries are always written, plus one per optional item. The number must match
        // e.size(), because the tail's origin is computed from it.
        const size_t count =
            13 + (plan.modelLength > 0) + (profileLength > 0) + withPacket + (plan.entries > 0);

        // Values that do not fit in their entries follow the directory, in this order.
        vm::TiffBlock tail(false, ifdAt + 2 + 12 * count + 4);
        // The tail starts after a directory of count entries. Each *At position is recorded before
        // its bytes are appended.
        const uint64_t bitsAt = tail.here();
        if (px.written != 1)
            for (int i = 0; i < 3; ++i) tail.u16(uint32_t(bits));
        const uint64_t modelAt = tail.here();
        if (plan.modelLength > 4) tail.raw(plan.model, plan.modelLength);
        const uint64_t xResAt = tail.here();
        tail.u32(resolution);
        tail.u32(1000);
        const uint64_t yResAt = tail.here();
        tail.u32(resolution);
        tail.u32(1000);
        const uint64_t profileAt = tail.here();
        // Profiles of 4 bytes or fewer go inside their entry, like the model text.
        if (profileLength > 4) tail.raw(iccProfile, profileLength);
        const uint64_t packetAt = tail.here();
        tail.raw(packet.data(), packet.size());
        const uint64_t exifAt = tail.here();
        // The EXIF IFD is placed last, so its own value offsets continue from the tail's end.
        if (plan.entries > 0) appendExifIfd(tail, plan, exif);

        // Grey images say BlackIsZero with one BitsPerSample value; colour ones RGB with three.
        std::vector<vm::TiffEntry> e;
        e.reserve(count);
        e.push_back(vm::tiffSize(kImageWidth, px.width));
        e.push_back(vm::tiffSize(kImageLength, px.height));
        e.push_back(px.written == 1 ? vm::tiffShort(kBitsPerSample, uint32_t(bits))
                                    : vm::tiffAt(kBitsPerSample, vm::kTiffShort, 3, uint32_t(bitsAt)));
        e.push_back(vm::tiffShort(kCompression, 1));
        e.push_back(vm::tiffShort(kPhotometric, px.written == 1 ? 1 : 2));
        if (plan.modelLength > 0)
            e.push_back(
                vm::tiffBytes(kModel, vm::kTiffAscii, plan.modelLength, plan.model, uint32_t(modelAt)));
        // The strip starts right after the 8-byte header.
        e.push_back(vm::tiffLong(kStripOffsets, 8));
        e.push_back(vm::tiffShort(kOrientation, 1));
        e.push_back(vm::tiffShort(kSamplesPerPixel, px.written));
        e.push_back(vm::tiffSize(kRowsPerStrip, px.height));
        e.push_back(vm::tiffLong(kStripByteCounts, uint32_t(px.stripBytes)));
        e.push_back(vm::tiffShort(kPlanarConfig, 1));
        e.push_back(vm::tiffAt(kXResolution, vm::kTiffRational, 1, uint32_t(xResAt)));
        e.push_back(vm::tiffAt(kYResolution, vm::kTiffRational, 1, uint32_t(yResAt)));
        if (profileLength > 0)
            e.push_back(vm::tiffBytes(kIccProfile, vm::kTiffUndefined, profileLength, iccProfile,
                                      uint32_t(profileAt)));
        if (withPacket)
            e.push_back(vm::tiffBytes(kXmp, vm::kTiffByte, uint32_t(packet.size()),
                                      reinterpret_cast<const uint8_t*>(packet.data()), uint32_t(packetAt)));
        if (plan.entries > 0) e.push_back(vm::tiffLong(kExifIfd, uint32_t(exifAt)));

        vm::TiffBlock block(false, ifdAt);
        block.reserve(2 + 12 * count + 4 + tail.bytes().size());
        vm::appendIfd(block, e.data(), e.size(), 0);
        block.raw(tail.bytes().data(), tail.bytes().size());
        // Rejects files past the classic TIFF offset limit before anything is opened.
        if (ifdAt + block.bytes().size() > vm::kTiffMaxFileSize) return VM_ERR_FORMAT;
        metadata = block.bytes();
        // The scratch row exists only when samples are dropped. An empty one later means rows are
        // written straight from the caller's pixels.
        if (px.written != px.channels) alphaFreeRow.resize(size_t(rowOut));
    } catch (const std::bad_alloc&) {
        // Running out of memory while building the metadata is reported before any file is
        // created.
        return VM_ERR_FILE;
    }

    vm::SafeFile out(path);
    std::FILE* f = out.file();
    if (!f) return VM_ERR_FILE;
    auto fail = [](int32_t code) { return code; };
    uint8_t header[8];
    vm::tiffHeaderLE(header, uint32_t(ifdAt));
    // The header points at the directory that will follow the strip.
    if (std::fwrite(header, 1, 8, f) != 8) return fail(VM_ERR_READ);

    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    const size_t pixelIn = size_t(px.channels) * px.bytesPerSample,
                 pixelOut = size_t(px.written) * px.bytesPerSample;
    for (uint32_t y = 0; y < px.height; ++y) {
        // 64-bit arithmetic keeps y times rowStride from overflowing 32 bits.
        const uint8_t* row = src + int64_t(y) * rowStride;
        const uint8_t* out = row;
        if (!alphaFreeRow.empty()) {
            dropLastSample(row, alphaFreeRow.data(), px.width, pixelIn, pixelOut);
            out = alphaFreeRow.data();
        }
        // Each row is written at its packed size rowOut, whatever the caller's stride.
        if (std::fwrite(out, 1, size_t(rowOut), f) != size_t(rowOut)) return fail(VM_ERR_FORMAT);
    }
    if (std::fwrite(metadata.data(), 1, metadata.size(), f) != metadata.size()) return fail(VM_ERR_DIRECTORY);
    // Buffered bytes reach the disk only here; a failure is a failed write too.
    if (!out.commit()) return VM_ERR_DIRECTORY;
    // On success the number of image rows is returned.
    return height;
}

}  // extern "C"
