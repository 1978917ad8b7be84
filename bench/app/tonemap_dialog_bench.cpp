// The tone-mapping dialog's own costs on a real HDR photograph (the
// MtTamWest sample of tests/data/hdr, scaled up): one preview update as a
// slider change does it (engine preview stages, colour transform of the
// image's Adobe RGB profile into the display's, picture build) on a
// 1024 x 683 preview, and OK's full-size run on a 6000 x 4000 image.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <cmath>
#include <string>

#include "frame/color_management.h"
#include "hdr_files.h"
#include "tonemap/tone_runs.h"
#include "tonemap_fixtures.h"

namespace {

using namespace vm::tonemap;

// The photograph as linear floats, resampled bilinearly to w x h.
vm3test::FloatImage photograph(int w, int h) {
    vm3::SourceImage src;
    const std::string path = std::string(VM_TEST_DATA_DIR) + "/hdr/MtTamWest_256.exr";
    if (vm3::readSourceImage(path.c_str(), 101, src) < 0 || src.docType != 0) return {};
    const int sw = src.width, sh = src.height;
    auto channel = [&](int x, int y, int c) {
        const uint8_t* row = &src.pixels[size_t(y) * sw * 4];
        const int e = row[3 * sw + x];
        return e == 0 ? 0.0f : std::ldexp(float(row[c * sw + x]), e - 136);
    };
    vm3test::FloatImage out(w, h);
    for (int y = 0; y < h; ++y) {
        const float fy = std::min(float(sh - 1), std::max(0.0f, (y + 0.5f) * sh / h - 0.5f));
        const int y0 = int(fy), y1 = std::min(sh - 1, y0 + 1);
        for (int x = 0; x < w; ++x) {
            const float fx = std::min(float(sw - 1), std::max(0.0f, (x + 0.5f) * sw / w - 0.5f));
            const int x0 = int(fx), x1 = std::min(sw - 1, x0 + 1);
            const float ax = fx - x0, ay = fy - y0;
            for (int c = 0; c < 3; ++c) {
                const float top = channel(x0, y0, c) * (1 - ax) + channel(x1, y0, c) * ax;
                const float bottom = channel(x0, y1, c) * (1 - ax) + channel(x1, y1, c) * ax;
                out.at(x, y)[c] = top * (1 - ay) + bottom * ay;
            }
        }
    }
    return out;
}

QByteArray adobeProfile() {
    QFile f(QStringLiteral(VM_PROFILE_DIR "/AdobeRGB1998.icc"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ToneJob defaultJob(int32_t method, int32_t bits) {
    ToneJob job;
    job.method = method;
    job.controls = defaultControls(method, kRgbeSource, ToneControls());
    job.snapshot = snapshotFromControls(method, job.controls);
    job.bits = bits;
    return job;
}

void BM_DialogPreviewUpdate(benchmark::State& state) {
    const int32_t method = int32_t(state.range(0));
    static const std::vector<uint8_t> rgbe = vm3test::toRgbe(photograph(1024, 683));
    const QByteArray icc = adobeProfile();
    const ToneSource preview{kRgbeSource, 1024, 683, 3, rgbe.data(), int64_t(rgbe.size())};
    const ToneTables tables = makeToneTables(kRgbeSource, 0);
    const ToneJob job = defaultJob(method, 8);
    LogMean mean;
    // Third argument 1: a control of the final stage moves (strength), so the
    // base layer of the previous update is reused; 0: every stage runs.
    const bool reuse = state.range(2) != 0;
    PreviewBase kept;
    for (auto _ : state) {
        PreviewImage image;
        if (!renderPreview(preview, tables, job, mean, image, reuse ? &kept : nullptr).ok())
            state.SkipWithError("preview failed");
        if (state.range(1))
            modColorManagement::ApplyMonitorProfile(reinterpret_cast<const uint8_t*>(icc.constData()),
                                                    int32_t(icc.size()), image.bytes.data(), image.width,
                                                    image.height, image.stride);
        QImage picture = previewPicture(image);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
// Second argument: 1 with the colour transform, 0 without (its share of the update).
BENCHMARK(BM_DialogPreviewUpdate)
    ->Args({kLocalDetail, 1, 0})
    ->Args({kLocalDetail, 0, 0})
    ->Args({kLocalDetail, 1, 1})
    ->Args({kGlobalTone, 1, 0})
    ->Args({kGlobalTone, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DialogFullSizeRun(benchmark::State& state) {
    static const std::vector<uint8_t> rgbe = vm3test::toRgbe(photograph(6000, 4000));
    const ToneSource src{kRgbeSource, 6000, 4000, 3, rgbe.data(), int64_t(rgbe.size())};
    const ToneTables tables = makeToneTables(kRgbeSource, 0);
    const ToneJob job = defaultJob(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        LogMean mean;
        std::vector<uint8_t> result;
        if (!runFullSize(src, tables, job, mean, result).ok()) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_DialogFullSizeRun)
    ->Args({kLocalDetail, 8})
    ->Args({kLocalDetail, 16})
    ->Args({kGlobalTone, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
