/*
 * Lists the image formats for the program's open dialog, runs that dialog with a preview panel
 * beside it, and records which files were chosen. For several files it keeps a shared folder plus
 * names relative to it, and makes that folder the current directory. While the dialog is open,
 * each file the user selects is passed to frmPreview. The panel asks the image-file libraries for
 * the file's size and depth. If its check box is ticked, it also draws a thumbnail no larger than
 * 120 pixels on its longer side.
 */
#include "open_image_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <array>
#include <cmath>
#include <exception>
#include <vector>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "image_file_libraries.h"
#include "platform/file_dialogs.h"

namespace {

// One row per dialog entry. Dialog type 0 shows every row; type 1 shows only the rows whose
// bracket patterns are set, so the HDR, EXR, PSD and BMP rows are left out there.
struct FilterRow {
    const char* label;
    const char* allFormats;  // dialog type 0
    const char* bracket;     // dialog type 1, nullptr: not offered
};

// The order of the rows is the order of the dialog's entries. ShowDlgOpen picks entry 1, so the
// "Alle Bildformate" row is the one selected at first.
const std::array<FilterRow, 17> kFilterRows = {{
    {"Alle Bildformate",
     "*.jpg;*.jpe;*.jpeg;*.tif;*.tiff;*.hdr;*.exr;*.psd;*.bmp;*.crw;*.cr2;*.nef;*.raf;*.orf;*.srf;"
     "*.SRF;*.sr2;*.SR2;*.arw;*.ARW;*.mos;*.MOS;*.pef;*.raw;*.mrw;*.dcr;*.kdc;*.dng",
     "*.jpg;*.jpe;*.jpeg;*.tif;*.tiff;*.psd;*.crw;*.cr2;*.nef;*.raf;*.orf;*.srf;*.sr2;*.arw;*.pef;"
     "*.mos;*.raw;*.mrw;*.dcr;*.kdc;*.dng"},
    {"JPEG  <JPG>", "*.jpg;*.jpe;*.jpeg", "*.jpg;*.jpe;*.jpeg"},
    {"TIFF  <TIF>", "*.tif;*.tiff", "*.tif;*.tiff"},
    {"Radiance RGBE <HDR>", "*.hdr", nullptr},
    {"OpenEXR <EXR>", "*.exr", nullptr},
    {"PSD  <PSD>", "*.psd", nullptr},
    {"Windows Bitmap  <BMP>", "*.bmp", nullptr},
    {"Canon RAWs <CRW, CR2>", "*.crw;*.cr2", "*.crw;*.cr2"},
    {"Nikon RAWs  <NEF>", "*.nef", "*.nef"},
    {"Fuji RAWs  <TIF>", "*.raf", "*.raf"},
    {"Olympus RAWs  <ORF>", "*.orf", "*.orf"},
    {"Sony RAWs  <SRF, SR2, ARW>", "*.srf;*.sr2;*.arw", "*.srf;*.sr2;*.arw"},
    {"Pentax RAWs  <PEF>", "*.pef", "*.pef"},
    {"Minolta RAWs  <TIF>", "*.mrw", "*.mrw"},
    {"Kodak RAWs <DCR, KDC>", "*.dcr;*.kdc", "*.dcr;*.kdc"},
    {"Leaf RAWs <MOS>", "*.mos;", "*.mos;"},
    {"Digital Negative  <DNG>", "*.dng", "*.dng"},
}};

// Length of the thumbnail's longer side; the shorter side is scaled to keep the picture's
// proportions.
constexpr int32_t kThumbnailSide = 120;

}  // namespace

QStringList Class3::filters(int32_t dlgType) {
    QStringList list;
    for (const FilterRow& row : kFilterRows) {
        const char* pattern = dlgType == 1 ? row.bracket : row.allFormats;
        if (!pattern) continue;
        // The platform takes blank-separated patterns; empty ones are dropped.
        const QStringList patterns = QString::fromLatin1(pattern).split(u';', Qt::SkipEmptyParts);
        // For example, the JPEG row becomes "JPEG  <JPG> (*.jpg *.jpe *.jpeg)", and the Leaf row's
        // "*.mos;" becomes "(*.mos)".
        list << QString::fromUtf8(row.label) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return list;
}

// Returns false when the dialog is cancelled or returns no path. In that case fileCount_ stays 0
// and files_ and curDir_ keep their earlier values.
bool Class3::ShowDlgOpen(QWidget* hWndPassed, int32_t dlgType) {
    frmPreview panel;
    vm::platform::FileDialogRequest request;
    request.filters = filters(dlgType);
    request.filterIndex = 1;
    request.multiSelect = true;
    // The last used folder wins over the last open folder. If both are empty, the dialog starts
    // wherever the platform puts it.
    if (!Module1::LastUsedFolder.isEmpty())
        request.folder = Module1::LastUsedFolder;
    else if (!Module1::LastOpenFolder.isEmpty())
        request.folder = Module1::LastOpenFolder;
    if (dlgType == 1) request.title = QStringLiteral("Unterschiedlich belichtete Bilder laden");
    request.panel = &panel;
    // The panel lives on this function's stack, so the preview callback is valid only while open()
    // runs.
    request.selectionChanged = [&panel](const QString& path) {
        const QFileInfo file(path);
        panel.PreviewSelection(file.fileName(), QDir::toNativeSeparators(file.path()));
    };
    fileCount_ = 0;
    const vm::platform::FileDialogResult chosen =
        vm::platform::FileDialogs::current().open(hWndPassed, request);
    if (!chosen.accepted || chosen.paths.isEmpty()) return false;

    files_.clear();
    // A single file keeps its full path and leaves curDir_ empty. Several files are stored
    // relative to the first file's folder. For example, C:\a\x.jpg and C:\a\b\y.jpg give curDir_
    // C:\a with the names x.jpg and b\y.jpg.
    if (chosen.paths.size() == 1) {
        files_ << chosen.paths.first();
        curDir_.clear();
        fileCount_ = 1;
    } else {
        curDir_ = QDir::toNativeSeparators(QFileInfo(chosen.paths.first()).absolutePath());
        // Names typed with a folder of their own keep it, relative to the first's.
        const QDir folder(curDir_);
        for (const QString& path : chosen.paths)
            files_ << QDir::toNativeSeparators(folder.relativeFilePath(QFileInfo(path).absoluteFilePath()));
        fileCount_ = int16_t(files_.size());
        QDir::setCurrent(curDir_);  // the bare names resolve against the dialog's folder
    }
    return true;
}

// Builds the panel: the thumbnail on the left, the check box and the size and depth labels in a
// grid on the right. The check box starts ticked only when the General/ShowPreview setting reads
// exactly "YES".
frmPreview::frmPreview() {
    setObjectName(QStringLiteral("frmPreview"));
    pctVignette = new QLabel(this);
    pctVignette->setObjectName(QStringLiteral("pctVignette"));
    pctVignette->setFixedSize(121, 121);
    Frame1 = new QWidget(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto label = [this](QLabel*& target, const char* name, const QString& text) {
        target = new QLabel(text, Frame1);
        target->setObjectName(QLatin1String(name));
        target->setFont(QFont(QStringLiteral("Verdana")));
    };
    chkShowPreview = new QCheckBox(QStringLiteral("Vorschau zeigen"), Frame1);
    chkShowPreview->setObjectName(QStringLiteral("chkShowPreview"));
    label(lblRes, "lblRes", QStringLiteral("Größe:"));
    label(lblValWidth, "lblValWidth", QString());
    label(lblX, "lblX", QStringLiteral("X"));
    label(lblValHeight, "lblValHeight", QString());
    label(lblD, "lblD", QStringLiteral("Farbtiefe:"));
    label(lblValDepth, "lblValDepth", QString());
    // The "X" between width and height stays hidden until a file's size has been shown.
    lblX->setVisible(false);
    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(chkShowPreview, 0, 0, 1, 4);
    grid->addWidget(lblRes, 1, 0);
    grid->addWidget(lblValWidth, 1, 1);
    grid->addWidget(lblX, 1, 2);
    grid->addWidget(lblValHeight, 1, 3);
    grid->addWidget(lblD, 2, 0);
    grid->addWidget(lblValDepth, 2, 1, 1, 3);
    auto* row = new QHBoxLayout(this);
    row->addWidget(pctVignette);
    row->addWidget(Frame1, 1);
    chkShowPreview->setChecked(
        RegistrySetting::ReadRegString(QStringLiteral("General"), QStringLiteral("ShowPreview")) ==
        QLatin1String("YES"));
}

void frmPreview::clearThumbnail() {
    pctVignette->clear();
    pctVignette->repaint();
}

// Any file that is missing, is a folder, is unrecognised or fails to read returns early. The
// labels then keep whatever they showed before.
void frmPreview::PreviewSelection(const QString& fileName, const QString& folder) {
    try {
        QString path = folder;
        if (!path.endsWith(Module2::kPathSeparator)) path += Module2::kPathSeparator;
        path += fileName;
        const QFileInfo file(path);
        if (!file.exists() || file.isDir()) return;

        std::array<int32_t, VM_INFO_SLOTS> info{};
        std::array<float, 13> options{};
        ImageFileLibraries& files = ImageFileLibraries::current();
        const QByteArray local = path.toLocal8Bit();
        int32_t rawResult = 0;
        // When the classifier calls this reader, the raw read's result is kept in rawResult. The
        // TIFF-as-raw case then uses it instead of reading the file a second time.
        int16_t code = Module2::ClassifyImageFile(path, Module1::TifAsRawFlag, [&](const QString& p) {
            rawResult = files.get_raw_info(p, options.data(), info.data());
            return info[VM_INFO_RAW_MARKER];
        });
        // drawn marks the formats that get a thumbnail. Radiance, OpenEXR, BMP and TIFF-as-raw
        // files show only their size and depth.
        int32_t result = -1, channels = 3, bits = 0;
        bool drawn = false;
        switch (code) {
            case Module2::kNotRecognised:
                return;
            case Module2::kTiff:
                result = files.infotif(path, info.data());
                // The channel count is taken from the low 16 bits of info[2].
                channels = info[2] & 0xFFFF;
                bits = result;
                drawn = true;
                break;
            case Module2::kJpeg:
                result = files.infojpg(path, info.data());
                // A JPEG whose info call does not return 8 shows nothing at all.
                if (result != 8) return;
                channels = info[2] & 0xFFFF;
                bits = 8;
                drawn = true;
                break;
            case Module2::kPsd:
                result = psd_dim(local.constData(), info.data());
                bits = result;
                drawn = true;
                break;
            case Module2::kBmp:
                result = vmbmp_dim(local.constData(), info.data());
                channels = info[2] & 0xFFFF;
                bits = result;
                break;
            case Module2::kRadiance: {
                float primaries[13] = {};
                result = rgbe_dim(local.constData(), primaries, info.data());
                bits = 32;
                break;
            }
            case Module2::kOpenExr:
                result = files.vmexr_dim(path, info.data());
                bits = 32;
                break;
            case Module2::kTiffAsRaw:
                result = rawResult;
                bits = 16;
                break;
            default:
                result = files.get_raw_info(path, options.data(), info.data());
                bits = 16;
                // Among the other codes, which all read 16 bits through the raw library, only
                // codes below 20 get a thumbnail.
                drawn = code < 20;
                break;
        }
        if (result < 0) return;
        // Height is shown as an absolute value, so a negative info[1] still appears as a positive
        // number.
        const int32_t width = info[0], height = std::abs(info[1]);
        lblX->setVisible(true);
        lblValWidth->setText(QString::number(width));
        lblValHeight->setText(QString::number(height));
        // Depth is shown as channels times bits. For example, a 3-channel 16-bit file reads
        // "48-Bit" and a Radiance file reads "96-Bit".
        lblValDepth->setText(QString::number(channels * bits) + QStringLiteral("-Bit"));
        // Float TIFFs get no thumbnail, like the other HDR files.
        if (!drawn || bits == 32) {
            clearThumbnail();
            return;
        }
        if (!chkShowPreview->isChecked()) return;
        clearThumbnail();
        drawThumbnail(path, code, width, height, channels, bits, info.data());
    } catch (const std::exception&) {
        // The preview never reports anything; the panel keeps what it showed.
    }
}

// Scales the longer side to 120. For example, 3000 x 2000 gives tw 120 and th RoundEven(2000 * 120
// / 3000) = 80. Four channels are drawn as three; any other count besides 1 or 3 draws nothing.
void frmPreview::drawThumbnail(const QString& path, int16_t code, int32_t width, int32_t height,
                               int32_t channels, int32_t bits, const int32_t* info) {
    if (width <= 0 || height <= 0) return;
    int32_t tw = kThumbnailSide, th = kThumbnailSide;
    if (width > height)
        th = std::max(1, Module2::RoundEven(double(height) * kThumbnailSide / width));
    else
        tw = std::max(1, Module2::RoundEven(double(width) * kThumbnailSide / height));
    const int32_t c = channels == 4 ? 3 : channels;
    if (c != 1 && c != 3) return;
    // The thumbnail uses padded rows of M bytes and starts zero-filled, so a reader that fails
    // leaves it black.
    const int32_t M = Module2::PaddedStride(c, tw);
    std::vector<uint8_t> thumbnail(size_t(M) * size_t(th), 0);
    ImageFileLibraries& files = ImageFileLibraries::current();
    // Raw files are converted straight to thumbnail size, with the source and target sizes passed
    // in record. Other formats are read whole into source and then shrunk by zoom2 with the factor
    // width / tw.
    if (code >= Module2::kRawFirst) {
        std::array<int32_t, VM_INFO_SLOTS> record{};
        record[0] = width;
        record[1] = height;
        record[2] = tw;
        record[3] = th;
        files.raw_convert(path, 2, 1, 0, record.data(), thumbnail.data());
    } else {
        const int32_t m = Module2::PaddedStride(channels, width);
        // The source buffer holds bits/8 bytes per sample, padded rows of m, plus one spare byte.
        std::vector<uint8_t> source(size_t(bits / 8) * size_t(m) * size_t(height) + 1, 0);
        if (code == Module2::kTiff)
            files.VMreadtif4dib(path, 0, width, height, m, c, bits, source.data());
        else if (code == Module2::kJpeg)
            files.VMreadjpg4dib(path, m, source.data(), width, height, c);
        else
            VMreadpsd(0, path.toLocal8Bit().constData(), bits, width, height, m, info[2] & 0xFFFF, info[3],
                      source.data());
        zoom2(float(double(width) / tw), width, height, m, tw, th, M, c, bits, source.data(),
              thumbnail.data());
    }
    // QImage only wraps the vector's memory, so copy() makes the pixmap independent of thumbnail,
    // which is freed when the function returns. The rows are read as blue-green-red.
    const QImage image(thumbnail.data(), tw, th, M,
                       c == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    // The label takes the thumbnail's exact size in place of the 121 x 121 set by the constructor.
    pctVignette->setFixedSize(tw, th);
    pctVignette->setPixmap(QPixmap::fromImage(image.copy()));
    pctVignette->repaint();
}
