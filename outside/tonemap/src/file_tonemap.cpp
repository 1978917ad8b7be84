/*
 * Reads a high-dynamic-range source, tone maps it with one of two pipelines and writes the 8- or
 * 16-bit result as JPEG or TIFF, chosen by the output path's extension. The local-detail pipeline
 * runs vm_tm1, vm_tm2, vm_tm2f and vm_tm3 over a shared plane and a reduced base; the global
 * pipeline runs logMinMaxMoy and then tm_simple. The C entry points tonemap and tms check the
 * output path first, then read, map and write inside vm::guarded. Small helpers turn slider
 * positions into engine parameters and back.
 */
#include "file_tonemap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "Velumetric_jpg.h"
#include "engine_internal.h"
#include "vm_safe_file.h"

namespace vm3 {

// Maps positions -10..10 to levels: -10 gives 1, 0 gives 7 and 10 gives 13.
int luminosityLevel(int position) { return static_cast<int>(std::nearbyint((position + 10) * 0.6 + 1.0)); }

// The two pieces meet at 11 (11/15 ≈ 0.7333); above it each step adds 0.1, so 12 gives 0.8333 and
// 30 gives 2.6333.
float microSmoothingFactor(int v) { return v <= 11 ? v / 15.0f : (v - 11) / 10.0f + 0.73333f; }

// Inverse of microSmoothingFactor: 0.8333 gives (0.1 * 10) + 11 = 12. Non-finite or non-positive
// factors give 0, and results are clamped to 0..30.
int microSmoothingPosition(float f) {
    if (!std::isfinite(f) || f <= 0) return 0;
    const int p = f <= 11 / 15.0f + 1e-4f ? static_cast<int>(std::lround(f * 15)) : static_cast<int>(std::lround((f - 0.73333f) * 10 + 11));
    return std::clamp(p, 0, 30);
}

// Gamma 1 gives 50, 2 gives 0 and 0.5 gives 100; NaN, infinite or non-positive values fall back to
// 50.
int gammaPosition(float gamma) {
    if (!(gamma > 0) || !std::isfinite(gamma)) return 50;
    return std::clamp(static_cast<int>(std::lround(50.0 * (1.0 - std::log2(gamma)))), 0, 125);
}

// Negative c moves the key from m towards 0.01 (c = -10 gives 0.01), positive c moves it towards
// 0.7 (c = 10 gives 0.7), and at -5 it lies halfway between 0.01 and m.
float globalToneKey(float m, int c) {
    if (c < 0) return (c + 10) / 10.0f * (m - 0.01f) + 0.01f;
    if (c > 0) return 0.7f - (10 - c) / 10.0f * (0.7f - m);
    return m;
}

LocalDetailJob localDetailJob(const int32_t* s, int pano) {
    LocalDetailJob job;
    for (int i = 0; i < 15; ++i) job.snapshot[i] = s[i];
    // Every setting is clamped first, so out-of-range values cannot reach the engine; s[5] in 0..4
    // becomes a smoothing of 2 down to -2.
    job.luminosityLevel = luminosityLevel(std::clamp(s[0], -10, 10));
    job.microcontrast = std::clamp(s[6], -10, 10);
    job.microSmoothing = microSmoothingFactor(std::clamp(s[7], 0, 30));
    job.smoothing = 2 - std::clamp(s[5], 0, 4);
    job.pano = pano ? 1 : 0;
    return job;
}

int32_t localDetail(const SourceImage& src, const LocalDetailJob& job, int bits, LdrResult& out) {
    const int w = src.width, h = src.height;
    // Rejects empty sizes and any depth other than 8 or 16 with -3.
    if (w <= 0 || h <= 0 || (bits != 8 && bits != 16)) return -3;
    int32_t dims[14] = {};
    int pad = 0, W = w;
    // For panoramas tm_dim is first asked about the unpadded width to learn its cell count. The
    // pad is about 15 cells of width on each side, capped at w: w = 6000 with 100 cells gives 900,
    // so W = 7800.
    if (job.pano) {
        if (tm_dim(w, h, job.smoothing, 4, dims) < 0) return -4;
        pad = std::min(w, static_cast<int>(std::nearbyint(15.0 * w / std::max(1, dims[VM3_DIM_CELLS]))));
        W = w + 2 * pad;
    }
    // Sized again with the padded width; the pad and size fields are then overwritten for the
    // later stages.
    const int32_t sized = tm_dim(W, h, job.smoothing, 4, dims);
    if (sized < 0) return sized;
    dims[VM3_DIM_PAD] = pad;
    dims[VM3_DIM_WIDTH] = W;
    dims[VM3_DIM_HEIGHT] = h;
    // The first stage writes the whole plane, the copy stage the whole base.
    Plane plane = newPlane(static_cast<size_t>(std::max(dims[VM3_DIM_PLANE], dims[VM3_DIM_SCRATCH])));
    float stage[7] = {};
    // vm_tm1 gets a copy because it may modify its buffer, while vm_tm3 still needs the untouched
    // source.
    LargeBuffer<uint8_t> work = newLarge<uint8_t>(src.bytes);  // the stage may use its work buffer
    parallelCopy(work.get(), src.pixels.get(), src.bytes);
    int32_t r = vm_tm1(work.get(), src.docType, w, h, src.spp, src.spp * w, dims, job.luminosityLevel,
                       job.microcontrast, job.microSmoothing, job.pano, nullptr, nullptr, stage, plane.get());
    // The copy and the plane are each freed as soon as their last stage ends, which keeps the peak
    // memory down before the output is allocated.
    work.reset();
    if (r < 0) return r;
    r = vm_tm2(W, h, dims[3], dims[4], dims[7], dims[8], dims[5], dims[11], plane.get());
    if (r < 0) return r;
    Plane base = newPlane(static_cast<size_t>(w) * h);
    // Crops the padded plane of width W back to w columns in base.
    r = vm_tm2f(w, h, W, pad, job.pano, plane.get(), base.get());
    plane.reset();
    if (r < 0) return r;
    out.width = w;
    out.height = h;
    out.bits = bits;
    out.stride = static_cast<int>(ldrStride(w, 3));
    assignZeroedLarge(out.pixels, static_cast<size_t>(out.stride) * h * (bits / 8));
    // Produces three samples per pixel in rows of ldrStride(w, 3), from the original pixels and
    // the smoothed base.
    return vm_tm3(src.docType, w, h, 3, out.stride, job.snapshot, bits, stage, nullptr, nullptr,
                  src.pixels.get(), base.get(), out.pixels.data());
}

int32_t globalTone(const SourceImage& src, const GlobalToneJob& job, int bits, LdrResult& out) {
    const int w = src.width, h = src.height;
    // Only docType 0 sources are accepted here; other layouts return -3.
    if (w <= 0 || h <= 0 || src.docType != 0 || (bits != 8 && bits != 16)) return -3;
    float stats[4] = {};
    const int32_t r = logMinMaxMoy(w, h, nullptr, src.pixels.get(), stats);
    if (r < 0) return r;
    // stats[3] serves as the mean key; 0.18 is used when it is not positive.
    const float key = globalToneKey(stats[3] > 0 ? stats[3] : 0.18f, std::clamp(job.compression, -10, 10));
    out.width = w;
    out.height = h;
    out.bits = bits;
    out.stride = static_cast<int>(ldrStride(w, 3));
    assignZeroedLarge(out.pixels, static_cast<size_t>(out.stride) * h * (bits / 8));
    int32_t noHistogram[2] = {0, 0};
    return tm_simple(0, w, h, 3, out.stride, job.contrast, key, job.brightness, job.white, job.black,
                     job.colorTemperature, job.saturation, bits, stats, nullptr, src.pixels.get(), noHistogram,
                     out.pixels.data());
}

namespace {

std::string lowerExtension(const char* path) {
    const std::string p(path);
    const size_t dot = p.find_last_of('.');
    // A dot before the last slash (such as "a.b/c") means no extension; "x.TIF" gives "tif".
    if (dot == std::string::npos || p.find('/', dot) != std::string::npos) return "";
    std::string e = p.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

int32_t writeJpeg(const char* path, const LdrResult& img, int quality, const int32_t* resolution, const int32_t* exif,
                  const uint8_t* icc) {
    // The JPEG writer takes red, green, blue rows.
    const size_t rowSamples = static_cast<size_t>(img.width) * 3;
    LargeBuffer<uint8_t> rgb = newLarge<uint8_t>(rowSamples * img.height);
    parallelFor(img.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* o = rgb.get() + y * rowSamples;
            const size_t k = static_cast<size_t>(y) * img.stride;
            if (img.bits == 16) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(img.pixels.data()) + k;
                for (int x = 0; x < img.width; ++x)
                    for (int c = 0; c < 3; ++c) o[3 * x + c] = static_cast<uint8_t>(p[3 * x + 2 - c] >> 8);
            } else {
                const uint8_t* p = img.pixels.data() + k;
                for (int x = 0; x < img.width; ++x)
                    for (int c = 0; c < 3; ++c) o[3 * x + c] = p[3 * x + 2 - c];
            }
        }
    });
    int32_t info[VM_INFO_SLOTS] = {};
    info[0] = img.width;
    info[1] = img.height;
    info[2] = 3;
    info[3] = 8;
    // Resolution defaults to 300 and the second value to the first; info[6] is taken from
    // resolution[0] only when an ICC profile is given, and negative values become 0.
    info[4] = resolution && resolution[1] > 0 ? resolution[1] : 300;
    info[5] = resolution && resolution[2] > 0 ? resolution[2] : info[4];
    info[6] = resolution && icc ? std::max(0, resolution[0]) : 0;
    const int32_t r = VMwritejpg(path, std::clamp(quality, 0, 100), info, static_cast<int32_t>(rowSamples),
                                 icc, exif, rgb.get());
    // On success returns the number of rows written.
    return r > 0 ? img.height : kResultNotWritten;
}

int32_t writeTiff(const char* path, LdrResult& img, const int32_t* resolution, const int32_t* exif, const uint8_t* icc,
                  int method, const int32_t* settings) {
    // The TIFF holds red, green, blue: swap the result in place.
    parallelFor(img.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < img.width; ++x) {
                const size_t k = static_cast<size_t>(y) * img.stride + 3 * x;
                if (img.bits == 16) {
                    uint16_t* p = reinterpret_cast<uint16_t*>(img.pixels.data());
                    std::swap(p[k], p[k + 2]);
                } else {
                    std::swap(img.pixels[k], img.pixels[k + 2]);
                }
            }
    });
    int32_t info[VM_INFO_SLOTS] = {};
    info[0] = img.width;
    info[1] = img.height;
    info[2] = 3;
    info[3] = img.bits;
    info[4] = resolution && resolution[1] > 0 ? resolution[1] : 300;
    info[6] = resolution && icc ? std::max(0, resolution[0]) : 0;
    int32_t noExif[VM_EXIF_SLOTS] = {};
    int32_t noSettings[16] = {};
    // Row size is passed in bytes. Missing EXIF or settings are replaced by zeros, and method
    // drops to 0 without settings.
    const int32_t r = buf2tif(img.pixels.data(), info, img.stride * (img.bits / 8), icc, exif ? exif : noExif,
                              settings ? method : 0, settings ? settings : noSettings, path);
    return r > 0 ? r : kResultNotWritten;
}

}  // namespace

int32_t writeResult(const char* path, LdrResult& image, int jpegQuality, const int32_t* resolution,
                    const int32_t* exif, const uint8_t* icc, int method, const int32_t* settings) {
    if (!path) return kResultNotWritten;
    const std::string ext = lowerExtension(path);
    // Extensions are compared in lower case; null paths and unknown extensions get distinct codes.
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return writeJpeg(path, image, jpegQuality, resolution, exif, icc);
    if (ext == "tif" || ext == "tiff") return writeTiff(path, image, resolution, exif, icc, method, settings);
    return kUnknownOutputType;
}

}  // namespace vm3

namespace {

// Any format other than 101 or 102 is read as 100.
int formatOf(int32_t hdrFormat) { return hdrFormat == 101 ? 101 : (hdrFormat == 102 ? 102 : 100); }

// A result its writer would refuse (vm::targetRefusal) is refused before the
// tone mapping, with the code and error number of a result not written; 0
// when it may be written.
int32_t refusedResult(const char* path) {
    const int refused = vm::targetRefusal(path);
    if (refused == 0) return 0;
    errno = refused;
    return vm3::kResultNotWritten;
}

}  // namespace

extern "C" {

int32_t tonemap(const char* hdrPath, int32_t hdrFormat, const int32_t* settings, int32_t bits, int32_t pano,
                int32_t jpegQuality, const int32_t* resolution, const int32_t* exif, const uint8_t* icc,
                const char* outPath) {
    // The output path is checked before reading, so a refused target costs no tone mapping.
    if (!hdrPath || !settings || !outPath) return -1;
    if (const int32_t refused = refusedResult(outPath)) return refused;
    return vm::guarded([&]() -> int32_t {
        vm3::SourceImage src;
        int32_t r = vm3::readSourceImage(hdrPath, formatOf(hdrFormat), src);
        if (r < 0) return r;
        vm3::LdrResult out;
        r = vm3::localDetail(src, vm3::localDetailJob(settings, pano), bits, out);
        if (r < 0) return r;
        // The source is released before writing to lower peak memory; method 1 tells the TIFF
        // writer which pipeline made the result.
        src = vm3::SourceImage();
        return vm3::writeResult(outPath, out, jpegQuality, resolution, exif, icc, 1, settings);
    });
}

int32_t tms(const char* hdrPath, int32_t hdrFormat, float contrast, float compression, float brightness, float white,
            float black, int32_t colorTemperature, int32_t saturation, int32_t bits, int32_t jpegQuality,
            const int32_t* resolution, const int32_t* exif, const int32_t* settings, const uint8_t* icc,
            const char* outPath) {
    if (!hdrPath || !outPath) return -1;
    if (const int32_t refused = refusedResult(outPath)) return refused;
    return vm::guarded([&]() -> int32_t {
        vm3::SourceImage src;
        int32_t r = vm3::readSourceImage(hdrPath, formatOf(hdrFormat), src);
        if (r < 0) return r;
        vm3::GlobalToneJob job;
        job.contrast = contrast;
        // Compression is rounded to a whole step, so 3.6 gives 4; NaN or infinite values give 0.
        job.compression = std::isfinite(compression) ? static_cast<int32_t>(std::lround(std::clamp(compression, -10.0f, 10.0f))) : 0;
        job.brightness = brightness;
        job.white = white;
        job.black = black;
        job.colorTemperature = colorTemperature;
        job.saturation = saturation;
        vm3::LdrResult out;
        r = vm3::globalTone(src, job, bits, out);
        if (r < 0) return r;
        src = vm3::SourceImage();
        // Settings may be null here; writeTiff then substitutes zeros.
        return vm3::writeResult(outPath, out, jpegQuality, resolution, exif, icc, 2, settings);
    });
}

}  // extern "C"
