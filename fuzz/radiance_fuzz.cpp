/*
 * Writes the fuzz input to a .hdr file and reads it with the Radiance EXIF reader, the size probe
 * and both pixel decoders.
 */
#include "Velumetric25Lib.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".hdr");
    int32_t exif[VM_EXIF_SLOTS] = {};
    extract_rgbe_exif(path, exif);
    float primaries[VM_PRIMARIES_SLOTS];
    int32_t info[VM_INFO_SLOTS] = {};
    // The decoders run only when the probe succeeds and the size passes smallImage, which bounds
    // the 4-bytes-per-pixel buffer.
    if (rgbe_dim(path, primaries, info) < 0 || !vmfuzz::smallImage(info[0], info[1])) return 0;
    std::vector<uint8_t> rgbe(size_t(info[0]) * info[1] * 4);
    decomp2(path, info, rgbe.data());
    decomp_rle(path, info, rgbe.data());
    return 0;
}
