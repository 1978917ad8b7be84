#pragma once
// frmAlign ("Ausrichtung - halbautomatisch"): aligns one source image onto a
// reference with two control-point pairs the user marks in two side-by-side
// pictures shown one to one. OK estimates the motion from the pairs, refines
// it with the alignment search (optionally ignoring a zone with moving
// objects), resamples the source and stores it in its window, which keeps
// its old pixels for the undo. Shown modal by the semi-automatic alignment
// command, which reads Annul, titreRef and TitreSrc and calls
// SearchNotAligned afterwards.
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "alignment_dialog.h"
#include "alignment_search.h"
#include "source_windows.h"

class AlignPicture;
class Form1;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;

class frmAlign : public vm::align::AlignmentDialog {
    Q_OBJECT
public:
    explicit frmAlign(QWidget* parent = nullptr);

    QString titreRef;  // in: the active window's caption; out: the reference's base caption
    QString TitreSrc;

    QLabel* lblAlign;
    QLabel* lblImageSrc;
    QLabel* Label1;
    QLabel* lblImageRef;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    AlignPicture* PictureSrc;
    QScrollBar* VScroll1;
    AlignPicture* PictureRef;
    QScrollBar* HScroll1;
    QLineEdit* bericht1;
    QProgressBar* ProgressBar1;
    QPushButton* btnStop;
    QLabel* lblBaratin0;
    std::array<QLabel*, 3> Label2{};  // indices 0 and 2
    QLabel* lblBaratin;
    QLabel* lblBaratin2;
    QLabel* lblA;
    QLabel* lblCPA;
    QLabel* lblB;
    QLabel* lblCPB;
    QLabel* lblMov;
    QLabel* lblMovSel;

    void InitAffiche();
    QString SearchNotAligned(const QString& base) const;
    // The motion the two control-point pairs mark.
    vm::align::Params Rot_Ap() const;

    void btnOK_Click();
    void btnStop_Click();
    void HScroll1_Change();
    void VScroll1_Change();
    void PictureSrc_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void PictureRef_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void PictureRef_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    void PictureRef_MouseUp(int16_t Button, int16_t Shift, float X, float Y);

    // Window state the tests read.
    vm::align::ControlPoint cpSrcA, cpSrcB, cpRefA, cpRefB;
    std::array<int32_t, 4> movZone{};  // x1, y1, x2, y2
    bool movZoneSet = false;
    bool hasPair() const { return pairLoaded_; }

protected:
    void Form_Load() override;

private:
    struct Image {
        vm::align::ImageCopy pixels;
        int32_t width = 0, height = 0, stride = 0, spp = 0;
    };
    bool loadPair();
    void ShowPointHints();
    bool explanatoryTexts() const;
    void setTips(const QString& text);
    void setStatus(QLabel* label, bool chosen);
    void placePoint(bool left, float X, float Y);
    void removePoints(bool left, float X, float Y);
    void refreshMarks();
    vm::align::ControlPoint pointAt(const AlignPicture& picture, float X, float Y) const;
    void StoreAlignedImage(std::vector<uint8_t> result);

    Image src_, ref_;
    int32_t bps_ = 8;
    QPointer<Form1> srcWindow_;
    std::array<int32_t, 4> compareRect_{};
    std::atomic<bool> stopRequested_{false};  // read by the search beside the window
    bool pairLoaded_ = false;
    bool zoneDragging_ = false;
};
