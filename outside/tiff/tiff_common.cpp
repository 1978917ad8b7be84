#include "tiff_common.h"

#include <cstdio>

namespace vm {

namespace {

int swallow(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

}  // namespace

TIFF* openTiffQuietly(const char* path, const char* mode, int* failure) {
    *failure = -1;
    // A file that cannot be opened at all is told apart before libtiff,
    // which would report it through the process-wide handler.
    std::FILE* probe = std::fopen(path, mode[0] == 'w' ? "ab" : "rb");
    if (!probe) return nullptr;
    std::fclose(probe);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, swallow, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, swallow, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 31);
    TIFF* tif = TIFFOpenExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    if (!tif) *failure = -3;
    return tif;
}

}  // namespace vm
