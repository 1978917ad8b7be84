#pragma once
// Form15: the active image's size, colour kind, depth, the exposure data of
// its EXIF record and, for HDR images, the estimated dynamic range. Filled
// when it loads, from the members the caller set.
#include <array>
#include <cstdint>
#include <vector>

#include "hdr/modal_form.h"

class QLabel;
class QPushButton;

class Form15 : public vm::hdr::ModalForm {
    Q_OBJECT
public:
    explicit Form15(QWidget* parent = nullptr);

    int32_t iMax = 0;
    int32_t jMax = 0;
    int16_t spp = 0;
    int16_t bps = 0;
    float pixMin = 0;
    float pixMax = 0;
    std::vector<int32_t> pHisto32;
    std::vector<int32_t> exif;  // ExifInfo, 40 slots

    QLabel* lblWidth;
    QLabel* lblHeight;
    QLabel* lblColors;
    QLabel* lblDepth;
    QLabel* lblExposure;
    QLabel* lblAperture;
    QLabel* lblISO;
    QLabel* Label16;
    QLabel* lblDR;
    QPushButton* btnOK;

    void btnOK_Click();

    // "1/250 sec.", "2.50 sec.": the exposure time numerator / denominator.
    static QString exposureText(int32_t numerator, int32_t denominator);

protected:
    void Form_Load() override;
};
