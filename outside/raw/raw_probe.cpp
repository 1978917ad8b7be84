// RAW probe and camera-native profile.
#include <lcms2.h>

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

// Camera makers' codings by LibRaw's decoder: each codes every sample with a
// Huffman code of its own, packs sixteen samples in 128 bits (Sony's ARW 2),
// or stores them whole or packed.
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
};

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
    // The other codings (Canon's CR3 and CRW, Fuji's and Olympus's
    // compressed data and others whose run codes may spend less than a bit
    // on a sample) are held to the loosest bound of those above.
    return storedBits / kDeflateLargestExpansion;
}

// True when the file can hold the samples its header claims: the decoder
// sizes its buffers from the claim and reads on past the file's end, so a
// few forged bytes could have it take gigabytes.
bool claimFitsFile(LibRaw& raw) {
    const libraw_internal_data_t* internal = raw.get_internal_data_pointer();
    const unpacker_data_t& unpacker = internal->unpacker_data;
    const int64_t fileBytes = internal->internal_data.input ? internal->internal_data.input->size() : 0;
    const libraw_data_t& d = raw.imgdata;
    // A mosaic has one sample a pixel; other layouts say how many they have.
    const double samplesPerPixel =
        d.idata.filters == 0 && unpacker.tiff_samples > 1 ? unpacker.tiff_samples : 1;
    const double bits = unpacker.tiff_bps >= 1 && unpacker.tiff_bps <= 32 ? unpacker.tiff_bps : 8;
    const double samples = double(d.sizes.raw_width) * d.sizes.raw_height * samplesPerPixel;
    return samples * leastBitsPerSample(raw, unpacker.tiff_compress, bits) <= double(fileBytes) * 8.0;
}

}  // namespace

std::unique_ptr<LibRaw> openRaw(const char* path, int32_t* failure, exif_parser_callback exifTag,
                                void* exifContext) {
    *failure = VM_ERR_FILE;
    // LibRaw opens the file by name itself.
    if (!readableRegularFile(path)) return nullptr;
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->set_memerror_handler(silentMemory, nullptr);
    raw->set_dataerror_handler(silentData, nullptr);
    if (exifTag) raw->set_exifparser_handler(exifTag, exifContext);
    if (raw->open_file(path) != LIBRAW_SUCCESS || !claimFitsFile(*raw)) {
        *failure = VM_ERR_FORMAT;
        return nullptr;
    }
    return raw;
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
        std::unique_ptr<LibRaw> raw = vm::openRaw(path, &failure, collectExifExtras, &extras);
        if (!raw) return failure;
        const libraw_data_t& d = raw->imgdata;
        float rgbCam[3][4];  // kept before the size step changes anything
        std::memcpy(rgbCam, d.color.rgb_cam, sizeof rgbCam);
        if (raw->adjust_sizes_info_only() != LIBRAW_SUCCESS) return VM_ERR_FORMAT;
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
