// The RAW probe through LibRaw: EXIF, maker notes and sizes of any file
// LibRaw opens.
#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".dng");
    float options[13] = {1.0f};
    int32_t info[VM_INFO_SLOTS] = {};
    if (get_raw_info(path, options, info) < 0) return 0;
    uint8_t profile[4096];
    raw_profile(options, profile, int32_t(sizeof profile));
    return 0;
}
