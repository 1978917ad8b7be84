#pragma once
// frmHDRI: the child window that holds one HDR image (an RgbeImage in
// pDecompData) and shows an 8-bit rendering of it at a viewing exposure,
// fitted to the screen. Its readers open Radiance, OpenEXR, float TIFF and
// single camera RAW files; the merge driver fills it from a bracket through
// the merge inputs below. After tone mapping ResImage holds the 8/16-bit
// result and bps says which.
#include <QSize>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "frame/unreadable_files.h"
#include "image_window.h"
#include "platform/running_work.h"

class QLabel;
namespace vm::hdr {
class MergePreparation;
}

class frmHDRI : public ImageWindow, public vm::platform::RunningWork {
    Q_OBJECT
public:
    explicit frmHDRI(QWidget* parent = nullptr);  // Form_Load
    ~frmHDRI() override;

    // Merge inputs, set by the Generate-HDR command.
    int16_t Kmax = 0;
    int16_t loadFromFile = 0;
    QStringList pInputPaths;
    std::vector<float> pInputExif;  // Kmax ExposureRows of 7 values
    int16_t curveType = 0;
    bool needAlign = false;
    bool needGhostRemvoval = false;
    int32_t ghostSelectionType = 0;
    int32_t valTemperature = 0;
    int32_t valCC = 0;
    // A grey point of the RAW preview (0 = none) and the multipliers it refers to.
    int32_t userR = 0, userG = 0, userB = 0;
    int32_t prevMulR = 0, prevMulB = 0;

    // The image and what was measured on it.
    std::vector<uint8_t> pDecompData;  // RgbeImage, iMax x jMax x 4 bytes
    // The tone-mapped image; while the window holds its HDR image, the
    // full-size rendering of the last full redraw (none after a crop: no
    // command reads it then).
    std::vector<uint8_t> ResImage;
    float pixMin = 0;
    float pixMax = 0;
    float pixMoy = 0;
    std::vector<int32_t> pHisto32;   // LogHistogram: 513 slots, bins 0..511
    std::vector<float> colorMatrix;  // ten elements or two zeros; never applied (element 0 is 0)
    float exposureLevel = 1.0f;      // viewing exposure of the shown rendering

    std::array<QLabel*, 1> avancement{};  // status text of long operations

    // Merges the bracket described by the merge inputs into this shown
    // window: isResult 2 (a generated, unsaved HDR) after success. After a
    // failure the window has told the user, closed and goes away.
    // With the buffers (and the windows' copy) made ready while the
    // dialogs before it were open, if given.
    void GenerateHDR(vm::hdr::MergePreparation* prepared = nullptr);

    // Readers: isResult 0 after success; -1 after failure, when the window
    // has shown its error, is hidden and unloaded, and the caller discards it.
    void OpenHDR(const QString& chemin, int32_t largeur, int32_t hauteur, int32_t taille,
                 const float* pCoord);
    void OpenEXR(const QString& chemin, int32_t largeur, int32_t hauteur);
    void OpenFTIF(const QString& chemin, int32_t largeur, int32_t hauteur);
    void OpenRAW(const QString& chemin, int32_t largeur, int32_t hauteur);

    // Display.
    void InitFormHDRI();
    // Renders ResImage at exposure fMult and shows it fitted; false when it
    // failed (the window has then reported it and closed).
    bool ScreenRepRGBE(float fMult);
    // Redraws at exposure fMult at the given shown size: what is in view.
    void HdrRep(float fMult, int32_t outW, int32_t outH);
    void ZoomImage(float facteur, int32_t currentW, int32_t currentH) override;
    void cropImage() override;
    void releaseImage() override;  // the RgbeImage too
    float displayScale() const { return displayScale_; }

    // The close handler: asks "Vor dem Schließen abspeichern?" while the
    // image is unsaved; sets Cancel to keep the window (also when the save
    // did not happen). Closes the HDR viewer.
    void Form_Unload(int16_t& Cancel);

    // Shows (or hides, for an empty text) the status box with a phase text;
    // it is painted while the step's job runs (a step on this thread paints
    // it first with repaintBeforeLongWork).
    void showStatus(const QString& text);

    bool imageReady() const override { return !merging_; }
    // The HDR image, or after tone mapping the result in ResImage.
    ImageSave::Source savedImage() override { return {*this, bps == 32 ? pDecompData : ResImage, bps < 32}; }

    // The merge or reading that makes the image; giving it up closes the
    // window at once, and the work ends after its running step.
    bool workRuns() const override { return merging_; }
    void giveUpWork() override;

signals:
    // The pointer's position over the picture, in image pixels.
    void CoordChange(float coordX, float coordY);

protected:
    std::vector<uint8_t>& pixelBuffer() override { return ResImage; }
    int32_t displayBits() const override { return bps == 32 ? 8 : bps; }
    bool reportsZoomFailures() const override { return true; }
    QString zoomFailureText() const override { return QStringLiteral("Error found on zooming HDRI."); }
    bool cropKeptCopies(int32_t newW, int32_t newH, float zoom) override;
    std::shared_ptr<const ZoomedPicture> zoomedPicture(QSize shown) override;
    bool saveBeforeClosing() override { return SaveHDRImage(); }
    void closeEvent(QCloseEvent* event) override;
    void pointerMoved(float X, float Y) override;

private:
    // The course every reader shares: sizes, then the reader's own decoding
    // (false on failure), then statistics, histogram and the first drawing.
    // Refuses (nothing shown) a size no RgbeImage of this machine can hold,
    // and tells why.
    std::optional<Unreadable::Reason> beginReading(const QString& chemin, int32_t largeur, int32_t hauteur,
                                                   const QString& status);
    bool finishReading(const float* stats, std::vector<uint8_t>&& image, std::vector<float>&& matrix);
    void readingFailed(const QString& text, const QString& title);
    // The window's error text, followed by the file and why it could not be read.
    void readingFailed(const QString& text, const QString& title, const QString& chemin,
                       Unreadable::Reason reason);
    // A reader's decoding and drawing (read, which ends with finishReading)
    // as one job beside the window: a dialog the user opens meanwhile holds
    // none of it. A failure it throws is told with the window's text.
    void readBeside(const QString& failure, const QString& title, const QString& chemin,
                    const std::function<void()>& read);
    // Nothing when the RAW file became the image, else why not.
    std::optional<Unreadable::Reason> decodeRaw(const QString& chemin, std::vector<uint8_t>& image,
                                                float* stats);
    // ScreenRepRGBE in two halves. renderRGBE renders an RgbeImage of
    // width x height whose pixel mean is `mean` at exposure fMult into full
    // (the full-size picture, sized here); it touches nothing of a window,
    // so a job renders into buffers of its own and hands them over with the
    // image. showRendering shows the image at the fitted size shown, or
    // reports the failed rendering and closes the window.
    static bool renderRGBE(const std::vector<uint8_t>& rgbe, int32_t width, int32_t height, float mean,
                           float fMult, std::vector<uint8_t>& full);
    bool showRendering(bool rendered, float fMult, QSize shown);
    // The image as shown at exposure fMult: through the colour matrix when
    // given, and the monitor profile when given.
    std::shared_ptr<const ZoomedPicture> rgbePicture(QSize shown, float fMult, std::vector<float> matrix,
                                                     std::vector<uint8_t> monitorProfile);
    // Shows the picture where the picture area stands and sizes the window to it.
    void draw(std::shared_ptr<const ZoomedPicture> picture);
    // Closes the window after a failure that left nothing worth keeping.
    void closeAfterFailure();
    void discardLater();
    bool SaveHDRImage();

    float displayScale_ = 1.0f;
    bool closed_ = false;
    bool merging_ = false;  // GenerateHDR or a reader runs: closing gives the image up
};
