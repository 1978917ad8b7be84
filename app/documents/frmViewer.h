#pragma once
// frmViewer: the HDR viewer, a small modeless window that shows the part of
// an HDR image around the pointer in its HDR window, one image pixel per
// screen pixel and exposed for that part, with the position and values of
// the pixel under the pointer. It works on its own copy of the image.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

class frmHDRI;

class frmViewer : public QWidget {
    Q_OBJECT
public:
    frmViewer();

    // Set by the main window before it shows the viewer.
    std::vector<uint8_t> pDecompData;  // a copy of the HDR window's RgbeImage
    int32_t iMax = 0;
    int32_t jMax = 0;
    int16_t bps = 32;

    QLabel* Picture1 = nullptr;  // the view, 192 x 145 pixels
    QWidget* Line1 = nullptr;    // the crosshair at the view's centre
    QWidget* Line2 = nullptr;
    QLabel* lblX = nullptr;
    QLabel* lblY = nullptr;
    QLabel* lblLum = nullptr;
    QLabel* lblR = nullptr;
    QLabel* lblG = nullptr;
    QLabel* lblB = nullptr;
    QLabel* lblValX = nullptr;
    QLabel* lblValY = nullptr;
    QLabel* lblValLum = nullptr;
    QLabel* lblValR = nullptr;
    QLabel* lblValG = nullptr;
    QLabel* lblValB = nullptr;

    // Loads the viewer as a form: empty values, no picture.
    void Form_Load();
    // From now on the pointer events of currentHDR reach the viewer.
    void RegisterViewerEvent(frmHDRI* currentHDR);
    void hdri_CoordChange(float coordX, float coordY);
    // The label text of a measured value, in the user's locale.
    static QString FormateVal(float lumVal);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RenderViewer(int32_t x, int32_t y);
    void Form_Unload();

    QPointer<frmHDRI> hdri;
    QMetaObject::Connection binding_;
};
