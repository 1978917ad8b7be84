/*
 * Probes a fuzzed Photoshop file for its size and bit depth, reads its embedded profile, and
 * decodes pixels only when the image is small.
 */
#include "Velumetric25Lib.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".psd");
    int32_t info[VM_INFO_SLOTS] = {};
    const int32_t bits = psd_dim(path, info);
    if (bits < 0) return 0;
    // The buffer holds one byte more than the stated profile length, and a negative length counts
    // as zero.
    std::vector<uint8_t> profile(size_t(std::max(info[VM_INFO_ICC_LENGTH], 0)) + 1);
    psd_profile(path, profile.data());
    if (!vmfuzz::smallImage(info[0], info[1])) return 0;
    const int32_t stride = 3 * info[0];
    std::vector<uint8_t> pixels(size_t(stride) * info[1] * (bits / 8));
    VMreadpsd(0, path, bits, info[0], info[1], stride, info[2], info[3], pixels.data());
    return 0;
}
