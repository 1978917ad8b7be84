#pragma once
// Form14: the preferences dialog, "Standardeinstellungen". Five tabs of
// program-wide defaults; every opening reloads them from the settings store
// and the session's settings, and OK writes only the values the user
// changed (the alignment window's help display always).
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QTabBar>
#include <array>
#include <cstdint>

#include "hdr/modal_form.h"

class Form14 : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit Form14(QWidget* parent = nullptr);

    QTabBar* TabStrip1 = nullptr;
    std::array<QFrame*, 5> fraTab{};

    // Allgemein
    QCheckBox* chkQuickStart = nullptr;
    QCheckBox* chkShowPreview = nullptr;
    QComboBox* cmbJpegQuality = nullptr;
    QCheckBox* chkSharpen = nullptr;
    QComboBox* cmbOutputFormat = nullptr;
    QCheckBox* chkTifAsRaw = nullptr;
    // HDR
    QComboBox* cmbWB = nullptr;
    QCheckBox* chkViewerOpen = nullptr;
    QCheckBox* chkViewerGen = nullptr;
    // Tone Mapping
    QCheckBox* chkUndoTM = nullptr;
    QComboBox* cmbPreviewSize = nullptr;
    QComboBox* cmbOutDepth = nullptr;
    // Batch
    QCheckBox* chkBatchSticky = nullptr;
    // Ausrichten
    QCheckBox* chkAlignBal = nullptr;
    QCheckBox* chkAlignText = nullptr;
    QCheckBox* chkAlignChecked = nullptr;

    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

    // The tab shown (1 to 5).
    int visibleTab() const { return visibleTab_; }

    void TabStrip1_Click();
    void btnOK_Click();
    void btnCancel_Click();
    void cmdHelp_Click();

protected:
    void Form_Load() override;

private:
    // Every setting as the dialog showed it at load, in the store's terms;
    // OK compares against these.
    struct Shown {
        bool quickStart = true;
        bool showPreview = false;
        int jpegQuality = 100;
        bool sharpen = true;
        bool viewerGen = true;
        bool viewerOpen = true;
        bool undoTM = true;
        int32_t previewSize = 0;
        int32_t whiteBalance = 0;
        int32_t output8bitFormat = 0;
        bool batchSticky = true;
        bool alignChecked = true;
        int32_t outputDepth = 8;
    };

    void setDesignValues();
    Shown shown_;
    int visibleTab_ = 1;
};
