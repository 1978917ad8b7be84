#pragma once
// Class2: the rubber-band rectangle with which the user marks the part of an
// image to keep, and the crop that cuts that part out. Corners are kept in
// display pixels; the callers pass the zoom (displayed width / image width)
// to turn them into image pixels.
#include <cstdint>
#include <vector>

// Where the rectangle is drawn. Inverting the same rectangle twice restores
// the picture, which is how a rectangle is erased.
class RubberBandSurface {
public:
    virtual ~RubberBandSurface() = default;
    // Inverts the outline of the rectangle between the two corners, right
    // and bottom edges exclusive; corners may come in any order.
    virtual void invertRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
};

class Class2 {
public:
    void CropInitialize();
    // Width in image pixels; first sets every negative corner coordinate to 0.
    int32_t Crop_iMax(float pValZoom);
    // Height in image pixels, without clamping.
    int32_t Crop_jMax(float pValZoom) const;
    void CropMouseDown(RubberBandSurface* imhDC, float X, float Y);
    void CropMouseMove(RubberBandSurface* imhDC, float X, float Y);
    // Erases the rectangle, when it is drawn on the surface's present picture.
    void EffaceRect(RubberBandSurface* imhDC);
    // The surface shows a new picture, which does not carry the rectangle:
    // erasing it must not draw it there.
    void pictureReplaced() { drawn_ = false; }

    // The marked part of an 8/16-bit image in a new buffer of jMaxNew rows
    // of rowStrideNew samples; the part beyond the image and the rows'
    // padding are black (zero). On failure (empty size, zoom 0, a source smaller than its
    // description, no memory) shows "Fehler gefunden beim Beschneiden." and
    // returns an empty buffer.
    std::vector<uint8_t> Recadre(const std::vector<uint8_t>& ptrImage, int32_t bps, int32_t iMax,
                                 int32_t jMax, int32_t rowStride, int32_t spp, int32_t iMaxNew,
                                 int32_t jMaxNew, int32_t rowStrideNew, float valZoom) const;
    // The same for an RgbeImage (four bytes a pixel, rows of iMax pixels).
    std::vector<uint8_t> hdrRecadre(const std::vector<uint8_t>& ptrImage, int32_t iMax, int32_t jMax,
                                    int32_t iMaxNew, int32_t jMaxNew, float valZoom) const;

    int32_t ValCropOrigX() const { return OrigX; }
    int32_t ValCropOrigY() const { return OrigY; }
    int32_t ValCropFinX() const { return FinX; }
    int32_t ValCropFinY() const { return FinY; }
    // The left and top edges of the marked part in image pixels.
    int32_t originX(float zoom) const;
    int32_t originY(float zoom) const;

private:
    void draw(RubberBandSurface* dc) const;

    int32_t OrigX = 0;
    int32_t OrigY = 0;
    int32_t FinX = 0;
    int32_t FinY = 0;
    bool drawn_ = false;  // the rectangle is inverted on the surface's picture
};
