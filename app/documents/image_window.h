#pragma once
// What the 8/16-bit image window and the blending result windows share:
// the display at a chosen size (colour-managed when the image carries a
// profile), the scroll bars that move the picture, and the Ctrl-drag crop
// rectangle with the crop itself. Each kind says which buffer holds its
// pixels and where it differs.
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/crop_rectangle.h"
#include "frame/image_document.h"
#include "frame/scroll_bars.h"
#include "image_save.h"
#include "picture_box.h"
#include "zoomed_picture.h"

class QMdiSubWindow;

class ImageWindow : public QWidget, public ImageDocument {
    Q_OBJECT
public:
    // Registers the window as loaded under its Name.
    explicit ImageWindow(const QString& name, QWidget* parent = nullptr);
    ~ImageWindow() override;

    PictureBox* Picture1 = nullptr;
    std::unique_ptr<Class1> derouleur;  // the scroll bars
    std::unique_ptr<Class2> cropFrame;  // the crop rectangle
    bool hasSelection = false;

    // Shows the image at round(currentW / facteur) x round(currentH / facteur).
    void ZoomImage(float facteur, int32_t currentW, int32_t currentH) override;
    // The first showing of a window being opened: as ZoomImage, but memory
    // running out reaches the caller, which gives the window up as too large
    // for this machine instead of keeping it without its picture.
    void zoomWhileOpening(float facteur, int32_t currentW, int32_t currentH);
    // False when an image of `bytes` would leave the program, in an address
    // space of limited size, less than its user interface needs beside the
    // images (its windows, boxes and the pictures of a zoom): where that
    // runs out, the toolkit crashes or waits for ever instead of failing.
    static bool leavesRoomForInterface(double bytes);
    // Gives the image's memory back at once: the window is being given up,
    // and taking it down needs memory that its image may hold.
    virtual void releaseImage();
    // Crops to the marked rectangle; the new picture is shown fitted, as
    // showFitted does, and the caption names its zoom.
    void cropImage() override;

    // A new picture (turned, cropped) shown whole, as an opened image is:
    // fitted to two thirds of the screen, the window sized to it.
    void showFitted();
    // The picture drawn at w x h display pixels in a window sized to it.
    void showPictureAt(int32_t w, int32_t h);
    // Sizes the window (its frame, as a child window) for a picture of w x h
    // display pixels.
    void sizeWindowToPicture(int32_t w, int32_t h);
    // After a step that drew the picture at a new size: the caption names
    // the zoom it is shown at.
    void nameShownZoom();
    // The shown picture's point at the middle of what is in view, and the
    // scroll that brings a point there (as far as the bars reach): a step
    // that draws the picture at another size keeps the detail in view.
    QPointF viewCentre() const;
    void centreViewOn(QPointF point);

    void derouleur_HChange(int32_t nCurPos);
    void derouleur_HScroll(int32_t nCurPos);
    void derouleur_VChange(int32_t nCurPos);
    void derouleur_VScroll(int32_t nCurPos);

    void Picture1_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void Picture1_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    void Picture1_MouseUp(int16_t Button, int16_t Shift, float X, float Y);

    virtual void Form_Activate() {}
    virtual void Form_Deactivate();

    // The close's save question, asked ahead of the close: the program's end
    // asks every window before it closes any. False when the window must
    // stay (Cancel, or a save that did not happen); after true the window's
    // next close asks nothing, unless forgetAnswerAhead comes first.
    bool askBeforeClosing();
    void forgetAnswerAhead() { answeredAhead_ = false; }

    // What Datei > Speichern unter writes of the window.
    virtual ImageSave::Source savedImage() { return {*this, pixelBuffer()}; }

protected:
    // The buffer that holds the image (SrcImage or ResImage).
    virtual std::vector<uint8_t>& pixelBuffer() = 0;
    // Whether a redraw passes the display through the monitor profile.
    virtual bool colourManagedZoom() const { return true; }
    // Whether ZoomImage reports its own failures; otherwise they reach the caller.
    virtual bool reportsZoomFailures() const { return false; }
    // Message of a zoom failure the window reports itself.
    virtual QString zoomFailureText() const { return QStringLiteral("Error found on zooming."); }
    // Bits per sample of the buffer the display is made from.
    virtual int32_t displayBits() const { return bps; }
    // Every pointer movement over the picture, before any crop handling.
    virtual void pointerMoved(float, float) {}
    // Bit depth handed to the crop.
    virtual int32_t cropBits() const { return bps; }
    // The picture area for a display of w x h (some result windows leave a margin).
    virtual QSize pictureAreaSize(int32_t w, int32_t h) const { return {w, h}; }
    // Before a crop replaces the pixels with the newW x newH part marked at
    // zoom: the copies the window keeps beside its image (for an undo)
    // follow it or go. False when they could not (the crop object has said
    // why): the crop stops and the image stays as it was.
    virtual bool cropKeptCopies(int32_t /*newW*/, int32_t /*newH*/, float /*zoom*/) { return true; }

    // The picture the window shows at the given size, sampled where it comes
    // into view; throws when the window holds nothing it can show.
    virtual std::shared_ptr<const ZoomedPicture> zoomedPicture(QSize shown);
    // The embedded profile when a redraw passes through the monitor profile, else nothing.
    std::vector<uint8_t> redrawProfile() const;

    // Creates the crop object and the scroll-bar object, attached to this
    // window with its placeholder ranges.
    void createDisplayObjects();
    void releaseDisplayObjects();
    // Asks "save before closing?" when asksBeforeClosing, unless asked
    // ahead, with the window shown as asked and named below the question;
    // false when the close must stop (Cancel, or a save that did not happen,
    // so nothing is lost).
    bool mayCloseAfterSaveQuestion();
    // The window in front of the others and the active one, restored when
    // it (or the main window) is minimised; it stays so after the answer.
    void showAsAsked();
    // Whether closing asks first: while the image holds changes not saved.
    virtual bool asksBeforeClosing() const { return !DejaSauve; }
    // The window's own Save As, run by Yes; true once the image is written.
    // Unless the window has one of its own, Datei > Speichern unter's.
    virtual bool saveBeforeClosing();
    // The window is gone as a form: it leaves the list of loaded forms.
    void unloaded();

    bool event(QEvent* e) override;
    // Sets the scroll ranges from the picture's size and the window's, the
    // bars at the picture's place.
    void setUpScrollRanges();
    // Tells the user to draw a crop rectangle first.
    void showNoSelection();

private:
    void zoom(float facteur, int32_t currentW, int32_t currentH, bool reportMemoryFailure);
    void render(float facteur, int32_t currentW, int32_t currentH);
    void watchActivation();
    // The bars at a scroll offset (clamped to their ranges), the picture where they are.
    void placePicture(QPoint offset);

    QMdiSubWindow* watchedFrame_ = nullptr;
    bool answeredAhead_ = false;
};
