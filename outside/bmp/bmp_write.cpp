// BMP writer: bottom-up rows, BGR for colour, a 256-entry grey palette for grey.
#include <cstdio>
#include <cstring>
#include <vector>

#include "internal.h"
#include "vm_safe_file.h"
#include "vmbm.h"

namespace {

// Stores the low 16 bits of v little-endian, the byte order BMP header fields use.
void putU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int32_t savebmp(const char* path, int32_t width, int32_t height, int32_t rowStride,
                           int32_t samplesPerPixel, int32_t bits, const uint8_t* pixels) {
    if (!path || !pixels || bits != 8 || (samplesPerPixel != 1 && samplesPerPixel != 3) || width <= 0 ||
        height <= 0)
        return VM_ERR_FORMAT;
    const int64_t rowBytes = int64_t(width) * samplesPerPixel;
    if (rowStride < rowBytes) return VM_ERR_FORMAT;
    // Each file row is padded to a multiple of 4 bytes; for example, width 5 with 3 samples gives
    // 15 bytes, stored as 16.
    const int64_t fileRow = (rowBytes + 3) / 4 * 4;
    // Grey images carry 256 palette entries of 4 bytes each.
    const int64_t paletteBytes = samplesPerPixel == 1 ? 1024 : 0;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and any palette.
    const int64_t offset = 54 + paletteBytes;
    const int64_t fileSize = offset + fileRow * height;
    // The size field is 32 bits wide, so any larger file cannot be described.
    if (fileSize > 0xFFFFFFFFLL) return VM_ERR_FORMAT;

    return vm::guarded([&]() -> int32_t {
        // The row buffer is zeroed once and only its first rowBytes bytes are overwritten, so the
        // padding stays zero in every row.
        std::vector<uint8_t> row(size_t(fileRow), 0);
        vm::SafeFile out(path);
        std::FILE* f = out.file();
        if (!f) return VM_ERR_FILE;
        uint8_t header[54] = {'B', 'M'};
        putU32(header + 2, uint32_t(fileSize));
        putU32(header + 10, uint32_t(offset));
        putU32(header + 14, 40);
        putU32(header + 18, uint32_t(width));
        putU32(header + 22, uint32_t(height));  // positive: bottom-up rows
        putU16(header + 26, 1);
        putU16(header + 28, uint32_t(8 * samplesPerPixel));
        putU32(header + 34, uint32_t(fileRow * height));
        putU32(header + 38, 2835);  // 72 dpi in pixels per metre
        putU32(header + 42, 2835);
        if (samplesPerPixel == 1) {
            putU32(header + 46, 256);
            putU32(header + 50, 256);
        }
        bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
        if (ok && samplesPerPixel == 1) {
            uint8_t palette[1024];
            for (int i = 0; i < 256; ++i) {
                // Entry i is grey level i, so each stored sample is its own palette index; the
                // fourth byte is reserved.
                palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
                palette[4 * i + 3] = 0;
            }
            ok = std::fwrite(palette, 1, sizeof palette, f) == sizeof palette;
        }
        // Input row height-1 is written first, because a positive height means the file stores the
        // bottom row first; the loop stops at the first failed write.
        for (int32_t y = height - 1; ok && y >= 0; --y) {
            const uint8_t* src = pixels + int64_t(y) * rowStride;
            if (samplesPerPixel == 3) {
                for (int32_t x = 0; x < width; ++x) {
                    // The input is red, green, blue and BMP stores blue, green, red, so the outer
                    // samples are swapped.
                    row[3 * x] = src[3 * x + 2];
                    row[3 * x + 1] = src[3 * x + 1];
                    row[3 * x + 2] = src[3 * x];
                }
            } else {
                std::memcpy(row.data(), src, size_t(width));
            }
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        // commit is called only when every write succeeded.
        return ok && out.commit() ? VM_OK : VM_ERR_FILE;
    });
}
