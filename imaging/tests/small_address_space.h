// Readers fed forged files run in a child process whose address space is
// limited to 1 GB, so an allocation sized from a lying header fails there
// (or is killed) instead of passing unnoticed; the child also reports how
// much memory it touched. A child that hangs is ended once it stands still
// (tests/child_wait.h).
// Also: uncompressed 16-bit RGB TIFF files and OpenEXR files whose header
// claims any size, with the file as long as the caller says (sparse, so
// cheap on disk).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "child_wait.h"
#include "test_failure.h"
#include "tiff_builder.h"

namespace vmtest {

// A build under AddressSanitizer or ThreadSanitizer: their shadow memory
// leaves no room for an address-space limit, and their allocators end the
// program where an allocation fails instead of throwing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = kThreadSanitizer;
#endif
#else
constexpr bool kSanitizer = kThreadSanitizer;
#endif

struct SmallSpaceRun {
    int32_t result = 1000;  // 1000: the child crashed, hung or was killed
    long touchedMb = 0;     // resident memory the probe added
};

// The probe's result in a child limited to 1 GB of address space (the
// sanitizer's shadow memory needs more, so there the limit is left out).
inline SmallSpaceRun runInSmallAddressSpace(const std::function<int32_t()>& probe) {
    int channel[2];
    SmallSpaceRun run;
    if (::pipe(channel) != 0) return run;
    const pid_t child = forkEndingWithTest();
    if (child == 0) {
        ::close(channel[0]);
        if (!kSanitizer) {
            const rlimit limit = {rlim_t{1} << 30, rlim_t{1} << 30};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        SmallSpaceRun out;
        out.result = probe();
        ::getrusage(RUSAGE_SELF, &after);
        out.touchedMb = (after.ru_maxrss - before.ru_maxrss) / 1024;
        [[maybe_unused]] const ssize_t n = ::write(channel[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(channel[1]);
    StartedChild started(child);
    std::string report;
    int status = 0;
    const bool ended = readUntilEnded(started, channel[0], report, status) && WIFEXITED(status);
    ::close(channel[0]);
    if (ended && report.size() == sizeof run) std::memcpy(&run, report.data(), sizeof run);
    return run;
}

inline int32_t probeInSmallAddressSpace(const std::function<int32_t()>& probe) {
    return runInSmallAddressSpace(probe).result;
}

// For a scope, the test process may map only what it has mapped now and
// headroom bytes more, so that a step fed a forged file (a window's open, a
// batch run) fails there instead of taking the machine's memory where it
// believed the claim; the limit before is put back at the end. Not set under
// a sanitizer (see kSanitizer), nor where the mapped size cannot be read.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t headroom) {
        if (kSanitizer || ::getrlimit(RLIMIT_AS, &before_) != 0) return;
        std::FILE* statm = std::fopen("/proc/self/statm", "re");
        if (!statm) return;
        unsigned long long pages = 0;
        const bool read = std::fscanf(statm, "%llu", &pages) == 1;
        std::fclose(statm);
        if (!read) return;
        const uint64_t limit = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE)) + headroom;
        if (before_.rlim_cur != RLIM_INFINITY && uint64_t(before_.rlim_cur) <= limit) return;
        const rlimit scoped = {rlim_t(limit), before_.rlim_max};
        set_ = ::setrlimit(RLIMIT_AS, &scoped) == 0;
    }
    ~AddressSpaceLimit() {
        if (set_) ::setrlimit(RLIMIT_AS, &before_);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit before_{};
    bool set_ = false;
};

// Writes bytes, then cuts the file or extends it with a hole to size bytes.
// When it cannot, the test fails there, naming the file and why.
inline bool writeCutFixture(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    // A write the disk cuts short gives no reason; the next one, of the rest, does.
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = n > 0;
        if (written) done += size_t(n);
    }
    written = written && ::ftruncate(fd, off_t(size)) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return written || failedToWrite(path, error);
}

// An uncompressed RGB TIFF of `bits` per sample (unsigned, or floating
// point when floatSamples) claiming width x height, in strips of `rows`
// rows laid end to end from byte 4096; the file is cut or extended (with a
// hole) to fileBytes, or left whole when fileBytes is 0.
inline void writeClaimingTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t bits,
                              bool floatSamples, uint64_t fileBytes, uint32_t rows = 16) {
    TiffBuilder b(false);
    const uint32_t strips = (height + rows - 1) / rows;
    const uint64_t rowBytes = uint64_t(width) * 3 * (bits / 8);
    const uint64_t stripBytes = rowBytes * rows;
    std::vector<uint32_t> offsets(strips), counts(strips);
    const uint32_t dataStart = 4096;
    for (uint32_t i = 0; i < strips; ++i) {
        offsets[i] = uint32_t(dataStart + i * stripBytes);
        counts[i] = uint32_t(std::min<uint64_t>({stripBytes, rowBytes * (height - i * rows), 0xFFFFFFFFu}));
    }
    auto longs = [&](uint16_t tag, const std::vector<uint32_t>& vs) {
        TiffTestEntry e{tag, 4, uint32_t(vs.size()), {}};
        for (uint32_t v : vs) {
            const std::vector<uint8_t> four = b.enc32(v);
            e.value.insert(e.value.end(), four.begin(), four.end());
        }
        return e;
    };
    std::vector<TiffTestEntry> entries = {
        b.longE(256, width), b.longE(257, height), b.shortsE(258, {bits, bits, bits}),
        b.shortE(259, 1),    b.shortE(262, 2),     longs(273, offsets),
        b.shortE(277, 3),    b.longE(278, rows),   longs(279, counts),
        b.shortE(284, 1)};
    if (floatSamples) entries.push_back(b.shortsE(339, {3, 3, 3}));
    b.setFirstIfd(b.size());
    b.addIfd(entries);
    const uint64_t whole = dataStart + rowBytes * height;
    writeCutFixture(path, b.bytes, fileBytes ? fileBytes : whole);
}

// An uncompressed 16-bit RGB TIFF claiming width x height (as above).
inline void writeClaimingTiff16(const std::string& path, uint32_t width, uint32_t height, uint64_t fileBytes,
                                uint32_t rows = 16) {
    writeClaimingTiff(path, width, height, 16, false, fileBytes, rows);
}

// An OpenEXR file of half-float R, G and B whose data window claims
// width x height pixels, in scanlines under the compression (0 none, 3 ZIP,
// 4 PIZ) or in tiles of tileSide when that is not 0; after its header the
// file is a hole up to fileBytes (at least the header).
inline void writeClaimingExr(const std::string& path, int32_t width, int32_t height, uint8_t compression,
                             uint32_t tileSide, uint64_t fileBytes) {
    std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, 2, uint8_t(tileSide ? 2 : 0), 0, 0};
    auto put32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto attribute = [&](const char* name, const char* type, const std::vector<uint8_t>& value) {
        b.insert(b.end(), name, name + std::strlen(name) + 1);
        b.insert(b.end(), type, type + std::strlen(type) + 1);
        put32(uint32_t(value.size()));
        b.insert(b.end(), value.begin(), value.end());
    };
    auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> channels;
    for (const char* name : {"B", "G", "R"}) {
        channels.insert(channels.end(), name, name + 2);
        le32(channels, 1);  // half
        le32(channels, 0);  // linear flag and reserved bytes
        le32(channels, 1);
        le32(channels, 1);
    }
    channels.push_back(0);
    std::vector<uint8_t> window;
    for (const int32_t v : {0, 0, width - 1, height - 1}) le32(window, uint32_t(v));
    std::vector<uint8_t> one, centre(8, 0);
    le32(one, 0x3f800000);  // 1.0f
    attribute("channels", "chlist", channels);
    attribute("compression", "compression", {compression});
    attribute("dataWindow", "box2i", window);
    attribute("displayWindow", "box2i", window);
    attribute("lineOrder", "lineOrder", {0});
    attribute("pixelAspectRatio", "float", one);
    attribute("screenWindowCenter", "v2f", centre);
    attribute("screenWindowWidth", "float", one);
    if (tileSide) {
        std::vector<uint8_t> tiles;
        le32(tiles, tileSide);
        le32(tiles, tileSide);
        tiles.push_back(0);  // one level
        attribute("tiles", "tiledesc", tiles);
    }
    b.push_back(0);
    writeCutFixture(path, b, std::max<uint64_t>(fileBytes, b.size()));
}

}  // namespace vmtest
