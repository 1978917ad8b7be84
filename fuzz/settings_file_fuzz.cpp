/*
 * Passes the input as text to vm::productKeyTextIn three times, with the names "ProductKey",
 * "Name" and an empty name, each time on a fresh stream.
 */
#include <sstream>

#include "fuzz_file.h"
#include "settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"ProductKey", "Name", ""}) {
        std::istringstream in(text);
        vm::productKeyTextIn(in, name);
    }
    return 0;
}
