#pragma once
// What HDR > Tone Mapping takes from an image window and leaves in it: the
// source handed to the dialog, the tone-mapped window (result pixels, depth,
// caption "_tonemapped") and its undo, which works only when a copy of the
// former pixels was kept when the window was tone-mapped.
#include <QWidget>
#include <cstdint>
#include <vector>

#include "frame/image_document.h"

namespace vm::tonemap {

inline const QString kToneMappedSuffix = QStringLiteral("_tonemapped");

struct ToneMapInput {
    bool usable = false;
    int16_t docType = 0;
    int32_t spp = 3;
    // The window's own pixels, lent: the modal dialog leaves them as they
    // are, and the window keeps them until the result is installed.
    const uint8_t* pixels = nullptr;
    int64_t bytes = 0;
    int32_t pixMin = 0;
};

// The dialog's source from the window (an 8/16-bit window's pixels, or an
// HDR window's RgbeImage); not usable for any other kind or depth.
ToneMapInput toneMapInput(QWidget* form);

// Bytes of a result of bits per sample for the window's size.
int64_t expectedResultBytes(const ImageDocument& doc, int32_t bits);

// Puts a result of the expected size into the window and makes it a
// tone-mapped window. keepUndoCopy: the former pixels stay for the undo;
// otherwise an HDR window releases its RgbeImage now. False (nothing
// changed) when the window is of no kind that takes a result.
bool installToneMapResult(QWidget* form, std::vector<uint8_t>&& result, int16_t bits, bool keepUndoCopy);

// Whether the window holds the copy its undo needs.
bool holdsUndoCopy(const QWidget* form);

enum class UndoOutcome { Restored, NotToneMapped, NoCopyKept, NotAnInputImage };
// Returns the window to its source image (HDR or 16-bit), saved as it was
// before the tone mapping.
UndoOutcome undoToneMap(QWidget* form);

}  // namespace vm::tonemap
