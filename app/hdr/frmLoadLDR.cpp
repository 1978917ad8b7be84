/*
 * Runs the modal dialog that chooses the source images of an HDR bracket, either all open image
 * windows or files picked in an open dialog, and checks that they can be merged. btnOK_Click
 * collects each source's size, depth, sample count, ICC profile and EXIF into a Gathered record,
 * using gatherFromWindows or gatherFromFiles. checkAndAccept then rejects mismatches and only
 * afterwards copies the results into the form's members. sources_ holds the source list, and
 * pInputPaths points at it. Annul ends false only after an OK whose checks all pass.
 */
#include "frmLoadLDR.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "bracket_files.h"
#include "documents/Form1.h"
#include "documents/open_image_dialog.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/unreadable_files.h"
#include "platform/busy.h"
#include "platform/forms.h"
#include "vmtf.h"

using namespace Module2;

namespace {

// Restored by every Form_Load; for fewer than two open windows the height is then cut.
const QSize kDesignSize(444, 320);

// Samples per pixel as the bracket counts them: an alpha sample is not
// merged, and PSD pixels are always read as three samples.
int16_t bracketSamples(int32_t recordSlot2, int16_t code) {
    if (code == kPsd) return 3;
    const auto s = int16_t(recordSlot2 & 0xFFFF);
    return s == 4 ? 3 : s;
}

}  // namespace

// What one OK gathers before the checks.
struct frmLoadLDR::Gathered {
    // Kmax rows of VM_ROW_SLOTS floats. Only sources with an exposure time fill their row; the
    // others stay zero.
    std::vector<float> rows;
    // Starts as the first source's EXIF and is then passed to constant_exif together with each
    // source's EXIF.
    std::array<int32_t, VM_EXIF_SLOTS> com{};
    // Each count compares a source with the first one. Any nonzero mismatch count makes
    // checkAndAccept refuse.
    int sizeMismatches = 0;
    int depthMismatches = 0;
    int sampleMismatches = 0;
    // Any source without an exposure time makes hasExif false.
    int withoutExposure = 0;
    int32_t t = 0;  // profile length, 0 when the sources disagree
    std::vector<uint8_t> profile;
    int32_t width = 0, height = 0, xRes = 0, yRes = 0;
    int16_t spp = 0, bps = 0;

    // Converts the integer slots to floats in row k. rows must already hold at least k+1 rows, and
    // values must hold VM_ROW_SLOTS integers.
    void setRow(int k, const int32_t* values) {
        for (int e = 0; e < VM_ROW_SLOTS; ++e) rows[size_t(k) * VM_ROW_SLOTS + e] = float(values[e]);
    }
};

frmLoadLDR::frmLoadLDR(QWidget* parent) : ModalForm(QStringLiteral("frmLoadLDR"), parent) {
    setWindowTitle(QStringLiteral("HDR erzeugen - Quellbilder laden"));
    auto make = [this](auto* w, const char* name, QRect geometry) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(geometry);
        return w;
    };
    opt1FromOpened = make(new QRadioButton(QStringLiteral("Benutze schon geöffnete Bilder"), this),
                          "opt1FromOpened", {12, 10, 300, 22});
    opt2Load = make(new QRadioButton(QStringLiteral("Bilder laden"), this), "opt2Load", {12, 36, 140, 22});
    btnLoad = make(new QPushButton(QStringLiteral("Durchsuchen..."), this), "btnLoad", {160, 34, 120, 26});
    txtImages = make(new QPlainTextEdit(this), "txtImages", {12, 66, 300, 110});
    txtImages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnOK = make(new QPushButton(QStringLiteral("OK"), this), "btnOK", {330, 10, 100, 26});
    btnCancel = make(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {330, 42, 100, 26});
    // Holds the hint about large files, or after OK the reason exposure data is missing.
    lblNote = make(new QLabel(this), "lblNote", {12, 218, 418, 90});
    lblNote->setWordWrap(true);
    resize(kDesignSize);

    connect(opt1FromOpened, &QRadioButton::clicked, this, &frmLoadLDR::opt1FromOpened_Click);
    connect(opt2Load, &QRadioButton::clicked, this, &frmLoadLDR::opt2Load_Click);
    connect(btnLoad, &QPushButton::clicked, this, &frmLoadLDR::btnLoad_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmLoadLDR::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmLoadLDR::btnCancel_Click);
}

// Puts whichever of Browse and OK matters next first in the tab order.
void frmLoadLDR::loadButtonFirst(bool loadFirst) {
    if (loadFirst)
        setTabOrder(btnLoad, btnOK);
    else
        setTabOrder(btnOK, btnLoad);
}

void frmLoadLDR::Form_Load() {
    // Every load starts from the designed dialog, as a fresh form would.
    resize(kDesignSize);
    lblNote->setFont(font());
    // True until an OK is accepted, so any other way out counts as cancelled.
    Annul = true;
    isRaw = false;
    browsedCount_ = 0;
    shortened_ = false;
    txtImages->clear();
    QString names;
    int16_t n = 0;
    for (Form1* w : Form1::openWindows()) {
        names += CaptionBase(w->windowTitle()) + kCrLf;
        ++n;
    }
    txtImages->setPlainText(names);
    // Kmax starts as the open-window count; browsing or gathering replaces it.
    openWindowsAtLoad_ = n;
    Kmax = n;
    lblNote->setVisible(true);
    // Fewer than two open windows cannot form a bracket, so that option is hidden and browsing is
    // forced. The height before the cut is saved so that checkAndAccept can restore it for a note.
    if (n < 2) {
        txtImages->clear();
        txtImages->setEnabled(false);
        opt1FromOpened->setEnabled(false);
        opt1FromOpened->setVisible(false);
        // Auto-exclusive buttons cannot be unchecked directly, so exclusivity is lifted for the
        // uncheck and then restored.
        opt1FromOpened->setAutoExclusive(false);
        opt1FromOpened->setChecked(false);
        opt1FromOpened->setAutoExclusive(true);
        opt2Load->setChecked(true);
        btnLoad->setEnabled(true);
        loadButtonFirst(true);
        // First in the tab order, it has the keyboard, and with it Return,
        // until files are chosen; OK stays the dialog's default.
        btnLoad->setFocus();
        lblNote->clear();
        savedHeightTwips_ = heightTwips();
        setHeightTwips(3240);
        shortened_ = true;
    } else {
        txtImages->setEnabled(true);
        opt1FromOpened->setVisible(true);
        opt1FromOpened->setEnabled(true);
        opt1FromOpened->setChecked(true);
        btnLoad->setEnabled(false);
        loadButtonFirst(false);
        lblNote->setText(QStringLiteral(
            "Hinweis: Wenn Sie mit großen Dateien arbeiten, empfehlen wir an dieser Stelle den Vorgang "
            "abzubrechen, die Bilder zu schliessen und über die erste Option zu bearbeiten."));
    }
}

void frmLoadLDR::opt1FromOpened_Click() {
    btnLoad->setEnabled(opt2Load->isChecked());
    loadButtonFirst(false);
}

void frmLoadLDR::opt2Load_Click() {
    btnLoad->setEnabled(opt2Load->isChecked());
    loadButtonFirst(true);
}

void frmLoadLDR::btnLoad_Click() {
    try {
        Class3 dialog;
        if (dialog.ShowDlgOpen(this, 1)) {
            // sources_ and browsedCount_ change only when the dialog is confirmed; cancelling
            // keeps the earlier choice.
            sources_.clear();
            // Several files come back as bare names in the dialog's folder.
            const QString folder = dialog.DlgCurDir().isEmpty() ? QString() : dialog.DlgCurDir() + u'/';
            browsedCount_ = dialog.DlgFileCount();
            Kmax = browsedCount_;
            QString names;
            for (int16_t i = 0; i < browsedCount_; ++i) {
                names += FileNameOf(dialog.DlgFiles(i)) + kCrLf;
                sources_ << folder + dialog.DlgFiles(i);
            }
            txtImages->setPlainText(names);
        }
    } catch (...) {
        errorBox(this, QStringLiteral("Error found on File Open."), QStringLiteral("Velumetric Error"));
    }
    txtImages->setEnabled(true);
    // The open-window option comes back after browsing, and sources_ becomes the path list.
    pInputPaths = &sources_;
    loadButtonFirst(false);
    opt1FromOpened->setEnabled(true);
    // The button just pressed holds the keyboard, and with it Return, which
    // would browse again: once the files are chosen, Return goes on as OK.
    if (browsedCount_ > 0) {
        btnOK->setDefault(true);
        btnOK->setFocus();
    }
}

void frmLoadLDR::btnCancel_Click() {
    Annul = true;
    Unload();
}

// Sets loadFromFile to 0. The first window sets the reference values and each later window adds to
// the mismatch counts. The function always returns true and leaves every check to checkAndAccept.
bool frmLoadLDR::gatherFromWindows(Gathered& g) {
    loadFromFile = 0;
    const QList<Form1*> windows = Form1::openWindows();
    Kmax = int16_t(windows.size());
    g.rows.assign(size_t(Kmax) * VM_ROW_SLOTS, 0.0f);
    sources_.clear();
    for (int i = 0; i < windows.size(); ++i) {
        const Form1& w = *windows[i];
        // kNotRecognised keeps the PSD rule out, so only the alpha rule applies to windows.
        const int16_t samples = bracketSamples(w.spp, kNotRecognised);
        if (i == 0) {
            g.width = w.iMax;
            g.height = w.jMax;
            g.spp = samples;
            g.bps = w.bps;
            g.xRes = w.xRes;
            g.yRes = w.yRes;
            g.t = w.iccLength;
            g.profile = w.iccProfile;
            g.com = w.exif;
        } else {
            g.sizeMismatches += (w.iMax != g.width) + (w.jMax != g.height);
            g.depthMismatches += w.bps != g.bps;
            g.sampleMismatches += samples != g.spp;
            // A differing profile length drops t to 0; profile keeps the first window's bytes.
            if (w.iccLength != g.t) g.t = 0;
            constant_exif(g.com.data(), w.exif.data());
        }
        // In this mode sources_ holds window captions rather than file paths.
        sources_ << CaptionBase(w.windowTitle());
        if (w.exif[VM_EXIF_EXPTIME_NUM] != 0)
            g.setRow(i, w.exif.data());
        else
            ++g.withoutExposure;
    }
    return true;
}

// Sets loadFromFile to 1 and needs at least two browsed files. Each file is probed by its type,
// and the first one sets the reference values. An unrecognised or unreadable file, or a
// ZIP-compressed TIFF, shows a box and returns false, which ends the whole OK.
bool frmLoadLDR::gatherFromFiles(Gathered& g) {
    loadFromFile = 1;
    Kmax = browsedCount_;
    g.rows.assign(size_t(Kmax) * VM_ROW_SLOTS, 0.0f);
    if (Kmax < 2) {
        informationBox(this,
                       QStringLiteral("Es sind mindestens zwei LDR Bilder erforderlich, um ein HDR bild zu "
                                      "erzeugen.") +
                           kCrLf + kCrLf +
                           QStringLiteral("Bitte  wählen Sie mehrere Bilder aus, indem Sie STRG oder "
                                          "SHIFT + Coursortasten benutzen."));
        return false;
    }
    vm::hdr::ProbeRecord record{};
    vm::hdr::RawOptions options{};
    std::array<int32_t, VM_EXIF_SLOTS> cur{};
    // RAW files carry the installation's Adobe RGB profile; its size is
    // asked for so that no buffer is assumed.
    auto rawProfileLength = [] { return std::max(0, extract_profile(1, nullptr, 0)); };

    // Bounded by both the list and Kmax, so a count larger than the list cannot index past it.
    for (int f = 0; f < sources_.size() && f < Kmax; ++f) {
        const QString& path = sources_[f];
        const QByteArray native = vm::hdr::nativePath(path);
        // The first file's folder becomes both the last-open and the last-used folder.
        if (f == 0) Module1::LastOpenFolder = Module1::LastUsedFolder = FolderOf(path);
        const int16_t code = vm::hdr::bracketFileType(path, options, record);
        const QString cannotOpen = Unreadable::kCannotOpen + FileNameOf(path);
        if (code == kNotRecognised) {
            plainBox(this, Unreadable::Refusal(path, Unreadable::UnknownKind(path)));
            return false;
        }
        int32_t b = -1;
        bool zip = false;
        if (code == kTiff) {
            b = infotif(native.constData(), 0, record.data());
            // Compression code 8 in a TIFF is Deflate/ZIP, which is refused below.
            zip = b > 0 && record[VM_INFO_COMPRESSION] == 8;
        } else if (code == kJpeg) {
            b = infojpg(native.constData(), record.data());
        } else if (code == kPsd) {
            b = psd_dim(native.constData(), record.data());
        } else {
            // Every other recognised type is probed as RAW: it takes the RAW profile's length, and
            // isRaw is set for the caller.
            b = vm::hdr::probeRaw(path, options, record);
            record[VM_INFO_ICC_LENGTH] = rawProfileLength();
            isRaw = true;
        }
        // The reason Datei > Öffnen gives for the same file.
        if (b < 0) {
            plainBox(this, Unreadable::Refusal(path, Unreadable::ReasonOf(b)));
            return false;
        }
        if (zip) {
            plainBox(this, QStringLiteral("Konnte ZIP komprimierte Datei nicht öffnen.") + FileNameOf(path) +
                               kCrLf + kCrLf + QStringLiteral("Bitte benutzen Sie unkomprimierte Dateien."));
            plainBox(this, cannotOpen);
            return false;
        }
        const int16_t samples = bracketSamples(record[VM_INFO_CHANNELS], code);
        if (f == 0) {
            g.width = record[VM_INFO_WIDTH];
            g.height = record[VM_INFO_HEIGHT];
            g.spp = samples;
            // A non-negative probe result is the source's bit depth, compared across files and
            // refused above 16 in checkAndAccept.
            g.bps = int16_t(b);
            g.xRes = record[VM_INFO_XRES];
            g.yRes = record[VM_INFO_YRES];
        } else {
            g.sizeMismatches += (record[VM_INFO_WIDTH] != g.width) + (record[VM_INFO_HEIGHT] != g.height);
            g.depthMismatches += b != g.bps;
            g.sampleMismatches += samples != g.spp;
            if (record[VM_INFO_ICC_LENGTH] != g.t) g.t = 0;
        }

        // r stays 0 for RAW, whose EXIF comes from the probe record, so RAW metadata never counts
        // as failed.
        int32_t r = 0;
        if (b > 0) {
            if (code == kJpeg) {
                r = getmeta(native.constData(), cur.data());
            } else if (code == kTiff || code == kPsd) {
                r = tif_exif(native.constData(), cur.data());
            } else {
                PutRawExif(record.data(), cur.data(), VM_EXIF_DATE_LEN);
            }
        }
        if (f == 0) {
            g.com = cur;
            g.t = record[VM_INFO_ICC_LENGTH];
            // The buffer is one byte longer than the profile, so it has at least one byte even
            // without a profile.
            g.profile.assign(size_t(std::max(g.t, 0)) + 1, 0);
            if (g.t > 0) {
                int32_t got = -1;
                if (code == kTiff)
                    got = tif_profile(native.constData(), 0, g.profile.data(), g.t);
                else if (code == kJpeg)
                    got = jpg_profile(native.constData(), g.profile.data(), g.t);
                else if (code == kPsd)
                    got = psd_profile(native.constData(), g.profile.data());
                else
                    got = extract_profile(1, g.profile.data(), g.t);
                // A profile that cannot be read is not handed on as zeros.
                if (got != g.t) {
                    g.t = 0;
                    g.profile.assign(1, 0);
                }
            }
        }
        // A metadata read that fails (r < 0) counts as a missing exposure, even when an exposure
        // time was read.
        if (cur[VM_EXIF_EXPTIME_NUM] != 0 && r >= 0)
            g.setRow(f, cur.data());
        else
            ++g.withoutExposure;
        // For the first file com equals cur, so the call compares the file with itself.
        constant_exif(g.com.data(), cur.data());
    }
    return true;
}

// Runs the checks in order: size, depth above 16, depth mismatch, sample mismatch. The first
// failure shows its box and returns false before any member changes.
bool frmLoadLDR::checkAndAccept(Gathered& g) {
    if (g.sizeMismatches > 0) {
        informationBox(this, QStringLiteral("Alle Quellbilder sollten die selbe Breite und Höhe aufweisen."));
        return false;
    }
    // 16 bits per channel times three channels is the 48-bit limit the message names.
    if (g.bps > 16) {
        informationBox(
            this, QStringLiteral(
                      "Selected image should be Low Dynamic Range, i.e. no more than 48 bits per pixel"));
        return false;
    }
    if (g.depthMismatches > 0) {
        informationBox(
            this, QStringLiteral("Alle Quellbilder sollten die selbe Farbtiefe aufweisen.") + kCrLf + kCrLf +
                      QStringLiteral("Bitte achten Sie darauf, dass entweder alle Bilder über 8 bit pro "
                                     "Farbkanal oder ") +
                      kCrLf + QStringLiteral("alle Bilder über 16 bit pro Farbkanal verfügen."));
        return false;
    }
    // Grey and colour images cannot share one image stack.
    if (g.sampleMismatches > 0) {
        informationBox(
            this, QStringLiteral("Alle Quellbilder sollten die selbe Anzahl von Farbkanälen aufweisen.") +
                      kCrLf + kCrLf +
                      QStringLiteral("Bitte achten Sie darauf, dass entweder alle Bilder Graustufenbilder "
                                     "oder alle Bilder Farbbilder sind."));
        return false;
    }
    iccLength = g.t;
    iccProfile = std::move(g.profile);
    exif = g.com;

    // When every source has exposure data, neighbouring rows are compared on exposure time,
    // f-number and ISO after truncation to integers. For example, two neighbours both at 1/125,
    // f/8 and ISO 100 set repeats, stop the loop and make hasExif false.
    bool repeats = false;
    if (g.withoutExposure == 0)
        for (int k = 1; k < Kmax && !repeats; ++k) {
            const float* row = g.rows.data() + size_t(k) * VM_ROW_SLOTS;
            const float* prev = row - VM_ROW_SLOTS;
            repeats = true;
            for (int e :
                 {VM_ROW_EXPTIME_NUM, VM_ROW_EXPTIME_DEN, VM_ROW_FNUMBER_NUM, VM_ROW_FNUMBER_DEN, VM_ROW_ISO})
                if (int64_t(row[e]) != int64_t(prev[e])) repeats = false;
        }
    pInputPaths = &sources_;
    pInputExif = std::move(g.rows);
    hasExif = g.withoutExposure == 0 && !repeats;

    // Without usable exposure data the note explains why, and the caller has to ask for exposure
    // values.
    if (!hasExif) {
        const QString wait = QStringLiteral(
            " Bitte warten Sie, bis eine Vorschau erzeugt ist, damit Sie die Belichtungswerte angeben "
            "können...");
        lblNote->setText(
            (repeats ? QStringLiteral("Hinweis: Mehrere Ausgangsdateien besitzen dieselben Belichtungsdaten.")
                     : QStringLiteral("Hinweis: Es konnten keine Belichtungsdaten in den EXIF-Informationen "
                                      "gefunden werden.")) +
            wait);
        QFont font = lblNote->font();
        font.setPointSize(9);
        lblNote->setFont(font);
        // Restores the height saved by Form_Load so the longer note fits.
        if (shortened_) {
            setHeightTwips(savedHeightTwips_);
            shortened_ = false;
        }
        // Processes pending events so the note is drawn before the dialog unloads.
        vm::platform::pumpMessages();
    }
    iMax = g.width;
    jMax = g.height;
    bps = g.bps;
    spp = g.spp;
    xRes = g.xRes;
    yRes = g.yRes;
    return true;
}

// Clears the previous outcome first. Any exception while gathering or checking counts as a
// refusal, which keeps the dialog open with Annul true.
void frmLoadLDR::btnOK_Click() {
    Annul = false;
    hasExif = false;
    isRaw = false;
    Gathered g;
    bool accepted = false;
    try {
        const bool gathered = opt1FromOpened->isChecked() ? gatherFromWindows(g) : gatherFromFiles(g);
        accepted = gathered && checkAndAccept(g);
    } catch (...) {
        accepted = false;
    }
    if (!accepted) {
        Annul = true;
        return;
    }
    Unload();
}
