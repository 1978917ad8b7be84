/*
 * Probes a fuzzed JPEG for its size and embedded profile, then decodes its pixels only when the
 * image is small enough.
 */
#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".jpg");
    int32_t info[VM_INFO_SLOTS] = {};
    if (infojpg(path, info) < 0) return 0;
    // The profile read is bounded by this fixed 32 KiB buffer, whose size is passed along.
    uint8_t profile[32768];
    jpg_profile(path, profile, sizeof profile);
    if (!vmfuzz::smallImage(info[0], info[1])) return 0;
    const int32_t stride = info[0] * info[2];
    std::vector<uint8_t> pixels(size_t(stride) * info[1]);
    VMreadjpg4dib(path, stride, pixels.data(), info[0], info[1], info[2]);
    return 0;
}
