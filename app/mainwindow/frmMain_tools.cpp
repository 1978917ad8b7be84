// Inspection and image tools: histograms, properties and the Werkzeuge items.
// Each command checks the active window, hands copies of its pixels to an
// inspection window, a tool dialog or a library function, writes the result
// back with the window's new geometry and has the window redraw itself.
#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointF>
#include <QRadioButton>
#include <QSizeF>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/image_document.h"
#include "frame/notice_boxes.h"
#include "frmMain.h"
#include "platform/busy.h"
#include "platform/forms.h"
#include "platform/message_box.h"
#include "platform/modal.h"
#include "tools/Form12.h"
#include "tools/Form13.h"
#include "tools/Form15.h"
#include "tools/Form16.h"
#include "tools/Form17.h"
#include "tools/Form7.h"
#include "tools/document_pixels.h"
#include "tools/frmHistogram.h"
#include "tools/frmUnwrap.h"
#include "tools/tool_images.h"

using vm::platform::SharedForms;

namespace {

const QString kInformationTitle = QStringLiteral("Velumetric Information");
constexpr float kSharpenAmount = 0.12f;
// An unwrapped 8/16-bit panorama is first shown at two thirds of its size.
constexpr float kUnwrapDisplayDivisor = 1.5f;
// DocumentKindCode of an image compressed from 16 to 8 bits.
constexpr int16_t kCompressedKind = 4;
// Kinds above this one are aligned source windows.
constexpr int16_t kLastUnalignedKind = 300;

// Steps 1 and 2 shared by every command: nothing while the start overview
// is active among other windows; the refusal box when no image is open, or
// when the active window's work runs. Returns the active window when the
// command goes on.
QWidget* commandWindow(frmMain& main, const QString& refusal, const QString& title) {
    return main.pictureWindow({refusal, title});
}

// The 16/32-bit and comparing histograms refuse when no form but the main
// window is open (the start overview counts as open), and otherwise go on
// only for an image window. Returns that window.
QWidget* histogramCommandWindow(frmMain& main, const QString& refusal) {
    return main.pictureWindow({refusal, kInformationTitle}, PictureAccess::WhileWorkRuns::Box,
                              frmMain::OpenImages::AnyForm);
}

ImageDocument& documentOf(QWidget* form) {
    return *dynamic_cast<ImageDocument*>(form);
}

// The pixels of a window, checked to hold what its members describe.
std::vector<uint8_t>& pixelsOf(QWidget* form) {
    std::vector<uint8_t>* pixels = vm::tools::documentPixels(form);
    const ImageDocument& doc = documentOf(form);
    const size_t bytes =
        size_t(std::max(doc.bps / 8, 1)) * size_t(std::max(doc.rowStride, 0)) * size_t(std::max(doc.jMax, 0));
    if (!pixels || pixels->size() < bytes) throw std::invalid_argument("the window holds no image");
    return *pixels;
}

// The HDR image of an HDR window while it holds one (32 bits per sample).
// Copies a window's pixels and layout into a histogram window's first-image
// members (frmHistogram and Form7 both name them ...1).
template <typename HistogramWindow>
void giveFirstImage(HistogramWindow& window, QWidget* form) {
    const ImageDocument& doc = documentOf(form);
    window.activeImage = pixelsOf(form);
    window.iMax1 = doc.iMax;
    window.jMax1 = doc.jMax;
    window.rowStride1 = doc.rowStride;
    window.spp1 = doc.spp;
    window.bps1 = doc.bps;
}

frmHDRI* hdrImageWindow(QWidget* form) {
    auto* hdr = qobject_cast<frmHDRI*>(form);
    return hdr && hdr->bps >= 32 ? hdr : nullptr;
}

QMdiSubWindow* frameOf(QWidget* form) {
    return qobject_cast<QMdiSubWindow*>(form->parentWidget());
}

// Show: the window comes to the front of the main window.
void showDocument(QWidget* form) {
    QMdiSubWindow* frame = frameOf(form);
    QWidget* shown = frame ? static_cast<QWidget*>(frame) : form;
    shown->show();
    shown->raise();
}

// The 8/16-bit or result window that shows a form's image.
ImageWindow& imageWindowOf(QWidget* form) {
    auto* window = qobject_cast<ImageWindow*>(form);
    if (!window) throw std::invalid_argument("not an image window");
    return *window;
}

// An HDR window's statistics after its image changed.
void measureHdr(frmHDRI& hdr) {
    float stats[3] = {};
    if (hdrMinMax(hdr.iMax, hdr.jMax, hdr.pDecompData.data(), stats) < 0) return;
    std::vector<int32_t> histogram(513, 0);
    if (getHisto32(hdr.iMax, hdr.jMax, hdr.pDecompData.data(), stats, histogram.data()) < 0) return;
    hdr.pixMin = stats[VM_STATS_MIN];
    hdr.pixMax = stats[VM_STATS_MAX];
    hdr.pixMoy = stats[VM_STATS_MEAN];
    hdr.pHisto32 = std::move(histogram);
}

// A geometry change, for the window's pixels and the copies it keeps alike:
// an 8/16-bit LdrImage of the given bits, or an RgbeImage.
struct GeometryChange {
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& source, int32_t bits)> ldr;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& source)> hdr;
};

// The pixels a window keeps for undoing tone mapping or an alignment take
// the same change as its image (whose old size was oldW x oldH, rows of
// oldStride samples), so that an undo restores them at the new size, as a
// picture no file holds. A copy that does not match the old size cannot
// follow: it is dropped, and with it the undo.
void changeKeptCopies(QWidget* form, int32_t oldW, int32_t oldH, int32_t oldStride,
                      const GeometryChange& change) {
    documentOf(form).undoCopySaved = false;
    if (auto* image = qobject_cast<Form1*>(form); image && !image->PrevSrcImage.empty()) {
        const size_t samples = size_t(oldStride) * size_t(oldH);
        const size_t bytes = image->PrevSrcImage.size();
        if (samples > 0 && (bytes == samples || bytes == 2 * samples)) {
            image->PrevSrcImage = change.ldr(image->PrevSrcImage, bytes == samples ? 8 : 16);
        } else {
            image->PrevSrcImage.clear();
            if (image->isResult == DocumentKind::kToneMapped || image->isResult > kLastUnalignedKind)
                image->isResult = 0;
        }
    }
    // A tone-mapped HDR window keeps its HDR image for the undo.
    if (auto* hdr = qobject_cast<frmHDRI*>(form); hdr && hdr->bps < 32 && !hdr->pDecompData.empty()) {
        if (hdr->pDecompData.size() == size_t(oldW) * size_t(oldH) * 4) {
            hdr->pDecompData = change.hdr(hdr->pDecompData);
            measureHdr(*hdr);
        } else {
            hdr->pDecompData.clear();
        }
    }
}

// Steps 1 and 2 of a tool command, then step(form, doc) for the active
// image window, with the command's failure box when the step throws.
template <class Step>
void runToolCommand(frmMain& main, const QString& refusal, const QString& title, const QString& failure,
                    Step&& step) {
    QWidget* form = commandWindow(main, refusal, title);
    if (!form) return;
    try {
        step(form, documentOf(form));
    } catch (const std::exception&) {
        errorBox(&main, failure, kErrorTitle);
    }
}

// A step changed the window's picture: closing the window asks to save it.
void pictureChanged(ImageDocument& doc) {
    doc.DejaSauve = false;
}

// The window to the front, its picture drawn anew at its present size.
void redrawDocument(QWidget* form, ImageDocument& doc) {
    showDocument(form);
    doc.ZoomImage(1, doc.wImage, doc.hImage);
}

// A window's pixels lent to a tool dialog for as long as it is open rather
// than copied: they come back unless the dialog's result has taken their
// place (or an error left the window without one).
class LentPixels {
public:
    LentPixels(std::vector<uint8_t>& owner, std::vector<uint8_t>& borrower)
        : owner_(owner), borrower_(borrower) {
        borrower_ = std::move(owner_);
        owner_.clear();
    }
    ~LentPixels() {
        if (owner_.empty()) owner_ = std::move(borrower_);
        borrower_ = {};
    }
    LentPixels(const LentPixels&) = delete;
    LentPixels& operator=(const LentPixels&) = delete;

private:
    std::vector<uint8_t>& owner_;
    std::vector<uint8_t>& borrower_;
};

template <class Dialog, class = void>
struct HasBits : std::false_type {};
template <class Dialog>
struct HasBits<Dialog, std::void_t<decltype(std::declval<Dialog&>().bps)>> : std::true_type {};

// Opens a tool dialog on a window's image: its pixels lent to the dialog's
// member `lentTo`, its layout described. Returns whether the dialog ended
// with a result; the result (the dialog's member `result`) then stands in
// `pixels`, otherwise they are back as they were.
template <class Dialog>
bool runToolDialog(frmMain& main, Dialog& dialog, const ImageDocument& doc, std::vector<uint8_t>& pixels,
                   std::vector<uint8_t>& lentTo, std::vector<uint8_t>& result) {
    const LentPixels lent(pixels, lentTo);
    dialog.iMax = doc.iMax;
    dialog.jMax = doc.jMax;
    dialog.rowStride = doc.rowStride;
    dialog.spp = doc.spp;
    if constexpr (HasBits<Dialog>::value) dialog.bps = doc.bps;
    dialog.setWindowState(Qt::WindowNoState);
    vm::platform::showModal(dialog, &main);
    if (dialog.Annul) return false;
    pixels = std::move(result);
    result = {};
    return true;
}

// An HDR window's display after its image changed, the caption naming its
// zoom, with the viewer shown again where it was.
void showChangedHdr(frmMain& main, frmHDRI& hdr, bool viewerShown) {
    if (!hdr.ScreenRepRGBE(hdr.exposureLevel)) return;
    hdr.nameShownZoom();
    if (viewerShown) main.ShowHDRViewer(&hdr);
}

// An 8/16-bit or result window's new picture at w x h in a window fitted to
// it, the caption naming its zoom.
void showChangedPicture(QWidget* form, int32_t w, int32_t h) {
    ImageWindow& window = imageWindowOf(form);
    showDocument(form);
    window.showPictureAt(w, h);
    window.nameShownZoom();
}

vm::tools::LdrLayout ldrLayout(int32_t bits, int32_t width, int32_t height, int32_t stride, int32_t spp) {
    return {width, height, stride, spp, bits};
}

// The kept copies are unwrapped with the interpolation the user chose.
int32_t unwrapInterpolation(const frmUnwrap& dialog) {
    return dialog.opt0NN->isChecked() ? 0 : (dialog.opt2Bicubic->isChecked() ? 2 : 1);
}

}  // namespace

void frmMain::connectToolCommands() {
    connect(mnuHistogram, &QAction::triggered, this, &frmMain::mnuHistogram_Click);
    connect(mnuHistHDR, &QAction::triggered, this, &frmMain::mnuHistHDR_Click);
    connect(mnuCompareHisto, &QAction::triggered, this, &frmMain::mnuCompareHisto_Click);
    connect(mnuImageProperties, &QAction::triggered, this, &frmMain::mnuImageProperties_Click);
    connect(mnuComp16, &QAction::triggered, this, &frmMain::mnuComp16_Click);
    connect(mnuCrop, &QAction::triggered, this, &frmMain::mnuCrop_Click);
    connect(mnuResize, &QAction::triggered, this, &frmMain::mnuResize_Click);
    connect(mnuRotate90, &QAction::triggered, this, &frmMain::mnuRotate90_Click);
    connect(mnuRotate270, &QAction::triggered, this, &frmMain::mnuRotate270_Click);
    connect(mnuUnwrap, &QAction::triggered, this, &frmMain::mnuUnwrap_Click);
    connect(mnuBrightness, &QAction::triggered, this, &frmMain::mnuBrightness_Click);
    connect(mnuSharpen, &QAction::triggered, this, &frmMain::mnuSharpen_Click);
}

// ---------------------------------------------------------------- inspection

void frmMain::mnuHistogram_Click() {
    QWidget* form = commandWindow(*this, QStringLiteral("An image file is needed to show the histograms."),
                                  kInformationTitle);
    if (!form) return;
    try {
        frmHistogram& window = SharedForms::get<frmHistogram>();
        giveFirstImage(window, form);
        window.setWindowTitle(Module2::CaptionBase(form->windowTitle()) +
                              QStringLiteral(" - Helligkeits- & Farbhistogramme"));
        window.setWindowState(Qt::WindowNoState);
        window.AfficheHisto();
        vm::platform::showModal(window, this);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating histogram menu."), kErrorTitle);
    }
}

void frmMain::mnuHistHDR_Click() {
    QWidget* active =
        histogramCommandWindow(*this, QStringLiteral("An image files is needed to show the histograms."));
    if (!active) return;
    auto* doc = dynamic_cast<ImageDocument*>(active);
    try {
        const int32_t b = doc->bps;
        if (b < 16) {
            informationBox(this, QStringLiteral("This feature works only with HDR images."));
            return;
        }
        Form17& window = SharedForms::get<Form17>();
        if (b == 16) {
            window.activeImage = pixelsOf(active);
        } else if (b == 32) {
            auto* hdr = qobject_cast<frmHDRI*>(active);
            if (!hdr) throw std::invalid_argument("no HDR statistics");
            window.pHisto32 = hdr->pHisto32;
            window.pixMin = hdr->pixMin;
            window.pixMax = hdr->pixMax;
        }
        window.iMax = doc->iMax;
        window.jMax = doc->jMax;
        window.rowStride = doc->rowStride;
        window.spp = doc->spp;
        window.bps = b;
        window.loadDesign();
        window.setWindowTitle(Module2::CaptionBase(active->windowTitle()) + QStringLiteral(" - ") +
                              QStringLiteral(" %1").arg(b) + QStringLiteral("-bit Helligkeitshistogramm"));
        window.setWindowState(Qt::WindowNoState);
        if (b == 16)
            window.AfficheHisto16();
        else if (b == 32)
            window.AfficheHisto32();
        vm::platform::showModal(window, this);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating 16-bit histogram menu."), kErrorTitle);
    }
}

void frmMain::mnuCompareHisto_Click() {
    QWidget* active =
        histogramCommandWindow(*this, QStringLiteral("Image files are needed to compare histograms."));
    if (!active) return;
    try {
        Form7& window = SharedForms::get<Form7>();
        giveFirstImage(window, active);
        window.setWindowTitle(QStringLiteral("Histogramme vergleichen"));
        window.setWindowState(Qt::WindowNoState);
        window.lblHisto1->setText(Module2::CaptionBase(active->windowTitle()));
        window.AfficheHisto1();
        window.RempliCombo();
        vm::platform::showModal(window, this);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Compare Histograms menu."), kErrorTitle);
    }
}

void frmMain::mnuImageProperties_Click() {
    QWidget* form = commandWindow(*this, QStringLiteral("There is no image."), kInformationTitle);
    if (!form) return;
    try {
        const ImageDocument& doc = documentOf(form);
        const int16_t b = doc.bps;
        Form15& window = SharedForms::get<Form15>();
        window.iMax = doc.iMax;
        window.jMax = doc.jMax;
        window.bps = b;
        window.spp = doc.spp;
        // Results (merged, blended, tone-mapped, compressed, aligned) carry no exposure data of their own.
        if (doc.isResult != 0)
            window.exif.assign(40, 0);
        else if (b < 32)
            window.exif.assign(doc.exif.begin(), doc.exif.end());
        window.pixMin = 0;
        window.pixMax = 0;
        if (auto* hdr = qobject_cast<frmHDRI*>(form); hdr && b == 32) {
            window.pixMin = hdr->pixMin;
            window.pixMax = hdr->pixMax;
            window.pHisto32 = hdr->pHisto32;
        }
        vm::platform::showModal(window, this);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Image Properties menu."), kErrorTitle);
    }
}

// ---------------------------------------------------------------- tools

void frmMain::mnuComp16_Click() {
    runToolCommand(
        *this, QStringLiteral("There is no opened image."), QStringLiteral("Note"),
        QStringLiteral("Error found on activating 48-bit Compression menu."),
        [&](QWidget* form, ImageDocument& doc) {
            if (doc.bps != 16) {
                plainBox(this,
                         QStringLiteral("The 48-bit Compression tool works only with tif files having 16-bit "
                                        "per sample."));
                return;
            }
            Form16& dialog = SharedForms::get<Form16>();
            if (!runToolDialog(*this, dialog, doc, pixelsOf(form), dialog.activeImage, dialog.ChangedImage))
                return;
            doc.bps = 8;
            doc.isResult = kCompressedKind;
            pictureChanged(doc);
            form->setWindowTitle(Module2::CaptionBase(form->windowTitle()) + QStringLiteral(" - ") +
                                 QStringLiteral("48-bit Kompression"));
            redrawDocument(form, doc);
        });
}

void frmMain::mnuCrop_Click() {
    runToolCommand(*this, QStringLiteral("There is no image to crop."), kInformationTitle,
                   QStringLiteral("Error found on activating Crop menu."),
                   [&](QWidget* form, ImageDocument& doc) {
                       vm::platform::BusyCursor busy;
                       doc.cropImage();
                       if (auto* hdr = qobject_cast<frmHDRI*>(form); hdr && mnuViewer->isChecked()) {
                           HideHDRViewer();
                           ShowHDRViewer(hdr);
                       }
                   });
}

void frmMain::mnuResize_Click() {
    const QString failure = QStringLiteral("Error found on activating Resize menu.");
    runToolCommand(
        *this, QStringLiteral("There is no image to resize."), kInformationTitle, failure,
        [&](QWidget* form, ImageDocument& doc) {
            frmHDRI* hdr = hdrImageWindow(form);
            if (doc.bps >= 32 && !hdr) {
                errorBox(this, failure, kErrorTitle);
                return;
            }
            const bool viewerShown = hdr && mnuViewer->isChecked();
            if (hdr) HideHDRViewer();

            Form12& dialog = SharedForms::get<Form12>();
            if (hdr && hdr->pDecompData.size() < size_t(doc.iMax) * size_t(doc.jMax) * 4)
                throw std::invalid_argument("no HDR image");
            std::vector<uint8_t>& pixels = hdr ? hdr->pDecompData : pixelsOf(form);
            dialog.setWindowTitle(QStringLiteral("Skalieren - ") + Module2::CaptionBase(form->windowTitle()));
            if (!runToolDialog(*this, dialog, doc, pixels, dialog.activeImage, dialog.ResizedImage)) return;

            pictureChanged(doc);
            const int32_t oldW = doc.iMax, oldH = doc.jMax, oldStride = doc.rowStride;
            const int32_t newW = dialog.iMaxNew, newH = dialog.jMaxNew;
            form->setWindowTitle(Module2::CaptionBase(form->windowTitle()) + QStringLiteral(" - skaliert"));
            doc.iMax = newW;
            doc.jMax = newH;
            doc.rowStride = dialog.rowStrideNew;
            // The picture keeps its zoom; a side shown smaller than a pixel stays one.
            const float r = float(double(newW) / dialog.iMax);
            const QSizeF shownBefore(doc.wImage, doc.hImage);
            doc.wImage = std::max(1, Module2::RoundEven(double(doc.wImage) * r));
            doc.hImage = std::max(1, Module2::RoundEven(double(doc.hImage) * r));
            const int16_t spp = doc.spp;
            changeKeptCopies(form, oldW, oldH, oldStride,
                             {[&](const std::vector<uint8_t>& source, int32_t bits) {
                                  return vm::tools::resizedLdr(ldrLayout(bits, oldW, oldH, oldStride, spp),
                                                               newW, newH, Module2::PaddedStride(spp, newW),
                                                               source);
                              },
                              [&](const std::vector<uint8_t>& source) {
                                  return vm::tools::resizedHdr(oldW, oldH, newW, newH, source);
                              }});
            if (hdr) {
                measureHdr(*hdr);
                showChangedHdr(*this, *hdr, viewerShown);
                return;
            }
            // The detail in view stays in view at the new size.
            ImageWindow& window = imageWindowOf(form);
            const QPointF viewed = window.viewCentre();
            showChangedPicture(form, doc.wImage, doc.hImage);
            window.centreViewOn(QPointF(viewed.x() * doc.wImage / shownBefore.width(),
                                        viewed.y() * doc.hImage / shownBefore.height()));
        });
}

void frmMain::mnuRotate90_Click() {
    RotateImage(90);
}

void frmMain::mnuRotate270_Click() {
    RotateImage(270);
}

void frmMain::RotateImage(int32_t angle) {
    const QString failure = QStringLiteral("Error found on Rotate.");
    runToolCommand(*this, QStringLiteral("There is no image to rotate."), kInformationTitle, failure,
                   [&](QWidget* form, ImageDocument& doc) {
                       vm::platform::BusyCursor busy;
                       frmHDRI* hdr = hdrImageWindow(form);
                       if (doc.bps >= 32 && !hdr) {
                           errorBox(this, failure, kErrorTitle);
                           return;
                       }
                       const int32_t s = doc.spp, b = doc.bps, W = doc.iMax, H = doc.jMax, R = doc.rowStride;
                       const bool viewerShown = hdr && mnuViewer->isChecked();
                       if (hdr) {
                           HideHDRViewer();
                           if (hdr->pDecompData.size() < size_t(W) * size_t(H) * 4)
                               throw std::invalid_argument("no HDR image");
                           hdr->pDecompData = vm::tools::rotatedHdr(angle, W, H, hdr->pDecompData);
                       } else {
                           std::vector<uint8_t>& pixels = pixelsOf(form);
                           pixels = vm::tools::rotatedLdr(angle, ldrLayout(b, W, H, R, s), pixels);
                       }
                       pictureChanged(doc);
                       doc.iMax = H;
                       doc.jMax = W;
                       doc.rowStride = Module2::PaddedStride(s, H);
                       changeKeptCopies(form, W, H, R,
                                        {[&](const std::vector<uint8_t>& source, int32_t bits) {
                                             return vm::tools::rotatedLdr(angle, ldrLayout(bits, W, H, R, s),
                                                                          source);
                                         },
                                         [&](const std::vector<uint8_t>& source) {
                                             return vm::tools::rotatedHdr(angle, W, H, source);
                                         }});
                       if (hdr) {
                           showChangedHdr(*this, *hdr, viewerShown);
                           return;
                       }
                       const QSize shown = Module2::FittedSize(doc.iMax, doc.jMax, Module2::FitBox());
                       showChangedPicture(form, shown.width(), shown.height());
                   });
}

void frmMain::mnuUnwrap_Click() {
    const QString failure = QStringLiteral("Error found on activating Unwrap menu.");
    runToolCommand(
        *this, QStringLiteral("There is no image to unwrap."), Module1::kProductName, failure,
        [&](QWidget* form, ImageDocument& doc) {
            frmHDRI* hdr = doc.bps > 31 ? qobject_cast<frmHDRI*>(form) : nullptr;
            if (doc.bps > 31 && !hdr) {
                errorBox(this, failure, kErrorTitle);
                return;
            }
            const bool viewerShown = hdr && mnuViewer->isChecked();
            if (hdr) HideHDRViewer();

            frmUnwrap& dialog = SharedForms::get<frmUnwrap>();
            if (hdr && hdr->pDecompData.size() < size_t(doc.iMax) * size_t(doc.jMax) * 4)
                throw std::invalid_argument("no HDR image");
            std::vector<uint8_t>& pixels = hdr ? hdr->pDecompData : pixelsOf(form);
            const int32_t oldStride = doc.rowStride;
            dialog.setWindowTitle(QStringLiteral("Unwrap - ") + Module2::CaptionBase(form->windowTitle()));
            if (!runToolDialog(*this, dialog, doc, pixels, dialog.ptrImage, dialog.ptrImage)) return;

            pictureChanged(doc);
            const int32_t W = dialog.iMax, H = dialog.jMax;
            doc.iMax = 2 * W;
            doc.rowStride = dialog.rowStrideNew;
            doc.wImage = 2 * doc.wImage;
            const int32_t interpolation = unwrapInterpolation(dialog);
            const int16_t spp = doc.spp;
            const int32_t newStride = doc.rowStride;
            changeKeptCopies(form, W, H, oldStride,
                             {[&](const std::vector<uint8_t>& source, int32_t bits) {
                                  return vm::tools::unwrappedLdr(interpolation,
                                                                 ldrLayout(bits, W, H, oldStride, spp),
                                                                 newStride, source);
                              },
                              [&](const std::vector<uint8_t>& source) {
                                  return vm::tools::unwrappedHdr(interpolation, W, H, source);
                              }});
            if (hdr) {
                measureHdr(*hdr);
                showChangedHdr(*this, *hdr, viewerShown);
                return;
            }
            showChangedPicture(form, Module2::RoundEven(doc.wImage / double(kUnwrapDisplayDivisor)),
                               Module2::RoundEven(doc.hImage / double(kUnwrapDisplayDivisor)));
        });
}

void frmMain::mnuBrightness_Click() {
    runToolCommand(
        *this, QStringLiteral("There is no opened image."), kInformationTitle,
        QStringLiteral("Error found on activating Brightness/Contrast menu."),
        [&](QWidget* form, ImageDocument& doc) {
            if (doc.bps != 8 && doc.bps != 16) return;  // the menu offers it for 8/16-bit images only
            Form13& dialog = SharedForms::get<Form13>();
            if (!runToolDialog(*this, dialog, doc, pixelsOf(form), dialog.activeImage, dialog.ChangedImage))
                return;
            pictureChanged(doc);
            redrawDocument(form, doc);
        });
}

void frmMain::mnuSharpen_Click() {
    runToolCommand(
        *this, QStringLiteral("There is no image to sharpen."), kInformationTitle,
        QStringLiteral("Error found on activating Sharpen menu."), [&](QWidget* form, ImageDocument& doc) {
            vm::platform::BusyCursor busy;
            if (doc.bps != 8 && doc.bps != 16) return;  // the menu offers it for 8/16-bit images only
            std::vector<uint8_t>& pixels = pixelsOf(form);
            // A grey 8-bit image is left as it is by the library; it is redrawn all the same.
            if (doc.bps == 16 || doc.spp > 1) {
                pixels = vm::tools::sharpenedLdr(
                    kSharpenAmount, ldrLayout(doc.bps, doc.iMax, doc.jMax, doc.rowStride, doc.spp), pixels);
                pictureChanged(doc);
            }
            redrawDocument(form, doc);
        });
}
