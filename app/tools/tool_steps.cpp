/*
 * Runs tool work on worker threads while the windows keep repainting. runBesideWindows opens one
 * step, holding the busy cursor and input refusal, unless a job is already running, in which case
 * the work joins it. runRowBands and filledResult both go through runBesideWindows, so nested
 * calls stay part of the outer step. checkKernel turns kernel error codes into exceptions.
 */
#include "tool_steps.h"

#include <new>
#include <stdexcept>

#include "frame/large_buffers.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/input_refusal.h"
#include "platform/row_bands.h"

namespace vm::tools {

namespace {

// The busy cursor and the refused input for one step.
struct StepInProgress {
    vm::platform::BusyCursor busy;
    vm::platform::InputRefusal refusal;
};

}  // namespace

void runRowBands(int32_t rows, const std::function<void(int32_t firstRow, int32_t bandRows)>& band) {
    // Zero or negative row counts do nothing and open no step.
    if (rows <= 0) return;
    runBesideWindows([&] { vm::platform::forRowBands(rows, band); });
}

void runBesideWindows(const std::function<void()>& work) {
    // Inside a step already: part of it.
    if (vm::platform::insideJob()) {
        work();
        return;
    }
    // The step lives until runBesideUi returns, so the cursor and the input refusal cover the
    // whole job, and they are released on the way out even if work throws.
    StepInProgress step;
    vm::platform::runBesideUi(work);
}

std::vector<uint8_t> filledResult(size_t bytes, const std::function<void(uint8_t* result)>& fill) {
    std::vector<uint8_t> result;
    runBesideWindows([&] {
        // The allocation happens inside the step, so the busy cursor and the refusal already cover
        // it.
        vm::sizeImageBuffer(result, bytes);
        fill(result.data());
    });
    return result;
}

void checkKernel(int32_t code) {
    // -4 becomes std::bad_alloc, any other negative code a runtime_error; 0 and above pass.
    if (code == -4) throw std::bad_alloc();
    if (code < 0) throw std::runtime_error("the kernel refused the image");
}

}  // namespace vm::tools
