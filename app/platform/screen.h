#pragma once
#include <QSize>
#include <cmath>

#include "service.h"

namespace vm::platform {

// Window geometry in the forms is counted in twips, 15 to a logical pixel.
inline constexpr int kTwipsPerPixel = 15;

inline int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}
// Nearest pixel, halves to even.
inline int twipsToPixels(double twips) {
    return static_cast<int>(std::nearbyint(twips / kTwipsPerPixel));
}

class Screen : public Replaceable<Screen> {
public:
    virtual ~Screen() = default;
    virtual QSize sizePixels() const = 0;  // the primary screen, logical pixels
    QSize sizeTwips() const {
        const QSize px = sizePixels();
        return {pixelsToTwips(px.width()), pixelsToTwips(px.height())};
    }
    static Screen& platformDefault();
};

class QtScreen : public Screen {
public:
    QSize sizePixels() const override;
};

}  // namespace vm::platform
