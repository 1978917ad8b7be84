// A small DNG written byte by byte: a 64 x 48 RGGB mosaic with a colour
// matrix, as-shot neutral and EXIF data, for the RAW tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace vmtest {

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> data;
};

inline void put16(std::vector<uint8_t>& d, uint32_t v) {
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& d, uint32_t v) {
    put16(d, v & 0xFFFF);
    put16(d, v >> 16);
}

inline Entry shortValue(uint16_t tag, std::vector<uint32_t> values) {
    Entry e{tag, 3, uint32_t(values.size()), {}};
    for (uint32_t v : values) put16(e.data, v);
    return e;
}
inline Entry longValue(uint16_t tag, uint32_t v) {
    Entry e{tag, 4, 1, {}};
    put32(e.data, v);
    return e;
}
inline Entry rationals(uint16_t tag, uint16_t type, std::vector<std::pair<int32_t, int32_t>> values) {
    Entry e{tag, type, uint32_t(values.size()), {}};
    for (auto [n, d] : values) {
        put32(e.data, uint32_t(n));
        put32(e.data, uint32_t(d));
    }
    return e;
}
inline Entry ascii(uint16_t tag, const std::string& s) {
    Entry e{tag, 2, uint32_t(s.size() + 1), std::vector<uint8_t>(s.begin(), s.end())};
    e.data.push_back(0);
    return e;
}
inline Entry bytes(uint16_t tag, std::vector<uint8_t> v) {
    return Entry{tag, 1, uint32_t(v.size()), std::move(v)};
}

// Little-endian TIFF: header, IFD0, EXIF IFD, their long values, pixels.
// `ifd0` must hold the entries 273 (StripOffsets) and 34665 (ExifIFD) with
// placeholder values; they are set here.
inline std::vector<uint8_t> buildTiff(std::vector<Entry> ifd0, const std::vector<Entry>& exif,
                                      const std::vector<uint8_t>& pixels) {
    auto size = [](const std::vector<Entry>& ifd) { return 2 + 12 * ifd.size() + 4; };
    auto longBytes = [](const std::vector<Entry>& ifd) {
        size_t n = 0;
        for (const Entry& e : ifd)
            if (e.data.size() > 4) n += (e.data.size() + 1) & ~size_t(1);
        return n;
    };
    const size_t exifAt = 8 + size(ifd0);
    const size_t dataAt = exifAt + size(exif);
    const size_t pixelsAt = dataAt + longBytes(ifd0) + longBytes(exif);
    for (Entry& e : ifd0) {
        if (e.tag == 273) e = longValue(273, uint32_t(pixelsAt));
        if (e.tag == 34665) e = longValue(34665, uint32_t(exifAt));
    }
    std::vector<uint8_t> file = {'I', 'I', 42, 0};
    put32(file, 8);
    std::vector<uint8_t> values;
    auto writeIfd = [&](const std::vector<Entry>& ifd) {
        put16(file, uint32_t(ifd.size()));
        for (const Entry& e : ifd) {
            put16(file, e.tag);
            put16(file, e.type);
            put32(file, e.count);
            if (e.data.size() <= 4) {
                std::vector<uint8_t> inline4 = e.data;
                inline4.resize(4, 0);
                file.insert(file.end(), inline4.begin(), inline4.end());
            } else {
                put32(file, uint32_t(dataAt + values.size()));
                values.insert(values.end(), e.data.begin(), e.data.end());
                if (values.size() % 2) values.push_back(0);
            }
        }
        put32(file, 0);
    };
    writeIfd(ifd0);
    writeIfd(exif);
    file.insert(file.end(), values.begin(), values.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

constexpr int kW = 64, kH = 48;
// The camera sees white as (0.5, 1, 0.7); its colour matrix is that of
// sRGB with the rows scaled by that response.
constexpr double kNeutral[3] = {0.5, 1.0, 0.7};

// Left half grey at 20 %, right half at 40 %, in an RGGB mosaic.
inline std::vector<uint8_t> mosaic() {
    std::vector<uint8_t> px;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int c = (y % 2) + (x % 2);  // 0 red, 1 green, 2 blue
            const double level = x < kW / 2 ? 0.2 : 0.4;
            put16(px, uint32_t(std::lround(level * kNeutral[c] * 65535.0)));
        }
    return px;
}

// The main image's tags of a 16-bit RGGB mosaic of width x height pixels in
// one strip, its samples coded as compression says (1 stored as they are,
// 7 lossless JPEG, 8 deflate, 34892 lossy JPEG); with samplesPerPixel 3, of
// a linear RGB image (no mosaic) instead.
inline std::vector<Entry> dngImageTags(uint32_t width, uint32_t height, uint32_t compression = 1,
                                       uint32_t samplesPerPixel = 1) {
    const bool mosaic = samplesPerPixel == 1;
    const uint16_t bits = compression == 34892 ? 8 : 16;
    std::vector<Entry> tags = {
        longValue(254, 0),
        longValue(256, width),
        longValue(257, height),
        shortValue(258, std::vector<uint32_t>(samplesPerPixel, bits)),
        shortValue(259, {compression}),
        shortValue(262, {mosaic ? 32803u : 34892u}),
        ascii(271, "Velumetric"),
        ascii(272, "Test Body"),
        longValue(273, 0),
        shortValue(274, {1}),
        shortValue(277, {samplesPerPixel}),
        longValue(278, height),
        longValue(279, uint32_t(std::min<uint64_t>(uint64_t(width) * height * samplesPerPixel * bits / 8,
                                                   UINT32_MAX))),
        shortValue(284, {1})};
    if (mosaic) tags.insert(tags.end(), {shortValue(33421, {2, 2}), bytes(33422, {0, 1, 1, 2})});
    tags.insert(tags.end(),
                {longValue(34665, 0), bytes(50706, {1, 4, 0, 0}), ascii(50708, "Velumetric Test Body"),
                 shortValue(50714, {0}), longValue(50717, (1u << bits) - 1),
                 rationals(50721, 10,
                           {{16203, 10000},
                            {-7686, 10000},
                            {-2493, 10000},
                            {-9689, 10000},
                            {18758, 10000},
                            {415, 10000},
                            {390, 10000},
                            {-1428, 10000},
                            {7399, 10000}}),
                 rationals(50728, 5, {{5, 10}, {1, 1}, {7, 10}}), shortValue(50778, {21})});
    return tags;
}

// A TIFF-based RAW file of the main image's tags (as buildTiff asks them)
// and an exposure time, its 64 bytes of samples padded with more of them
// to fileBytes bytes where that is longer.
inline std::string writeClaimingRaw(const std::string& path, const std::vector<Entry>& tags,
                                    uint64_t fileBytes) {
    std::vector<uint8_t> file =
        buildTiff(tags, {rationals(33434, 5, {{1, 50}})}, std::vector<uint8_t>(64, 0x40));
    file.resize(std::max<uint64_t>(file.size(), fileBytes), 0x40);
    writeFile(path, file);
    return path;
}

// A DNG whose header claims width x height pixels (a mosaic, or with
// samplesPerPixel 3 linear RGB; coded as compression says) in a file of
// fileBytes bytes (at least its header and 64 bytes of samples), as a
// forged or damaged file would; the 546 bytes of a mosaic header claiming
// 30000 x 30000 pixels by default.
inline std::string writeClaimingDng(const std::string& path, uint32_t width, uint32_t height,
                                    uint32_t compression = 1, uint64_t fileBytes = 546,
                                    uint32_t samplesPerPixel = 1) {
    return writeClaimingRaw(path, dngImageTags(width, height, compression, samplesPerPixel), fileBytes);
}

// exposureData false: exposure time, f-number, ISO and their APEX values
// all stored as 0, as some camera firmware leaves them.
inline std::string writeSmallDng(const TempDir& dir, bool exposureData = true) {
    const std::vector<Entry> ifd0 = dngImageTags(kW, kH);
    const int32_t time = exposureData ? 1 : 0, fNumber = exposureData ? 8 : 0;
    const uint32_t iso = exposureData ? 200 : 0;
    std::vector<Entry> exif = {rationals(33434, 5, {{time, exposureData ? 50 : 1000000}}),
                               rationals(33437, 5, {{fNumber, exposureData ? 1 : 10}}),
                               shortValue(34855, {iso}), ascii(36867, "2024:05:06 07:08:09")};
    if (!exposureData)
        exif.insert(exif.end(), {rationals(37377, 10, {{0, 96}}), rationals(37378, 5, {{0, 96}})});
    exif.insert(exif.end(), {rationals(37386, 5, {{35, 1}}), rationals(41486, 5, {{4000, 1}}),
                             shortValue(41488, {3}), shortValue(41989, {52})});
    const std::string path = dir.file(exposureData ? "small.dng" : "small_no_exposure.dng");
    writeFile(path, buildTiff(ifd0, exif, mosaic()));
    return path;
}

}  // namespace vmtest
