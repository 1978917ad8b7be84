#pragma once
// The sources of every blending method: the open 8/16-bit image windows in
// load order, their common description (smallest size, first source's
// depth, resolution and profile, the EXIF values they share), the checks
// with their messages, and the ImageStack built from the windows that were
// found when the dialog loaded.
#include <QList>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/large_buffers.h"

class QWidget;
class Form1;
class ImageDocument;

namespace vm::blend {

struct BlendSourceSet {
    QList<QPointer<Form1>> windows;  // every source seen, in load order
    int32_t sourceCount = 0;
    int32_t width = 0;   // the smallest iMax
    int32_t height = 0;  // the smallest jMax
    int32_t sizeMismatches = 0;
    int32_t depthMismatches = 0;
    int32_t sampleMismatches = 0;  // sources whose spp differs from the first's
    int16_t spp = 0;
    int16_t bps = 0;
    int32_t xRes = 0;
    int32_t yRes = 0;
    int32_t iccLength = 0;
    std::vector<uint8_t> iccProfile;
    std::array<int32_t, 40> exif{};
    QString listText;  // CaptionBase of each listed source, each followed by CR LF
};

// Walks the open 8/16-bit image windows. Only the first listLimit sources
// are listed; all of them count for the size, depth and metadata.
BlendSourceSet CollectBlendSources(int listLimit = 1 << 30);

// Publishes the common description on a blending window: profile, EXIF,
// size (also the shown size), depth, resolution and row stride.
void publishDescription(const BlendSourceSet& set, ImageDocument& doc);

// The refusals of a source set, with their messages.
void showDepthMessage(QWidget* owner);
// Grey and colour sources cannot be stacked together.
void showSampleMessage(QWidget* owner);
// Fewer than two sources; the intensive dialog writes the number as "1".
void showOneImageMessage(QWidget* owner, bool numeral = false);
// A source window found when the dialog loaded has been closed since.
void showSourceClosedMessage(QWidget* owner);
// A buffer of the run could not be allocated.
void showMemoryMessage(QWidget* owner);
// The alignment failed; the images are blended as they are.
void showAlignFailedMessage(QWidget* owner);

// The packed images of a run. Sized without clearing: the packing writes
// every byte, and clearing hundreds of megabytes first costs a good part of
// a blend.
using StackBytes = vm::UnclearedVector<uint8_t>;

// The first count sources of the set packed into an ImageStack of
// width x height images (the top-left part of each source) at the sources'
// depth, or at 8 bits (16-bit samples keep their high byte) when eightBit.
// Empty when a source has been closed or no longer holds such an image.
// Throws std::bad_alloc when the stack cannot be had. Each image is packed
// in bands of rows on the worker threads, on the windows' thread, which
// owns the sources: inside a job each band is a call of its own, between
// which the windows answer (a source closed meanwhile is noticed at the
// next band).
StackBytes BuildBlendStack(const BlendSourceSet& set, int count, int32_t width, int32_t height,
                           bool eightBit = false);

// Sizes a run's buffer to `bytes` bytes, zeroed in a std::vector and left as
// they are in a StackBytes. Large ones ask for transparent huge pages before
// the first touch: touching hundreds of megabytes in 4 KB pages costs more
// in page faults than the kernels' arithmetic. Throws std::bad_alloc.
template <class Buffer>
void allocateRunBuffer(Buffer& buffer, size_t bytes) {
    Buffer().swap(buffer);
    buffer.reserve(bytes);
    vm::adviseHugePages(buffer.data(), bytes);
    buffer.resize(bytes);
}

// Bytes of one packed image of the stack.
size_t packedImageBytes(int32_t width, int32_t height, int16_t spp, int16_t bits);
// Bytes of an LdrImage with padded rows.
size_t ldrImageBytes(int32_t rowStride, int32_t height, int16_t bits);

// The estimate of the automatic and two-image dialogs: seconds for count
// images of width x height on the reference machine, and its caption.
int64_t estimateSeconds(int64_t count, int64_t width, int64_t height);
QString estimateCaption(int64_t seconds);

// Aligns a stack in place; on success width and height become the common
// area. False (size and stack unchanged) when the alignment failed.
bool alignStack(int count, int32_t& width, int32_t& height, int16_t spp, int16_t bits, StackBytes& stack);

// The slight sharpening of 8-bit colour results, in place, when the
// program settings ask for it. A scratch buffer at least as large as the
// result (a stack the kernel is done with) saves a second image. Runs in
// bands on the worker threads; call it from work beside the window. True
// when it sharpened.
bool sharpenResult(std::vector<uint8_t>& result, int32_t width, int32_t height, int32_t rowStride,
                   int16_t spp, int16_t bits, StackBytes* scratch = nullptr);

// The radius of a precision position of the intensive blends.
int32_t PrecisionRadius(int32_t precision);

}  // namespace vm::blend
