#pragma once
// Form5: Exposure Blend of exactly two images ("Lichter & Schatten - 2
// Bilder"), the first two open 8/16-bit image windows.
#include "blend_dialog_window.h"

class Form5 : public vm::blend::BlendDialogWindow {
    Q_OBJECT
public:
    explicit Form5(QWidget* parent = nullptr);
    bool& AnnulForm5 = Annul;

protected:
    int32_t blend(int32_t count, int32_t width, int32_t height, vm::blend::StackBytes& stack,
                  std::vector<uint8_t>& result) override;
    bool acceptSourceCount(int32_t& count) override;
};
