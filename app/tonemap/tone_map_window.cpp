/*
 * Connects the tone-mapping dialog to image windows: toneMapInput lends a window's pixels by class
 * and depth, installToneMapResult moves a result in and marks the window tone-mapped, and
 * undoToneMap turns it back. Window kinds are told apart by casting to Form1, frmHDRI and
 * ResultWindow. Whether an undo copy exists is recorded in a dynamic Qt property on the window,
 * set on every install and cleared by the undo. The window's saved flag is parked in undoCopySaved
 * at install so the undo can hand it back.
 */
#include "tone_map_window.h"

#include <QMdiSubWindow>
#include <cmath>
#include <utility>

#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/result_window.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "platform/screen.h"

namespace vm::tonemap {

namespace {

// Set on a window when Tone Mapping kept the former pixels for its undo.
constexpr const char* kUndoCopyProperty = "vmToneMapUndoCopy";
constexpr int kFrameExtraWidthTwips = 380;
constexpr int kFrameExtraHeightTwips = 680;

// Form1 lends SrcImage, while frmHDRI and ResultWindow lend their ResImage; any other class gives
// null, which callers treat as a window that takes no result.
std::vector<uint8_t>* ldrPixels(QWidget* form) {
    if (auto* image = qobject_cast<Form1*>(form)) return &image->SrcImage;
    if (auto* hdr = qobject_cast<frmHDRI*>(form)) return &hdr->ResImage;
    if (auto* result = qobject_cast<ResultWindow*>(form)) return &result->ResImage;
    return nullptr;
}

// The window is shown and zoomed to 1.0 at its image size, then the MDI frame (or the widget
// itself when it has no QMdiSubWindow parent) is sized to the image plus a fixed allowance given
// in twips.
void redrawFitted(QWidget* form, ImageDocument& doc) {
    form->show();
    doc.ZoomImage(1.0f, doc.wImage, doc.hImage);
    using vm::platform::twipsToPixels;
    const QSize outer(doc.wImage + twipsToPixels(kFrameExtraWidthTwips),
                      doc.hImage + twipsToPixels(kFrameExtraHeightTwips));
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        frame->resize(outer);
    else
        form->resize(outer);
}

}  // namespace

ToneMapInput toneMapInput(QWidget* form) {
    ToneMapInput in;
    auto* doc = dynamic_cast<ImageDocument*>(form);
    if (!doc) return in;
    // The depth test comes before the class test, so an frmHDRI already rendered to 8 or 16 bits
    // lends its ResImage, not its pDecompData; docType 2 for 8 bits and 1 for 16 matches
    // kEightBitSource and kSixteenBitSource.
    if (doc->bps == 16 || doc->bps == 8) {
        std::vector<uint8_t>* pixels = ldrPixels(form);
        if (!pixels) return in;
        in.pixels = pixels->data();
        in.bytes = int64_t(pixels->size());
        in.spp = doc->spp;
        in.docType = doc->bps == 8 ? 2 : 1;  // DocTypeCode
        in.usable = true;
    } else if (auto* hdr = qobject_cast<frmHDRI*>(form); hdr && doc->bps == 32) {
        in.pixels = hdr->pDecompData.data();
        in.bytes = int64_t(hdr->pDecompData.size());
        in.pixMin = static_cast<int32_t>(std::nearbyint(hdr->pixMin));
        in.docType = 0;
        in.spp = 3;
        in.usable = true;
    }
    return in;
}

int64_t expectedResultBytes(const ImageDocument& doc, int32_t bits) {
    // bits / 8 is bytes per sample (16 gives 2), times jMax rows of the padded stride for the
    // window's spp and iMax.
    return int64_t(bits / 8) * doc.jMax * Module2::PaddedStride(doc.spp, doc.iMax);
}

bool installToneMapResult(QWidget* form, std::vector<uint8_t>&& result, int16_t bits, bool keepUndoCopy) {
    auto* doc = dynamic_cast<ImageDocument*>(form);
    if (!doc) return false;
    auto* image = qobject_cast<Form1*>(form);
    auto* hdr = qobject_cast<frmHDRI*>(form);
    if (doc->bps == 16 || doc->bps == 8) {
        if (image) {
            if (keepUndoCopy) image->PrevSrcImage = image->SrcImage;
            // Set to false as well as true, so a new result installed without a copy clears the
            // flag left by an earlier one.
            form->setProperty(kUndoCopyProperty, keepUndoCopy);
            image->SrcImage = std::move(result);
        } else if (std::vector<uint8_t>* pixels = ldrPixels(form)) {
            *pixels = std::move(result);
        } else {
            return false;
        }
    } else if (hdr && doc->bps == 32) {
        // The replaced rendering is kept for the next result of this size.
        vm::keepImageBuffer(std::exchange(hdr->ResImage, std::move(result)));
        // Released only now that the result is in: a cancelled dialog leaves the image whole.
        if (!keepUndoCopy) std::vector<uint8_t>().swap(hdr->pDecompData);
        form->setProperty(kUndoCopyProperty, keepUndoCopy);
    } else {
        return false;
    }
    // Read before DejaSauve is cleared; undoToneMap puts it back so an undone window is saved or
    // unsaved as before.
    doc->undoCopySaved = doc->DejaSauve;
    doc->isResult = DocumentKind::kToneMapped;
    // From here the window has the result's depth, so tone-mapping it again goes through the
    // 8/16-bit branch of toneMapInput.
    doc->bps = bits;
    doc->DejaSauve = false;
    form->setWindowTitle(Module2::CaptionBase(form->windowTitle()) + kToneMappedSuffix);
    redrawFitted(form, *doc);
    return true;
}

bool holdsUndoCopy(const QWidget* form) {
    return form && form->property(kUndoCopyProperty).toBool();
}

UndoOutcome undoToneMap(QWidget* form) {
    auto* doc = dynamic_cast<ImageDocument*>(form);
    // The checks run in this order, so a window that is not tone-mapped reports NotToneMapped even
    // when it has no copy.
    if (!doc || doc->isResult != DocumentKind::kToneMapped) return UndoOutcome::NotToneMapped;
    auto* image = qobject_cast<Form1*>(form);
    auto* hdr = qobject_cast<frmHDRI*>(form);
    if (!image && !hdr) return UndoOutcome::NotAnInputImage;
    if (!holdsUndoCopy(form)) return UndoOutcome::NoCopyKept;
    if (hdr) {
        if (!hdr->ScreenRepRGBE(hdr->exposureLevel)) return UndoOutcome::Restored;  // the window reported it
        hdr->InitFormHDRI();
    } else {
        image->SrcImage = image->PrevSrcImage;
        doc->bps = 16;
    }
    doc->isResult = 0;
    form->setProperty(kUndoCopyProperty, false);
    // Later steps (a resize, a crop) put their own words after the suffix.
    const QString caption = Module2::CaptionWithout(form->windowTitle(), kToneMappedSuffix);
    redrawFitted(form, *doc);
    // The source is shown at a zoom of its own (an HDR image fitted anew).
    form->setWindowTitle(Module2::ZoomCaption(caption, doc->wImage, doc->iMax));
    doc->DejaSauve = doc->undoCopySaved;
    return UndoOutcome::Restored;
}

}  // namespace vm::tonemap
