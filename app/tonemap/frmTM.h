#pragma once
// frmTM: the modal tone-mapping dialog. It tone-maps the active image (an
// RgbeImage or an 8/16-bit LdrImage) with "Local Detail" or "Global Tone":
// one set of controls serves both methods, a live preview follows every
// change, parameter changes can be undone and redone one at a time, the
// settings go to and come from XMP files, and OK runs the full-size tone
// mapping into ResImage. In large-file mode OK only records the settings.
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "hdr/modal_form.h"
#include "tone_parameters.h"
#include "tone_runs.h"

class PictureBox;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QTabBar;
class QAbstractSlider;

class frmTM : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmTM(QWidget* parent = nullptr);
    ~frmTM() override;

    // PreviewReasonCode.
    enum PreviewReason : int32_t {
        kSliderChange = 1,
        kSettingsChange = 2,
        kRefresh = 100,
        kLayoutChange = 200
    };

    // Inputs set by the opening command.
    bool isLargeFile = false;
    int16_t docType = vm::tonemap::kRgbeSource;
    int32_t iMax = 0;
    int32_t jMax = 0;
    int32_t spp = 3;
    std::vector<uint8_t> pImageData;
    // Instead of pImageData, the opening window's pixels, read in place
    // until the dialog closes (it is modal: the window stays as it is).
    void lendSource(const uint8_t* pixels, int64_t bytes);
    int32_t iccLength = 0;
    std::vector<uint8_t> iccProfile;
    int32_t pixMin = 0;
    int16_t isLinear = 0;
    // The latest preview while the dialog is open; the result after OK.
    std::vector<uint8_t> ResImage;
    // Set by the opening command: takes ResImage as soon as the full-size
    // run has made it and the dialog has closed, so the result reaches its
    // window even while the user has a dialog open over this one (OK runs
    // on below it until that one closes). Without it ResImage keeps the result.
    std::function<void()> takeResult;
    // Outputs.
    int16_t bpsOut = 8;
    int16_t tmMethod = vm::tonemap::kLocalDetail;
    int16_t isPano = 0;
    bool Annul = false;
    std::vector<uint8_t> pQVData;

    // Controls.
    QSlider* sldStrength;
    QSlider* sldSaturation;
    QSlider* sldLumin;
    std::array<QRadioButton*, 5> optSmoothing{};
    QScrollBar* sldWhite;
    QScrollBar* sldBlack;
    QScrollBar* sldGamma;
    QSlider* sldColorTemp;
    QSlider* sldSatHL;
    QSlider* sldSatSH;
    QSlider* sldMC;
    QSlider* sldSmooth2;
    QSlider* sldHL;
    QSlider* sldShS;
    QSlider* sldShC;
    QCheckBox* chkPano;
    QRadioButton* opt24;
    QRadioButton* opt48;
    std::array<QRadioButton*, 2> optMethod{};
    QLabel *lblStrength, *lblCS, *lblLumin, *lblSmooth, *lblWhite, *lblBlack, *lblGamma, *lblTemperature,
        *lblSatHL, *lblSatSH, *lblMC, *lblSmooth2, *lblHL, *lblShS, *lblShC, *Label14;
    QLabel *txtStrength, *txtCS, *txtDRI, *txtSmoothing, *txtWP, *txtBP, *txtGamma, *txtColorTemp, *txtSatHL,
        *txtSatSH, *txtMC, *txtSmooth2, *txtHL, *txtShS, *txtShC;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* cmdDef;
    QPushButton* cmdPrevious;
    QPushButton* cmdLoad;
    QPushButton* cmdSave;
    QPushButton* cmdUndo;
    QPushButton* cmdRedo;
    QRadioButton* optSizeNormal;
    QRadioButton* optSizeMedium;
    QRadioButton* optSizeLarge;
    QTabBar* TabStrip1;
    std::array<QFrame*, 4> frameTab{};
    PictureBox* Picture1;
    QLabel* pctHisto;
    QLabel* lblRefresh;
    QLabel* txtZoomNote;
    QProgressBar* ProgressBar1;

    // Handlers.
    void optMethod_Click(int index);
    void TabStrip1_Click();
    void chkPano_Click();
    void optSize_Click(int32_t option);  // 512, 768 or 1024
    void Picture1_MouseDown(int16_t button, int16_t shift, float x, float y);
    void Picture1_MouseMove(int16_t button, int16_t shift, float x, float y);
    void btnOK_Click();
    void btnCancel_Click();
    void cmdDef_Click();
    void cmdPrevious_Click();
    void cmdLoad_Click();
    void cmdSave_Click();
    void cmdUndo_Click();
    void cmdRedo_Click();

    // The parameter model.
    void SetDefaults();
    void SnapshotSettings();
    int32_t GetSmoothingLevel() const;
    void SetSmoothingLevel(int32_t v);
    vm::tonemap::ToneControls controls() const;
    void setControls(const vm::tonemap::ToneControls& c);
    int32_t currentMethod() const { return method_; }
    double clipExponentNow() const { return clipExponent_; }
    const vm::tonemap::ToneSettingsSnapshot& snapshot() const { return snapshot_; }

    // Preview.
    void BuildPreviewSource(float cx, float cy);
    void RenderTonePreview(int32_t reason);
    // A change handler's preview: slider drags are coalesced into one render
    // once the pending events have run; an undo or redo renders at once.
    void startPreview(int32_t reason);
    // Renders a coalesced preview that is still waiting.
    void flushPendingPreview();
    int32_t previewLongSide() const { return longSide_; }
    bool zoomed() const { return zoom_; }
    const vm::tonemap::PreviewImage& lastPreview() const { return preview_; }
    float imageLogMean() const { return logMean_.mean; }
    // Previews computed since load (also the ones that failed).
    int32_t previewCount() const { return previewCount_; }

    // Settings files.
    void ApplySettingsFile(const QString& path, bool lastSettings);
    void WriteSettingsFile(const QString& path);
    void LoadPreviousSettings();
    void SavePreviousSettings();

    // Undo and redo.
    int32_t RecordChanges();
    void PushUndoEntry(int32_t index, int32_t oldValue);
    void RestoreParameter(int32_t code, int32_t value);
    using UndoEntry = std::pair<int32_t, int32_t>;  // (code, value)
    const std::vector<UndoEntry>& undoList() const { return undo_; }
    const std::vector<UndoEntry>& redoList() const { return redo_; }

    bool fullSizeRunning() const { return running_; }
    // The full-size run, given up, hands no result back: the dialog closes as by Cancel.
    void giveUpWork() override;

protected:
    void Form_Load() override;
    void Form_CloseBox() override;
    bool closeRefused() const override { return runInProgress_ || reducingSource_; }

private:
    void buildControls();
    void connectHandlers();
    void sliderChanged(QAbstractSlider* control);
    void optSmoothing_Click(int index);
    void updateValueText(QAbstractSlider* control);
    void showMethodControls(int32_t method);
    void showMethodTabs(int32_t method);
    void syncTabFrame();
    void resizeForPreview(int32_t option);
    void keepOnScreen();
    void DrawPreview();
    void drawHistogram();
    void finishClose();
    void fullSizeFailed(int32_t code, bool globalTone);
    vm::tonemap::ToneSource sourceImage() const;
    vm::tonemap::ToneSource previewSource() const;

    int32_t method_ = vm::tonemap::kLocalDetail;
    double clipExponent_ = vm::tonemap::kLocalDetailClipExponent;
    bool refreshSuppressed_ = false;
    bool closedByButton_ = false;
    bool running_ = false;  // the full-size run has started (never cleared)
    bool runInProgress_ = false;
    bool runGivenUp_ = false;
    bool reducingSource_ = false;
    bool zoom_ = false;
    int32_t currentTab_ = 1;
    int32_t longSide_ = 512;
    int32_t savedLongSide_ = 512;
    int32_t sizeOption_ = 512;
    int32_t pw_ = 0, ph_ = 0;
    int pictureLeft_ = 0;
    QPoint pictureHome_;
    QPoint drawingPosition_;
    int baseWidth_ = 0, baseHeight_ = 0;
    const uint8_t* lentPixels_ = nullptr;
    int64_t lentBytes_ = 0;
    vm::tonemap::ToneSettingsSnapshot snapshot_{};
    vm::tonemap::ToneTables tables_;
    vm::tonemap::LogMean logMean_;
    vm::tonemap::PreviewImage preview_;
    vm::tonemap::PreviewBase previewBase_;
    int64_t sourceGeneration_ = 0;
    int32_t previewCount_ = 0;
    std::vector<UndoEntry> undo_;
    std::vector<UndoEntry> redo_;
    int16_t undoMode_ = 0;
    int32_t pendingReason_ = 0;
    QTimer previewTimer_;
    QButtonGroup* smoothingGroup_ = nullptr;
};
