#pragma once
// Small brackets in open 8/16-bit image windows for the blending tests, and
// the ImageStack and results the library makes of them directly, which the
// windows must reproduce; where a finished result window stands.
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <array>
#include <cstdint>
#include <vector>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/image_window.h"
#include "frame/helpers.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"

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
    f->DejaSauve = true;  // as opened from its file
    QMdiSubWindow* frame = main.mdiArea()->addSubWindow(f);
    frame->show();
    main.mdiArea()->setActiveSubWindow(frame);
    return f;
}

// The first count images of the bracket in open windows, named bild0.jpg, bild1.jpg ...
inline std::vector<Form1*> bracket(frmMain& main, int count, int32_t w, int32_t h, int16_t spp = 3,
                                   int16_t bps = 8) {
    std::vector<Form1*> sources;
    for (int k = 0; k < count; ++k)
        sources.push_back(addSource(main, QStringLiteral("bild%1.jpg").arg(k), k, w, h, spp, bps));
    return sources;
}

// The loaded form of that name, when it is a W.
template <class W>
W* loaded(const char* name) {
    return qobject_cast<W*>(vm::platform::FormRegistry::instance().findByName(QLatin1String(name)));
}

// Carries out the deletions closed windows asked for.
inline void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What keeps a finished result from being the active window in front,
// wholly inside the main window's area, with its picture scrolling exactly
// as far as it reaches beyond the window's inside beside the bars; empty
// when nothing does.
inline QString notInFrontAndInside(frmMain& main, const ImageWindow& window) {
    QMdiSubWindow* frame = main.mdiArea()->activeSubWindow();
    if (!frame || frame->widget() != &window) return QStringLiteral("not the active window");
    if (main.mdiArea()->subWindowList(QMdiArea::StackingOrder).last() != frame)
        return QStringLiteral("behind another window");
    const QRect area = main.mdiArea()->viewport()->rect();
    if (!area.contains(frame->geometry()))
        return QStringLiteral("%1,%2 %3x%4 in %5x%6")
            .arg(frame->x())
            .arg(frame->y())
            .arg(frame->width())
            .arg(frame->height())
            .arg(area.width())
            .arg(area.height());
    const QSize scroll(window.derouleur->HMax(), window.derouleur->VMax());
    const QSize inside(window.derouleur->scrollBar(Class1::kVertical)->x(),
                       window.derouleur->scrollBar(Class1::kHorizontal)->y());
    const QSize expected = (window.Picture1->size() - inside).expandedTo(QSize(0, 0));
    if (scroll != expected)
        return QStringLiteral("scrolls %1x%2, picture beyond the window's inside %3x%4")
            .arg(scroll.width())
            .arg(scroll.height())
            .arg(expected.width())
            .arg(expected.height());
    return {};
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
