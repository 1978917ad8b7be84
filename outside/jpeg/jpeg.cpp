// JPEG probe, profile, reading and writing on libjpeg-turbo.
//
// libjpeg reports errors through a callback that must not return; ours jumps
// back to the calling function, which then releases the codec and the file.
// The functions that set the jump point hold no objects with destructors, so
// nothing is skipped by the jump. Corrupt-data warnings are ignored except a
// premature end of the data, which counts as an error.
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Velumetric_jpg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "internal.h"
#include "jpeg_exif.h"
#include "vm_memory_limits.h"
#include "vm_regular_file.h"
#include "vm_safe_file.h"

namespace {

// manager must stay the first member: libjpeg keeps only a pointer to it in codec.err, and
// jumpOnError casts that pointer back to the whole ErrorJump to reach jump.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Installed as error_exit, which libjpeg requires never to return; the longjmp lands in the setjmp
// branch of probe, decode or encode.
void jumpOnError(j_common_ptr codec) {
    std::longjmp(reinterpret_cast<ErrorJump*>(codec->err)->jump, 1);
}

// Negative levels are warnings. Only a premature end of data becomes fatal, so a truncated file is
// refused. Every other warning and trace message is dropped.
void filterMessage(j_common_ptr codec, int level) {
    if (level < 0 && codec->err->msg_code == JWRN_JPEG_EOF) jumpOnError(codec);
}

// Replaces libjpeg's default printing to stderr.
void silent(j_common_ptr) {}

void installErrorJump(ErrorJump& err) {
    jpeg_std_error(&err.manager);
    err.manager.error_exit = jumpOnError;
    err.manager.emit_message = filterMessage;
    err.manager.output_message = silent;
}

// Only greyscale with one component or YCbCr/RGB with three pass. Anything else, such as CMYK,
// gives 0, which probe and decode treat as a format error.
int fileChannels(const jpeg_decompress_struct& codec) {
    if (codec.jpeg_color_space == JCS_GRAYSCALE && codec.num_components == 1) return 1;
    if (codec.num_components == 3 &&
        (codec.jpeg_color_space == JCS_YCbCr || codec.jpeg_color_space == JCS_RGB))
        return 3;
    return 0;
}

// big selects the TIFF "MM" byte order, otherwise "II" little-endian.
uint16_t readU16(const uint8_t* p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}
uint32_t readU32(const uint8_t* p, bool big) {
    return big ? vm::bufU32BE(p)
               : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Resolution from IFD0 of an EXIF segment: XResolution, YResolution and
// ResolutionUnit (inch by default). Every offset is checked against the
// segment before it is read.
void exifResolution(const uint8_t* data, size_t length, int32_t& xDpi, int32_t& yDpi) {
    // 14 bytes cover the six-byte prefix plus the eight-byte TIFF header (order mark, 42, IFD0
    // offset).
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return;
    const uint8_t* tiff = data + 6;
    const size_t size = length - 6;
    bool big;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else
        return;
    if (readU16(tiff + 2, big) != 42) return;
    const uint32_t ifd = readU32(tiff + 4, big);
    if (ifd > size || size - ifd < 2) return;
    const uint32_t count = readU16(tiff + ifd, big);
    // Dividing the remaining bytes by the 12-byte entry size avoids overflowing 12 * count: with
    // size 100 and ifd 8, at most 7 entries fit.
    if ((size - ifd - 2) / 12 < count) return;
    double res[2] = {0, 0};
    // 2 (inches) is used when no ResolutionUnit entry exists.
    int unit = 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = tiff + ifd + 2 + 12 * i;
        const uint16_t tag = readU16(e, big), type = readU16(e + 2, big);
        // Type 3 is SHORT, held inline in the value field at entry offset 8.
        if (tag == 0x0128 && type == 3) unit = readU16(e + 8, big);
        // Type 5 is RATIONAL, eight bytes stored at the offset in the value field; tag - 0x011A
        // indexes res, 0 for X and 1 for Y.
        if ((tag == 0x011A || tag == 0x011B) && type == 5) {
            const uint32_t at = readU32(e + 8, big);
            // An out-of-range rational, like a zero denominator below, leaves that axis 0.
            if (at > size || size - at < 8) continue;
            const uint32_t num = readU32(tiff + at, big), den = readU32(tiff + at + 4, big);
            if (den > 0) res[tag - 0x011A] = double(num) / den;
        }
    }
    // Unit 3 is per centimetre: 118 per cm gives 118 * 2.54 = 299.72, truncated to 299 dpi. Any
    // other unit yields 0 for both axes.
    const double toInch = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
    // The 1e6 cap keeps the conversion to int32 in range.
    auto dpi = [toInch](double v) { return int32_t(std::min(v * toInch, 1e6)); };
    xDpi = dpi(res[0]);
    yDpi = dpi(res[1]);
}

struct Header {
    int32_t width = 0, height = 0, channels = 0, xDpi = 0, yDpi = 0;
    uint32_t iccLength = 0;
};

// Reads the header and the saved APP1/APP2 segments; with profile non-null
// and the profile no longer than capacity, copies it there.
int32_t probe(const char* path, Header* header, uint8_t* profile, uint32_t capacity) {
    std::FILE* file = vm::fopenRegular(path);
    if (!file) return VM_ERR_FILE;
    jpeg_decompress_struct codec;
    ErrorJump err;
    codec.err = &err.manager;
    installErrorJump(err);
    // Starts null so the jump branch frees nothing when the error comes before the profile is
    // read.
    JOCTET* icc = nullptr;
    if (setjmp(err.jump)) {
        std::free(icc);
        jpeg_destroy_decompress(&codec);
        std::fclose(file);
        return VM_ERR_FORMAT;
    }
    jpeg_create_decompress(&codec);
    jpeg_stdio_src(&codec, file);
    // Keep APP1 (EXIF) and APP2 (ICC) segments whole; jpeg_read_icc_profile reads from the saved
    // APP2 list.
    jpeg_save_markers(&codec, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&codec, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&codec, TRUE);
    // 8 is infojpg's documented success value. Later checks may replace it with a negative code,
    // yet resolution and profile are still read.
    int32_t result = 8;
    header->width = int32_t(codec.image_width);
    header->height = int32_t(codec.image_height);
    header->channels = fileChannels(codec);
    if (header->channels == 0 || codec.data_precision != 8) result = VM_ERR_FORMAT;
    // Every 8 x 8 block of a sequential Huffman-coded file costs at least two
    // bits (its DC and end-of-block codes): a header claiming more blocks than
    // the file can hold is refused before anyone allocates for it.
    if (result > 0 && !codec.progressive_mode && !codec.arith_code) {
        // Example: 30000 x 30000 gives 3750 * 3750 = 14062500 blocks, so at least 3515625 bytes
        // are needed. Progressive and arithmetic-coded files skip this bound.
        const uint64_t blocks = uint64_t((codec.image_width + 7) / 8) * ((codec.image_height + 7) / 8);
        if (fseeko(file, 0, SEEK_END) != 0 || blocks / 4 > uint64_t(ftello(file))) result = VM_ERR_FORMAT;
    }
    if (result > 0 && !vm::fitsInMemory(header->width, header->height, header->channels)) result = VM_ERR_MEMORY;
    // JFIF density wins over EXIF; only units 1 (per inch) and 2 (per cm) count, while unit 0
    // falls through to EXIF.
    if (codec.saw_JFIF_marker && (codec.density_unit == 1 || codec.density_unit == 2)) {
        const double toInch = codec.density_unit == 1 ? 1.0 : 2.54;
        // Centimetre densities are rounded: 118 * 2.54 + 0.5 = 300.22, so 300 dpi.
        header->xDpi = int32_t(codec.X_density * toInch + (codec.density_unit == 2 ? 0.5 : 0.0));
        header->yDpi = int32_t(codec.Y_density * toInch + (codec.density_unit == 2 ? 0.5 : 0.0));
    } else {
        for (jpeg_saved_marker_ptr m = codec.marker_list; m; m = m->next) {
            // Only the first APP1 segment is parsed; one without the Exif prefix gives no
            // resolution.
            if (m->marker == JPEG_APP0 + 1) {
                exifResolution(m->data, m->data_length, header->xDpi, header->yDpi);
                break;
            }
        }
    }
    unsigned int iccLength = 0;
    // Joins the saved APP2 chunks into one malloc'd block, freed below.
    if (jpeg_read_icc_profile(&codec, &icc, &iccLength)) {
        header->iccLength = iccLength;
        if (profile) {
            // A profile larger than the caller's buffer is refused, not cut.
            if (iccLength > capacity)
                result = VM_ERR_FORMAT;
            else
                std::memcpy(profile, icc, iccLength);
        }
    }
    std::free(icc);
    icc = nullptr;
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    return result;
}

// Decodes into rows of stride bytes, checking the file against the caller's
// geometry before a single row is written.
int32_t decode(const char* path, int32_t width, int32_t height, int32_t channels, uint8_t* buffer,
               size_t stride, bool blueFirst) {
    std::FILE* file = vm::fopenRegular(path);
    if (!file) return VM_ERR_FILE;
    jpeg_decompress_struct codec;
    ErrorJump err;
    codec.err = &err.manager;
    installErrorJump(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&codec);
        std::fclose(file);
        return VM_ERR_FORMAT;
    }
    jpeg_create_decompress(&codec);
    jpeg_stdio_src(&codec, file);
    jpeg_read_header(&codec, TRUE);
    int32_t result = VM_OK;
    // The header is compared with the caller's buffer geometry before decompression starts, so a
    // mismatched file writes no byte.
    if (int64_t(codec.image_width) != width || int64_t(codec.image_height) != height ||
        fileChannels(codec) != channels || codec.data_precision != 8) {
        result = VM_ERR_FORMAT;
    } else {
        // libjpeg-turbo's extended colour spaces give BGR order for the DIB reader and RGB for the
        // flat one.
        codec.out_color_space = channels == 1 ? JCS_GRAYSCALE : blueFirst ? JCS_EXT_BGR : JCS_EXT_RGB;
        jpeg_start_decompress(&codec);
        // Checked again once jpeg_start_decompress has fixed the output size and component count.
        if (int64_t(codec.output_width) != width || int64_t(codec.output_height) != height ||
            codec.output_components != channels) {
            result = VM_ERR_FORMAT;
        } else {
            // jpeg_read_scanlines may return fewer rows than asked, so each pass rebuilds the
            // pointers from output_scanline. For height 40 the batches start at rows 0, 16 and 32,
            // the last with 8 rows.
            JSAMPROW rows[16];
            while (codec.output_scanline < codec.output_height) {
                const JDIMENSION first = codec.output_scanline;
                const JDIMENSION n = std::min<JDIMENSION>(16, codec.output_height - first);
                for (JDIMENSION i = 0; i < n; ++i) rows[i] = buffer + size_t(first + i) * stride;
                jpeg_read_scanlines(&codec, rows, n);
            }
            jpeg_finish_decompress(&codec);
        }
    }
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    return result;
}

struct EncodeJob {
    const char* path;
    int quality;
    int32_t width, height, channels, bytesPerSample;
    int32_t xDpi, yDpi;
    const uint8_t* pixels;
    size_t stride;
    const uint8_t* profile;
    uint32_t profileLength;
    const uint8_t* exif;  // APP1 payload including the "Exif\0\0" prefix
    uint32_t exifLength;
    uint8_t* rowScratch;  // one 8-bit row, used for 16-bit input
};

int32_t encode(const EncodeJob& job) {
    // commit finishes the file; discard removes the partial output.
    vm::SafeFile out(job.path);
    std::FILE* file = out.file();
    if (!file) return VM_ERR_FILE;
    jpeg_compress_struct codec;
    ErrorJump err;
    codec.err = &err.manager;
    installErrorJump(err);
    if (setjmp(err.jump)) {
        const int failure = errno;  // the failed write's, for the caller
        jpeg_destroy_compress(&codec);
        out.discard();
        errno = failure;
        // Every libjpeg error while compressing is reported as a file error.
        return VM_ERR_FILE;
    }
    jpeg_create_compress(&codec);
    jpeg_stdio_dest(&codec, file);
    codec.image_width = JDIMENSION(job.width);
    codec.image_height = JDIMENSION(job.height);
    codec.input_components = job.channels;
    codec.in_color_space = job.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Must follow the colour space settings, from which jpeg_set_defaults derives components and
    // sampling.
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, job.quality, TRUE);
    // The defaults sample luma 2x2 (4:2:0); 1x1 keeps chroma at full resolution.
    if (job.channels == 3 && job.quality >= 90) {
        // Keep full colour resolution at high quality settings.
        codec.comp_info[0].h_samp_factor = 1;
        codec.comp_info[0].v_samp_factor = 1;
    }
    if (job.xDpi > 0 && job.yDpi > 0) {
        // Unit 1 is dots per inch; JFIF densities are 16-bit, so larger values are clamped.
        codec.density_unit = 1;
        codec.X_density = UINT16(std::min(job.xDpi, 65535));
        codec.Y_density = UINT16(std::min(job.yDpi, 65535));
    }
    // Markers may only be written between this call and the first scanline, hence EXIF and ICC
    // right after it.
    jpeg_start_compress(&codec, TRUE);
    if (job.exif) jpeg_write_marker(&codec, JPEG_APP0 + 1, job.exif, job.exifLength);
    // Splits the profile over as many APP2 segments as it needs.
    if (job.profile && job.profileLength > 0) jpeg_write_icc_profile(&codec, job.profile, job.profileLength);
    const size_t samples = size_t(job.width) * job.channels;
    while (codec.next_scanline < codec.image_height) {
        const uint8_t* src = job.pixels + size_t(codec.next_scanline) * job.stride;
        JSAMPROW row;
        // 16-bit samples keep their high byte in host order: 0x1234 becomes 0x12.
        if (job.bytesPerSample == 2) {
            const uint16_t* wide = reinterpret_cast<const uint16_t*>(src);
            for (size_t i = 0; i < samples; ++i) job.rowScratch[i] = uint8_t(wide[i] >> 8);
            row = job.rowScratch;
        } else {
            row = const_cast<JSAMPROW>(src);  // libjpeg only reads its input rows
        }
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    // commit's result decides, so a failure in finishing the file still reports VM_ERR_FILE.
    return out.commit() ? VM_OK : VM_ERR_FILE;
}

int32_t readPixels(const char* path, uint8_t* buffer, int64_t stride, int32_t width, int32_t height,
                   int32_t channels, bool blueFirst) {
    if (!path || !buffer || width <= 0 || height <= 0 || (channels != 1 && channels != 3))
        return VM_ERR_FORMAT;
    // Compared in 64 bits so width * channels cannot overflow: width 1000 with 3 channels needs at
    // least 3000 bytes.
    if (stride < int64_t(width) * channels) return VM_ERR_FORMAT;
    return decode(path, width, height, channels, buffer, size_t(stride), blueFirst);
}

}  // namespace

extern "C" int32_t infojpg(const char* path, int32_t* info) {
    if (!path || !info) return VM_ERR_FILE;
    Header h;
    const int32_t r = probe(path, &h, nullptr, 0);
    // On any negative probe result info is left untouched.
    if (r < 0) return r;
    info[VM_INFO_WIDTH] = h.width;
    info[VM_INFO_HEIGHT] = h.height;
    info[VM_INFO_CHANNELS] = h.channels;
    info[VM_INFO_XRES] = h.xDpi;
    info[VM_INFO_YRES] = h.yDpi;
    info[VM_INFO_ICC_LENGTH] = int32_t(h.iccLength);
    return r;
}

extern "C" int32_t jpg_profile(const char* path, uint8_t* buffer, int32_t capacity) {
    if (!path || !buffer || capacity < 0) return VM_ERR_FORMAT;
    Header h;
    const int32_t r = probe(path, &h, buffer, uint32_t(capacity));
    if (r < 0) return r;
    // Longer profiles are copied in full but reported as 32767.
    return int32_t(std::min<uint32_t>(h.iccLength, 32767));
}

extern "C" int32_t VMreadjpg4dib(const char* path, int32_t rowStride, uint8_t* buffer, int32_t width,
                                 int32_t height, int32_t channels) {
    return readPixels(path, buffer, rowStride, width, height, channels, true);
}

extern "C" int32_t VMreadjpgflat(const char* path, uint8_t* buffer, int32_t width, int32_t height,
                                 int32_t channels) {
    // Flat rows have no padding: the stride is exactly width * channels.
    return readPixels(path, buffer, int64_t(width) * channels, width, height, channels, false);
}

extern "C" int32_t VMwritejpg(const char* path, int32_t quality, const int32_t* info, int32_t rowStride,
                              const uint8_t* profile, const int32_t* exif, const void* pixels) {
    if (!path || !info || !pixels) return VM_ERR_FORMAT;
    const int32_t width = info[VM_INFO_WIDTH], height = info[VM_INFO_HEIGHT];
    // Only the low 16 bits of the channel slot count.
    const int32_t channels = info[VM_INFO_CHANNELS] & 0xFFFF, bits = info[VM_INFO_OFFSET_OR_BITS];
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return VM_ERR_FORMAT;
    if ((channels != 1 && channels != 3) || (bits != 8 && bits != 16)) return VM_ERR_FORMAT;
    const int32_t bytes = bits / 8;
    // 16-bit samples take two bytes: width 1000 with 3 channels needs a stride of 6000.
    if (rowStride < int64_t(width) * channels * bytes) return VM_ERR_FORMAT;
    return vm::guarded([&]() -> int32_t {
        std::vector<uint8_t> scratch(bytes == 2 ? size_t(width) * channels : 0);
        std::vector<uint8_t> exifSegment;
        // An empty segment leaves job.exif null, so no APP1 is written.
        if (exif) exifSegment = vm::jpegExifSegment(exif);
        EncodeJob job{};
        job.path = path;
        job.quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
        job.width = width;
        job.height = height;
        job.channels = channels;
        job.bytesPerSample = bytes;
        job.xDpi = info[VM_INFO_XRES];
        job.yDpi = info[VM_INFO_YRES];
        job.pixels = static_cast<const uint8_t*>(pixels);
        job.stride = size_t(rowStride);
        // The profile is used only when slot 6 is positive.
        job.profile = info[VM_INFO_ICC_LENGTH] > 0 ? profile : nullptr;
        job.profileLength = info[VM_INFO_ICC_LENGTH] > 0 ? uint32_t(info[VM_INFO_ICC_LENGTH]) : 0;
        job.exif = exifSegment.empty() ? nullptr : exifSegment.data();
        job.exifLength = uint32_t(exifSegment.size());
        job.rowScratch = scratch.data();
        return encode(job);
    });
}
