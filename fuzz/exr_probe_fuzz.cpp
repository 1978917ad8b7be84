/*
 * Probes a fuzzed OpenEXR file for its size, then decodes it into a four-byte-per-pixel buffer
 * when the image is small enough.
 */
#include "Velumetric25Lib.h"
#include "fuzz_file.h"
#include "vmexr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".exr");
    int32_t info[VM_INFO_SLOTS] = {};
    if (vmexr_dim(path, info) < 0 || !vmfuzz::smallImage(info[0], info[1])) return 0;
    std::vector<uint8_t> rgbe(size_t(info[0]) * info[1] * 4);
    float stats[VM_STATS_SLOTS];
    vmexr_read(path, stats, rgbe.data(), info[0], info[1]);
    return 0;
}
