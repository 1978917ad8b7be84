// sample_bracket: the sample bracket of the project and its use without a
// display.
//
//   sample_bracket generate "source.exr" "folder"
//       renders a real HDR photograph as three JPEG exposures two EV apart
//       (times 1/400, 1/100 and 1/25 s at f/8, ISO 100, in the EXIF data)
//       through a camera-like response, at most 1024 pixels wide. Run once;
//       the bracket is kept under data/sample/bracket/.
//   sample_bracket tiffs "folder" "image1.jpg" "image2.jpg" ...
//       writes each JPEG as an uncompressed TIFF with its EXIF data, the
//       sources the merge program reads.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "vmexr.h"

namespace {

constexpr int kMaxWidth = 1024;

struct Exposure {
    const char* suffix;
    int timeDenominator;
};
constexpr Exposure kExposures[] = {{"minus2", 400}, {"0", 100}, {"plus2", 25}};

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A camera's response: linear through the mid-tones, a soft shoulder that
// rolls off into white, then the sRGB encoding.
uint8_t cameraValue(double exposed) {
    const double knee = 0.75;
    double v =
        exposed <= knee ? exposed : knee + (1.0 - knee) * (1.0 - std::exp(-(exposed - knee) / (1.0 - knee)));
    v = std::clamp(v, 0.0, 1.0);
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(255.0 * encoded));
}

int generate(const std::string& source, const std::string& folder) {
    int32_t info[VM_INFO_SLOTS] = {};
    if (vmexr_dim(source.c_str(), info) < 0)
        return std::fprintf(stderr, "cannot read %s\n", source.c_str()), 1;
    const int w = info[0], h = info[1];
    std::vector<uint8_t> full(size_t(w) * h * 4);
    float stats[3] = {};
    if (vmexr_read(source.c_str(), stats, full.data(), w, h) < 0) return 1;
    const int ow = std::min(w, kMaxWidth), oh = std::max(1, int(std::lround(double(h) * ow / w)));
    std::vector<uint8_t> rgbe(size_t(ow) * oh * 4);
    if (downsample(w, h, 0, ow, oh, 0, 3, 32, full.data(), rgbe.data()) < 0) return 1;

    // Radiance per channel, and the middle exposure set so that the median
    // luminance lands on middle grey.
    std::vector<float> radiance(size_t(ow) * oh * 3);
    std::vector<float> luminance(size_t(ow) * oh);
    for (int y = 0; y < oh; ++y) {
        const uint8_t* row = rgbe.data() + size_t(y) * ow * 4;
        for (int x = 0; x < ow; ++x) {
            const int e = row[3 * ow + x];
            const double scale = e == 0 ? 0.0 : std::ldexp(1.0, e - VM_RGBE_EXPONENT_BIAS);
            float* px = &radiance[(size_t(y) * ow + x) * 3];
            for (int c = 0; c < 3; ++c) px[c] = float(row[c * ow + x] * scale);
            luminance[size_t(y) * ow + x] = 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
        }
    }
    std::nth_element(luminance.begin(), luminance.begin() + std::ptrdiff_t(luminance.size() / 2),
                     luminance.end());
    const double median = std::max(1e-6f, luminance[luminance.size() / 2]);
    const double middleTime = 1.0 / 100.0;
    const double gain = 0.18 / (median * middleTime);

    std::vector<uint8_t> pixels(size_t(ow) * oh * 3);
    const std::string base = baseName(source);
    for (const Exposure& e : kExposures) {
        const double t = 1.0 / e.timeDenominator;
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = cameraValue(radiance[i] * gain * t);
        int32_t out[VM_INFO_SLOTS] = {ow, oh, 3, 8, 72, 72, 0};
        int32_t exif[VM_EXIF_SLOTS] = {};
        exif[VM_EXIF_EXPTIME_NUM] = 1;
        exif[VM_EXIF_EXPTIME_DEN] = e.timeDenominator;
        exif[VM_EXIF_FNUMBER_NUM] = 8;
        exif[VM_EXIF_FNUMBER_DEN] = 1;
        exif[VM_EXIF_ISO] = 100;
        const std::string path = folder + "/" + base + "_" + e.suffix + ".jpg";
        if (VMwritejpg(path.c_str(), 85, out, ow * 3, nullptr, exif, pixels.data()) != 1)
            return std::fprintf(stderr, "cannot write %s\n", path.c_str()), 1;
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

int tiffs(const std::string& folder, int count, char** jpegs) {
    for (int k = 0; k < count; ++k) {
        const std::string source = jpegs[k];
        int32_t info[VM_INFO_SLOTS] = {};
        if (infojpg(source.c_str(), info) < 0)
            return std::fprintf(stderr, "cannot read %s\n", source.c_str()), 1;
        const int w = info[0], h = info[1], spp = info[2];
        std::vector<uint8_t> pixels(size_t(w) * h * spp);
        int32_t exif[VM_EXIF_SLOTS] = {};
        if (VMreadjpgflat(source.c_str(), pixels.data(), w, h, spp) < 0 || getmeta(source.c_str(), exif) < 0)
            return std::fprintf(stderr, "cannot read %s\n", source.c_str()), 1;
        const int32_t out[VM_INFO_SLOTS] = {w, h, spp, 8, info[4], info[5], 0};
        const std::string path = folder + "/" + baseName(source) + ".tif";
        if (buf2tif(pixels.data(), out, w * spp, nullptr, exif, 0, nullptr, path.c_str()) < 0)
            return std::fprintf(stderr, "cannot write %s\n", path.c_str()), 1;
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return generate(argv[2], argv[3]);
    if (mode == "tiffs" && argc >= 4) return tiffs(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr,
                 "usage: sample_bracket generate source.exr folder\n"
                 "       sample_bracket tiffs folder image1.jpg image2.jpg ...\n");
    return 2;
}
