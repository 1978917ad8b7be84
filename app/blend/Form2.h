#pragma once
// Form2: the Average of all open 8/16-bit image windows, computed while the
// window loads and shown in the window itself ("Mittelwert").
#include "blend_window.h"

class Form2 : public vm::blend::BlendWindow {
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr);

    // The whole Average: sources, stack, mean, display. The window is shown
    // (a child window of the main window) before it is called. Without
    // sources it says so and closes itself; after a refusal it stays open
    // without a result.
    void Form_Load();
};
