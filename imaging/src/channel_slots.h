// Channel slots and result conversion shared by the blending kernels.
#pragma once

#include <cstdint>

namespace vm {

// The three sample offsets a blending kernel reads and writes per pixel.
// A one-channel image is treated as three equal channels.
struct ChannelSlots {
    int s[3];
    int operator[](int i) const { return s[i]; }
};

// 0, 1, 2 for colour images, 0, 0, 0 for one channel.
inline ChannelSlots firstThreeSlots(int channels) {
    return channels > 1 ? ChannelSlots{{0, 1, 2}} : ChannelSlots{{0, 0, 0}};
}

// First, middle and last sample of the pixel.
inline ChannelSlots outerSlots(int channels) {
    return ChannelSlots{{0, (channels - 1) / 2, channels - 1}};
}

// A weighted mean truncated toward zero and capped to 0..top; NaN gives 0,
// so no float-to-integer conversion is ever out of range.
inline int truncCap(double x, int top) {
    if (!(x > 0.0)) return 0;
    if (x >= static_cast<double>(top)) return top;
    return static_cast<int>(x);
}

}  // namespace vm
