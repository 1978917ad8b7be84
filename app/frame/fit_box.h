#pragma once
// The fit box: the largest size, in pixels, at which a newly opened image
// is first shown, 0.667 of the screen each way.
#include <QSize>
#include <cmath>
#include <cstdint>

#include "platform/screen.h"

namespace Module2 {

inline QSize FitBox() {
    const QSize screen = vm::platform::Screen::current().sizeTwips();
    using vm::platform::kTwipsPerPixel;
    return {int(std::nearbyint(screen.width() * 0.667)) / kTwipsPerPixel,
            int(std::nearbyint(screen.height() * 0.667)) / kTwipsPerPixel};
}

// The shown size of an image of w x h: as it is when it fits the box;
// otherwise its longer side (the height for a square) is fitted to the box
// and the other side follows, unchecked against the box.
inline QSize FittedSize(int32_t w, int32_t h, QSize box) {
    if (w <= box.width() && h <= box.height()) return {w, h};
    if (w > h) return {box.width(), int(std::nearbyint(double(h) * box.width() / w))};
    return {int(std::nearbyint(double(w) * box.height() / h)), box.height()};
}

}  // namespace Module2
