#pragma once
// frmBatch: the batch window. The user picks a source folder (or its
// subfolders), the images per bracket set, the processing steps, the output
// formats and the destination; Start runs every set of every folder and
// writes the progress log. The window keeps its choices in the "Batch"
// settings section.
#include <QString>
#include <cstdint>

#include "batch_folder.h"
#include "batch_log.h"
#include "batch_names.h"
#include "batch_settings.h"
#include "hdr/modal_form.h"
#include "window_controls.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

class frmBatch : public vm::hdr::ModalForm, private vm::batch::BatchHost {
    Q_OBJECT
public:
    explicit frmBatch(QWidget* parent = nullptr);
    ~frmBatch() override;

    // Controls, under their form names.
    QCheckBox* chkGenerateHDR;
    QPushButton* cmdSettingHDR;
    QCheckBox* chkTM1;
    QPushButton* cmdSettingTM1;
    QCheckBox* chkTM2;
    QPushButton* cmdSettingTM2;
    QCheckBox* chkAverage;
    QCheckBox* chkAuto;
    QCheckBox* chkAdjust;
    QCheckBox* chkLight;
    QCheckBox* chkEnhanced;
    QComboBox* cmbRadius;
    QComboBox* cmbPrecision;
    QCheckBox* chkAlign;
    QCheckBox* chkUncrop;
    QCheckBox* chkOutputAlign;
    QComboBox* cmbKmax;
    QComboBox* drvSource;
    QTreeView* dirSource;
    QComboBox* cmbFilter;
    QListWidget* ficListe;
    QCheckBox* chkSubFolder;
    QCheckBox* chkShowPreview;
    QLabel* pctVignette;
    QLabel* lblValWidth;
    QLabel* lblX;
    QLabel* lblValHeight;
    QLabel* lblValDepth;
    QComboBox* cmbFormat;
    QComboBox* cmbJpegQ;
    QComboBox* cmbFormatHDRI;
    QCheckBox* chkNoSaveHDRI;
    QRadioButton* optSame;
    QRadioButton* optSelect;
    QComboBox* drvDestination;
    QTreeView* dirDestination;
    QPushButton* cmdNaming;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnStop;
    QPlainTextEdit* txtProgress;

    // BatchSettings and BatchRunState of the window.
    vm::batch::BatchSettings settingsValues;
    vm::batch::BatchRunState runValues;

    // Handlers.
    void chkGenerateHDR_Click();
    void chkTM1_Click();
    void chkTM2_Click();
    void chkAverage_Click();
    void chkAuto_Click();
    void chkAdjust_Click();
    void chkLight_Click();
    void chkEnhanced_Click();
    void chkAlign_Click();
    void chkNoSaveHDRI_Click();
    void cmbFormat_Click();
    void cmbKmax_Change();
    void cmbFilter_Click();
    void optSame_Click();
    void optSelect_Click();
    void ficListe_Click();
    void ficListe_MouseDown(const QString& fileName);
    void cmdSettingHDR_Click();
    void cmdSettingTM1_Click();
    void cmdSettingTM2_Click();
    void cmdNaming_Click();
    void btnOK_Click();
    void btnStop_Click();
    void btnCancel_Click();

    void UpdateTmSettingsButton(int method);
    void ShowFilePreview(const QString& fileName, const QString& folder);
    void SetRunningState(bool on);
    bool isRunning() const { return running_; }
    // A run given up stops as by Stop.
    void giveUpWork() override {
        if (running_) btnStop_Click();
    }

    // The folder boxes.
    QString sourcePath() const { return sourceFolder_.path(); }
    void setSourcePath(const QString& path);
    QString destinationPath() const { return destinationFolder_.path(); }
    void setDestinationPath(const QString& path);

    const vm::batch::BatchLog& progressLog() const { return log_; }
    // Where the strip merge program is; tests point it elsewhere.
    QString stripMergeProgramPath;

protected:
    void Form_Load() override;
    void Form_CloseBox() override;
    bool closeRefused() const override { return running_ || previewsDecoding_ > 0; }

private:
    // BatchHost
    vm::batch::BatchChoices choices() override;
    // choices() on the window's thread.
    vm::batch::BatchChoices controlChoices();
    vm::batch::BatchSettings settings() override;
    vm::batch::BatchRunState& runState() override { return runValues; }
    vm::batch::BatchLog& log() override { return log_; }
    vm::batch::RunOutputs& outputs() override { return outputs_; }
    QWidget* owner() override { return this; }
    QString stripMergeProgram() override { return stripMergeProgramPath; }

    void restoreDesign();
    void restoreSettings();
    void storeSettings();
    bool checkTexts();
    bool confirmRun();
    void runFolders(const QString& source, const QString& results);
    QString makeResultFolder(const QString& source);
    void placeDialog(QWidget& dialog, int leftDivisor);
    QString listPattern() const;

    vm::batch::BatchLog log_;
    vm::batch::RunOutputs outputs_;
    vm::batch::BatchChoices lastChoices_;
    vm::batch::FolderChooser sourceFolder_;
    vm::batch::FolderChooser destinationFolder_;
    vm::batch::FolderFileList* fileList_ = nullptr;  // the list's own
    QStringList filterExtensions_;
    bool running_ = false;
    int32_t previewRequest_ = 0;    // the latest file click's thumbnail
    int32_t previewsDecoding_ = 0;  // thumbnails being decoded beside the window
};
