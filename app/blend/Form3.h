#pragma once
// Form3: the weak intensive Exposure Blend ("Lichter & Schatten - intensiv
// (schwach)"): each image weighted per pixel by form3l's weight of the ring
// sums of its summed distances from mid-grey.
#include "intensive_run_window.h"

class Form3 : public vm::blend::IntensiveRunWindow {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr);

protected:
    void prepare(const std::vector<uint8_t>& stack, int32_t K, int32_t radius) override;
    void blendRow(int32_t y, const std::vector<uint8_t>& stack, int32_t K, int32_t radius,
                  std::vector<uint8_t>& result) const override;
    void release() override {
        sums_ = {};
        map_ = {};
    }

private:
    std::vector<uint32_t> sums_;  // ring sums per image and pixel, when exact
    std::vector<int16_t> map_;    // otherwise
};
