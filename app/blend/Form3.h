#pragma once
// Form3: the weak intensive Exposure Blend ("Lichter & Schatten - intensiv
// (schwach)"): each image weighted per pixel by form3l's weight of the ring
// sums of its summed distances from mid-grey.
#include <memory>

#include "image_strips.h"
#include "intensive_run_window.h"

class Form3 : public vm::blend::IntensiveRunWindow {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr);

protected:
    int32_t prepare(const vm::blend::StackBytes& stack, int32_t K, int32_t radius) override;
    void prepareStep(int32_t step, int32_t worker, const vm::blend::StackBytes& stack, int32_t K,
                     int32_t radius) override;
    void blendRow(int32_t y, const vm::blend::StackBytes& stack, int32_t K, int32_t radius,
                  std::vector<uint8_t>& result) const override;
    void release() override {
        sums_.reset();
        map_ = {};
        strips_.release();
    }

private:
    std::unique_ptr<uint32_t[]> sums_;  // ring sums per image and pixel, when exact
    std::vector<int16_t> map_;          // otherwise
    vm::blend::ImageStrips strips_;
};
