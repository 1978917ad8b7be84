#pragma once
// Form17: the brightness histogram of a 16-bit image or of an HDR image
// with its statistics. For HDR the window draws the image window's stored
// 512-bin log histogram with a relative stop scale; for 16 bits it counts
// the image's luminance itself. The caller fills the public members, calls
// loadDesign() (what loading the window does), one display method, and
// shows it modal.
#include <array>
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class PictureBox;
class QComboBox;
class QLabel;
class QPushButton;

class Form17 : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit Form17(QWidget* parent = nullptr);

    std::vector<uint8_t> activeImage;  // 16-bit LdrImage
    std::vector<int32_t> pHisto32;     // LogHistogram (bins 0..511)
    float pixMin = 0;
    float pixMax = 0;
    int32_t iMax = 0;
    int32_t jMax = 0;
    int32_t rowStride = 0;
    int32_t spp = 0;
    int32_t bps = 0;

    PictureBox* histoLinear;
    QLabel* lbl32bit;
    QLabel* lblLog2;
    std::array<QLabel*, 4> lblBits{};
    std::array<QLabel*, 9> lblGrad{};
    std::array<QLabel*, 5> lblKey{};
    std::array<QLabel*, 7> lblVal{};
    QComboBox* cmbPerc0;
    QComboBox* cmbPerc1;
    QPushButton* btnCancel;

    // The design state and the percentile lists, as the window has them
    // each time it is loaded.
    void loadDesign();
    void AfficheHisto32();
    void AfficheHisto16();
    void RecalcPercentiles();
    void btnCancel_Click();

protected:
    void Form_Load() override {}

private:
    // The picture's drawing size in pixels (one column per bin).
    static constexpr int kBins = 512;
    static constexpr int kPictureHeight = 160;
    static constexpr int kPictureLeftTwips = 240;

    void readPercentiles(float* info) const;
    void resetTooltips();
    void drawBars(const std::vector<int32_t>& counts, int32_t peak);
};
