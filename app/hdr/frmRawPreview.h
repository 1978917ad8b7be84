#pragma once
// frmRawPreview: one RAW file converted at preview size, to judge and set
// its white balance by a preset, a colour temperature or a grey point.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "bracket_files.h"
#include "grey_point_sample.h"
#include "modal_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmRawPreview : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit frmRawPreview(QWidget* parent = nullptr);

    bool Annul = false;
    int32_t iMax = 0;
    int32_t jMax = 0;
    QString cheminRAW;
    int32_t valTemperature = 0;
    // The grey point in force: handed in by the caller (each load shows and
    // renders it), picked in the preview, or none (all 0).
    int32_t userR = 0;
    int32_t userG = 0;
    int32_t userB = 0;
    // The multipliers the grey point refers to, those of the rendering it was
    // picked from; without a grey point those of the last rendering.
    int32_t prevMulR = 0;
    int32_t prevMulB = 0;

    QLabel* Picture1;
    QComboBox* cmbWB;
    QLineEdit* txtTemperature;
    QPushButton* cmdApply;
    QLabel* lblAffich;
    QLabel* lblRefresh;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void cmbWB_Click();
    void txtTemperature_Change();
    void cmdApply_Click();
    void Picture1_MouseMove(int x, int y);
    void Picture1_Click(int x, int y);  // left button
    void btnOK_Click();
    void btnCancel_Click();

    // The last rendering: its size and its blue-green-red rows.
    int32_t previewWidth() const { return shownW_; }
    int32_t previewHeight() const { return shownH_; }
    const std::vector<uint8_t>& previewPixels() const { return previewPixels_; }

protected:
    void Form_Load() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RenderRawPreview();
    void PickGreyPoint(int x, int y);
    void clearGreyPoint();
    // The colour a click at (x, y) takes, which the readout shows; nothing
    // outside the readout's bounds.
    std::optional<vm::hdr::PreviewColour> sampleAt(int x, int y) const;

    int32_t prevW = 0;
    int32_t prevH = 0;
    bool isLoading = false;
    bool isUpdating = false;
    // The white-balance entry in effect, shown by the dialog or chosen.
    int chosenEntry_ = -1;
    // The size and row length that belong to previewPixels_, which can
    // differ from prevW and prevH after a failed rendering.
    int32_t shownW_ = 0;
    int32_t shownH_ = 0;
    int32_t shownStride_ = 0;
    std::vector<uint8_t> previewPixels_;
    // The multipliers the converter rendered previewPixels_ with: a pick
    // refers to them.
    int32_t shownMulR_ = 0;
    int32_t shownMulB_ = 0;
};

// Lets the user choose a RAW file (starting in folder) and shows it in the
// shared white-balance preview, modal over owner, with the white balance in
// force: valTemperature, and greyPoint when one is set; the loading label
// shows meanwhile. Returns the preview when the user confirmed it, nullptr
// when no file was chosen, the preview was cancelled, or the file could not
// be probed (after its error box).
frmRawPreview* previewChosenRaw(QWidget* owner, const QString& folder, int32_t valTemperature,
                                const vm::hdr::GreyPoint& greyPoint, QLabel* loading);
