// Builds TIFF structures byte by byte for the reader tests: directories in
// either byte order, values placed after their directory, patchable offsets,
// and a JPEG wrapper with an APP1 "Exif" segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmtest {

struct TiffTestEntry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value;  // encoded bytes; in the entry when 4 or fewer
    bool rawField = false;       // value is the 4-byte field itself, never moved out
};

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian, uint16_t magic = 42) : big_(bigEndian) {
        bytes.push_back(big_ ? 'M' : 'I');
        bytes.push_back(big_ ? 'M' : 'I');
        append16(magic);
        append32(0);  // first IFD, set by setFirstIfd
    }

    std::vector<uint8_t> bytes;

    uint32_t size() const { return uint32_t(bytes.size()); }

    std::vector<uint8_t> enc16(uint32_t v) const {
        return big_ ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)}
                    : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
    }
    std::vector<uint8_t> enc32(uint32_t v) const {
        std::vector<uint8_t> a = enc16(big_ ? v >> 16 : v), b = enc16(big_ ? v : v >> 16);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    TiffTestEntry shortE(uint16_t tag, uint32_t v) const { return {tag, 3, 1, enc16(v)}; }
    TiffTestEntry shortsE(uint16_t tag, const std::vector<uint32_t>& vs) const {
        TiffTestEntry e{tag, 3, uint32_t(vs.size()), {}};
        for (uint32_t v : vs) append(e.value, enc16(v));
        return e;
    }
    TiffTestEntry longE(uint16_t tag, uint32_t v) const { return {tag, 4, 1, enc32(v)}; }
    TiffTestEntry rationalE(uint16_t tag, uint32_t n, uint32_t d, uint16_t type = 5) const {
        TiffTestEntry e{tag, type, 1, enc32(n)};
        append(e.value, enc32(d));
        return e;
    }
    TiffTestEntry srationalE(uint16_t tag, int32_t n, int32_t d) const {
        return rationalE(tag, uint32_t(n), uint32_t(d), 10);
    }
    TiffTestEntry asciiE(uint16_t tag, const std::string& s) const {
        TiffTestEntry e{tag, 2, uint32_t(s.size() + 1), std::vector<uint8_t>(s.begin(), s.end())};
        e.value.push_back(0);
        return e;
    }
    // An entry whose 4-byte field is given as is (an offset, for instance).
    TiffTestEntry fieldE(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) const {
        TiffTestEntry e{tag, type, count, enc32(field)};
        e.rawField = true;
        return e;
    }

    // Appends a directory and, right after it, the values that do not fit in
    // their entries. Returns the directory's offset.
    uint32_t addIfd(const std::vector<TiffTestEntry>& entries, uint32_t next = 0) {
        const uint32_t at = size();
        append16(uint32_t(entries.size()));
        std::vector<size_t> fields;
        for (const TiffTestEntry& e : entries) {
            append16(e.tag);
            append16(e.type);
            append32(e.count);
            fields.push_back(bytes.size());
            std::vector<uint8_t> f = e.value;
            if (f.size() > 4 && !e.rawField) f = enc32(0);
            f.resize(4, 0);
            append(bytes, f);
        }
        append32(next);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].value.size() <= 4 || entries[i].rawField) continue;
            patch32(fields[i], size());
            append(bytes, entries[i].value);
            if (bytes.size() % 2) bytes.push_back(0);
        }
        return at;
    }

    void setFirstIfd(uint32_t offset) { patch32(4, offset); }
    // The 4-byte field of entry i of the directory at `ifd`.
    void setEntryField(uint32_t ifd, size_t i, uint32_t v) { patch32(ifd + 2 + 12 * i + 8, v); }
    void setNextIfd(uint32_t ifd, uint32_t next) { patch32(ifd + 2 + 12 * entryCount(ifd), next); }
    void pad(size_t n, uint8_t byte = 0) { bytes.insert(bytes.end(), n, byte); }

private:
    bool big_;

    static void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
        to.insert(to.end(), from.begin(), from.end());
    }
    void append16(uint32_t v) { append(bytes, enc16(v)); }
    void append32(uint32_t v) { append(bytes, enc32(v)); }
    void patch32(size_t pos, uint32_t v) {
        std::vector<uint8_t> e = enc32(v);
        for (int i = 0; i < 4; ++i) bytes[pos + i] = e[i];
    }
    size_t entryCount(uint32_t ifd) const {
        return big_ ? (size_t(bytes[ifd]) << 8) | bytes[ifd + 1] : bytes[ifd] | (size_t(bytes[ifd + 1]) << 8);
    }
};

// A JPEG file: SOI, an optional APP0 with the given payload, APP1 "Exif" with
// the TIFF block, a quantisation table stub, start of scan and end of image.
inline std::vector<uint8_t> jpegWithExif(const std::vector<uint8_t>& tiff,
                                         const std::vector<uint8_t>& app0 = {}) {
    std::vector<uint8_t> j = {0xFF, 0xD8};
    auto segment = [&](uint8_t marker, const std::vector<uint8_t>& payload) {
        const size_t len = payload.size() + 2;
        j.insert(j.end(), {0xFF, marker, uint8_t(len >> 8), uint8_t(len)});
        j.insert(j.end(), payload.begin(), payload.end());
    };
    if (!app0.empty()) segment(0xE0, app0);
    if (!tiff.empty()) {
        std::vector<uint8_t> p = {'E', 'x', 'i', 'f', 0, 0};
        p.insert(p.end(), tiff.begin(), tiff.end());
        segment(0xE1, p);
    }
    segment(0xDB, std::vector<uint8_t>(65, 1));
    j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0xFF, 0xD9});
    return j;
}

// A JFIF APP0 payload with the given horizontal and vertical density.
inline std::vector<uint8_t> jfifApp0(uint16_t xDensity, uint16_t yDensity) {
    return {'J',
            'F',
            'I',
            'F',
            0,
            1,
            1,
            1,
            uint8_t(xDensity >> 8),
            uint8_t(xDensity),
            uint8_t(yDensity >> 8),
            uint8_t(yDensity),
            0,
            0};
}

}  // namespace vmtest
