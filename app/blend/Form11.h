#pragma once
// Form11: the strong intensive Exposure Blend ("Lichter & Schatten -
// intensiv (verstärkt)"): normal3's rows, from the ring sums of every
// channel's distances from mid-grey.
#include <memory>

#include "image_strips.h"
#include "intensive_run_window.h"

class Form11 : public vm::blend::IntensiveRunWindow {
    Q_OBJECT
public:
    explicit Form11(QWidget* parent = nullptr);

protected:
    int32_t prepare(const vm::blend::StackBytes& stack, int32_t K, int32_t radius) override;
    void prepareStep(int32_t step, int32_t worker, const vm::blend::StackBytes& stack, int32_t K,
                     int32_t radius) override;
    void blendRow(int32_t y, const vm::blend::StackBytes& stack, int32_t K, int32_t radius,
                  std::vector<uint8_t>& result) const override;
    void release() override {
        weights_.reset();
        work_ = {};
        strips_.release();
    }

private:
    std::unique_ptr<float[]> weights_;  // per image and pixel, when exact
    std::vector<uint8_t> work_;         // otherwise
    vm::blend::ImageStrips strips_;
};
