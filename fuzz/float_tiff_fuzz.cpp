// The first two bytes give the size the caller expects (1 to 64 each); the
// rest is the file.
#include "Velumetric25Lib.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t width = data[0] % 64 + 1, height = data[1] % 64 + 1;
    const char* path = vmfuzz::asFile(data + 2, size - 2, ".tif");
    std::vector<uint8_t> rgbe(size_t(width) * height * 4);
    float stats[VM_STATS_SLOTS];
    fp2rgbe(path, width, height, stats, rgbe.data());
    return 0;
}
