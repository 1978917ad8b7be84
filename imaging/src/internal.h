// Helpers shared by the library's kernels and readers; not exported.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "Velumetric25Lib.h"
#include "vm_regular_file.h"

namespace vm {

// Runs an export's body and turns a failed allocation into the memory code,
// so no exception ever crosses the C boundary.
template <class Body>
int32_t guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VM_ERR_MEMORY;
    } catch (...) {
        return VM_ERR_MEMORY;
    }
}

inline int clampByte(int v) { return v >= 256 ? 255 : (v < 0 ? 0 : v); }
inline uint8_t clampByteU8(int v) { return static_cast<uint8_t>(clampByte(v)); }
inline int clampWord(int v) { return v > 65535 ? 65535 : (v < 0 ? 0 : v); }

// Float to byte, truncating toward zero; NaN and negatives give 0.
inline uint8_t clampFloatByte(float x) {
    if (x > 0.0f && x < 255.0f) return static_cast<uint8_t>(static_cast<int>(x));
    if (x >= 255.0f) return 255;
    return 0;
}

// a when a <= x, otherwise x truncated toward zero.
inline int clampIndex(float x, int a) {
    if (static_cast<float>(a) <= x) return a;
    return static_cast<int>(x);
}

// An open file that closes itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Size of the file behind an open stream, which is left at its start; -1 when
// it cannot be positioned.
inline int64_t streamSize(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) return -1;
    return static_cast<int64_t>(size);
}

// Stream byte readers. A byte past the end of the file reads as 0; callers
// that care test feof/ferror or check the plausibility of what they got.
inline uint32_t readByte(std::FILE* f) {
    int c = std::fgetc(f);
    return c == EOF ? 0u : static_cast<uint32_t>(c);
}
inline uint32_t readU16LE(std::FILE* f) {
    uint32_t lo = readByte(f);
    uint32_t hi = readByte(f);
    return lo | (hi << 8);
}
inline uint32_t readU16BE(std::FILE* f) {
    uint32_t hi = readByte(f);
    uint32_t lo = readByte(f);
    return lo | (hi << 8);
}
inline uint32_t readU32LE(std::FILE* f) {
    uint32_t b0 = readByte(f), b1 = readByte(f), b2 = readByte(f), b3 = readByte(f);
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}
inline uint32_t readU32BE(std::FILE* f) {
    uint32_t b0 = readByte(f), b1 = readByte(f), b2 = readByte(f), b3 = readByte(f);
    return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
}
inline uint32_t bufU32BE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// First bin of a histogram at which the running count exceeds limit; n when
// none does.
template <class Count>
int firstBinAbove(const Count* counts, int n, int64_t limit) {
    int64_t running = 0;
    for (int b = 0; b < n; ++b) {
        running += counts[b];
        if (running > limit) return b;
    }
    return n;
}

// Rounds a non-negative product half down: n + 1 only when the remainder
// exceeds one half. Out-of-range or non-finite products are clamped.
inline int32_t roundHalfDown(double product) {
    if (!std::isfinite(product)) return 0;
    if (product >= 2147483647.0) return 2147483647;
    if (product <= -2147483648.0) return -2147483647 - 1;
    int32_t n = static_cast<int32_t>(product);
    return (product - n > 0.5) ? n + 1 : n;
}

}  // namespace vm
