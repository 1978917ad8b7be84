/*
 * A modal dialog for the HDR batch settings: EV spacing for files without exposure data, a linear
 * curve, ghost reduction with its kind and level, colour space and white balance for raw sources,
 * and strip processing for TIFF. Form_Load resets every control and then shows the member values.
 * The handlers keep dependent controls enabled and track the white-balance choice. btnOK_Click
 * turns the control texts back into the members and closes, while Cancel only sets Annul.
 * chosenEntry_ and isUpdating shield the white-balance list and kelvin field from signals raised
 * by the dialog's own updates.
 */
#include "frmSettingsHDR.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

#include "Velumetric25Lib2.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "hdr/bracket_files.h"
#include "hdr/frmRawPreview.h"
#include "hdr/kelvin_entry.h"
#include "hdr/locale_numbers.h"
#include "hdr/white_balance.h"
#include "platform/busy.h"
#include "platform/file_dialogs.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "window_controls.h"

namespace {

// Parallel to kSpacingThousandths: entry i stands for that many thousandths of an EV, for example
// "1 1/3" for 1333. The leading spaces make each fraction five characters long, which
// spacingOfText relies on.
const QStringList kSpacingEntries = {"  1/3", "  1/2", "  2/3", "1", "1 1/3", "1 1/2", "1 2/3", "2",
                                     "2 1/3", "2 1/2", "2 2/3", "3", "3 1/3", "3 1/2", "3 2/3", "4"};
const int kSpacingThousandths[] = {333,  500,  667,  1000, 1333, 1500, 1667, 2000,
                                   2333, 2500, 2667, 3000, 3333, 3500, 3667, 4000};
// The order matches valCC 0, 1 and 2.
const QStringList kColourSpaces = {"sRGB", "Adobe RGB", "ProPhoto RGB"};

using vm::batch::control;

// The user may type into these lists, but NoInsert keeps typed text out of the items. btnOK_Click
// matches the text as a string, and a text matching no entry leaves the member unchanged.
QComboBox* editableCombo(QWidget* parent, const char* name, QRect geometry, const char* tip = nullptr) {
    auto* c = control(new QComboBox(parent), name, geometry, tip);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

}  // namespace

// The check boxes use toggled, which also fires on setChecked. cmbWB uses activated, which only
// user choices raise. textChanged on txtTemperature fires on programmatic setText too, hence the
// signal blocker and isUpdating.
frmSettingsHDR::frmSettingsHDR(QWidget* parent) : ModalForm(QStringLiteral("frmSettingsHDR"), parent) {
    setWindowTitle(QStringLiteral("Batch-Einstellungen (HDR erzeugen)"));
    auto* general = new QGroupBox(QStringLiteral("Allgemein"), this);
    general->setGeometry(10, 8, 430, 200);
    chkEV = control(new QCheckBox(QStringLiteral("EV-Abstand bei fehlenden EXIF-Daten"), general), "chkEV",
                    {10, 24, 290, 22}, "Falls keine Belichtungsangaben in den EXIF-Daten auffindbar sind");
    cmbEVspacing = editableCombo(general, "cmbEVspacing", {310, 22, 100, 24});
    chkLinear =
        control(new QCheckBox(QStringLiteral("Lineare Gradationskurve benutzen"), general), "chkLinear",
                {10, 52, 400, 22},
                "Nur aktivieren, wenn Sie sicher sind, dass die 16-bit Bilder absolut linear aus RAW-Daten "
                "konvertiert wurden.");
    chkGhost =
        control(new QCheckBox(QStringLiteral("Versuche Geisterbilder zu unterdrücken "), general), "chkGhost",
                {10, 80, 400, 22},
                "Nur aktivieren wenn Bewegungen im Motiv vorkommen und eine Unterdrückung notwendig ist");
    auto* ghostKind = new QWidget(general);
    ghostKind->setGeometry(30, 104, 390, 50);
    optMovingObject =
        control(new QRadioButton(QStringLiteral("Objekte in Bewegung"), ghostKind), "optMovingObject",
                {0, 0, 380, 22},
                "Diese Option versucht Geisterbilder im HDR-Bild zu vermeiden, die von sich "
                "bewegenden Objekten im Vordergrund stammen, z.B. fahrenden Autos, Personen oder "
                "ziehenden Wolken.");
    OptRipples =
        control(new QRadioButton(QStringLiteral("Wellen"), ghostKind), "OptRipples", {0, 24, 380, 22},
                "Diese Option versucht Geisterbilder im HDR-Bild zu vermeiden, die von sich gleichmäßig "
                "bewegenden Objekten stammen, z.B. von Wellen und sich kräuselndem Wasser.");
    lblGhost = control(new QLabel(QStringLiteral("Erkennung:"), general), "lblGhost", {30, 164, 90, 22});
    cmbGhost = editableCombo(general, "cmbGhost", {124, 162, 120, 24},
                             "Erkennung der Bereiche, die möglicherweise von Geisterbildern betroffen sind.");

    auto* raw = new QGroupBox(QStringLiteral("Wenn Ausgangsbilder als RAWs vorliegen"), this);
    raw->setGeometry(10, 216, 430, 120);
    cmdPreview = control(new QPushButton(QStringLiteral("Vorschau"), raw), "cmdPreview", {320, 22, 96, 26},
                         "Läd exemplarische RAW-Datei um die Weißabgleichseinstellung zu überprüfen");
    auto* ccLabel = new QLabel(QStringLiteral("Farbraum für HDR-Bild:"), raw);
    ccLabel->setGeometry(10, 26, 160, 22);
    cmbCC =
        editableCombo(raw, "cmbCC", {170, 24, 140, 24},
                      "Referenzfarbraum um die Primärfarborte der Ausgabedatei festzulegen (Gammawert des "
                      "HDR-Bildes ist immer 1)");
    auto* wbLabel = new QLabel(QStringLiteral("Weißabgleich:"), raw);
    wbLabel->setGeometry(10, 58, 160, 22);
    cmbWB = editableCombo(raw, "cmbWB", {170, 56, 140, 24});
    txtTemperature =
        control(new QLineEdit(raw), "txtTemperature", {320, 56, 96, 24}, "Farbtemperatur in Kelvin");
    lblLoading =
        control(new QLabel(QStringLiteral("Lade RAW-Datei..."), raw), "lblLoading", {170, 88, 200, 22});

    auto* tiff = new QGroupBox(QStringLiteral("Wenn Ausgangsbilder als TIFF vorliegen"), this);
    tiff->setGeometry(10, 344, 430, 56);
    chkStrip =
        control(new QCheckBox(QStringLiteral("Große Bilder streifenweise verarbeiten"), tiff), "chkStrip",
                {10, 24, 400, 22},
                "Aktivieren dieser Option senkt Bedarf an Hauptspeicher. Die Bilder werden dann zur "
                "Verarbeitung nicht mehr komplett in den Speicher geladen. Für große Dateien empfohlen.");
    btnOK = control(new QPushButton(QStringLiteral("OK"), this), "btnOK", {450, 14, 100, 26});
    btnCancel = control(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {450, 46, 100, 26});
    setFixedSize(560, 410);

    connect(chkEV, &QCheckBox::toggled, this, &frmSettingsHDR::chkEV_Click);
    connect(chkGhost, &QCheckBox::toggled, this, &frmSettingsHDR::chkGhost_Click);
    connect(cmbWB, &QComboBox::activated, this, &frmSettingsHDR::cmbWB_Click);
    connect(txtTemperature, &QLineEdit::textChanged, this, &frmSettingsHDR::txtTemperature_Change);
    connect(cmdPreview, &QPushButton::clicked, this, &frmSettingsHDR::cmdPreview_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmSettingsHDR::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmSettingsHDR::btnCancel_Click);
}

// Each opening starts from the designed dialog and shows the members.
void frmSettingsHDR::Form_Load() {
    Annul = false;
    isUpdating = false;
    {
        // Without the blocker, clearing would run txtTemperature_Change and zero userR, userG and
        // userB before hasGreyPoint is checked below.
        const QSignalBlocker quiet(txtTemperature);
        txtTemperature->clear();
    }
    txtTemperature->setEnabled(false);
    lblLoading->setVisible(false);
    chkEV->setChecked(false);
    chkGhost->setChecked(false);
    chkLinear->setChecked(false);
    chkStrip->setChecked(false);
    optMovingObject->setChecked(true);
    optMovingObject->setEnabled(false);
    OptRipples->setEnabled(false);

    cmbEVspacing->setEnabled(false);
    cmbEVspacing->clear();
    cmbEVspacing->addItems(kSpacingEntries);
    cmbEVspacing->setCurrentText(QStringLiteral("2"));
    // A positive spacing is rounded to thousandths and matched against the table. For example,
    // 1.333f gives 1333 and selects "1 1/3". A value matching no entry still ticks the box but
    // shows the default "2". Zero or less means the option is off.
    if (valEVSpacing > 0.0f) {
        const int n = int(std::nearbyint(double(valEVSpacing) * 1000.0));
        for (int i = 0; i < kSpacingEntries.size(); ++i)
            if (kSpacingThousandths[i] == n) cmbEVspacing->setCurrentIndex(i);
        chkEV->setChecked(true);
    }
    // toggled fires only on a real change, so the enabled state is synced here whether or not the
    // box changed.
    chkEV_Click();

    cmbWB->clear();
    cmbWB->addItems(vm::hdr::kWhiteBalanceEntries);
    // An editable list would otherwise show its first entry. It stays blank until
    // SelectWhiteBalance or showGreyPoint picks one.
    cmbWB->setCurrentIndex(-1);
    cmbWB->setCurrentText(QString());
    // A grey point in effect is shown as the preview left it; the white
    // balance code would hide it, and its kelvin text would clear it.
    if (vm::hdr::hasGreyPoint(*this))
        showGreyPoint();
    else
        SelectWhiteBalance();

    cmbGhost->setEnabled(false);
    lblGhost->setEnabled(false);
    cmbGhost->clear();
    cmbGhost->addItems({QStringLiteral("Normal"), QStringLiteral("Hoch")});
    cmbGhost->setCurrentIndex(-1);
    cmbGhost->setCurrentText(QString());
    // 2 and 11 mean "Normal", 1 and 12 mean "Hoch". Values above 10 are ripple reduction, which
    // btnOK_Click stores with needGhostRemoval false, so the ghost box is ticked here again. Other
    // values leave the level blank.
    if (ghostSelectionType == 2 || ghostSelectionType == 11)
        cmbGhost->setCurrentText(QStringLiteral("Normal"));
    if (ghostSelectionType == 1 || ghostSelectionType == 12) cmbGhost->setCurrentText(QStringLiteral("Hoch"));
    if (needGhostRemoval) chkGhost->setChecked(true);
    if (ghostSelectionType > 10) {
        chkGhost->setChecked(true);
        OptRipples->setChecked(true);
    }
    chkGhost_Click();
    chkLinear->setChecked(isLinear);
    chkStrip->setChecked(spareMem);

    cmbCC->clear();
    cmbCC->addItems(kColourSpaces);
    // A valCC outside 0..2, such as 3, is shown as blank text.
    cmbCC->setCurrentIndex(valCC >= 0 && valCC <= 2 ? valCC : -1);
    if (valCC < 0 || valCC > 2) cmbCC->setCurrentText(QString());
}

void frmSettingsHDR::SelectWhiteBalance() {
    // A temperature matching a preset selects that entry. One of at least 1 without a preset shows
    // the custom entry with an editable kelvin field, and one below 1 leaves the list blank.
    // chosenEntry_ records what is shown so cmbWB_Click ignores its re-emission.
    const int preset = vm::hdr::presetEntryOf(valTemperature);
    if (preset >= 0) {
        cmbWB->setCurrentIndex(preset);
    } else if (valTemperature >= 1) {
        cmbWB->setCurrentIndex(vm::hdr::kCustomWhiteBalance);
        txtTemperature->setEnabled(true);
    } else {
        cmbWB->setCurrentIndex(-1);
        cmbWB->setCurrentText(QString());
    }
    chosenEntry_ = cmbWB->currentIndex();
    // This text raises txtTemperature_Change, which clears userR, userG and userB. Both callers
    // reach this only when no grey point is in effect.
    if (valTemperature >= 1) txtTemperature->setText(QString::number(valTemperature));
}

void frmSettingsHDR::showGreyPoint() {
    // isUpdating makes txtTemperature_Change and the custom branch of cmbWB_Click return early, so
    // the text shown here does not clear the grey point. Marking the custom entry as chosen makes
    // its re-emission a no-op.
    isUpdating = true;
    vm::hdr::showGreyPoint(cmbWB, txtTemperature);
    chosenEntry_ = vm::hdr::kCustomWhiteBalance;
    isUpdating = false;
}

void frmSettingsHDR::chkEV_Click() {
    cmbEVspacing->setEnabled(chkEV->isChecked());
}

void frmSettingsHDR::chkGhost_Click() {
    const bool on = chkGhost->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(cmbGhost), static_cast<QWidget*>(lblGhost),
                       static_cast<QWidget*>(optMovingObject), static_cast<QWidget*>(OptRipples)})
        w->setEnabled(on);
}

void frmSettingsHDR::cmbWB_Click() {
    // The editable list emits its entry again on Enter and when it loses
    // focus: that is no new choice, and must not drop a grey point.
    if (cmbWB->currentIndex() == chosenEntry_) return;
    // Text that names no white-balance entry is ignored and the previous choice stays recorded.
    const std::optional<int32_t> code = vm::hdr::whiteBalanceCode(cmbWB->currentText());
    if (!code) return;
    chosenEntry_ = cmbWB->currentIndex();
    valTemperature = *code;
    // A preset disables the kelvin field and shows its temperature, or nothing when the code is
    // below 1.
    if (valTemperature != vm::hdr::kCustomMarker) {
        txtTemperature->setEnabled(false);
        txtTemperature->setText(valTemperature < 1 ? QString() : QString::number(valTemperature));
        return;
    }
    if (isUpdating) return;
    // Picking the custom entry by hand drops any grey point and starts the field at 6500 K.
    userR = userG = userB = 0;
    txtTemperature->setEnabled(true);
    txtTemperature->setText(QStringLiteral("6500"));
    valTemperature = 6500;
}

void frmSettingsHDR::txtTemperature_Change() {
    if (isUpdating) return;
    // Any edit by the user drops the grey point. Text that is no number in the locale's format,
    // such as "65a0", is cleared, and the empty text that follows passes the check.
    userR = userG = userB = 0;
    const QString text = txtTemperature->text();
    if (!text.isEmpty() && !vm::hdr::localeNumber(text)) txtTemperature->setText(QString());
}

void frmSettingsHDR::cmdPreview_Click() {
    try {
        // Without a source folder the dialog browses from the last folder opened.
        const QString folder = cheminSource.isEmpty() ? Module1::LastOpenFolder : cheminSource;
        if (frmRawPreview* preview =
                previewChosenRaw(this, folder, valTemperature, vm::hdr::greyPointOf(*this), lblLoading)) {
            // A null result leaves every setting as it was. Otherwise the preview's temperature
            // and grey point replace the dialog's, and the list shows whichever is in effect.
            valTemperature = preview->valTemperature;
            vm::hdr::copyGreyPoint(*preview, *this);
            if (!vm::hdr::hasGreyPoint(*this))
                SelectWhiteBalance();
            else
                showGreyPoint();
        }
    } catch (...) {
        // The loading label may have been shown by previewChosenRaw, so it is hidden before the
        // error box.
        lblLoading->setVisible(false);
        errorBox(this, QStringLiteral("Error found on loading RAW File."));
    }
}

// Only five-character texts carry a fraction, and only the first character counts as a whole
// number. "  1/3" gives 0.333, "1 1/3" gives 1 + 0.333, and "2" gives 2. Any other text gets no
// fraction and yields the first character's digit, or 0.
float frmSettingsHDR::spacingOfText(const QString& text) {
    float v = 0.0f;
    if (text.size() == 5) {
        const QString fraction = text.right(3);
        if (fraction == QLatin1String("1/3")) v = 0.333f;
        if (fraction == QLatin1String("1/2")) v = 0.5f;
        if (fraction == QLatin1String("2/3")) v = 0.667f;
    }
    if (!text.isEmpty() && text[0].isDigit()) v += float(text[0].digitValue());
    return v;
}

void frmSettingsHDR::btnOK_Click() {
    // With the custom entry chosen, the kelvin text must be a number that checkedKelvin accepts,
    // or the dialog stays open. A non-numeric text is allowed only while a grey point is in
    // effect.
    if (cmbWB->currentText() == vm::hdr::kWhiteBalanceEntries[vm::hdr::kCustomWhiteBalance]) {
        const QString text = txtTemperature->text();
        const std::optional<double> v = vm::hdr::localeNumber(text);
        if (v) {
            const std::optional<int32_t> kelvin = vm::hdr::checkedKelvin(this, txtTemperature, text, *v);
            if (!kelvin) return;
            valTemperature = *kelvin;
        } else if (!vm::hdr::hasGreyPoint(*this)) {
            vm::hdr::notNumericBox(this);
            return;
        }
    }
    // 0 marks the option as off, which Form_Load reads back as unticked.
    valEVSpacing = chkEV->isChecked() ? spacingOfText(cmbEVspacing->currentText()) : 0.0f;
    const QString cc = cmbCC->currentText();
    if (cc == QLatin1String("sRGB")) valCC = 0;
    if (cc == QLatin1String("Adobe RGB")) valCC = 1;
    if (cc == QLatin1String("ProPhoto RGB")) valCC = 2;
    if (cc == QLatin1String("Camera Native")) valCC = 3;
    isLinear = chkLinear->isChecked();
    spareMem = chkStrip->isChecked();
    needGhostRemoval = chkGhost->isChecked();
    const QString level = cmbGhost->currentText();
    // A blank or unknown level leaves ghostSelectionType as it was.
    if (level == QLatin1String("Normal")) ghostSelectionType = 2;
    if (level == QLatin1String("Hoch")) ghostSelectionType = 1;
    // Ripple reduction only while ghost reduction is ticked.
    if (OptRipples->isChecked() && chkGhost->isChecked()) {
        // Ripple mode is stored as the level code plus 10, with needGhostRemoval false. Form_Load
        // recognises values above 10 and re-ticks ghost reduction and Wellen.
        needGhostRemoval = false;
        if (level == QLatin1String("Normal")) ghostSelectionType = 11;
        if (level == QLatin1String("Hoch")) ghostSelectionType = 12;
    }
    Unload();
}

void frmSettingsHDR::btnCancel_Click() {
    // Nothing is written back, so every member keeps the value Form_Load showed.
    Annul = true;
    Unload();
}
