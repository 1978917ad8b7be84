#pragma once
// The engine sequences of the tone-mapping dialog, without widgets: the
// preview of each method on the reduced (or cropped) preview source, and the
// full-size run with its progress steps. The dialog draws what these return;
// the benchmark and the tests call them directly.
#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/kept_buffers.h"
#include "tone_parameters.h"

namespace vm::tonemap {

// A vector whose resize() leaves new elements uninitialised: for the work
// planes the engine writes whole before it reads them, which would
// otherwise be zeroed on one core first. Full-size planes are kept for the
// next run.
template <class T>
using EngineBuffer = vm::KeptVector<T>;

// An image in the layout its DocTypeCode gives (RgbeImage, or an LdrImage of
// 4 x ceil(width x spp / 4) samples a row).
struct ToneSource {
    int16_t docType = kRgbeSource;
    int32_t width = 0;
    int32_t height = 0;
    int32_t spp = 3;
    const uint8_t* pixels = nullptr;
    int64_t bytes = 0;
};

// Source size in bytes for a layout.
int64_t sourceBytes(int16_t docType, int32_t width, int32_t height, int32_t spp);

// The two look-up tables the engine stages take: 256 exponents, and the
// display curve of an 8- or 16-bit source (10 zeros for an HDR source).
struct ToneTables {
    std::vector<float> expLut;
    std::vector<float> curve;
};
ToneTables makeToneTables(int16_t docType, int16_t isLinear);

// Preview long side L for the size options and the image.
int32_t previewLongSide(int32_t option, int32_t width, int32_t height);
// The preview size for long side L (halves to even).
QSize previewSize(int32_t longSide, int32_t width, int32_t height);

// The preview source: the whole image reduced to pw x ph, or a crop at full
// resolution whose top-left corner is (x0, y0); crop sizes are cut to the image.
std::vector<uint8_t> reducedSource(const ToneSource& src, int32_t pw, int32_t ph);
std::vector<uint8_t> croppedSource(const ToneSource& src, int32_t pw, int32_t ph, int32_t x0, int32_t y0);

// Global Tone state that lives as long as the dialog: the image log mean and
// whether the first preview has taken it.
struct LogMean {
    float mean = 0;
    bool taken = false;
};

// Everything one tone mapping uses besides the source.
struct ToneJob {
    int32_t method = kLocalDetail;
    ToneControls controls;
    ToneSettingsSnapshot snapshot{};
    bool pano = false;
    int32_t bits = 8;
};

// The 8-bit preview: w x h pixels of spp samples (blue, green, red or grey),
// rows of stride bytes, and the luminance histogram (counts 0..255).
struct PreviewImage {
    int32_t width = 0, height = 0, spp = 3, stride = 0;
    std::vector<uint8_t> bytes;
    std::array<int32_t, 256> histogram{};
};

// Where a run stopped: the failing engine result and whether it was the
// first Local Detail stage (the one the preview reports).
struct RunOutcome {
    int32_t code = 1;
    bool firstStage = false;
    bool ok() const { return code >= 0; }
};

// The Local Detail base layer of a preview source. Only the luminosity,
// microcontrast, micro-smoothing, smoothing and panorama controls reach the
// stages that make it, so a change of any other control reuses it and costs
// the final stage alone.
struct PreviewBase {
    bool valid = false;
    int64_t sourceGeneration = -1;  // the caller's count of preview sources built
    int32_t lumin = 0, mc = 0, smooth2 = 0, smoothingIndex = 0;
    bool pano = false;
    std::vector<float> stage;
    EngineBuffer<float> base;
};

RunOutcome renderPreview(const ToneSource& preview, const ToneTables& tables, const ToneJob& job,
                         LogMean& logMean, PreviewImage& out, PreviewBase* reuse = nullptr,
                         int64_t sourceGeneration = 0);

// The full-size result: an LdrImage of job.bits, rows of 4 x ceil(spp x width / 4) samples.
// progress(percent) runs at 5, 35, 75, 80 and 95 (Local Detail), at 5, 30
// and 95 (Global Tone), on the thread that runs the work.
RunOutcome runFullSize(const ToneSource& src, const ToneTables& tables, const ToneJob& job, LogMean& logMean,
                       std::vector<uint8_t>& result, const std::function<void(int)>& progress = {});

// The preview as a picture (grey palette for one sample).
QImage previewPicture(const PreviewImage& p);

}  // namespace vm::tonemap
