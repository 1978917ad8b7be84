/*
 * Gathers the open image windows into one source set and turns it into blending input.
 * CollectBlendSources walks the windows, takes the first one's description and counts size, depth
 * and channel mismatches against it; publishDescription copies that description into a document.
 * BuildBlendStack holds the sources and packs their common top-left area, band by band, into one
 * buffer of count consecutive images. Before each band it rechecks the source on the UI thread.
 * The rest are the shared notice boxes, size helpers, the time estimate, and wrappers for
 * alignment and result sharpening.
 */
#include "blend_sources.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/handed_over.h"
#include "frame/helpers.h"
#include "frame/large_buffers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "platform/background_jobs.h"
#include "platform/row_bands.h"

namespace vm::blend {

namespace {

constexpr int64_t kReferencePixelsPerSecond = 414720;  // the reference machine of the estimate
constexpr float kResultSharpening = 0.075f;

}  // namespace

// listLimit caps only the listed names; every open window still joins windows and the count. Width
// and height end as the smallest among all sources, and each differing dimension counts one size
// mismatch. Example: 6000x4000 then 5000x4000 gives width 5000 and sizeMismatches 1.
BlendSourceSet CollectBlendSources(int listLimit) {
    BlendSourceSet set;
    for (Form1* w : Form1::openWindows()) {
        if (set.sourceCount < listLimit) set.listText += Module2::CaptionBase(w->windowTitle()) + kCrLf;
        if (set.sourceCount == 0) {
            set.width = w->iMax;
            set.height = w->jMax;
            set.spp = w->spp;
            set.bps = w->bps;
            set.xRes = w->xRes;
            set.yRes = w->yRes;
            set.iccLength = w->iccLength;
            set.iccProfile = w->iccProfile;
            set.exif = w->exif;
        } else {
            if (w->iMax != set.width) {
                set.width = std::min(set.width, w->iMax);
                ++set.sizeMismatches;
            }
            if (w->jMax != set.height) {
                set.height = std::min(set.height, w->jMax);
                ++set.sizeMismatches;
            }
            // Depth and channels are compared with the first source only.
            if (w->bps != set.bps) ++set.depthMismatches;
            if (w->spp != set.spp) ++set.sampleMismatches;
            // Only the lengths of the profiles are compared.
            if (w->iccLength != set.iccLength) set.iccLength = 0;
            std::array<int32_t, 40> other = w->exif;
            constant_exif(set.exif.data(), other.data());
        }
        set.windows << w;
        ++set.sourceCount;
    }
    return set;
}

void publishDescription(const BlendSourceSet& set, ImageDocument& doc) {
    doc.iccLength = set.iccLength;
    doc.iccProfile = set.iccProfile;
    doc.exif = set.exif;
    doc.wImage = set.width;
    doc.hImage = set.height;
    doc.iMax = set.width;
    doc.jMax = set.height;
    doc.spp = set.spp;
    doc.bps = set.bps;
    doc.xRes = set.xRes;
    doc.yRes = set.yRes;
    // The published stride is the padded one for the common width, not a source's own stride.
    doc.rowStride = Module2::PaddedStride(set.spp, set.width);
}

void showDepthMessage(QWidget* owner) {
    informationBox(owner,
                   QStringLiteral("Alle Quellbilder sollten die selbe Farbtiefe aufweisen.") + kCrLf + kCrLf +
                       QStringLiteral("Bitte achten Sie darauf, dass entweder alle Bilder über 8 bit pro "
                                      "Farbkanal oder ") +
                       kCrLf + QStringLiteral("alle Bilder über 16 bit pro Farbkanal verfügen."));
}

void showSampleMessage(QWidget* owner) {
    informationBox(owner,
                   QStringLiteral("Alle Quellbilder sollten die selbe Anzahl Farbkanäle aufweisen.") + kCrLf +
                       kCrLf +
                       QStringLiteral("Bitte achten Sie darauf, dass entweder alle Bilder farbig oder alle "
                                      "Bilder Graustufenbilder sind."));
}

void showOneImageMessage(QWidget* owner, bool numeral) {
    const QString text = QStringLiteral("An Exposure Blend combination requires more than ") +
                         (numeral ? QStringLiteral("1 image") : QStringLiteral("one image")) + kCrLf +
                         QStringLiteral("to produce relevant results.") + kCrLf + kCrLf +
                         QStringLiteral("Please open another image. ") + kCrLf + kCrLf;
    vm::platform::messageBox(text, QStringLiteral("Information"), vm::platform::MsgIcon::None,
                             vm::platform::MsgButtons::Ok, owner);
}

void showSourceClosedMessage(QWidget* owner) {
    informationBox(owner, QStringLiteral("Ein Quellbild wurde inzwischen geschlossen oder verändert.") +
                              kCrLf + kCrLf + QStringLiteral("Bitte starten Sie die Kombination erneut."));
}

void showMemoryMessage(QWidget* owner) {
    errorBox(owner, QStringLiteral("Insufficient memory - Exposure Blend could not proceed"), kErrorTitle);
}

void showAlignFailedMessage(QWidget* owner) {
    informationBox(owner, QStringLiteral("Die Bilder konnten nicht ausgerichtet werden.") + kCrLf +
                              QStringLiteral("Sie werden ohne Ausrichtung verrechnet."));
}

size_t packedImageBytes(int32_t width, int32_t height, int16_t spp, int16_t bits) {
    // Negative sizes count as zero, and fewer than 8 bits give zero bytes per sample, so such
    // input yields 0. Example: 6000x4000 with spp 3 at 16 bits gives 144000000 bytes.
    return size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * size_t(std::max<int16_t>(spp, 0)) *
           size_t(std::max(bits / 8, 0));
}

size_t ldrImageBytes(int32_t rowStride, int32_t height, int16_t bits) {
    // rowStride is counted in samples, so it is multiplied by the bytes per sample.
    return size_t(std::max(rowStride, 0)) * size_t(std::max(height, 0)) * size_t(std::max(bits / 8, 0));
}

namespace {

// A band is packed between two repaints of the windows: at camera size a
// few milliseconds on all cores.
constexpr int32_t kRowsPerBand = 256;
constexpr int32_t kRowsPerWorkerAtLeast = 64;  // fewer are not worth a thread

// The source still holds an image of the set's kind at least width x height.
bool stillUsable(const BlendSourceSet& set, const Form1* w, int32_t width, int32_t height) {
    // A null pointer fails. A window also fails when its channels or depth differ from the set, it
    // is smaller than the part to copy, its stride cannot hold a full row, or its buffer is too
    // short for all its rows.
    return w && w->spp == set.spp && w->bps == set.bps && w->iMax >= width && w->jMax >= height &&
           w->rowStride >= int64_t(w->spp) * w->iMax &&
           w->SrcImage.size() >= ldrImageBytes(w->rowStride, w->jMax, w->bps);
}

}  // namespace

StackBytes BuildBlendStack(const BlendSourceSet& set, int count, int32_t width, int32_t height,
                           bool eightBit) {
    // With eightBit, 16-bit sources are reduced to 8 bits; otherwise the set's depth is kept.
    const int16_t outBits = eightBit ? 8 : set.bps;
    const size_t imageBytes = packedImageBytes(width, height, set.spp, outBits);
    // Returns an empty stack when count is out of range or an image would be zero bytes.
    if (count <= 0 || count > set.windows.size() || imageBytes == 0) return {};
    bool usable = true;
    auto checkSources = [&](int first, int end) {
        for (int k = first; k < end && usable; ++k) usable = stillUsable(set, set.windows[k], width, height);
    };
    // The sources are handed over while they are copied: between two bands
    // the windows answer, and no command may change or close a source.
    HandedOver handedOver;
    // All count sources are checked and held together on the UI thread before any copying starts.
    vm::platform::onUiThread([&] {
        checkSources(0, count);
        if (!usable) return;
        QList<Form1*> sources;
        for (int k = 0; k < count; ++k) sources << set.windows[k].data();
        handedOver.hold(sources);
    });
    if (!usable) return {};
    StackBytes stack;
    allocateRunBuffer(stack, imageBytes * size_t(count));
    // Bytes in one packed output row: width * spp * bytes per output sample.
    const size_t rowBytes = imageBytes / size_t(height);
    for (int k = 0; k < count; ++k) {
        // Each image is copied in bands of 256 rows. Each band runs on the UI thread and first
        // rechecks only the source it copies.
        for (int32_t y0 = 0; y0 < height; y0 += kRowsPerBand) {
            vm::platform::onUiThread([&] {
                checkSources(k, k + 1);
                if (!usable) return;
                const Form1* w = set.windows[k];
                const int32_t rows = std::min(kRowsPerBand, height - y0);
                // The band's rows shared out among the worker threads. Each row is
                // packed from the source's own row stride, so sources of another
                // size contribute their top-left width x height part.
                vm::platform::onWorkerThreads(
                    rows / kRowsPerWorkerAtLeast + 1, [&](int32_t worker, int32_t workers) {
                        const int32_t first = y0 + rows * worker / workers,
                                      end = y0 + rows * (worker + 1) / workers;
                        const uint8_t* source =
                            w->SrcImage.data() + size_t(first) * size_t(w->rowStride) * size_t(w->bps / 8);
                        uint8_t* band = stack.data() + size_t(k) * imageBytes + size_t(first) * rowBytes;
                        if (outBits == w->bps)
                            loadrows(0, width, end - first, w->rowStride, w->spp, w->bps, source, band);
                        else
                            load16to8(0, width, end - first, w->rowStride, w->spp,
                                      reinterpret_cast<const uint16_t*>(source), band);
                    });
            });
            // A source that fails its recheck abandons the whole build, and the partly filled
            // stack is dropped.
            if (!usable) return {};
        }
    }
    return stack;
}

int64_t estimateSeconds(int64_t count, int64_t width, int64_t height) {
    // Integer division rounds down. Example: 3 sources of 6000x4000 give 72000000 / 414720 = 173
    // seconds.
    return count * width * height / kReferencePixelsPerSecond;
}

QString estimateCaption(int64_t seconds) {
    // Example: 173 seconds reads " 2  min.   53sek.".
    return QStringLiteral(" %1  min.   %2sek.").arg(seconds / 60).arg(seconds % 60);
}

bool alignStack(int count, int32_t& width, int32_t& height, int16_t spp, int16_t bits, StackBytes& stack) {
    std::array<int32_t, 3> size{};
    // align reports the common size in size[0] and size[1]. A negative return, or a size that is
    // zero or below or larger than the input, counts as a failure and leaves width and height
    // unchanged.
    if (align(count, width, height, spp, bits, size.data(), stack.data()) < 0 || size[0] <= 0 ||
        size[1] <= 0 || size[0] > width || size[1] > height)
        return false;
    width = size[0];
    height = size[1];
    return true;
}

bool sharpenResult(std::vector<uint8_t>& result, int32_t width, int32_t height, int32_t rowStride,
                   int16_t spp, int16_t bits, StackBytes* scratch) {
    // Sharpens only when the setting flag is 1, and only 8-bit images with more than one sample;
    // the return value says whether it sharpened.
    if (Module1::AddSharpeningFlag != 1 || bits != 8 || spp <= 1) return false;
    StackBytes own;
    uint8_t* copy = nullptr;
    // A scratch buffer at least as large as the result stands in for a private copy.
    if (scratch && scratch->size() >= result.size()) {
        copy = scratch->data();
    } else {
        own.resize(result.size());
        copy = own.data();
    }
    // In bands on the worker threads: first the whole copy, since a band
    // reads the rows beside its own.
    const size_t rowBytes = size_t(rowStride);
    vm::platform::forRowBands(height, [&](int32_t first, int32_t rows) {
        std::copy_n(result.data() + size_t(first) * rowBytes, size_t(rows) * rowBytes,
                    copy + size_t(first) * rowBytes);
    });
    // sharpen_rows reads the copy and writes the result, so each band sees its neighbouring rows
    // unchanged.
    vm::platform::forRowBands(height, [&](int32_t first, int32_t rows) {
        sharpen_rows(kResultSharpening, width, height, rowStride, spp, first, rows, copy, result.data());
    });
    return true;
}

int32_t PrecisionRadius(int32_t precision) {
    // Precision levels 1 to 5 map to fixed radii; any other level gives 0.
    switch (precision) {
        case 1:
            return 20;
        case 2:
            return 40;
        case 3:
            return 60;
        case 4:
            return 70;
        case 5:
            return 90;
        default:
            return 0;
    }
}

}  // namespace vm::blend
