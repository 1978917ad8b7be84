#pragma once
// Small stateless helpers every subsystem calls: rounding, taking captions
// and paths apart, and the file-type code every loader dispatches on.
// Texts compare case-sensitively, file name extensions excepted; counts and
// positions are in characters.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>

namespace Module2 {

// The folder separator of file paths on this platform.
inline constexpr char16_t kPathSeparator = u'/';

// FileTypeCode values.
enum FileType : int16_t {
    kNotRecognised = 0,
    kTiff = 1,
    kJpeg = 2,
    kPsd = 3,
    kBmp = 4,
    kRadiance = 5,
    kOpenExr = 6,
    kRawDng = 10,
    kRawFirst = 10,  // every code from here on is a camera RAW file
    kTiffAsRaw = 20,
};

int32_t RoundUp(float x);  // the ceiling of x
// v to the nearest whole number, halves to the even neighbour.
int32_t RoundEven(double v);
// Samples per row of an image of width pixels of samples each, padded to a
// multiple of 4.
int32_t PaddedStride(int32_t samples, int32_t width);
QString CaptionBase(const QString& caption);  // text before the first "|"
// The caption of an image window that shows its image, iMax pixels wide, at
// wImage pixels across: the caption's base and the zoom, as the zoom
// commands write it ("name |  47% | "). A caption without an image stays.
QString ZoomCaption(const QString& caption, int32_t wImage, int32_t iMax);
// The caption with the last occurrence of a step's suffix taken off,
// wherever later steps (a zoom) put text after it.
QString CaptionWithout(const QString& caption, const QString& suffix);
QString CommonPrefix(const QString& a, const QString& b, int32_t minLength);
QString FileNameOf(const QString& path);  // after the last separator
QString InsertBlankAt(const QString& text, int32_t n);
QString StripExtension(const QString& name);  // before the last "."
QString FolderOf(const QString& path);        // up to and including the last separator
// True when path ends in "." and extension (given in lower case, without
// its dot), its letters in any case: "x.Jpg" is a "jpg" file as much as
// "x.jpg" and "x.JPG". Every decision by extension goes through here.
bool HasExtension(QStringView path, QStringView extension);
bool HasAnyExtension(QStringView path, const QStringList& extensions);
int16_t ImageFileType(const QString& path);

// Writes into an ExifInfo what a camera RAW file's probe record (ImageInfo)
// holds: exposure time, f-number, ISO, focal lengths and focal-plane
// resolution, the camera model and the first dateBytes bytes of the capture
// date; the EV and curve slots become 0. Every other slot stays as it was.
void PutRawExif(const int32_t* probe, int32_t* exif, int32_t dateBytes);

// The TIFF-as-RAW rule every caller that classifies a file applies: a code 1
// file becomes code 20 when TifAsRawFlag is 1 and the RAW probe's slot 10 is
// 45. probeRawSlot10 asks the RAW library about the file; it is not called
// otherwise.
int16_t ClassifyImageFile(const QString& path, int16_t tifAsRawFlag,
                          const std::function<int32_t(const QString&)>& probeRawSlot10);

}  // namespace Module2
