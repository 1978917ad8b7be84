#include "image_file_libraries.h"

namespace {

// The outside JPEG and TIFF libraries and the BMP writer are bound here
// once they are part of the build; until then every call fails, so opening
// reports the file as unreadable and saving reports a failed write.
class UnboundImageFileLibraries : public ImageFileLibraries {
public:
    int32_t VMreadjpg4dib(const QString&, int32_t, uint8_t*, int32_t, int32_t, int32_t) override { return -1; }
    int32_t VMreadtif4dib(const QString&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          uint8_t*) override {
        return -1;
    }
    int32_t VMwritejpg(const QString&, int32_t, const int32_t*, int32_t, const uint8_t*, const int32_t*,
                       const uint8_t*) override {
        return -1;
    }
    int32_t VMwritetif(int32_t, const QString&, const int32_t*, int32_t, const uint8_t*,
                       const uint8_t*) override {
        return -1;
    }
    int32_t savebmp(const QString&, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) override {
        return -1;
    }
};

}  // namespace

ImageFileLibraries& ImageFileLibraries::platformDefault() {
    static UnboundImageFileLibraries libraries;
    return libraries;
}
