#pragma once
// The readers take file names: each input is written to one file of this
// process (in memory-backed /dev/shm where there is one) and read from there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vmfuzz {

inline const char* asFile(const uint8_t* data, size_t size, const char* extension) {
    static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/vmfuzz-" + std::to_string(::getpid()) + extension;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path.c_str();
}

// Pixel reads are tried only for images small enough to keep runs fast.
inline bool smallImage(int32_t width, int32_t height) {
    return width > 0 && height > 0 && int64_t(width) * height <= (1 << 20);
}

}  // namespace vmfuzz
