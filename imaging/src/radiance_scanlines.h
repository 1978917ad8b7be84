// Reading a Radiance file one scanline at a time, for callers that must not
// hold the whole image (reduced previews of very large files). Same header
// rules and pixel decoding as the library's Radiance readers.
#pragma once

#include <cstdint>
#include <memory>

namespace vm {

class RadianceScanlines {
public:
    RadianceScanlines();
    ~RadianceScanlines();
    RadianceScanlines(const RadianceScanlines&) = delete;
    RadianceScanlines& operator=(const RadianceScanlines&) = delete;

    // 0 when the file is open at its first scanline; -1 cannot open, -3 no
    // size line within the header limit, or a size that is not positive.
    int32_t open(const char* path);
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The next scanline as four planes of width bytes (R, G, B, E): 1, or the
    // negative code of the Radiance readers when the data is short or malformed.
    int32_t readRow(uint8_t* scanline);

private:
    struct State;
    std::unique_ptr<State> state_;
    int32_t width_ = 0, height_ = 0;
};

}  // namespace vm
