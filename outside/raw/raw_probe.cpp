// RAW probe and camera-native profile.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Velumetric25Lib2.h"
#include "colour_math.h"
#include "internal.h"
#include "raw_session.h"
#include "vm_regular_file.h"

namespace vm {

namespace {

void silentMemory(void*, const char*, const char*) {}
void silentData(void*, const char*, const int) {}

// DNG's codes for the coding of its samples (0: not set, read as stored).
constexpr unsigned kDngUnset = 0;
constexpr unsigned kDngUncompressed = 1;
constexpr unsigned kDngLosslessJpeg = 7;
constexpr unsigned kDngDeflate = 8;
constexpr unsigned kDngLossyJpeg = 34892;

// The fewest bits of the file a sample can take, by coding. A forged header
// may claim any size over a few coded bytes, but real data of each coding
// cannot be denser than this:
// - lossless JPEG and the cameras' Huffman codings give every sample a code
//   of at least one bit;
constexpr double kHuffmanLeastBits = 1.0;
// - deflate gives at most 1032 bytes for one (a 258-byte match in two bits);
constexpr double kDeflateLargestExpansion = 1032.0;
// - a baseline JPEG spends at least two bits on each 8 x 8 block (its DC
//   code and its end of block), and its sampling factors let at most nine
//   blocks (4 x 1, 1 x 4, 1 x 1) make 32 x 32 pixels of three samples.
constexpr double kBaselineJpegLeastBits = 9.0 * 2.0 / (32.0 * 32.0 * 3.0);

// - samples stored as they are, whole or packed, take at least eight bits
//   each (16-bit words, or 10 to 14 bits packed into bytes; Panasonic's
//   densest packing, 14 samples in 128 bits, is still over nine), which
//   leaves room for the rows a maker's model table adds to its header's.
constexpr double kPackedLeastBits = 8.0;

// Camera makers' codings by LibRaw's decoder whose samples follow one another
// in the file: each codes every sample with a Huffman code of its own, packs
// sixteen samples in 128 bits (Sony's ARW 2), stores them whole or packed,
// or as below. Codings not named here (Canon's CR3 and CRW, Fuji's and Phase
// One's compressed data, Kodak's Huffman and JPEG codings, Canon's sRAW and
// others) have run codes that may spend less than a bit on a sample, or read
// their rows from where a table in the file points, so that rows may share
// bytes: the file's size bounds them as a whole (kMostPixelsPerFileByte).
struct DecoderDensity {
    const char* decoder;
    double leastBits;
};
constexpr DecoderDensity kCameraCodings[] = {
    {"lossless_jpeg_load_raw()", kHuffmanLeastBits},
    {"nikon_load_raw()", kHuffmanLeastBits},
    {"pentax_load_raw()", kHuffmanLeastBits},
    {"sony_arw_load_raw()", kHuffmanLeastBits},
    {"hasselblad_load_raw()", kHuffmanLeastBits},
    {"sony_arw2_load_raw()", 8.0},
    {"unpacked_load_raw()", kPackedLeastBits},
    {"unpacked_load_raw_reversed()", kPackedLeastBits},
    {"packed_load_raw()", kPackedLeastBits},
    {"eight_bit_load_raw()", kPackedLeastBits},
    {"nikon_load_padded_packed_raw()", kPackedLeastBits},
    {"nikon_load_striped_packed_raw()", kPackedLeastBits},
    {"nikon_14bit_load_raw()", kPackedLeastBits},
    {"panasonic_load_raw()", kPackedLeastBits},
    {"panasonicC6_load_raw()", kPackedLeastBits},
    {"panasonicC7_load_raw()", kPackedLeastBits},
    {"fuji_14bit_load_raw()", kPackedLeastBits},
    {"android_tight_load_raw()", kPackedLeastBits},
    {"android_loose_load_raw()", kPackedLeastBits},
    {"broadcom_load_raw()", kPackedLeastBits},
    {"nokia_load_raw()", kPackedLeastBits},
    {"canon_600_load_raw()", kPackedLeastBits},
    {"canon_rmf_load_raw()", kPackedLeastBits},
    {"phase_one_load_raw()", kPackedLeastBits},
    {"sony_load_raw()", kPackedLeastBits},
    // Olympus: three bits of sign and low bits, a code of at least one bit
    // and at least two bits of the value for every sample.
    {"olympus_load_raw()", 6.0},
    // Kodak's 65000 coding: a four-bit length before every sample's bits
    // (or twelve bits each, stored). Its YCbCr layout codes six samples for
    // every four pixels of the three it is counted with.
    {"kodak_65000_load_raw()", 4.0},
    {"kodak_rgb_load_raw()", 4.0},
    {"kodak_ycbcr_load_raw()", 2.0},
};

// What a file of any coding may claim, by its size: no camera's coding, the
// lossy ones and those whose run codes spend less than a bit on a sample
// included, makes a photograph of more than eight pixels from a byte of its
// file (real ones spend several bits on a pixel). Beyond that a header was
// forged, and within it a file under 2 MB cannot have a conversion take more
// than a few hundred MB or a few seconds.
constexpr double kMostPixelsPerFileByte = 8.0;

// storedBits: the bits of a sample as the header gives them.
double leastBitsPerSample(LibRaw& raw, unsigned compression, double storedBits) {
    if (raw.imgdata.idata.dng_version != 0) {
        switch (compression) {
            case kDngUnset:
            case kDngUncompressed:
                return storedBits;
            case kDngLosslessJpeg:
                return kHuffmanLeastBits;
            case kDngLossyJpeg:
                return kBaselineJpegLeastBits;
            case kDngDeflate:
            default:
                return storedBits / kDeflateLargestExpansion;
        }
    }
    libraw_decoder_info_t decoder{};
    if (raw.get_decoder_info(&decoder) == LIBRAW_SUCCESS && decoder.decoder_name)
        for (const DecoderDensity& c : kCameraCodings)
            if (std::strcmp(decoder.decoder_name, c.decoder) == 0) return c.leastBits;
    return 0;  // bounded by the file's size alone
}

// The pixels LibRaw decodes into: the stored frame, or the image and its
// margins where they reach further.
double decodedPixels(const libraw_image_sizes_t& s) {
    return double(std::max<int>(s.raw_width, s.width + s.left_margin)) *
           double(std::max<int>(s.raw_height, s.height + s.top_margin));
}

// True when a file of fileBytes can hold what its header claims: the decoder
// sizes its buffers from the claim and reads on past the file's end, so a
// few forged bytes could have it take gigabytes.
bool claimFitsFile(LibRaw& raw, int64_t fileBytes) {
    const unpacker_data_t& unpacker = raw.get_internal_data_pointer()->unpacker_data;
    const libraw_data_t& d = raw.imgdata;
    const double pixels = decodedPixels(d.sizes);
    if (pixels > double(fileBytes) * kMostPixelsPerFileByte) return false;
    // A mosaic has one sample a pixel; other layouts say how many they have.
    const double samplesPerPixel =
        d.idata.filters == 0 && unpacker.tiff_samples > 1 ? unpacker.tiff_samples : 1;
    const double bits = unpacker.tiff_bps >= 1 && unpacker.tiff_bps <= 32 ? unpacker.tiff_bps : 8;
    return pixels * samplesPerPixel * leastBitsPerSample(raw, unpacker.tiff_compress, bits) <=
           double(fileBytes) * 8.0;
}

// LibRaw's own limit on the buffers it sizes from the header, at what the
// file may claim: four 16-bit samples for each pixel and eight rows of margin
// of the widest image it opens.
void limitDecoderMemory(LibRaw& raw, int64_t fileBytes) {
    constexpr double kBufferBytesPerPixel = 8.0;
    constexpr double kMarginBytes = 8.0 * 65535.0 * kBufferBytesPerPixel;
    const double bytes = double(fileBytes) * kMostPixelsPerFileByte * kBufferBytesPerPixel + kMarginBytes;
    unsigned& limitMb = raw.imgdata.params.max_raw_memory_mb;
    limitMb = unsigned(std::min(std::ceil(bytes / double(1 << 20)), double(limitMb)));
}

// The decoder that throws from its parallel loop when its data runs out,
// which would end the process (RawFileStream::neverRunShort).
constexpr char kDecoderEndingProcessWhenShort[] = "fuji_compressed_load_raw()";

// A decoder's bit reader fetches ahead of what it uses, in blocks of up to
// 64 KB (Fuji's), past the end of a file whose samples end it; a decoder
// that asked for more than that beyond the end found its samples missing.
constexpr uint64_t kLargestReadAhead = uint64_t{1} << 16;

}  // namespace

std::unique_ptr<RawFile> openRaw(const char* path, int32_t* failure, exif_parser_callback exifTag,
                                 void* exifContext) {
    *failure = VM_ERR_FILE;
    if (!readableRegularFile(path)) return nullptr;
    auto file = std::make_unique<RawFile>(path);
    if (!file->stream.valid()) return nullptr;
    LibRaw& raw = file->raw;
    raw.set_memerror_handler(silentMemory, nullptr);
    raw.set_dataerror_handler(silentData, nullptr);
    if (exifTag) raw.set_exifparser_handler(exifTag, exifContext);
    const int64_t fileBytes = file->stream.size();
    if (raw.open_datastream(&file->stream) != LIBRAW_SUCCESS || !claimFitsFile(raw, fileBytes)) {
        *failure = VM_ERR_FORMAT;
        return nullptr;
    }
    limitDecoderMemory(raw, fileBytes);
    return file;
}

bool unpackRaw(RawFile& file) {
    libraw_decoder_info_t decoder{};
    const bool endsProcessWhenShort = file.raw.get_decoder_info(&decoder) == LIBRAW_SUCCESS &&
                                      decoder.decoder_name &&
                                      std::strcmp(decoder.decoder_name, kDecoderEndingProcessWhenShort) == 0;
    file.stream.neverRunShort(endsProcessWhenShort);
    file.stream.startCountingOverrun();
    const bool unpacked = file.raw.unpack() == LIBRAW_SUCCESS;
    file.stream.neverRunShort(false);
    return unpacked && file.stream.bytesPastEnd() <= kLargestReadAhead;
}

}  // namespace vm

namespace {

// What the probe needs of the EXIF tags beyond LibRaw's own record: the two
// focal-plane values it reads but does not keep, and whether the file holds
// any exposure time or aperture at all. A DNG whose ExposureTime, FNumber and
// APEX values are all zero (no exposure data) would otherwise be reported
// with the 1 s and f/1.0 that LibRaw derives from an APEX value of 0.
struct ExifExtras {
    double xResolution = 0;
    int unit = 0;
    bool exposureTime = false;  // a non-zero ExposureTime or ShutterSpeedValue
    bool aperture = false;      // a non-zero FNumber or ApertureValue
};

void collectExifExtras(void* context, int tag, int type, int count, unsigned int order, void* stream, INT64) {
    auto* x = static_cast<ExifExtras*>(context);
    auto* in = static_cast<LibRaw_abstract_datastream*>(stream);
    const bool big = order == 0x4D4D;
    auto u32 = [big](const uint8_t* b) {
        return big ? vm::bufU32BE(b) : uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    };
    const int code = tag & 0xFFFF;
    const bool rational = (type == 5 || type == 10) && count >= 1;
    uint8_t b[8];
    if (code == 0xA20E && rational && in->read(b, 1, 8) == 8) {
        const uint32_t num = u32(b), den = u32(b + 4);
        if (den > 0) x->xResolution = double(num) / den;
    } else if (code == 0xA210 && type == 3 && count >= 1 && in->read(b, 1, 2) == 2) {
        x->unit = big ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
    } else if ((code == 0x829A || code == 0x9201 || code == 0x829D || code == 0x9202) && rational &&
               in->read(b, 1, 8) == 8 && u32(b) != 0 && u32(b + 4) != 0) {
        (code == 0x829A || code == 0x9201 ? x->exposureTime : x->aperture) = true;
    }
}

int32_t scaled(double v) {
    if (!(v > 0)) return 0;
    return int32_t(std::min(std::lround(v * 10000.0), 2147483647L));
}

// Copies text into the record's bytes [at, at + size), NUL-terminated.
void putText(int32_t* info, int at, int size, const std::string& text) {
    char* bytes = reinterpret_cast<char*>(info) + at;
    std::memset(bytes, 0, size_t(size));
    std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), size_t(size - 1)));
}

}  // namespace

extern "C" int32_t get_raw_info(const char* path, float* options, int32_t* info) {
    if (!path || !info) return VM_ERR_FILE;
    return vm::guarded([&]() -> int32_t {
        ExifExtras extras;
        int32_t failure = 0;
        std::unique_ptr<vm::RawFile> file = vm::openRaw(path, &failure, collectExifExtras, &extras);
        if (!file) return failure;
        LibRaw& raw = file->raw;
        const libraw_data_t& d = raw.imgdata;
        float rgbCam[3][4];  // kept before the size step changes anything
        std::memcpy(rgbCam, d.color.rgb_cam, sizeof rgbCam);
        if (raw.adjust_sizes_info_only() != LIBRAW_SUCCESS) return VM_ERR_FORMAT;
        const int32_t width = d.sizes.iwidth, height = d.sizes.iheight;
        if (width <= 0 || height <= 0) return VM_ERR_FORMAT;

        info[VM_INFO_WIDTH] = width;
        info[VM_INFO_HEIGHT] = height;
        info[VM_INFO_CHANNELS] = 3;
        info[VM_INFO_XRES] = 300;
        info[VM_INFO_YRES] = 300;
        const bool placeholderTime = d.other.shutter == 1.0f && !extras.exposureTime;
        const bool placeholderAperture = d.other.aperture == 1.0f && !extras.aperture;
        info[VM_INFO_COMPRESSION] = placeholderTime ? 0 : scaled(d.other.shutter);
        info[VM_INFO_RAW_FNUMBER] = placeholderAperture ? 0 : scaled(d.other.aperture);
        info[VM_INFO_RAW_ISO] = d.other.iso_speed > 0 ? int32_t(std::lround(d.other.iso_speed)) : 0;
        info[VM_INFO_RAW_MARKER] = VM_INFO_RAW_MARKER_VALUE;
        info[VM_INFO_RAW_FOCAL] = scaled(d.other.focal_len);
        info[VM_INFO_RAW_FOCAL35] = d.lens.FocalLengthIn35mmFormat;
        info[VM_INFO_RAW_FPXRES] = scaled(extras.xResolution);
        info[VM_INFO_RAW_FPUNIT] = extras.unit;

        std::string make = d.idata.make, model = d.idata.model;
        std::string camera =
            make.empty() || model.compare(0, make.size(), make) == 0 ? model : make + " " + model;
        putText(info, VM_INFO_RAW_MODEL_BYTE, VM_EXIF_MODEL_LEN, camera);
        std::string date;
        if (d.other.timestamp > 0) {
            std::tm local{};
            const std::time_t t = d.other.timestamp;
            char text[32];
            if (localtime_r(&t, &local) && std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local))
                date = text;
        }
        putText(info, VM_INFO_RAW_DATE_BYTE, VM_EXIF_DATE_FIELD, date);

        if (options) {
            // Camera RGB (white-balanced) to XYZ: sRGB-to-XYZ times LibRaw's
            // camera-to-sRGB matrix.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double v = 0;
                    for (int k = 0; k < 3; ++k) v += vm::kSrgbToXyz[i][k] * rgbCam[k][j];
                    options[1 + 3 * i + j] = float(v);
                }
        }
        return 16;
    });
}

extern "C" int32_t raw_profile(const float* options, uint8_t* buffer, int32_t capacity) {
    if (!options) return VM_ERR_FORMAT;
    double m[3][3];
    bool any = false;
    for (int i = 0; i < 9; ++i) {
        m[i / 3][i % 3] = options[1 + i];
        if (!std::isfinite(m[i / 3][i % 3])) return VM_ERR_FORMAT;
        any = any || options[1 + i] != 0.0f;
    }
    if (!any) return VM_ERR_FORMAT;
    // Bradford adaptation of the D65-referred matrix to the D50 PCS.
    constexpr double kD65toD50[3][3] = {{1.0478112, 0.0228866, -0.0501270},
                                        {0.0295424, 0.9904844, -0.0170491},
                                        {-0.0092345, 0.0150436, 0.7521316}};
    double a[3][3];
    vm::multiply3(kD65toD50, m, a);
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(ctx);
    if (!h) {
        cmsDeleteContext(ctx);
        return VM_ERR_MEMORY;
    }
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigDisplayClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    bool ok = cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        cmsCIEXYZ xyz{a[0][c], a[1][c], a[2][c]};
        ok = ok && cmsWriteTag(h, colorants[c], &xyz);
    }
    cmsToneCurve* linear = cmsBuildGamma(ctx, 1.0);
    ok = ok && linear && cmsWriteTag(h, cmsSigRedTRCTag, linear) &&
         cmsLinkTag(h, cmsSigGreenTRCTag, cmsSigRedTRCTag) &&
         cmsLinkTag(h, cmsSigBlueTRCTag, cmsSigRedTRCTag);
    if (linear) cmsFreeToneCurve(linear);
    cmsMLU* text = cmsMLUalloc(ctx, 1);
    ok = ok && text && cmsMLUsetASCII(text, "en", "US", "Camera Native") &&
         cmsWriteTag(h, cmsSigProfileDescriptionTag, text);
    if (text) cmsMLUfree(text);
    cmsUInt32Number size = 0;
    ok = ok && cmsSaveProfileToMem(h, nullptr, &size);
    int32_t result = VM_ERR_MEMORY;
    if (ok) {
        if (!buffer)
            result = int32_t(size);
        else if (size > uint32_t(std::max(capacity, 0)))
            result = VM_ERR_FORMAT;
        else
            result = cmsSaveProfileToMem(h, buffer, &size) ? int32_t(size) : VM_ERR_MEMORY;
    }
    cmsCloseProfile(h);
    cmsDeleteContext(ctx);
    return result;
}
