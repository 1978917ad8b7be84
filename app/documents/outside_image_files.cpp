// The image windows read and write files through the outside image-file
// libraries.
#include "Velumetric25Lib2.h"
#include "Velumetric25Lib3.h"
#include "Velumetric_jpg.h"
#include "image_file_libraries.h"
#include "vmbm.h"
#include "vmexr.h"
#include "vmtf.h"

namespace {

// Binds the five overridable reads and writes to the outside libraries. Each override converts the
// path and passes every other argument through in the same order, returning the library's own
// result code.
class OutsideImageFiles : public ImageFileLibraries {
public:
    int32_t VMreadjpg4dib(const QString& path, int32_t rowStride, uint8_t* buffer, int32_t width,
                          int32_t height, int32_t spp) override {
        // The path reaches the library in the local 8-bit encoding. The temporary byte array lives
        // until the end of the full expression, so its data pointer stays valid for the whole
        // call.
        return ::VMreadjpg4dib(path.toLocal8Bit().constData(), rowStride, buffer, width, height, spp);
    }
    int32_t VMreadtif4dib(const QString& path, int32_t zero, int32_t width, int32_t height, int32_t rowStride,
                          int32_t spp, int32_t bps, uint8_t* buffer) override {
        return ::VMreadtif4dib(path.toLocal8Bit().constData(), zero, width, height, rowStride, spp, bps,
                               buffer);
    }
    int32_t VMwritejpg(const QString& path, int32_t quality, const int32_t* imageInfo, int32_t rowStride,
                       const uint8_t* profile, const int32_t* exif, const uint8_t* pixels) override {
        return ::VMwritejpg(path.toLocal8Bit().constData(), quality, imageInfo, rowStride, profile, exif,
                            pixels);
    }
    // The output bit depth comes first, as the library takes it; ResultWindow passes 16 or 8 here.
    int32_t VMwritetif(int32_t outputBits, const QString& path, const int32_t* imageInfo, int32_t rowStride,
                       const uint8_t* profile, const uint8_t* pixels) override {
        return ::VMwritetif(outputBits, path.toLocal8Bit().constData(), imageInfo, rowStride, profile,
                            pixels);
    }
    int32_t savebmp(const QString& path, int32_t width, int32_t height, int32_t rowStride, int32_t spp,
                    int32_t bits, const uint8_t* pixels) override {
        return ::savebmp(path.toLocal8Bit().constData(), width, height, rowStride, spp, bits, pixels);
    }
};

}  // namespace

namespace {
// Returned by value, so the buffer lives through the one call in which its constData() pointer is
// used. That pointer must not be kept past the statement.
QByteArray local(const QString& path) {
    return path.toLocal8Bit();
}
}  // namespace

// These members are defined on the base class itself and forward straight to the libraries. Like
// the overrides, they only convert the path.
int32_t ImageFileLibraries::infotif(const QString& path, int32_t* info) {
    // The TIFF calls fix the library's extra second argument at 0, as do tif_profile and
    // VMreadtifrgbe.
    return ::infotif(local(path).constData(), 0, info);
}
int32_t ImageFileLibraries::infojpg(const QString& path, int32_t* info) {
    return ::infojpg(local(path).constData(), info);
}
int32_t ImageFileLibraries::tif_profile(const QString& path, uint8_t* buffer, int32_t capacity) {
    return ::tif_profile(local(path).constData(), 0, buffer, capacity);
}
int32_t ImageFileLibraries::jpg_profile(const QString& path, uint8_t* buffer, int32_t capacity) {
    return ::jpg_profile(local(path).constData(), buffer, capacity);
}
int32_t ImageFileLibraries::vmexr_dim(const QString& path, int32_t* info) {
    return ::vmexr_dim(local(path).constData(), info);
}
// The caller supplies the stats and rgbe buffers sized for width by height; nothing here checks
// them.
int32_t ImageFileLibraries::vmexr_read(const QString& path, float* stats, uint8_t* rgbe, int32_t width,
                                       int32_t height) {
    return ::vmexr_read(local(path).constData(), stats, rgbe, width, height);
}
int32_t ImageFileLibraries::vmexr_save(const QString& path, int32_t width, int32_t height,
                                       int32_t compression, const uint8_t* rgbe) {
    return ::vmexr_save(local(path).constData(), width, height, compression, rgbe);
}
int32_t ImageFileLibraries::VMreadtifrgbe(const QString& path, int32_t width, int32_t height, float* stats,
                                          uint8_t* rgbe) {
    return ::VMreadtifrgbe(local(path).constData(), 0, width, height, stats, rgbe);
}
int32_t ImageFileLibraries::get_raw_info(const QString& path, float* options, int32_t* info) {
    return ::get_raw_info(local(path).constData(), options, info);
}
int32_t ImageFileLibraries::raw_convert(const QString& path, int32_t mode, int32_t colourSpace,
                                        int32_t whiteBalance, int32_t* info, void* out) {
    return ::raw_convert(local(path).constData(), mode, colourSpace, whiteBalance, info, out);
}
// The colour-matrix helpers take no path, so their arrays pass through untouched.
int32_t ImageFileLibraries::rgbw2matrix(const float* primaries, float* matrix) {
    return ::rgbw2matrix(primaries, matrix);
}
int32_t ImageFileLibraries::rgb_in2out(const float* matrix, float* display) {
    return ::rgb_in2out(matrix, display);
}
int32_t ImageFileLibraries::parse_xmp(const QString& path, int32_t method, int32_t* settings) {
    return ::parse_xmp(local(path).constData(), method, settings);
}

// The instance is built on the first call, with thread-safe initialisation of the local static,
// and lives until the program exits; every call returns the same object.
ImageFileLibraries& ImageFileLibraries::platformDefault() {
    static OutsideImageFiles libraries;
    return libraries;
}
