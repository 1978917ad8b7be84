/*
 * Builds the EXIF APP1 payload for the JPEG writer: planExifIfd lays out entries and values from
 * the record, the buffer is sized from that plan, and write_exif_buf fills it after the six-byte
 * prefix.
 */
#include "jpeg_exif.h"

#include <cstring>

#include "exif_plan.h"

namespace vm {

std::vector<uint8_t> jpegExifSegment(const int32_t* exif) {
    const ExifPlan plan = planExifIfd(exif);
    if (plan.entries == 0 && plan.modelLength == 0) return {};
    const size_t block = 8 + 2 + 12 * size_t(plan.blockIfd0Entries) + 4 + plan.modelLength + 2 +
                         12 * size_t(plan.entries) + 4 + size_t(plan.valueBytes);
    // A JPEG segment holds at most 65533 bytes of data.
    if (6 + block > 65533) return {};
    std::vector<uint8_t> segment(6 + block, 0);
    std::memcpy(segment.data(), "Exif\0\0", 6);
    // Any writer failure yields an empty segment.
    if (write_exif_buf(plan.entries, plan.valueBytes, plan.blockIfd0Entries, int32_t(plan.modelLength),
                       int32_t(plan.dateLength), exif, 0, segment.data() + 6) < 0)
        return {};
    return segment;
}

}  // namespace vm
