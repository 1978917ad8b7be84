/*
 * Implements the helpers declared in helpers.h without shared state. It covers rounding that
 * clamps into int32 and cutting captions and paths at QString indexes. It also matches extensions
 * without regard to case, and both the file-type table and ClassifyImageFile rely on that match.
 */
#include "helpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Velumetric25Lib.h"

namespace Module2 {

// For 2.5 the nearest whole number is 2, and 2.5 lies above it, so the result is 3. For -2.5 the
// nearest is -2 and the result stays -2. NaN gives 0, and results outside the int32 range are
// clamped to its ends.
int32_t RoundUp(float x) {
    // Nearest (halves to even), then up when x lies above it: the ceiling.
    if (std::isnan(x)) return 0;
    const double v = static_cast<double>(x);
    const double n = std::nearbyint(v);
    const double up = v > n ? n + 1 : n;
    if (up >= 2147483647.0) return INT32_MAX;
    if (up <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(up);
}

int32_t RoundEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

int32_t PaddedStride(int32_t samples, int32_t width) {
    // With 3 samples and 5 pixels, 15 / 4 = 3.75, which rounds up to 4, and 4 times 4 gives 16.
    return 4 * RoundUp(static_cast<float>(samples) * static_cast<float>(width) / 4.0f);
}

QString CaptionBase(const QString& caption) {
    const qsizetype bar = caption.indexOf(u'|');
    // A bar in the last place (or none) leaves the caption whole.
    if (bar < 0 || bar >= caption.size() - 1) return caption;
    return caption.left(bar);
}

QString CaptionWithout(const QString& caption, const QString& suffix) {
    const qsizetype at = caption.lastIndexOf(suffix);
    return at < 0 ? caption : QString(caption).remove(at, suffix.size());
}

QString ZoomCaption(const QString& caption, int32_t wImage, int32_t iMax) {
    if (iMax <= 0) return caption;
    // A window showing 470 of 1000 pixels gives 47, which is written after the base as "|  47% |
    // ". A window with no width keeps its caption.
    const int32_t percent = RoundEven(double(wImage) / iMax * 100);
    // The blank before the digits is the sign place of a number made text.
    return CaptionBase(caption) + QStringLiteral("| ") + QStringLiteral(" %1% | ").arg(percent);
}

// "abcd" and "abxy" stop at p = 3 on the difference and give "ab". "abc" and "abcd" stop at the
// shorter length with no difference and give "abc". minLength is compared with p, not with the
// length returned.
QString CommonPrefix(const QString& a, const QString& b, int32_t minLength) {
    const qsizetype shorter = std::min(a.size(), b.size());
    // p: 1-based stopping position, at the shorter length or the first difference.
    qsizetype p = 1;
    while (p < shorter && a[p - 1] == b[p - 1]) ++p;
    if (p < minLength) return {};
    const bool differ = p > shorter || a[p - 1] != b[p - 1];
    return a.left(differ ? p - 1 : p);
}

QString FileNameOf(const QString& path) {
    const qsizetype last = path.lastIndexOf(kPathSeparator);
    // A separator found only at index 0, as in "/x", counts as none, so the whole path comes back.
    // FolderOf does the same.
    return last <= 0 ? path : path.mid(last + 1);
}

QString InsertBlankAt(const QString& text, int32_t n) {
    if (n < 0 || n >= text.size()) return text;
    return text.left(n) + u' ' + text.mid(n);
}

QString StripExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // Cuts at the last dot, so "x.tar.gz" gives "x.tar". A name without a dot stays whole.
    return dot < 0 ? name : name.left(dot);
}

QString FolderOf(const QString& path) {
    const qsizetype last = path.lastIndexOf(kPathSeparator);
    return last <= 0 ? path : path.left(last + 1);
}

bool HasExtension(QStringView path, QStringView extension) {
    // The path must be longer than the extension and have a dot just before it. So "jpg" alone is
    // not a "jpg" file, but ".jpg" is.
    if (path.size() <= extension.size() || path[path.size() - extension.size() - 1] != u'.') return false;
    const QStringView tail = path.last(extension.size());
    // ASCII letters only: no other character stands in for one of them.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < extension.size(); ++i)
        if (lower(tail[i].unicode()) != extension[i].unicode()) return false;
    return true;
}

bool HasAnyExtension(QStringView path, const QStringList& extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const QString& extension) { return HasExtension(path, extension); });
}

int16_t ImageFileType(const QString& path) {
    struct Row {
        const char16_t* extension;
        int16_t code;
    };
    static const Row rows[] = {
        {u"tif", 1},  {u"tiff", 1}, {u"jpg", 2},  {u"jpe", 2},  {u"jpeg", 2}, {u"psd", 3},
        {u"bmp", 4},  {u"hdr", 5},  {u"exr", 6},  {u"dng", 10}, {u"crw", 11}, {u"cr2", 11},
        {u"nef", 12}, {u"raf", 13}, {u"orf", 14}, {u"pef", 15}, {u"srf", 16}, {u"sr2", 16},
        {u"arw", 16}, {u"raw", 17}, {u"mrw", 18}, {u"dcr", 19}, {u"kdc", 19}, {u"mos", 21},
    };
    // The first row whose extension matches gives the code. Several extensions share one code, and
    // an unlisted extension gives kNotRecognised.
    for (const Row& row : rows)
        if (HasExtension(path, row.extension)) return row.code;
    return kNotRecognised;
}

void PutRawExif(const int32_t* probe, int32_t* exif, int32_t dateBytes) {
    exif[VM_EXIF_EXPTIME_NUM] = probe[VM_INFO_COMPRESSION];
    // Exposure time, f-number, focal length and focal-plane resolution are stored as rationals:
    // the probe's value over a fixed denominator of 10000.
    exif[VM_EXIF_EXPTIME_DEN] = 10000;
    exif[VM_EXIF_FNUMBER_NUM] = probe[VM_INFO_RAW_FNUMBER];
    exif[VM_EXIF_FNUMBER_DEN] = 10000;
    exif[VM_EXIF_EV1000] = 0;
    exif[VM_EXIF_ISO] = probe[VM_INFO_RAW_ISO];
    exif[VM_EXIF_CURVE_FLAG] = 0;
    exif[VM_EXIF_FOCAL_NUM] = probe[VM_INFO_RAW_FOCAL];
    exif[VM_EXIF_FOCAL_DEN] = 10000;
    exif[VM_EXIF_FOCAL35] = probe[VM_INFO_RAW_FOCAL35];
    exif[VM_EXIF_FPXRES_NUM] = probe[VM_INFO_RAW_FPXRES];
    exif[VM_EXIF_FPXRES_DEN] = 10000;
    exif[VM_EXIF_FPUNIT] = probe[VM_INFO_RAW_FPUNIT];
    gjmemcpyint(exif, VM_EXIF_MODEL_BYTE, probe, VM_INFO_RAW_MODEL_BYTE, VM_EXIF_MODEL_LEN);
    gjmemcpyint(exif, VM_EXIF_DATE_BYTE, probe, VM_INFO_RAW_DATE_BYTE, dateBytes);
}

int16_t ClassifyImageFile(const QString& path, int16_t tifAsRawFlag,
                          const std::function<int32_t(const QString&)>& probeRawSlot10) {
    const int16_t code = ImageFileType(path);
    // The probe is called only once the code is kTiff and the flag is 1, and only when it holds a
    // callable. Any other answer leaves the code as ImageFileType gave it.
    if (code == kTiff && tifAsRawFlag == 1 && probeRawSlot10 && probeRawSlot10(path) == 45) return kTiffAsRaw;
    return code;
}

}  // namespace Module2
