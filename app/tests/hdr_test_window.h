#pragma once
// An HDR window of the main window holding an RgbeImage, as a reader leaves
// it: measured (extremes, mean, histogram), carrying the given colour
// profile if any, drawn at full exposure, nothing to save, and active.
#include <QByteArray>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cstdint>
#include <utility>
#include <vector>

#include "Velumetric25Lib.h"
#include "documents/frmHDRI.h"
#include "mainwindow/frmMain.h"

namespace hdrtest {

inline frmHDRI* addHdrWindow(frmMain& main, int32_t w, int32_t h, std::vector<uint8_t> rgbe,
                             const QByteArray& profile = {}) {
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
    window->pixMin = stats[VM_STATS_MIN];
    window->pixMax = stats[VM_STATS_MAX];
    window->pixMoy = stats[VM_STATS_MEAN];
    window->pHisto32.assign(513, 0);
    getHisto32(w, h, window->pDecompData.data(), stats, window->pHisto32.data());
    window->iccProfile.assign(profile.begin(), profile.end());
    window->iccLength = int32_t(profile.size());
    window->InitFormHDRI();
    window->ScreenRepRGBE(1.0f);
    window->DejaSauve = true;
    return window;
}

}  // namespace hdrtest
