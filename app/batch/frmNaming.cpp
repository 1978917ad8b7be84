/*
 * A modal dialog for choosing how the batch's output files are named and for adding an optional
 * suffix. Form_Load turns the caller's namingOption into the radio buttons and the short-name box.
 * The click handlers then keep that box usable only under "Set number first" and refresh a fixed
 * sample name. OK writes namingOption and namingSuffix back and closes, while Cancel only sets
 * Annul, so the caller's values change only on OK.
 */
#include "frmNaming.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "batch_names.h"
#include "platform/message_box.h"

// The handlers are tied to clicked, which the buttons emit only on user action and not on
// setChecked, so Form_Load has to call optSetNumber_Click itself.
frmNaming::frmNaming(QWidget* parent) : ModalForm(QStringLiteral("frmNaming"), parent) {
    setWindowTitle(QStringLiteral("Namensschema für Ausgabedateien"));
    auto* schema = new QGroupBox(QStringLiteral("Schema"), this);
    schema->setGeometry(10, 8, 380, 110);
    optSetNumber = new QRadioButton(QStringLiteral("Set-Nummer zuerst"), schema);
    optSetNumber->setObjectName(QStringLiteral("optSetNumber"));
    optSetNumber->setGeometry(10, 22, 360, 22);
    chkShortName = new QCheckBox(QStringLiteral("Kurzschreibweise benutzen"), schema);
    chkShortName->setObjectName(QStringLiteral("chkShortName"));
    chkShortName->setGeometry(30, 46, 340, 22);
    optFirstFile = new QRadioButton(QStringLiteral("Dateiname des ersten Set-Bildes zuerst"), schema);
    optFirstFile->setObjectName(QStringLiteral("optFirstFile"));
    optFirstFile->setGeometry(10, 74, 360, 22);
    auto* sampleCaption = new QLabel(QStringLiteral("Beispiel für Dateiname:"), this);
    sampleCaption->setGeometry(10, 126, 380, 20);
    lblSample = new QLabel(this);
    lblSample->setObjectName(QStringLiteral("lblSample"));
    lblSample->setGeometry(10, 146, 380, 20);
    auto* suffixFrame = new QGroupBox(QStringLiteral("Suffix (optional)"), this);
    suffixFrame->setGeometry(10, 172, 380, 60);
    auto* append = new QLabel(QStringLiteral("Anhängen"), suffixFrame);
    append->setGeometry(10, 26, 80, 22);
    txtSuffix = new QLineEdit(suffixFrame);
    txtSuffix->setObjectName(QStringLiteral("txtSuffix"));
    txtSuffix->setGeometry(90, 24, 280, 24);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(400, 14, 100, 26);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(400, 46, 100, 26);
    setFixedSize(510, 244);

    connect(optSetNumber, &QRadioButton::clicked, this, &frmNaming::optSetNumber_Click);
    connect(optFirstFile, &QRadioButton::clicked, this, &frmNaming::optFirstFile_Click);
    connect(chkShortName, &QCheckBox::clicked, this, &frmNaming::chkShortName_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmNaming::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmNaming::btnCancel_Click);
}

// Every opening first resets to "Set number first" with the box clear. Only then is namingOption
// applied, so a reopened dialog keeps nothing from its last use. A value that is neither
// kShortName nor kFirstFileFirst leaves those defaults.
void frmNaming::Form_Load() {
    Annul = false;
    optSetNumber->setChecked(true);
    chkShortName->setChecked(false);
    chkShortName->setEnabled(true);
    if (namingOption == vm::batch::kShortName) {
        chkShortName->setChecked(true);
    } else if (namingOption == vm::batch::kFirstFileFirst) {
        // Both radio buttons sit in the same group box, so checking this one unchecks
        // optSetNumber.
        optFirstFile->setChecked(true);
    }
    // Syncs the short-name box's enabled state and the sample once the loaded choice is in place.
    optSetNumber_Click();
    txtSuffix->setText(namingSuffix);
}

void frmNaming::optSetNumber_Click() {
    chkShortName->setEnabled(optSetNumber->isChecked());
    UpdateNamingSample();
}

// The short-name box depends only on whether optSetNumber is checked, so both radio buttons share
// one handler.
void frmNaming::optFirstFile_Click() {
    optSetNumber_Click();
}

void frmNaming::chkShortName_Click() {
    UpdateNamingSample();
}

// Fixed samples; the short one keeps "Set" although short names have none.
void frmNaming::UpdateNamingSample() {
    if (optFirstFile->isChecked())
        lblSample->setText(QStringLiteral("IMG_3421_2_3LocalDetail.jpg"));
    else if (chkShortName->isChecked())
        lblSample->setText(QStringLiteral("Set01LocalDetail.jpg"));
    else
        lblSample->setText(QStringLiteral("Set01LocalDetail3from_IMG_3421.jpg"));
}

void frmNaming::btnOK_Click() {
    QString suffix = txtSuffix->text();
    // A suffix over kMaxSuffix (32) characters is cut only after OK in the box. For example, 40
    // typed characters keep the first 32. Cancel returns with the dialog still open and nothing
    // stored.
    if (suffix.size() > kMaxSuffix) {
        if (vm::platform::messageBox(QStringLiteral("Suffix will be shortened to first 32 characters"),
                                     QString(), vm::platform::MsgIcon::None,
                                     vm::platform::MsgButtons::OkCancel, this) != vm::platform::MsgAnswer::Ok)
            return;
        suffix = suffix.left(kMaxSuffix);
    }
    namingSuffix = suffix;
    // The first-file scheme wins over the short-name tick, so a tick left on the disabled box is
    // ignored.
    if (optFirstFile->isChecked())
        namingOption = vm::batch::kFirstFileFirst;
    else
        namingOption = chkShortName->isChecked() ? vm::batch::kShortName : vm::batch::kSetNumberFirst;
    Unload();
}

void frmNaming::btnCancel_Click() {
    // Nothing is written back, so namingOption and namingSuffix keep the caller's values.
    Annul = true;
    Unload();
}
