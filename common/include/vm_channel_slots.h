#pragma once
// The three samples of a pixel that the exposure blends read and write, shared
// by the imaging library's kernels and the application's row-by-row runs so
// both choose the same ones.

namespace vm {

// The three sample offsets a blending kernel reads and writes per pixel.
// A one-channel image is treated as three equal channels.
struct ChannelSlots {
    int s[3];
    int operator[](int i) const { return s[i]; }
};

// 0, 1, 2 for colour images, 0, 0, 0 for one channel; a two-channel pixel
// has no third sample, so its second stands in for it (0, 1, 1).
inline ChannelSlots firstThreeSlots(int channels) {
    if (channels == 2) return ChannelSlots{{0, 1, 1}};
    return channels > 1 ? ChannelSlots{{0, 1, 2}} : ChannelSlots{{0, 0, 0}};
}

// First, middle and last sample of the pixel.
inline ChannelSlots outerSlots(int channels) {
    return ChannelSlots{{0, (channels - 1) / 2, channels - 1}};
}

}  // namespace vm
