// Opening image files into new image windows: File > Open through the
// open-image dialog, files dropped on the main window, and command-line
// files. All three run the same steps per file.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QUrl>
#include <array>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/image_file_libraries.h"
#include "documents/open_image_dialog.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "frmMain.h"
#include "frmMessageRAW.h"
#include "platform/busy.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "platform/screen.h"

namespace {

using Module2::FileType;

// Percent is shown width over image width, truncated: wImage 1500 of iMax 6000 gives 25%; an image
// width of 0 gives 0%.
QString zoomCaption(const QString& name, const ImageDocument& doc) {
    const int32_t percent = doc.iMax > 0 ? int32_t(double(doc.wImage) / doc.iMax * 100) : 0;
    return name + QStringLiteral(" | ") + QString::number(percent) + QStringLiteral("% | ");
}

}  // namespace

// Only forms named Form1 are counted; when none is open, the alignment and 16-bit counters start
// again from 0 for the files about to open.
void frmMain::prepareOpenCommand() {
    int forms = 0;
    for (const QWidget* form : vm::platform::FormRegistry::instance().forms())
        if (vm::platform::formName(form) == QLatin1String("Form1")) ++forms;
    if (forms == 0) {
        AutoAlignedCount = 0;
        SemiAutoAlignedCount = 0;
        Open16BitCount = 0;
    }
}

// The folder is absolute (the callers make it so): the next program start
// may run from another folder.
void frmMain::rememberOpenFolder(const QString& folder) {
    Module1::LastOpenFolder = folder;
    Module1::LastUsedFolder = folder;
    RegistrySetting::WriteRegString(QStringLiteral("General"), QStringLiteral("LastOpenDir"), folder);
    RegistrySetting::WriteRegString(QStringLiteral("General"), QStringLiteral("LastUsedDir"), folder);
}

// Drops the pixels read ahead that no window took (a command ended early).
class frmMain::ReadAheadScope {
public:
    explicit ReadAheadScope(std::vector<Form1::ReadAhead>& ahead) : ahead_(ahead) {}
    // Clearing at scope end, on return or exception alike, gives back whatever read-ahead pixels
    // are still held.
    ~ReadAheadScope() { ahead_.clear(); }
    // Not copyable and so not movable; readAhead hands it out through C++17 guaranteed copy
    // elision, so exactly one scope clears the buffer.
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;

private:
    std::vector<Form1::ReadAhead>& ahead_;
};

// Fills readAhead_ under a busy cursor; exceptions other than bad_alloc propagate to the calling
// command.
frmMain::ReadAheadScope frmMain::readAhead(const QStringList& paths) {
    vm::platform::BusyCursor busy;
    try {
        readAhead_ = Form1::ReadJpegsAhead(paths);
    } catch (const std::bad_alloc&) {
        // Only a head start: each window then reads its own file, and says
        // so when it does not fit.
        readAhead_.clear();
    }
    return ReadAheadScope(readAhead_);
}

void frmMain::mnuFileOpen_Click() {
    try {
        prepareOpenCommand();
        Class3 dialog;
        if (!dialog.ShowDlgOpen(this, 0)) return;
        QStringList chosen;
        for (int16_t i = 0; i < dialog.DlgFileCount(); ++i) chosen << dialog.DlgFiles(i);
        const ReadAheadScope ahead = readAhead(chosen);
        // A skipped file does not stop the loop; EndCommand returns at once, so the folder is not
        // remembered and the remaining files stay unopened.
        for (int16_t i = 0; i < dialog.DlgFileCount(); ++i)
            if (openOneFile(dialog.DlgFiles(i), OpenWay::Menu) == OpenOutcome::EndCommand) return;
        // Several files remember the dialog's current folder, a single one the absolute folder of
        // that file.
        rememberOpenFolder(dialog.DlgFileCount() > 1
                               ? dialog.DlgCurDir()
                               : Module2::FolderOf(QFileInfo(dialog.DlgFiles(0)).absoluteFilePath()));
    } catch (const std::exception&) {
        // The command ends; windows opened so far stay.
    }
}

// An empty list returns before the counters are reset; the folder remembered is that of the last
// dropped file, even when it was skipped.
void frmMain::MDIForm_OLEDragDrop(const QStringList& files) {
    if (files.isEmpty()) return;
    try {
        prepareOpenCommand();
        const ReadAheadScope ahead = readAhead(files);
        for (const QString& path : files)
            if (openOneFile(path, OpenWay::Drop) == OpenOutcome::EndCommand) return;
        rememberOpenFolder(Module2::FolderOf(QFileInfo(files.last()).absoluteFilePath()));
    } catch (const std::exception&) {
    }
}

// Opens one file with no read-ahead of its own, though openCommandLineFiles calls it inside its
// read-ahead scope; the folder is remembered only when the window opened.
void frmMain::OpenImageFile(const QString& path) {
    try {
        prepareOpenCommand();
        if (openOneFile(path, OpenWay::CommandLine) == OpenOutcome::Opened)
            rememberOpenFolder(Module2::FolderOf(QFileInfo(path).absoluteFilePath()));
    } catch (const std::exception&) {
    }
}

// A failure here ends the start-up's loading, which reports it. Files are
// refused without a box each, as the start must not stop at every one; the
// user still learns, once, which files did not open and why.
QList<Unreadable::File> frmMain::openCommandLineFiles(const QStringList& paths) {
    // unopened_ collects the refusals of command-line files through refuse and starts empty for
    // each call.
    unopened_.clear();
    {
        // The inner block ends the read-ahead scope, freeing unused pixels before the list is
        // handed back.
        const ReadAheadScope ahead = readAhead(paths);
        for (const QString& path : paths)
            if (!path.isEmpty()) OpenImageFile(path);
    }
    return std::exchange(unopened_, {});
}

void frmMain::OpenImageFiles(const QStringList& paths) {
    const QList<Unreadable::File> refused = openCommandLineFiles(paths);
    if (!refused.isEmpty()) plainBox(this, Unreadable::Listed(refused));
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    event->acceptProposedAction();
    MDIForm_OLEDragDrop(files);
}

// Command-line files only record path and reason for the list shown later; files from the menu or
// a drop get the box at once.
void frmMain::refuse(const QString& path, OpenWay way, const QString& text, Unreadable::Reason reason) {
    if (way == OpenWay::CommandLine)
        unopened_.append({path, reason});
    else
        plainBox(this, text);
}

void frmMain::refuse(const QString& path, OpenWay way, Unreadable::Reason reason) {
    refuse(path, way, Unreadable::Refusal(path, reason), reason);
}

// Outcomes: Opened, Skipped (the loop goes on), EndCommand (the command stops). Memory shortage
// becomes a TooLarge refusal and Skipped; any other exception is rethrown after cleanup, to the
// command's catch.
frmMain::OpenOutcome frmMain::openOneFile(const QString& path, OpenWay way) {
    OpenOutcome outcome = OpenOutcome::Skipped;
    bool tooLarge = false;
    std::exception_ptr failure;
    try {
        outcome = readIntoWindow(path, way);
    } catch (const std::bad_alloc&) {
        tooLarge = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only now, the exception handled, can the window be taken down: while
    // it unwinds, the memory that ran out is still taken, and the frame's
    // removal, which needs some, would fail again half done.
    giveUpUnfinishedWindow();
    if (failure) std::rethrow_exception(failure);
    if (tooLarge) {
        // What the file took is given back by now; the next may fit.
        refuse(path, way, Unreadable::Reason::TooLarge);
        return OpenOutcome::Skipped;
    }
    return outcome;
}

bool frmMain::leavesRoomForWindow(const QString& path, double imageBytes) {
    const bool readAhead = std::any_of(readAhead_.begin(), readAhead_.end(),
                                       [&](const Form1::ReadAhead& a) { return a.path == path; });
    // A file already read ahead has its pixels in memory, so it is checked with 0 further bytes.
    if (ImageWindow::leavesRoomForInterface(readAhead ? 0.0 : imageBytes)) return true;
    if (readAhead_.empty()) return false;
    // The pixels read ahead give their room back: this window and those
    // after it read their own files.
    readAhead_.clear();
    // Example: a file not read ahead that fails the first check while three JPEGs are buffered
    // gets a second check, with its full size, after the buffers are dropped.
    return ImageWindow::leavesRoomForInterface(imageBytes);
}

void frmMain::giveUpUnfinishedWindow() {
    // unfinished_ is set only while a window is being built; null means there is nothing to take
    // down.
    ImageWindow* window = std::exchange(unfinished_, nullptr);
    if (!window) return;
    window->releaseImage();  // first, so that taking the window down has room
    // A framed window goes with its frame, as Qt deletes children with their parent; one not yet
    // framed is deleted on its own.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        delete frame;
    else
        delete window;
}

frmMain::OpenOutcome frmMain::readIntoWindow(const QString& path, OpenWay way) {
    std::array<int32_t, VM_INFO_SLOTS> info{};
    std::array<float, 13> options{};
    // options[0] is 1 only for files opened from the menu; it is handed to the raw and Radiance
    // readers.
    options[0] = way == OpenWay::Menu ? 1.0f : 0.0f;
    std::array<int32_t, 40> exif{};
    ImageFileLibraries& files = ImageFileLibraries::current();
    const QByteArray local = path.toLocal8Bit();

    const int16_t code = Module2::ClassifyImageFile(path, Module1::TifAsRawFlag, [&](const QString& p) {
        files.get_raw_info(p, options.data(), info.data());
        return info[VM_INFO_RAW_MARKER];
    });
    if (code == Module2::kNotRecognised) {
        // Each name chosen in the dialog or given on the command line is
        // answered; dropped files of no image kind pass in silence.
        if (way != OpenWay::Drop || Unreadable::IsUnsupportedImageFile(path))
            refuse(path, way, Unreadable::UnknownKind(path));
        return OpenOutcome::Skipped;
    }

    // v is the reader's result: negative is an error that ReasonOf turns into a reason; otherwise
    // it is compared with 32 for TIFF and 8 or 16 for PSD and passed to the importers.
    int32_t v = -1;
    switch (code) {
        case Module2::kTiff:
            v = files.infotif(path, info.data());
            break;
        case Module2::kJpeg:
            v = files.infojpg(path, info.data());
            break;
        case Module2::kPsd:
            v = psd_dim(local.constData(), info.data());
            break;
        case Module2::kBmp:
            v = vmbmp_dim(local.constData(), info.data());
            break;
        case Module2::kRadiance:
            v = rgbe_dim(local.constData(), options.data(), info.data());
            break;
        case Module2::kOpenExr:
            v = files.vmexr_dim(path, info.data());
            break;
        default:
            v = files.get_raw_info(path, options.data(), info.data());
            break;
    }
    // Read errors and unsupported PSD depths are refused first; the compression check applies only
    // to a TIFF whose v is positive.
    const bool deflate = code == Module2::kTiff && v > 0 && info[VM_INFO_COMPRESSION] == 8;
    // Only 8- and 16-bit PSD files can be read.
    const bool unsupportedPsd = code == Module2::kPsd && v >= 0 && v != 8 && v != 16;
    if (v < 0 || unsupportedPsd) {
        refuse(path, way, unsupportedPsd ? Unreadable::Reason::Unsupported : Unreadable::ReasonOf(v));
        return OpenOutcome::Skipped;
    }
    if (deflate) {
        refuse(path, way,
               QStringLiteral("Konnte ZIP komprimierte Datei nicht öffnen.") + Module2::FileNameOf(path) +
                   QStringLiteral("\r\n\r\nBitte benutzen Sie unkomprimierte Dateien."),
               Unreadable::Reason::ZipCompressed);
        return OpenOutcome::Skipped;
    }

    const int32_t width = info[VM_INFO_WIDTH], height = info[VM_INFO_HEIGHT];
    // HDR covers every code from kRadiance up, which includes the raw kinds handled in the else
    // branch below, plus TIFF with v of 32.
    const bool hdr = code >= Module2::kRadiance || (code == Module2::kTiff && v == 32);
    // The low 16 bits of the channel slot decide: 1 gives one sample per pixel, any other count 3.
    const int16_t samples = (info[VM_INFO_CHANNELS] & 0xFFFF) == 1 ? 1 : 3;
    // HDR images are counted at 4 bytes a pixel: 6000 by 4000 gives 96,000,000 bytes.
    const double imageBytes = hdr ? 4.0 * width * height : Form1::ImageBytes(width, height, samples, v);
    if (!leavesRoomForWindow(path, imageBytes)) {
        refuse(path, way, Unreadable::Reason::TooLarge);
        return OpenOutcome::Skipped;
    }
    // Reading the pixels takes seconds at camera size.
    std::optional<vm::platform::BusyCursor> busy(std::in_place);
    vm::platform::repaintBeforeLongWork();
    if (hdr) {
        // The HDR window enters the MDI area before reading and is marked unfinished, so a failure
        // mid-read is taken down by openOneFile.
        auto* window = new frmHDRI;
        unfinished_ = window;
        mdiArea_->addSubWindow(window);
        if (code == Module2::kRadiance) {
            extract_rgbe_exif(local.constData(), exif.data());
            window->OpenHDR(path, width, height, info[VM_INFO_CHANNELS], options.data());
        } else if (code == Module2::kOpenExr) {
            window->OpenEXR(path, width, height);
        } else if (code == Module2::kTiff) {
            window->OpenFTIF(path, width, height);
        } else {
            Module2::PutRawExif(info.data(), exif.data(), VM_EXIF_DATE_FIELD);  // exif is still all 0
            window->OpenRAW(path, width, height);
        }
        // A negative isResult ends the command; unfinished_ still points at the window, so
        // openOneFile removes it.
        if (window->isResult < 0) return OpenOutcome::EndCommand;
        busy.reset();
        window->exif = exif;
        window->setWindowTitle(zoomCaption(Module2::FileNameOf(path), *window));
        unfinished_ = nullptr;  // open; the notice and the viewer only follow it
        // A raw file opened from the menu shows the RAW notice rather than the viewer; each is
        // skipped when its setting reads NO.
        if (way == OpenWay::Menu && code >= Module2::kRawFirst) {
            if (RegistrySetting::ReadRegString(QStringLiteral("MessageOpenSingleRAW"),
                                               QStringLiteral("Show")) != QLatin1String("NO"))
                vm::platform::showModal(vm::platform::SharedForms::get<frmMessageRAW>(), this);
        } else if (RegistrySetting::ReadRegString(QStringLiteral("HDRViewer"),
                                                  QStringLiteral("ShowAfterOpen")) != QLatin1String("NO")) {
            ShowHDRViewer(window);
        }
        return OpenOutcome::Opened;
    }

    // Owned by the unique_ptr until import succeeds: a failed or throwing import deletes it
    // without ever having framed it.
    auto window = std::make_unique<Form1>();
    window->exif = exif;
    if (code == Module2::kTiff || code == Module2::kJpeg) {
        window->xRes = info[VM_INFO_XRES];
        window->yRes = info[VM_INFO_YRES];
    }
    int32_t r = 0;
    if (code == Module2::kTiff || code == Module2::kPsd)
        r = tif_exif(local.constData(), exif.data());
    else if (code == Module2::kJpeg)
        r = getmeta(local.constData(), exif.data());
    if (r > 0) window->exif = exif;
    if (code != Module2::kBmp) {
        // A negative length counts as 0; the buffer has one byte more than the profile and is
        // zero-filled, so a 3144-byte profile gets 3145 bytes.
        const int32_t length = std::max(info[VM_INFO_ICC_LENGTH], 0);
        std::vector<uint8_t> profile(size_t(length) + 1, 0);
        if (length > 0) {
            if (code == Module2::kTiff)
                files.tif_profile(path, profile.data(), length);
            else if (code == Module2::kJpeg)
                files.jpg_profile(path, profile.data(), length);
            else
                psd_profile(local.constData(), profile.data());
        }
        window->iccLength = length;
        window->iccProfile = std::move(profile);
    }
    const int16_t channels = int16_t(info[VM_INFO_CHANNELS] & 0xFFFF);
    switch (code) {
        case Module2::kTiff:
            window->ImportFromTiff(path, width, height, channels, int16_t(v));
            break;
        case Module2::kJpeg:
            // A JPEG is taken from the read-ahead buffer when ImportReadAhead succeeds, otherwise
            // read from its file.
            if (!window->ImportReadAhead(readAhead_, path, width, height, channels))
                window->ImportFromJpeg(path, width, height, channels);
            break;
        case Module2::kPsd:
            window->ImportFromPSD(path, width, height, channels, int16_t(v), info[VM_INFO_OFFSET_OR_BITS]);
            break;
        default:
            window->ImportFromBMP(path, width, height, channels, int16_t(v));
            break;
    }
    busy.reset();
    if (window->isResult < 0) return OpenOutcome::EndCommand;
    Form1* form = window.release();  // the main window's child from here on
    // Marked unfinished before framing, so a failure while framing or zooming is cleaned up by
    // openOneFile.
    unfinished_ = form;
    QMdiSubWindow* frame = mdiArea_->addSubWindow(form);
    frame->showNormal();
    // The image is fitted into the fit box; zoom is 1 when it fits unchanged, else image width
    // over shown width: 6000 shown at 1500 gives 4.
    const QSize shown = Module2::FittedSize(form->iMax, form->jMax, Module2::FitBox());
    form->zoomWhileOpening(
        shown == QSize(form->iMax, form->jMax) ? 1.0f : float(double(form->iMax) / shown.width()), form->iMax,
        form->jMax);
    using vm::platform::twipsToPixels;
    frame->resize(shown.width() + twipsToPixels(380), shown.height() + twipsToPixels(680));
    form->setWindowTitle(zoomCaption(Module2::FileNameOf(path), *form));
    unfinished_ = nullptr;
    return OpenOutcome::Opened;
}
