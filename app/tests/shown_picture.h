#pragma once
// What a picture area paints, as the user sees it: the part of the picture
// given (all of it by default), crop rectangle included; and how it is
// compared with what it should show.
#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <optional>

#include "documents/picture_box.h"

inline QImage shownPicture(PictureBox& box, const QRect& part) {
    return box.grab(part).toImage().convertToFormat(QImage::Format_RGB32);
}

inline QImage shownPicture(PictureBox& box) {
    return shownPicture(box, QRect(QPoint(), box.pictureSize()));
}

// The first pixel, row by row, where two pictures of one size differ; none
// where they agree.
inline std::optional<QPoint> firstDifferingPixel(const QImage& shown, const QImage& expected) {
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != expected.pixel(x, y)) return QPoint(x, y);
    return std::nullopt;
}

// Where the shown part (its top left at origin) differs from the expected
// one, first, as a failing check says it; empty where it does not.
inline QString firstDifference(const QImage& shown, const QImage& expected, QPoint origin = {}) {
    if (shown.size() != expected.size())
        return QStringLiteral("shown %1 x %2, expected %3 x %4")
            .arg(shown.width())
            .arg(shown.height())
            .arg(expected.width())
            .arg(expected.height());
    const std::optional<QPoint> at = firstDifferingPixel(shown, expected);
    if (!at) return {};
    return QStringLiteral("pixel (%1, %2): shown %3, expected %4")
        .arg(origin.x() + at->x())
        .arg(origin.y() + at->y())
        .arg(shown.pixel(*at) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .arg(expected.pixel(*at) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The outline a crop rectangle between two corners draws, inverted into
// picture: right and bottom edges exclusive, each pixel once.
inline void invertOutline(QImage& picture, QPoint a, QPoint b) {
    const int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    if (left == right || top == bottom) return;
    auto invert = [&](int x, int y) { reinterpret_cast<QRgb*>(picture.scanLine(y))[x] ^= 0x00FFFFFFu; };
    for (int x = left; x < right; ++x) {
        invert(x, top);
        if (bottom - 1 != top) invert(x, bottom - 1);
    }
    for (int y = top + 1; y < bottom - 1; ++y) {
        invert(left, y);
        if (right - 1 != left) invert(right - 1, y);
    }
}
