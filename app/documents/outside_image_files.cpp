// The image windows read and write files through the outside image-file
// libraries.
#include "Velumetric_jpg.h"
#include "image_file_libraries.h"
#include "vmbm.h"
#include "vmtf.h"

namespace {

class OutsideImageFiles : public ImageFileLibraries {
public:
    int32_t VMreadjpg4dib(const QString& path, int32_t rowStride, uint8_t* buffer, int32_t width,
                          int32_t height, int32_t spp) override {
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

ImageFileLibraries& ImageFileLibraries::platformDefault() {
    static OutsideImageFiles libraries;
    return libraries;
}
