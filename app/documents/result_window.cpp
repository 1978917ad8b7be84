#include "result_window.h"

#include <QCloseEvent>
#include <array>
#include <exception>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "image_file_libraries.h"
#include "image_save.h"
#include "platform/file_dialogs.h"

namespace {

const QString kGeneral = QStringLiteral("General");

void saveFailed(QWidget* owner, const QString& path = {}) {
    errorBox(owner, ImageSave::failureText(path), kErrorTitle);
}

// 16-bit samples reduced to their high byte, rows keeping their sample count.
std::vector<uint8_t> highBytes(const std::vector<uint8_t>& samples16) {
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
    try {
        const int32_t width = iMax, height = jMax, stride = rowStride;
        const int16_t samples = spp, bits = bps;
        const bool sixteen = depths_ == SaveDepths::EightAndSixteen && bits == 16;

        vm::platform::FileDialogRequest request;
        request.folder = Module1::LastUsedFolder;
        request.fileName = Module2::CaptionBase(windowTitle()).trimmed();
        request.filterIndex = 1;
        if (sixteen) {
            request.filters = {QStringLiteral(".tif <TIFF> 16-bit mode (*.tif)"),
                               QStringLiteral(".tif <TIFF> 8-bit mode (*.tif)")};
        } else {
            request.filters = {QStringLiteral(".jpg <JPEG> (*.jpg)"), QStringLiteral(".tif <TIFF> (*.tif)"),
                               QStringLiteral(".bmp <Windows Bitmap> (*.bmp)")};
            if (RegistrySetting::ReadRegLong(kGeneral, QStringLiteral("Output8bitFormat")) == 1)
                request.filterIndex = 2;
        }
        request.defaultSuffix = vm::platform::filterSuffix(request.filters.at(request.filterIndex - 1));
        const vm::platform::FileDialogResult chosen =
            vm::platform::FileDialogs::current().save(this, request);
        if (!chosen.accepted || chosen.paths.isEmpty()) return false;
        const QString path = chosen.paths.first();

        const size_t bytes = size_t(bits / 8) * size_t(stride) * size_t(height);
        if (width <= 0 || height <= 0 || (bits != 8 && bits != 16) || ResImage.size() < bytes) {
            saveFailed(this);
            return false;
        }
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
        int32_t written = 0;
        if (sixteen) {
            if (chosen.filterIndex == 1)
                written = files.VMwritetif(16, path, info.data(), stride, profile.data(), pixels.data());
            else if (chosen.filterIndex == 2)
                written = files.VMwritetif(8, path, info.data(), stride, profile.data(), pixels.data());
        } else if (chosen.filterIndex == 1) {
            written = files.VMwritejpg(path, Module1::JpegQualitySetting, info.data(), stride, profile.data(),
                                       exifCopy.data(), pixels.data());
        } else if (chosen.filterIndex == 2) {
            written = files.VMwritetif(8, path, info.data(), stride, profile.data(), pixels.data());
        } else if (chosen.filterIndex == 3) {
            written = files.savebmp(path, width, height, stride, samples, 8, pixels.data());
        }
        if (written <= 0) {
            saveFailed(this, path);
            return false;
        }
        ImageSave::rememberFolder(path);
        DejaSauve = true;
        return true;
    } catch (const std::exception&) {
        saveFailed(this);
        return false;
    }
}

void ResultWindow::closeEvent(QCloseEvent* event) {
    int16_t cancel = 0;
    Form_Unload(cancel);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    unloaded();
}
