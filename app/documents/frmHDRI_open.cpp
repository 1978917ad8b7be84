// The HDR window's readers: Radiance, OpenEXR, 32-bit float TIFF, and a
// single camera RAW file turned into a pseudo-HDR image. Each fills a window
// just created for its file, shows and draws it, and leaves isResult 0, or
// -1 after it has reported the failure and closed the window.
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/large_buffers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "frmHDRI.h"
#include "image_file_libraries.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/forms.h"
#include "platform/message_box.h"
#include "vm_memory_limits.h"

namespace {

QByteArray local(const QString& path) {
    return path.toLocal8Bit();
}

// The file begins with "MM" (big-endian TIFF).
bool isBigEndianTiff(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "MM";
}

using Unreadable::Reason;

// A decoder's negative result, thrown with its reason.
struct ReadFailure : std::runtime_error {
    explicit ReadFailure(Reason why) : std::runtime_error("read"), reason(why) {}
    Reason reason;
};

// The probe has taken the header: the streaming decoder's format code is a
// size line that changed since, and its memory code (it needs next to none)
// a scan line of another width; both are a damaged file.
Reason radianceReadFailure(int32_t code) {
    return code == VM_ERR_FORMAT || code == VM_ERR_MEMORY ? Reason::Damaged : Unreadable::ReasonOf(code);
}

// Why a reader gave up, from what it threw.
Reason reasonOf(const std::exception& failure) {
    if (const auto* read = dynamic_cast<const ReadFailure*>(&failure)) return read->reason;
    return dynamic_cast<const std::bad_alloc*>(&failure) ? Reason::TooLarge : Reason::Damaged;
}

}  // namespace

std::optional<Reason> frmHDRI::beginReading(const QString& chemin, int32_t largeur, int32_t hauteur,
                                            const QString& status) {
    spp = 3;
    iMax = largeur;
    jMax = hauteur;
    wImage = iMax;
    hImage = jMax;
    rowStride = Module2::PaddedStride(3, largeur);
    setWindowTitle(Module2::FileNameOf(chemin));
    if (largeur <= 0 || hauteur <= 0) return Reason::BadSize;
    // Image sizes cross the library as 32-bit counts; and a forged header
    // must not have the window zero-fill what the machine lacks.
    if (int64_t(largeur) * hauteur > (int64_t{1} << 31) || !vm::fitsInMemory(largeur, hauteur, 4))
        return Reason::TooLarge;
    showStatus(status);
    // The window shows itself as a child of the main window.
    auto* main = qobject_cast<QMainWindow*>(vm::platform::FormRegistry::instance().findByName("frmMain"));
    auto* area = main ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->show();
    else if (area && !parentWidget())
        area->addSubWindow(this)->show();
    else
        show();
    return std::nullopt;
}

bool frmHDRI::finishReading(const float* stats, std::vector<uint8_t>&& image, std::vector<float>&& matrix) {
    using vm::platform::onUiThread;
    std::vector<int32_t> histogram(513, 0);
    if (getHisto32(iMax, jMax, image.data(), stats, histogram.data()) < 0) return false;
    QSize shown;
    bool givenUp = false;
    onUiThread([&] {
        givenUp = closed_;
        if (givenUp) return;
        showStatus(QStringLiteral("Bildschirmausgabe"));
        shown = Module2::FittedSize(iMax, jMax, Module2::FitBox());
    });
    // A window closed meanwhile is given up; its reader tells nothing.
    if (givenUp) return true;
    // Rendered into the job's own buffers: the window gets the image and
    // its picture together, whole, and nothing here writes them afterwards.
    std::vector<uint8_t> picture;
    const bool rendered = renderRGBE(image, iMax, jMax, stats[VM_STATS_MEAN], 1.0f, picture);
    bool drawn = false;
    onUiThread([&] {
        if (closed_) {
            drawn = true;
            return;
        }
        pixMin = stats[VM_STATS_MIN];
        pixMax = stats[VM_STATS_MAX];
        pixMoy = stats[VM_STATS_MEAN];
        pHisto32 = std::move(histogram);
        pDecompData = std::move(image);
        colorMatrix = std::move(matrix);
        ResImage = std::move(picture);
        exposureLevel = 1.0f;
        InitFormHDRI();
        if (!showRendering(rendered, 1.0f, shown)) return;
        showStatus({});
        DejaSauve = true;  // an opened file counts as saved
        isResult = 0;
        drawn = true;
    });
    return drawn;
}

void frmHDRI::readBeside(const QString& failure, const QString& title, const QString& chemin,
                         const std::function<void()>& read) {
    // Until this call ends (the image is drawn and nothing here uses the
    // window any more), closing the window gives the file up and no command
    // takes the window.
    merging_ = true;
    vm::platform::runBesideUi([&] {
        try {
            read();
        } catch (const std::exception& thrown) {
            const Reason reason = reasonOf(thrown);
            vm::platform::onUiThread([&] { readingFailed(failure, title, chemin, reason); });
        }
    });
    merging_ = false;
}

void frmHDRI::readingFailed(const QString& text, const QString& title) {
    showStatus({});
    if (!closed_) errorBox(this, text, title);
    closeAfterFailure();
}

void frmHDRI::readingFailed(const QString& text, const QString& title, const QString& chemin, Reason reason) {
    readingFailed(Unreadable::Explained(text, chemin, reason), title);
}

// Nothing of the window remains in use: it is hidden and leaves the loaded
// forms; the one that made it discards it.
void frmHDRI::closeAfterFailure() {
    DejaSauve = true;  // so that closing asks nothing
    isResult = -1;
    if (closed_) return;
    closed_ = true;
    releaseDisplayObjects();
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->hide();
    else
        hide();
    unloaded();
}

void frmHDRI::OpenHDR(const QString& chemin, int32_t largeur, int32_t hauteur, int32_t taille,
                      const float* pCoord) {
    vm::platform::BusyCursor busy;
    const QString failure = QStringLiteral("Error found on Open HDR.");
    if (const auto refused = beginReading(chemin, largeur, hauteur, QStringLiteral("Einlesen ..."))) {
        readingFailed(failure, kErrorTitle, chemin, *refused);
        return;
    }
    readBeside(failure, kErrorTitle, chemin, [&] {
        const int32_t sizeRecord[3] = {largeur, hauteur, taille};
        std::vector<uint8_t> image(size_t(largeur) * size_t(hauteur) * 4, 0);
        int32_t r = decomp_rle(local(chemin).constData(), sizeRecord, image.data());
        if (r == VM_ERR_MEMORY) r = decomp2(local(chemin).constData(), sizeRecord, image.data());
        if (r < 0) throw ReadFailure(radianceReadFailure(r));
        float stats[3] = {};
        if (hdrMinMax(largeur, hauteur, image.data(), stats) < 0) throw ReadFailure(Reason::Damaged);

        std::array<float, 10> primaries{};
        std::vector<float> matrix(10, 0.0f);
        ImageFileLibraries& files = ImageFileLibraries::current();
        if (pCoord && pCoord[0] > 0 && files.rgbw2matrix(pCoord, primaries.data()) > 0)
            files.rgb_in2out(primaries.data(), matrix.data());
        matrix[0] = 0;  // the display never converts colours
        if (!finishReading(stats, std::move(image), std::move(matrix))) throw std::runtime_error("display");
    });
}

void frmHDRI::OpenEXR(const QString& chemin, int32_t largeur, int32_t hauteur) {
    vm::platform::BusyCursor busy;
    const QString failure = QStringLiteral("Error found on opening OpenEXR file.");
    if (const auto refused = beginReading(chemin, largeur, hauteur, QStringLiteral("Einlesen ..."))) {
        readingFailed(failure, kErrorTitle, chemin, *refused);
        return;
    }
    readBeside(failure, kErrorTitle, chemin, [&] {
        std::vector<uint8_t> image(size_t(largeur) * size_t(hauteur) * 4, 0);
        float stats[3] = {};
        const int32_t r =
            ImageFileLibraries::current().vmexr_read(chemin, stats, image.data(), largeur, hauteur);
        if (r <= 0) throw ReadFailure(Unreadable::ReasonOf(r));
        if (!finishReading(stats, std::move(image), std::vector<float>(2, 0.0f)))
            throw std::runtime_error("display");
    });
}

// Float TIFFs of any layout are read through the TIFF library; a
// big-endian file it cannot read gets the byte-order message.
void frmHDRI::OpenFTIF(const QString& chemin, int32_t largeur, int32_t hauteur) {
    vm::platform::BusyCursor busy;
    const QString failure =
        QStringLiteral("Error found on Opening Floating Point TIFF file ") + Module2::FileNameOf(chemin);
    if (const auto refused = beginReading(chemin, largeur, hauteur, QStringLiteral("Einlesen ..."))) {
        readingFailed(failure, kErrorTitle, chemin, *refused);
        return;
    }
    readBeside(failure, kErrorTitle, chemin, [&] {
        std::vector<uint8_t> image(size_t(largeur) * size_t(hauteur) * 4, 0);
        float stats[3] = {};
        const int32_t r =
            ImageFileLibraries::current().VMreadtifrgbe(chemin, largeur, hauteur, stats, image.data());
        if (r < 0) {
            // The byte-order text tells its own reason.
            const bool bigEndian = isBigEndianTiff(chemin);
            vm::platform::onUiThread([&] {
                if (bigEndian)
                    readingFailed(QStringLiteral("Incorrect byte ordering for Floating Point TIFF file ") +
                                      Module2::FileNameOf(chemin),
                                  kErrorTitle);
                else
                    readingFailed(failure, kErrorTitle, chemin, Unreadable::ReasonOf(r));
            });
            return;
        }
        if (!finishReading(stats, std::move(image), std::vector<float>(2, 0.0f)))
            throw std::runtime_error("display");
    });
}

void frmHDRI::OpenRAW(const QString& chemin, int32_t largeur, int32_t hauteur) {
    vm::platform::BusyCursor busy;
    const QString failure = QStringLiteral("Error found on Opening RAW.");
    if (const auto refused =
            beginReading(chemin, largeur, hauteur, QStringLiteral("Decodiere & bearbeite RAW Datei..."))) {
        readingFailed(failure, Module1::kProductName, chemin, *refused);
        return;
    }
    readBeside(failure, Module1::kProductName, chemin, [&] {
        std::vector<uint8_t> image;
        float stats[3] = {};
        if (const auto undecoded = decodeRaw(chemin, image, stats)) {
            vm::platform::onUiThread(
                [&] { readingFailed(failure, Module1::kProductName, chemin, *undecoded); });
            return;
        }
        // The Adobe RGB profile that matches the conversion, when installed.
        const int32_t size = extract_profile(1, nullptr, 0);
        if (size > 0) {
            std::vector<uint8_t> profile(size_t(size) + 1, 0);
            if (extract_profile(1, profile.data(), size) == size)
                vm::platform::onUiThread([&] {
                    iccLength = size;
                    iccProfile = std::move(profile);
                });
        }
        if (!finishReading(stats, std::move(image), std::vector<float>(2, 0.0f)))
            throw std::runtime_error("display");
    });
}

std::optional<Reason> frmHDRI::decodeRaw(const QString& chemin, std::vector<uint8_t>& image, float* stats) {
    ImageFileLibraries& files = ImageFileLibraries::current();
    std::array<int32_t, VM_INFO_SLOTS> info{};
    std::array<float, 13> options{};
    options[0] = 1.0f;
    const int32_t probed = files.get_raw_info(chemin, options.data(), info.data());
    if (probed >= 0 && (info[0] != iMax || info[1] != jMax)) {
        vm::platform::onUiThread([&] {
            vm::platform::messageBox(QStringLiteral("Dimension mismatch: %1x%2 versus %3x%4")
                                         .arg(info[0])
                                         .arg(info[1])
                                         .arg(iMax)
                                         .arg(jMax),
                                     QString(), vm::platform::MsgIcon::None, vm::platform::MsgButtons::Ok,
                                     this);
        });
        return Reason::Damaged;
    }
    if (probed < 0) return Unreadable::ReasonOf(probed);

    int32_t whiteBalance = 0;
    vm::platform::onUiThread([&] {
        valTemperature =
            RegistrySetting::ReadRegLong(QStringLiteral("General"), QStringLiteral("DefaultWhiteBalance"));
        if (valTemperature < -1) valTemperature = 0;
        whiteBalance = valTemperature;
    });

    // The probe's resolution and exposure slots are no grey point or
    // preview multipliers for the converter.
    std::array<int32_t, VM_INFO_SLOTS> convertInfo = info;
    for (int slot = 4; slot <= 8; ++slot) convertInfo[slot] = 0;
    // The converter writes every sample: no zero fill of 6 bytes a pixel first.
    vm::UncheckedBytes pixels = vm::uncleared(size_t(iMax) * size_t(jMax) * 6);
    if (const int32_t r = files.raw_convert(chemin, 0, 1, whiteBalance, convertInfo.data(), pixels.get());
        r < 0)
        return Unreadable::ReasonOf(r);
    vm::platform::onUiThread([&] { showStatus(QStringLiteral("Wandle RAW Datei in HDR um...")); });

    float row[VM_ROW_SLOTS] = {
        float(info[VM_INFO_COMPRESSION]), 10000.0f, float(info[VM_INFO_RAW_FNUMBER]), 10000.0f, 0.0f,
        float(info[VM_INFO_RAW_ISO]),     0.0f};
    // Without an exposure time the single image is taken at factor 1.
    float factors[2] = {1.0f, 0.0f};
    if (row[0] > 0 && get_ev(1, row) >= 0 && row[0] > 0) factors[0] = row[0];
    std::vector<float> curve(65536, 0.0f);
    image.assign(size_t(iMax) * size_t(jMax) * 4, 0);
    if (const int32_t r = calc_hdr(1, 1, iMax, jMax, 3, 16, 0, curve.data(), 1.0f, factors, pixels.get(),
                                   stats, image.data());
        r < 1)
        return Unreadable::ReasonOf(r);
    pixels.reset();
    if (hdrMinMax(iMax, jMax, image.data(), stats) < 0) return Reason::Damaged;
    return std::nullopt;
}
