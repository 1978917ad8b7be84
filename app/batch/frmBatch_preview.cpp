// frmBatch: the size labels and the thumbnail of the file pressed in the
// file list.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <array>
#include <memory>
#include <vector>

#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "batch_names.h"
#include "frame/helpers.h"
#include "frame/program_settings.h"
#include "frmBatch.h"
#include "hdr/bracket_files.h"
#include "platform/background_jobs.h"
#include "vmexr.h"
#include "vmtf.h"

namespace {

// Both sides of the thumbnail are scaled so the longer one is 120 pixels.
constexpr int kThumbnail = 120;  // pixels of the longer side

// The thumbnail of tw x th pixels from the file's full-size pixels (a raw
// file's own reduced rendering); false when the file cannot be read.
bool decodeThumbnail(const QByteArray& path, int16_t code, std::array<int32_t, VM_INFO_SLOTS> info,
                     int32_t width, int32_t height, int32_t bits, int32_t channels, int tw, int th,
                     int32_t thumbStride, int shownChannels, uint8_t* thumb) {
    // info is a copy, so the raw preview size written here does not reach the caller; raw codes
    // let raw_convert render straight at tw x th into the thumbnail.
    if (code >= Module2::kRawFirst) {
        info[0] = width;
        info[1] = height;
        info[VM_RAW_PREVIEW_WIDTH] = tw;
        info[VM_RAW_PREVIEW_HEIGHT] = th;
        if (raw_convert(path.constData(), VM_RAW_PREVIEW, 1, 0, info.data(), thumb) < 0) return false;
    } else {
        // Other files are read at full size into a padded buffer of bits/8 bytes per sample, which
        // zoom2 then reduces by the factor width / tw.
        const int32_t stride = Module2::PaddedStride(channels, width);
        // Left uncleared: the reader fills it whole.
        const std::unique_ptr<uint8_t[]> source(new uint8_t[size_t(bits / 8) * stride * height]);
        int32_t read = -1;
        // A four-channel TIFF is read as three channels.
        if (code == Module2::kTiff)
            read = VMreadtif4dib(path.constData(), 0, width, height, stride, channels == 4 ? 3 : channels,
                                 bits, source.get());
        else if (code == Module2::kJpeg)
            read = VMreadjpg4dib(path.constData(), stride, source.get(), width, height, channels);
        else
            read = VMreadpsd(0, path.constData(), bits, width, height, stride,
                             info[VM_INFO_CHANNELS] & 0xFFFF, info[VM_INFO_OFFSET_OR_BITS], source.get());
        // A failed read leaves the thumbnail unfilled and reports false.
        if (read < 0) return false;
        zoom2(float(width) / float(tw), width, height, stride, tw, th, thumbStride, shownChannels, bits,
              source.get(), thumb);
    }
    return true;
}

}  // namespace

// Shows the dimensions and bit depth of the pressed file and, for some codes, a thumbnail decoded
// on a background job; each call returns early, leaving the labels as they were, when the file is
// not recognised or cannot be read.
void frmBatch::ShowFilePreview(const QString& fileName, const QString& folder) {
    const QString path = vm::batch::inFolder(folder, fileName);
    const QByteArray p = vm::hdr::nativePath(path);
    std::array<int32_t, VM_INFO_SLOTS> info{};
    std::array<float, 13> options{};
    // The classifier can ask for the raw probe, which fills info through get_raw_info and answers
    // with its raw marker.
    int16_t code = Module2::ClassifyImageFile(path, Module1::TifAsRawFlag, [&](const QString&) {
        get_raw_info(p.constData(), options.data(), info.data());
        return info[VM_INFO_RAW_MARKER];
    });
    // channels stays 3 for formats whose probe does not report a channel count.
    int32_t r = -1, bits = 0, channels = 3;
    switch (code) {
        case Module2::kTiff:
            info.fill(0);
            r = infotif(p.constData(), 0, info.data());
            bits = r;
            channels = info[VM_INFO_CHANNELS];
            break;
        case Module2::kJpeg:
            r = infojpg(p.constData(), info.data());
            // Only 8-bit JPEG files are shown; any other result leaves the labels as they were.
            if (r != 8) return;
            bits = 8;
            channels = info[VM_INFO_CHANNELS];
            break;
        case Module2::kPsd:
            r = psd_dim(p.constData(), info.data());
            bits = r;
            break;
        case Module2::kRadiance:
            r = rgbe_dim(p.constData(), options.data(), info.data());
            bits = 32;
            break;
        case Module2::kOpenExr:
            r = vmexr_dim(p.constData(), info.data());
            bits = 32;
            break;
        case Module2::kNotRecognised:
            return;
        default:
            // Unknown codes below the raw range show nothing; a TIFF handled as raw is given 16
            // bits without a second probe.
            if (code < Module2::kRawFirst) return;
            if (code != Module2::kTiffAsRaw)
                r = get_raw_info(p.constData(), options.data(), info.data());
            else
                r = 16;
            bits = 16;
            break;
    }
    if (r < 0) return;
    const int32_t width = info[VM_INFO_WIDTH], height = info[VM_INFO_HEIGHT];
    lblX->setVisible(true);
    lblValWidth->setText(QString::number(width));
    lblValHeight->setText(QString::number(height));
    // Depth is channels times bits: three channels of 16 bits show "48-Bit".
    lblValDepth->setText(QString::number((channels == 4 ? 4 : channels) * bits) + QStringLiteral("-Bit"));
    // Codes 4 to 9 and codes above 19 show their sizes but never a thumbnail, so any earlier
    // picture is cleared.
    if ((code >= 4 && code <= 9) || code > 19) {
        pctVignette->clear();
        return;
    }
    // With the preview box unchecked, the picture from before is left in place.
    if (!chkShowPreview->isChecked()) return;
    pctVignette->clear();
    if (width <= 0 || height <= 0) return;

    const int shownChannels = channels >= 3 ? 3 : 1;
    // The longer side gets 120 pixels and the other is scaled and rounded even: 4000 x 3000 gives
    // 120 x 90, 3000 x 4000 gives 90 x 120, and a square gives 120 x 120.
    const int tw = height < width ? kThumbnail : Module2::RoundEven(double(width) * kThumbnail / height);
    const int th = height < width ? Module2::RoundEven(double(height) * kThumbnail / width) : kThumbnail;
    const int32_t thumbStride = Module2::PaddedStride(shownChannels, tw);
    std::vector<uint8_t> thumb(size_t(thumbStride) * th);
    // A camera-size file takes a moment to decode: it is decoded beside the
    // window, which keeps repainting. A click on another file meanwhile shows
    // that file, and this older thumbnail is dropped.
    const int32_t request = ++previewRequest_;
    bool decoded = false;
    // previewsDecoding_ counts decodes in flight and is decremented on both the normal and the
    // exception path.
    ++previewsDecoding_;
    try {
        vm::platform::runBesideUi([&] {
            decoded = decodeThumbnail(p, code, info, width, height, bits, channels, tw, th, thumbStride,
                                      shownChannels, thumb.data());
        });
    } catch (...) {
        --previewsDecoding_;
        throw;
    }
    --previewsDecoding_;
    // A newer request made during the decode raises previewRequest_, so this result is dropped.
    if (!decoded || request != previewRequest_) return;
    // Three shown channels are taken as BGR bytes, one channel as grayscale.
    QImage image(thumb.data(), tw, th, thumbStride,
                 shownChannels == 3 ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
    const QImage shown = image.copy();  // the buffer goes out of scope
    pctVignette->resize(tw, th);
    pctVignette->setPixmap(QPixmap::fromImage(shown));
}
