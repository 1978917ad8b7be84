// The monitor profile of a display: the path of the profile file the desktop
// assigns to it, or, where the desktop hands out the profile's bytes, a file
// of them kept in the per-user cache.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Velumetric25Lib2.h"
#include "vm_regular_file.h"

namespace {

constexpr size_t kPathCapacity = 512;  // the caller's buffer holds 513 bytes
constexpr size_t kHeaderBytes = 128;

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The length an ICC profile declares in its header, or 0 when the bytes do
// not start like one ('acsp' signature, a size that is at least the header
// and no more than the bytes available).
size_t declaredLength(const uint8_t* header, size_t available) {
    if (available < kHeaderBytes || std::memcmp(header + 36, "acsp", 4) != 0) return 0;
    const size_t size = bigEndian32(header);
    return size >= kHeaderBytes && size <= available ? size : 0;
}

bool isProfileFile(const std::string& path) {
    std::FILE* f = vm::fopenRegular(path.c_str());
    if (!f) return false;
    uint8_t header[kHeaderBytes];
    const bool read = std::fread(header, 1, sizeof header, f) == sizeof header;
    long size = -1;
    if (read && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    return read && size > 0 && declaredLength(header, size_t(size)) > 0;
}

bool sameContent(const std::string& path, const uint8_t* data, size_t n) {
    std::FILE* f = vm::fopenRegular(path.c_str());
    if (!f) return false;
    std::vector<uint8_t> bytes(n + 1);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return got == n && std::memcmp(bytes.data(), data, n) == 0;
}

bool makeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The cache folder, created when missing; empty when there is none.
std::string cacheFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
        if (!makeFolder(base)) return {};
    } else {
        return {};
    }
    const std::string folder = base + "/velumetric";
    return makeFolder(folder) ? folder : std::string();
}

// The profile's bytes as a cache file named after their hash (FNV-1a), so a
// profile is written once however often it is asked for; written to a
// temporary name first, so no half-written profile is ever found.
std::string cachedProfile(const uint8_t* data, size_t n) {
    const std::string folder = cacheFolder();
    if (folder.empty()) return {};
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "/monitor-%016" PRIx64 ".icc", hash);
    const std::string path = folder + name;
    if (sameContent(path, data, n)) return path;
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return {};
    const bool written = std::fwrite(data, 1, n, f) == n;
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return {};
    }
    return path;
}

}  // namespace

extern "C" int32_t profile4dc(const VmDisplayContext* dc, int32_t* length, char* path) {
    if (!dc || !length || !path) return 0;
    std::string found;
    try {
        if (dc->profilePath && dc->profilePath[0] != '\0') {
            if (isProfileFile(dc->profilePath)) found = dc->profilePath;
        } else if (dc->profileData && dc->profileLength > 0) {
            const size_t n = declaredLength(dc->profileData, size_t(dc->profileLength));
            if (n > 0) found = cachedProfile(dc->profileData, n);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (found.empty() || found.size() > kPathCapacity) return 0;
    std::memcpy(path, found.c_str(), found.size() + 1);
    length[0] = int32_t(found.size());
    return 1;
}
