#pragma once
// Where child windows of the main window's MDI area go, and the rules that
// every one of them follows, whoever opens it.
#include <QObject>
#include <QPointer>
#include <QSize>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace Module2 {

// The rules of an MDI area's child windows, from their first showing on:
// - a new window comes up in front and active: a new result is what the
//   next command (Save As, Ctrl+S) is meant for, not the window that was
//   active before; one shown by showInFrontOnceDrawn takes the keyboard
//   only once it has been drawn;
// - every size the program gives a window keeps it inside the visible area:
//   a window that fits is wholly visible, a larger one is cut to the area
//   (its picture scrolls); what the user drags is left alone;
// - the window's own system menu gives up the keys of the main window's
//   menus (its Close is Ctrl+W on some desktops), so each key has one owner;
// - a window that closes leaves the one behind it active in front.
// Lives as long as the area.
class MdiChildRules : public QObject {
public:
    // menus holds the actions whose keys the child windows leave alone.
    MdiChildRules(QMdiArea& area, const QWidget& menus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void firstShown(QMdiSubWindow& frame);
    void firstDrawn(QMdiSubWindow& frame);
    void leaveMenuKeys(QMdiSubWindow& frame) const;

    QMdiArea& area_;
    QPointer<const QWidget> menus_;
};

// The size a child window keeps of the wanted one inside its area's visible part.
QSize sizeInsideMdiArea(const QMdiSubWindow& frame, QSize wanted);

// Shows a new child window in front, where the user sees it come up; the
// area's MdiChildRules make it active once it has been drawn. Until then
// the keyboard stays with the window the user sees, so a key pressed before
// the new window appeared (Ctrl+W right after OK) acts on that one. In an
// area not shown, where nothing is drawn, the window is made active at once.
void showInFrontOnceDrawn(QMdiSubWindow& frame);

}  // namespace Module2
