#include "tiff_common.h"

#include <unistd.h>

#include <cstdio>

#include "vm_regular_file.h"

namespace vm {

namespace {

int swallow(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

}  // namespace

TIFF* openTiffQuietly(const char* path, const char* mode, int* failure) {
    *failure = -1;
    // A file that cannot be opened at all is told apart before libtiff,
    // which would report it through the process-wide handler. A file to read
    // is handed over open, as only a regular file is read.
    const bool reading = mode[0] != 'w';
    int fd = -1;
    if (reading) {
        fd = openRegular(path);
        if (fd < 0) return nullptr;
    } else {
        std::FILE* probe = std::fopen(path, "ab");
        if (!probe) return nullptr;
        std::fclose(probe);
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, swallow, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, swallow, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 31);
    TIFF* tif = reading ? TIFFFdOpenExt(fd, path, mode, options) : TIFFOpenExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        if (fd >= 0) ::close(fd);  // libtiff closes it only with a TIFF it returns
        *failure = -3;
    }
    return tif;
}

}  // namespace vm
