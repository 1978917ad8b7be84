#pragma once
// frmConvert: the conversion of single files, each on its own. Either RAW
// files and 16-bit linear TIFFs become Radiance or OpenEXR images, or HDR
// files and 16-bit TIFFs are tone-mapped by the outside program with Local
// Detail, Global Tone or both. The window keeps its own copy of the
// tone-mapping settings from one run and opening to the next.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "batch_log.h"
#include "batch_names.h"
#include "batch_settings.h"
#include "convert_run.h"
#include "hdr/modal_form.h"
#include "window_controls.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

class frmConvert : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmConvert(QWidget* parent = nullptr);
    ~frmConvert() override;

    // Controls, under their form names.
    QCheckBox* chkTM;
    QComboBox* cmbFromHDR;
    QComboBox* cmbToLDR;
    QCheckBox* chkTM1;
    QPushButton* cmdSettingTM1;
    QCheckBox* chkTM2;
    QPushButton* cmdSettingTM2;
    QCheckBox* chkConvert2HDR;
    QComboBox* cmbToHDR;
    QComboBox* drvSource;
    QTreeView* dirSource;
    QListWidget* ficListe;
    QRadioButton* optSame;
    QRadioButton* optSelect;
    QComboBox* drvDestination;
    QTreeView* dirDestination;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnStop;
    QPlainTextEdit* txtProgress;

    // ConversionToneSettings: the tone-mapping members of the batch
    // settings dialog, with this window's defaults.
    vm::batch::BatchSettings ConversionToneSettings;
    int32_t whiteBalance = 0;
    vm::batch::StopFlag StopRequested;
    bool savedLastDE = false;
    bool savedLastTC = false;

    // Handlers.
    void chkConvert2HDR_Click();
    void chkTM_Click();
    void chkTM1_Click();
    void chkTM2_Click();
    void cmbFromHDR_Click();
    void cmdSettingTM1_Click();
    void cmdSettingTM2_Click();
    void optSame_Click();
    void optSelect_Click();
    void ficListe_MouseDown(const QString& fileName);
    void btnOK_Click();
    void btnStop_Click();
    void btnCancel_Click();

    void SetRunningState(bool on);
    void UpdateTmSettingsButton(int method);
    void SaveLastSettings(int method);
    bool isRunning() const { return running_; }
    // A run given up stops as by Stop.
    void giveUpWork() override {
        if (running_) btnStop_Click();
    }

    // The folder lists and the file list's pattern.
    QString sourcePath() const { return sourceFolder_.path(); }
    void setSourcePath(const QString& path);
    QString destinationPath() const { return destinationFolder_.path(); }
    void setDestinationPath(const QString& path);
    QString filePattern() const { return filePattern_; }

    const vm::batch::BatchLog& progressLog() const { return log_; }
    // Where the tone-mapping program is; tests point it elsewhere.
    QString tonemapProgramPath;
    // How many tone-mapping programs run at once at most; 0: one per usable core.
    int programsAtOnceLimit = 0;

protected:
    void Form_Load() override;
    bool closeRefused() const override { return running_; }

private:
    struct RunCounts {
        int32_t done = 0;
        int32_t failed = 0;
    };

    void setFilePattern(const QString& pattern);
    QStringList listedExtensions() const;
    void showToneSettings(int method);
    bool checkFormatTexts();
    QString makeResultsFolder(const QString& source);
    void convertToHdr(const QStringList& names, const QString& source, const QString& results,
                      const vm::batch::ConversionMode& mode, RunCounts& counts);
    void toneMap(const QStringList& names, const QString& source, const QString& results,
                 const vm::batch::ConversionMode& mode, RunCounts& counts);
    void toneMapSucceeded(int method, bool localDetailToo, const QString& results, RunCounts& counts);

    vm::batch::BatchLog log_;
    vm::batch::RunOutputs outputs_;
    QGroupBox* options_;
    QGroupBox* location_;
    vm::batch::FolderChooser sourceFolder_;
    vm::batch::FolderChooser destinationFolder_;
    vm::batch::FolderFileList* fileList_ = nullptr;  // the list's own
    QString filePattern_;
    QString currentFile_;  // the file under way, for the error box
    bool opened_ = false;
    bool running_ = false;
    // Local Detail's strength before a "16-bit TIFF" source replaced it.
    std::optional<int32_t> strengthBeforeTiff_;
};
