// frmBatch: its controls, the restore and store of the "Batch" section, the
// dependencies between the options, the file list and the settings buttons.
#include "frmBatch.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "batch_sets.h"
#include "frame/helpers.h"
#include "frame/program_layout.h"
#include "frame/settings_store.h"
#include "frmNaming.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "platform/screen.h"
#include "window_controls.h"

using RegistrySetting::ReadRegLong;
using RegistrySetting::ReadRegString;
using RegistrySetting::WriteRegLong;
using RegistrySetting::WriteRegString;
using vm::batch::combo;
using vm::batch::control;
using vm::batch::label;

namespace {

// Section name for every setting this window reads and writes, from the last folders in Form_Load
// to each option in restoreSettings and storeSettings.
const QString kBatch = QStringLiteral("Batch");
// The file list's filters, by kind; "All" lists every kind a set can be made of.
const QStringList kJpegExtensions = {"jpg", "jpe", "jpeg"};
const QStringList kTiffExtensions = {"tif", "tiff"};
const QStringList kRawExtensions = {"crw", "cr2", "nef", "raf", "orf", "mrw", "pef", "srf",
                                    "sr2", "arw", "mos", "dcr", "kdc", "raw", "dng"};
// The order is JPEG, TIFF, psd, then the raw kinds. This is both the "All" filter and
// cmbFilter_Click's fallback for any filter text it does not match.
const QStringList kAllExtensions = kJpegExtensions + kTiffExtensions + QStringList{"psd"} + kRawExtensions;

}  // namespace

// Builds every control at fixed pixel geometry inside its group box, fills the combos, then
// connects the handlers. The checked and selected states set here are only a first state, because
// Form_Load resets them on each opening.
frmBatch::frmBatch(QWidget* parent) : ModalForm(QStringLiteral("frmBatch"), parent) {
    setWindowTitle(QStringLiteral("Batch-Verarbeitung unterschiedlich belichteter Aufnahmen"));

    // Source: folder, filter, file list, preview.
    auto* source = new QGroupBox(QStringLiteral("Quellordner"), this);
    source->setGeometry(10, 8, 360, 560);
    // The chooser creates the drive combo and the folder tree. drvSource and dirSource are plain
    // aliases of its widgets, for code that uses the form names.
    sourceFolder_ =
        vm::batch::FolderChooser(source, "drvSource", {10, 22, 340, 24}, "dirSource", {10, 50, 340, 170});
    drvSource = sourceFolder_.drive;
    dirSource = sourceFolder_.tree;
    label(source, QStringLiteral("Dateityp:"), {10, 226, 70, 22});
    cmbFilter = combo(source, "cmbFilter", {80, 224, 110, 24}, {}, nullptr, false);
    // The typed pointer is kept because FolderFileList is built on it at the end of the
    // constructor. ficListe is the same widget seen as a QListWidget.
    auto* fileNames = control(new vm::batch::FileNameList(source), "ficListe", {10, 252, 340, 150});
    ficListe = fileNames;
    // Extended selection lets several files be picked at once. ficListe_Click then sets cmbKmax to
    // that count and locks it.
    ficListe->setSelectionMode(QAbstractItemView::ExtendedSelection);
    chkSubFolder = control(new QCheckBox(QStringLiteral("Unterordner bearbeiten"), source), "chkSubFolder",
                           {10, 406, 200, 22},
                           "Wenn aktiviert, werden alle Unterordner unterhalb des ausgewählten Ordners "
                           "berarbeitet");
    chkShowPreview =
        control(new QCheckBox(QStringLiteral("Vorschau"), source), "chkShowPreview", {220, 406, 130, 22},
                "Wenn aktiviert, wird eine Vorschau der Datei angezeigt, deren Dateiname in der "
                "Auswahl angeklickt wird");
    chkShowPreview->setChecked(true);
    pctVignette = control(new QLabel(source), "pctVignette", {10, 432, 120, 120},
                          "Position your mouse on a file on the above list to se a preview");
    pctVignette->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblValWidth = control(new QLabel(QStringLiteral("12345"), source), "lblValWidth", {140, 440, 50, 20});
    lblX = control(new QLabel(QStringLiteral("X"), source), "lblX", {192, 440, 14, 20});
    lblValHeight = control(new QLabel(QStringLiteral("12345"), source), "lblValHeight", {208, 440, 50, 20});
    lblValDepth = control(new QLabel(QStringLiteral("24-bit"), source), "lblValDepth", {140, 464, 100, 20});

    // Processing.
    auto* processing = new QGroupBox(QStringLiteral("VERARBEITUNG"), this);
    processing->setGeometry(380, 8, 370, 560);
    chkGenerateHDR = control(new QCheckBox(QStringLiteral("HDR Bild erzeugen"), processing), "chkGenerateHDR",
                             {10, 24, 230, 22});
    cmdSettingHDR = control(new QPushButton(QStringLiteral("Einstellungen..."), processing), "cmdSettingHDR",
                            {250, 22, 110, 26});
    chkTM1 = control(new QCheckBox(QStringLiteral("Local Detail anwenden"), processing), "chkTM1",
                     {30, 54, 210, 22});
    cmdSettingTM1 = control(new QPushButton(QStringLiteral("Einstellungen..."), processing), "cmdSettingTM1",
                            {250, 52, 110, 26});
    chkTM2 = control(new QCheckBox(QStringLiteral("Global Tone anwenden"), processing), "chkTM2",
                     {30, 84, 210, 22});
    cmdSettingTM2 = control(new QPushButton(QStringLiteral("Einstellungen..."), processing), "cmdSettingTM2",
                            {250, 82, 110, 26});
    chkAverage =
        control(new QCheckBox(QStringLiteral("Mittelwert"), processing), "chkAverage", {10, 122, 200, 22});
    // The doubled ampersand makes the checkbox show a literal "&" instead of marking a mnemonic
    // letter.
    chkAuto = control(new QCheckBox(QStringLiteral("L&&S - automatisch"), processing), "chkAuto",
                      {10, 148, 200, 22});
    chkAdjust = control(new QCheckBox(QStringLiteral("L&&S - einstellbar"), processing), "chkAdjust",
                        {10, 174, 200, 22});
    label(processing, QStringLiteral("Radius"), {220, 174, 60, 22});
    cmbRadius = combo(processing, "cmbRadius", {280, 172, 70, 24}, {},
                      "Ein größerer Radius läßt das Bild schärfer aussehen, erzeugt aber evtl. Lichterkränze "
                      "(Halos)");
    label(processing, QStringLiteral("L&S - intensiv"), {10, 202, 200, 22});
    chkLight = control(new QCheckBox(QStringLiteral("Schwach"), processing), "chkLight", {30, 226, 100, 22});
    chkEnhanced =
        control(new QCheckBox(QStringLiteral("Verstärkt"), processing), "chkEnhanced", {130, 226, 100, 22});
    label(processing, QStringLiteral("Präzision"), {220, 226, 60, 22});
    cmbPrecision =
        combo(processing, "cmbPrecision", {280, 224, 70, 24}, {},
              "Höhere Werte vermindern Lichterkränze (Halos), verlängern aber die Berechnungsdauer");
    // This preselection is repeated in Form_Load, which sets "4" again on every opening.
    cmbPrecision->setCurrentText(QStringLiteral("4"));
    chkAlign = control(new QCheckBox(QStringLiteral("Bilder ausrichten"), processing), "chkAlign",
                       {10, 266, 300, 22}, "Aktivieren, falls Aufnahmen nicht vom Stativ aus gemacht wurden");
    chkUncrop = control(
        new QCheckBox(QStringLiteral("Nicht beschneiden"), processing), "chkUncrop", {30, 292, 300, 22},
        "Verhindert das automatische Zuschneiden der ungleichen Bildränder nach dem Ausrichten");
    chkOutputAlign =
        control(new QCheckBox(QStringLiteral("Ausgerichtete Bilder speichern"), processing), "chkOutputAlign",
                {30, 318, 300, 22},
                "Durch Aktivierung dieser Option werden die Bilder lediglich ausgerichtet und abgespeichert");
    label(processing, QStringLiteral("Auswahl von"), {10, 362, 90, 22});
    cmbKmax = combo(processing, "cmbKmax", {100, 360, 70, 24}, {},
                    "\"Alle\" auswählen, falls Unterordner mit unterschiedlicher Anzahl von Bildern darin "
                    "verarbeitet werden sollen");
    label(processing, QStringLiteral("Bildern gleichzeitig"), {180, 362, 180, 22});
    auto* note = label(processing,
                       QStringLiteral("(Anzahl der Belichtungen, die miteinander verrechnet werden "
                                      "sollen)"),
                       {10, 388, 350, 40});
    note->setWordWrap(true);

    // Location.
    auto* location = new QGroupBox(QStringLiteral("SPEICHERORT"), this);
    location->setGeometry(760, 8, 350, 500);
    label(location, QStringLiteral("Speichern als"), {10, 24, 120, 22});
    cmbFormat =
        combo(location, "cmbFormat", {140, 22, 90, 24}, {},
              "Hinweis: Für Dateien die mit Local Detail oder Tone Cmpressor bearbeitet werden, wird die "
              "Farbtiefe der Ausgabe im jeweiligen Einstellungen-Dialog festgelegt",
              false);
    label(location, QStringLiteral("JPEG Qualität"), {10, 52, 120, 22});
    cmbJpegQ = combo(location, "cmbJpegQ", {140, 50, 90, 24}, {}, nullptr);
    label(location, QStringLiteral("HDR speichern als:"), {10, 80, 130, 22});
    cmbFormatHDRI = combo(location, "cmbFormatHDRI", {140, 78, 140, 24}, {}, nullptr, false);
    chkNoSaveHDRI =
        control(new QCheckBox(QStringLiteral("HDR-Bild nach Batch-Verarbeitung entfernen"), location),
                "chkNoSaveHDRI", {10, 106, 330, 22},
                "HDR-Datei wird nur temporär während der Batch-Verarbeitung erzeugt");
    optSame =
        control(new QRadioButton(QStringLiteral("im Quellorder"), location), "optSame", {10, 138, 150, 22},
                "Ergebnisse werden in Unterordnern unterhalb des aktuellen Quellordners abgelegt");
    optSelect = control(new QRadioButton(QStringLiteral("Auswählen"), location), "optSelect",
                        {170, 138, 150, 22}, "Ergebnisse werden direkt im auszuwählenden Ordner abgelegt");
    auto* destination = new QGroupBox(QStringLiteral("Zielordner"), location);
    destination->setGeometry(10, 166, 330, 280);
    destinationFolder_ = vm::batch::FolderChooser(destination, "drvDestination", {10, 22, 310, 24},
                                                  "dirDestination", {10, 50, 310, 220});
    drvDestination = destinationFolder_.drive;
    dirDestination = destinationFolder_.tree;
    cmdNaming =
        control(new QPushButton(QStringLiteral("Dateinamen..."), location), "cmdNaming", {10, 456, 150, 28});

    // Start and Cancel sit side by side. Stop covers the same area as both, and Form_Load hides
    // it.
    btnOK = control(new QPushButton(QStringLiteral("Start"), this), "btnOK", {770, 520, 160, 34});
    btnCancel = control(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {940, 520, 160, 34});
    btnStop = control(new QPushButton(QStringLiteral("Vor nächster Gruppe anhalten"), this), "btnStop",
                      {770, 520, 330, 34});
    txtProgress = control(new QPlainTextEdit(this), "txtProgress", {10, 576, 1100, 190});
    txtProgress->setReadOnly(true);
    txtProgress->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log writes into txtProgress, which Form_Load hides at each opening.
    log_ = vm::batch::BatchLog(txtProgress);
    resize(1120, 776);

    // Radius choices are 2 to 10, nine items. restoreSettings accepts a stored radius only inside
    // that same range.
    for (int r = 2; r <= 10; ++r) cmbRadius->addItem(QString::number(r));
    for (int p = 1; p <= 5; ++p) cmbPrecision->addItem(QString::number(p));
    // Frame counts are 2 to 11, followed by "all", so cmbKmax->count() is 11. storeSettings writes
    // "all" as that count, and restoreSettings turns a stored count of 11 back into "all".
    for (int k = 2; k <= 11; ++k) cmbKmax->addItem(QString::number(k));
    cmbKmax->addItem(QStringLiteral("all"));
    cmbFilter->addItems({"All", "JPEG", "TIFF", "PSD", "RAW"});
    cmbFormat->addItems({"JPEG", "TIFF"});
    // Quality runs from 100 down to 0 in steps of 10, giving eleven items with the best quality
    // first.
    for (int q = 100; q >= 0; q -= 10) cmbJpegQ->addItem(QString::number(q));
    cmbFormatHDRI->addItems({"Radiance RGBE", "OpenEXR"});
    stripMergeProgramPath = ProgramLayout::HelperProgram(QStringLiteral("VelumetricCL"));

    // toggled fires on setChecked from code as well as on clicks, but only when the state actually
    // changes. That is why restoreDesign and restoreSettings trigger these dependency handlers as
    // they set the boxes.
    connect(chkGenerateHDR, &QCheckBox::toggled, this, &frmBatch::chkGenerateHDR_Click);
    connect(chkTM1, &QCheckBox::toggled, this, &frmBatch::chkTM1_Click);
    connect(chkTM2, &QCheckBox::toggled, this, &frmBatch::chkTM2_Click);
    connect(chkAverage, &QCheckBox::toggled, this, &frmBatch::chkAverage_Click);
    connect(chkAuto, &QCheckBox::toggled, this, &frmBatch::chkAuto_Click);
    connect(chkAdjust, &QCheckBox::toggled, this, &frmBatch::chkAdjust_Click);
    connect(chkLight, &QCheckBox::toggled, this, &frmBatch::chkLight_Click);
    connect(chkEnhanced, &QCheckBox::toggled, this, &frmBatch::chkEnhanced_Click);
    connect(chkAlign, &QCheckBox::toggled, this, &frmBatch::chkAlign_Click);
    connect(chkNoSaveHDRI, &QCheckBox::toggled, this, &frmBatch::chkNoSaveHDRI_Click);
    // activated fires only when the user picks an item. Code that sets the text therefore calls
    // cmbFormat_Click itself, as restoreSettings and setSourcePath do.
    connect(cmbFormat, &QComboBox::activated, this, &frmBatch::cmbFormat_Click);
    // currentTextChanged also fires on programmatic changes, so the tooltip follows the
    // setCurrentText calls in restoreSettings and ficListe_Click.
    connect(cmbKmax, &QComboBox::currentTextChanged, this, &frmBatch::cmbKmax_Change);
    // Like cmbFormat, this fires only on a user pick. Form_Load sets "All" together with
    // filterExtensions_ directly.
    connect(cmbFilter, &QComboBox::activated, this, &frmBatch::cmbFilter_Click);
    // clicked fires only on a real click, not on setChecked. Form_Load therefore calls
    // optSame_Click after checking optSame.
    connect(optSame, &QRadioButton::clicked, this, &frmBatch::optSame_Click);
    connect(optSelect, &QRadioButton::clicked, this, &frmBatch::optSelect_Click);
    connect(ficListe, &QListWidget::itemSelectionChanged, this, &frmBatch::ficListe_Click);
    // The preview follows the item under the mouse press, not the selection. That keeps it working
    // when several items are selected.
    connect(ficListe, &QListWidget::itemPressed, this,
            [this](QListWidgetItem* item) { ficListe_MouseDown(item->text()); });
    connect(cmdSettingHDR, &QPushButton::clicked, this, &frmBatch::cmdSettingHDR_Click);
    connect(cmdSettingTM1, &QPushButton::clicked, this, &frmBatch::cmdSettingTM1_Click);
    connect(cmdSettingTM2, &QPushButton::clicked, this, &frmBatch::cmdSettingTM2_Click);
    connect(cmdNaming, &QPushButton::clicked, this, &frmBatch::cmdNaming_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmBatch::btnOK_Click);
    connect(btnStop, &QPushButton::clicked, this, &frmBatch::btnStop_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmBatch::btnCancel_Click);
    // Folders picked in either tree go through setSourcePath or setDestinationPath, so both the
    // list and the format follow each pick.
    sourceFolder_.connectPicks(this, [this](const QString& path) { setSourcePath(path); });
    destinationFolder_.connectPicks(this, [this](const QString& path) { setDestinationPath(path); });
    destinationFolder_.followChosenFolder();
    // The filter lambda reads filterExtensions_ each time it is called. cmbFilter_Click therefore
    // only has to change the member and list the folder again.
    fileList_ = new vm::batch::FolderFileList(fileNames, [this] { return filterExtensions_; });
    // This must come after fileList_ is created, because it takes a reference to the list.
    sourceFolder_.followFolderOf(*fileList_);
}

// fileList_ is not deleted here; the header marks it as the list's own.
frmBatch::~frmBatch() = default;

// Every opening starts from the designed window, as a fresh form would.
void frmBatch::restoreDesign() {
    // Unchecks all thirteen boxes. Each box that was checked runs its toggled handler, so for
    // example clearing chkGenerateHDR disables the tone mapping boxes and buttons.
    for (QCheckBox* box : {chkGenerateHDR, chkTM1, chkTM2, chkAverage, chkAuto, chkAdjust, chkLight,
                           chkEnhanced, chkAlign, chkUncrop, chkOutputAlign, chkSubFolder, chkNoSaveHDRI})
        box->setChecked(false);
    chkShowPreview->setChecked(true);
    // Set explicitly because chkAlign_Click only runs if chkAlign was checked before, so the
    // dependents would otherwise keep their last enabled state.
    chkUncrop->setEnabled(false);
    chkOutputAlign->setEnabled(false);
    pctVignette->clear();
}

// Order matters. Design state and defaults come first, then the folders, then the disabled
// settings buttons. Only after that does restoreSettings check boxes whose handlers re-enable what
// they need, and SetRunningState(false) runs last.
void frmBatch::Form_Load() {
    restoreDesign();
    lblValWidth->clear();
    lblValHeight->clear();
    lblValDepth->clear();
    lblX->setVisible(false);
    cmbRadius->setCurrentText(QStringLiteral("2"));
    cmbPrecision->setCurrentText(QStringLiteral("4"));
    cmbRadius->setEnabled(false);
    cmbPrecision->setEnabled(false);
    cmbKmax->setCurrentText(QStringLiteral("3"));
    // Called directly because currentTextChanged does not fire when the text was already "3" from
    // an earlier opening.
    cmbKmax_Change();
    // Must be set before setSourcePath below, so the first listing uses every kind.
    filterExtensions_ = kAllExtensions;
    cmbFilter->setCurrentText(QStringLiteral("All"));
    cmbFormat->setCurrentText(QStringLiteral("JPEG"));
    cmbJpegQ->setCurrentText(QStringLiteral("100"));
    cmbFormatHDRI->setCurrentText(QStringLiteral("Radiance RGBE"));
    cmbFormatHDRI->setEnabled(false);
    chkNoSaveHDRI->setEnabled(false);
    btnStop->setVisible(false);
    btnStop->setEnabled(false);
    optSame->setChecked(true);
    optSame_Click();
    txtProgress->setVisible(false);

    // Each opening lists the folder anew, with nothing selected.
    fileList_->forget();
    // If the stored folder cannot be restored, the current source folder is kept, or the home
    // folder is used when none is chosen yet.
    const QString lastSource = ReadRegString(kBatch, QStringLiteral("LastSourceDir"));
    if (vm::batch::isRestorableFolder(lastSource))
        setSourcePath(lastSource);
    else
        setSourcePath(sourcePath().isEmpty() ? QDir::homePath() : sourcePath());
    const QString lastDestination = ReadRegString(kBatch, QStringLiteral("LastDestDir"));
    if (vm::batch::isRestorableFolder(lastDestination))
        setDestinationPath(lastDestination);
    else
        setDestinationPath(QDir::homePath());

    // These start disabled. Checking chkGenerateHDR in restoreSettings enables them again through
    // chkGenerateHDR_Click.
    for (QWidget* w :
         {static_cast<QWidget*>(cmdSettingHDR), static_cast<QWidget*>(cmdSettingTM1),
          static_cast<QWidget*>(cmdSettingTM2), static_cast<QWidget*>(chkTM1), static_cast<QWidget*>(chkTM2)})
        w->setEnabled(false);

    // Starts from default settings, so nothing from an earlier opening carries over before the
    // stored values are read.
    settingsValues = vm::batch::BatchSettings{};
    const int32_t wb = ReadRegLong(QStringLiteral("General"), QStringLiteral("DefaultWhiteBalance"));
    // Values of -1 and above are kept; anything lower becomes 0. For example, a stored -5 gives 0,
    // while -1 stays -1.
    settingsValues.valTemperature = wb >= -1 ? wb : 0;
    // Only an output depth of exactly 16 changes ldrBits. Any other value leaves the BatchSettings
    // default.
    if (ReadRegLong(QStringLiteral("ToneMapping"), QStringLiteral("OutputDepth")) == 16)
        settingsValues.ldrBits = 16;
    restoreSettings();
    SetRunningState(false);
}

void frmBatch::restoreSettings() {
    const QString sticky = ReadRegString(kBatch, QStringLiteral("StickySettings"));
    // Stored options are restored only when StickySettings is "YES" or empty. Any other text, such
    // as "NO", leaves the design state that Form_Load has just set.
    if (!(sticky == QLatin1String("YES") || sticky.isEmpty())) return;
    auto read = [](const char* name) { return ReadRegLong(kBatch, QLatin1String(name)); };
    // Bit 1 is HDR, bit 2 is Local Detail and bit 4 is Global Tone; for example, 5 checks HDR and
    // Global Tone. Zero or a negative value leaves all three unchecked.
    const int32_t hdrTm = read("HDR_TM");
    if (hdrTm > 0) {
        if (hdrTm & 1) chkGenerateHDR->setChecked(true);
        if (hdrTm & 2) chkTM1->setChecked(true);
        if (hdrTm & 4) chkTM2->setChecked(true);
    }
    const int32_t combination = read("Combination");
    if (combination > 0) {
        // Each masked bit converts to a bool. For example, 12 (8 + 4) checks Adjust and Light,
        // whose handlers enable cmbRadius and cmbPrecision.
        chkAverage->setChecked(combination & 1);
        chkAuto->setChecked(combination & 2);
        chkAdjust->setChecked(combination & 4);
        chkLight->setChecked(combination & 8);
        chkEnhanced->setChecked(combination & 16);
    }
    const int32_t alignValue = read("Align");
    // 0 means no alignment, 1 aligns, and 2 aligns without cropping. chkAlign is checked first,
    // and its handler enables chkUncrop before it is ticked.
    if (alignValue >= 0) {
        chkAlign->setChecked(alignValue >= 1);
        if (alignValue == 2) chkUncrop->setChecked(true);
    }
    // A stored 4 selects "4". A stored 0 or 1 matches no item, so "3" stays. A stored 11 first
    // finds "11" and is then replaced by "all", because it equals the count.
    const int32_t frames = read("FrameCount");
    if (frames >= 0) {
        const int i = cmbKmax->findText(QString::number(frames));
        if (i >= 0) cmbKmax->setCurrentIndex(i);
        if (frames == cmbKmax->count()) cmbKmax->setCurrentText(QStringLiteral("all"));
    }
    const int32_t subFolders = read("ProcessSubfolders");
    if (subFolders >= 0) chkSubFolder->setChecked(subFolders != 0);
    const int32_t radius = read("Radius");
    if (radius >= 2 && radius <= 10) cmbRadius->setCurrentText(QString::number(radius));
    const int32_t preview = read("ShowPreview");
    if (preview >= 0) chkShowPreview->setChecked(preview != 0);
    const int32_t format = read("OutputFormat");
    if (format >= 0) {
        // Bit 1 means TIFF and bit 2 means OpenEXR; an unset bit keeps the JPEG or Radiance choice
        // from Form_Load. The explicit cmbFormat_Click is needed because activated does not fire
        // here.
        if (format & 1) cmbFormat->setCurrentText(QStringLiteral("TIFF"));
        if (format & 2) cmbFormatHDRI->setCurrentText(QStringLiteral("OpenEXR"));
        cmbFormat_Click();
    }
    // At this point it follows chkGenerateHDR alone. If RemoveHDR then checks chkNoSaveHDRI, that
    // box's handler disables the format again.
    cmbFormatHDRI->setEnabled(chkGenerateHDR->isChecked());
    const int32_t removeHdr = read("RemoveHDR");
    if (removeHdr >= 0) chkNoSaveHDRI->setChecked(removeHdr != 0);
    // The older ShortName flag sets the short-name option first. A NamingOption from 1 to 3 then
    // overrides it.
    if (ReadRegString(kBatch, QStringLiteral("ShortName")) == QLatin1String("YES"))
        settingsValues.namingOption = vm::batch::kShortName;
    const int32_t naming = read("NamingOption");
    if (naming >= 1 && naming <= 3) settingsValues.namingOption = naming;
}

void frmBatch::storeSettings() {
    // Uses the same bit layout that restoreSettings decodes, so a store followed by a restore
    // gives back the same boxes.
    WriteRegLong(kBatch, QStringLiteral("HDR_TM"),
                 (chkGenerateHDR->isChecked() ? 1 : 0) | (chkTM1->isChecked() ? 2 : 0) |
                     (chkTM2->isChecked() ? 4 : 0));
    WriteRegLong(kBatch, QStringLiteral("Combination"),
                 (chkAverage->isChecked() ? 1 : 0) | (chkAuto->isChecked() ? 2 : 0) |
                     (chkAdjust->isChecked() ? 4 : 0) | (chkLight->isChecked() ? 8 : 0) |
                     (chkEnhanced->isChecked() ? 16 : 0));
    // Uncrop is recorded only together with alignment, as the value 2. With alignment off, 0 is
    // written whatever chkUncrop shows.
    WriteRegLong(kBatch, QStringLiteral("Align"),
                 chkAlign->isChecked() ? (chkUncrop->isChecked() ? 2 : 1) : 0);
    // A typed text that is no number is not stored.
    if (const auto frames = vm::batch::framesPerSetText(cmbKmax->currentText()))
        WriteRegLong(kBatch, QStringLiteral("FrameCount"),
                     *frames == 0 ? int32_t(cmbKmax->count()) : *frames);
    WriteRegLong(kBatch, QStringLiteral("ProcessSubfolders"), chkSubFolder->isChecked() ? 1 : 0);
    // Any whole number is written, but restoreSettings only accepts 2 to 10 and ignores other
    // values.
    if (const auto radius = vm::batch::wholeNumberText(cmbRadius->currentText()))
        WriteRegLong(kBatch, QStringLiteral("Radius"), *radius);
    WriteRegLong(kBatch, QStringLiteral("ShowPreview"), chkShowPreview->isChecked() ? 1 : 0);
    WriteRegLong(kBatch, QStringLiteral("OutputFormat"),
                 (cmbFormat->currentText() == QLatin1String("TIFF") ? 1 : 0) |
                     (cmbFormatHDRI->currentText() == QLatin1String("OpenEXR") ? 2 : 0));
    WriteRegLong(kBatch, QStringLiteral("RemoveHDR"), chkNoSaveHDRI->isChecked() ? 1 : 0);
    // Written on every store, unlike restoreSettings, which accepts only 1 to 3.
    WriteRegLong(kBatch, QStringLiteral("NamingOption"), settingsValues.namingOption);
}

// Closing with the title bar stores the options just as Cancel does. closeRefused keeps the window
// open while a run or a preview decode is in progress.
void frmBatch::Form_CloseBox() {
    storeSettings();
}

void frmBatch::btnCancel_Click() {
    // Cancel does nothing during a run, so neither the settings nor the window change then.
    if (running_) return;
    storeSettings();
    Unload();
}

// ----------------------------------------------------------- dependencies

void frmBatch::chkGenerateHDR_Click() {
    // Turning HDR off unchecks the three boxes that depend on it, and each of their handlers runs.
    // Turning it on clears and locks the aligned-only output, which does not combine with HDR
    // here.
    const bool on = chkGenerateHDR->isChecked();
    if (!on) {
        chkTM1->setChecked(false);
        chkTM2->setChecked(false);
        chkNoSaveHDRI->setChecked(false);
    } else {
        chkOutputAlign->setChecked(false);
        chkOutputAlign->setEnabled(false);
    }
    chkTM1->setEnabled(on);
    chkTM2->setEnabled(on);
    // This runs after the boxes are unchecked above. The disabling here therefore overrides
    // chkNoSaveHDRI_Click, which re-enables the format when its box is cleared.
    cmbFormatHDRI->setEnabled(on && !chkNoSaveHDRI->isChecked());
    cmdSettingHDR->setEnabled(on);
    cmdSettingTM1->setEnabled(on && chkTM1->isChecked());
    cmdSettingTM2->setEnabled(on && chkTM2->isChecked());
    // Removing the HDR file is offered only when HDR is on and at least one tone mapping step uses
    // it.
    chkNoSaveHDRI->setEnabled(on && (chkTM1->isChecked() || chkTM2->isChecked()));
}

// method 1 or 2 picks which settings button follows its box; any other value only updates
// chkNoSaveHDRI. Clearing the last tone mapping step unchecks chkNoSaveHDRI, and that box's
// handler re-enables cmbFormatHDRI.
void frmBatch::UpdateTmSettingsButton(int method) {
    if (method == 1) cmdSettingTM1->setEnabled(chkTM1->isChecked());
    if (method == 2) cmdSettingTM2->setEnabled(chkTM2->isChecked());
    const bool any = chkTM1->isChecked() || chkTM2->isChecked();
    chkNoSaveHDRI->setEnabled(any);
    if (!any) chkNoSaveHDRI->setChecked(false);
}

void frmBatch::chkTM1_Click() {
    UpdateTmSettingsButton(1);
}

void frmBatch::chkTM2_Click() {
    UpdateTmSettingsButton(2);
}

namespace {
// Acts only when a step is checked. Unchecking a step does not re-enable the aligned-only box;
// only chkAlign_Click recomputes its enabled state.
void blockAlignedOutput(QCheckBox* box, bool checked) {
    if (!checked) return;
    box->setChecked(false);
    box->setEnabled(false);
}
}  // namespace

void frmBatch::chkAverage_Click() {
    blockAlignedOutput(chkOutputAlign, chkAverage->isChecked());
}

void frmBatch::chkAuto_Click() {
    blockAlignedOutput(chkOutputAlign, chkAuto->isChecked());
}

void frmBatch::chkAdjust_Click() {
    // The radius combo belongs only to the adjustable variant.
    cmbRadius->setEnabled(chkAdjust->isChecked());
    blockAlignedOutput(chkOutputAlign, chkAdjust->isChecked());
}

void frmBatch::chkLight_Click() {
    // Light and Enhanced share one precision combo, which stays enabled while either of them is
    // checked.
    cmbPrecision->setEnabled(chkLight->isChecked() || chkEnhanced->isChecked());
    blockAlignedOutput(chkOutputAlign, chkLight->isChecked());
}

void frmBatch::chkEnhanced_Click() {
    cmbPrecision->setEnabled(chkLight->isChecked() || chkEnhanced->isChecked());
    blockAlignedOutput(chkOutputAlign, chkEnhanced->isChecked());
}

void frmBatch::chkAlign_Click() {
    const bool on = chkAlign->isChecked();
    chkUncrop->setEnabled(on);
    // Saving the aligned images alone is offered only when alignment is on and no HDR or
    // combination step is chosen.
    const bool otherSteps = chkGenerateHDR->isChecked() || chkAverage->isChecked() || chkAuto->isChecked() ||
                            chkAdjust->isChecked() || chkLight->isChecked() || chkEnhanced->isChecked();
    chkOutputAlign->setEnabled(on && !otherSteps);
    // Turning alignment off also clears both of its sub-options, so storeSettings writes 0 for
    // Align.
    if (!on) {
        chkOutputAlign->setChecked(false);
        chkUncrop->setChecked(false);
    }
}

void frmBatch::chkNoSaveHDRI_Click() {
    // A kept HDR file needs a format; a removed one does not.
    cmbFormatHDRI->setEnabled(!chkNoSaveHDRI->isChecked());
}

void frmBatch::cmbFormat_Click() {
    // Quality applies only to JPEG, so the combo is disabled for TIFF.
    cmbJpegQ->setEnabled(cmbFormat->currentText() == QLatin1String("JPEG"));
}

void frmBatch::cmbKmax_Change() {
    // Shows the current frame count text, for example "3" or "all". A press on a file later
    // replaces this tooltip with the file's name.
    ficListe->setToolTip(QStringLiteral("Alle Dateien werden bearbeitet, ") + cmbKmax->currentText() +
                         QStringLiteral(" auf einmal, es sei denn, Sie wählen ein bestimmtes Set von Dateien "
                                        "gezielt aus."));
}

void frmBatch::optSame_Click() {
    // Results go beside the source, so the destination chooser is hidden. Its chosen path stays as
    // it was.
    destinationFolder_.setShown(false);
}

void frmBatch::optSelect_Click() {
    destinationFolder_.setShown(true);
}

// ----------------------------------------------------------- folders and file list

void frmBatch::setSourcePath(const QString& path) {
    // If the folder cannot be chosen, nothing changes: not the list, not the frame count lock, not
    // the output format.
    if (!sourceFolder_.choose(path)) return;
    fileList_->show(sourceFolder_.path());
    // Re-enables the frame count that a multi-selection in ficListe_Click may have locked.
    cmbKmax->setEnabled(true);
    // A folder of TIFF photographs, in either spelling, keeps its results lossless.
    const bool tiff =
        ficListe->count() > 0 && Module2::HasAnyExtension(ficListe->item(0)->text(), kTiffExtensions);
    cmbFormat->setCurrentText(tiff ? QStringLiteral("TIFF") : QStringLiteral("JPEG"));
    cmbFormat_Click();
}

void frmBatch::setDestinationPath(const QString& path) {
    // The result is ignored, so a rejected destination simply leaves the previous one.
    destinationFolder_.choose(path);
}

// Maps the filter text to its extension list. Any text not matched, "All" included, lists every
// kind.
void frmBatch::cmbFilter_Click() {
    const QString f = cmbFilter->currentText();
    if (f == QLatin1String("JPEG"))
        filterExtensions_ = kJpegExtensions;
    else if (f == QLatin1String("TIFF"))
        filterExtensions_ = kTiffExtensions;
    else if (f == QLatin1String("PSD"))
        filterExtensions_ = {"psd"};
    else if (f == QLatin1String("RAW"))
        filterExtensions_ = kRawExtensions;
    else
        filterExtensions_ = kAllExtensions;
    // Forgets the old listing first so the folder is read again with the new filter.
    fileList_->forget();
    fileList_->show(sourcePath());
}

void frmBatch::ficListe_Click() {
    // With no files, the frame count is unlocked and nothing else changes.
    if (ficListe->count() == 0) {
        cmbKmax->setEnabled(true);
        return;
    }
    const int selected = int(ficListe->selectedItems().size());
    // With several files selected, their count becomes the frame count. For example, five selected
    // files give "5" and lock the combo. One or no selection leaves the combo and its lock as they
    // were.
    if (selected > 1) {
        cmbKmax->setCurrentText(QString::number(selected));
        cmbKmax->setEnabled(false);
    }
}

void frmBatch::ficListe_MouseDown(const QString& fileName) {
    // The tooltip becomes the pressed file's name, and the preview is loaded from the current
    // source folder.
    ficListe->setToolTip(fileName);
    ShowFilePreview(fileName, sourcePath());
}

// ----------------------------------------------------------- settings buttons

void frmBatch::placeDialog(QWidget& dialog, int leftDivisor) {
    // The dialog's left edge is placed a fraction of this window's width to the right. For
    // example, a width of 1120 with divisor 10 gives 112 pixels. The top is 100 twips, about a
    // fourteenth of an inch, below this window's top.
    dialog.move(x() + width() / leftDivisor, y() + vm::platform::twipsToPixels(100));
}

void frmBatch::cmdNaming_Click() {
    // One shared dialog instance is seeded with the current naming values. Its values are copied
    // back only if it was not annulled, so a cancel keeps the old naming.
    auto& dlg = vm::platform::SharedForms::get<frmNaming>();
    dlg.namingOption = settingsValues.namingOption;
    dlg.namingSuffix = settingsValues.namingSuffix;
    placeDialog(dlg, 10);
    vm::platform::showModal(dlg, this);
    if (dlg.Annul) return;
    settingsValues.namingOption = dlg.namingOption;
    settingsValues.namingSuffix = dlg.namingSuffix;
}
