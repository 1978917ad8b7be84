#pragma once
// Form11: the strong intensive Exposure Blend ("Lichter & Schatten -
// intensiv (verstärkt)"): normal3's rows, from the ring sums of every
// channel's distances from mid-grey.
#include "intensive_run_window.h"

class Form11 : public vm::blend::IntensiveRunWindow {
    Q_OBJECT
public:
    explicit Form11(QWidget* parent = nullptr);

protected:
    void prepare(const std::vector<uint8_t>& stack, int32_t K, int32_t radius) override;
    void blendRow(int32_t y, const std::vector<uint8_t>& stack, int32_t K, int32_t radius,
                  std::vector<uint8_t>& result) const override;
    void release() override {
        weights_ = {};
        work_ = {};
    }

private:
    std::vector<float> weights_;  // per image and pixel, when exact
    std::vector<uint8_t> work_;   // otherwise
};
