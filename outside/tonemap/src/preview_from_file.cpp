/*
 * Streams a Radiance file scanline by scanline and box-averages it into a width x height preview
 * of planar RGBE rows, holding only one source row at a time. Returns height, -1 for bad
 * arguments, the reader's negative code when opening fails, or -3 for an oversized preview or an
 * unreadable row.
 */
#include <cstring>

#include "Velumetric25Lib3.h"
#include "engine_internal.h"
#include "hdr_files.h"
#include "radiance_scanlines.h"
#include "rgbe_pixel.h"

extern "C" int32_t qv_from_file(int32_t width, int32_t height, const char* path, uint8_t* rgbe) {
    if (width <= 0 || height <= 0 || !rgbe) return -1;
    return vm::guarded([&]() -> int32_t {
        vm::RadianceScanlines reader;
        const int32_t opened = reader.open(path);
        if (opened < 0) return opened;
        const int w = reader.width(), h = reader.height();
        if (width > w || height > h) return -3;
        // Source rows [ys[i], ys[i + 1]) and columns make preview pixel i.
        const std::vector<int> xs = vm3::boxSpans(w, width), ys = vm3::boxSpans(h, height);
        // Maps each source column to its preview column once, so the inner loop needs no division.
        std::vector<int> column(w);
        for (int i = 0; i < width; ++i)
            for (int x = xs[i]; x < xs[i + 1]; ++x) column[x] = i;
        std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
        std::vector<double> acc(static_cast<size_t>(width) * 3);
        const float* scale = vm::rgbeScale().t;
        int y = 0;
        for (int py = 0; py < height; ++py) {
            std::fill(acc.begin(), acc.end(), 0.0);
            // y carries on from the previous preview row: the file is read strictly in order, each
            // source row once.
            for (; y < ys[py + 1]; ++y) {
                if (reader.readRow(row.data()) < 0) return -3;
                for (int x = 0; x < w; ++x) {
                    // Rows come back as four planes of w bytes (red, green, blue, exponent); the
                    // exponent byte picks the linear factor from the table.
                    const float s = scale[row[3 * w + x]];
                    double* a = &acc[3 * static_cast<size_t>(column[x])];
                    a[0] += row[x] * s;
                    a[1] += row[w + x] * s;
                    a[2] += row[2 * w + x] * s;
                }
            }
            uint8_t* out = rgbe + static_cast<int64_t>(py) * width * 4;
            const int rows = ys[py + 1] - ys[py];
            for (int px = 0; px < width; ++px) {
                const double n = static_cast<double>(rows) * (xs[px + 1] - xs[px]);
                const vm::RgbePixel p = vm::encodeRgbe(acc[3 * px] / n, acc[3 * px + 1] / n, acc[3 * px + 2] / n);
                vm::storeRgbe(out, width, px, p);
            }
        }
        return height;
    });
}
