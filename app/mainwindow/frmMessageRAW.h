#pragma once
// frmMessageRAW: the notice File > Open shows after it has turned a single
// RAW photograph into a pseudo-HDR image; its box switches it off for good.
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

class frmMessageRAW : public QDialog {
    Q_OBJECT
public:
    explicit frmMessageRAW(QWidget* parent = nullptr);

    QCheckBox* chkShow = nullptr;
    QPushButton* btnOK = nullptr;

    void btnOK_Click();
};
