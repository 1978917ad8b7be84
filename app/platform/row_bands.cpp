#include "row_bands.h"

#include <algorithm>
#include <atomic>

#include "background_jobs.h"

namespace vm::platform {

namespace {

// Enough bands for the threads to even out, few enough that a kernel's
// per-call setup (tables, the rows a band reads beyond its own) stays small.
constexpr int32_t kBandsPerWorker = 4;
constexpr int32_t kFewestBandRows = 16;

}  // namespace

void forRowBands(int32_t rows, const std::function<void(int32_t firstRow, int32_t bandRows)>& band) {
    if (rows <= 0) return;
    const int32_t wanted = kMostWorkerThreads * kBandsPerWorker;
    const int32_t bandRows = std::max(kFewestBandRows, (rows + wanted - 1) / wanted);
    const int32_t bands = (rows + bandRows - 1) / bandRows;
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    onWorkerThreads(bands, [&](int32_t, int32_t) {
        try {
            for (;;) {
                if (failed.load()) return;
                const int32_t b = next.fetch_add(1);
                if (b >= bands) return;
                const int32_t first = b * bandRows;
                band(first, std::min(bandRows, rows - first));
            }
        } catch (...) {
            failed = true;  // the other threads start no further band
            throw;
        }
    });
}

}  // namespace vm::platform
