#pragma once
// Form6: the automatic Exposure Blend of all open 8/16-bit image windows
// ("Lichter & Schatten - automatisch").
#include "blend_dialog_window.h"

class Form6 : public vm::blend::BlendDialogWindow {
    Q_OBJECT
public:
    explicit Form6(QWidget* parent = nullptr);
    bool& AnnulForm6 = Annul;

protected:
    int32_t blend(int32_t count, int32_t width, int32_t height, vm::blend::StackBytes& stack,
                  std::vector<uint8_t>& result) override;
};
