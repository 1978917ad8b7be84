#pragma once
// An HDR window of the main window holding an RgbeImage, as a reader leaves
// it: measured, drawn at full exposure, nothing to save, and active.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cstdint>
#include <utility>
#include <vector>

#include "Velumetric25Lib.h"
#include "documents/frmHDRI.h"
#include "mainwindow/frmMain.h"

namespace hdrtest {

inline frmHDRI* addHdrWindow(frmMain& main, int32_t w, int32_t h, std::vector<uint8_t> rgbe) {
    auto* window = new frmHDRI;
    QMdiSubWindow* frame = main.mdiArea()->addSubWindow(window);
    frame->show();
    main.mdiArea()->setActiveSubWindow(frame);
    window->iMax = w;
    window->jMax = h;
    window->rowStride = 4 * ((3 * w + 3) / 4);
    window->pDecompData = std::move(rgbe);
    float stats[3] = {};
    hdrMinMax(w, h, window->pDecompData.data(), stats);
    window->pixMoy = stats[2];
    window->InitFormHDRI();
    window->ScreenRepRGBE(1.0f);
    window->DejaSauve = true;
    return window;
}

}  // namespace hdrtest
