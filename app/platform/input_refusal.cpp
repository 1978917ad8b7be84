#include "input_refusal.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWindow>

namespace vm::platform {

namespace {

// The widget an event goes to, or the top-level widget of the window it goes to.
QWidget* widgetOf(QObject* watched) {
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget;
    if (auto* window = qobject_cast<QWindow*>(watched))
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return top;
    return nullptr;
}

// The widget a window belongs to: its parent, or for a pop-up list without
// one (a name box's completion) the widget it takes the keys for.
QWidget* ownerOf(const QWidget* widget) {
    if (QWidget* parent = widget->parentWidget()) return parent;
    return widget->windowType() == Qt::Popup ? widget->focusProxy() : nullptr;
}

}  // namespace

InputRefusal::InputRefusal() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputRefusal::~InputRefusal() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool InputRefusal::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show)
        if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow()) {
            openedSince_.removeAll(nullptr);
            if (!openedSince_.contains(window)) openedSince_.append(window);
        }
    if (inModalOpenedSince(watched)) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // The window system's close box, which reaches a window's widget
            // as a spontaneous close (a close the program asks for does
            // not): the work holds the window's pixels. The main window's
            // close ends the program, which waits for the work itself.
            if (event->spontaneous() && qobject_cast<QWidget*>(watched) &&
                !qobject_cast<QMainWindow*>(watched)) {
                event->ignore();
                return true;
            }
            return false;
        default:
            return QObject::eventFilter(watched, event);
    }
}

// The modal window itself, or a window it opened (the list of a combo box,
// a name box's completion), and so on from that one.
bool InputRefusal::inModalOpenedSince(QObject* watched) const {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !openedSince_.contains(modal)) return false;
    for (QWidget* w = widgetOf(watched); w; w = ownerOf(w))
        if (w == modal) return true;
    return false;
}

}  // namespace vm::platform
