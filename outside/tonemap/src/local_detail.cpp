// "Local Detail": an edge-aware split of log luminance into a base layer
// (guided filter at a scale proportional to the image, so strong edges stay
// in the base and cast no halo) and detail at two scales. The base goes
// through a tone curve that holds the scene's log mean at mid-grey and
// compresses shadows and highlights into the display range; the fine detail
// (texture) is boosted whole, the coarse detail softly limited so that edges
// the base smooths cast no halo; the colour ratios of the source are put back
// with an adjustable saturation that follows the compression.
#include <cstring>
#include <limits>

#include "Velumetric25Lib3.h"
#include "engine_internal.h"
#include "local_detail_rows.h"
#include "shadow_noise.h"

namespace {

using namespace vm3;

constexpr int kDimCount = 14;
constexpr float kHighlightStops = 2.0f;  // display stops from mid-grey to white
constexpr float kShadowStops = 5.0f;     // display stops below mid-grey kept apart
constexpr float kDefaultStrength = 0.7f;
constexpr float kFineRadius = 0.006f;  // fine detail scale, share of the long side
constexpr float kFineEpsilon = 0.27f;  // stops^2 of texture taken as fine detail (more spikes beside edges)
constexpr double kFineCells = 4.0;  // grid cells across the fine radius (coarser grids spike at sharp edges)
// Colour saturation for a contrast compression c: (1 + k1) c^k2 / (1 + k1 c^k2).
constexpr float kColourK1 = 1.6774f;
constexpr float kColourK2 = 0.9925f;

constexpr float kFloorStops = 20.0f;    // luminance floor below the brightest pixel
constexpr float kLowFraction = 0.002f;  // base range taken between these fractions
constexpr float kHighFraction = 0.998f;

constexpr int kDetailRadius = 3;  // fine contrast: a pixel against the mean of 2 r + 1 in its row
constexpr int kRunLength = 11;    // local contrast: over runs of this many pixels of a row
constexpr int kStepRowStep = 32;  // rows sampled for the steps' share: every this many

int longSide(int w, int h) { return std::max(w, h); }

struct ComposeSettings {
    float strength;      // 0.01..1
    float saturation;    // colour exponent
    double whiteFraction, blackFraction;
    float gammaInv;      // 1 / (2.2 * gamma)
    float highlightSmoothing, shadowSmoothing, shadowClip;
    float colorTemp, satHighlights, satShadows;
    float lowLog, highLog, floorLuminance;
    float luminosity, microcontrast, microSmoothing;
    bool pano;
};

int32_t clampSlot(const int32_t* s, int i, int32_t lo, int32_t hi) { return std::clamp(s[i], lo, hi); }

ComposeSettings settingsOf(const int32_t* snapshot, const float* stage) {
    ComposeSettings c{};
    c.strength = clampSlot(snapshot, 1, 1, 100) / 100.0f;
    c.saturation = clampSlot(snapshot, 2, 0, 100) / 46.0f;
    c.whiteFraction = clampSlot(snapshot, 3, 0, 100000) * 0.00005 / 100.0;
    c.blackFraction = clampSlot(snapshot, 4, 0, 100000) * 0.00005 / 100.0;
    const double gamma = std::exp2((50.0 - clampSlot(snapshot, 8, 0, 150)) / 50.0);
    c.gammaInv = static_cast<float>(1.0 / (2.2 * gamma));
    c.highlightSmoothing = clampSlot(snapshot, 9, 0, 100) / 100.0f;
    c.shadowSmoothing = clampSlot(snapshot, 10, 0, 100) / 100.0f;
    c.shadowClip = clampSlot(snapshot, 11, 0, 100) / 100.0f * 0.2f;
    c.colorTemp = static_cast<float>(clampSlot(snapshot, 12, -10, 10));
    c.satHighlights = static_cast<float>(clampSlot(snapshot, 13, -10, 10));
    c.satShadows = static_cast<float>(clampSlot(snapshot, 14, -10, 10));
    auto finite = [](float v, float d) { return std::isfinite(v) ? v : d; };
    c.lowLog = finite(stage[VM3_STAGE_LOW], 0.0f);
    c.highLog = std::max(finite(stage[VM3_STAGE_HIGH], 0.0f), c.lowLog);
    c.floorLuminance = std::exp2(std::clamp(finite(stage[VM3_STAGE_FLOOR], -100.0f), -126.0f, 126.0f));
    c.luminosity = std::clamp(finite(stage[VM3_STAGE_LUMINOSITY], 7.0f), 1.0f, 13.0f);
    c.microcontrast = std::clamp(finite(stage[VM3_STAGE_MICROCONTRAST], 0.0f), -10.0f, 10.0f);
    c.microSmoothing = std::clamp(finite(stage[VM3_STAGE_MICROSMOOTHING], 0.0f), 0.0f, 3.0f);
    c.pano = stage[VM3_STAGE_PANO] > 0.5f;
    return c;
}

// noiseFloor: the log luminance below which the source shows sensor noise;
// the shadow slope keeps apart only the range above it, so noise sinks
// towards black instead of being lifted.
ToneCurve toneCurve(const ComposeSettings& c, float mean, float noiseFloor) {
    const float above = std::max(c.highLog - mean, 1e-3f);
    const float below = std::max(mean - std::max(c.lowLog, noiseFloor), 1e-3f);
    const float fullHigh = std::min(1.0f, kHighlightStops / above);
    const float fullLow = std::min(1.0f, kShadowStops / below);
    // The default strength compresses exactly that far; more compresses
    // further, less keeps more of the scene's contrast.
    const float s = c.strength / kDefaultStrength;
    // Higher luminosity flattens the whole curve, so shadows and mid-tones
    // come up towards white.
    const float shadowLift = std::exp2(-0.5f * (c.luminosity - 7.0f) / 6.0f);
    ToneCurve t;
    t.mean = mean;
    t.highlightSlope = std::min(1.0f, std::pow(fullHigh, s) * shadowLift);
    t.shadowSlope = std::min(1.0f, std::pow(fullLow, s) * shadowLift);
    return t;
}

// Log mean of the base layer between the low and high percentile.
float logMean(const float* base, int w, int h, const ComposeSettings& c) {
    const int chunks = rowChunks(h);
    std::vector<double> sums(chunks, 0.0);
    parallelFor(chunks, [&](int c0, int c1) {
        for (int k = c0; k < c1; ++k) {
            const auto [y0, y1] = chunkRows(h, chunks, k);
            double sum = 0;
            for (size_t i = static_cast<size_t>(y0) * w; i < static_cast<size_t>(y1) * w; ++i)
                sum += std::clamp(base[i], c.lowLog, c.highLog);
            sums[k] = sum;
        }
    });
    double total = 0;
    for (double v : sums) total += v;
    return static_cast<float>(total / (static_cast<double>(w) * h));
}

// Decodes the log luminance of the whole image into lum, and gathers the
// colour noise of every kNoiseRowStep-th row into noise (one entry a row).
void logLuminance(const Decoder& d, float floorLuminance, float* lum, std::vector<NoiseBands>& noise) {
    const int w = d.width;
    noise.assign(static_cast<size_t>((d.height + kNoiseRowStep - 1) / kNoiseRowStep), NoiseBands());
    parallelFor(d.height, [&](int y0, int y1) {
        std::vector<float> r(w), g(w), b(w);
        for (int y = y0; y < y1; ++y) {
            d.row(y, r.data(), g.data(), b.data());
            float* out = lum + static_cast<int64_t>(y) * w;
            for (int x = 0; x < w; ++x) out[x] = fastLog2(luminance(r[x], g[x], b[x]) + floorLuminance);
            if (y % kNoiseRowStep == 0)
                addNoiseRow(w, r.data(), g.data(), b.data(), out, floorLuminance, noise[y / kNoiseRowStep]);
        }
    });
}

// Adds one sampled row: its source log luminance, base, T and clip points.
// scratch holds 3 w floats.
void addStepRow(const DetailRows& rows, int w, const float* source, const float* base, const float* t,
                const float* points, float gammaInv, float* scratch, StepStats& s) {
    float *steps = scratch, *without = scratch + w, *with = scratch + 2 * w;
    const auto third = [&](int x) { return (base[x] >= rows.lowerThird) + (base[x] >= rows.upperThird); };
    // Display code values (0..255) without and with the steps.
    const auto code = [&](float level) {
        const float y = maxf(minf((fastExp2(level) - rows.black) / rows.span, 1.0f), 1e-30f);
        return 255.0f * fastExp2(gammaInv * fastLog2(y));
    };
    for (int x = 0; x < w; ++x) {
        steps[x] = t[x] - points[x];
        without[x] = code(points[x]);
        with[x] = code(t[x]);
    }
    constexpr int r = kDetailRadius;
    constexpr float kBox = 1.0f / (2 * r + 1);
    for (int x = r; x + r < w; ++x) {
        float ms = 0, mk = 0, me = 0;
        for (int i = x - r; i <= x + r; ++i) ms += source[i], mk += points[i], me += steps[i];
        const double hs = source[x] - ms * kBox, hk = points[x] - mk * kBox, he = steps[x] - me * kBox;
        if (!std::isfinite(hs)) continue;
        const int k = third(x);
        s.source[k] += hs * hs;
        s.kept[k] += hk * hk;
        s.cross[k] += hk * he;
        s.steps[k] += he * he;
    }
    // Standard deviation of the codes of one run.
    const auto runSpread = [](const float* v) {
        double m = 0, q = 0;
        for (int x = 0; x < kRunLength; ++x) m += v[x], q += v[x] * v[x];
        return std::sqrt(std::max(0.0, (q - m * m / kRunLength) / (kRunLength - 1)));
    };
    for (int x0 = 0; x0 + kRunLength <= w; x0 += kRunLength) {
        const int k = third(x0 + kRunLength / 2);
        s.runsWithout[k] += runSpread(without + x0);
        s.runsWith[k] += runSpread(with + x0);
        ++s.runs[k];
    }
}

// Sets the steps' share in each third from the sampled rows (every
// kStepRowStep-th row; source holds their log luminance, one after another,
// none below floorLog).
void setStepShares(DetailRows& rows, const float* source, int w, int h, const float* base, const float* t,
                   const float* points, float floorLog, float gammaInv) {
    const int sampled = (h + kStepRowStep - 1) / kStepRowStep;
    std::vector<Percentiles> thirds(workerSlots(), Percentiles(floorLog, rows.highLog));
    parallelForSlots(sampled, [&](int k0, int k1, int slot) {
        thirds[slot].addAll(source + static_cast<size_t>(k0) * w, static_cast<int64_t>(k1 - k0) * w);
    });
    Percentiles::mergeAll(thirds);
    rows.lowerThird = thirds[0].at(1.0 / 3.0), rows.upperThird = thirds[0].at(2.0 / 3.0);
    std::vector<StepStats> parts(static_cast<size_t>(sampled));
    parallelFor(sampled, [&](int k0, int k1) {
        std::vector<float> scratch(3 * static_cast<size_t>(w));
        for (int k = k0; k < k1; ++k) {
            const size_t o = static_cast<size_t>(k) * kStepRowStep * w;
            addStepRow(rows, w, source + static_cast<size_t>(k) * w, base + o, t + o, points + o, gammaInv,
                       scratch.data(), parts[k]);
        }
    });
    StepStats all;
    for (const StepStats& p : parts)
        for (int i = 0; i < 3; ++i) {
            all.source[i] += p.source[i], all.kept[i] += p.kept[i];
            all.cross[i] += p.cross[i], all.steps[i] += p.steps[i];
            for (int j : {i, 3}) {
                all.runsWithout[j] += p.runsWithout[i], all.runsWith[j] += p.runsWith[i];
                all.runs[j] += p.runs[i];
            }
        }
    rows.shareSteps(all);
}

int32_t compose(int docType, int w, int h, int spp, int stride, const int32_t* snapshot, int bits,
                const float* stage, const float* expLut, const float* curve, const uint8_t* source,
                const float* base, int32_t* histogram, uint8_t* output) {
    if (!validImage(docType, w, h, spp) || !snapshot || !stage || !source || !base || !output) return -1;
    if (bits != 8 && bits != 16) return -1;
    if (static_cast<int64_t>(stride) < static_cast<int64_t>(w) * spp) return -1;
    const ComposeSettings c = settingsOf(snapshot, stage);
    const Decoder d(docType, w, h, spp, source, expLut, curve);
    const size_t n = static_cast<size_t>(w) * h;

    // Tone-mapped log luminance T (stops, 0 = the scene's log mean).
    Plane lum = newPlane(n), fine = newPlane(n);
    std::vector<NoiseBands> noise;
    logLuminance(d, c.floorLuminance, lum.get(), noise);
    const int fineRadius = std::max(1, static_cast<int>(std::lround(kFineRadius * longSide(w, h))));
    const int fineStep = std::max(1, static_cast<int>(std::lround(fineRadius / kFineCells)));
    fastGuidedFilter(lum.get(), fine.get(), w, h, fineStep, std::max(1, fineRadius / fineStep), kFineEpsilon, c.pano);

    DetailRows rows;
    rows.lowLog = c.lowLog, rows.highLog = c.highLog;
    rows.highlightSmoothing = c.highlightSmoothing, rows.shadowSmoothing = c.shadowSmoothing;
    const float noiseFloor = shadowNoiseFloor(noise, c.floorLuminance);
    rows.tones = toneCurve(c, logMean(base, w, h, c), noiseFloor);
    // Every base value lies above the floor, so a clean source keeps its colour.
    rows.noiseLog = std::max(noiseFloor, std::log2(c.floorLuminance) - 2.0f);
    rows.topTone = rows.tones(c.highLog);
    rows.detailGain = 1.0f + 2.0f * c.strength;
    rows.microGain = std::exp2(0.08f * c.microcontrast) / (1.0f + 0.9f * c.microSmoothing);
    std::vector<float> lows(h), highs(h);
    // The sampled rows' source log luminance, kept before T replaces it.
    Plane sampledSource = newPlane(static_cast<size_t>((h + kStepRowStep - 1) / kStepRowStep) * w);
    parallelFor(h, [&](int y0, int y1) {
        std::vector<float> scratch(static_cast<size_t>(w) + 2);
        for (int y = y0; y < y1; ++y) {
            const size_t o = static_cast<size_t>(y) * w;
            if (y % kStepRowStep == 0)
                std::memcpy(sampledSource.get() + static_cast<size_t>(y / kStepRowStep) * w, lum.get() + o,
                            sizeof(float) * w);
            const float* above = base + (y > 0 ? o - w : o);
            const float* below = base + (y + 1 < h ? o + w : o);
            float lo = std::numeric_limits<float>::max(), hi = -lo;
            rows.tone(w, above, base + o, below, fine.get() + o, lum.get() + o, fine.get() + o, scratch.data(), c.pano,
                      lo, hi);
            lows[y] = lo;
            highs[y] = hi;
        }
    });
    const float tMin = *std::min_element(lows.begin(), lows.end());
    const float tMax = *std::max_element(highs.begin(), highs.end());

    // White and black points from the clip fractions.
    std::vector<Percentiles> parts(workerSlots(), Percentiles(tMin, tMax));
    parallelForSlots(h, [&](int y0, int y1, int slot) {
        parts[slot].addAll(fine.get() + static_cast<size_t>(y0) * w, static_cast<int64_t>(y1 - y0) * w);
    });
    Percentiles::mergeAll(parts);
    // From here fine holds T without the steps, the clip points.
    const float white = std::exp2(parts[0].at(1.0 - std::max(c.whiteFraction, 0.00005)));
    const float black = c.blackFraction > 0 ? std::exp2(parts[0].at(c.blackFraction)) : 0.0f;
    const float span = std::max(white - black, 1e-20f);
    rows.black = black, rows.span = span;
    setStepShares(rows, sampledSource.get(), w, h, base, lum.get(), fine.get(), std::log2(c.floorLuminance),
                  c.gammaInv);
    sampledSource.reset();

    // Compressed contrast looks more colourful at the same colour ratios: the
    // saturation follows the compression (1 when nothing is compressed).
    const float slope = 0.5f * (rows.tones.shadowSlope + rows.tones.highlightSlope);
    rows.saturation = c.saturation * (1.0f + kColourK1) * std::pow(slope, kColourK2) /
                      (1.0f + kColourK1 * std::pow(slope, kColourK2));
    rows.satHighlights = c.satHighlights, rows.satShadows = c.satShadows;
    RowEncoder enc;
    enc.tempR = std::exp2(0.035f * c.colorTemp);
    enc.tempB = 1.0f / enc.tempR;
    enc.encodeExp = c.gammaInv;
    enc.shadowClip = c.shadowClip;
    enc.bits = bits;
    enc.spp = spp;
    std::vector<Histogram> hists(static_cast<size_t>(workerSlots()));  // zeroed
    const int64_t rowBytes = static_cast<int64_t>(stride) * (bits / 8);

    parallelForSlots(h, [&](int y0, int y1, int slot) {
        std::vector<float> r(w), g(w), b(w), yd(w), se(w), scratch(4 * static_cast<size_t>(w));
        for (int y = y0; y < y1; ++y) {
            d.row(y, r.data(), g.data(), b.data());
            const size_t o = static_cast<size_t>(y) * w;
            rows.display(w, lum.get() + o, fine.get() + o, base + o, yd.data(), se.data());
            enc.encode(w, r.data(), g.data(), b.data(), yd.data(), se.data(), scratch.data(), output + y * rowBytes,
                       hists[slot].data());
        }
    });
    if (histogram) totalHistogram(hists, histogram);
    return h;
}

}  // namespace

extern "C" {

int32_t tm_dim(int32_t width, int32_t height, int32_t smoothing, int32_t valueBytes, int32_t* dims) {
    if (width <= 0 || height <= 0 || !dims) return -1;
    (void)valueBytes;  // the planes are always single precision
    const int s = std::clamp(smoothing, -2, 2);
    const int64_t plane = static_cast<int64_t>(width) * height;
    if (plane > std::numeric_limits<int32_t>::max() / 4) return -4;
    const int longest = longSide(width, height);
    // Higher smoothing: a wider base (more global, gentler transitions) that
    // follows edges more closely (smaller eps), so fewer halos. At the
    // default the base follows steps of 2 stops and more within a pixel or
    // two, so the boosted detail casts no halo beside them; texture below
    // that contrast is carried by the fine band.
    const double radiusPixels = 0.05 * longest * std::exp2(0.35 * s);
    const int step = std::max(1, static_cast<int>(std::lround(longest / 320.0)));
    const int radius = std::max(1, static_cast<int>(std::lround(radiusPixels / step)));
    const double eps = 0.03 * std::exp2(-0.7 * s);
    for (int i = 0; i < kDimCount; ++i) dims[i] = 0;
    dims[VM3_DIM_RADIUS] = radius;
    dims[VM3_DIM_EPSILON] = static_cast<int32_t>(std::lround(eps * 10000));
    dims[VM3_DIM_PLANE] = static_cast<int32_t>(plane);
    dims[VM3_DIM_SCRATCH] = static_cast<int32_t>(plane);
    dims[VM3_DIM_CELLS] = std::max(1, static_cast<int>(std::lround(15.0 * width / (2.0 * radius * step))));
    dims[VM3_DIM_GRID_STEP] = step;
    dims[VM3_DIM_SMOOTHING] = s + 2;
    return 1;
}

int32_t vm_tm1(uint8_t* work, int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t rowLength,
               int32_t* dims, int32_t luminosity, int32_t microcontrast, float microSmoothing, int32_t pano,
               const float* expLut, const float* curve, float* stage, float* plane) {
    (void)rowLength;  // rows of an LdrImage always have their padded length
    if (!work || !dims || !stage || !plane || !validImage(docType, width, height, spp)) return -1;
    const int pad = dims[VM3_DIM_PAD], W = dims[VM3_DIM_WIDTH];
    if (pad < 0 || pad > width || W != width + 2 * pad || dims[VM3_DIM_HEIGHT] != height) return -3;
    if (static_cast<int64_t>(W) * height > std::max(dims[VM3_DIM_PLANE], dims[VM3_DIM_SCRATCH])) return -3;
    return vm::guarded([&]() -> int32_t {
        const Decoder d(docType, width, height, spp, work, expLut, curve);
        std::vector<float> rowMax(height, 0.0f);
        parallelFor(height, [&](int y0, int y1) {
            std::vector<float> r(width), g(width), b(width);
            for (int y = y0; y < y1; ++y) {
                d.row(y, r.data(), g.data(), b.data());
                float* out = plane + static_cast<int64_t>(y) * W + pad;
                float m = 0;
                for (int x = 0; x < width; ++x) {
                    float v = luminance(r[x], g[x], b[x]);
                    if (!std::isfinite(v) || v < 0) v = 0;
                    out[x] = v;
                    m = std::max(m, v);
                }
                rowMax[y] = m;
            }
        });
        const float peak = *std::max_element(rowMax.begin(), rowMax.end());
        const float floorLuminance = peak > 0 ? std::max(peak * std::exp2(-kFloorStops), 1e-30f) : 1.0f;
        const float lo = std::log2(floorLuminance), hi = std::log2(peak + floorLuminance);
        std::vector<Percentiles> parts(workerSlots(), Percentiles(lo, hi));
        parallelForSlots(height, [&](int y0, int y1, int slot) {
            for (int y = y0; y < y1; ++y) {
                float* row = plane + static_cast<int64_t>(y) * W;
                for (int x = pad; x < pad + width; ++x) row[x] = fastLog2(row[x] + floorLuminance);
                parts[slot].addAll(row + pad, width);
                // Panorama: the columns beyond each edge continue from the
                // other edge; otherwise mirror.
                for (int k2 = 0; k2 < pad; ++k2) {
                    row[pad - 1 - k2] = pano ? row[pad + width - 1 - k2] : row[pad + std::min(k2, width - 1)];
                    row[pad + width + k2] = pano ? row[pad + k2] : row[pad + width - 1 - std::min(k2, width - 1)];
                }
            }
        });
        Percentiles::mergeAll(parts);
        stage[VM3_STAGE_LOW] = parts[0].at(kLowFraction);
        stage[VM3_STAGE_HIGH] = parts[0].at(kHighFraction);
        stage[VM3_STAGE_FLOOR] = lo;
        stage[VM3_STAGE_LUMINOSITY] = static_cast<float>(std::clamp(luminosity, 1, 13));
        stage[VM3_STAGE_MICROCONTRAST] = static_cast<float>(std::clamp(microcontrast, -10, 10));
        stage[VM3_STAGE_MICROSMOOTHING] = std::isfinite(microSmoothing) ? std::clamp(microSmoothing, 0.0f, 3.0f) : 0.0f;
        stage[VM3_STAGE_PANO] = pano ? 1.0f : 0.0f;
        return height;
    });
}

int32_t vm_tm2(int32_t width, int32_t height, int32_t radius, int32_t epsilon, int32_t cells, int32_t gridStep,
               int32_t planeLength, int32_t smoothing, float* plane) {
    (void)cells;
    (void)smoothing;
    if (width <= 0 || height <= 0 || !plane || radius <= 0 || epsilon <= 0 || gridStep <= 0) return -1;
    if (static_cast<int64_t>(width) * height > planeLength) return -3;
    return vm::guarded([&]() -> int32_t {
        fastGuidedFilter(plane, plane, width, height, gridStep, radius, epsilon / 10000.0f, false);
        return height;
    });
}

int32_t vm_tm2f(int32_t width, int32_t height, int32_t paddedWidth, int32_t pad, int32_t pano, const float* plane,
                float* base) {
    (void)pano;  // the padding already holds the continuation across the seam
    if (width <= 0 || height <= 0 || !plane || !base || pad < 0 || paddedWidth != width + 2 * pad) return -1;
    return vm::guarded([&]() -> int32_t {
        parallelFor(height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                std::memcpy(base + static_cast<int64_t>(y) * width,
                            plane + static_cast<int64_t>(y) * paddedWidth + pad, sizeof(float) * width);
        });
        return height;
    });
}

int32_t vm_tm3(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t stride, const int32_t* snapshot,
               int32_t bits, const float* stage, const float* expLut, const float* curve, const uint8_t* source,
               const float* base, uint8_t* output) {
    return vm::guarded([&] {
        return compose(docType, width, height, spp, stride, snapshot, bits, stage, expLut, curve, source, base,
                       nullptr, output);
    });
}

int32_t qv_tm3(int32_t docType, int32_t width, int32_t height, int32_t spp, int32_t stride, const int32_t* snapshot,
               int32_t bits, const float* stage, const float* expLut, const float* curve, const uint8_t* source,
               const float* base, int32_t* histogram, uint8_t* output) {
    return vm::guarded([&] {
        return compose(docType, width, height, spp, stride, snapshot, bits, stage, expLut, curve, source, base,
                       histogram, output);
    });
}

}  // extern "C"
