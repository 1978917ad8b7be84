// TIFF directory entries: reading them from a stream (the EXIF and float-TIFF
// readers) and writing them into a metadata block (the TIFF writers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "internal.h"

namespace vm {

enum TiffType : uint16_t {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffUndefined = 7,
    kTiffSRational = 10,
};

// Largest offset a classic TIFF can address; files must stay at or below it.
constexpr uint64_t kTiffMaxFileSize = 0xFFFFFFFFull;

// ------------------------------------------------------------------ reading

inline uint32_t readU16(std::FILE* f, bool bigEndian) {
    return bigEndian ? readU16BE(f) : readU16LE(f);
}
inline uint32_t readU32(std::FILE* f, bool bigEndian) {
    return bigEndian ? readU32BE(f) : readU32LE(f);
}

struct TiffStreamEntry {
    uint32_t tag, type, count, value;
};

// Reads one 12-byte entry. A SHORT with fewer than three values yields its
// first value (the rest of the field is read and dropped); every other entry
// yields the 32-bit field, which is the value or the offset of the values.
inline TiffStreamEntry readTiffEntry(std::FILE* f, bool bigEndian) {
    TiffStreamEntry e;
    e.tag = readU16(f, bigEndian);
    e.type = readU16(f, bigEndian);
    e.count = readU32(f, bigEndian);
    if (e.type == kTiffShort && e.count < 3) {
        e.value = readU16(f, bigEndian);
        readU16(f, bigEndian);
    } else {
        e.value = readU32(f, bigEndian);
    }
    return e;
}

// Whether [offset, offset + length) lies inside a file of the given size.
inline bool fitsInFile(uint64_t offset, uint64_t length, int64_t fileSize) {
    return fileSize >= 0 && offset <= static_cast<uint64_t>(fileSize) &&
           length <= static_cast<uint64_t>(fileSize) - offset;
}

// Bounds a walk along a chain of next-IFD offsets: a directory already seen
// ends the walk, and so does a chain with more directories or entries than
// any real file carries (overlapping directories could otherwise make a
// small file cost billions of reads).
class IfdChainGuard {
public:
    static constexpr size_t kMaxDirectories = 1024;
    static constexpr uint64_t kMaxEntries = 1u << 20;

    bool enter(uint32_t offset) {
        if (seen_.size() >= kMaxDirectories) return false;
        for (uint32_t s : seen_)
            if (s == offset) return false;
        seen_.push_back(offset);
        return true;
    }
    // Accounts for a directory's entries; false when the budget is spent.
    bool read(uint32_t entries) {
        entries_ += entries;
        return entries_ <= kMaxEntries;
    }

private:
    std::vector<uint32_t> seen_;
    uint64_t entries_ = 0;
};

// ------------------------------------------------------------------ writing

// A growing metadata block whose byte 0 lies at `origin` in the file (or in
// the caller's buffer); numbers are stored in the chosen byte order.
class TiffBlock {
public:
    TiffBlock(bool bigEndian, uint64_t origin) : big_(bigEndian), origin_(origin) {}

    uint64_t here() const { return origin_ + bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void reserve(size_t n) { bytes_.reserve(n); }

    void u16(uint32_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        if (big_) std::swap(b[0], b[1]);
        raw(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        if (big_) {
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        raw(b, 4);
    }
    void raw(const void* p, size_t n) {
        const uint8_t* s = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), s, s + n);
    }
    void fill(uint8_t byte, size_t n) { bytes_.insert(bytes_.end(), n, byte); }

private:
    bool big_;
    uint64_t origin_;
    std::vector<uint8_t> bytes_;
};

struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;                       // a single SHORT, or the 32-bit field
    const uint8_t* inlineData = nullptr;  // up to 4 bytes stored in the field as they stand
};

inline TiffEntry tiffShort(uint16_t tag, uint32_t v) {
    return {tag, kTiffShort, 1, v};
}
inline TiffEntry tiffLong(uint16_t tag, uint32_t v) {
    return {tag, kTiffLong, 1, v};
}
// Image sizes: SHORT while they fit, LONG beyond 65535.
inline TiffEntry tiffSize(uint16_t tag, uint32_t v) {
    return v <= 0xFFFF ? tiffShort(tag, v) : tiffLong(tag, v);
}
inline TiffEntry tiffAt(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
    return {tag, type, count, offset};
}
// Bytes (ASCII, BYTE, UNDEFINED): inside the entry when they take 4 bytes or
// fewer, as TIFF readers expect, otherwise at the given offset.
inline TiffEntry tiffBytes(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* data,
                           uint32_t offset) {
    TiffEntry e{tag, type, count, offset};
    if (count <= 4) e.inlineData = data;
    return e;
}

// Appends a directory: entry count, entries in ascending tag order (readers
// may reject or warn about any other), next-IFD offset. Where the values
// stand is the caller's choice and does not depend on that order.
inline void appendIfd(TiffBlock& block, const TiffEntry* entries, size_t n, uint32_t nextIfd) {
    std::vector<const TiffEntry*> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = entries + i;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TiffEntry* a, const TiffEntry* b) { return a->tag < b->tag; });
    block.u16(static_cast<uint32_t>(n));
    for (const TiffEntry* entry : sorted) {
        const TiffEntry& e = *entry;
        block.u16(e.tag);
        block.u16(e.type);
        block.u32(e.count);
        if (e.inlineData) {
            block.raw(e.inlineData, e.count);
            block.fill(0, 4 - e.count);
        } else if (e.type == kTiffShort && e.count == 1) {
            block.u16(e.value);
            block.u16(0);
        } else {
            block.u32(e.value);
        }
    }
    block.u32(nextIfd);
}

// The 8-byte little-endian file header: "II", 42, offset of the first IFD.
inline void tiffHeaderLE(uint8_t out[8], uint32_t firstIfd) {
    const uint8_t h[8] = {'I',
                          'I',
                          42,
                          0,
                          uint8_t(firstIfd),
                          uint8_t(firstIfd >> 8),
                          uint8_t(firstIfd >> 16),
                          uint8_t(firstIfd >> 24)};
    std::memcpy(out, h, 8);
}

}  // namespace vm
