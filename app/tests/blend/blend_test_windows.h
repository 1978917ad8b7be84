#pragma once
// Small brackets in open 8/16-bit image windows for the blending tests, and
// the ImageStack and results the library makes of them directly, which the
// windows must reproduce.
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <array>
#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "frame/helpers.h"
#include "mainwindow/frmMain.h"

namespace blendtest {

// Started directly, without a display, the tests still run on the offscreen platform.
inline const bool kOffscreenUnlessSet = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// Sample c of pixel (x, y) of bracket image k: a gradient that each
// exposure shifts, with some texture.
inline int sampleValue(int k, int x, int y, int c, int bits) {
    const int v8 = (20 + 70 * k + 3 * x + 2 * y + 17 * c + ((x * 7 + y * 13) % 23)) % 256;
    return bits == 8 ? v8 : v8 * 257 + (x * 31 + y) % 200;
}

// An open image window of the bracket, shown as a child of the main window.
inline Form1* addSource(frmMain& main, const QString& name, int k, int32_t w, int32_t h, int16_t spp = 3,
                        int16_t bps = 8) {
    auto* f = new Form1;
    f->iMax = f->wImage = w;
    f->jMax = f->hImage = h;
    f->spp = spp;
    f->bps = bps;
    f->rowStride = Module2::PaddedStride(spp, w);
    f->xRes = 240 + k;
    f->yRes = 240 + k;
    f->SrcImage.assign(size_t(f->rowStride) * h * (bps / 8), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                const size_t i = size_t(y) * f->rowStride + size_t(x) * spp + c;
                const int v = sampleValue(k, x, y, c, bps);
                if (bps == 8)
                    f->SrcImage[i] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(f->SrcImage.data())[i] = uint16_t(v);
            }
    f->setWindowTitle(name + QStringLiteral(" | 100% | "));
    QMdiSubWindow* frame = main.mdiArea()->addSubWindow(f);
    frame->show();
    main.mdiArea()->setActiveSubWindow(frame);
    return f;
}

// The packed top-left w x h part of each source, as the library takes it.
inline std::vector<uint8_t> packedStack(const std::vector<Form1*>& sources, int32_t w, int32_t h) {
    const int bytes = sources.front()->bps / 8;
    const int spp = sources.front()->spp;
    std::vector<uint8_t> stack;
    for (const Form1* f : sources)
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = f->SrcImage.data() + size_t(y) * f->rowStride * bytes;
            stack.insert(stack.end(), row, row + size_t(w) * spp * bytes);
        }
    return stack;
}

inline size_t resultBytes(int32_t w, int32_t h, int16_t spp, int16_t bps) {
    return size_t(Module2::PaddedStride(spp, w)) * h * (bps / 8);
}

}  // namespace blendtest
