/*
 * Finds the source windows for both alignment dialogs and moves images to and from them.
 * surveySources walks sourceWindows in order, stops at the first neighbouring pair that
 * mismatchText rejects, and records each window's mean brightness for choosing the reference.
 * copyBesideWindows is called from a background job: it copies pixels in bands, each band in its
 * own onUiThread call split over worker threads, and rechecks between bands that the window still
 * exists with the same size. storeAligned runs on the UI side and swaps the aligned pixels in.
 */
#include "source_windows.h"

#include <algorithm>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "platform/background_jobs.h"

namespace vm::align {

QList<Form1*> sourceWindows() {
    QList<Form1*> sources;
    for (Form1* w : Form1::openWindows())
        if (w->isResult == 0) sources << w;
    return sources;
}

// The checks run in the order size, depth, channels, and only the first difference is reported.
QString mismatchText(const Form1& a, const Form1& b) {
    if (a.iMax != b.iMax || a.jMax != b.jMax)
        return QStringLiteral("Alle Quellbilder sollten die selbe Breite und Höhe aufweisen.");
    if (a.bps != b.bps)
        return QStringLiteral(
            "Alle Quellbilder sollten die selbe Farbtiefe aufweisen.\r\n\r\nBitte achten Sie darauf, dass "
            "entweder "
            "alle Bilder über 8 bit pro Farbkanal oder \r\nalle Bilder über 16 bit pro Farbkanal verfügen.");
    // A grey image beside colour ones would be read with the wrong layout.
    if (a.spp != b.spp)
        return QStringLiteral(
            "Alle Quellbilder sollten die selbe Anzahl Farbkanäle aufweisen.\r\n\r\nBitte achten Sie darauf, "
            "dass "
            "entweder alle Bilder farbig oder alle Bilder in Graustufen vorliegen.");
    return {};
}

int32_t meanBrightness(const Form1& window) {
    return moy_image(window.iMax, window.jMax, window.rowStride, window.spp, window.bps,
                     window.SrcImage.data());
}

SourceSurvey surveySources() {
    SourceSurvey survey;
    survey.windows = sourceWindows();
    // Comparing neighbours is enough because equality carries along the list. On a refusal, means
    // holds fewer entries than windows.
    for (int i = 0; i < survey.windows.size(); ++i) {
        if (i > 0) {
            survey.refusal = mismatchText(*survey.windows[i - 1], *survey.windows[i]);
            if (!survey.refusal.isEmpty()) return survey;
        }
        survey.means.push_back(meanBrightness(*survey.windows[i]));
    }
    return survey;
}

namespace {

// A band is copied between two repaints: a few milliseconds on all cores.
constexpr size_t kBandBytes = size_t(8) << 20;
// The worker count is bytes / 1 MiB + 1. A full 8 MiB band gets 9 workers, and a 300 KiB last band
// gets 1.
constexpr size_t kBytesPerWorkerAtLeast = size_t(1) << 20;

}  // namespace

ImageCopy copyBesideWindows(const QPointer<Form1>& window) {
    using vm::platform::onUiThread;
    bool gone = false;
    size_t bytes = 0;
    onUiThread([&] {
        gone = !window;
        if (!gone) bytes = window->SrcImage.size();
    });
    if (gone) return {};
    ImageCopy copy;
    // Reserving first gives data() real storage for the huge-page advice. resize then sets the
    // size the bands fill.
    copy.reserve(bytes);
    vm::adviseHugePages(copy.data(), bytes);
    copy.resize(bytes);
    for (size_t first = 0; first < copy.size(); first += kBandBytes) {
        onUiThread([&] {
            // A changed size means a different image, so the partial copy is discarded.
            gone = !window || window->SrcImage.size() != copy.size();
            if (gone) return;
            const size_t bytes = std::min(kBandBytes, copy.size() - first);
            const uint8_t* from = window->SrcImage.data() + first;
            uint8_t* to = copy.data() + first;
            vm::platform::onWorkerThreads(int32_t(bytes / kBytesPerWorkerAtLeast) + 1,
                                          [&](int32_t worker, int32_t workers) {
                                              // Each worker copies [bytes·w/n, bytes·(w+1)/n). For
                                              // example, with 10 bytes and 3 workers the ranges
                                              // are 0–3, 3–6 and 6–10, with no gaps.
                                              const size_t begin = bytes * size_t(worker) / size_t(workers);
                                              const size_t end = bytes * size_t(worker + 1) / size_t(workers);
                                              std::copy(from + begin, from + end, to + begin);
                                          });
        });
        if (gone) return {};
    }
    return copy;
}

void storeAligned(Form1& window, std::vector<uint8_t> aligned, int16_t kind) {
    // The old image and its saved flag must be taken before SrcImage and DejaSauve are overwritten
    // below.
    window.PrevSrcImage = std::move(window.SrcImage);
    window.undoCopySaved = window.DejaSauve;
    window.SrcImage = std::move(aligned);
    window.DejaSauve = false;  // the moved picture is saved nowhere
    window.setWindowTitle(window.windowTitle() + kAlignedSuffix);
    window.isResult = kind;
}

}  // namespace vm::align
