#include "Form1.h"

#include <QCloseEvent>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "Velumetric25Lib.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/large_buffers.h"
#include "frame/notice_boxes.h"
#include "image_file_libraries.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"
#include "vm_memory_limits.h"

namespace {
// Images whose buffer would pass this many bytes are refused as unreadable.
constexpr int64_t kLargestBuffer = int64_t{1} << 34;

using Unreadable::Reason;

// Samples in a window's row, padded to a multiple of four; in 64 bits, as a
// forged width may claim more than a window's row can hold.
int64_t paddedRowSamples(int32_t largeur, int16_t samples) {
    return 4 * int64_t(std::ceil(double(samples) * largeur / 4.0));
}

// Why no image window can hold this geometry; nothing when one can.
std::optional<Reason> geometryRefusal(int32_t largeur, int32_t hauteur, int16_t samples, int16_t bits) {
    if (largeur <= 0 || hauteur <= 0) return Reason::BadSize;
    if ((samples != 1 && samples != 3) || (bits != 8 && bits != 16)) return Reason::Unsupported;
    const int64_t stride = paddedRowSamples(largeur, samples);
    if (stride > std::numeric_limits<int32_t>::max() || stride * hauteur * (bits / 8) > kLargestBuffer)
        return Reason::TooLarge;
    // A forged header must not have the window allocate what the machine lacks.
    if (!vm::fitsInMemory(stride, hauteur, bits / 8)) return Reason::TooLarge;
    return std::nullopt;
}

// The PSD reader answers a 16-bit PackBits image, which it cannot read, with
// its memory code.
Reason psdReadFailure(int32_t code) {
    return code == VM_ERR_MEMORY ? Reason::Unsupported : Unreadable::ReasonOf(code);
}

}  // namespace

double Form1::ImageBytes(int32_t largeur, int32_t hauteur, int16_t samples, int16_t bits) {
    return double(paddedRowSamples(largeur, samples)) * hauteur * (bits / 8);
}

QList<Form1*> Form1::openWindows() {
    QList<Form1*> windows;
    for (QWidget* form : vm::platform::FormRegistry::instance().forms())
        if (vm::platform::formName(form) == QLatin1String("Form1"))
            if (auto* w = qobject_cast<Form1*>(form)) windows << w;
    return windows;
}

Form1::Form1(QWidget* parent) : ImageWindow(QStringLiteral("Form1"), parent) {
    DejaSauve = false;
    isResult = 0;
    hasSelection = false;
    setWindowTitle(QStringLiteral("Einlesen ..."));
}

std::optional<Reason> Form1::describe(int32_t largeur, int32_t hauteur, int16_t samples, int16_t bits) {
    if (const auto refused = geometryRefusal(largeur, hauteur, samples, bits)) return refused;
    bps = bits;
    spp = samples;
    iMax = largeur;
    jMax = hauteur;
    wImage = iMax;
    hImage = jMax;
    rowStride = Module2::PaddedStride(spp, iMax);
    return std::nullopt;
}

// A file that cannot be read leaves no image: the caller gives the window up.
void Form1::openFailed(const QString& chemin, Reason reason) {
    SrcImage.clear();
    isResult = -1;
    informationBox(this, Unreadable::Refusal(chemin, reason));
}

void Form1::importPixels(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t samples,
                         int16_t bits, const std::function<int32_t(uint8_t* buffer)>& read,
                         Reason (*reasonOf)(int32_t)) {
    if (const auto refused = describe(largeur, hauteur, samples, bits)) {
        openFailed(chemin, *refused);
    } else {
        std::vector<uint8_t> buffer(size_t(bps / 8) * size_t(rowStride) * size_t(jMax), 0);
        if (const int32_t r = read(buffer.data()); r < 0) {
            openFailed(chemin, reasonOf(r));
        } else {
            SrcImage = std::move(buffer);
            DejaSauve = true;  // an opened file counts as saved
        }
    }
    InitDisplay();
}

void Form1::ImportFromJpeg(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t sppImage) {
    importPixels(chemin, largeur, hauteur, sppImage, 8, [&](uint8_t* buffer) {
        return ImageFileLibraries::current().VMreadjpg4dib(chemin, rowStride, buffer, iMax, jMax, spp);
    });
}

std::vector<Form1::ReadAhead> Form1::ReadJpegsAhead(const QStringList& paths) {
    std::vector<ReadAhead> ahead;
    ImageFileLibraries& files = ImageFileLibraries::current();
    double planned = 0;
    for (const QString& path : paths) {
        // Only the JPEG class is wanted: no file needs the RAW probe here.
        if (Module2::ClassifyImageFile(path, 0, [](const QString&) { return 0; }) != Module2::kJpeg) continue;
        int32_t info[VM_INFO_SLOTS] = {};
        if (files.infojpg(path, info) < 0) continue;
        ReadAhead a;
        a.path = path;
        a.width = info[VM_INFO_WIDTH];
        a.height = info[VM_INFO_HEIGHT];
        a.spp = int16_t(info[VM_INFO_CHANNELS] & 0xFFFF);
        if (geometryRefusal(a.width, a.height, a.spp, 8)) continue;
        // What is read ahead leaves the user interface its room too.
        const double bytes = ImageBytes(a.width, a.height, a.spp, 8);
        if (!leavesRoomForInterface(planned + bytes)) continue;
        planned += bytes;
        ahead.push_back(std::move(a));
    }
    if (ahead.empty()) return ahead;
    std::vector<char> read(ahead.size(), 0);
    const std::atomic<bool> never{false};
    vm::platform::runStepsBesideUi(
        int32_t(ahead.size()),
        [&](int32_t step, int32_t) {
            ReadAhead& a = ahead[size_t(step)];
            const int32_t stride = Module2::PaddedStride(a.spp, a.width);
            // Padding stays zero, as in a window that reads its own file.
            vm::sizeImageBuffer(a.pixels, size_t(stride) * size_t(a.height));
            ImageFileLibraries& reader = ImageFileLibraries::current();
            read[size_t(step)] =
                reader.VMreadjpg4dib(a.path, stride, a.pixels.data(), a.width, a.height, a.spp) >= 0;
        },
        never, {});
    std::vector<ReadAhead> kept;
    for (size_t i = 0; i < ahead.size(); ++i)
        if (read[i]) kept.push_back(std::move(ahead[i]));
    return kept;
}

bool Form1::ImportReadAhead(std::vector<ReadAhead>& ahead, const QString& chemin, int32_t largeur,
                            int32_t hauteur, int16_t sppImage) {
    const auto it = std::find_if(ahead.begin(), ahead.end(), [&](const ReadAhead& a) {
        return a.path == chemin && a.width == largeur && a.height == hauteur && a.spp == sppImage;
    });
    if (it == ahead.end() || describe(largeur, hauteur, sppImage, 8) ||
        it->pixels.size() != size_t(rowStride) * size_t(jMax))
        return false;
    SrcImage = std::move(it->pixels);
    DejaSauve = true;
    ahead.erase(it);
    InitDisplay();
    return true;
}

void Form1::ImportFromTiff(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t sppImage,
                           int16_t bpsImage) {
    // A fourth channel (alpha) is dropped by the reader.
    importPixels(chemin, largeur, hauteur, sppImage == 4 ? 3 : sppImage, bpsImage, [&](uint8_t* buffer) {
        return ImageFileLibraries::current().VMreadtif4dib(chemin, 0, iMax, jMax, rowStride, spp, bps,
                                                           buffer);
    });
}

void Form1::ImportFromPSD(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t nChannels,
                          int16_t bpsImage, int32_t dataOffset) {
    importPixels(
        chemin, largeur, hauteur, 3, bpsImage,
        [&](uint8_t* buffer) {
            return VMreadpsd(0, chemin.toLocal8Bit().constData(), bps, iMax, jMax, rowStride, nChannels,
                             dataOffset, buffer);
        },
        psdReadFailure);
}

void Form1::ImportFromBMP(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t sppImage,
                          int16_t bpsImage) {
    std::optional<Reason> failure = describe(largeur, hauteur, sppImage, bpsImage);
    if (!failure && bps != 8) failure = Reason::Unsupported;
    if (!failure) failure = readBmp(chemin);
    if (failure) {
        SrcImage.clear();
        isResult = -1;
        informationBox(this, Unreadable::Explained(Unreadable::kCannotOpen, chemin, *failure));
    } else {
        DejaSauve = true;
    }
    wImage = iMax;
    hImage = jMax;
    InitDisplay();
}

// The bitmap through the platform's reader, as top-down rows of blue, green,
// red or of grey. An 8-bit bitmap's colour table is applied: its pixels
// become the grey values of their table entries.
std::optional<Reason> Form1::readBmp(const QString& chemin) {
    QImageReader reader(chemin, "bmp");
    QImage image;
    if (!reader.read(&image)) {
        switch (reader.error()) {
            case QImageReader::FileNotFoundError:
            case QImageReader::DeviceError:
                return Reason::CannotRead;
            case QImageReader::UnsupportedFormatError:
                return Reason::Unsupported;
            default:
                return Reason::Damaged;
        }
    }
    if (image.size() != QSize(iMax, jMax)) return Reason::Damaged;
    std::vector<uint8_t> buffer(size_t(rowStride) * size_t(jMax), 0);
    if (spp == 1 && image.format() == QImage::Format_Indexed8) {
        // Each colour-table entry once, as its grey value (a grey table maps i to i).
        uint8_t grey[256] = {};
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i) grey[i] = uint8_t(qGray(table[i]));
        for (int32_t y = 0; y < jMax; ++y) {
            const uchar* from = image.constScanLine(y);
            uint8_t* to = buffer.data() + size_t(y) * size_t(rowStride);
            for (int32_t x = 0; x < iMax; ++x) to[x] = grey[from[x]];
        }
    } else {
        image = image.convertToFormat(spp == 3 ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
        if (image.isNull()) return Reason::TooLarge;  // the converted copy could not be had
        const size_t rowBytes = size_t(spp) * size_t(iMax);
        for (int32_t y = 0; y < jMax; ++y)
            std::memcpy(buffer.data() + size_t(y) * size_t(rowStride), image.constScanLine(y), rowBytes);
    }
    SrcImage = std::move(buffer);
    return std::nullopt;
}

void Form1::InitDisplay() {
    createDisplayObjects();
    Picture1->resize(Module2::FitBox());
}

void Form1::Form_Deactivate() {
    if (!cropFrame) return;
    cropFrame->EffaceRect(Picture1);
    hasSelection = false;
}

void Form1::Form_Activate() {
    if (cropFrame) cropFrame->CropInitialize();
    hasSelection = false;
}

// The undo copy belongs to the geometry before the crop: undoing onto the
// cropped size would pair old pixels with new sizes, so the copy goes.
bool Form1::cropKeptCopies(int32_t, int32_t, float) {
    if (PrevSrcImage.empty()) return true;
    PrevSrcImage.clear();
    isResult = 0;
    return true;
}

void Form1::releaseImage() {
    ImageWindow::releaseImage();
    std::vector<uint8_t>().swap(PrevSrcImage);
}

void Form1::closeEvent(QCloseEvent* event) {
    // A window handed over to a merge's copy stays until the copy ends.
    if (handedOver_ > 0 || !mayCloseAfterSaveQuestion()) {
        event->ignore();
        return;
    }
    releaseDisplayObjects();
    releaseImage();
    event->accept();
    unloaded();
}
