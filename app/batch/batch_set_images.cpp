// Loading a bracket set into one image stack, aligning it, and the exposure
// blends of the set with their saved results.
#include <atomic>

#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "batch_set.h"
#include "file_failures.h"
#include "frame/helpers.h"
#include "hdr/bracket_files.h"
#include "platform/background_jobs.h"
#include "platform/row_bands.h"
#include "vmtf.h"

namespace vm::batch {

using vm::hdr::nativePath;

namespace {

// What a reader needs of a set, copied so that worker threads read nothing
// the window can change.
struct ReadJob {
    QByteArray path;
    int16_t type;
    int32_t width, height, channels, bits;
    BatchSettings settings;
};

// Reads one file into its slot of the stack at the set's first (unaligned)
// size; a negative result when it cannot be read.
int32_t readImage(const ReadJob& job, uint8_t* out) {
    const char* path = job.path.constData();
    const int32_t w = job.width, h = job.height, c = job.channels, bits = job.bits;
    switch (job.type) {
        case Module2::kTiff:
            return VMreadtifflat(path, 0, w, h, std::min(c, 3), bits, out);
        case Module2::kJpeg:
            return VMreadjpgflat(path, out, w, h, c);
        case Module2::kPsd: {
            std::array<int32_t, VM_INFO_SLOTS> probe{};
            if (psd_dim(path, probe.data()) < 0) return -1;
            const int32_t fileChannels = probe[VM_INFO_CHANNELS] & 0xFFFF;
            return VMreadpsd(1, path, bits, w, h, c * w, fileChannels, probe[VM_INFO_OFFSET_OR_BITS], out);
        }
        default: {
            if (job.type < Module2::kRawFirst) return -1;
            const BatchSettings& st = job.settings;
            vm::hdr::ProbeRecord record{};
            record[VM_INFO_WIDTH] = w;
            record[VM_INFO_HEIGHT] = h;
            vm::hdr::putGreyPoint(st, record);
            return raw_convert(path, VM_RAW_FULL_SIZE, st.valCC, st.valTemperature, record.data(), out);
        }
    }
}

// Reads every file of the set into the stack; false (with its line) when
// one cannot be read. Decoding is the slow part of loading, so the files are
// decoded side by side, each straight into its slot; RAW conversions, which
// need far more memory than their result, one at a time.
bool readStack(SetContext& set, SetImages& images) {
    const BatchSetInfo& info = set.info;
    images.resize(info.width, info.height, info.channels, info.bits);
    images.order = SetImages::Order::Spent;  // until every file is in
    images.aligned = false;
    const int K = info.K();
    std::vector<ReadJob> jobs;
    for (int i = 0; i < K; ++i)
        jobs.push_back({nativePath(info.paths[i]), batchFileType(info.paths[i]), info.width, info.height,
                        info.channels, info.bits, set.settings});
    std::vector<int32_t> results(size_t(K), -1);
    auto read = [&](int32_t i, int32_t) { results[size_t(i)] = readImage(jobs[size_t(i)], images.image(i)); };
    const std::atomic<bool> readEveryFile{false};
    if (info.isRaw()) {
        for (int i = 0; i < K; ++i)
            vm::platform::runStepsBesideUi(1, [&](int32_t, int32_t w) { read(i, w); }, readEveryFile, {});
    } else {
        vm::platform::runStepsBesideUi(K, read, readEveryFile, {});
    }
    for (int i = 0; i < K; ++i) {
        if (results[size_t(i)] < 0) {
            set.failed(kFehlerPrefix + QStringLiteral("Nicht lesbar: ") + set.fileName(i) +
                       QStringLiteral(" Belichtungsreihe # ") + QString::number(info.N) +
                       QStringLiteral(" wurde übersprungen."));
            return false;
        }
    }
    images.order = SetImages::Order::RedGreenBlue;
    return true;
}

// Swaps blue and red of `rows` rows of the set's current width from `first`
// on, in bands on the worker threads; grey pixels have nothing to swap.
void swapRows(const SetContext& set, const SetImages& images, uint8_t* first, int32_t rows) {
    const BatchSetInfo& info = set.info;
    if (info.channels < 3) return;
    const size_t rowBytes = size_t(images.rowLength) * (info.bits / 8);
    awaitPumping([&] {
        vm::platform::forRowBands(rows, [&](int32_t row, int32_t bandRows) {
            bgr2rgb(images.width, bandRows, images.rowLength, info.channels, info.bits,
                    first + size_t(row) * rowBytes);
        });
    });
}

// Turns the whole stack into the other order.
void swapStack(const SetContext& set, SetImages& images) {
    using Order = SetImages::Order;
    swapRows(set, images, images.stack.get(), set.info.K() * images.height);
    images.order = images.order == Order::RedGreenBlue ? Order::BlueGreenRed : Order::RedGreenBlue;
}

// The writer record of an image of the set's current size.
std::array<int32_t, VM_INFO_SLOTS> writerRecord(const SetContext& set, const SetImages& images) {
    std::array<int32_t, VM_INFO_SLOTS> record{};
    const auto [x, y] = writerResolution(set.info.xRes, set.info.yRes, true);
    record[VM_INFO_WIDTH] = images.width;
    record[VM_INFO_HEIGHT] = images.height;
    record[VM_INFO_CHANNELS] = set.info.channels;
    record[VM_INFO_OFFSET_OR_BITS] = set.info.bits;
    record[VM_INFO_XRES] = x;
    record[VM_INFO_YRES] = y;
    record[VM_INFO_ICC_LENGTH] = set.info.iccLength;
    return record;
}

const uint8_t* iccOf(const SetContext& set) {
    return set.info.iccLength > 0 ? set.info.icc.data() : nullptr;
}

void alignStack(SetContext& set, SetImages& images, bool saveAligned) {
    BatchSetInfo& info = set.info;
    std::array<int32_t, 3> size{set.choices.uncrop ? 1 : 0, 0, 0};
    const int32_t r = awaitPumping([&] {
        return align(info.K(), images.width, images.height, info.channels, info.bits, size.data(),
                     images.stack.get());
    });
    if (r == VM_ERR_MEMORY) {
        set.failed(kErrorPrefix + QStringLiteral("Not enough memory to perform alignment."));
        return;
    }
    if (r > 0) {
        images.resize(size[0], size[1], info.channels, info.bits);
        images.aligned = true;
    }
    if (!saveAligned) return;
    // The writers take red-green-blue.
    const bool swapped = images.order == SetImages::Order::BlueGreenRed;
    const auto record = writerRecord(set, images);
    const std::array<int32_t, VM_EXIF_SLOTS> noExif{};
    const int32_t quality = set.choices.jpegQuality;
    for (int i = 0; i < info.K(); ++i) {
        const QString path = set.outputPath(AlignedImageName(set.job.destination, info.entries[i],
                                                             set.settings.namingSuffix, info.extension));
        const QByteArray p = nativePath(path);
        uint8_t* pixels = images.image(i);
        if (swapped) swapRows(set, images, pixels, images.height);
        const Written w = awaitPumping([&] {
            return keepWriteError([&] {
                if (info.extension == QLatin1String(".tif"))
                    return VMwritetif(info.bits, p.constData(), record.data(), images.rowLength, iccOf(set),
                                      pixels);
                return VMwritejpg(p.constData(), quality, record.data(), images.rowLength * (info.bits / 8),
                                  iccOf(set), noExif.data(), pixels);
            });
        });
        if (swapped) swapRows(set, images, pixels, images.height);
        if (w.code <= 0)
            set.failed(notWrittenLine(path, w.error));
        else
            set.wrote();
    }
}

// Reads the set again into the stack, in the given order and aligned when
// the set is, without saving aligned images again; false (with its line)
// when a file cannot be read.
bool restoreStack(SetContext& set, SetImages& images, SetImages::Order order) {
    if (!readStack(set, images)) return false;
    if (order != images.order) swapStack(set, images);
    if (set.choices.align) alignStack(set, images, false);
    return true;
}

// Saves the blend result; a result that was not written gets its line. The
// blends work on blue-green-red and the writers take red-green-blue: the
// result is turned round first.
void saveResult(SetContext& set, SetImages& images, ResultKind kind) {
    const BatchSetInfo& info = set.info;
    swapRows(set, images, images.result.get(), images.height);
    const QString path = set.resultPath(kind, info.extension);
    const QByteArray p = nativePath(path);
    const auto record = writerRecord(set, images);
    const int32_t rowBytes = images.rowLength * (info.bits / 8);
    const int32_t quality = set.choices.jpegQuality;
    const std::array<int32_t, 16> noToneSettings{};
    const Written w = awaitPumping([&] {
        return keepWriteError([&] {
            if (info.extension == QLatin1String(".tif"))
                return buf2tif(images.result.get(), record.data(), rowBytes, iccOf(set), info.exif.data(), 0,
                               noToneSettings.data(), p.constData());
            return VMwritejpg(p.constData(), quality, record.data(), rowBytes, iccOf(set), info.exif.data(),
                              images.result.get());
        });
    });
    if (w.code <= 0)
        set.failed(notWrittenLine(path, w.error));
    else
        set.wrote();
}

QString combiningLine(const SetContext& set, const char* what) {
    return kStepPrefix + QStringLiteral("Kombiniere ") + set.info.pictures() +
           QStringLiteral(", beginnend mit ") + set.info.entries[0] + QString::fromUtf8(what);
}

}  // namespace

bool LoadAndBlendSet(SetContext& set, SetImages& images) {
    BatchSetInfo& info = set.info;
    const BatchChoices& ch = set.choices;
    const int32_t K = info.K();
    images.resize(info.width, info.height, info.channels, info.bits);
    images.stack = vm::uncleared(size_t(images.imageSize) * K + 1);
    const QString pictures = info.pictures();
    const bool blendable = !info.isRaw();
    const bool eightBit = info.bits == 8;
    // The blends see the stack as the blend windows hand it over, aligned
    // in that order too; the HDR merge gets it back as read (StackForMerge).
    const bool blends =
        blendable && (ch.average || ch.adjust || ch.autoBlend || (eightBit && (ch.light || ch.enhanced)));
    set.log().appendAndPump(info.isRaw()
                                ? kStepPrefix + QStringLiteral("Decodiere ") +
                                      counted(K, QStringLiteral("RAW Datei"), QStringLiteral("RAW Datein")) +
                                      QStringLiteral(", beginnend mit ") + info.entries[0]
                                : kStepPrefix + QStringLiteral("Lade ") + pictures +
                                      QStringLiteral(", beginnend mit ") + info.entries[0]);
    if (!readStack(set, images)) return false;
    ++set.host.runState().GroupsDone;
    if (blends) swapStack(set, images);

    if (ch.align) {
        set.log().appendAndPump(kStepPrefix + QStringLiteral("Richte aus ") + pictures +
                                QStringLiteral(", beginnend mit ") + info.entries[0]);
        alignStack(set, images, ch.outputAlign);
    }

    // One result buffer for every blend of the set.
    images.result = vm::uncleared(size_t(images.imageSize) + 1);
    const int32_t w = images.width, h = images.height, rl = images.rowLength, c = info.channels;
    uint8_t* stack = images.stack.get();
    uint8_t* out = images.result.get();
    auto runs = [&](bool checked) { return checked && blendable && !set.host.runState().StopRequested; };

    if (runs(ch.average)) {
        set.log().appendAndPump(combiningLine(set, " wende Mittelwertverrechnung an"));
        if (awaitPumping([&] { return moyenne(K, w, h, rl, c, info.bits, stack, out); }) > 0)
            saveResult(set, images, ResultKind::Average);
    }
    set.stopRequested();
    if (runs(ch.adjust)) {
        set.log().appendAndPump(combiningLine(set, " wende Lichter & Schatten - einstellbar an"));
        const int32_t r = awaitPumping([&] {
            return eightBit ? gqv2(0.0f, set.radius, K, w, h, rl, c, stack, out)
                            : gqv16(16, 0.0f, set.radius, K, w, h, rl, c,
                                    reinterpret_cast<const uint16_t*>(stack), out);
        });
        if (r > 0)
            saveResult(set, images, ResultKind::Adjust);
        else
            set.failed(kErrorPrefix + QStringLiteral("Not enough memory for Exposure Blend - Adjust."));
    }
    set.stopRequested();
    if (runs(ch.autoBlend)) {
        set.log().appendAndPump(combiningLine(set, " wende Lichter & Schatten - automatisch an"));
        const int32_t r = awaitPumping([&] { return hsauto(K, w, h, rl, info.bits, c, stack, out); });
        // The automatic blend used the stack as working memory: the
        // intensive blends get it back here, the HDR merge in its own step.
        images.order = SetImages::Order::Spent;
        if (r > 0) saveResult(set, images, ResultKind::Auto);
        if (eightBit && (ch.light || ch.enhanced) &&
            !restoreStack(set, images, SetImages::Order::BlueGreenRed))
            return false;
    }
    set.stopRequested();
    struct Intensive {
        bool checked;
        ResultKind kind;
        const char* name;
        const char* memoryLine;
    };
    const Intensive intensive[] = {
        {ch.light, ResultKind::Light, "intensiv (schwach)", "Not enough memory for Exposure Blend - Light."},
        {ch.enhanced, ResultKind::Enhanced, "intensiv (verstärkt)",
         "Not enough memory for Exposure Blend - Enhanced."},
    };
    for (const Intensive& blend : intensive) {
        if (runs(blend.checked)) {
            const QString name = QStringLiteral("Lichter & Schatten - ") + QString::fromUtf8(blend.name);
            if (!eightBit) {
                set.log().appendAndPump(QStringLiteral("## Bilder haben 16 bit pro Farbkanal. Kann ") + name +
                                        QStringLiteral(" nicht anwenden "));
            } else {
                set.log().appendAndPump(combiningLine(set, "") + QStringLiteral(" wende ") + name +
                                        QStringLiteral(" an"));
                const int32_t r = awaitPumping([&] {
                    return blend.kind == ResultKind::Light
                               ? lightp(set.passes, set.border, K, images.width, images.height,
                                        images.rowLength, c, images.stack.get(), images.result.get())
                               : enhancedp(set.passes, set.border, K, images.width, images.height,
                                           images.rowLength, c, images.stack.get(), images.result.get());
                });
                if (r > 0)
                    saveResult(set, images, blend.kind);
                else
                    set.failed(kErrorPrefix + QString::fromUtf8(blend.memoryLine));
            }
        }
        set.stopRequested();
    }
    return true;
}

bool StackForMerge(SetContext& set, SetImages& images) {
    using Order = SetImages::Order;
    if (images.order == Order::RedGreenBlue || (images.order != Order::Spent && set.info.channels < 3))
        return true;
    // An alignment found on blue-green-red can differ from the merge's.
    if (images.order == Order::BlueGreenRed && !images.aligned) {
        swapStack(set, images);
        return true;
    }
    return restoreStack(set, images, Order::RedGreenBlue);
}

}  // namespace vm::batch
