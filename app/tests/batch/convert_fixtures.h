#pragma once
// Files the conversion tests make and read back: HDR images in the three
// source formats and the pixels of a written HDR result.
#include <QString>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "../fixture_files.h"
#include "../hdr_test_files.h"
#include "Velumetric25Lib.h"
#include "vmexr.h"

namespace converttest {

inline QByteArray native(const QString& path) {
    return path.toLocal8Bit();
}

inline void writeRadiance(const QString& path, int w = 48, int h = 32) {
    const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(w, h);
    const int32_t exif[VM_EXIF_SLOTS] = {};
    if (vm_io_rgbe_write(native(path).constData(), w, h, exif, 0, rgbe.data()) <= 0)
        vmtest::failedToWrite(path, errno);
}

inline void writeOpenExr(const QString& path, int w = 48, int h = 32) {
    const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(w, h);
    if (vmexr_save(native(path).constData(), w, h, 3, rgbe.data()) <= 0)
        vmtest::failedToWrite(path, errno);
}

// The RgbeImage of a written .hdr or .exr; empty when it cannot be read.
struct ReadHdr {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgbe;
};
inline ReadHdr readHdr(const QString& path) {
    ReadHdr r;
    int32_t info[VM_INFO_SLOTS] = {};
    const QByteArray p = native(path);
    if (path.endsWith(".exr")) {
        if (vmexr_dim(p.constData(), info) < 0) return r;
        r.rgbe.resize(size_t(info[0]) * info[1] * 4);
        float stats[VM_STATS_SLOTS] = {};
        if (vmexr_read(p.constData(), stats, r.rgbe.data(), info[0], info[1]) < 0) return {};
    } else {
        float primaries[13] = {};
        if (rgbe_dim(p.constData(), primaries, info) < 0) return r;
        r.rgbe.resize(size_t(info[0]) * info[1] * 4);
        if (decomp_rle(p.constData(), info, r.rgbe.data()) < 0) return {};
    }
    r.w = info[0];
    r.h = info[1];
    return r;
}

}  // namespace converttest
