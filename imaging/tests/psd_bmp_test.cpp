/*
 * Builds PSD and BMP files byte by byte in temporary folders and checks the library's probes and
 * its PSD pixel reader against them. PsdFile holds the header fields, the resource and layer bytes
 * and one sample plane per channel. fillPlanes fills the planes, build turns everything into a
 * file, and the same planes then serve as the expected pixels. The call order is the
 * application's: psd_dim fills an info array of VM_INFO_SLOTS values and returns the bit depth or
 * an error code, then VMreadpsd takes those values and writes interleaved samples into the
 * caller's buffer. A refused file must leave every info slot as the caller set it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, the order every PSD field uses: 0x1234 becomes 0x12, 0x34.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// High half first, so 300 becomes 00 00 01 2C.
void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// One image resource block, its name a padded Pascal string.
Bytes resource(uint16_t id, const Bytes& data, const std::string& name = "") {
    Bytes b = {'8', 'B', 'I', 'M'};
    put16(b, id);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    // The length byte plus the name must total an even count. An empty name takes its length byte
    // and one pad byte; "abc" (1 + 3 = 4) takes no pad.
    if ((name.size() + 1) % 2) b.push_back(0);
    // The size counts only the data, not the pad added after odd data such as {1, 2, 3}, so a
    // reader must round up to reach the next block.
    put32(b, uint32_t(data.size()));
    append(b, data);
    if (data.size() % 2) b.push_back(0);
    return b;
}

// Sixteen data bytes: for each axis an integer part, a zero fraction and two unit codes. The probe
// is expected to report the integer parts.
Bytes resolutionResource(uint16_t x, uint16_t y) {
    Bytes d;
    put16(d, x);  // integer part of the horizontal resolution
    put16(d, 0);  // fraction
    put16(d, 1);  // unit: pixels per inch
    put16(d, 2);  // width unit
    put16(d, y);
    put16(d, 0);
    put16(d, 1);
    put16(d, 2);
    return resource(1005, d);
}

// Plain PackBits, one row at a time: repeats of 3 or more, literals otherwise.
Bytes packRow(const uint8_t* s, size_t n) {
    Bytes out;
    size_t i = 0;
    while (i < n) {
        // Counts bytes equal to s[i], capped at 128, the most one repeat packet can hold.
        size_t run = 1;
        while (i + run < n && run < 128 && s[i + run] == s[i]) ++run;
        if (run >= 3) {
            // A header of 1 - run, read as a signed byte, means "repeat the next byte run times":
            // a run of 4 gives -3, 0xFD.
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(s[i]);
            i += run;
            continue;
        }
        // lit always reaches at least 1 here, because three equal bytes at i would already have
        // been taken as a run.
        size_t lit = 0;
        while (i + lit < n && lit < 128) {
            // Stops the literal where three equal bytes begin, so that they go into a repeat
            // packet instead.
            if (i + lit + 2 < n && s[i + lit] == s[i + lit + 1] && s[i + lit] == s[i + lit + 2]) break;
            ++lit;
        }
        // A header of lit - 1 means "copy the next lit bytes". Traced example: the row {0, 0, 0,
        // 33, 44} packs to {0xFE, 0, 1, 33, 44}.
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), s + i, s + i + lit);
        i += lit;
    }
    return out;
}

// The defaults make a 5 x 3 file with three channels, 8 bits, mode 3, version 1 and raw data.
// build writes each field as given, so a test can set values the library refuses.
struct PsdFile {
    int width = 5, height = 3, channels = 3, bits = 8, mode = 3, version = 1;
    int compression = 0;
    Bytes resources;
    Bytes layers;  // layer and mask section body
    std::vector<std::vector<uint16_t>> planes;  // channels x (width * height)
    Bytes imageData;  // when not empty, replaces the data built from the planes

    // Must run after width, height, channels and bits are set, because it sizes and fills the
    // planes from them; build never calls it.
    void fillPlanes() {
        planes.assign(channels, std::vector<uint16_t>(size_t(width) * height));
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // A flat start of every row gives the packer repeat runs.
                    uint32_t v = x < 3 ? 40 * c + y : 40 * c + 3 * y + 11 * x;
                    // At 16 bits, channels differ by 20000 so that a swapped channel shows:
                    // channel 2, row 1, x 4 gives 40000 + 257 + 12 + 1 = 40270. At 8 bits the same
                    // sample gives 80 + 3 + 44 = 127.
                    if (bits == 16) v = 20000 * c + 257 * y + 3 * x + 1;
                    planes[c][size_t(y) * width + x] = uint16_t(bits == 8 ? v & 0xFF : v);
                }
    }

    // Header: the signature, version at 4, six zero bytes, then channels at 12, height at 14,
    // width at 18, bits at 22 and mode at 24, 26 bytes in all. Three length-prefixed sections
    // follow, at 26, at 30 and after the resources, then the two-byte compression code. The
    // offsets that later tests patch are these.
    Bytes build() const {
        Bytes b = {'8', 'B', 'P', 'S'};
        put16(b, version);
        b.insert(b.end(), 6, 0);
        put16(b, channels);
        put32(b, height);
        put32(b, width);
        put16(b, bits);
        put16(b, mode);
        put32(b, 0);  // colour mode data
        put32(b, uint32_t(resources.size()));
        append(b, resources);
        put32(b, uint32_t(layers.size()));
        append(b, layers);
        put16(b, compression);
        // Lets a test write any data after the code, even data that does not match the header; the
        // planes are then ignored.
        if (!imageData.empty()) {
            append(b, imageData);
            return b;
        }
        // Raw data is planar: all of channel 0 row by row, then channel 1, and so on, with 16-bit
        // samples big-endian.
        if (compression == 0) {
            for (const auto& plane : planes)
                for (uint16_t v : plane) {
                    if (bits == 16) put16(b, v);
                    else b.push_back(uint8_t(v));
                }
        } else {
            // One two-byte byte count per row of every channel, all of them before any packed
            // data: 3 channels x 3 rows make an 18-byte table.
            std::vector<Bytes> rows;
            for (const auto& plane : planes)
                for (int y = 0; y < height; ++y) {
                    // Copying a row into bytes keeps 8-bit samples whole. Each row is packed on
                    // its own, so no run built here crosses a row.
                    Bytes raw(plane.begin() + size_t(y) * width, plane.begin() + size_t(y + 1) * width);
                    rows.push_back(packRow(raw.data(), raw.size()));
                }
            for (const auto& r : rows) put16(b, uint32_t(r.size()));
            for (const auto& r : rows) append(b, r);
        }
        return b;
    }
};

// A fresh info array with every slot zero.
std::vector<int32_t> zeroedInfo() { return std::vector<int32_t>(VM_INFO_SLOTS, 0); }

// ------------------------------------------------------------------ probe

TEST(PsdProbe, FillsSizeOffsetResolutionAndProfile) {
    vmtest::TempDir dir;
    PsdFile psd;
    psd.fillPlanes();
    const Bytes profile = {0, 0, 0, 9, 'p', 'r', 'o', 'f', 'x'};
    // An odd-sized block and a named block come first: both must be stepped over.
    psd.resources = resource(1000, {1, 2, 3});
    append(psd.resources, resource(1006, {4, 5}, "abc"));
    append(psd.resources, resolutionResource(300, 240));
    append(psd.resources, resource(1039, profile));
    append(psd.resources, resource(1039, {1, 2, 3, 4}));  // a second profile is not the one used
    const std::string path = dir.file("a.psd");
    vmtest::writeFile(path, psd.build());

    auto info = zeroedInfo();
    // On success psd_dim returns the bit depth.
    EXPECT_EQ(psd_dim(path.c_str(), info.data()), 8);
    EXPECT_EQ(info[VM_INFO_WIDTH], 5);
    EXPECT_EQ(info[VM_INFO_HEIGHT], 3);
    EXPECT_EQ(info[VM_INFO_CHANNELS], 3);
    // The offset slot points at the layer section's length field. It is 26 + 4 + 4 plus the
    // resource bytes built above (16 + 16 + 28 + 22 + 16 = 98), so 132.
    EXPECT_EQ(info[VM_INFO_OFFSET_OR_BITS], 26 + 4 + 4 + int(psd.resources.size()));
    EXPECT_EQ(info[VM_INFO_XRES], 300);
    EXPECT_EQ(info[VM_INFO_YRES], 240);
    // The first 1039 block's data size, 9, without its pad byte.
    EXPECT_EQ(info[VM_INFO_ICC_LENGTH], int(profile.size()));

    // The buffer is sized from the probe's length, as a caller would size it.
    Bytes got(info[VM_INFO_ICC_LENGTH]);
    EXPECT_EQ(psd_profile(path.c_str(), got.data()), int(profile.size()));
    EXPECT_EQ(got, profile);
}

TEST(PsdProbe, SlotsOfAbsentOrLyingResourcesKeepCallerValues) {
    vmtest::TempDir dir;
    struct Case {
        const char* name;
        Bytes resources;
    };
    // The size field is bytes 8 to 11 of a block, so byte 10 turns the size 8 into 0x7F08, 32520
    // bytes, in a section that holds 20.
    Bytes lying = resource(1039, Bytes(8, 7));
    lying[10] = 0x7F;  // the profile block claims far more bytes than its section holds
    // The last case is a resolution block (id 0x03ED, which is 1005) under a wrong signature,
    // claiming ten data bytes it does not have.
    const Case cases[] = {
        {"none", {}},
        {"other resources only", resource(1000, {9, 9})},
        {"resolution block too short", resource(1005, {1, 44})},
        {"profile length past the section", lying},
        {"no 8BIM signature", Bytes{'8', 'B', 'X', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsdFile psd;
        psd.fillPlanes();
        psd.resources = c.resources;
        const std::string path = dir.file("b.psd");
        vmtest::writeFile(path, psd.build());
        // Presetting 77 shows any slot the probe writes. The image part is still valid, so psd_dim
        // returns 8.
        std::vector<int32_t> info(VM_INFO_SLOTS, 77);
        EXPECT_EQ(psd_dim(path.c_str(), info.data()), 8);
        EXPECT_EQ(info[VM_INFO_XRES], 77);
        EXPECT_EQ(info[VM_INFO_YRES], 77);
        EXPECT_EQ(info[VM_INFO_ICC_LENGTH], 77);
        // Without a usable profile, psd_profile returns 0 and must not write even one byte.
        uint8_t untouched = 0xAB;
        EXPECT_EQ(psd_profile(path.c_str(), &untouched), 0);
        EXPECT_EQ(untouched, 0xAB);
    }
}

TEST(PsdProbe, RefusesWhatItCannotRead) {
    vmtest::TempDir dir;
    PsdFile good;
    good.fillPlanes();
    const Bytes valid = good.build();
    // Copies the valid file and overwrites bytes from at onward, keeping the length, so exactly
    // one header field changes.
    auto patched = [&](size_t at, Bytes with) {
        Bytes b = valid;
        std::copy(with.begin(), with.end(), b.begin() + at);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        int32_t expected;
    };
    // Fewer bytes than a signature give VM_ERR_FILE. A bad signature, a header cut at 20 bytes or
    // a section length past the end give VM_ERR_READ. A whole header holding a value the library
    // does not take gives VM_ERR_FORMAT. The huge height is 0x7FFFFFFF rows, and the colour mode
    // length 0x7F000000 bytes.
    const Case cases[] = {
        {"empty file", {}, VM_ERR_FILE},
        {"three bytes", {'8', 'B', 'P'}, VM_ERR_FILE},
        {"wrong signature", patched(0, {'8', 'B', 'P', 'X'}), VM_ERR_READ},
        {"header cut short", Bytes(valid.begin(), valid.begin() + 20), VM_ERR_READ},
        {"two channels", patched(12, {0, 2}), VM_ERR_FORMAT},
        {"greyscale mode", patched(24, {0, 1}), VM_ERR_FORMAT},
        {"CMYK mode", patched(24, {0, 4}), VM_ERR_FORMAT},
        {"32 bits", patched(22, {0, 32}), VM_ERR_FORMAT},
        {"1 bit", patched(22, {0, 1}), VM_ERR_FORMAT},
        {"large-document version", patched(4, {0, 2}), VM_ERR_FORMAT},
        {"zero width", patched(18, {0, 0, 0, 0}), VM_ERR_FORMAT},
        {"huge height", patched(14, {0x7F, 0xFF, 0xFF, 0xFF}), VM_ERR_FORMAT},
        {"colour mode data past the end", patched(26, {0x7F, 0, 0, 0}), VM_ERR_READ},
        {"resources past the end", patched(30, {0x00, 0x10, 0, 0}), VM_ERR_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("c.psd");
        vmtest::writeFile(path, c.file);
        std::vector<int32_t> info(VM_INFO_SLOTS, 5);
        EXPECT_EQ(psd_dim(path.c_str(), info.data()), c.expected);
        EXPECT_EQ(info, std::vector<int32_t>(VM_INFO_SLOTS, 5)) << "a refused file fills nothing";
        uint8_t buf[16];
        // psd_profile goes through the same checks and returns the same code.
        EXPECT_EQ(psd_profile(path.c_str(), buf), c.expected);
    }
    EXPECT_EQ(psd_dim(dir.file("missing.psd").c_str(), zeroedInfo().data()), VM_ERR_FILE);
    EXPECT_EQ(psd_profile(dir.file("missing.psd").c_str(), nullptr), VM_ERR_FILE);
}

// A header claiming 30000 x 30000 pixels (2.7 GB at 8 bits) in a file of a
// hundred bytes, files one byte short of what their header claims, and data
// coded in a way the pixel reader does not decode (however far it might
// expand) are refused by the probe, before any caller sizes a buffer from the
// claim; files that hold their claim exactly are not.
TEST(PsdProbe, RefusesImageDataThatCannotFillTheHeadersClaim) {
    // Writes a header for side x side pixels followed by only dataBytes zero bytes: 40 + 64 = 104
    // bytes in all.
    auto claiming = [](int side, int bits, int compression, size_t dataBytes) {
        PsdFile psd;
        psd.width = psd.height = side;
        psd.bits = bits;
        psd.compression = compression;
        psd.imageData = Bytes(dataBytes, 0);
        return psd.build();
    };
    // A 5 x 3 file whose data matches its header exactly.
    auto whole = [](int channels, int bits, int compression) {
        PsdFile psd;
        psd.channels = channels;
        psd.bits = bits;
        psd.compression = compression;
        psd.fillPlanes();
        return psd.build();
    };
    // cut drops bytes from the end, while first keeps only the leading bytes.
    auto cut = [](Bytes file, size_t bytes) {
        file.resize(file.size() - bytes);
        return file;
    };
    auto first = [](Bytes file, size_t bytes) {
        file.resize(bytes);
        return file;
    };
    auto patched = [](Bytes file, size_t at, Bytes with) {
        std::copy(with.begin(), with.end(), file.begin() + at);
        return file;
    };
    // Header 26, colour mode data 4, resources 4, layer section 4: the
    // compression code, then the PackBits row-length table.
    constexpr size_t kLayersAt = 34, kTableAt = 40;
    struct Case {
        const char* name;
        Bytes file;
        int32_t expected;
    };
    // The empty-row table holds 3 x 30000 counts of zero, 180000 bytes, followed by ten bytes. The
    // long row names 0x7FFF, 32767 bytes. Cutting the table at 48 bytes keeps four of its nine
    // counts. Keeping 39 bytes ends one byte into the code. A 5 x 3 plane at 8 bits is 15 bytes,
    // so the four-channel cut removes exactly one plane.
    const Case cases[] = {
        {"raw 30000 x 30000 in 104 bytes", claiming(30000, 8, 0, 64), VM_ERR_READ},
        {"16-bit raw 30000 x 30000 in 104 bytes", claiming(30000, 16, 0, 64), VM_ERR_READ},
        {"PackBits 30000 x 30000 in 104 bytes", claiming(30000, 8, 1, 64), VM_ERR_READ},
        {"ZIP 30000 x 30000 in 104 bytes", claiming(30000, 8, 2, 64), VM_ERR_FORMAT},
        // 300 bytes of deflate data could expand to the 270000 claimed.
        {"ZIP (code 2), 300 x 300 in 300 bytes", claiming(300, 8, 2, 300), VM_ERR_FORMAT},
        {"ZIP with prediction (code 3)", claiming(300, 8, 3, 300), VM_ERR_FORMAT},
        {"16-bit ZIP", claiming(300, 16, 2, 600), VM_ERR_FORMAT},
        {"unknown code 9", claiming(300, 8, 9, 300), VM_ERR_FORMAT},
        {"ZIP, whole raw planes behind the code", whole(3, 8, 2), VM_ERR_FORMAT},
        {"16-bit PackBits, whole", whole(3, 16, 1), VM_ERR_FORMAT},
        {"PackBits table of empty rows, ten bytes of data", claiming(30000, 8, 1, 2 * 30000 * 3 + 10),
         VM_ERR_READ},
        {"raw, whole", whole(3, 8, 0), 8},
        {"raw, one byte short", cut(whole(3, 8, 0), 1), VM_ERR_READ},
        {"16-bit raw, whole", whole(3, 16, 0), 16},
        {"16-bit raw, one byte short", cut(whole(3, 16, 0), 1), VM_ERR_READ},
        {"fourth plane missing: the reader takes three", cut(whole(4, 8, 0), 5 * 3), 8},
        {"PackBits, whole", whole(3, 8, 1), 8},
        {"PackBits, last row one byte short", cut(whole(3, 8, 1), 1), VM_ERR_READ},
        {"PackBits row named longer than the file", patched(whole(3, 8, 1), kTableAt, {0x7F, 0xFF}),
         VM_ERR_READ},
        {"PackBits table cut short", first(whole(3, 8, 1), kTableAt + 8), VM_ERR_READ},
        {"layer section past the end", patched(whole(3, 8, 0), kLayersAt, {0x7F, 0, 0, 0}), VM_ERR_READ},
        {"no compression code", first(whole(3, 8, 0), kTableAt - 1), VM_ERR_READ},
    };
    vmtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("claim.psd");
        vmtest::writeFile(path, c.file);
        std::vector<int32_t> info(VM_INFO_SLOTS, 5);
        EXPECT_EQ(psd_dim(path.c_str(), info.data()), c.expected);
        // An accepted file fills its slots, so only refusals are checked for untouched slots and
        // for the same answer from psd_profile.
        if (c.expected > 0) continue;
        EXPECT_EQ(info, std::vector<int32_t>(VM_INFO_SLOTS, 5)) << "a refused file fills nothing";
        uint8_t buf[16];
        EXPECT_EQ(psd_profile(path.c_str(), buf), c.expected);
    }
}

// ----------------------------------------------------------------- pixels

struct ReadCase {
    int bits;
    int compression;
    int channels;
    // A positive order puts channel 0 first in each pixel; zero reverses the three.
    int order;
    int width;
    int stride;  // output row stride in samples
};

// Checks every sample up to the stride. Past 3 x width it must still be the sentinel, since the
// reader writes no padding. Otherwise slot x % 3 of pixel x / 3 must match its channel's plane;
// with order 0, x = 7 is pixel 2, slot 1, channel 1, and x = 6 is channel 2. Only three samples
// per pixel are expected, even from four channels, and the first mismatch ends the check.
template <class Sample>
void expectPixels(const PsdFile& psd, const ReadCase& rc, const std::vector<Sample>& out, Sample sentinel) {
    for (int y = 0; y < psd.height; ++y)
        for (int x = 0; x < rc.stride; ++x) {
            const Sample got = out[size_t(y) * rc.stride + x];
            if (x >= 3 * psd.width) {
                ASSERT_EQ(got, sentinel) << "padding written at row " << y << " sample " << x;
                continue;
            }
            const int pixel = x / 3, slot = x % 3;
            const int channel = rc.order > 0 ? slot : 2 - slot;
            ASSERT_EQ(got, psd.planes[channel][size_t(y) * psd.width + pixel])
                << "row " << y << " pixel " << pixel << " slot " << slot;
        }
}

TEST(PsdRead, ChannelsLandInOrderAtEveryDepthCompressionAndStride) {
    // Width 200 gives rows of mostly distinct bytes, so packRow splits literals at 128. Width 1
    // with stride 4 leaves one padding sample per row.
    const ReadCase cases[] = {
        {8, 0, 3, 1, 5, 15},  {8, 0, 3, 0, 5, 16},  {8, 0, 4, 1, 5, 16},  {8, 1, 3, 1, 5, 16},
        {8, 1, 3, 0, 5, 15},  {8, 1, 4, 0, 5, 16},  {8, 1, 3, 1, 1, 4},   {8, 1, 3, 0, 200, 600},
        {16, 0, 3, 1, 5, 15}, {16, 0, 3, 0, 5, 16}, {16, 0, 4, 0, 7, 24},
    };
    vmtest::TempDir dir;
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.bits << " bits, compression " << rc.compression << ", "
                                        << rc.channels << " channels, order " << rc.order << ", width "
                                        << rc.width << ", stride " << rc.stride);
        PsdFile psd;
        psd.width = rc.width;
        psd.bits = rc.bits;
        psd.channels = rc.channels;
        psd.compression = rc.compression;
        psd.resources = resolutionResource(72, 72);
        psd.layers = Bytes(10, 0xEE);  // a layer section the reader must skip
        psd.fillPlanes();
        const std::string path = dir.file("p.psd");
        vmtest::writeFile(path, psd.build());

        // As the application does: probe, then read with the probe's values.
        auto info = zeroedInfo();
        // ASSERT, so a failed probe stops the test before its slots are used.
        ASSERT_EQ(psd_dim(path.c_str(), info.data()), rc.bits);
        const int32_t n = rc.stride * psd.height;
        if (rc.bits == 8) {
            std::vector<uint8_t> out(n, 0xA5);
            // On success the reader returns the compression code; the first four probe slots are
            // passed straight through.
            EXPECT_EQ(VMreadpsd(rc.order, path.c_str(), rc.bits, info[0], info[1], rc.stride, info[2], info[3],
                                out.data()),
                      rc.compression);
            expectPixels<uint8_t>(psd, rc, out, 0xA5);
        } else {
            std::vector<uint16_t> out(n, 0xA5A5);
            EXPECT_EQ(VMreadpsd(rc.order, path.c_str(), rc.bits, info[0], info[1], rc.stride, info[2], info[3],
                                out.data()),
                      rc.compression);
            expectPixels<uint16_t>(psd, rc, out, 0xA5A5);
        }
    }
}

TEST(PsdRead, PackBitsRunsMayCrossRowsWithinAChannel) {
    // Width 2, height 2, stride 8: one repeat run of 4 fills a whole channel,
    // wrapping past the padding of the first row.
    vmtest::TempDir dir;
    PsdFile psd;
    psd.width = 2;
    psd.height = 2;
    psd.compression = 1;
    psd.imageData = Bytes(2 * 2 * 3, 0);  // row-count table, not used by the decoder
    // Header -3 means 1 - (-3) = 4 repeats, so channel 0 is four 10s and channel 1 four 20s;
    // header 3 copies the next four bytes into channel 2. Each packet covers both rows of its
    // channel.
    append(psd.imageData, {uint8_t(-3), 10, uint8_t(-3), 20, 3, 30, 31, 32, 33});
    const std::string path = dir.file("r.psd");
    vmtest::writeFile(path, psd.build());
    auto info = zeroedInfo();
    ASSERT_EQ(psd_dim(path.c_str(), info.data()), 8);
    std::vector<uint8_t> out(16, 0xFF);
    // Stride 8 leaves two samples per row that must still be 0xFF.
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 8, 2, 2, 8, 3, info[3], out.data()), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 10, 20, 31, 0xFF, 0xFF,  //
                                         10, 20, 32, 10, 20, 33, 0xFF, 0xFF}));
}

TEST(PsdRead, RefusesUndecodableOrBrokenData) {
    vmtest::TempDir dir;
    struct Case {
        const char* name;
        int bits;
        int compression;
        Bytes imageData;  // empty: built from the planes
        int32_t expected;
        int32_t probed;  // the probe's answer: the bits, or its refusal of data it cannot fill the claim from
    };
    // Three two-byte row counts, one per channel, all zero.
    const Bytes table(2 * 1 * 3, 0);  // width 2, height 1, three channels
    auto packed = [&](Bytes stream) {
        Bytes b = table;
        append(b, stream);
        return b;
    };
    // Header 2 copies three bytes into a two-pixel channel (LITERAL), and -2 repeats three times
    // (RUN). In the last PackBits case, {1, 2} and {3, 4} fill two channels and the third gets
    // nothing before the end. The probe returns 8 for these damaged streams; only the reader
    // refuses them.
    const Case cases[] = {
        {"16-bit PackBits", 16, 1, {}, VM_ERR_MEMORY, VM_ERR_FORMAT},
        {"deflate", 8, 2, {}, VM_ERR_FORMAT, VM_ERR_FORMAT},
        {"unknown code 9", 8, 9, {}, VM_ERR_FORMAT, VM_ERR_FORMAT},
        {"nothing after the row counts", 8, 1, table, VM_ERR_FILE, VM_ERR_READ},
        {"literal run past the channel", 8, 1, packed({2, 1, 2, 3}), VM_ERR_LITERAL, 8},
        {"repeat run past the channel", 8, 1, packed({uint8_t(-2), 9}), VM_ERR_RUN, 8},
        {"second channel's run past its end", 8, 1, packed({1, 1, 2, uint8_t(-3), 9}), VM_ERR_RUN, 8},
        {"data ends inside a literal", 8, 1, packed({1, 1, 2, 1, 5}), VM_ERR_FILE, 8},
        {"data ends before a repeated byte", 8, 1, packed({1, 1, 2, uint8_t(-1)}), VM_ERR_FILE, 8},
        {"data ends after two channels", 8, 1, packed({1, 1, 2, 1, 3, 4, uint8_t(-128)}), VM_ERR_FILE, 8},
        {"raw planes cut short", 8, 0, Bytes(5, 1), VM_ERR_FILE, VM_ERR_READ},
        {"16-bit raw planes cut short", 16, 0, Bytes(11, 1), VM_ERR_FILE, VM_ERR_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsdFile psd;
        psd.width = 2;
        psd.height = 1;
        psd.bits = c.bits;
        psd.compression = c.compression;
        psd.fillPlanes();
        psd.imageData = c.imageData;
        const std::string path = dir.file("m.psd");
        vmtest::writeFile(path, psd.build());
        EXPECT_EQ(psd_dim(path.c_str(), zeroedInfo().data()), c.probed);
        // The reader on its own, at the layer section (no resources): what a
        // caller that skips the probe gets.
        const int32_t dataOffset = 26 + 4 + 4;
        // For 8-bit calls the same 12 bytes hold six one-byte samples.
        std::vector<uint16_t> out(6, 0);  // exactly one 16-bit row of two pixels
        EXPECT_EQ(VMreadpsd(0, path.c_str(), c.bits, 2, 1, 6, 3, dataOffset, out.data()), c.expected);
    }
}

TEST(PsdRead, RefusesBadArgumentsAndOffsets) {
    vmtest::TempDir dir;
    PsdFile psd;
    psd.width = 2;
    psd.height = 2;
    psd.fillPlanes();
    // The layer section is four zero bytes, so its length field is 4.
    psd.layers = Bytes(4, 0);
    const std::string path = dir.file("a.psd");
    Bytes file = psd.build();
    vmtest::writeFile(path, file);
    auto info = zeroedInfo();
    ASSERT_EQ(psd_dim(path.c_str(), info.data()), 8);
    const int32_t at = info[3];
    std::vector<uint8_t> out(64, 0);
    // 32 bits, stride 5 (below 3 x 2), width 0 and 2 channels give VM_ERR_FORMAT; an offset of -4
    // or one at the file's end gives VM_ERR_FILE.
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 32, 2, 2, 6, 3, at, out.data()), VM_ERR_FORMAT);
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 8, 2, 2, 5, 3, at, out.data()), VM_ERR_FORMAT) << "stride below 3 x width";
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 8, 0, 2, 6, 3, at, out.data()), VM_ERR_FORMAT);
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 8, 2, 2, 6, 2, at, out.data()), VM_ERR_FORMAT);
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 8, 2, 2, 6, 3, -4, out.data()), VM_ERR_FILE);
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 8, 2, 2, 6, 3, int32_t(file.size()), out.data()), VM_ERR_FILE);
    EXPECT_EQ(VMreadpsd(1, dir.file("missing.psd").c_str(), 8, 2, 2, 6, 3, at, out.data()), VM_ERR_FILE);

    // A layer section length that runs past the end of the file.
    file[at] = 0x7F;
    vmtest::writeFile(path, file);
    // The length 4 has become 0x7F000004, 2130706436 bytes, far past the file's end.
    EXPECT_EQ(VMreadpsd(1, path.c_str(), 8, 2, 2, 6, 3, at, out.data()), VM_ERR_FILE);
}

// -------------------------------------------------------------------- BMP

Bytes bmpHeader(uint32_t infoSize, int32_t width, int32_t height, uint16_t bits, const char* magic = "BM") {
    // A little-endian 54-byte header whose file size and pixel offset are both 54, so no pixel
    // data follows. Planes is 1 at offset 26, the bit count sits at 28, and every other field is
    // zero.
    Bytes b(54, 0);
    b[0] = uint8_t(magic[0]);
    b[1] = uint8_t(magic[1]);
    // Least significant byte first: 54 at offset 2 is written as 36 00 00 00.
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    le32(2, 54);
    le32(10, 54);
    le32(14, infoSize);
    le32(18, uint32_t(width));
    le32(22, uint32_t(height));
    b[26] = 1;
    b[28] = uint8_t(bits);
    b[29] = uint8_t(bits >> 8);
    return b;
}

TEST(BmpProbe, SizeChannelsAndRowDirection) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t expected;
        std::vector<int32_t> slots;  // width, height, channels, top-down flag; empty: untouched
    };
    // A negative height means rows run top-down: the height slot gets its magnitude and the flag
    // 1. INT32_MIN has no positive int32 twin. 24 bits give 3 channels and 8 bits give 1; info
    // sizes 40 and 124 pass, 12 does not.
    const Case cases[] = {
        {"bottom-up 24 bits", bmpHeader(40, 7, 5, 24), 8, {7, 5, 3, 0}},
        {"top-down 24 bits", bmpHeader(40, 7, -5, 24), 8, {7, 5, 3, 1}},
        {"bottom-up 8 bits", bmpHeader(40, 640, 480, 8), 8, {640, 480, 1, 0}},
        {"top-down 8 bits", bmpHeader(124, 3, -1, 8), 8, {3, 1, 1, 1}},
        {"32 bits", bmpHeader(40, 7, 5, 32), VM_ERR_FORMAT, {}},
        {"16 bits", bmpHeader(40, 7, 5, 16), VM_ERR_FORMAT, {}},
        {"1 bit", bmpHeader(40, 7, 5, 1), VM_ERR_FORMAT, {}},
        {"core header", bmpHeader(12, 7, 5, 24), VM_ERR_FORMAT, {}},
        {"zero width", bmpHeader(40, 0, 5, 24), VM_ERR_FORMAT, {}},
        {"negative width", bmpHeader(40, -7, 5, 24), VM_ERR_FORMAT, {}},
        {"zero height", bmpHeader(40, 7, 0, 24), VM_ERR_FORMAT, {}},
        {"height with no positive twin", bmpHeader(40, 7, INT32_MIN, 24), VM_ERR_FORMAT, {}},
        {"not BM", bmpHeader(40, 7, 5, 24, "BA"), VM_ERR_READ, {}},
        {"header cut short", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54}, VM_ERR_READ, {}},
        {"one byte", Bytes{'B'}, VM_ERR_FILE, {}},
    };
    vmtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("x.bmp");
        vmtest::writeFile(path, c.file);
        // Presetting 9 shows any slot the probe writes.
        std::vector<int32_t> info(VM_INFO_SLOTS, 9);
        EXPECT_EQ(vmbmp_dim(path.c_str(), info.data()), c.expected);
        const std::vector<int32_t> got = {info[VM_INFO_WIDTH], info[VM_INFO_HEIGHT], info[VM_INFO_CHANNELS],
                                          info[VM_INFO_BMP_TOP_DOWN]};
        // A refused file must leave all four slots at 9.
        EXPECT_EQ(got, c.slots.empty() ? std::vector<int32_t>(4, 9) : c.slots);
    }
    vmtest::TempDir empty;
    // A file that does not exist gives VM_ERR_FILE.
    EXPECT_EQ(vmbmp_dim(empty.file("missing.bmp").c_str(), zeroedInfo().data()), VM_ERR_FILE);
}

}  // namespace
