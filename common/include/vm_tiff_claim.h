#pragma once
// Whether a TIFF file can hold the image its header claims. A header of a
// few bytes may claim gigapixels; readers size their buffers from the claim,
// so it is compared with what the strips or tiles can decode to before
// anything is allocated. Include only where libtiff is linked.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>

namespace vm {

// The most a stored byte may expand to under a compression: exact bounds
// for the plain codecs, a generous one for the rest.
inline uint64_t tiffExpansionBound(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;  // two bytes repeat one up to 128 times
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1100;  // deflate's limit is 1032:1
        case COMPRESSION_LZW:
            return 4096;  // a 12-bit code stands for at most 4094 bytes
        default:
            return 65536;
    }
}

// True when the bytes the file's strips or tiles occupy within the file can
// decode to width x height x samples x bits of pixel data.
inline bool tiffHoldsClaim(TIFF* tif) {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint64_t claimed = (uint64_t(width) * samples * bits + 7) / 8 * height;
    const TIFFSizeProc sizeOf = TIFFGetSizeProc(tif);
    const uint64_t fileSize = sizeOf ? uint64_t(sizeOf(TIFFClientdata(tif))) : 0;
    const uint64_t expansion = tiffExpansionBound(compression);
    uint64_t stored = 0;
    const uint32_t pieces = TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < pieces; ++i) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        if (failed) return false;
        const uint64_t count = TIFFGetStrileByteCountWithErr(tif, i, &failed);
        if (failed) return false;
        if (offset >= fileSize) continue;
        stored += std::min(count, fileSize - offset);
        if (stored >= (claimed + expansion - 1) / expansion) return true;
    }
    return claimed == 0;
}

}  // namespace vm
