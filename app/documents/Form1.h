#pragma once
// Form1: the child window that holds one 8- or 16-bit image opened from a
// JPEG, TIFF, PSD or BMP file. The caller sets exif, xRes, yRes and the
// profile, calls the importer its probe chose, reads isResult (-1: the open
// failed, give the window up), then sets the caption and zoom. An image as
// it was opened closes without a question; a changed one asks first.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "frame/unreadable_files.h"
#include "image_window.h"
#include "platform/running_work.h"

class Form1 : public ImageWindow, public vm::platform::RunningWork {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);  // Form_Load

    // The open 8/16-bit image windows, in load order.
    static QList<Form1*> openWindows();

    std::vector<uint8_t> SrcImage;      // the LdrImage
    std::vector<uint8_t> PrevSrcImage;  // undo copy of tone mapping and alignment

    void ImportFromJpeg(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t sppImage);

    // The bytes of an image of this geometry in a window, rows padded.
    static double ImageBytes(int32_t largeur, int32_t hauteur, int16_t samples, int16_t bits);

    // The pixels of a JPEG file read before its window opens.
    struct ReadAhead {
        QString path;
        int32_t width = 0, height = 0;
        int16_t spp = 0;
        std::vector<uint8_t> pixels;  // rows padded to the window's row stride
    };
    // Reads the JPEG files among paths side by side on worker threads while
    // the windows keep answering. Files that cannot be probed or read are
    // left out: opening them the usual way reports them.
    static std::vector<ReadAhead> ReadJpegsAhead(const QStringList& paths);
    // ImportFromJpeg with the pixels read ahead for this file and size,
    // taken out of `ahead`; false (nothing done) when there are none.
    bool ImportReadAhead(std::vector<ReadAhead>& ahead, const QString& chemin, int32_t largeur,
                         int32_t hauteur, int16_t sppImage);
    void ImportFromTiff(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t sppImage,
                        int16_t bpsImage);
    void ImportFromPSD(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t nChannels,
                       int16_t bpsImage, int32_t dataOffset);
    void ImportFromBMP(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t sppImage,
                       int16_t bpsImage);

    // While a merge or a blend copies the window's pixels beside it, the
    // window is handed over (HandedOver): as a window whose work runs, it
    // refuses to close and no command changes its image, so the copy takes
    // it whole. Each hand-over (on the window's thread) is taken back once.
    void handOver() { ++handedOver_; }
    void takeBack() { --handedOver_; }
    bool imageReady() const override { return handedOver_ == 0; }
    bool workRuns() const override { return handedOver_ > 0; }
    void giveUpWork() override {}  // the copy ends by itself, soon

    void Form_Activate() override;
    void Form_Deactivate() override;
    void releaseImage() override;  // the undo copy too

protected:
    std::vector<uint8_t>& pixelBuffer() override { return SrcImage; }
    bool reportsZoomFailures() const override { return true; }
    bool cropKeptCopies(int32_t newW, int32_t newH, float zoom) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int handedOver_ = 0;

    void InitDisplay();
    // Sets the size members; for a geometry no buffer can hold, nothing
    // changes and the answer is why.
    std::optional<Unreadable::Reason> describe(int32_t largeur, int32_t hauteur, int16_t samples,
                                               int16_t bits);
    // Sizes the window, reads the pixels into a new buffer through read
    // (negative: failed, reasonOf tells why) and makes the display; a
    // failure leaves no image.
    void importPixels(const QString& chemin, int32_t largeur, int32_t hauteur, int16_t samples, int16_t bits,
                      const std::function<int32_t(uint8_t* buffer)>& read,
                      Unreadable::Reason (*reasonOf)(int32_t) = Unreadable::ReasonOf);
    void openFailed(const QString& chemin, Unreadable::Reason reason);
    // Nothing when the bitmap was read, else why not.
    std::optional<Unreadable::Reason> readBmp(const QString& chemin);
};
