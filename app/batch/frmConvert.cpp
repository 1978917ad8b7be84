// frmConvert: its controls, loading, the rules that tie the modes and
// formats together, the folder and file lists, and the tone-mapping
// settings buttons.
#include "frmConvert.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "frame/settings_store.h"
#include "frmBatchSettings.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "platform/screen.h"
#include "tonemap/large_file.h"
#include "tonemap/tone_parameters.h"
#include "tonemap/tone_settings_file.h"
#include "window_controls.h"

using vm::batch::combo;
using vm::batch::control;
using vm::batch::label;

namespace {

// The TIFF branches in cmbFromHDR_Click and showToneSettings compare the combo text to this string
// exactly, so an item whose text differs even slightly takes the non-TIFF path.
const QString kFromTiff = QStringLiteral("16-bit TIFF");

// The tone settings of an opening: what the settings dialog shows at its
// first opening (the source format starts at Radiance), except the members
// that keep their value from one opening to the next, taken from previous.
vm::batch::BatchSettings conversionToneDefaults(const vm::batch::BatchSettings& previous) {
    // Every member not copied below starts at BatchSettings' default value, so each opening resets
    // it, Local Detail's strength included.
    vm::batch::BatchSettings s;
    // These seven members are the only ones carried over from the previous opening.
    s.valDRI = previous.valDRI;
    s.valBrightness = previous.valBrightness;
    s.valCompression = previous.valCompression;
    s.valContrast = previous.valContrast;
    s.valWP2 = previous.valWP2;
    s.valBP2 = previous.valBP2;
    s.saveSettings = previous.saveSettings;
    return s;
}

}  // namespace

frmConvert::frmConvert(QWidget* parent) : ModalForm(QStringLiteral("frmConvert"), parent) {
    setWindowTitle(QStringLiteral("Batch-Konvertierung einzelner Dateien"));

    options_ = new QGroupBox(QStringLiteral("KONVERTIEREN"), this);
    options_->setGeometry(10, 8, 380, 330);
    auto* fromHdr = new QGroupBox(QStringLiteral("Vom HDR zu LDR (mit Local Detail)"), options_);
    fromHdr->setGeometry(10, 24, 360, 160);
    chkTM = control(new QCheckBox(QStringLiteral("Tone Mapping"), fromHdr), "chkTM", {10, 24, 200, 22});
    cmbFromHDR = combo(fromHdr, "cmbFromHDR", {10, 54, 160, 24}, vm::batch::kFromHdrItems, nullptr);
    label(fromHdr, QStringLiteral("zu"), {178, 56, 20, 20});
    cmbToLDR = combo(fromHdr, "cmbToLDR", {200, 54, 150, 24}, vm::batch::kToLdrItems, nullptr);
    chkTM1 = control(new QCheckBox(QStringLiteral("mit Local Detail"), fromHdr), "chkTM1", {30, 92, 180, 22});
    cmdSettingTM1 = control(new QPushButton(QStringLiteral("Einstellungen..."), fromHdr), "cmdSettingTM1",
                            {230, 90, 120, 26});
    chkTM2 = control(new QCheckBox(QStringLiteral("mit Global Tone"), fromHdr), "chkTM2", {30, 124, 180, 22});
    cmdSettingTM2 = control(new QPushButton(QStringLiteral("Einstellungen..."), fromHdr), "cmdSettingTM2",
                            {230, 122, 120, 26});
    auto* toHdr = new QGroupBox(QStringLiteral("Von LDR zu HDR"), options_);
    toHdr->setGeometry(10, 196, 360, 120);
    chkConvert2HDR =
        control(new QCheckBox(QStringLiteral("Konvertiere RAW Datei oder 16-bit linear TIFF zu"), toHdr),
                "chkConvert2HDR", {10, 26, 340, 22},
                "16-bit TIFF mussen in LINEARER Form vorliegen, z.B. mit einem Gamma von 1 aus "
                "geeignetem RAW Konverter erstellt");
    cmbToHDR = combo(toHdr, "cmbToHDR", {30, 60, 160, 24}, vm::batch::kToHdrItems, nullptr);

    location_ = new QGroupBox(QStringLiteral("SPEICHERORT"), this);
    location_->setGeometry(400, 8, 370, 600);
    auto* source = new QGroupBox(QStringLiteral("Quellordner"), location_);
    source->setGeometry(10, 24, 350, 340);
    sourceFolder_ =
        vm::batch::FolderChooser(source, "drvSource", {10, 24, 330, 24}, "dirSource", {10, 52, 330, 130});
    // The form-named members alias the chooser's own widgets; they are not separate controls.
    drvSource = sourceFolder_.drive;
    dirSource = sourceFolder_.tree;
    auto* fileNames = control(new vm::batch::FileNameList(source), "ficListe", {10, 188, 330, 100},
                              "Falls der Dateiname zu lang ist, einfach diesen Dateinamen anklicken, um den "
                              "vollständigen Dateinamen zu sehen");
    ficListe = fileNames;
    ficListe->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* note =
        label(source,
              QStringLiteral("Alle gelisteten Dateien werden bearbeitet, ausser Sie wählen einzelne mit "
                             "Mausklicks und der STRG-Taste aus."),
              {10, 292, 330, 40});
    note->setWordWrap(true);
    auto* destination = new QGroupBox(QStringLiteral("Ziellordner"), location_);
    destination->setGeometry(10, 374, 350, 216);
    optSame = control(new QRadioButton(QStringLiteral("im Quellordner"), destination), "optSame",
                      {10, 24, 150, 22});
    optSelect =
        control(new QRadioButton(QStringLiteral("Auswählen"), destination), "optSelect", {170, 24, 150, 22});
    destinationFolder_ = vm::batch::FolderChooser(destination, "drvDestination", {10, 52, 330, 24},
                                                  "dirDestination", {10, 80, 330, 126});
    drvDestination = destinationFolder_.drive;
    dirDestination = destinationFolder_.tree;

    // Start and Cancel share one row, and btnStop covers that same row. Form_Load hides btnStop,
    // and showRunButtons switches between the two sets.
    btnOK = control(new QPushButton(QStringLiteral("Start"), this), "btnOK", {10, 350, 185, 34});
    btnCancel = control(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {205, 350, 185, 34});
    btnStop = control(new QPushButton(QStringLiteral("Stopp vor nächster Gruppe"), this), "btnStop",
                      {10, 350, 380, 34});
    txtProgress = control(new QPlainTextEdit(this), "txtProgress", {10, 394, 380, 214});
    txtProgress->setReadOnly(true);
    // Narrow beside the folders: long lines wrap instead of hiding their end.
    txtProgress->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtProgress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log writes into txtProgress, so it can only be built after that widget exists.
    log_ = vm::batch::BatchLog(txtProgress);
    resize(780, 618);
    // Read once at construction; tests may replace the public member afterwards.
    tonemapProgramPath = vm::tonemap::tonemapProgramPath();

    // toggled fires on every change of state, including setChecked from code. Form_Load unchecking
    // a box that was checked therefore runs its handler.
    connect(chkConvert2HDR, &QCheckBox::toggled, this, &frmConvert::chkConvert2HDR_Click);
    connect(chkTM, &QCheckBox::toggled, this, &frmConvert::chkTM_Click);
    connect(chkTM1, &QCheckBox::toggled, this, &frmConvert::chkTM1_Click);
    connect(chkTM2, &QCheckBox::toggled, this, &frmConvert::chkTM2_Click);
    // activated fires only on a user's choice, so Form_Load's setCurrentIndex(0) does not run
    // cmbFromHDR_Click.
    connect(cmbFromHDR, &QComboBox::activated, this, &frmConvert::cmbFromHDR_Click);
    connect(cmdSettingTM1, &QPushButton::clicked, this, &frmConvert::cmdSettingTM1_Click);
    connect(cmdSettingTM2, &QPushButton::clicked, this, &frmConvert::cmdSettingTM2_Click);
    connect(optSame, &QRadioButton::clicked, this, &frmConvert::optSame_Click);
    connect(optSelect, &QRadioButton::clicked, this, &frmConvert::optSelect_Click);
    // A pressed item hands its full text to the handler, which shows it as the list's tooltip.
    connect(ficListe, &QListWidget::itemPressed, this,
            [this](QListWidgetItem* item) { ficListe_MouseDown(item->text()); });
    connect(btnOK, &QPushButton::clicked, this, &frmConvert::btnOK_Click);
    connect(btnStop, &QPushButton::clicked, this, &frmConvert::btnStop_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmConvert::btnCancel_Click);
    // Picks in either folder tree go through the same setters that code uses, so a source pick
    // refreshes the file list.
    sourceFolder_.connectPicks(this, [this](const QString& path) { setSourcePath(path); });
    destinationFolder_.connectPicks(this, [this](const QString& path) { setDestinationPath(path); });
    destinationFolder_.followChosenFolder();
    // The list calls back into listedExtensions whenever it lists, so it always reads the current
    // filePattern_ rather than a copy.
    fileList_ = new vm::batch::FolderFileList(fileNames, [this] { return listedExtensions(); });
    sourceFolder_.followFolderOf(*fileList_);
}

frmConvert::~frmConvert() = default;

void frmConvert::Form_Load() {
    // The controls as designed: both modes off.
    for (QCheckBox* box : {chkTM, chkConvert2HDR, chkTM1, chkTM2}) box->setChecked(false);
    // If the pattern is already empty, setFilePattern returns early. Otherwise the list is
    // forgotten and shows nothing, since an empty pattern has no extensions.
    setFilePattern(QString());
    for (QComboBox* box : {cmbToHDR, cmbFromHDR, cmbToLDR}) box->setCurrentIndex(0);
    const int32_t wb =
        RegistrySetting::ReadRegLong(QStringLiteral("General"), QStringLiteral("DefaultWhiteBalance"));
    // Values below -1 become 0, and -1 or more are kept. For example, -5 gives 0 while -1 stays
    // -1.
    whiteBalance = wb < -1 ? 0 : wb;
    btnStop->setVisible(false);
    btnStop->setEnabled(false);
    optSelect->setChecked(false);
    optSame->setChecked(true);
    // setChecked does not emit clicked, so the handler is called directly to hide the destination
    // chooser.
    optSame_Click();
    txtProgress->setVisible(false);

    // A drive root is not restored.
    const QString last =
        RegistrySetting::ReadRegString(QStringLiteral("BatchConversion"), QStringLiteral("LastSourceDir"));
    // If the saved folder cannot be restored, the source keeps any path it already has. Only when
    // it has none does it fall back to the working directory.
    if (vm::batch::isRestorableFolder(last))
        setSourcePath(last);
    else if (sourcePath().isEmpty())
        setSourcePath(QDir::currentPath());
    // The home folder is only a default; a destination chosen at an earlier opening is kept.
    if (destinationPath().isEmpty()) setDestinationPath(QDir::homePath());

    // At the first opening the carried members come from a fresh BatchSettings. Later openings
    // keep them from the previous run, for example a brightness set last time, while valStrength
    // goes back to its default.
    ConversionToneSettings =
        conversionToneDefaults(opened_ ? ConversionToneSettings : vm::batch::BatchSettings{});
    // The remembered strength belonged to the previous opening's valStrength, which was just
    // reset, so it is dropped too.
    strengthBeforeTiff_.reset();
    opened_ = true;
    // Both modes are off at this point, so every control that depends on them starts disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbFromHDR, cmbToLDR, chkTM1, chkTM2, cmdSettingTM1,
                                                      cmdSettingTM2, cmbToHDR})
        w->setEnabled(false);
    SetRunningState(false);
}

void frmConvert::btnCancel_Click() {
    // Cancel does nothing during a run; closeRefused refuses a window close for the same reason.
    if (running_) return;
    Unload();
}

void frmConvert::btnStop_Click() {
    // Only raises the flag; no work is stopped here.
    StopRequested = true;
}

void frmConvert::SetRunningState(bool on) {
    running_ = on;
    vm::batch::showRunButtons(btnOK, btnCancel, btnStop, on);
    // The run took its files and choices at Start.
    options_->setEnabled(!on);
    location_->setEnabled(!on);
}

// ----------------------------------------------------------- modes

void frmConvert::chkConvert2HDR_Click() {
    // The target-format combo follows this box, whichever way it toggles.
    cmbToHDR->setEnabled(chkConvert2HDR->isChecked());
    chkTM->setChecked(false);
    // The RAW and TIFF pattern is set whether the box was checked or unchecked.
    setFilePattern(vm::batch::kRawAndTiffPattern);
}

void frmConvert::chkTM_Click() {
    const bool on = chkTM->isChecked();
    // Turning the mode on does not enable the settings buttons. Each button follows its own
    // checkbox only when that box toggles, through UpdateTmSettingsButton.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbFromHDR, cmbToLDR, chkTM1, chkTM2})
        w->setEnabled(on);
    if (!on) {
        cmdSettingTM1->setEnabled(false);
        cmdSettingTM2->setEnabled(false);
    }
    chkConvert2HDR->setChecked(false);
    // A source with no pattern leaves the current file pattern in place.
    const QString pattern = vm::batch::sourcePattern(cmbFromHDR->currentText());
    if (!pattern.isEmpty()) setFilePattern(pattern);
}

void frmConvert::cmbFromHDR_Click() {
    const QString pattern = vm::batch::sourcePattern(cmbFromHDR->currentText());
    if (!pattern.isEmpty()) setFilePattern(pattern);
    // A 16-bit TIFF source starts at the strength the settings dialog gives
    // such a source; that strength belongs to the source, so another source
    // gets back the one chosen before, unless the user has set one since.
    int32_t& strength = ConversionToneSettings.valStrength;
    const int32_t tiffStrength =
        vm::tonemap::defaultControls(vm::tonemap::kLocalDetail, vm::tonemap::kSixteenBitSource, {}).strength;
    // Example: with a strength of 60, picking TIFF saves 60 and sets the TIFF default. Picking
    // another source then restores 60 if the strength is still the TIFF default, but keeps 45 if
    // the user set 45 meanwhile. Picking TIFF again while already saved keeps the first saved
    // value.
    if (cmbFromHDR->currentText() == kFromTiff) {
        if (!strengthBeforeTiff_) strengthBeforeTiff_ = strength;
        strength = tiffStrength;
    } else if (strengthBeforeTiff_) {
        if (strength == tiffStrength) strength = *strengthBeforeTiff_;
        strengthBeforeTiff_.reset();
    }
}

// Any method other than 1 or 2 changes nothing.
void frmConvert::UpdateTmSettingsButton(int method) {
    if (method == 1) cmdSettingTM1->setEnabled(chkTM1->isChecked());
    if (method == 2) cmdSettingTM2->setEnabled(chkTM2->isChecked());
}

void frmConvert::chkTM1_Click() {
    UpdateTmSettingsButton(1);
}

void frmConvert::chkTM2_Click() {
    UpdateTmSettingsButton(2);
}

// ----------------------------------------------------------- folders and file list

void frmConvert::optSame_Click() {
    destinationFolder_.setShown(false);
}

void frmConvert::optSelect_Click() {
    destinationFolder_.setShown(true);
}

void frmConvert::setSourcePath(const QString& path) {
    // The file list is refreshed only when choose accepts the path.
    if (sourceFolder_.choose(path)) fileList_->show(sourceFolder_.path());
}

void frmConvert::setDestinationPath(const QString& path) {
    destinationFolder_.choose(path);
}

void frmConvert::setFilePattern(const QString& pattern) {
    // Setting the same pattern again does not relist. A new pattern discards the old listing and
    // lists the current source afresh.
    if (pattern == filePattern_) return;
    filePattern_ = pattern;
    fileList_->forget();
    fileList_->show(sourcePath());
}

// The extensions of the pattern, which the list shows in any case; an
// empty pattern lists nothing.
QStringList frmConvert::listedExtensions() const {
    QStringList extensions;  // "*.tif;*.TIF" gives "tif"
    // SkipEmptyParts drops the empty pieces that ";;" leaves. Entries not starting with "*.", such
    // as "foo.tif", are ignored.
    for (const QString& entry : filePattern_.split(u';', Qt::SkipEmptyParts))
        if (entry.startsWith(QLatin1String("*."))) extensions << entry.mid(2).toLower();
    // Lowercasing makes "tif" and "TIF" equal, so this leaves one entry per extension.
    extensions.removeDuplicates();
    return extensions;
}

void frmConvert::ficListe_MouseDown(const QString& fileName) {
    ficListe->setToolTip(fileName);
}

// ----------------------------------------------------------- settings

void frmConvert::showToneSettings(int method) {
    auto& dlg = vm::platform::SharedForms::get<frmBatchSettings>();
    const bool tiffIn = cmbFromHDR->currentText() == kFromTiff;
    const bool tiffOut = cmbToLDR->currentText() == kFromTiff;
    // The tens digit marks a TIFF source and the units digit a TIFF output. For example, TIFF in
    // with non-TIFF out gives 20, and neither gives 10. frmBatch sets 0 instead.
    dlg.fromConvert = (tiffIn ? 20 : 10) + (tiffOut ? 1 : 0);
    dlg.curMethod = method;
    // Only the chosen method's members are exchanged, and they are copied back only when the
    // dialog was not cancelled. Unlike frmBatch, the output depth is not passed.
    vm::batch::putMethodMembers(ConversionToneSettings, dlg, method);
    // The dialog's left edge goes to the middle of this window with its own y kept. positTop is
    // set in twips, 500 below this window's top.
    dlg.move(x() + width() / 2, dlg.y());
    dlg.positTop = vm::platform::pixelsToTwips(y()) + 500;
    dlg.setWindowState(Qt::WindowNoState);
    vm::platform::showModal(dlg, this);
    if (dlg.Annul) return;
    vm::batch::takeMethodMembers(dlg, ConversionToneSettings, method);
}

void frmConvert::cmdSettingTM1_Click() {
    showToneSettings(1);
}

void frmConvert::cmdSettingTM2_Click() {
    showToneSettings(2);
}

// The last-settings file of a method, which the tone-mapping dialog and the
// large-file tone mapping read. A failure is not reported.
void frmConvert::SaveLastSettings(int method) {
    // A method other than 1 or 2 neither marks a flag nor writes a file.
    if (method != 1 && method != 2) return;
    (method == 1 ? savedLastDE : savedLastTC) = true;
    // Zero-filled, so entries that the put function leaves alone are written as 0.
    std::array<int32_t, 16> record{};
    if (method == 1)
        vm::batch::putLocalDetail(ConversionToneSettings, record);
    else
        vm::batch::putGlobalTone(ConversionToneSettings, record);
    const QString path = vm::tonemap::lastSettingsPath(method);
    // Creates the settings folder if it is missing; the result is not checked, and a failure shows
    // up only as a failed write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    vm::tonemap::writeToneSettings(path, method, record);
}
