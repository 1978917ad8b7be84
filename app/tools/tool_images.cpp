/*
 * Runs the library's image kernels so that each full-size result is allocated and filled in bands
 * of rows on worker threads. filledResult sizes the buffer, and runRowBands splits the rows; each
 * band calls a kernel variant that takes its first row and row count. LDR sizes are bytes per
 * sample times stride times rows, so strides are counted in samples; RGBE sizes are four bytes per
 * pixel. Results come back as new buffers; only adjustLdr works in place. Kernel error codes go
 * through checkKernel, while the rotations compare the kernel's answer with the expected count.
 */
#include "tool_images.h"

#include <stdexcept>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "frame/helpers.h"
#include "tool_steps.h"

namespace vm::tools {

namespace {

size_t ldrBytes(int32_t bits, int32_t stride, int32_t rows) {
    // bits / 8 is 1 or 2 bytes per sample. Example: 8-bit, stride 18000, 4000 rows gives
    // 72,000,000 bytes.
    return size_t(bits / 8) * size_t(stride) * size_t(rows);
}

// An RgbeImage row: four planes of `width` bytes.
size_t hdrBytes(int32_t width, int32_t rows) {
    return size_t(width) * size_t(rows) * 4;
}

}  // namespace

std::vector<uint8_t> sharpenedLdr(float amount, const LdrLayout& image, const std::vector<uint8_t>& pixels) {
    // Returns a copy of the input, so callers always get a separate buffer.
    if (image.bits == 8 && image.spp == 1) return pixels;  // the library leaves grey pictures alone
    // Each band call gets the whole source, the full height and its own first row and count, and
    // writes only into the shared result.
    return filledResult(ldrBytes(image.bits, image.stride, image.height), [&](uint8_t* result) {
        runRowBands(image.height, [&](int32_t first, int32_t rows) {
            if (image.bits == 8)
                sharpen_rows(amount, image.width, image.height, image.stride, image.spp, first, rows,
                             pixels.data(), result);
            else
                sharp16_rows(amount, image.width, image.height, image.stride, image.spp, first, rows,
                             reinterpret_cast<const uint16_t*>(pixels.data()),
                             reinterpret_cast<uint16_t*>(result));
        });
    });
}

void adjustLdr(float contrast, int32_t brightness, const LdrLayout& image, uint8_t* pixels) {
    // Each sample on its own: a band is the image of its rows.
    runRowBands(image.height, [&](int32_t first, int32_t rows) {
        // Each call gets its band's row count as the height and a pointer moved past the earlier
        // rows. Example: 16-bit, stride 18000, first row 1000 gives an offset of 36,000,000 bytes.
        lumcontr(contrast, brightness, image.bits, image.width, rows, image.stride, image.spp,
                 pixels + ldrBytes(image.bits, image.stride, first));
    });
}

std::vector<uint8_t> compressedLdr(int32_t shadows, const LdrLayout& image, const uint8_t* pixels) {
    // The output is 8-bit with the same stride in samples, so it takes half the bytes of the
    // 16-bit source.
    return filledResult(ldrBytes(8, image.stride, image.height), [&](uint8_t* result) {
        runRowBands(image.height, [&](int32_t first, int32_t rows) {
            checkKernel(comp16_rows(shadows, image.width, image.height, image.stride, image.spp, first, rows,
                                    reinterpret_cast<const uint16_t*>(pixels), result));
        });
    });
}

std::vector<uint8_t> rotatedLdr(int32_t angle, const LdrLayout& image, const std::vector<uint8_t>& pixels) {
    // Rows of the turned image are as long as the source is high, so the new stride comes from spp
    // and height, and the result has image.width rows.
    const int32_t newStride = Module2::PaddedStride(image.spp, image.height);
    const size_t pixelBytes = size_t(image.bits / 8) * size_t(image.spp);
    return filledResult(ldrBytes(image.bits, newStride, image.width), [&](uint8_t* result) {
        // The output rows first .. first + rows - 1 are a strip of source
        // columns, turned on its own.
        runRowBands(image.width, [&](int32_t first, int32_t rows) {
            // For 90 degrees, output row r comes from source column r. For 270 the order is
            // reversed. Example: width 6000, first 0, 500 rows at 270 reads source columns 5500 to
            // 5999.
            const int32_t column = angle == 90 ? first : image.width - first - rows;
            // The kernel answers with the strip width it turned; any other answer is taken as an
            // angle it does not accept.
            if (rot_ldr(angle, image.bits, rows, image.height, image.stride, image.spp, newStride,
                        pixels.data() + size_t(column) * pixelBytes,
                        result + ldrBytes(image.bits, newStride, first)) != rows)
                throw std::invalid_argument("no quarter turn");
        });
    });
}

std::vector<uint8_t> rotatedHdr(int32_t angle, int32_t width, int32_t height,
                                const std::vector<uint8_t>& pixels) {
    return filledResult(hdrBytes(width, height), [&](uint8_t* result) {
        // One unsplit call inside filledResult's worker step; it answers with the width, as in the
        // LDR case.
        if (rot_hdr(angle, width, height, pixels.data(), result) != width)
            throw std::invalid_argument("no quarter turn");
    });
}

std::vector<uint8_t> resizedLdr(const LdrLayout& image, int32_t newWidth, int32_t newHeight,
                                int32_t newStride, const std::vector<uint8_t>& pixels) {
    // Bands split the output rows; each call still gets the whole source and both sizes.
    return filledResult(ldrBytes(image.bits, newStride, newHeight), [&](uint8_t* result) {
        runRowBands(newHeight, [&](int32_t first, int32_t rows) {
            checkKernel(downsample_rows(image.width, image.height, image.stride, newWidth, newHeight,
                                        newStride, image.spp, image.bits, first, rows, pixels.data(),
                                        result));
        });
    });
}

std::vector<uint8_t> resizedHdr(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight,
                                const std::vector<uint8_t>& pixels) {
    return filledResult(hdrBytes(newWidth, newHeight), [&](uint8_t* result) {
        runRowBands(newHeight, [&](int32_t first, int32_t rows) {
            // The RGBE image goes through the same kernel, with both strides 0, three samples and
            // 32 bits instead of an LdrLayout.
            checkKernel(downsample_rows(width, height, 0, newWidth, newHeight, 0, 3, 32, first, rows,
                                        pixels.data(), result));
        });
    });
}

std::vector<uint8_t> unwrappedLdr(int32_t interpolation, const LdrLayout& image, int32_t newStride,
                                  const std::vector<uint8_t>& pixels) {
    // The panorama keeps the source height. Its doubled width is carried only by newStride, which
    // must be large enough for 2W pixels.
    return filledResult(ldrBytes(image.bits, newStride, image.height), [&](uint8_t* result) {
        runRowBands(image.height, [&](int32_t first, int32_t rows) {
            remap_ldr_rows(interpolation, image.bits, image.width, image.height, image.stride, newStride,
                           image.spp, first, rows, pixels.data(), result);
        });
    });
}

std::vector<uint8_t> unwrappedHdr(int32_t interpolation, int32_t width, int32_t height,
                                  const std::vector<uint8_t>& pixels) {
    return filledResult(hdrBytes(2 * width, height), [&](uint8_t* result) {
        runRowBands(height, [&](int32_t first, int32_t rows) {
            remap_hdr_rows(interpolation, width, height, first, rows, pixels.data(), result);
        });
    });
}

}  // namespace vm::tools
