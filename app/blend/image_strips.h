#pragma once
// Whole-image ring-sum tables of the intensive runs, built in steps that a
// run can count for its progress bar and stop between: step s fills one
// strip of rows of one image, on whichever worker thread takes it, with
// that thread's own summer and totals.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/background_jobs.h"
#include "vm_ring_sums.h"

namespace vm::blend {

class ImageStrips {
public:
    // Plans the tables of `images` images of width x height; returns the
    // number of steps.
    int32_t plan(int32_t width, int32_t height, vm::Rings rings, int32_t images) {
        width_ = width;
        height_ = height;
        rings_ = rings;
        stripRows_ = vm::RingSummer::stripRowsFor(height, rings);
        strips_ = (height + stripRows_ - 1) / stripRows_;
        return strips_ * images;
    }

    // Runs rows(summer, totals, image, y0, y1) for the rows [y0, y1) of the
    // step's image; totals has room for three strips.
    template <class Rows>
    void step(int32_t step, int32_t worker, const Rows& rows) {
        std::unique_ptr<Scratch>& own = scratch_[size_t(worker)];
        if (!own) own = std::make_unique<Scratch>(width_, height_, rings_, stripRows_);
        const int32_t image = step / strips_, y0 = (step % strips_) * stripRows_;
        rows(own->summer, own->totals.data(), image, y0, std::min(height_, y0 + stripRows_));
    }

    void release() {
        for (std::unique_ptr<Scratch>& s : scratch_) s.reset();
    }

private:
    struct Scratch {
        Scratch(int32_t width, int32_t height, vm::Rings rings, int32_t stripRows)
            : summer(width, height, rings.border, rings.step, stripRows),
              totals(3 * size_t(stripRows) * size_t(width)) {}
        vm::RingSummer summer;
        std::vector<uint32_t> totals;
    };
    int32_t width_ = 0, height_ = 0, stripRows_ = 1, strips_ = 1;
    vm::Rings rings_{0, 1};
    std::array<std::unique_ptr<Scratch>, vm::platform::kMostWorkerThreads> scratch_;
};

}  // namespace vm::blend
