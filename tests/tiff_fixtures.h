// Fixture files that a test writes with libtiff itself, in layouts the
// writers under test do not make. libtiff keeps most of a small file's bytes
// until it is closed, and its close says nothing of a write that failed
// then: these flush first, so that a file that cannot be opened or whose
// bytes do not reach the disk fails the test there, naming the file and the
// reason.
#pragma once

#include <tiffio.h>

#include <cerrno>
#include <string>

#include "test_failure.h"

namespace vmtest {

// Open for writing, or null once the test has failed for it.
inline TIFF* openTiffFixture(const std::string& path, const char* mode = "w") {
    errno = 0;
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    if (!tif) failedToWrite(path, errno);
    return tif;
}

// Flushes and closes tif; written: whether the test's writes into it went
// well so far (their failure left its reason in errno). False once the test
// has failed for it.
inline bool closeTiffFixture(TIFF* tif, const std::string& path, bool written = true) {
    int error = errno;
    if (written) {
        errno = 0;
        written = TIFFFlush(tif) == 1;
        error = errno;
    }
    TIFFClose(tif);
    return written || failedToWrite(path, error);
}

}  // namespace vmtest
