#pragma once
// frmLargeFile ("Große Dateien mit Local Detail bearbeiten"): the two steps
// around the tone-mapping dialog for an HDR file too large to open. Step 1
// chooses the Radiance source and reads a reduced preview straight from the
// file; step 2 chooses the destination and runs velumetric_tonemap on the
// source with the settings of the chosen method, while the window shows
// progress and stays responsive.
#include <QPointer>
#include <array>
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"
#include "program_terminal.h"
#include "tone_parameters.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class frmLargeFile : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmLargeFile(QWidget* parent = nullptr);

    int16_t winSequence = 1;
    QString sourceFile;
    QString destFile;
    int32_t iMax = 0;
    int32_t jMax = 0;
    std::vector<uint8_t> pImageData;  // the preview RgbeImage
    bool Annul = false;
    vm::tonemap::ToneSettings pTmSettings{};
    int16_t tmMethod = vm::tonemap::kLocalDetail;
    int32_t ldrBits = 8;
    int32_t isPano = 0;

    QPushButton* btnLoad;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QCheckBox* chkShowTerminal;
    QLabel* lblOpenSave;
    QLabel* lblSourceFile;
    QLabel* lblRefresh;
    QProgressBar* progress;

    void btnLoad_Click();
    void btnOK_Click();
    void btnCancel_Click();
    void ChooseSourceFile();
    void ChooseDestFile();

    bool running() const { return running_; }
    // The tone-mapping program, given up, is ended (its unfinished file
    // goes) and its result is not told.
    void giveUpWork() override;
    // The window that shows the program's output when "Fortschritt in
    // Terminal-Fenster anzeigen" is ticked; nullptr before the first such run.
    ProgramTerminal* terminal() const { return terminal_; }

protected:
    void Form_Load() override;
    void Form_CloseBox() override;
    bool closeRefused() const override { return running_; }

private:
    void makePreview();
    void runProgram();
    void setBusy(bool busy);
    void showTerminal(const QString& title);

    bool running_ = false;
    bool runGivenUp_ = false;
    QPointer<ProgramTerminal> terminal_;
};
