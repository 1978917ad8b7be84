/*
 * Builds the notice as a dialog: three wrapped paragraphs, then the checkbox and the OK button,
 * laid out top to bottom. OK is its only way to answer; it records the checkbox's choice and then
 * closes the dialog.
 */
#include "frmMessageRAW.h"

#include <QLabel>
#include <QVBoxLayout>

#include "frame/settings_store.h"
#include "platform/forms.h"

frmMessageRAW::frmMessageRAW(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMessageRAW"));
    setWindowTitle(QStringLiteral("Information"));
    auto* layout = new QVBoxLayout(this);
    for (const char* text :
         {"Your RAW file has been converted into a pseudo-HDR image.",
          "Please note though that more than one exposure is needed to properly capture the "
          "dynamic range of most scenes.",
          "A good quality HDR image requires taking several exposures and combining them using "
          "Generate->HDR."}) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    chkShow = new QCheckBox(QStringLiteral("Do not show this message anymore"), this);
    chkShow->setObjectName(QStringLiteral("chkShow"));
    layout->addWidget(chkShow);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // As the default button, OK is pressed by Enter as well.
    btnOK->setDefault(true);
    layout->addWidget(btnOK, 0, Qt::AlignRight);
    connect(btnOK, &QPushButton::clicked, this, &frmMessageRAW::btnOK_Click);
}

void frmMessageRAW::btnOK_Click() {
    // An unchecked box writes nothing, so a "NO" stored earlier stays in force.
    if (chkShow->isChecked())
        RegistrySetting::WriteRegString(QStringLiteral("MessageOpenSingleRAW"), QStringLiteral("Show"),
                                        QStringLiteral("NO"));
    // The dialog ends as accepted whether or not the box was checked.
    accept();
}
