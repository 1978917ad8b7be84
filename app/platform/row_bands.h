#pragma once
// A kernel with a row-range entry run over a whole image in bands of rows on
// the worker threads: the bands together cover each row once, so the bytes
// are those of one call of the kernel, for any number of threads.
#include <cstdint>
#include <functional>

namespace vm::platform {

// Runs band(firstRow, bandRows) over the rows 0 .. rows - 1 on the worker
// threads, this one among them, and returns when every band has run. Call it
// from work that already runs beside the windows (runBesideUi), or where the
// caller may wait. Throws again what a band threw; after a throw no further
// band starts.
void forRowBands(int32_t rows, const std::function<void(int32_t firstRow, int32_t bandRows)>& band);

}  // namespace vm::platform
