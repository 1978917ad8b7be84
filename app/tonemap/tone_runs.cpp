/*
 * Drives the tone-mapping engine for previews and full-size results. Global Tone is one pass,
 * logMinMaxMoy for the statistics and tm_simple for the pixels. Local Detail builds a float base
 * in localDetailBase (vm_tm1, vm_tm2, vm_tm2f) and then renders bytes with vm_tm3, or qv_tm3 for a
 * preview. Previews always render 8 bits and can reuse a base cached in PreviewBase while the
 * source generation and the controls that shape the base are unchanged. LogMean carries the Global
 * Tone key mean from preview runs to the full-size run; failures come back as a negative code in
 * RunOutcome.
 */
#include "tone_runs.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "frame/helpers.h"
#include "frame/large_buffers.h"

namespace vm::tonemap {

namespace {

// Outcome code for a failed allocation, returned beside the engine's own negative codes.
constexpr int32_t kMemory = -4;
constexpr int32_t kWorkSizeValueBytes = 4;
constexpr int kHistogramBins = 256;

int32_t paddedStride(int32_t spp, int32_t width) {
    return Module2::PaddedStride(spp, width);
}

// Panorama padding: the filter's reach on each side, at most the width.
struct WorkSizes {
    // Filled by tm_dim; pad, width and height are then overwritten with the padded values.
    int32_t dims[14] = {};
    int32_t pad = 0;
    int32_t paddedWidth = 0;
    int32_t code = 0;
};

// A panorama calls tm_dim twice: first on the bare width for the cell count, giving pad =
// min(width, RoundEven(15 x width / cells)), then on the padded width. For width 4000 and 100
// cells, pad is 600 and the padded width 5200. Other images make one call with pad 0.
WorkSizes workSizes(int32_t width, int32_t height, int32_t smoothing, bool pano) {
    WorkSizes w;
    w.paddedWidth = width;
    if (pano) {
        w.code = tm_dim(width, height, smoothing, kWorkSizeValueBytes, w.dims);
        // A failing first call returns with its code and the dims written so far.
        if (w.code < 0) return w;
        if (w.dims[VM3_DIM_CELLS] > 0)
            w.pad = std::min(width, Module2::RoundEven(15.0 * width / w.dims[VM3_DIM_CELLS]));
        w.paddedWidth = width + 2 * w.pad;
    }
    w.code = tm_dim(w.paddedWidth, height, smoothing, kWorkSizeValueBytes, w.dims);
    w.dims[VM3_DIM_PAD] = w.pad;
    w.dims[VM3_DIM_WIDTH] = w.paddedWidth;
    w.dims[VM3_DIM_HEIGHT] = height;
    return w;
}

// The white and black engine values of Global Tone: P / 100.
float globalClip(int32_t position) {
    // With exponent 1.0 the position maps through slider2param unchanged in shape, then is divided
    // by 100.
    return static_cast<float>(clipParameter(position, kGlobalToneClipExponent) / 100.0);
}

// A fresh buffer of n elements: zeroed in a std::vector, left uninitialised
// in an EngineBuffer. Large ones (full-size planes, not previews) ask for
// transparent huge pages before the first touch: touching hundreds of
// megabytes in 4 KB pages costs more in page faults than the engine's
// arithmetic.
template <class Vector>
bool allocate(Vector& v, size_t n) {
    using T = typename Vector::value_type;
    try {
        // Swapping with an empty vector frees the old storage first, so old and new buffers are
        // never held together; the reserve comes before the advice so the advised address is the
        // final storage, and resize does the first touch.
        Vector().swap(v);
        v.reserve(n);
        vm::adviseHugePages(v.data(), n * sizeof(T));
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        // Only std::bad_alloc is caught; callers turn false into kMemory.
        return false;
    }
}

void keepHistogram(const int32_t* counts, PreviewImage& out) {
    // Copies exactly 256 bins, whatever the size of the buffer the engine filled.
    std::copy(counts, counts + kHistogramBins, out.histogram.begin());
}

RunOutcome globalTone(const ToneSource& src, const ToneTables& tables, const ToneJob& job, LogMean& logMean,
                      bool fullSize, std::vector<uint8_t>& output, int32_t* histogram,
                      const std::function<void(int)>& progress = {}) {
    float stats[4] = {};
    if (progress) progress(5);
    // stats[3] is taken as the image's log mean below; a value of 0 or less counts as no mean.
    logMinMaxMoy(src.width, src.height, tables.expLut.data(), src.pixels, stats);
    if (progress) progress(30);
    if (fullSize) {
        // The full image's mean replaces the preview's; an image whose preview
        // never gave a mean still gets one rather than a black key.
        if (stats[3] > 0 && (logMean.taken || logMean.mean <= 0)) logMean.mean = stats[3];
    } else if (stats[3] > 0 && !logMean.taken) {
        logMean.mean = stats[3];
    }
    logMean.taken = true;
    const int32_t stride = paddedStride(src.spp, src.width);
    // Output is bits / 8 bytes per sample times the padded stride times the height.
    if (!allocate(output, size_t(job.bits / 8) * size_t(stride) * size_t(src.height))) return {kMemory};
    const ToneControls& c = job.controls;
    const int32_t r = tm_simple(0, src.width, src.height, src.spp, stride, GlobalToneContrast(c.lumin),
                                GlobalToneKey(logMean.mean, c.saturation), static_cast<float>(c.strength),
                                globalClip(c.white), globalClip(c.black), c.colorTemp, c.satHL, job.bits,
                                stats, tables.expLut.data(), src.pixels, histogram, output.data());
    if (progress && r >= 0) progress(95);
    // Any non-negative engine result is reported as 1; negative codes pass through.
    return {r < 0 ? r : 1};
}

// The Local Detail stages 1 to the float plane; base receives width x height + 1 singles.
RunOutcome localDetailBase(const ToneSource& src, const ToneTables& tables, const ToneJob& job,
                           std::vector<float>& stage, EngineBuffer<float>& base,
                           const std::function<void(int)>& progress) {
    const ToneControls& c = job.controls;
    WorkSizes sizes = workSizes(src.width, src.height, EngineSmoothing(c.smoothingIndex), job.pano);
    if (sizes.code < 0) return {sizes.code};
    // The plane holds the larger of the plane and scratch lengths; the work buffer must hold 4
    // bytes per plane element and the whole source, and for 16 bits also 2 bytes per sample of
    // each padded row.
    const int64_t planeLength = std::max(sizes.dims[VM3_DIM_PLANE], sizes.dims[VM3_DIM_SCRATCH]);
    int64_t workBytes = std::max<int64_t>(4 * planeLength, src.bytes);
    if (src.docType == kSixteenBitSource)
        workBytes = std::max<int64_t>(workBytes, 2LL * src.height * src.spp * sizes.paddedWidth);
    // Each allocation is preceded by verif_mem for its size, and its negative code is returned as
    // the outcome.
    int32_t r = verif_mem(workBytes);
    if (r < 0) return {r, true};
    // The source is copied into the work buffer, the first stage writes the
    // whole plane and the crop the whole base: none of them is read before.
    EngineBuffer<uint8_t> work;
    EngineBuffer<float> plane;
    if (!allocate(work, size_t(workBytes))) return {kMemory, true};
    copie_mem(src.pixels, src.bytes, work.data());
    if ((r = verif_mem(4 * planeLength)) < 0) return {r, true};
    if (!allocate(plane, size_t(planeLength))) return {kMemory, true};
    stage.assign(7, 0.0f);
    // A copy, so whatever the engine does through this pointer leaves the shared tables as they
    // were for later runs.
    std::vector<float> curve = tables.curve;
    if (progress) progress(5);
    r = vm_tm1(work.data(), src.docType, src.width, src.height, src.spp, src.spp * src.width, sizes.dims,
               LuminosityLevel(c.lumin), c.mc, MicroSmoothingFactor(c.smooth2), job.pano ? 1 : 0,
               tables.expLut.data(), curve.data(), stage.data(), plane.data());
    if (r < 0) return {r, true};
    // The work buffer is released right after stage 1, so it is not held while vm_tm2 and the base
    // exist.
    EngineBuffer<uint8_t>().swap(work);
    if (progress) progress(35);
    r = vm_tm2(sizes.paddedWidth, src.height, sizes.dims[VM3_DIM_RADIUS], sizes.dims[VM3_DIM_EPSILON],
               sizes.dims[VM3_DIM_CELLS], sizes.dims[VM3_DIM_GRID_STEP], sizes.dims[VM3_DIM_PLANE],
               sizes.dims[VM3_DIM_SMOOTHING], plane.data());
    if (r < 0) return {r};
    if (progress) progress(75);
    const int64_t baseLength = int64_t(src.width) * src.height + 1;
    if ((r = verif_mem(4 * baseLength)) < 0) return {r};
    if (!allocate(base, size_t(baseLength))) return {kMemory};
    // Crops the padded plane back to the image width into base.
    r = vm_tm2f(src.width, src.height, sizes.paddedWidth, sizes.pad, job.pano ? 1 : 0, plane.data(),
                base.data());
    if (r < 0) return {r};
    return {1};
}

}  // namespace

int64_t sourceBytes(int16_t docType, int32_t width, int32_t height, int32_t spp) {
    // RGBE sources are 4 bytes per pixel without row padding; others use the padded stride,
    // doubled for 16 bits.
    if (docType == kRgbeSource) return int64_t(width) * height * 4;
    const int64_t row = paddedStride(spp, width);
    return row * height * (docType == kSixteenBitSource ? 2 : 1);
}

ToneTables makeToneTables(int16_t docType, int16_t isLinear) {
    ToneTables t;
    t.expLut.assign(256, 0.0f);
    exp_lut(t.expLut.data());
    // The curve has 65536 entries for 16 bits, 256 for 8 bits and 10 for RGBE, which camcurve
    // never fills, so they stay zero.
    const int32_t n = docType == kSixteenBitSource ? 65536 : docType == kEightBitSource ? 256 : 10;
    t.curve.assign(size_t(n), 0.0f);
    if (docType != kRgbeSource) camcurve(isLinear, n, t.curve.data());
    return t;
}

int32_t previewLongSide(int32_t option, int32_t width, int32_t height) {
    // Any option up to 512 gives 512; a portrait image gets three quarters of the option, rounded
    // even, so 1024 gives 768.
    if (option <= 512) return 512;
    return height > width ? Module2::RoundEven(0.75 * option) : option;
}

QSize previewSize(int32_t L, int32_t width, int32_t height) {
    // The long side is capped at the image's own and the short side scaled, never below 1: L =
    // 1024 on 4000 x 3000 gives 1024 x 768.
    if (width > height) {
        L = std::min(L, width);
        return {L, std::max(1, Module2::RoundEven(double(height) / width * L))};
    }
    L = std::min(L, height);
    return {std::max(1, Module2::RoundEven(double(width) / height * L)), L};
}

std::vector<uint8_t> reducedSource(const ToneSource& src, int32_t pw, int32_t ph) {
    std::vector<uint8_t> out(size_t(sourceBytes(src.docType, pw, ph, src.spp)));
    const int32_t r =
        extract_qv(src.docType, src.width, src.height, src.spp, paddedStride(src.spp, src.width),
                   paddedStride(src.spp, pw), pw, ph, src.pixels, out.data());
    // An empty vector signals the engine's failure to the caller.
    if (r < 0) out.clear();
    return out;
}

std::vector<uint8_t> croppedSource(const ToneSource& src, int32_t pw, int32_t ph, int32_t x0, int32_t y0) {
    std::vector<uint8_t> out(size_t(sourceBytes(src.docType, pw, ph, src.spp)));
    const int32_t r =
        extract_zoom(src.docType, src.width, src.height, src.spp, paddedStride(src.spp, src.width),
                     paddedStride(src.spp, pw), pw, ph, x0, y0, src.pixels, out.data());
    if (r < 0) out.clear();
    return out;
}

RunOutcome renderPreview(const ToneSource& preview, const ToneTables& tables, const ToneJob& job,
                         LogMean& logMean, PreviewImage& out, PreviewBase* reuse, int64_t sourceGeneration) {
    PreviewImage p;
    p.width = preview.width;
    p.height = preview.height;
    p.spp = preview.spp;
    p.stride = paddedStride(preview.spp, preview.width);
    // Previews always render at 8 bits, whatever depth the job asks for.
    ToneJob eightBits = job;
    eightBits.bits = 8;
    if (job.method == kGlobalTone) {
        std::array<int32_t, 257> histogram{};
        histogram[0] = 1;
        const RunOutcome o =
            globalTone(preview, tables, eightBits, logMean, false, p.bytes, histogram.data());
        if (p.bytes.empty()) return o;
        keepHistogram(histogram.data(), p);
    } else {
        const ToneControls& c = job.controls;
        PreviewBase local;
        PreviewBase& made = reuse ? *reuse : local;
        // The base depends only on the source and on lumin, mc, smooth2, smoothing and pano, so
        // other controls reuse it.
        const bool same = made.valid && made.sourceGeneration == sourceGeneration && made.lumin == c.lumin &&
                          made.mc == c.mc && made.smooth2 == c.smooth2 &&
                          made.smoothingIndex == c.smoothingIndex && made.pano == job.pano;
        if (!same) {
            // Cleared before the rebuild, so a failed run leaves no stale base marked valid.
            made.valid = false;
            const RunOutcome o = localDetailBase(preview, tables, eightBits, made.stage, made.base, {});
            if (!o.ok()) return o;
            made.valid = true;
            made.sourceGeneration = sourceGeneration;
            made.lumin = c.lumin, made.mc = c.mc, made.smooth2 = c.smooth2;
            made.smoothingIndex = c.smoothingIndex, made.pano = job.pano;
        }
        const std::vector<float>& stage = made.stage;
        const EngineBuffer<float>& base = made.base;
        if (!allocate(p.bytes, size_t(p.stride) * size_t(p.height))) return {kMemory};
        // The engine fills 65536 bins; keepHistogram keeps the first 256.
        std::vector<int32_t> histogram(65536, 0);
        std::vector<float> curve = tables.curve;
        qv_tm3(preview.docType, p.width, p.height, p.spp, p.stride, job.snapshot.data(), 8, stage.data(),
               tables.expLut.data(), curve.data(), preview.pixels, base.data(), histogram.data(),
               p.bytes.data());
        keepHistogram(histogram.data(), p);
    }
    // out is replaced only here, so an early return leaves the previous preview in place.
    out = std::move(p);
    return {1};
}

RunOutcome runFullSize(const ToneSource& src, const ToneTables& tables, const ToneJob& job, LogMean& logMean,
                       std::vector<uint8_t>& result, const std::function<void(int)>& progress) {
    // result is moved in only on success, so a failure leaves the caller's buffer as it was.
    std::vector<uint8_t> output;
    if (job.method == kGlobalTone) {
        int32_t twoElements[2] = {0, 0};
        const RunOutcome o = globalTone(src, tables, job, logMean, true, output, twoElements, progress);
        if (!o.ok()) return o;
    } else {
        std::vector<float> stage;
        EngineBuffer<float> base;
        RunOutcome o = localDetailBase(src, tables, job, stage, base, progress);
        if (!o.ok()) return o;
        const int32_t stride = paddedStride(src.spp, src.width);
        const int64_t resultBytes = int64_t(job.bits / 8) * src.height * stride;
        int32_t r = verif_mem(resultBytes);
        if (r < 0) return {r};
        // The buffer of a replaced picture of this size, if one is kept.
        const size_t sampleBytes = size_t(job.bits / 8);
        output = vm::takeRowsBuffer(size_t(src.height), size_t(stride) * sampleBytes,
                                    size_t(src.width) * size_t(src.spp) * sampleBytes);
        // A kept buffer is used as it comes; only when none is available is a fresh one allocated.
        if (output.empty() && !allocate(output, size_t(resultBytes))) return {kMemory};
        if (progress) progress(80);
        std::vector<float> curve = tables.curve;
        // A local copy for the same reason as the curve: the job stays as it was.
        const ToneSettingsSnapshot snapshot = job.snapshot;
        r = vm_tm3(src.docType, src.width, src.height, src.spp, stride, snapshot.data(), job.bits,
                   stage.data(), tables.expLut.data(), curve.data(), src.pixels, base.data(), output.data());
        if (r < 0) return {r};
        if (progress) progress(95);
    }
    result = std::move(output);
    return {1};
}

QImage previewPicture(const PreviewImage& p) {
    if (p.bytes.empty()) return {};
    // The QImage wraps p.bytes without copying; convertToFormat returns a separate image, so the
    // result stays valid after p is gone. One sample is grey, anything else is read as 3-byte BGR.
    const QImage view(p.bytes.data(), p.width, p.height, p.stride,
                      p.spp == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    return view.convertToFormat(QImage::Format_RGB32);
}

}  // namespace vm::tonemap
