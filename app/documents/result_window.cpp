/*
 * Closes and saves the shared result window. A close goes through closeEvent to Form_Unload, which
 * may cancel it after the save question. A save builds a dialog request whose write callback,
 * writeResult, copies the result buffer and swaps channel order. It then narrows 16-bit samples
 * when an 8-bit file is wanted and calls the writer the chosen filter entry selects.
 */
#include "result_window.h"

#include <QCloseEvent>
#include <array>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "frame/program_settings.h"
#include "image_file_libraries.h"
#include "image_save.h"

namespace {

// 16-bit samples reduced to their high byte, rows keeping their sample count.
std::vector<uint8_t> highBytes(const std::vector<uint8_t>& samples16) {
    // Each output byte is the high byte of a 16-bit sample read in native order, e.g. 0x1234
    // becomes 0x12; an odd trailing byte is dropped.
    std::vector<uint8_t> out(samples16.size() / 2);
    const auto* in = reinterpret_cast<const uint16_t*>(samples16.data());
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(in[i] >> 8);
    return out;
}

}  // namespace

ResultWindow::ResultWindow(const QString& name, SaveDepths depths, QWidget* parent)
    : ImageWindow(name, parent), depths_(depths) {}

void ResultWindow::Form_Unload(int16_t& Cancel) {
    if (!mayCloseAfterSaveQuestion()) {
        Cancel = 1;
        return;
    }
    releaseDisplayObjects();
}

bool ResultWindow::SaveWindowImage() {
    // Example: an EightOnly window holding 16-bit samples offers only the 8-bit formats, and its
    // samples are narrowed before writing.
    const bool sixteen = depths_ == SaveDepths::EightAndSixteen && bps == 16;
    ImageSave::SaveAs saveAs;
    // The formats of an 8- or 16-bit picture; a 16-bit result that is
    // saved in 8 bits only offers the 8-bit ones.
    saveAs.request = ImageSave::saveDialogRequest(sixteen ? 16 : 8, windowTitle());
    saveAs.request.fileName = Module2::CaptionBase(windowTitle()).trimmed();
    saveAs.write = [this, sixteen](const QString& path, int filterIndex) {
        return writeResult(path, filterIndex, sixteen);
    };
    return ImageSave::saveThroughDialog(this, *this, saveAs);
}

int32_t ResultWindow::writeResult(const QString& path, int filterIndex, bool sixteen) const {
    const int32_t width = iMax, height = jMax, stride = rowStride;
    const int16_t samples = spp, bits = bps;
    // The stride counts samples here, so 16-bit rows take twice the bytes: bps 16, stride 300 and
    // height 100 give 60000 bytes.
    const size_t bytes = size_t(bits / 8) * size_t(stride) * size_t(height);
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 16) || ResImage.size() < bytes)
        throw std::invalid_argument("pixel buffer smaller than the image");
    // The method is const and the channel swap works in place, so a copy is written, never
    // ResImage.
    std::vector<uint8_t> pixels(ResImage.begin(), ResImage.begin() + ptrdiff_t(bytes));
    if (samples > 1) bgr2rgb(width, height, stride, samples, bits, pixels.data());
    // The 8-bit writers get 8-bit samples, whatever the result holds.
    int32_t pixelBits = bits;
    if (!sixteen && bits == 16) {
        pixels = highBytes(pixels);
        pixelBits = 8;
    }

    auto [info, profile] = ImageSave::writerHeader(*this, pixelBits);
    std::array<int32_t, 40> exifCopy = exif;

    ImageFileLibraries& files = ImageFileLibraries::current();
    if (sixteen) {
        // In the 16-bit dialog, entry 1 writes a 16-bit TIFF and entry 2 an 8-bit TIFF.
        if (filterIndex == 1)
            return files.VMwritetif(16, path, info.data(), stride, profile.data(), pixels.data());
        if (filterIndex == 2)
            return files.VMwritetif(8, path, info.data(), stride, profile.data(), pixels.data());
        return 0;
    }
    switch (filterIndex) {
        case 1:
            return files.VMwritejpg(path, Module1::JpegQualitySetting, info.data(), stride, profile.data(),
                                    exifCopy.data(), pixels.data());
        case 2:
            return files.VMwritetif(8, path, info.data(), stride, profile.data(), pixels.data());
        case 3:
            // The BMP writer is always told 8 bits, matching the narrowed pixels.
            return files.savebmp(path, width, height, stride, samples, 8, pixels.data());
        default:
            return 0;
    }
}

void ResultWindow::closeEvent(QCloseEvent* event) {
    int16_t cancel = 0;
    // Only when Form_Unload lets the window go is the event accepted and unloaded() run.
    Form_Unload(cancel);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    unloaded();
}
