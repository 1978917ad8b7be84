#include "image_save.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <exception>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "frame/write_failures.h"
#include "image_file_libraries.h"
#include "platform/busy.h"
#include "platform/message_box.h"

namespace ImageSave {

namespace {

const QString kGeneral = QStringLiteral("General");
constexpr int32_t kLowestResolution = 72;
constexpr int32_t kDefaultResolution = 300;
// The Save As entry of an HDR image that writes a floating-point TIFF (1-based).
constexpr int kFloatTiffEntry = 4;

QString filter(const QString& label, const QString& pattern) {
    return label + QStringLiteral(" (") + pattern + u')';
}

// The tone-mapping method named in the settings and its last settings; no
// method (no packet) when its settings file cannot be read.
int32_t toneSettings(std::array<int32_t, VM_TONE_SETTINGS_SLOTS>& settings) {
    const int32_t method =
        RegistrySetting::ReadRegLong(QStringLiteral("ToneMapping"), QStringLiteral("Method")) == 2 ? 2 : 1;
    const QString file = Module1::LastToneSettingsFile(method == 2 ? QStringLiteral("GlobalTone")
                                                                   : QStringLiteral("LocalDetail"));
    if (ImageFileLibraries::current().parse_xmp(file, method, settings.data()) < 0) {
        settings.fill(0);
        return VM_TONE_NONE;
    }
    return method;
}

// The warning before a float TIFF; true when the user goes on.
bool confirmFloatTiff(QWidget* owner) {
    const QString text = QStringLiteral(
        "Sie sind im Begriff das HDR Bild als Floating Point TIFF zu speichern. Beachten Sie bitte, \r\n"
        "dass dieses Dateiformat sehr grosse Dateien erzuegt. Solange Sie nicht wirklich auf Floating "
        "Point TIFFs angewiesen sind, \r\n"
        "empfehlen wir die Speicherung im Radiance RGBE oder OpenEXR Format.\r\n\r\n"
        "Sind Sie sicher, dass Sie als Floating Point TIFF abspeichern wollen?");
    return vm::platform::messageBox(text, Module1::kProductName, vm::platform::MsgIcon::None,
                                    vm::platform::MsgButtons::YesNo, owner) == vm::platform::MsgAnswer::Yes;
}

}  // namespace

// Every spelling of the extension, as the open dialogs list them (the
// dialog matches them in any case). The first gives a typed name its
// extension.
QString jpegFilter(const QString& label) {
    return filter(label, QStringLiteral("*.jpg *.jpe *.jpeg"));
}
QString tiffFilter(const QString& label) {
    return filter(label, QStringLiteral("*.tif *.tiff"));
}

vm::platform::FileDialogRequest saveDialogRequest(int16_t bps, const QString& caption) {
    vm::platform::FileDialogRequest request;
    request.fileName = Module2::StripExtension(Module2::CaptionBase(caption));
    request.filterIndex = 1;
    if (bps == 8) {
        request.filters = {jpegFilter(QStringLiteral(".jpg <JPEG>")),
                           tiffFilter(QStringLiteral(".tif <TIFF>")),
                           filter(QStringLiteral(".bmp <Windows Bitmap>"), QStringLiteral("*.bmp"))};
        if (RegistrySetting::ReadRegLong(kGeneral, QStringLiteral("Output8bitFormat")) == 1)
            request.filterIndex = 2;
    } else if (bps == 16) {
        request.filters = {tiffFilter(QStringLiteral(".tif <TIFF> 16-bit mode")),
                           tiffFilter(QStringLiteral(".tif <TIFF> 8-bit mode"))};
    } else if (bps == 32) {
        request.filters = {
            filter(QStringLiteral(".hdr <Radiance RGBE> "), QStringLiteral("*.hdr")),
            filter(QStringLiteral(".exr <OpenEXR - ZIP Compression>"), QStringLiteral("*.exr")),
            filter(QStringLiteral(".exr <OpenEXR - PIZ Compression>"), QStringLiteral("*.exr")),
            tiffFilter(QStringLiteral(".tif <Floating Point TIFF>"))};
    }
    // The name follows the format chosen, not the depth (the dialog keeps it so).
    if (!request.filters.isEmpty())
        request.defaultSuffix = vm::platform::filterSuffix(request.filters.at(request.filterIndex - 1));
    if (!Module1::LastUsedFolder.isEmpty()) request.folder = Module1::LastUsedFolder;
    return request;
}

WriterHeader writerHeader(const ImageDocument& doc, int32_t bits) {
    WriterHeader header;
    const int32_t profileLength =
        std::max(0, std::min<int32_t>(doc.iccLength, int32_t(doc.iccProfile.size())));
    header.profile.assign(doc.iccProfile.begin(), doc.iccProfile.begin() + profileLength);
    header.profile.push_back(0);
    std::array<int32_t, 39>& info = header.info;
    info[0] = doc.iMax;
    info[1] = doc.jMax;
    info[2] = doc.spp;
    info[3] = bits;
    info[4] = doc.xRes;
    info[5] = doc.yRes;
    info[6] = profileLength;
    if (info[4] < kLowestResolution) {
        info[4] = kDefaultResolution;
        if (info[5] < kLowestResolution) info[5] = kDefaultResolution;
    }
    return header;
}

namespace {

// Writes the document in the format of the dialog entry (1-based). Returns
// the writer's result: above 0 written; 0 or less failed, nothing kept.
// Throws std::exception for a document whose buffer is smaller than its
// description.
int32_t write(const Source& source, const QString& path, int filterIndex) {
    const ImageDocument& doc = source.doc;
    const int32_t width = doc.iMax, height = doc.jMax, stride = doc.rowStride;
    const int16_t bits = doc.bps, samples = doc.spp;
    if (width <= 0 || height <= 0) throw std::invalid_argument("empty image");
    const size_t bytes =
        bits == 32 ? size_t(width) * size_t(height) * 4 : size_t(bits / 8) * size_t(stride) * size_t(height);
    if ((bits != 8 && bits != 16 && bits != 32) || source.pixels.size() < bytes)
        throw std::invalid_argument("pixel buffer smaller than the image");
    std::vector<uint8_t> pixels(source.pixels.begin(), source.pixels.begin() + ptrdiff_t(bytes));

    auto [info, profile] = writerHeader(doc, bits);
    std::array<int32_t, 40> exif = doc.exif;

    std::array<int32_t, VM_TONE_SETTINGS_SLOTS> settings{};
    const int32_t method = source.toneMappedHdr && bits < 32 ? toneSettings(settings) : VM_TONE_NONE;

    if (bits != 32 && samples > 1) bgr2rgb(width, height, stride, samples, bits, pixels.data());

    ImageFileLibraries& files = ImageFileLibraries::current();
    const QByteArray file = path.toLocal8Bit();
    switch (bits * 10 + filterIndex) {
        case 81:
            return files.VMwritejpg(path, Module1::JpegQualitySetting, info.data(), stride, profile.data(),
                                    exif.data(), pixels.data());
        case 82:
            return buf2tif(pixels.data(), info.data(), stride, profile.data(), exif.data(), method,
                           settings.data(), file.constData());
        case 83:
            return files.savebmp(path, width, height, stride, samples, 8, pixels.data());
        case 161:
            return buf2tif(pixels.data(), info.data(), 2 * stride, profile.data(), exif.data(), method,
                           settings.data(), file.constData());
        case 162:
            return files.VMwritetif(8, path, info.data(), stride, profile.data(), pixels.data());
        case 321:
            return vm_io_rgbe_write(file.constData(), width, height, exif.data(), 0, pixels.data());
        case 322:
            return files.vmexr_save(path, width, height, 3, pixels.data());
        case 323:
            return files.vmexr_save(path, width, height, 4, pixels.data());
        case 324:
            return fp_save(file.constData(), width, height, pixels.data());
        default:
            return 0;
    }
}

// After a successful write: the folder becomes the last used one.
void rememberFolder(const QString& path) {
    Module1::LastUsedFolder = Module2::FolderOf(path);
    RegistrySetting::WriteRegString(kGeneral, QStringLiteral("LastUsedDir"), Module1::LastUsedFolder);
}

// Shows that a file is being written, for as long as it lives.
class WritingShown {
public:
    explicit WritingShown(const std::function<void(bool)>& show) : show_(show) {
        if (show_) show_(true);
    }
    ~WritingShown() {
        if (show_) show_(false);
    }
    WritingShown(const WritingShown&) = delete;
    WritingShown& operator=(const WritingShown&) = delete;

private:
    const std::function<void(bool)>& show_;
};

}  // namespace

SaveAs documentSaveAs(const Source& source, const QString& caption) {
    SaveAs saveAs;
    saveAs.request = saveDialogRequest(source.doc.bps, caption);
    saveAs.write = [source](const QString& path, int filterIndex) {
        return write(source, path, filterIndex);
    };
    return saveAs;
}

bool saveThroughDialog(QWidget* owner, ImageDocument& doc, const SaveAs& saveAs) {
    using namespace vm::platform;
    auto failed = [&](const QString& path = {}, int error = 0) {
        errorBox(owner, vm::saveFailureText(saveAs.failure, path, error), kErrorTitle);
        return false;
    };
    try {
        FileDialogRequest request = saveAs.request;
        FileDialogResult chosen;
        for (;;) {
            chosen = FileDialogs::current().save(owner, request);
            if (!chosen.accepted || chosen.paths.isEmpty()) return false;
            if (doc.bps != 32 || chosen.filterIndex != kFloatTiffEntry || confirmFloatTiff(owner)) break;
            // No is not Abbrechen: the dialog comes back, in the folder and
            // with the name chosen, so that another type or name can be
            // picked. The name goes without the extension, which the type
            // picked next gives it.
            const QFileInfo file(chosen.paths.first());
            request.folder = file.path();
            request.fileName = Module2::StripExtension(file.fileName());
            request.filterIndex = chosen.filterIndex;
        }
        const QString path = chosen.paths.first();

        vm::Written written;
        {
            const BusyCursor busy;
            const WritingShown shown(saveAs.showWriting);
            repaintBeforeLongWork();
            // The error number is kept before anything else can change it.
            written = vm::keepWriteError([&] { return saveAs.write(path, chosen.filterIndex); });
        }
        if (written.code <= 0) return failed(path, written.error);
        rememberFolder(path);
        doc.DejaSauve = true;
        return true;
    } catch (const std::exception&) {
        return failed();
    }
}

}  // namespace ImageSave
