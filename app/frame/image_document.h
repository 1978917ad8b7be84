#pragma once
// What every image window (8/16-bit, HDR and blending result windows)
// exposes to the main window and the dialogs, by member name. The pixel
// members differ by window kind and live in the windows themselves.
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class ImageDocument {
public:
    virtual ~ImageDocument() = default;

    int32_t iMax = 0;       // width in pixels
    int32_t jMax = 0;       // height in pixels
    int32_t rowStride = 0;  // samples per row
    int16_t spp = 0;        // samples per pixel
    int16_t bps = 0;        // bits per sample: 8, 16 or 32
    int32_t xRes = 0;
    int32_t yRes = 0;
    int32_t wImage = 0;  // shown size in pixels
    int32_t hImage = 0;
    int32_t iccLength = 0;
    std::vector<uint8_t> iccProfile;
    std::array<int32_t, 40> exif{};
    int16_t isResult = 0;  // DocumentKindCode
    bool DejaSauve = false;
    // Whether the picture kept for an undo (of tone mapping or an alignment)
    // is saved: the undo gives it back with this flag. A step that changes
    // the kept picture along with the shown one leaves it unsaved.
    bool undoCopySaved = false;

    virtual void ZoomImage(float factor, int32_t currentW, int32_t currentH) = 0;
    virtual void cropImage() = 0;
    // False while the window's image is still being made (an HDR window
    // during its merge): commands must not read or change it yet.
    virtual bool imageReady() const { return true; }
};

// The window's image document when its image is whole; null for other
// windows and for an image still being made.
inline ImageDocument* readyDocument(QWidget* form) {
    auto* doc = dynamic_cast<ImageDocument*>(form);
    return doc && doc->imageReady() ? doc : nullptr;
}

// An image window whose image is still being made.
inline bool imageBeingMade(QWidget* form) {
    const auto* doc = dynamic_cast<const ImageDocument*>(form);
    return doc && !doc->imageReady();
}

// DocumentKindCode values the frame tests.
namespace DocumentKind {
inline constexpr int16_t kToneMapped = 5;
}
