/*
 * Fuzzes only the bitmap header probe; no pixels are decoded.
 */
#include "Velumetric25Lib.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t info[VM_INFO_SLOTS] = {};
    vmbmp_dim(vmfuzz::asFile(data, size, ".bmp"), info);
    return 0;
}
