// ICC profile helpers: the gamma of a profile's tone curve, and the
// installation's standard RGB profiles.
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "settings_file.h"

namespace {

constexpr float kDefaultGamma = 2.2f;
constexpr size_t kTagEntryTail = 12;  // the scan stops this far before the end
constexpr size_t kCurveCountAt = 8;
constexpr size_t kCurveGammaAt = 12;

constexpr const char* kProfileFiles[] = {"sRGB Profile.icc", "AdobeRGB1998.icc", "ProPhoto.icm"};
constexpr int32_t kProfileKinds = 3;

// The caller's scan bound keeps these four bytes inside the profile.
bool isCurveSignature(const uint8_t* p) {
    return std::memcmp(p, "rTRC", 4) == 0 || std::memcmp(p, "gTRC", 4) == 0 || std::memcmp(p, "bTRC", 4) == 0;
}

}  // namespace

extern "C" {

int32_t trc_from_profile(const uint8_t* profile, int32_t length, float* gamma) {
    if (!profile || length < 4) return VM_ERR_FORMAT;
    // The profile's first four bytes, big-endian, must equal length. On a mismatch a positive
    // declared size comes back negated, and zero or negative is returned as it is.
    const int32_t declared = static_cast<int32_t>(vm::bufU32BE(profile));
    if (declared != length) return declared > 0 ? -declared : declared;

    const size_t n = static_cast<size_t>(length);
    const size_t scanEnd = n > kTagEntryTail ? n - kTagEntryTail : 0;
    float g = kDefaultGamma;
    size_t pos = 0;
    // The scan goes byte by byte and stops at the first red, green or blue curve signature. The
    // next four bytes are taken as that tag's element offset.
    for (; pos < scanEnd; ++pos) {
        if (!isCurveSignature(profile + pos)) continue;
        // The tag's element lies wherever its offset says; read it only inside the bytes given.
        const uint64_t element = vm::bufU32BE(profile + pos + 4);
        // A count of 1 marks a single gamma value. It is stored at +12 as an integer byte plus a
        // fraction over 256, so 2 and 128 give 2.5. Any other count keeps 2.2.
        if (element + kCurveCountAt + 4 <= n && vm::bufU32BE(profile + element + kCurveCountAt) == 1 &&
            element + kCurveGammaAt + 2 <= n)
            g = profile[element + kCurveGammaAt] + profile[element + kCurveGammaAt + 1] / 256.0f;
        break;
    }
    if (gamma) *gamma = g;
    // The return is the signature's position plus one, or scanEnd when no signature was found.
    return static_cast<int32_t>(pos < scanEnd ? pos + 1 : scanEnd);
}

int32_t extract_profile(int32_t kind, uint8_t* buffer, int32_t capacity) {
    // Kinds past the table return -kind - 10, clamped to INT32_MIN.
    if (kind >= kProfileKinds) {
        const int64_t code = -static_cast<int64_t>(kind) - 10;
        return code < INT32_MIN ? INT32_MIN : static_cast<int32_t>(code);
    }
    if (kind < 0) return VM_ERR_READ;  // no such profile: answered as a file that cannot be opened
    return vm::guarded([&]() -> int32_t {
        const auto folder = vm::productKeyText("Path");
        if (!folder || folder->empty() || folder->size() >= PATH_MAX) return VM_ERR_READ;
        const std::string path = *folder + "/ICCProfiles/" + kProfileFiles[kind];
        vm::FilePtr f(vm::fopenRegular(path.c_str()));
        if (!f) return VM_ERR_READ;
        uint8_t head[4];
        if (std::fread(head, 1, 4, f.get()) != 4) return VM_ERR_FORMAT;
        const int32_t size = static_cast<int32_t>(vm::bufU32BE(head));
        if (size <= 0) return VM_ERR_MEMORY;
        // A null buffer asks only for the size. The file must hold at least as many bytes as its
        // header declares.
        if (!buffer) {
            struct stat st;
            if (fstat(fileno(f.get()), &st) != 0 || st.st_size < size) return VM_ERR_RUN;
            return size;
        }
        if (size > capacity) return VM_ERR_FORMAT;
        // This rewinds because the head was already read, and the copy includes those four bytes.
        if (std::fseek(f.get(), 0, SEEK_SET) != 0 ||
            std::fread(buffer, 1, static_cast<size_t>(size), f.get()) != static_cast<size_t>(size))
            return VM_ERR_RUN;
        return size;
    });
}

}  // extern "C"
