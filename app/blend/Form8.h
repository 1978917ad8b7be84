#pragma once
// Form8: the full-size run of the adjustable Exposure Blend with the values
// Form9 left, and then its result window.
#include "blend_window.h"

class Form9;

class Form8 : public vm::blend::BlendWindow {
    Q_OBJECT
public:
    explicit Form8(QWidget* parent = nullptr);

    bool AnnulForm8 = false;  // never set: the run keeps its window

    // The run, from the parameters of the dialog. The window is shown before
    // it is called.
    void Form_Load(Form9& parameters);
};
