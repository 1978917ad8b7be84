#pragma once
// frmAutoAlign ("Ausrichtung"): aligns every open source image to the one of
// median brightness, by shift alone or by shift and rotation, and writes
// each result back into its own window, which keeps its old pixels for the
// undo. Shown modal by the main window's automatic alignment command, which
// reads Annul and titreRef afterwards.
#include <QString>
#include <cstdint>
#include <vector>

#include "alignment_dialog.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class frmAutoAlign : public vm::align::AlignmentDialog {
    Q_OBJECT
public:
    explicit frmAutoAlign(QWidget* parent = nullptr);

    std::vector<uint8_t> AlignedImage;  // handed on to its window whole, so empty after a run
    QString titreRef;

    QRadioButton* optTrans;
    QRadioButton* optRot;
    QLabel* Label1;
    QFrame* Frame2;
    QLabel* Label3;
    QLabel* lblRef;
    QLineEdit* txtRefImage;
    QLabel* lblSrc;
    QLineEdit* txtSrcImage;
    QLabel* lblFond;
    QProgressBar* ProgressBar1;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void btnOK_Click();

protected:
    void Form_Load() override;

private:
    void run();

    int16_t stepsPerRestart_ = 15;
};
