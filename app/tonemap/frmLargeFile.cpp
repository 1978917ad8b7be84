/*
 * Runs a two-step modal window around tone mapping a Radiance HDR file. With winSequence 1 the
 * user picks the source, and makePreview reads a reduced RGBE preview straight from the file into
 * pImageData, sized iMax by jMax. With winSequence 2 the user picks the destination, and
 * runProgram runs the tone-mapping program on the source with pTmSettings, tmMethod, ldrBits and
 * isPano. Form_Load resets every widget and caption for the current winSequence, because one
 * window serves both steps. While the program runs, running_ makes OK, Cancel and the close box do
 * nothing, and giveUpWork can stop the run; Annul tells the caller whether the step was abandoned.
 */
#include "frmLargeFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "documents/image_save.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "large_file.h"
#include "platform/busy.h"
#include "platform/file_dialogs.h"
#include "platform/programs.h"
#include "program_terminal.h"
#include "tone_settings_file.h"

using namespace vm::tonemap;

namespace {
// Position handed to Module2::InsertBlankAt whenever a chosen path is shown in the word-wrapped
// lblSourceFile.
constexpr int32_t kPathBreak = 42;
// Negative result that makePreview sets itself when the preview buffer cannot be allocated; it
// selects the memory message rather than the general failure message.
constexpr int32_t kMemory = -4;
}  // namespace

frmLargeFile::frmLargeFile(QWidget* parent) : ModalForm(QStringLiteral("frmLargeFile"), parent) {
    setWindowTitle(QStringLiteral("Große Dateien mit Local Detail bearbeiten"));
    auto named = [](auto* w, const char* name, QRect r) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(r);
        return w;
    };
    lblOpenSave = named(new QLabel(this), "lblOpenSave", {12, 12, 300, 22});
    btnLoad = named(new QPushButton(this), "btnLoad", {320, 10, 120, 26});
    lblSourceFile = named(new QLabel(this), "lblSourceFile", {12, 40, 428, 40});
    lblSourceFile->setWordWrap(true);
    chkShowTerminal = named(new QCheckBox(QStringLiteral("Fortschritt in Terminal-Fenster anzeigen"), this),
                            "chkShowTerminal", {12, 86, 428, 22});
    lblRefresh =
        named(new QLabel(QStringLiteral("Vorschau erstellen..."), this), "lblRefresh", {12, 112, 428, 22});
    progress = named(new QProgressBar(this), "progress", {12, 138, 428, 16});
    progress->setRange(0, 0);  // the program reports no steps: a moving bar while it runs
    btnOK = named(new QPushButton(this), "btnOK", {228, 166, 100, 28});
    btnCancel = named(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {340, 166, 100, 28});
    resize(452, 206);
    connect(btnLoad, &QPushButton::clicked, this, &frmLargeFile::btnLoad_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmLargeFile::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmLargeFile::btnCancel_Click);
}

// Every flag and widget is set here rather than in the constructor, so each opening starts with no
// path shown, OK disabled until a file is chosen, and the progress bar and label hidden.
void frmLargeFile::Form_Load() {
    running_ = false;
    lblRefresh->hide();
    progress->hide();
    chkShowTerminal->setEnabled(false);
    chkShowTerminal->hide();
    chkShowTerminal->setChecked(false);  // the window is shared: no tick left from an earlier run
    lblSourceFile->clear();
    btnOK->setEnabled(false);
    btnCancel->setEnabled(true);
    btnLoad->setEnabled(true);
    // Any winSequence other than 2 gets the step-1 captions, although btnLoad_Click and
    // btnOK_Click act only on 1 and 2.
    if (winSequence == 2) {
        lblOpenSave->setText(QStringLiteral("Location to save processed HDR image"));
        btnLoad->setText(QStringLiteral("Save As..."));
        btnOK->setText(QStringLiteral("OK"));
    } else {
        lblOpenSave->setText(QStringLiteral("Ausgangsbild laden:"));
        btnLoad->setText(QStringLiteral("Durchsuchen..."));
        btnOK->setText(QStringLiteral("Vorschau"));
    }
}

void frmLargeFile::btnLoad_Click() {
    // A winSequence other than 1 or 2 makes the browse button do nothing.
    if (winSequence == 1)
        ChooseSourceFile();
    else if (winSequence == 2)
        ChooseDestFile();
}

void frmLargeFile::ChooseSourceFile() {
    using namespace vm::platform;
    // Cleared before the dialog opens, so a cancelled or empty choice leaves sourceFile empty
    // while the label and OK keep their earlier state.
    sourceFile.clear();
    FileDialogRequest request;
    // The last used folder wins; the last open folder is used only when no folder has been used
    // yet.
    request.folder = !Module1::LastUsedFolder.isEmpty() ? Module1::LastUsedFolder : Module1::LastOpenFolder;
    request.filters = {QStringLiteral("Radiance (.hdr) (*.hdr)")};
    const FileDialogResult chosen = FileDialogs::current().open(this, request);
    if (!chosen.accepted || chosen.paths.isEmpty() || chosen.paths.first().isEmpty()) return;
    sourceFile = chosen.paths.first();
    lblSourceFile->setText(Module2::InsertBlankAt(sourceFile, kPathBreak));
    btnOK->setEnabled(true);
}

void frmLargeFile::ChooseDestFile() {
    using namespace vm::platform;
    // The dialog suggests the source's file name without its extension, and the default suffix
    // makes the result a TIFF when the user types no extension.
    destFile.clear();
    FileDialogRequest request;
    request.folder = Module1::LastUsedFolder;
    request.fileName = Module2::StripExtension(Module2::FileNameOf(sourceFile));
    request.defaultSuffix = QStringLiteral("tif");
    // An 8-bit result may be saved as TIFF or JPEG, a 16-bit one only as TIFF; any other ldrBits
    // leaves the filter list empty.
    if (ldrBits == 8)
        request.filters = {ImageSave::tiffFilter(QStringLiteral(".tif <TIFF>")),
                           ImageSave::jpegFilter(QStringLiteral(".jpg <JPEG>"))};
    else if (ldrBits == 16)
        request.filters = {ImageSave::tiffFilter(QStringLiteral(".tif <TIFF>"))};
    const FileDialogResult chosen = FileDialogs::current().save(this, request);
    if (!chosen.accepted || chosen.paths.isEmpty() || chosen.paths.first().isEmpty()) return;
    destFile = chosen.paths.first();
    lblSourceFile->setText(Module2::InsertBlankAt(destFile, kPathBreak));
    // The terminal option appears only once a destination exists, because only step 2 runs the
    // program.
    chkShowTerminal->setEnabled(true);
    chkShowTerminal->show();
    btnOK->setEnabled(true);
}

void frmLargeFile::btnOK_Click() {
    // A second click while the program runs is ignored; setBusy also disables the button, so this
    // guard only catches clicks queued before that.
    if (running_) return;
    Annul = false;
    if (winSequence == 1) {
        // makePreview closes the window itself on success and keeps it open on failure, so the
        // shared Unload below is skipped.
        makePreview();
        return;
    }
    if (winSequence == 2) {
        // Without a destination the window stays open and nothing runs.
        if (destFile.isEmpty()) {
            lblRefresh->hide();
            return;
        }
        runProgram();
    }
    // Reached after a finished or abandoned run, and directly for any winSequence other than 1 or
    // 2.
    Unload();
}

void frmLargeFile::makePreview() {
    std::vector<uint8_t> buffer;
    // Stays -1 when the file cannot be probed or yields an empty size, which leads to the general
    // failure message.
    int32_t r = -1;
    {
        // The busy cursor lives only in this block, so it is gone before any error box appears.
        vm::platform::BusyCursor busy;
        lblRefresh->setText(QStringLiteral("Vorschau erstellen..."));
        lblRefresh->show();
        // Lets "Vorschau erstellen..." be painted before the blocking read begins.
        vm::platform::repaintBeforeLongWork();
        float primaries[13] = {};
        int32_t info[VM_INFO_SLOTS] = {};
        const QByteArray path = sourceFile.toLocal8Bit();
        // A file that cannot be probed has no size to scale the preview from.
        const QSize size = rgbe_dim(path.constData(), primaries, info) >= 0
                               ? largeFilePreviewSize(info[VM_INFO_WIDTH], info[VM_INFO_HEIGHT])
                               : QSize();
        if (!size.isEmpty()) {
            iMax = size.width();
            jMax = size.height();
            try {
                // Four bytes per pixel; the size_t casts keep the product from overflowing int32,
                // e.g. 4000 x 3000 gives 48,000,000 bytes.
                buffer.assign(size_t(iMax) * size_t(jMax) * 4, 0);
                r = qv_from_file(iMax, jMax, path.constData(), buffer.data());
            } catch (const std::bad_alloc&) {
                r = kMemory;
            }
        }
    }
    // On failure pImageData keeps its earlier contents and Annul tells the caller the preview was
    // not made.
    if (r < 0) {
        errorBox(this, r == kMemory ? QStringLiteral("Not enough memory to generate preview.")
                                    : QStringLiteral("Preview generation failed."));
        Annul = true;
        return;
    }
    // The buffer is moved into pImageData only after a successful read, so a failed read never
    // replaces an earlier preview.
    pImageData = std::move(buffer);
    lblRefresh->clear();
    lblRefresh->hide();
    Unload();
}

void frmLargeFile::setBusy(bool busy) {
    // running_ also drives closeRefused, so while it is set the close box cannot close the window.
    running_ = busy;
    btnOK->setEnabled(!busy);
    btnCancel->setEnabled(!busy);
    btnLoad->setEnabled(!busy);
    progress->setVisible(busy);
}

// Beside the window where the screen has room, else over its lower part.
void frmLargeFile::showTerminal(const QString& title) {
    // Created once on first use and parented to the window, then reused for later runs; start
    // receives each run's title.
    if (!terminal_) terminal_ = new ProgramTerminal(this);
    terminal_->start(title);
    const QRect frame = frameGeometry();
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    // Tried 8 px right of the window's frame; if the terminal's right edge would pass the screen's
    // right edge, it moves to the frame's left edge at half its height, e.g. frame left 100, top
    // 50, height 206 gives (100, 153).
    QPoint at = frame.topRight() + QPoint(8, 0);
    if (!screen.isEmpty() && at.x() + terminal_->width() > screen.right())
        at = QPoint(frame.left(), frame.top() + frame.height() / 2);
    terminal_->move(at);
    terminal_->show();
    terminal_->raise();
}

void frmLargeFile::runProgram() {
    // Read before the checkbox is hidden, because the choice made in this step decides whether
    // output is watched.
    const bool watch = chkShowTerminal->isChecked();
    chkShowTerminal->setEnabled(false);
    chkShowTerminal->hide();
    lblRefresh->setText(tmMethod == kGlobalTone ? QStringLiteral("> Wende Global Tone auf HDR-Bild an...")
                                                : QStringLiteral("> Wende Local Detail auf HDR-Bild an..."));
    lblRefresh->show();
    // The settings beside the result; the program writes its own packet into the result too.
    const QString settingsNotSaved =
        saveToneSettings(Module2::StripExtension(destFile) + QStringLiteral(".xmp"), tmMethod, pTmSettings);
    const QStringList arguments =
        TonemapCommandLine({sourceFile, destFile, pTmSettings, ldrBits, isPano, tmMethod});
    vm::platform::ProgramResult run;
    // Reset before each run so a stop requested during an earlier run cannot silence this run's
    // result.
    runGivenUp_ = false;
    {
        vm::platform::BusyCursor busy;
        setBusy(true);
        // The program runs on, its output reaching the terminal from
        // whatever event loop runs: a dialog opened meanwhile holds neither;
        // its result is told once the wait returns.
        vm::platform::Programs& programs = vm::platform::Programs::current();
        if (watch) {
            showTerminal(QFileInfo(tonemapProgramPath()).fileName() + QStringLiteral(" - ") +
                         QFileInfo(sourceFile).fileName());
            // The callback holds a QPointer, so text arriving after the terminal is deleted is
            // dropped instead of touching a freed widget.
            QPointer<ProgramTerminal> terminal = terminal_;
            run = programs.runAndWatch(tonemapProgramPath(), arguments, [terminal](const QString& text) {
                if (terminal) terminal->append(text);
            });
        } else {
            run = programs.runAndWait(tonemapProgramPath(), arguments);
        }
        // Clears running_ and re-enables the buttons as soon as the wait returns, before any
        // message box opens.
        setBusy(false);
    }
    lblRefresh->hide();
    // After giveUpWork no result is reported; btnOK_Click still unloads the window.
    if (runGivenUp_) return;
    // Pending events are handled first, so late terminal output and repaints come before the
    // result box.
    vm::platform::pumpMessages();
    // The message combines the exit code, the method, the destination and any write error; an
    // empty text means nothing is shown.
    const ExitMessage m =
        tonemapExitMessage(tonemapResultCode(run), tmMethod, destFile, vm::platform::programWriteError(run));
    if (!m.text.isEmpty()) {
        if (m.success)
            informationBox(this, m.text);
        else
            errorBox(this, m.text);
    }
    // The result stands without its settings file; the user still learns
    // that it is missing, and why.
    if (!settingsNotSaved.isEmpty()) errorBox(this, settingsNotSaved);
}

void frmLargeFile::giveUpWork() {
    // Acts only during a run and only once per run; runGivenUp_ stays set until the next run
    // resets it.
    if (!running_ || runGivenUp_) return;
    runGivenUp_ = true;
    vm::platform::stopRunningPrograms();
}

void frmLargeFile::btnCancel_Click() {
    // Ignored during a run; giveUpWork is the way to end it.
    if (running_) return;
    Annul = true;
    Unload();
}

// The close box cancels; while the program runs the window stays.
void frmLargeFile::Form_CloseBox() {
    Annul = true;
}
