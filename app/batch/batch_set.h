#pragma once
// The working state of one bracket set inside ProcessFolder, shared by the
// set's steps (checks, loading and blends, HDR merge and tone mapping, strip
// merge). Internal to the batch family.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Velumetric25Lib.h"
#include "batch_folder.h"
#include "batch_log.h"
#include "batch_names.h"
#include "batch_work.h"
#include "frame/large_buffers.h"

namespace vm::batch {

// BatchSetInfo: what the checks establish for one set.
struct BatchSetInfo {
    int g = 0;          // set index in the folder, 1-based
    int32_t N = 0;      // set number in the names
    int32_t start = 0;  // list position of the first file (0 in selection mode)
    QStringList paths;
    QStringList entries;
    QString firstBase;
    int16_t type = 0;  // FileTypeCode of the first file
    int32_t width = 0, height = 0;
    int16_t channels = 0, bits = 0;
    int32_t xRes = 0, yRes = 0;
    std::vector<uint8_t> icc;
    int32_t iccLength = 0;
    QString extension;  // ".tif" or ".jpg" for 8/16-bit results
    std::array<int32_t, VM_EXIF_SLOTS> exif{};
    std::vector<float> rows;  // ExposureRow array, 7 x K + 1
    int32_t exifCount = 0;
    QString stem;

    int32_t K() const { return int32_t(paths.size()); }
    bool isRaw() const { return type >= 10; }
    // "3 Bilder", or "1 Bild", for the log.
    QString pictures() const { return counted(K(), QStringLiteral("Bild"), QStringLiteral("Bilder")); }
};

// The set's pixels: the stack of K images, the blend result, and the
// current (possibly aligned) size.
struct SetImages {
    // The order of the stack's colour samples. The readers give red, green,
    // blue, which the HDR merge takes; the blends take blue, green, red, as
    // the blend windows hand them over (their kernels weigh slots, not
    // colours), and so does the alignment before them. Spent: a blend used
    // the stack as working memory.
    enum class Order { RedGreenBlue, BlueGreenRed, Spent };

    int32_t width = 0, height = 0;
    int32_t rowLength = 0;      // samples per row, no padding
    int64_t imageSize = 0;      // bytes of one image
    vm::UncheckedBytes stack;   // on huge pages, written whole by the readers
    vm::UncheckedBytes result;  // the same, by each blend
    Order order = Order::RedGreenBlue;
    bool aligned = false;  // the stack holds the alignment of its order

    void resize(int32_t w, int32_t h, int16_t channels, int16_t bits) {
        width = w;
        height = h;
        rowLength = channels * w;
        imageSize = int64_t(bits / 8) * rowLength * h;
    }
    uint8_t* image(int i) const { return stack.get() + i * imageSize; }
};

struct SetContext {
    BatchHost& host;
    const FolderJob& job;
    BatchChoices choices;    // read at the start of the set
    BatchSettings settings;  // the same
    BatchSetInfo info;
    int32_t passes = 5, border = 70, radius = 2;

    BatchLog& log() { return host.log(); }
    NameParts names() const {
        return {job.destination, info.N, info.K(), info.firstBase, info.stem, settings.namingSuffix};
    }
    // The output name of a result, never one this run already wrote.
    QString outputPath(const QString& wanted) {
        bool renamed = false;
        const QString path = host.outputs().claim(wanted, &renamed);
        if (renamed) log().appendAndPump(renamedLine(wanted, path));
        return path;
    }
    QString resultPath(ResultKind kind, const QString& extension) {
        return outputPath(BatchOutputName(settings.namingOption, names(), kind, extension));
    }
    // Whether a stop was asked for: the run is a job beside the window,
    // which takes Stop as it is pressed.
    bool stopRequested() { return host.runState().StopRequested; }
    void failed(const QString& line) {
        ++host.runState().Failures;
        log().appendAndPump(line);
    }
    void wrote() { ++host.runState().resultsWritten; }
    QString fileName(int i) const;
};

// The steps of a set after its checks.
void StripMergeSet(SetContext& set);
// Loads, aligns and blends; false when the set was skipped.
bool LoadAndBlendSet(SetContext& set, SetImages& images);
// Makes the stack red-green-blue, aligned as such when the set is aligned,
// as the HDR window's merge reads a bracket: swapped back, or read and
// aligned again after the blends. False (with its line) when a file can no
// longer be read.
bool StackForMerge(SetContext& set, SetImages& images);
void MergeAndToneMapSet(SetContext& set, SetImages& images);

// FileTypeCode of a set's file, with the TIFF-as-RAW rule.
int16_t batchFileType(const QString& path);
// The resolution rule of the writers: x below 72 becomes 300 and only then
// a y below 72 too (xFirst), or the other way round.
std::array<int32_t, 2> writerResolution(int32_t x, int32_t y, bool xFirst);

}  // namespace vm::batch
