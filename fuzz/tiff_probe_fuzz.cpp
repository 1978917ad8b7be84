/*
 * Writes the fuzz input to a .tif file, probes it, copies its profile and then decodes it with the
 * reader for its bit depth.
 */
#include "Velumetric25Lib.h"
#include "fuzz_file.h"
#include "vmtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".tif");
    int32_t info[VM_INFO_SLOTS] = {};
    const int32_t bits = infotif(path, 0, info);
    if (bits < 0) return 0;
    uint8_t profile[32768];
    // The profile copy comes before the size check, so it also runs on images too large to decode.
    tif_profile(path, 0, profile, sizeof profile);
    if (!vmfuzz::smallImage(info[0], info[1])) return 0;
    // 32-bit TIFFs go to the RGBE reader, which fills 4 bytes per pixel and the statistics.
    if (bits == 32) {
        std::vector<uint8_t> rgbe(size_t(info[0]) * info[1] * 4);
        float stats[VM_STATS_SLOTS];
        VMreadtifrgbe(path, 0, info[0], info[1], stats, rgbe.data());
        return 0;
    }
    const int32_t channels = info[2] >= 3 ? 3 : 1;
    const int32_t stride = info[0] * channels;
    // The stride is counted in samples and bits / 8 gives bytes per sample. For example, 10 pixels
    // wide with 3 channels at 16 bits gives 30 x height x 2 bytes.
    std::vector<uint8_t> pixels(size_t(stride) * info[1] * (bits / 8));
    VMreadtif4dib(path, 0, info[0], info[1], stride, channels, bits, pixels.data());
    return 0;
}
