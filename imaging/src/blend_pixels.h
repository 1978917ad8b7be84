// Geometry check, channel slots, weighted means and result conversion shared by the
// blending kernels.
#pragma once

#include <cstdint>

#include "vm_channel_slots.h"

namespace vm {

// The geometry every blending kernel needs: at least one image of at least
// one pixel and one channel.
inline bool validGeometry(int count, int w, int h, int c) {
    return count >= 1 && w >= 1 && h >= 1 && c >= 1;
}

// A weighted mean truncated toward zero and capped to 0..top; NaN gives 0,
// so no float-to-integer conversion is ever out of range.
inline int truncCap(double x, int top) {
    if (!(x > 0.0)) return 0;
    if (x >= static_cast<double>(top)) return top;
    return static_cast<int>(x);
}

// Weighted mean of samples, taken above the smallest sample: the same value
// as sum(w v) / sum(w), but rounding can never pull it below that sample, so
// equal samples blend to themselves instead of truncating to one less.
// `Acc` is the precision the kernel accumulates in.
template <class Acc>
class WeightedMean {
public:
    explicit WeightedMean(int smallest) : base_(smallest) {}
    void add(Acc weight, int sample) { sum_ += weight * static_cast<Acc>(sample - base_); }
    Acc value(Acc weightSum) const { return static_cast<Acc>(base_) + sum_ / weightSum; }

private:
    int base_;
    Acc sum_ = 0;
};

}  // namespace vm
