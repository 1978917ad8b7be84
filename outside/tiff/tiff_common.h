// libtiff handles that report nothing on stderr and bound their allocations.
#pragma once

#include <tiffio.h>

namespace vm {

// Opens path with mode "r" ("rm": read, not mapped) or "w"; errors and
// warnings go nowhere. On failure *failure is -1 when the file itself cannot
// be opened or created, -3 when libtiff refuses its content.
TIFF* openTiffQuietly(const char* path, const char* mode, int* failure);

struct TiffCloser {
    TIFF* tif;
    explicit TiffCloser(TIFF* t) : tif(t) {}
    ~TiffCloser() {
        if (tif) TIFFClose(tif);
    }
    TiffCloser(const TiffCloser&) = delete;
    TiffCloser& operator=(const TiffCloser&) = delete;
};

}  // namespace vm
