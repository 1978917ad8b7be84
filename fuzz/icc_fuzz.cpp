/*
 * Passes the raw input straight to the profile curve reader; sizes above INT_MAX are skipped.
 */
#include <climits>

#include "Velumetric25Lib.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return 0;
    float gamma[3];
    trc_from_profile(data, int32_t(size), gamma);
    return 0;
}
