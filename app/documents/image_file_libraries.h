#pragma once
// The outside image-file readers and writers the image windows call, with
// their arguments as the libraries take them. Reached through one
// replaceable service so that the windows do not depend on how the
// libraries are bound and tests can record the calls.
#include <QString>
#include <cstdint>

#include "platform/service.h"

class ImageFileLibraries : public vm::platform::Replaceable<ImageFileLibraries> {
public:
    virtual ~ImageFileLibraries() = default;

    // Readers: pixels into an LdrImage (blue, green, red or grey; rows
    // top-down, padded to the row stride) sized for width x height x spp.
    // Negative on failure, also for a file of another size.
    virtual int32_t VMreadjpg4dib(const QString& path, int32_t rowStride, uint8_t* buffer, int32_t width,
                                  int32_t height, int32_t spp) = 0;
    virtual int32_t VMreadtif4dib(const QString& path, int32_t zero, int32_t width, int32_t height,
                                  int32_t rowStride, int32_t spp, int32_t bps, uint8_t* buffer) = 0;

    // Writers: pixels in red, green, blue order; above 0 means written.
    virtual int32_t VMwritejpg(const QString& path, int32_t quality, const int32_t* imageInfo,
                               int32_t rowStride, const uint8_t* profile, const int32_t* exif,
                               const uint8_t* pixels) = 0;
    virtual int32_t VMwritetif(int32_t outputBits, const QString& path, const int32_t* imageInfo,
                               int32_t rowStride, const uint8_t* profile, const uint8_t* pixels) = 0;
    virtual int32_t savebmp(const QString& path, int32_t width, int32_t height, int32_t rowStride,
                            int32_t spp, int32_t bits, const uint8_t* pixels) = 0;

    // Probes, profiles and the HDR and RAW files. Not every double needs
    // them, so they default to the libraries themselves.
    virtual int32_t infotif(const QString& path, int32_t* info);
    virtual int32_t infojpg(const QString& path, int32_t* info);
    virtual int32_t tif_profile(const QString& path, uint8_t* buffer, int32_t capacity);
    virtual int32_t jpg_profile(const QString& path, uint8_t* buffer, int32_t capacity);
    virtual int32_t vmexr_dim(const QString& path, int32_t* info);
    virtual int32_t vmexr_read(const QString& path, float* stats, uint8_t* rgbe, int32_t width,
                               int32_t height);
    virtual int32_t vmexr_save(const QString& path, int32_t width, int32_t height, int32_t compression,
                               const uint8_t* rgbe);
    // A 32-bit float TIFF of any layout into an RgbeImage, with its PixelStats.
    virtual int32_t VMreadtifrgbe(const QString& path, int32_t width, int32_t height, float* stats,
                                  uint8_t* rgbe);
    virtual int32_t get_raw_info(const QString& path, float* options, int32_t* info);
    virtual int32_t raw_convert(const QString& path, int32_t mode, int32_t colourSpace, int32_t whiteBalance,
                                int32_t* info, void* out);
    virtual int32_t rgbw2matrix(const float* primaries, float* matrix);
    virtual int32_t rgb_in2out(const float* matrix, float* display);
    // The last tone-mapping settings of one method; negative when unreadable.
    virtual int32_t parse_xmp(const QString& path, int32_t method, int32_t* settings);

    static ImageFileLibraries& platformDefault();
};
