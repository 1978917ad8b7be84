#include "mdi_placement.h"

#include <QAction>
#include <QChildEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMetaObject>
#include <algorithm>

namespace Module2 {

namespace {

// A window shown by showInFrontOnceDrawn that has not been drawn yet.
const char* const kActiveOnceDrawn = "vmActiveOnceDrawn";

// Moves a child window into the visible part of its area, cut to the area's
// size first where it is larger.
void KeepInsideMdiArea(QMdiSubWindow* frame) {
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    if (!area || frame->isMaximized() || frame->isMinimized()) return;
    const QSize visible = area->viewport()->size();
    const QSize fitting = sizeInsideMdiArea(*frame, frame->size());
    if (fitting != frame->size()) frame->resize(fitting);
    const QRect r = frame->geometry();
    const int x = std::max(0, std::min(r.x(), visible.width() - r.width()));
    const int y = std::max(0, std::min(r.y(), visible.height() - r.height()));
    if (x != r.x() || y != r.y()) frame->move(x, y);
}

}  // namespace

// A window larger than the area is cut to it; its picture scrolls. An area
// not yet shown has no size of its own to go by.
QSize sizeInsideMdiArea(const QMdiSubWindow& frame, QSize wanted) {
    const QMdiArea* area = frame.mdiArea();
    if (!area || !area->isVisible()) return wanted;
    return wanted.boundedTo(area->viewport()->size()).expandedTo(frame.minimumSizeHint());
}

MdiChildRules::MdiChildRules(QMdiArea& area, const QWidget& menus)
    : QObject(&area), area_(area), menus_(&menus) {
    // A window that closes leaves the one behind it active, not the first
    // one opened.
    area.setActivationOrder(QMdiArea::StackingOrder);
    // Every child window is polished before it first shows: then it is
    // watched from here on, however it was added.
    area.viewport()->installEventFilter(this);
}

bool MdiChildRules::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildPolished && watched == area_.viewport()) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child()))
            frame->installEventFilter(this);
        return false;
    }
    auto* frame = qobject_cast<QMdiSubWindow*>(watched);
    if (!frame || frame->mdiArea() != &area_) return false;
    if (event->type() == QEvent::Show) {
        firstShown(*frame);
        KeepInsideMdiArea(frame);
    } else if (event->type() == QEvent::Paint && frame->property(kActiveOnceDrawn).toBool()) {
        firstDrawn(*frame);
    } else if (event->type() == QEvent::Resize && frame->isVisible() &&
               QGuiApplication::mouseButtons() == Qt::NoButton) {
        // A hidden window is kept inside when it shows; one the user drags
        // at its edge goes where the user takes it.
        KeepInsideMdiArea(frame);
    }
    return false;
}

void MdiChildRules::firstShown(QMdiSubWindow& frame) {
    static const char* const kShownBefore = "vmShownBefore";
    if (frame.property(kShownBefore).toBool()) return;
    frame.setProperty(kShownBefore, true);
    leaveMenuKeys(frame);
    frame.raise();
    if (!frame.property(kActiveOnceDrawn).toBool()) area_.setActiveSubWindow(&frame);
}

void MdiChildRules::firstDrawn(QMdiSubWindow& frame) {
    frame.setProperty(kActiveOnceDrawn, false);
    // Once this drawing has reached the screen; a window closed meanwhile
    // takes the call with it.
    QMetaObject::invokeMethod(
        &frame,
        [this, &frame] {
            if (frame.isVisible()) area_.setActiveSubWindow(&frame);
        },
        Qt::QueuedConnection);
}

void MdiChildRules::leaveMenuKeys(QMdiSubWindow& frame) const {
    QMenu* own = frame.systemMenu();
    if (!own || !menus_) return;
    QList<QKeySequence> taken;
    for (const QAction* action : menus_->findChildren<QAction*>()) taken << action->shortcuts();
    for (QAction* action : own->actions()) {
        QList<QKeySequence> keys = action->shortcuts();
        const auto kept = std::remove_if(keys.begin(), keys.end(),
                                         [&taken](const QKeySequence& k) { return taken.contains(k); });
        if (kept == keys.end()) continue;
        keys.erase(kept, keys.end());
        action->setShortcuts(keys);
    }
}

void showInFrontOnceDrawn(QMdiSubWindow& frame) {
    frame.setProperty(kActiveOnceDrawn, true);
    // Showing makes an enabled window active; this one waits for its drawing.
    frame.setEnabled(false);
    frame.showNormal();
    frame.setEnabled(true);
    if (frame.isVisible()) return;
    frame.setProperty(kActiveOnceDrawn, false);
    if (QMdiArea* area = frame.mdiArea()) area->setActiveSubWindow(&frame);
}

}  // namespace Module2
