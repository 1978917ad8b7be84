/*
 * Builds and runs the modal dialog that collects the merge options for one HDR generation:
 * alignment, ghost reduction, the response curve and, for RAW sources, white balance and colour
 * space. The caller sets bps, isRaw and pInputExif before showing it. Form_Load resets every
 * control through restoreDesign and then adapts the dialog to those inputs. The white-balance
 * handlers share three pieces of state: chosenEntry_ (the entry in effect), the userR/userG/userB
 * grey point, and isUpdating, which keeps the dialog's own display of a grey point from clearing
 * it. btnOK_Click turns the controls into numeric codes and unloads; Cancel and the close box set
 * Annul instead.
 */
#include "frmGenerateHDR.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "bracket_files.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "frmRawPreview.h"
#include "kelvin_entry.h"
#include "locale_numbers.h"
#include "platform/busy.h"
#include "platform/file_dialogs.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "white_balance.h"

namespace {

// The size the dialog is built at and restored to on every load; Form_Load may then cut its height
// for non-RAW sources.
const QSize kDesignSize(552, 466);

}  // namespace

frmGenerateHDR::frmGenerateHDR(QWidget* parent) : ModalForm(QStringLiteral("frmGenerateHDR"), parent) {
    setWindowTitle(QStringLiteral("HDR Erzeugen - Einstellungen"));
    // Sets the name, geometry and optional UTF-8 tooltip, and returns the pointer with its
    // concrete widget type, so each member can be assigned straight from the call.
    auto make = [](auto* w, const char* name, QRect geometry, const char* tip = nullptr) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(geometry);
        if (tip) w->setToolTip(QString::fromUtf8(tip));
        return w;
    };
    chkAlign =
        make(new QCheckBox(QStringLiteral("Ausrichten der Bilder"), this), "chkAlign", {12, 10, 400, 22},
             "Aktivieren wenn Aufnahmen aus der Hand, also ohne Stativ, aufgenommen wurden.");
    chkAlign->setChecked(true);
    chkGhost = make(new QCheckBox(QStringLiteral("Versuche Geisterbilder zu unterdrücken"), this), "chkGhost",
                    {12, 36, 400, 22},
                    "Nur aktivieren wenn Bewegungen im Motiv vorkommen und eine Unterdrückung notwendig ist");
    // A separate parent makes these two radio buttons exclusive only with each other, apart from
    // the response-curve group.
    auto* ghostKind = new QWidget(this);
    ghostKind->setGeometry(30, 60, 390, 50);
    optMovingObject = make(
        new QRadioButton(QStringLiteral("Objekte/Menschen in Bewegung"), ghostKind), "optMovingObject",
        {0, 0, 380, 22},
        "Diese Option versucht Geisterbilder im HDR-Bild zu vermeiden, die von sich bewegenden Objekten im "
        "Vordergrund stammen, z.B. fahrenden Autos, Personen oder ziehenden Wolken.");
    optMovingObject->setChecked(true);
    // Stays disabled until chkGhost is ticked; chkGhost_Click enables and disables both buttons
    // together with the detection list.
    optMovingObject->setEnabled(false);
    OptRipples =
        make(new QRadioButton(QStringLiteral("Wellen"), ghostKind), "OptRipples", {0, 24, 380, 22},
             "Diese Option versucht Geisterbilder im HDR-Bild zu vermeiden, die von sich gleichmäßig "
             "bewegenden Objekten stammen, z.B. von Wellen und sich kräuselndem Wasser.");
    OptRipples->setEnabled(false);
    lblDetection = make(new QLabel(QStringLiteral("Erkennung:"), this), "lblDetection", {30, 114, 90, 22});
    cmbGhost = make(new QComboBox(this), "cmbGhost", {124, 112, 120, 24},
                    "Erkennung der Bereiche, die möglicherweise von Geisterbildern betroffen sind.");
    // Editable but NoInsert: typed text never adds an entry. In btnOK_Click, text that matches
    // neither "Normal" nor "Hoch" leaves ghostSelectionType at its previous value.
    cmbGhost->setEditable(true);
    cmbGhost->setInsertPolicy(QComboBox::NoInsert);
    cmbGhost->setCurrentText(QStringLiteral("Normal"));

    // A parent of its own makes the three curve options one exclusive group.
    auto* curves = new QWidget(this);
    curves->setGeometry(12, 146, 420, 76);
    opt1Predef =
        make(new QRadioButton(QStringLiteral("Gradationskurve aus Farbprofil verwenden (empfohlen)"), curves),
             "opt1Predef", {0, 0, 420, 22},
             "Übernimmt die im ICC-Farbprofil der Ausgangsdaten beschriebene Gradationskurve.");
    opt1Predef->setChecked(true);
    opt2Calibrate =
        make(new QRadioButton(QStringLiteral("Versuche angewendete Gradationskurve zu ermitteln"), curves),
             "opt2Calibrate", {0, 26, 420, 22},
             "Versucht die Gradationskurve zu ermitteln, die von der Kamera oder dem RAW-Konverter auf die "
             "Sensordaten angewendet wurde.");
    opt3Linear =
        make(new QRadioButton(QStringLiteral("Lineare Gradationskurve benutzen"), curves), "opt3Linear",
             {0, 52, 420, 22},
             "Bitte nur auswählen, wenn Sie sicher sind, dass die Ausgangsbilder unter Verwendung einer "
             "linearen Gradationskurve aus RAW Dateien konvertiert wurden.");
    lblNoteRaw =
        make(new QLabel(QStringLiteral("Hinweis: Die obigen Optionen zur Gradationskurve sind deaktiviert, "
                                       "weil RAW-Daten keiner Gradation unterliegen."),
                        this),
             "lblNoteRaw", {12, 226, 420, 40});
    lblNoteRaw->setWordWrap(true);
    // Form_Load shows it only for RAW sources, where the curve options are locked.
    lblNoteRaw->setVisible(false);
    btnOK = make(new QPushButton(QStringLiteral("OK"), this), "btnOK", {440, 10, 100, 26});
    btnCancel = make(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {440, 42, 100, 26});

    // The RAW frame sits at the bottom, below 5100 twips (340 pixels).
    frameRaw = make(new QGroupBox(QStringLiteral("Einstellungen zur RAW-Konvertierung"), this), "frameRaw",
                    {12, 344, 528, 110});
    Label3 = make(new QLabel(QStringLiteral("Weißabgleich:"), frameRaw), "Label3", {10, 24, 160, 22});
    cmbWB = make(new QComboBox(frameRaw), "cmbWB", {170, 22, 160, 24});
    cmbWB->setEditable(true);
    cmbWB->setInsertPolicy(QComboBox::NoInsert);
    // The white-balance entries are added only by Form_Load, and only for RAW sources.
    cmbWB->setCurrentText(QString());
    txtTemperature =
        make(new QLineEdit(frameRaw), "txtTemperature", {340, 22, 70, 24}, "Farbtemperatur in Kelvin");
    // Only cmbWB_Click enables it, and only for a white-balance code below -99.
    txtTemperature->setEnabled(false);
    Label5 =
        make(new QLabel(QStringLiteral("Farbraum für HDR-Bild:"), frameRaw), "Label5", {10, 54, 160, 22});
    cmbCC =
        make(new QComboBox(frameRaw), "cmbCC", {170, 52, 160, 24},
             "Referenzfarbraum um die Primärfarborte der Ausgabedatei festzulegen (Gammawert des 32-bit HDR "
             "Bilder ist immer 1)");
    cmbCC->setEditable(true);
    cmbCC->setInsertPolicy(QComboBox::NoInsert);
    cmbCC->setCurrentText(QStringLiteral("ProPhoto RGB"));
    cmdPreview = make(new QPushButton(QStringLiteral("Vorschau"), frameRaw), "cmdPreview", {420, 22, 96, 26},
                      "Läd exemplarische RAW-Datei um die Weißabgleichseinstellung zu überprüfen");
    lblLoading =
        make(new QLabel(QStringLiteral("Lade RAW-Datei..."), frameRaw), "lblLoading", {340, 54, 180, 22});
    // Handed to previewChosenRaw as its loading indicator; cmdPreview_Click hides it again if
    // loading throws.
    lblLoading->setVisible(false);
    resize(kDesignSize);

    connect(chkGhost, &QCheckBox::clicked, this, &frmGenerateHDR::chkGhost_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmGenerateHDR::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmGenerateHDR::btnCancel_Click);
    // activated comes from the user's choices, not from setCurrentText, so the dialog's own
    // selections do not run cmbWB_Click.
    connect(cmbWB, &QComboBox::activated, this, &frmGenerateHDR::cmbWB_Click);
    // textChanged also fires on setText from code, which is why txtTemperature_Change checks
    // isUpdating.
    connect(txtTemperature, &QLineEdit::textChanged, this, &frmGenerateHDR::txtTemperature_Change);
    connect(cmdPreview, &QPushButton::clicked, this, &frmGenerateHDR::cmdPreview_Click);
}

// Every load starts from the designed dialog, as a fresh form would.
void frmGenerateHDR::restoreDesign() {
    resize(kDesignSize);
    chkAlign->setChecked(true);
    chkGhost->setChecked(false);
    optMovingObject->setChecked(true);
    optMovingObject->setEnabled(false);
    OptRipples->setEnabled(false);
    opt1Predef->setText(QStringLiteral("Gradationskurve aus Farbprofil verwenden (empfohlen)"));
    opt1Predef->setChecked(true);
    opt1Predef->setEnabled(true);
    opt2Calibrate->setEnabled(true);
    cmbWB->clear();
    cmbWB->setCurrentText(QString());
    // -1 matches no entry, so the first activation after a load is never taken for a repeat by
    // cmbWB_Click.
    chosenEntry_ = -1;
    txtTemperature->clear();
    txtTemperature->setEnabled(false);
    cmbCC->clear();
    cmbCC->setCurrentText(QStringLiteral("ProPhoto RGB"));
    lblLoading->setVisible(false);
}

// Reads bps, isRaw and pInputExif, which the caller must set before the form is shown.
void frmGenerateHDR::Form_Load() {
    restoreDesign();
    // Only the exact stored text "NO" unticks alignment; any other stored value keeps the ticked
    // default.
    if (RegistrySetting::ReadRegString(QStringLiteral("General"), QStringLiteral("AlignOptionChecked")) ==
        QLatin1String("NO"))
        chkAlign->setChecked(false);
    lblNoteRaw->setVisible(false);
    // The linear curve can be chosen only for 16-bit sources.
    opt3Linear->setEnabled(bps == 16);
    cmbGhost->setEnabled(false);
    cmbGhost->clear();
    cmbGhost->addItems({QStringLiteral("Normal"), QStringLiteral("Hoch")});
    cmbGhost->setCurrentText(QStringLiteral("Normal"));
    // The size check keeps a short exposure vector from being read past its end. A value of 2 at
    // the curve flag preselects the linear curve.
    if (bps == 16 && pInputExif.size() > VM_ROW_CURVE_FLAG && pInputExif[VM_ROW_CURVE_FLAG] == 2.0f)
        opt3Linear->setChecked(true);
    // For RAW sources all curve options are locked. btnOK_Click ignores opt3Linear when isRaw is
    // set, so curveType stays 0.
    if (isRaw) {
        opt3Linear->setChecked(true);
        opt1Predef->setEnabled(false);
        opt2Calibrate->setEnabled(false);
        opt3Linear->setEnabled(false);
        opt1Predef->setText(QStringLiteral("Gradationskurve aus Farbprofil verwenden"));
        lblNoteRaw->setVisible(true);
        cmbWB->clear();
        cmbWB->addItems(vm::hdr::kWhiteBalanceEntries);
        cmbWB->setCurrentText(QString());
        valTemperature = 0;
        // valCC 1 matches the "Adobe RGB" preselected below.
        valCC = 1;
        userR = userG = userB = 0;
        const int32_t w =
            RegistrySetting::ReadRegLong(QStringLiteral("General"), QStringLiteral("DefaultWhiteBalance"));
        // A stored value below -1 is ignored and leaves 0; a stored 5200, for example, becomes
        // valTemperature 5200 and is shown by showWhiteBalance.
        if (w >= -1) valTemperature = w;
        vm::hdr::showWhiteBalance(cmbWB, txtTemperature, valTemperature);
        // Records the entry that showWhiteBalance selected, so activating it again is skipped
        // rather than taken as a new choice.
        chosenEntry_ = cmbWB->currentIndex();
        cmbCC->clear();
        cmbCC->addItems(
            {QStringLiteral("sRGB"), QStringLiteral("Adobe RGB"), QStringLiteral("ProPhoto RGB")});
        cmbCC->setCurrentText(QStringLiteral("Adobe RGB"));
    } else {
        // Cutting the height to 5100 twips hides the RAW frame, which lies below that line.
        setHeightTwips(5100);
    }
    // Results from an earlier showing must not carry over into this one.
    Annul = false;
    curveType = 0;
}

// The frame's close button gives up the command like Cancel.
void frmGenerateHDR::Form_CloseBox() {
    Annul = true;
}

// Ghost reduction's sub-options follow the tick. btnOK_Click applies the ripple mode only while
// the box is ticked.
void frmGenerateHDR::chkGhost_Click() {
    const bool on = chkGhost->isChecked();
    cmbGhost->setEnabled(on);
    optMovingObject->setEnabled(on);
    OptRipples->setEnabled(on);
}

void frmGenerateHDR::btnOK_Click() {
    curveType = 0;
    needAlign = chkAlign->isChecked();
    needGhostRemvoval = chkGhost->isChecked();
    // "Normal" gives 2 and "Hoch" gives 1.
    if (cmbGhost->currentText() == QLatin1String("Normal")) ghostSelectionType = 2;
    if (cmbGhost->currentText() == QLatin1String("Hoch")) ghostSelectionType = 1;
    // Ripples are reduced only while ghost reduction is ticked.
    if (OptRipples->isChecked() && chkGhost->isChecked()) {
        // Ripple mode turns off needGhostRemvoval and moves the detection code into its own range:
        // "Hoch" 1 becomes 12, and anything else becomes 11 (for example, "Normal" with Wellen
        // gives 11).
        needGhostRemvoval = false;
        ghostSelectionType = ghostSelectionType == 1 ? 12 : 11;
    }
    // Calibration takes precedence. Code 2 needs a 16-bit, non-RAW source with the linear option;
    // every other case stays 0.
    if (opt2Calibrate->isChecked())
        curveType = 1;
    else if (bps == 16 && opt3Linear->isChecked() && !isRaw)
        curveType = 2;

    // Only the custom entry takes its temperature from the text box; the other entries already set
    // valTemperature in cmbWB_Click or Form_Load.
    if (cmbWB->currentText() == vm::hdr::kWhiteBalanceEntries[vm::hdr::kCustomWhiteBalance]) {
        const QString text = txtTemperature->text();
        const std::optional<double> v = vm::hdr::localeNumber(text);
        if (v) {
            const std::optional<int32_t> kelvin = vm::hdr::checkedKelvin(this, txtTemperature, text, *v);
            // When checkedKelvin gives no value, OK stops here without Unload, and the dialog
            // stays open.
            if (!kelvin) return;
            valTemperature = *kelvin;
        } else if (!vm::hdr::hasGreyPoint(*this)) {
            // "n/a" stands for the grey point.
            vm::hdr::notNumericBox(this);
            return;
        }
    }
    // Text matching no entry keeps the previous valCC. For non-RAW sources the list is empty but
    // its text is "ProPhoto RGB", which gives 2.
    const QString cc = cmbCC->currentText();
    if (cc == QLatin1String("sRGB")) valCC = 0;
    if (cc == QLatin1String("Adobe RGB")) valCC = 1;
    if (cc == QLatin1String("ProPhoto RGB")) valCC = 2;
    // The caller reads the codes after the form closes; Annul remains false from Form_Load.
    Unload();
}

void frmGenerateHDR::btnCancel_Click() {
    Annul = true;
    Unload();
}

void frmGenerateHDR::cmbWB_Click() {
    // The editable list emits its entry again on Enter and when it loses
    // focus: that is no new choice, and must not drop a grey point.
    if (cmbWB->currentIndex() == chosenEntry_) return;
    // Text without a white-balance code changes nothing, chosenEntry_ included.
    const std::optional<int32_t> code = vm::hdr::whiteBalanceCode(cmbWB->currentText());
    if (!code) return;
    chosenEntry_ = cmbWB->currentIndex();
    userR = userG = userB = 0;  // a choice replaces the grey point
    valTemperature = *code;
    // A code below -99 opens the kelvin box for typing and starts it at 6500.
    if (valTemperature < -99) {
        txtTemperature->setEnabled(true);
        txtTemperature->setText(QStringLiteral("6500"));
        valTemperature = 6500;
    } else {
        txtTemperature->setEnabled(false);
        // Codes of 1 or more are shown as kelvin; 0 and -1 leave the box empty.
        txtTemperature->setText(valTemperature < 1 ? QString() : QString::number(valTemperature));
    }
}

void frmGenerateHDR::txtTemperature_Change() {
    // Skipped while showGreyPoint writes its own text, which would otherwise clear the grey point
    // just shown.
    if (isUpdating) return;
    userR = userG = userB = 0;
    const QString text = txtTemperature->text();
    // Anything the user types drops the grey point, and text that is not a number is wiped. The
    // recursive call with empty text then does nothing.
    if (!text.isEmpty() && !vm::hdr::localeNumber(text)) txtTemperature->setText(QString());
}

void frmGenerateHDR::showGreyPoint() {
    isUpdating = true;
    vm::hdr::showGreyPoint(cmbWB, txtTemperature);
    // Marks the custom entry as in effect, so activating it again does not reset the grey point.
    chosenEntry_ = vm::hdr::kCustomWhiteBalance;
    isUpdating = false;
}

void frmGenerateHDR::cmdPreview_Click() {
    try {
        // A null result leaves every value unchanged. Otherwise the preview's temperature and grey
        // point replace the dialog's.
        if (frmRawPreview* preview = previewChosenRaw(this, Module1::LastOpenFolder, valTemperature,
                                                      vm::hdr::greyPointOf(*this), lblLoading)) {
            valTemperature = preview->valTemperature;
            vm::hdr::copyGreyPoint(*preview, *this);
            if (vm::hdr::hasGreyPoint(*this)) {
                showGreyPoint();
            } else {
                vm::hdr::showWhiteBalance(cmbWB, txtTemperature, valTemperature);
                chosenEntry_ = cmbWB->currentIndex();
            }
        }
    } catch (...) {
        // The loading label may still be visible when the exception is thrown.
        lblLoading->setVisible(false);
        errorBox(this, QStringLiteral("Error found on loading RAW File."));
    }
}
