// The EXIF values of an ExifInfo record that the writers store, and the
// sizes they take; shared by the TIFF writer and the JPEG writer's EXIF
// segment.
#pragma once

#include <cstdint>
#include <cstring>

#include "Velumetric25Lib.h"

namespace vm {

// What the EXIF data of a record holds. Texts carry their terminating NUL,
// added here when the record's field is full.
struct ExifPlan {
    bool exposure = false, fnumber = false, iso = false, focal = false;
    uint32_t modelLength = 0;  // M
    uint32_t dateLength = 0;   // T
    uint8_t model[VM_EXIF_MODEL_LEN + 1] = {};
    uint8_t date[VM_EXIF_DATE_FIELD + 1] = {};
    int32_t entries = 0;           // E
    int32_t valueBytes = 0;        // X
    int32_t blockIfd0Entries = 0;  // K of the in-memory block
};

inline uint32_t exifTextField(const uint8_t* field, size_t fieldSize, uint8_t* out) {
    const void* nul = std::memchr(field, 0, fieldSize);
    const size_t chars = nul ? size_t(static_cast<const uint8_t*>(nul) - field) : fieldSize;
    std::memcpy(out, field, chars);
    out[chars] = 0;
    return chars ? uint32_t(chars + 1) : 0;
}

inline ExifPlan planExifIfd(const int32_t* exif) {
    ExifPlan p;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(exif);
    p.modelLength = exifTextField(bytes + VM_EXIF_MODEL_BYTE, VM_EXIF_MODEL_LEN, p.model);
    p.dateLength = exifTextField(bytes + VM_EXIF_DATE_BYTE, VM_EXIF_DATE_FIELD, p.date);
    p.exposure = exif[VM_EXIF_EXPTIME_NUM] > 0 && exif[VM_EXIF_EXPTIME_DEN] > 0;
    p.fnumber = exif[VM_EXIF_FNUMBER_NUM] > 0 && exif[VM_EXIF_FNUMBER_DEN] > 0;
    p.iso = exif[VM_EXIF_ISO] > 0;
    p.focal = exif[VM_EXIF_FOCAL_NUM] > 0 && exif[VM_EXIF_FOCAL_DEN] > 0;
    const int rationals = int(p.exposure) + int(p.fnumber) + int(p.focal);
    p.entries = rationals + int(p.iso) + int(p.dateLength > 0);
    p.valueBytes = 8 * rationals + int32_t(p.dateLength);
    p.blockIfd0Entries = 1 + int(p.modelLength > 0);
    return p;
}

}  // namespace vm
