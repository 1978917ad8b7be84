// TIFF writing on libtiff: uncompressed strips, RGB or grey, 8 or 16 bits,
// resolution and ICC profile.
#include <cerrno>
#include <cstdio>
#include <vector>

#include "internal.h"
#include "tiff_common.h"
#include "vm_safe_file.h"
#include "vmtf.h"

namespace {

// Converts one row of the caller's samples to the output depth.
void convertRow(const uint8_t* src, int inBits, int outBits, size_t samples, uint8_t* out) {
    // Only the two mixed-depth cases arrive here, because equal depths leave the row buffer empty.
    // Narrowing rounds to nearest: 65535 gives (65535+128)/257 = 255, and 128 gives 256/257 = 0.
    if (inBits == 16 && outBits == 8) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(src);
        for (size_t i = 0; i < samples; ++i) out[i] = uint8_t((uint32_t(in[i]) + 128) / 257);
    } else {  // 8-bit samples widened to 16 bits
        uint16_t* wide = reinterpret_cast<uint16_t*>(out);
        // Multiplying by 257 maps 8-bit 255 to 65535 exactly, so widening then narrowing returns
        // the original sample.
        for (size_t i = 0; i < samples; ++i) wide[i] = uint16_t(src[i] * 257);
    }
}

}  // namespace

// rowStride is counted in samples, not bytes. Returns VM_ERR_FORMAT for bad arguments, VM_ERR_FILE
// for open, write or commit failures, and VM_OK otherwise.
extern "C" int32_t VMwritetif(int32_t outBits, const char* path, const int32_t* info, int32_t rowStride,
                              const uint8_t* profile, const void* pixels) {
    if (!path || !info || !pixels) return VM_ERR_FORMAT;
    const int32_t width = info[VM_INFO_WIDTH], height = info[VM_INFO_HEIGHT];
    // Only the low 16 bits of the channel slot count as the channel number.
    const int32_t channels = info[VM_INFO_CHANNELS] & 0xFFFF, inBits = info[VM_INFO_OFFSET_OR_BITS];
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return VM_ERR_FORMAT;
    if ((inBits != 8 && inBits != 16) || (outBits != 8 && outBits != 16)) return VM_ERR_FORMAT;
    const size_t samples = size_t(width) * channels;
    // Each source row must hold at least width * channels samples; the stride may be longer, for
    // padded rows.
    if (rowStride < int64_t(samples)) return VM_ERR_FORMAT;
    // Classic TIFF addresses at most 4 GiB.
    if (double(samples) * height * (outBits / 8) > 4.0e9) return VM_ERR_FORMAT;

    return vm::guarded([&]() -> int32_t {
        // The buffer stays empty when the depths match, and the loop then writes the caller's rows
        // directly.
        std::vector<uint8_t> row(inBits == outBits ? 0 : samples * (outBits / 8));
        int failure = 0;
        vm::SafeFile out(path);
        // libtiff writes to the temporary name; the final path is reached only through commit()
        // after every write succeeded.
        const char* temporary = out.releaseName();
        if (!temporary) return VM_ERR_FILE;
        TIFF* tif = vm::openTiffQuietly(temporary, "w", &failure);
        if (!tif) return VM_ERR_FILE;
        bool ok = true;
        int firstError = 0;  // the first failed write's errno, which closing may overwrite
        {
            vm::TiffCloser file(tif);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(outBits));
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            // A requested size of 0 lets libtiff choose the rows per strip.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
            if (info[VM_INFO_XRES] > 0) {
                // A missing vertical resolution takes the horizontal one.
                const int32_t yRes = info[VM_INFO_YRES] > 0 ? info[VM_INFO_YRES] : info[VM_INFO_XRES];
                TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
                TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(info[VM_INFO_XRES]));
                TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yRes));
            }
            // The profile is written only when both a positive length and a buffer are given.
            if (info[VM_INFO_ICC_LENGTH] > 0 && profile)
                TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(info[VM_INFO_ICC_LENGTH]), profile);
            const uint8_t* src = static_cast<const uint8_t*>(pixels);
            // Converts the sample stride to bytes, for example 3000 samples of 16 bits become 6000
            // bytes.
            const size_t stride = size_t(rowStride) * (inBits / 8);
            for (int32_t y = 0; ok && y < height; ++y, src += stride) {
                const uint8_t* line = src;
                if (!row.empty()) {
                    convertRow(src, inBits, outBits, samples, row.data());
                    line = row.data();
                }
                // libtiff does not modify the row it is given when no byte
                // swapping is needed (the file is written in machine order).
                ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(line), uint32_t(y), 0) == 1;
            }
            if (ok) ok = TIFFWriteDirectory(tif) == 1;
            // errno is captured here because the closer's TIFFClose at the end of the block may
            // change it.
            if (!ok) firstError = errno;
            // TIFFClose flushes through the closer.
        }
        if (!ok) {
            // Restores the failed write's errno so the caller sees that error rather than one from
            // closing.
            errno = firstError;
            return VM_ERR_FILE;
        }
        return out.commit() ? VM_OK : VM_ERR_FILE;
    });
}
