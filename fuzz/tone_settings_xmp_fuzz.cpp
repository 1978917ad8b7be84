/*
 * Writes the fuzz input to a .xmp file and parses it for tone methods 1 (local detail) and 2
 * (global tone), each time into a fresh zeroed settings record.
 */
#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".xmp");
    for (int32_t method : {1, 2}) {
        int32_t settings[VM_TONE_SETTINGS_SLOTS] = {};
        parse_xmp(path, method, settings);
    }
    return 0;
}
