#include "mdi_placement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

namespace Module2 {

void KeepInsideMdiArea(QMdiSubWindow* frame) {
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    if (!area || frame->isMaximized() || frame->isMinimized()) return;
    const QSize visible = area->viewport()->size();
    // A window larger than the area is cut to it; its picture scrolls. An
    // area not yet shown has no size of its own to go by.
    if (area->isVisible()) {
        const QSize fitting = frame->size().boundedTo(visible).expandedTo(frame->minimumSizeHint());
        if (fitting != frame->size()) frame->resize(fitting);
    }
    const QRect r = frame->geometry();
    const int x = std::max(0, std::min(r.x(), visible.width() - r.width()));
    const int y = std::max(0, std::min(r.y(), visible.height() - r.height()));
    if (x != r.x() || y != r.y()) frame->move(x, y);
}

}  // namespace Module2
