// EXIF reading: getmeta (JPEG and TIFF files read whole), tif_exif (TIFF files
// read through seeks) and constant_exif (the values a bracket shares).
//
// Both readers collect what they find in one module-level scratch record and
// copy it into the caller's ExifInfo at the end, so they are not re-entrant.
// Every offset and count taken from a file is bounded before it is used.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "internal.h"
#include "tiff_directory.h"

namespace {

using namespace vm;

enum ExifTag : uint32_t {
    kTagModel = 272,
    kTagExposureTime = 33434,
    kTagFNumber = 33437,
    kTagExifIfd = 34665,
    kTagIsoSpeed = 34855,
    kTagDateTimeOriginal = 36867,
    kTagDateTimeDigitized = 36868,
    kTagShutterSpeed = 37377,
    kTagAperture = 37378,
    kTagMaxAperture = 37381,
    kTagFocalLength = 37386,
    kTagFocalPlaneXRes = 41486,
    kTagFocalPlaneUnit = 41488,
    kTagExposureIndex = 41493,
    kTagFocalLength35 = 41989,
};

struct ExifScratch {
    char model[VM_EXIF_MODEL_LEN];
    char date[VM_EXIF_DATE_LEN];
    bool dateDigitized;  // DateTimeDigitized was taken; it wins over DateTimeOriginal
    int32_t slot[16];   // by ExifInfo slot number; only the numeric slots below are used
    float shutterTime;  // seconds, from ShutterSpeedValue
};

ExifScratch exifScratch;

constexpr int kNumericSlots[] = {0, 1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 15};

void resetScratchNumbers() {
    for (int s : kNumericSlots) exifScratch.slot[s] = 0;
    exifScratch.shutterTime = 0.0f;
}

void copyScratchNumbers(int32_t* exif) {
    for (int s : kNumericSlots)
        if (exifScratch.slot[s] > 0) exif[s] = exifScratch.slot[s];
}

int32_t& scratch(int slot) {
    return exifScratch.slot[slot];
}

// Exposure time of an APEX shutter-speed value v: 1 / 2^v seconds; 0 for v = 0.
double shutterTimeOf(int32_t numerator, int32_t denominator) {
    double v = denominator == 0 ? double(numerator) : double(numerator) / double(denominator);
    return v == 0.0 ? 0.0 : std::exp2(-v);
}

// ExposureIndex as an ISO value: integer quotient, or the numerator when the
// denominator is 0.
int32_t exposureIndexOf(uint32_t numerator, uint32_t denominator) {
    return static_cast<int32_t>(denominator > 0 ? numerator / denominator : numerator);
}

// ApertureValue and MaxApertureValue are APEX values A, the f-number being
// 2^(A/2); it is stored in tenths (f/5.6 as 56/10) like cameras store FNumber.
void storeApexAperture(uint32_t numerator, uint32_t denominator) {
    if (denominator == 0) return;
    double tenths = std::exp2(double(numerator) / double(denominator) / 2.0) * 10.0;
    if (!(tenths < 1e9)) return;
    scratch(VM_EXIF_FNUMBER_NUM) = static_cast<int32_t>(std::lround(tenths));
    scratch(VM_EXIF_FNUMBER_DEN) = 10;
}

bool representable(double v) {
    return v >= 0.0 && v < double(INT32_MAX);
}

// ------------------------------------------------------------------ getmeta

// The TIFF structure inside the file's bytes: offsets count from its header.
class TiffView {
public:
    TiffView(const uint8_t* header, int64_t available, bool bigEndian)
        : p_(header), avail_(available), big_(bigEndian) {}

    bool has(int64_t offset, int64_t length) const {
        return offset >= 0 && length >= 0 && offset <= avail_ && length <= avail_ - offset;
    }
    uint32_t u16(int64_t o) const {
        return big_ ? (uint32_t(p_[o]) << 8) | p_[o + 1] : p_[o] | (uint32_t(p_[o + 1]) << 8);
    }
    uint32_t u32(int64_t o) const { return big_ ? (u16(o) << 16) | u16(o + 2) : u16(o) | (u16(o + 2) << 16); }
    const uint8_t* at(int64_t o) const { return p_ + o; }

private:
    const uint8_t* p_;
    int64_t avail_;
    bool big_;
};

int typeSize(uint32_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
    }
}

// One directory of the in-memory file; returns the last ExifIFD pointer met.
// The caller has checked that the count and the entries lie in the data.
uint32_t parseExifIfd(const TiffView& v, int64_t ifd) {
    uint32_t exifPointer = 0;
    const uint32_t n = v.u16(ifd);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t e = ifd + 2 + 12 * int64_t(i);
        const uint32_t tag = v.u16(e), type = v.u16(e + 2), count = v.u32(e + 4);
        const int64_t field = e + 8;
        const bool atOffset = (type <= 8 || (tag == kTagShutterSpeed && type <= 10)) &&
                              uint64_t(count) * uint64_t(typeSize(type)) > 4;
        // Where `length` bytes of the value stand, or -1 when they are not in the data.
        auto value = [&](int64_t length) -> int64_t {
            if (!atOffset) return length <= 4 ? field : -1;
            const int64_t o = v.u32(field);
            return v.has(o, length) ? o : -1;
        };
        auto rational = [&](int numSlot, int denSlot) {
            int64_t o = value(8);
            if (o < 0) return;
            scratch(numSlot) = static_cast<int32_t>(v.u32(o));
            scratch(denSlot) = static_cast<int32_t>(v.u32(o + 4));
        };
        auto firstShort = [&](int slotNo) {
            int64_t o = value(2);
            if (o >= 0) scratch(slotNo) = static_cast<int32_t>(v.u16(o));
        };

        switch (tag) {
            case kTagModel:
                if (type == kTiffAscii) {
                    const int64_t len = std::min<uint32_t>(count, VM_EXIF_MODEL_LEN);
                    int64_t o = value(len);
                    if (o >= 0) std::memcpy(exifScratch.model, v.at(o), size_t(len));
                }
                break;
            case kTagExposureTime:
                if (type == kTiffRational) rational(VM_EXIF_EXPTIME_NUM, VM_EXIF_EXPTIME_DEN);
                break;
            case kTagFNumber:
                if (type == kTiffRational) rational(VM_EXIF_FNUMBER_NUM, VM_EXIF_FNUMBER_DEN);
                break;
            case kTagExifIfd:
                exifPointer = v.u32(field);
                break;
            case kTagIsoSpeed:
                if (type == kTiffShort) firstShort(VM_EXIF_ISO);
                break;
            case kTagDateTimeOriginal:
            case kTagDateTimeDigitized:
                // Our own TIFF and JPEG writers store DateTimeOriginal only, so it
                // stands in when a file has no DateTimeDigitized.
                if (type == kTiffAscii && !(tag == kTagDateTimeOriginal && exifScratch.dateDigitized)) {
                    if (tag == kTagDateTimeDigitized) exifScratch.dateDigitized = true;
                    // A date short enough to sit in the entry brings no more than its own bytes.
                    const int64_t len = atOffset ? VM_EXIF_DATE_LEN : std::min<uint32_t>(count, 4);
                    int64_t o = value(len);
                    if (o >= 0) {
                        std::memset(exifScratch.date, 0, sizeof exifScratch.date);
                        std::memcpy(exifScratch.date, v.at(o), size_t(len));
                    }
                }
                break;
            case kTagShutterSpeed:
                if (type == kTiffSRational) {
                    int64_t o = value(8);
                    if (o >= 0)
                        exifScratch.shutterTime =
                            static_cast<float>(shutterTimeOf(int32_t(v.u32(o)), int32_t(v.u32(o + 4))));
                }
                break;
            case kTagAperture:
            case kTagMaxAperture:
                if (type == kTiffRational && scratch(VM_EXIF_FNUMBER_NUM) == 0) {
                    int64_t o = value(8);
                    if (o >= 0) storeApexAperture(v.u32(o), v.u32(o + 4));
                }
                break;
            case kTagFocalLength:
                if (type == kTiffRational) rational(VM_EXIF_FOCAL_NUM, VM_EXIF_FOCAL_DEN);
                break;
            case kTagFocalPlaneXRes:
                if (type == kTiffRational) rational(VM_EXIF_FPXRES_NUM, VM_EXIF_FPXRES_DEN);
                break;
            case kTagFocalPlaneUnit:
                if (type == kTiffShort) firstShort(VM_EXIF_FPUNIT);
                break;
            case kTagExposureIndex:
                if (type == kTiffRational && scratch(VM_EXIF_ISO) == 0) {
                    int64_t o = value(8);
                    if (o >= 0) scratch(VM_EXIF_ISO) = exposureIndexOf(v.u32(o), v.u32(o + 4));
                }
                break;
            case kTagFocalLength35:
                if (type == kTiffShort) firstShort(VM_EXIF_FOCAL35);
                break;
            default:
                break;
        }
    }
    return exifPointer;
}

// Offset of the TIFF header inside the data and the marker offset m, or
// false when the data holds no EXIF block. A JPEG is walked marker by marker
// (its segments' bytes can hold any value) to the first APP1 "Exif" segment,
// stopping at the start of scan or the end of the image.
bool findTiffHeader(const std::vector<uint8_t>& data, int64_t& marker) {
    const int64_t size = int64_t(data.size());
    if (size >= 2 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
        marker = 0;
        return true;
    }
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    int64_t i = 2;
    while (i + 1 < size) {
        if (data[size_t(i)] != 0xFF) return false;  // not at a marker: damaged
        const uint8_t code = data[size_t(i + 1)];
        if (code == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (code == 0xDA || code == 0xD9) return false;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        if (i + 4 > size) return false;
        const int64_t length = (int64_t(data[size_t(i + 2)]) << 8) | data[size_t(i + 3)];
        if (length < 2) return false;
        if (code == 0xE1 && length >= 8 && i + 10 <= size &&
            std::memcmp(&data[size_t(i + 4)], kExif, 6) == 0) {
            marker = i + 2;  // the segment's length bytes; its TIFF header follows 8 bytes on
            return true;
        }
        i += 2 + length;
    }
    return false;
}

void parseTiffInMemory(const std::vector<uint8_t>& data, int64_t marker) {
    const int64_t headerPos = marker == 0 ? 0 : marker + 8;
    const int64_t available = int64_t(data.size()) - headerPos;
    if (available < 8) return;
    const uint8_t* h = data.data() + headerPos;
    bool big;
    if (h[0] == 'I' && h[1] == 'I')
        big = false;
    else if (h[0] == 'M' && h[1] == 'M')
        big = true;
    else
        return;
    const TiffView v(h, available, big);
    if (v.u16(2) != 42) return;

    // Directory tables must end at least 8 bytes before the data does (16 in a bare TIFF file).
    const int64_t L = int64_t(data.size()) - marker - 16;
    auto tableFits = [&](int64_t o, bool strict) {
        const int64_t end = o + 12 * int64_t(v.u16(o)) + 2;
        return strict ? end < L : end <= L;
    };

    const int64_t ifd0 = v.u32(4);
    if (!(ifd0 < L) || !tableFits(ifd0, false)) return;
    const uint32_t exifIfd = parseExifIfd(v, ifd0);
    if (exifIfd > 0 && int64_t(exifIfd) < L && tableFits(exifIfd, true)) parseExifIfd(v, exifIfd);

    // IFD1 and at most four more along the chain; ExifIFD pointers there are not followed.
    int64_t ifd = ifd0;
    for (int k = 0; k < 5; ++k) {
        const int64_t next = v.u32(ifd + 2 + 12 * int64_t(v.u16(ifd)));
        if (!(next > 0 && next < L) || !tableFits(next, true)) break;
        parseExifIfd(v, next);
        ifd = next;
    }
}

// Exposure time from the shutter speed when ExposureTime was not complete:
// whole seconds (rounded half up) or whole fractions 1/n.
void exposureFromShutter() {
    const double t = exifScratch.shutterTime;
    if ((scratch(VM_EXIF_EXPTIME_NUM) != 0 && scratch(VM_EXIF_EXPTIME_DEN) != 0) || !(t > 0)) return;
    if (t < 1.0) {
        const double n = std::floor(1.0 / t);
        if (!representable(n)) return;
        scratch(VM_EXIF_EXPTIME_NUM) = 1;
        scratch(VM_EXIF_EXPTIME_DEN) = static_cast<int32_t>(n);
    } else {
        const double whole = std::floor(t);
        const double rounded = (t - whole > 0.5) ? whole + 1 : whole;
        if (!representable(rounded)) return;
        scratch(VM_EXIF_EXPTIME_NUM) = static_cast<int32_t>(rounded);
        scratch(VM_EXIF_EXPTIME_DEN) = 1;
    }
}

void finishGetmeta(int32_t* exif) {
    exposureFromShutter();
    copyScratchNumbers(exif);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(exif);
    std::memcpy(bytes + VM_EXIF_MODEL_BYTE, exifScratch.model, VM_EXIF_MODEL_LEN);
    std::memcpy(bytes + VM_EXIF_DATE_BYTE, exifScratch.date, VM_EXIF_DATE_LEN);
}

// ------------------------------------------------------------------ tif_exif

struct ExifStream {
    std::FILE* f;
    int64_t size;
    bool big;

    bool rationalAt(uint32_t offset, uint32_t& numerator, uint32_t& denominator) const {
        if (!fitsInFile(offset, 8, size) || std::fseek(f, long(offset), SEEK_SET) != 0) return false;
        numerator = readU32(f, big);
        denominator = readU32(f, big);
        return true;
    }
};

void parseTiffExifIfd(const ExifStream& s, uint32_t offset) {
    if (!fitsInFile(offset, 2, s.size) || std::fseek(s.f, long(offset), SEEK_SET) != 0) return;
    const uint32_t n = readU16(s.f, s.big);
    if (!fitsInFile(uint64_t(offset) + 2, 12ull * n, s.size)) return;
    double shutter = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const TiffStreamEntry e = readTiffEntry(s.f, s.big);
        const long next = std::ftell(s.f);
        uint32_t num = 0, den = 0;
        auto pair = [&](int numSlot, int denSlot) {
            if (s.rationalAt(e.value, num, den)) {
                scratch(numSlot) = int32_t(num);
                scratch(denSlot) = int32_t(den);
            }
        };
        switch (e.tag) {
            case kTagExposureTime:
                pair(VM_EXIF_EXPTIME_NUM, VM_EXIF_EXPTIME_DEN);
                break;
            case kTagFNumber:
                pair(VM_EXIF_FNUMBER_NUM, VM_EXIF_FNUMBER_DEN);
                break;
            case kTagIsoSpeed:
                scratch(VM_EXIF_ISO) = int32_t(e.value);
                break;
            case kTagShutterSpeed:
                if (s.rationalAt(e.value, num, den)) shutter = shutterTimeOf(int32_t(num), int32_t(den));
                break;
            case kTagAperture:
            case kTagMaxAperture:
                if (scratch(VM_EXIF_FNUMBER_DEN) == 0 && s.rationalAt(e.value, num, den))
                    storeApexAperture(num, den);
                break;
            case kTagFocalLength:
                pair(VM_EXIF_FOCAL_NUM, VM_EXIF_FOCAL_DEN);
                break;
            case kTagFocalPlaneXRes:
                pair(VM_EXIF_FPXRES_NUM, VM_EXIF_FPXRES_DEN);
                break;
            case kTagFocalPlaneUnit:
                scratch(VM_EXIF_FPUNIT) = int32_t(e.value);
                break;
            case kTagExposureIndex:
                if (scratch(VM_EXIF_ISO) == 0 && s.rationalAt(e.value, num, den))
                    scratch(VM_EXIF_ISO) = exposureIndexOf(num, den);
                break;
            case kTagFocalLength35:
                scratch(VM_EXIF_FOCAL35) = int32_t(e.value);
                break;
            default:
                break;
        }
        if (next < 0 || std::fseek(s.f, next, SEEK_SET) != 0) return;
    }
    // Exposure time in thousandths of a second when the IFD gave none; times
    // shorter than 1/1000 s in millionths, so that they are not lost.
    if (scratch(VM_EXIF_EXPTIME_NUM) == 0 && scratch(VM_EXIF_EXPTIME_DEN) == 0 && shutter > 0) {
        const int32_t den = shutter < 0.001 ? 1000000 : 1000;
        const double units = std::floor(shutter * den);
        if (representable(units) && units > 0) {
            scratch(VM_EXIF_EXPTIME_NUM) = int32_t(units);
            scratch(VM_EXIF_EXPTIME_DEN) = den;
        }
    }
}

// Walks the directory chain; every EXIF IFD is parsed at most once (a second
// parse of the same directory changes nothing) and only a few distinct ones.
void walkTiffDirectories(const ExifStream& s) {
    uint32_t offset = readU32(s.f, s.big);
    IfdChainGuard chain;
    std::vector<uint32_t> exifParsed;
    while (offset != 0 && chain.enter(offset)) {
        if (!fitsInFile(offset, 2, s.size) || std::fseek(s.f, long(offset), SEEK_SET) != 0) return;
        const uint32_t n = readU16(s.f, s.big);
        if (!fitsInFile(uint64_t(offset) + 2, 12ull * n + 4, s.size) || !chain.read(n)) return;
        for (uint32_t i = 0; i < n; ++i) {
            const TiffStreamEntry e = readTiffEntry(s.f, s.big);
            if (e.tag != kTagExifIfd) continue;
            if (std::find(exifParsed.begin(), exifParsed.end(), e.value) != exifParsed.end() ||
                exifParsed.size() >= 16)
                continue;
            exifParsed.push_back(e.value);
            const long next = std::ftell(s.f);
            parseTiffExifIfd(s, e.value);
            if (next < 0 || std::fseek(s.f, next, SEEK_SET) != 0) return;
        }
        if (n == 255) return;
        offset = readU32(s.f, s.big);
    }
}

}  // namespace

extern "C" {

int32_t getmeta(const char* path, int32_t* exif) {
    std::memset(exifScratch.model, 0, sizeof exifScratch.model);
    std::memset(exifScratch.date, 0, sizeof exifScratch.date);
    exifScratch.dateDigitized = false;
    resetScratchNumbers();
    for (int s = 0; s <= VM_EXIF_CURVE_FLAG; ++s) exif[s] = 0;

    FilePtr f(vm::fopenRegular(path));
    if (!f) {
        std::fprintf(stderr, "can't open %s\n", path);
        return VM_ERR_FILE;
    }
    const int64_t size = streamSize(f.get());
    if (size < 0) {
        std::fprintf(stderr, "problem with fseek %s\n", path);
        return VM_ERR_FILE;
    }
    // The result is the file size; a file too large to report cannot be taken in.
    if (size > INT32_MAX) return VM_ERR_MEMORY;
    std::vector<uint8_t> data;
    try {
        data.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return VM_ERR_MEMORY;
    }
    if (std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
        std::fprintf(stderr, "can't read %d\n", int(size));
        return VM_ERR_READ;
    }
    f.reset();

    int64_t marker = 0;
    if (findTiffHeader(data, marker)) parseTiffInMemory(data, marker);
    finishGetmeta(exif);
    return int32_t(size);
}

int32_t tif_exif(const char* path, int32_t* exif) {
    resetScratchNumbers();
    FilePtr f(vm::fopenRegular(path));
    if (!f) return VM_ERR_FILE;
    const int64_t size = streamSize(f.get());
    if (size < 0) return VM_ERR_FILE;
    const uint32_t order = readU16LE(f.get());
    if (order != 0x4949 && order != 0x4D4D) return VM_ERR_READ;
    const ExifStream s{f.get(), size, order == 0x4D4D};
    if (readU16(f.get(), s.big) != 42) return VM_ERR_FORMAT;
    walkTiffDirectories(s);
    f.reset();
    copyScratchNumbers(exif);
    return VM_OK;
}

int32_t constant_exif(int32_t* kept, const int32_t* other) {
    auto foldPair = [&](int a, int b) {
        if (kept[a] != other[a] || kept[b] != other[b]) kept[a] = kept[b] = 0;
    };
    foldPair(VM_EXIF_EXPTIME_NUM, VM_EXIF_EXPTIME_DEN);
    foldPair(VM_EXIF_FNUMBER_NUM, VM_EXIF_FNUMBER_DEN);
    if (kept[VM_EXIF_ISO] != other[VM_EXIF_ISO]) kept[VM_EXIF_ISO] = 0;
    return VM_OK;
}

}  // extern "C"
