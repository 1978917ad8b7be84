#pragma once
// The readers take file names: each input is written to one file of this
// process and read from there. The file lies in TMPDIR (scripts/fuzz gives
// each run a folder of its own, memory-backed where it can), /tmp without
// one, and is removed at the process's end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vmfuzz {

inline const char* asFile(const uint8_t* data, size_t size, const char* extension) {
    // Plain storage: it outlives every destructor, so the removal at the
    // end still finds the name.
    static char path[4096];
    static const bool named = [extension] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string name = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vmfuzz-" +
                                 std::to_string(::getpid()) + extension;
        if (name.size() >= sizeof path) return false;
        name.copy(path, name.size());
        std::atexit([] { std::remove(path); });
        return true;
    }();
    if (!named) return "";
    if (std::FILE* f = std::fopen(path, "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// Pixel reads are tried only for images small enough to keep runs fast.
inline bool smallImage(int32_t width, int32_t height) {
    return width > 0 && height > 0 && int64_t(width) * height <= (1 << 20);
}

}  // namespace vmfuzz
