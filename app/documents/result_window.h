#pragma once
// What the blending result windows (Form2, Form3, Form5, Form6, Form8,
// Form11) share once their method has computed: the display, the crop, and
// the question before an unsaved result closes, with a save of its own as
// JPEG, TIFF or BMP.
#include "image_window.h"

class ResultWindow : public ImageWindow {
    Q_OBJECT
public:
    // Form5, Form2 and Form8 can write 16-bit TIFF; the others always write 8-bit.
    enum class SaveDepths { EightAndSixteen, EightOnly };

    ResultWindow(const QString& name, SaveDepths depths, QWidget* parent = nullptr);

    std::vector<uint8_t> ResImage;  // the LdrImage

    // The close handler: asks "Vor dem Schließen abspeichern?" while the
    // result is unsaved. Sets Cancel when the window must stay open: the
    // user cancelled, or the save was cancelled or failed.
    void Form_Unload(int16_t& Cancel);
    // Asks for a path and writes the image there; true when it was written.
    bool SaveWindowImage();

    // Creates the scroll-bar and crop objects (done by the blending method
    // once it has a result).
    void setUpDisplay() { createDisplayObjects(); }

protected:
    std::vector<uint8_t>& pixelBuffer() override { return ResImage; }
    bool saveBeforeClosing() override { return SaveWindowImage(); }
    void closeEvent(QCloseEvent* event) override;

private:
    // Writes the result in the format of the dialog's entry; the writer's result.
    int32_t writeResult(const QString& path, int filterIndex, bool sixteen) const;

    SaveDepths depths_;
};
