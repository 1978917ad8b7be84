// velumetric_tonemap: tone-maps one HDR file (Radiance, OpenEXR) or 16-bit
// TIFF into a TIFF or JPEG result with Local Detail or Global Tone, with the
// source's EXIF data and colour profile (sRGB when it has none).
//
//   velumetric_tonemap "source" "result" luminosity smoothing microcontrast
//       microsmoothing saturation white black gamma strength temperature
//       highlight-saturation shadow-saturation highlight-smoothing
//       shadow-smoothing shadow-clipping bits panorama method
//
// Global Tone (method 2) reads brightness, contrast and compression from the
// luminosity, saturation and strength fields. Result codes: above 0 success;
// -1 source unreadable, -2 TIFF source not 16 bits, -3 inconsistent values,
// -4 memory, -5 the result names the source, -6 result not written, -7 result type not TIFF or JPEG,
// -8 result write-protected, -9 bad command line. A result not written is
// told by an "error N" line (the writer's error number) before the result;
// one that cannot be written (no regular file, a read-only disk) is refused
// so before any work.
#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "file_tonemap.h"
#include "program_result.h"
#include "vm_worker_threads.h"
#include "vmtf.h"

namespace {

constexpr int32_t kBadCommandLine = -9;
constexpr int kFields = 20;

int formatOf(const std::string& path) {
    std::string ext = path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.') + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "hdr" || ext == "pic") return 100;
    if (ext == "exr") return 101;
    if (ext == "tif" || ext == "tiff") return 102;
    return 0;
}

// The source's camera data: a Radiance file's header lines or a TIFF file's
// EXIF data (OpenEXR files carry none); all zero when it has none.
void readSourceExif(const std::string& source, int format, int32_t* exif) {
    if (format == 100)
        extract_rgbe_exif(source.c_str(), exif);
    else if (format == 102 && getmeta(source.c_str(), exif) < 0)
        std::fill_n(exif, VM_EXIF_SLOTS, 0);
}

// The result's colour profile: the one a TIFF source embeds, otherwise sRGB,
// the installation's standard profile or, when that cannot be found, Little
// CMS's own.
std::vector<uint8_t> resultProfile(const std::string& source, int format) {
    std::vector<uint8_t> icc;
    if (format == 102) {
        int32_t info[VM_INFO_SLOTS] = {};
        if (infotif(source.c_str(), 0, info) >= 0 && info[VM_INFO_ICC_LENGTH] > 0) {
            icc.resize(static_cast<size_t>(info[VM_INFO_ICC_LENGTH]));
            const int32_t n = tif_profile(source.c_str(), 0, icc.data(), static_cast<int32_t>(icc.size()));
            if (n > 0) {
                icc.resize(static_cast<size_t>(n));
                return icc;
            }
        }
    }
    const int32_t size = extract_profile(0, nullptr, 0);
    if (size > 0) {
        icc.assign(static_cast<size_t>(size), 0);
        if (extract_profile(0, icc.data(), size) == size) return icc;
    }
    icc.clear();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number length = 0;
    if (srgb && cmsSaveProfileToMem(srgb, nullptr, &length) && length > 0) {
        icc.resize(length);
        if (!cmsSaveProfileToMem(srgb, icc.data(), &length)) icc.clear();
    }
    if (srgb) cmsCloseProfile(srgb);
    // Little CMS stamps the current time into the header (bytes 24..35); a
    // fixed date (2000-01-01) keeps the same run giving the same file.
    constexpr uint8_t kFixedDate[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    if (icc.size() >= 36) std::copy(kFixedDate, kFixedDate + 12, icc.begin() + 24);
    return icc;
}

int32_t run(int argc, char** argv) {
    if (argc != kFields + 1) {
        std::fprintf(stderr, "velumetric_tonemap: expected %d arguments, got %d\n", kFields, argc - 1);
        return kBadCommandLine;
    }
    const std::string source = vmprog::unquoted(argv[1]), result = vmprog::unquoted(argv[2]);
    double v[kFields + 1] = {};
    for (int i = 3; i <= kFields; ++i) {
        if (!vmprog::number(argv[i], v[i]) || !std::isfinite(v[i])) {
            std::fprintf(stderr, "velumetric_tonemap: field %d is not a number: %s\n", i + 1, argv[i]);
            return kBadCommandLine;
        }
    }
    // v[i] is command-line field i + 1 (field 1 is the program).
    auto integer = [&](int field, int lo, int hi) { return std::clamp(static_cast<int>(std::lround(v[field - 1])), lo, hi); };
    auto single = [&](int field) { return static_cast<float>(v[field - 1]); };
    const int bits = integer(19, 0, 64), pano = integer(20, 0, 1), method = integer(21, 0, 9);
    if ((bits != 8 && bits != 16) || (method != 1 && method != 2)) {
        std::fprintf(stderr, "velumetric_tonemap: bits must be 8 or 16 and the method 1 or 2\n");
        return kBadCommandLine;
    }
    const int format = formatOf(source);
    if (format == 0) {
        std::fprintf(stderr, "velumetric_tonemap: not an HDR or TIFF file: %s\n", source.c_str());
        return -1;
    }
    if (vmprog::sameFile(source, result)) {
        std::fprintf(stderr, "velumetric_tonemap: the result would overwrite the source %s\n", source.c_str());
        return vmprog::kResultIsSource;
    }
    if (const int32_t refused = vmprog::refusedResult("velumetric_tonemap", result)) return refused;
    // Progress on standard output, one flushed line a step, for a window that shows it live.
    auto step = [](const char* what, const std::string& detail) {
        std::printf("%s%s\n", what, detail.c_str());
        std::fflush(stdout);
    };
    step("Lese ", source);
    vm3::SourceImage src;
    int32_t r = vm3::readSourceImage(source.c_str(), format, src);
    if (r < 0) {
        std::fprintf(stderr, "velumetric_tonemap: cannot use %s (%d)\n", source.c_str(), r);
        return r;
    }
    int32_t exif[VM_EXIF_SLOTS] = {};
    readSourceExif(source, format, exif);
    const std::vector<uint8_t> icc = resultProfile(source, format);

    step(method == 1 ? "Wende Local Detail an" : "Wende Global Tone an", "");
    int32_t settings[16] = {};
    vm3::LdrResult out;
    auto clip = [&](int field) { return std::clamp(static_cast<int>(std::lround(single(field) * 100.0)), 0, 100000); };
    if (method == 1) {
        settings[0] = integer(4, -10, 10);
        settings[5] = 2 - integer(5, -2, 2);
        settings[6] = integer(6, -10, 10);
        settings[7] = vm3::microSmoothingPosition(single(7));
        settings[2] = integer(8, 0, 100);
        settings[3] = clip(9);
        settings[4] = clip(10);
        settings[8] = vm3::gammaPosition(single(11));
        settings[1] = integer(12, 1, 100);
        settings[12] = integer(13, -10, 10);
        settings[13] = integer(14, -10, 10);
        settings[14] = integer(15, -10, 10);
        settings[9] = integer(16, 0, 100);
        settings[10] = integer(17, 0, 100);
        settings[11] = integer(18, 0, 100);
        vm3::LocalDetailJob job = vm3::localDetailJob(settings, pano);
        job.microSmoothing = std::clamp(single(7), 0.0f, 3.0f);  // the factor as given
        r = vm3::localDetail(src, job, bits, out);
    } else {
        vm3::GlobalToneJob job;
        job.brightness = static_cast<float>(integer(4, -10, 10));
        const int contrast = integer(8, -10, 10);
        job.contrast = 1.0f - (contrast + 10) / 20.0f;
        job.white = std::clamp(single(9), 0.0f, 1000.0f);
        job.black = std::clamp(single(10), 0.0f, 1000.0f);
        job.compression = integer(12, -10, 10);
        job.colorTemperature = integer(13, -10, 10);
        job.saturation = integer(14, -10, 10);
        settings[0] = static_cast<int32_t>(job.brightness);
        settings[1] = job.compression;
        settings[2] = contrast;
        settings[3] = clip(9);
        settings[4] = clip(10);
        settings[12] = job.colorTemperature;
        settings[13] = job.saturation;
        r = vm3::globalTone(src, job, bits, out);
    }
    if (r < 0) return r;
    src = vm3::SourceImage();
    step("Schreibe ", result);
    const int32_t resolution[4] = {static_cast<int32_t>(icc.size()), 300, 300, 0};
    errno = 0;
    r = vm3::writeResult(result.c_str(), out, 100, resolution, exif, icc.empty() ? nullptr : icc.data(),
                         method, settings);
    if (r < 0) {
        const int error = errno;
        std::fprintf(stderr, "velumetric_tonemap: result not written: %s (%d)\n", result.c_str(), r);
        vmprog::reportWriteError(error);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Stopped (the application ending, a log-out, Ctrl+C), the program leaves
    // no unfinished result file behind.
    vm::removeTemporariesOnTerminationSignals();
    return vmprog::runProgram([&] {
        // The engine's threads, as many as the system lets the program
        // start, before any buffer takes the address space their stacks need.
        vm::reserveWorkerThreads(vm3::threadCount() - 1);
        return run(argc, argv);
    });
}
