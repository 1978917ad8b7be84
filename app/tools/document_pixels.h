#pragma once
// Which buffer of a document window holds its 8/16-bit pixels: SrcImage of
// an 8/16-bit image window, ResImage of every other kind (an HDR window's
// display copy or tone-mapped image, a blending result).
#include <QWidget>
#include <cstdint>
#include <vector>

namespace vm::tools {

// nullptr for a form that is no document window.
std::vector<uint8_t>* documentPixels(QWidget* form);

// Whether the comparison can show the form's histogram: 8/16-bit image
// windows, blending results and tone-mapped HDR windows.
bool comparableWindow(const QWidget* form);

}  // namespace vm::tools
