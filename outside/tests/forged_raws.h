// Camera RAW files of the makers' own codings written byte by byte, each
// with a header that claims width x height pixels and as much data after it
// as the caller says: the fewest bytes that make LibRaw pick each decoder.
// Their data are one byte repeated (fill), which each coding reads as cheap
// samples, so a claim the file cannot hold runs on past its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "small_dng.h"

namespace vmtest {

inline void putBE16(std::vector<uint8_t>& d, uint32_t v) {
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
}
inline void putBE32(std::vector<uint8_t>& d, uint32_t v) {
    putBE16(d, v >> 16);
    putBE16(d, v & 0xFFFF);
}
inline void padTo(std::vector<uint8_t>& d, uint64_t size, uint8_t fill) {
    if (d.size() < size) d.resize(size, fill);
}

// A maker's TIFF-based layout: how the main image's tags describe its samples.
struct MakerTiff {
    const char *maker, *model;
    uint32_t bits, compression;
    uint32_t photometric = 32803;  // a colour filter mosaic; 2 RGB, 6 YCbCr
    uint32_t samplesPerPixel = 1;
    bool byteCounts = true;  // LibRaw takes three stored samples a pixel for no RAW file
};

// Its header claiming width x height, the samples filled with fill to
// fileBytes.
inline std::string writeClaimingMakerTiff(const std::string& path, const MakerTiff& m, uint32_t width,
                                          uint32_t height, uint64_t fileBytes, uint8_t fill = 0x40) {
    std::vector<Entry> tags = {longValue(254, 0),
                               longValue(256, width),
                               longValue(257, height),
                               shortValue(258, std::vector<uint32_t>(m.samplesPerPixel, m.bits)),
                               shortValue(259, {m.compression}),
                               shortValue(262, {m.photometric}),
                               ascii(271, m.maker),
                               ascii(272, m.model),
                               longValue(273, 0),
                               shortValue(277, {m.samplesPerPixel}),
                               longValue(278, height)};
    if (m.byteCounts)
        tags.push_back(
            longValue(279, uint32_t(std::min<uint64_t>(
                               uint64_t(width) * height * m.samplesPerPixel * m.bits / 8, UINT32_MAX))));
    if (m.photometric == 32803)
        tags.insert(tags.end(), {shortValue(33421, {2, 2}), bytes(33422, {0, 1, 1, 2})});
    tags.push_back(longValue(34665, 0));
    std::vector<uint8_t> file = buildTiff(tags, {rationals(33434, 5, {{1, 50}})}, {});
    padTo(file, std::max<uint64_t>(fileBytes, file.size() + 64), fill);
    writeFile(path, file);
    return path;
}

// A maker's layout of samples stored as they are (16 bits each, or packed at
// 12 or 14).
inline std::string writeClaimingCameraRaw(const std::string& path, const char* maker, const char* model,
                                          uint32_t width, uint32_t height, uint32_t bits,
                                          uint64_t fileBytes) {
    return writeClaimingMakerTiff(path, MakerTiff{maker, model, bits, 1}, width, height, fileBytes);
}

// Canon's CRW (a CIFF heap): make and model, sensor size and Huffman table
// records, the samples from byte 540 (after a 0xFF 0x00 pair, so that no
// low bits are read first), and the records' table found from the file's
// last four bytes.
inline std::string writeClaimingCanonCrw(const std::string& path, uint32_t width, uint32_t height,
                                         uint64_t fileBytes, uint8_t fill = 0x00) {
    constexpr uint32_t kHeaderBytes = 26, kSamplesAt = 540;
    std::vector<uint8_t> heap;
    std::vector<uint8_t> records;
    uint32_t count = 0;
    auto record = [&](uint16_t type, const std::vector<uint8_t>& value) {
        put16(records, type);
        put32(records, uint32_t(value.size()));
        put32(records, uint32_t(heap.size()));
        heap.insert(heap.end(), value.begin(), value.end());
        ++count;
    };
    std::vector<uint8_t> names(128, 0);
    const std::string makeModel = std::string("Canon") + '\0' + "Canon EOS D60";
    std::copy(makeModel.begin(), makeModel.end(), names.begin());
    record(0x080a, names);
    std::vector<uint8_t> sensor;
    put16(sensor, 0);
    put16(sensor, width);
    put16(sensor, height);
    sensor.resize(14, 0);
    record(0x1031, sensor);
    std::vector<uint8_t> table;
    put32(table, 0);
    record(0x1835, table);
    const uint32_t tableAt = uint32_t(heap.size());
    put16(heap, count);
    heap.insert(heap.end(), records.begin(), records.end());
    std::vector<uint8_t> file = {'I', 'I'};
    put32(file, kHeaderBytes);
    for (const char c : std::string("HEAPCCDR")) file.push_back(uint8_t(c));
    put32(file, 0x10002);
    file.resize(kHeaderBytes, 0);
    file.insert(file.end(), heap.begin(), heap.end());
    padTo(file, std::max<uint64_t>(fileBytes, kSamplesAt + 64) - 4, fill);
    file[kSamplesAt] = 0xFF;
    file[kSamplesAt + 1] = 0x00;
    put32(file, tableAt);
    writeFile(path, file);
    return path;
}

// Fuji's compressed RAF: the FUJIFILM header, the make and model in a small
// TIFF where a thumbnail's EXIF would be, the sensor size record, and the
// compressed data's header (width a multiple of 24 from 768, height of 6),
// its blocks of 768 columns sharing the rest of the file. Bayer or X-Trans.
inline std::string writeClaimingFujiCompressed(const std::string& path, uint32_t width, uint32_t height,
                                               uint64_t fileBytes, bool xtrans = false, uint8_t fill = 0xFF) {
    constexpr uint32_t kBlockWidth = 768, kExifAt = 160, kDirectoryAt = 300, kRawAt = 400;
    const uint32_t rounded = (width + kBlockWidth - 1) / kBlockWidth * kBlockWidth;
    const uint32_t blocks = rounded / kBlockWidth;
    std::vector<uint8_t> file;
    for (const char c : std::string("FUJIFILM0201FF129502")) file.push_back(uint8_t(c));
    file.resize(0x1c, 0);
    for (const char c : std::string("X-T2")) file.push_back(uint8_t(c));
    file.resize(0x3c, 0);
    for (const char c : std::string("0100")) file.push_back(uint8_t(c));
    file.resize(84, 0);
    for (const uint32_t v : {kExifAt - 12, 0u, kDirectoryAt, 0u, kRawAt, 0u}) putBE32(file, v);
    file.resize(kExifAt, 0);
    const std::vector<uint8_t> exif =
        buildTiff({ascii(271, "FUJIFILM"), ascii(272, "X-T2"), longValue(34665, 0)},
                  {rationals(33434, 5, {{1, 50}})}, {});
    file.insert(file.end(), exif.begin(), exif.end());
    file.resize(kDirectoryAt, 0);
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
    std::vector<uint8_t> size;
    putBE16(size, height);
    putBE16(size, width);
    records.push_back({0x100, size});
    records.push_back({0x121, size});
    if (xtrans)
        records.push_back({0x131, {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                   1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1}});
    putBE32(file, uint32_t(records.size()));
    for (const auto& [tag, value] : records) {
        putBE16(file, tag);
        putBE16(file, uint32_t(value.size()));
        file.insert(file.end(), value.begin(), value.end());
    }
    file.resize(kRawAt, 0);
    putBE16(file, 0x4953);
    file.insert(file.end(), {1, uint8_t(xtrans ? 16 : 0), 14});
    for (const uint32_t v : {height, rounded, width, kBlockWidth}) putBE16(file, v);
    file.push_back(uint8_t(blocks));
    putBE16(file, height / 6);
    uint64_t dataAt = file.size() + 4 * blocks;
    if ((4 * blocks) & 0xC) dataAt += 0x10 - ((4 * blocks) & 0xC);
    const uint64_t total = std::max<uint64_t>(fileBytes, dataAt + blocks);
    for (uint32_t b = 0; b < blocks; ++b) putBE32(file, uint32_t((total - dataAt) / blocks));
    file.resize(dataAt, 0);
    padTo(file, total, fill);
    writeFile(path, file);
    return path;
}

// Phase One's IIQ with its compressed coding (format 5): the directory of
// sizes, and a table of row offsets that all point at the start of the data.
inline std::string writeClaimingPhaseOneCompressed(const std::string& path, uint32_t width, uint32_t height,
                                                   uint64_t fileBytes, uint8_t fill = 0x00) {
    constexpr uint32_t kDirectoryAt = 16, kEntries = 9;
    const uint32_t serialAt = kDirectoryAt + 8 + 16 * kEntries, rowsAt = serialAt + 16;
    const uint32_t dataAt = rowsAt + 4 * height;
    std::vector<uint8_t> file = {'I', 'I', 'I', 'I', 0, 'w', 'a', 'R'};
    put32(file, kDirectoryAt);
    put32(file, 0);
    put32(file, kEntries);
    put32(file, 0);
    const uint32_t entries[kEntries][2] = {{0x108, width},  {0x109, height}, {0x10c, width},
                                           {0x10d, height}, {0x10e, 5},      {0x102, serialAt},
                                           {0x10f, dataAt}, {0x21c, rowsAt}, {0x110, 0}};
    for (const auto& e : entries) {
        put32(file, e[0]);
        put32(file, 4);
        put32(file, 4);
        put32(file, e[1]);
    }
    file.insert(file.end(), {'A', 'B'});
    file.resize(rowsAt, 0);
    file.resize(dataAt, 0);
    padTo(file, std::max<uint64_t>(fileBytes, dataAt + 64), fill);
    writeFile(path, file);
    return path;
}

// Canon's sRAW: a CR2-like TIFF whose strip is lossless JPEG of 15 bits with
// a luma sampled twice across and two chroma components, both Huffman
// tables' one code a single bit for a difference of 0.
inline std::string writeClaimingCanonSraw(const std::string& path, uint32_t width, uint32_t height,
                                          uint64_t fileBytes, uint8_t fill = 0x00) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    for (const uint8_t table : {0, 1}) {
        jpeg.insert(jpeg.end(), {0xFF, 0xC4});
        putBE16(jpeg, 2 + 1 + 16 + 1);
        jpeg.push_back(table);
        jpeg.push_back(1);
        jpeg.resize(jpeg.size() + 15, 0);
        jpeg.push_back(0);
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xC3});
    putBE16(jpeg, 8 + 3 * 3);
    jpeg.push_back(15);
    putBE16(jpeg, height);
    putBE16(jpeg, width);
    jpeg.insert(jpeg.end(), {3, 1, 0x21, 0, 2, 0x11, 0, 3, 0x11, 0});
    jpeg.insert(jpeg.end(), {0xFF, 0xDA});
    putBE16(jpeg, 6 + 2 * 3);
    jpeg.insert(jpeg.end(), {3, 1, 0, 2, 0, 3, 0, 1, 0, 0});
    std::vector<uint8_t> file =
        buildTiff({longValue(254, 0), shortValue(259, {6}), ascii(271, "Canon"),
                   ascii(272, "Canon EOS 5D Mark II"), longValue(273, 0),
                   longValue(279, uint32_t(std::min<uint64_t>(fileBytes, UINT32_MAX))), longValue(34665, 0)},
                  {rationals(33434, 5, {{1, 50}})}, jpeg);
    padTo(file, std::max<uint64_t>(fileBytes, file.size() + 64), fill);
    writeFile(path, file);
    return path;
}

// Canon's CR3: an ISO media file whose movie box holds Canon's box with the
// make and model in a TIFF directory (CMT1) and one video track whose CRAW
// sample entry's CMP1 header gives the size (one tile, four planes, no
// wavelet levels, 14 bits), the sample's offset and size; the sample's own
// header of tile, plane and band sizes shares the rest of the file.
inline std::vector<uint8_t> isoBox(const char* name, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> b;
    putBE32(b, uint32_t(8 + content.size()));
    b.insert(b.end(), name, name + 4);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}
inline std::string writeClaimingCanonCr3(const std::string& path, uint32_t width, uint32_t height,
                                         uint64_t fileBytes, uint8_t fill = 0x00) {
    constexpr uint32_t kPlanes = 4, kSampleHeaderBytes = 12 + kPlanes * 24;
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const std::vector<uint8_t>& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::string model = "Canon EOS R5";
    put16(tiff, 2);
    for (const auto& [tag, text] : {std::pair<uint16_t, std::string>{0x010f, "Canon"}, {0x0110, model}}) {
        put16(tiff, tag);
        put16(tiff, 2);
        put32(tiff, uint32_t(text.size() + 1));
        put32(tiff, 0);  // set below
    }
    put32(tiff, 0);
    for (size_t i = 0, at = 10; i < 2; ++i, at += 12) {
        const std::string text = i == 0 ? "Canon" : model;
        const uint32_t offset = uint32_t(tiff.size());
        for (int k = 0; k < 4; ++k) tiff[at + 8 + k] = uint8_t(offset >> (8 * k));
        tiff.insert(tiff.end(), text.begin(), text.end());
        tiff.push_back(0);
    }
    const std::vector<uint8_t> canonUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                            0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    const std::vector<uint8_t> canon = isoBox("uuid", join({canonUuid, isoBox("CMT1", tiff)}));
    std::vector<uint8_t> handler(8, 0);
    handler.insert(handler.end(), {'v', 'i', 'd', 'e'});
    handler.resize(handler.size() + 13, 0);
    std::vector<uint8_t> cmp1(4, 0);
    putBE16(cmp1, 0x100);
    putBE16(cmp1, 0);
    for (const uint32_t v : {width, height, width, height}) putBE32(cmp1, v);
    cmp1.insert(cmp1.end(), {14, uint8_t(kPlanes << 4), 0, 0});
    putBE32(cmp1, kSampleHeaderBytes);
    cmp1.resize(cmp1.size() + 8, 0);
    const std::vector<uint8_t> entry =
        isoBox("CRAW", join({std::vector<uint8_t>(82, 0), isoBox("CMP1", cmp1)}));
    const std::vector<uint8_t> descriptions = isoBox("stsd", join({std::vector<uint8_t>(8, 0), entry}));
    auto head = [&](uint32_t sampleAt, uint32_t sampleBytes) {
        std::vector<uint8_t> sizes(4, 0), offsets(4, 0);
        putBE32(sizes, sampleBytes);
        putBE32(sizes, 1);
        putBE32(offsets, 1);
        putBE32(offsets, 0);
        putBE32(offsets, sampleAt);
        const std::vector<uint8_t> table =
            isoBox("stbl", join({descriptions, isoBox("stsz", sizes), isoBox("co64", offsets)}));
        const std::vector<uint8_t> track =
            isoBox("trak", isoBox("mdia", join({isoBox("hdlr", handler), isoBox("minf", table)})));
        std::vector<uint8_t> brand = {'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'};
        return join({isoBox("ftyp", brand), isoBox("moov", join({canon, track}))});
    };
    const uint32_t sampleAt = uint32_t(head(0, 0).size() + 8);
    const uint64_t total = std::max<uint64_t>(fileBytes, sampleAt + kSampleHeaderBytes + 64);
    const uint32_t data = uint32_t(total - sampleAt - kSampleHeaderBytes), perPlane = data / kPlanes;
    std::vector<uint8_t> file = head(sampleAt, uint32_t(total - sampleAt));
    putBE32(file, uint32_t(total - file.size()));
    file.insert(file.end(), {'m', 'd', 'a', 't'});
    putBE16(file, 0xFF01);
    putBE16(file, 8);
    putBE32(file, data);
    putBE32(file, 0);
    for (uint32_t plane = 0; plane < kPlanes; ++plane) {
        putBE16(file, 0xFF02);
        putBE16(file, 0);
        putBE32(file, perPlane);
        file.insert(file.end(), {uint8_t(plane << 4 | 8), 0, 0, 0});
        putBE16(file, 0xFF03);
        putBE16(file, 0);
        putBE32(file, perPlane);
        putBE32(file, 0);
    }
    padTo(file, total, fill);
    writeFile(path, file);
    return path;
}

// The codings above, and the makers' TIFF-based ones, by name.
enum class RawCoding {
    Dng,
    MakerStored,
    CanonCr3,
    CanonCrw,
    CanonSraw,
    FujiCompressed,
    FujiCompressedXTrans,
    OlympusCompressed,
    Kodak65000,
    KodakRgb,
    KodakYCbCr,
    Kodak262,
    PhaseOneCompressed,
};

inline const MakerTiff* makerTiffOf(RawCoding coding) {
    static const MakerTiff olympus{"OLYMPUS IMAGING CORP.", "E-M5", 16, 1};
    static const MakerTiff kodak65000{"Kodak", "DCS Pro 14N", 12, 65000};
    static const MakerTiff kodakRgb{"Kodak", "DCS Pro 14N", 12, 65000, 2, 3, false};
    static const MakerTiff kodakYCbCr{"Kodak", "DCS Pro 14N", 12, 65000, 6, 3, false};
    static const MakerTiff kodak262{"Kodak", "DCS Pro 14N", 8, 262};
    switch (coding) {
        case RawCoding::OlympusCompressed:
            return &olympus;
        case RawCoding::Kodak65000:
            return &kodak65000;
        case RawCoding::KodakRgb:
            return &kodakRgb;
        case RawCoding::KodakYCbCr:
            return &kodakYCbCr;
        case RawCoding::Kodak262:
            return &kodak262;
        default:
            return nullptr;
    }
}

// A file of the coding claiming width x height in fileBytes, its data the
// coding's own fill byte unless one is given (a DNG: stored samples).
inline std::string writeClaimingRawOf(const std::string& path, RawCoding coding, uint32_t width,
                                      uint32_t height, uint64_t fileBytes,
                                      std::optional<uint8_t> fill = std::nullopt) {
    switch (coding) {
        case RawCoding::CanonCr3:
            return writeClaimingCanonCr3(path, width, height, fileBytes, fill.value_or(0x00));
        case RawCoding::CanonCrw:
            return writeClaimingCanonCrw(path, width, height, fileBytes, fill.value_or(0x00));
        case RawCoding::CanonSraw:
            return writeClaimingCanonSraw(path, width, height, fileBytes, fill.value_or(0x00));
        case RawCoding::FujiCompressed:
        case RawCoding::FujiCompressedXTrans:
            return writeClaimingFujiCompressed(path, width, height, fileBytes,
                                               coding == RawCoding::FujiCompressedXTrans,
                                               fill.value_or(0xFF));
        case RawCoding::PhaseOneCompressed:
            return writeClaimingPhaseOneCompressed(path, width, height, fileBytes, fill.value_or(0x00));
        default:
            break;
    }
    if (const MakerTiff* tiff = makerTiffOf(coding))
        return writeClaimingMakerTiff(path, *tiff, width, height, fileBytes, fill.value_or(0x40));
    return writeClaimingDng(path, width, height, 1, fileBytes);
}

// Forged camera RAW files that every road refuses, one row each: the 546
// bytes of a stored DNG mosaic's header claiming 30000 x 30000 pixels;
// lossless JPEG data that deflate's ratio would hold but one bit a sample
// would not: 30000 x 30000 16-bit samples in 1.75 MB, 16000 x 12000 in
// 376 KB; 30000 x 30000 samples in 2 MB of a camera maker's layout, stored
// as they are (16 bits) or packed (12 bits); and of each coding whose run
// codes or row tables let a small file claim much, 256 KB claiming
// 7992 x 6000 pixels (of 12 bits: what deflate's ratio would hold).
struct ForgedRaw {
    const char* what;
    RawCoding coding;
    uint32_t width, height, compression;
    uint64_t fileBytes;
    const char* maker = nullptr;  // a maker's own stored layout
    const char* model = nullptr;
    uint32_t bits = 16;
};
inline const std::vector<ForgedRaw>& forgedRaws() {
    constexpr uint64_t kSmall = 256u << 10;
    static const std::vector<ForgedRaw> forged = {
        {"546 bytes claiming 30000 x 30000", RawCoding::Dng, 30000, 30000, 1, 546},
        {"1.75 MB of lossless JPEG claiming 30000 x 30000", RawCoding::Dng, 30000, 30000, 7, 1792u * 1024},
        {"376 KB of lossless JPEG claiming 16000 x 12000", RawCoding::Dng, 16000, 12000, 7, 376u * 1024},
        {"2 MB of stored 16-bit samples in a maker's layout claiming 30000 x 30000", RawCoding::MakerStored,
         30000, 30000, 1, 2u << 20, "Canon", "Canon EOS 5D", 16},
        {"2 MB of packed 12-bit samples in a maker's layout claiming 30000 x 30000", RawCoding::MakerStored,
         30000, 30000, 1, 2u << 20, "NIKON CORPORATION", "NIKON D800", 12},
        {"256 KB of Canon CR3 claiming 7992 x 6000", RawCoding::CanonCr3, 7992, 6000, 0, kSmall},
        {"256 KB of Canon CRW claiming 7992 x 6000", RawCoding::CanonCrw, 7992, 6000, 0, kSmall},
        {"256 KB of Canon sRAW claiming 7992 x 6000", RawCoding::CanonSraw, 7992, 6000, 0, kSmall},
        {"256 KB of Fuji compressed RAF claiming 7992 x 6000", RawCoding::FujiCompressed, 7992, 6000, 0,
         kSmall},
        {"256 KB of Fuji compressed X-Trans RAF claiming 7992 x 6000", RawCoding::FujiCompressedXTrans, 7992,
         6000, 0, kSmall},
        {"256 KB of Olympus compressed ORF claiming 7992 x 6000", RawCoding::OlympusCompressed, 7992, 6000, 0,
         kSmall},
        {"256 KB of Kodak 65000 DCR claiming 7992 x 6000", RawCoding::Kodak65000, 7992, 6000, 0, kSmall},
        {"256 KB of Kodak 65000 RGB DCR claiming 7992 x 6000", RawCoding::KodakRgb, 7992, 6000, 0, kSmall},
        {"256 KB of Kodak 65000 YCbCr DCR claiming 7992 x 6000", RawCoding::KodakYCbCr, 7992, 6000, 0,
         kSmall},
        {"256 KB of Kodak 262 DCR claiming 7992 x 6000", RawCoding::Kodak262, 7992, 6000, 0, kSmall},
        {"256 KB of Phase One compressed IIQ claiming 7992 x 6000", RawCoding::PhaseOneCompressed, 7992, 6000,
         0, kSmall},
    };
    return forged;
}
inline std::string writeForgedRaw(const std::string& path, const ForgedRaw& forged) {
    if (forged.coding == RawCoding::MakerStored)
        return writeClaimingCameraRaw(path, forged.maker, forged.model, forged.width, forged.height,
                                      forged.bits, forged.fileBytes);
    if (forged.coding == RawCoding::Dng)
        return writeClaimingDng(path, forged.width, forged.height, forged.compression, forged.fileBytes);
    return writeClaimingRawOf(path, forged.coding, forged.width, forged.height, forged.fileBytes);
}

}  // namespace vmtest
