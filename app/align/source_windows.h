#pragma once
// The source windows both alignment windows work on: the open 8/16-bit image
// windows that hold an image as opened (isResult 0), in the order of the
// loaded forms, the checks that a set of them can be aligned together, the
// copies the searches work on.
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "alignment_search.h"
#include "frame/large_buffers.h"

class Form1;

namespace vm::align {

inline constexpr int16_t kAlignedAutomatically = 301;
inline constexpr int16_t kAlignedWithControlPoints = 302;
// What each alignment appends to the whole caption.
inline const QString kAlignedSuffix = QStringLiteral(" - ausgerichtet");

QList<Form1*> sourceWindows();

// The box text when a differs from b in size, depth or samples per pixel;
// empty when they match.
QString mismatchText(const Form1& a, const Form1& b);

// The mean brightness of each window's image, 0 to 255.
int32_t meanBrightness(const Form1& window);

// The source windows and their mean brightness, or the box text of the
// first neighbouring pair that cannot be aligned together.
struct SourceSurvey {
    QList<Form1*> windows;
    std::vector<int32_t> means;
    QString refusal;
};
SourceSurvey surveySources();

// A copy of the window's image for a search, which then leaves the window
// free to close. Copied in bands of rows on the worker threads, on the
// windows' thread, which owns the image: inside a job each band is a call
// of its own, between which the windows answer. Empty when the window went
// away meanwhile.
using ImageCopy = vm::UnclearedVector<uint8_t>;
ImageCopy copyBesideWindows(const QPointer<Form1>& window);

// Replaces the window's image by an aligned one, keeping the old pixels (and
// whether they were saved) for the undo, and marks the window unsaved, with
// its caption suffix and kind.
void storeAligned(Form1& window, std::vector<uint8_t> aligned, int16_t kind);

}  // namespace vm::align
