/*
 * Runs both EXIF readers, the JPEG and the TIFF one, over each fuzzed file.
 */
#include "Velumetric25Lib.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".jpg");
    int32_t exif[VM_EXIF_SLOTS] = {};
    getmeta(path, exif);
    tif_exif(path, exif);
    return 0;
}
