/*
 * Implements ImageFileLibraries in memory: the two readers pass their buffer and row stride to
 * fill and return readResult, and the three writers copy their arguments into a Write appended to
 * writes and return writeResult. A test sets fill and the two results before the code under test
 * calls in, then inspects writes afterwards.
 */
#pragma once
// A stand-in for the outside image-file libraries: readers fill the buffer
// through a callback, writers record what they were given.
#include <QList>
#include <functional>
#include <vector>

#include "documents/image_file_libraries.h"

class RecordingImageFiles : public ImageFileLibraries {
public:
    // installed_ is declared after every public field, so it is built last, once fill, the results
    // and writes already exist.
    RecordingImageFiles() : installed_(*this) {}

    struct Write {
        QString kind;  // "jpg", "tif" or "bmp"
        QString path;
        int32_t outputBits = 0;
        std::vector<int32_t> info;
        int32_t rowStride = 0;
        std::vector<uint8_t> pixels;
        std::vector<int32_t> exif;
    };

    // Fills a reader's buffer; the reader returns readResult.
    std::function<void(uint8_t* buffer, int32_t rowStride)> fill;
    int32_t readResult = 1;
    int32_t writeResult = 1;
    QList<Write> writes;

    int32_t VMreadjpg4dib(const QString&, int32_t rowStride, uint8_t* buffer, int32_t, int32_t,
                          int32_t) override {
        // A negative readResult skips fill, so a failing read leaves the buffer as the caller gave
        // it.
        if (fill && readResult >= 0) fill(buffer, rowStride);
        return readResult;
    }
    int32_t VMreadtif4dib(const QString&, int32_t, int32_t, int32_t, int32_t rowStride, int32_t, int32_t,
                          uint8_t* buffer) override {
        if (fill && readResult >= 0) fill(buffer, rowStride);
        return readResult;
    }
    int32_t VMwritejpg(const QString& path, int32_t, const int32_t* info, int32_t rowStride, const uint8_t*,
                       const int32_t* exif, const uint8_t* pixels) override {
        // JPEG records always show 8 bits, and 40 values are copied from exif into the stored
        // record through the returned reference.
        record("jpg", path, 8, info, rowStride, pixels).exif.assign(exif, exif + 40);
        return writeResult;
    }
    int32_t VMwritetif(int32_t outputBits, const QString& path, const int32_t* info, int32_t rowStride,
                       const uint8_t*, const uint8_t* pixels) override {
        record("tif", path, outputBits, info, rowStride, pixels);
        return writeResult;
    }
    int32_t savebmp(const QString& path, int32_t width, int32_t height, int32_t rowStride, int32_t spp,
                    int32_t bits, const uint8_t* pixels) override {
        // The other 35 entries are zero, so record reads info[1] and info[3] as it does for the
        // other writers.
        const int32_t info[39] = {width, height, spp, bits};
        record("bmp", path, bits, info, rowStride, pixels);
        return writeResult;
    }

private:
    Write& record(const QString& kind, const QString& path, int32_t bits, const int32_t* info, int32_t stride,
                  const uint8_t* pixels) {
        Write w{kind, path, bits, std::vector<int32_t>(info, info + 39), stride, {}, {}};
        // rowStride counts samples, so bytes per sample multiply it: a 30 x 20 colour result with
        // stride 92 at 8 bits records 1 x 92 x 20 = 1840 bytes.
        const size_t bytes = size_t(info[3] / 8) * size_t(stride) * size_t(info[1]);
        w.pixels.assign(pixels, pixels + bytes);
        writes.append(w);
        return writes.last();
    }
    vm::platform::Installed<ImageFileLibraries> installed_;
};
