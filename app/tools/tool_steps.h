#pragma once
// The Werkzeuge's work on camera-size images, beside the windows: the kernels
// run in bands of rows on the worker threads while the windows keep
// repainting. Meanwhile the busy cursor shows and clicks, keys and closing
// are refused, as they were while a step held the window's thread; only a
// modal message that opens meanwhile (another job's) takes them.
#include <cstdint>
#include <functional>
#include <vector>

namespace vm::tools {

// Runs band(firstRow, rows) over the rows 0 .. rows - 1, in bands that
// together cover each row once, on worker threads. Throws again what a band
// threw.
void runRowBands(int32_t rows, const std::function<void(int32_t firstRow, int32_t bandRows)>& band);

// Runs work on a worker thread, for a kernel that cannot be split. Work may
// take further steps (a buffer, bands of rows): they are part of this one.
void runBesideWindows(const std::function<void()>& work);

// A result of `bytes` that fill writes whole: the buffer is made and
// filled as one step beside the windows (fill may run bands of rows).
std::vector<uint8_t> filledResult(size_t bytes, const std::function<void(uint8_t* result)>& fill);

// Throws when a kernel answered with an error code (below 0).
void checkKernel(int32_t code);

}  // namespace vm::tools
