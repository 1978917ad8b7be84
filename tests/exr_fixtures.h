// Fixture files that a test writes with OpenEXR itself, in layouts the
// writers under test do not make. OpenEXR's files leave bytes in their
// stream's buffer and write the last ones as they are destroyed, where a
// failure goes unsaid: these write through a stream of the test's own,
// closed and checked once the file is done, so that a file whose bytes do
// not reach the disk fails the test there, naming the file and the reason.
#pragma once

#include <ImfStdIO.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <string>

#include "test_failure.h"

namespace vmtest {

// write(stream) makes the whole file on stream: an Imf::OutputFile or one
// of its kin made on it and gone when write returns. False once the test
// has failed for it.
template <class Write>
bool writeExrFixture(const std::string& path, Write write) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return failedToWrite(path, errno);
    errno = 0;
    try {
        Imf::StdOFStream stream(file, path.c_str());
        write(stream);
    } catch (const std::exception& failure) {
        failTest("cannot write " + path + ": " + failure.what(), __FILE__, __LINE__);
        return false;
    }
    if (file) {
        errno = 0;
        file.close();
    }
    return !file.fail() || failedToWrite(path, errno);
}

}  // namespace vmtest
