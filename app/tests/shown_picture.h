#pragma once
// What a picture area paints, as the user sees it: the part of the picture
// given (all of it by default), crop rectangle included.
#include <QImage>
#include <QRect>

#include "documents/picture_box.h"

inline QImage shownPicture(PictureBox& box, const QRect& part) {
    return box.grab(part).toImage().convertToFormat(QImage::Format_RGB32);
}

inline QImage shownPicture(PictureBox& box) {
    return shownPicture(box, QRect(QPoint(), box.pictureSize()));
}
