#include "mdi_placement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

namespace Module2 {

void KeepInsideMdiArea(QMdiSubWindow* frame) {
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    if (!area || frame->isMaximized() || frame->isMinimized()) return;
    const QSize visible = area->viewport()->size();
    const QRect r = frame->geometry();
    const int x = std::max(0, std::min(r.x(), visible.width() - r.width()));
    const int y = std::max(0, std::min(r.y(), visible.height() - r.height()));
    if (x != r.x() || y != r.y()) frame->move(x, y);
}

}  // namespace Module2
