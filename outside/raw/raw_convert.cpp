// RAW conversion on LibRaw: 16-bit full size encoded with a 1/2.2 power, or
// an 8-bit display-encoded preview.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Velumetric25Lib2.h"
#include "colour_math.h"
#include "internal.h"
#include "raw_session.h"

namespace {

constexpr int kLargestPreviewSide = 16384;

// LibRaw's output_color for each colour-space code: sRGB, Adobe RGB,
// ProPhoto RGB, camera native.
constexpr int kOutputColour[4] = {1, 2, 4, 0};

bool greyPointSet(const int32_t* info) {
    for (int i = VM_RAW_GREY_RED; i <= VM_RAW_GREY_BLUE; ++i)
        if (info[i] < 1 || info[i] > 255) return false;
    return true;
}

// Multipliers (red, green, blue; green = 1) as the camera recorded them,
// or the daylight ones when the file has none.
void asShotMultipliers(const LibRaw& raw, double mul[3]) {
    const libraw_colordata_t& c = raw.imgdata.color;
    const float* m = c.cam_mul[0] > 0 && c.cam_mul[1] > 0 ? c.cam_mul : c.pre_mul;
    if (m[1] > 0) {
        mul[0] = m[0] / m[1];
        mul[1] = 1.0;
        mul[2] = m[2] / m[1];
    } else {
        mul[0] = mul[1] = mul[2] = 1.0;
    }
}

// Linear value of a byte of the preview, which LibRaw encodes with the
// BT.709 curve (power 0.45, toe slope 4.5).
double linearOf(int32_t byte) {
    const double v = byte / 255.0;
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
}

// LibRaw's linear sRGB to output-space matrices for the colour-space codes
// 0..2 (code 3, camera native, has no matrix).
constexpr double kSrgbToOutput[3][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0.715146, 0.284856, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.041166, 0.958839}},
    {{0.529317, 0.330092, 0.140588}, {0.098368, 0.873465, 0.028169}, {0.016879, 0.117663, 0.865457}}};

// The picked preview colour in white-balanced camera RGB: its linear output
// values taken back through the camera-to-output matrix.
bool pickedInCamera(const LibRaw& raw, int32_t colourSpace, const int32_t* info, double cam[3]) {
    const double out[3] = {linearOf(info[VM_RAW_GREY_RED]), linearOf(info[VM_RAW_GREY_GREEN]),
                           linearOf(info[VM_RAW_GREY_BLUE])};
    if (colourSpace == VM_RAW_CAMERA) {
        for (int i = 0; i < 3; ++i) cam[i] = out[i];
        return true;
    }
    double m[3][3], inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                m[i][j] += kSrgbToOutput[colourSpace][i][k] * raw.imgdata.color.rgb_cam[k][j];
        }
    if (!vm::invert3(m, inv)) return false;
    for (int i = 0; i < 3; ++i) {
        cam[i] = inv[i][0] * out[0] + inv[i][1] * out[1] + inv[i][2] * out[2];
        if (!(cam[i] > 0)) return false;
    }
    return true;
}

void setMultipliers(libraw_output_params_t& p, const double mul[3]) {
    p.user_mul[0] = float(mul[0]);
    p.user_mul[1] = float(mul[1]);
    p.user_mul[2] = float(mul[2]);
    p.user_mul[3] = float(mul[1]);
}

// Chooses the white balance: a grey point first, then the code.
void chooseWhiteBalance(LibRaw& raw, int32_t colourSpace, int32_t whiteBalance, const int32_t* info) {
    libraw_output_params_t& p = raw.imgdata.params;
    double mul[3], cam[3];
    if (greyPointSet(info) && pickedInCamera(raw, colourSpace, info, cam)) {
        if (info[VM_RAW_MUL_RED] > 0 && info[VM_RAW_MUL_BLUE] > 0) {
            mul[0] = info[VM_RAW_MUL_RED] / 10000.0;
            mul[1] = 1.0;
            mul[2] = info[VM_RAW_MUL_BLUE] / 10000.0;
        } else {
            asShotMultipliers(raw, mul);
        }
        mul[0] *= cam[1] / cam[0];
        mul[2] *= cam[1] / cam[2];
        setMultipliers(p, mul);
    } else if (whiteBalance == VM_RAW_WB_AUTO) {
        p.use_auto_wb = 1;
    } else if (whiteBalance > 0 && vm::kelvinMultipliers(raw, whiteBalance, mul)) {
        setMultipliers(p, mul);
    } else {
        p.use_camera_wb = 1;
    }
}

int32_t ratio(float a, float b) {
    if (!(a > 0) || !(b > 0)) return 0;
    return int32_t(std::min(std::lround(double(a) / b * 10000.0), 2147483647L));
}

}  // namespace

extern "C" int32_t raw_convert(const char* path, int32_t mode, int32_t colourSpace, int32_t whiteBalance,
                               int32_t* info, void* out) {
    if (!path || !info || !out) return VM_ERR_FORMAT;
    if ((mode != VM_RAW_FULL_SIZE && mode != VM_RAW_PREVIEW) || colourSpace < VM_RAW_SRGB ||
        colourSpace > VM_RAW_CAMERA)
        return VM_ERR_FORMAT;
    if (mode == VM_RAW_FULL_SIZE && (info[VM_INFO_WIDTH] <= 0 || info[VM_INFO_HEIGHT] <= 0))
        return VM_ERR_FORMAT;
    const int32_t previewW = info[VM_RAW_PREVIEW_WIDTH], previewH = info[VM_RAW_PREVIEW_HEIGHT];
    if (mode == VM_RAW_PREVIEW &&
        (previewW <= 0 || previewH <= 0 || previewW > kLargestPreviewSide || previewH > kLargestPreviewSide))
        return VM_ERR_FORMAT;

    return vm::guarded([&]() -> int32_t {
        int32_t failure = 0;
        std::unique_ptr<vm::RawFile> file = vm::openRaw(path, &failure);
        if (!file) return failure;
        LibRaw& raw = file->raw;
        libraw_output_params_t& p = raw.imgdata.params;
        p.output_color = kOutputColour[colourSpace];
        if (mode == VM_RAW_FULL_SIZE) {
            p.output_bps = 16;
            // A pure 1/2.2 power, which the merge's standard response undoes
            // exactly; no brightening, so exposures keep their ratios.
            p.gamm[0] = 1.0 / 2.2;
            p.gamm[1] = 0.0;
            p.no_auto_bright = 1;
        } else {
            p.output_bps = 8;
            p.half_size = 1;
        }
        chooseWhiteBalance(raw, colourSpace, whiteBalance, info);
        if (!vm::unpackRaw(*file) || raw.dcraw_process() != LIBRAW_SUCCESS) return VM_ERR_FORMAT;
        int w = 0, h = 0, colours = 0, bps = 0;
        raw.get_mem_image_format(&w, &h, &colours, &bps);
        if (colours != 3 || w <= 0 || h <= 0) return VM_ERR_FORMAT;

        if (mode == VM_RAW_FULL_SIZE) {
            if (w != info[VM_INFO_WIDTH] || h != info[VM_INFO_HEIGHT] || bps != 16) return VM_ERR_FORMAT;
            return raw.copy_mem_image(out, w * 6, 0) == LIBRAW_SUCCESS ? VM_OK : VM_ERR_FORMAT;
        }
        std::vector<uint8_t> image(size_t(w) * size_t(h) * 3);
        if (bps != 8 || raw.copy_mem_image(image.data(), w * 3, 1) != LIBRAW_SUCCESS) return VM_ERR_FORMAT;
        const int64_t stride = 4 * ((int64_t(previewW) * 3 + 3) / 4);
        const int32_t r =
            vm::resizeLdr(w, h, int64_t(w) * 3, previewW, previewH, stride, 3, 8, image.data(), out);
        if (r < 0) return r;
        const float* used = raw.imgdata.color.pre_mul;
        info[VM_RAW_MUL_RED] = ratio(used[0], used[1]);
        info[VM_RAW_MUL_BLUE] = ratio(used[2], used[1]);
        return VM_OK;
    });
}
