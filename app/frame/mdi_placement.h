#pragma once
// Where child windows of the main window's MDI area go.
class QMdiSubWindow;

namespace Module2 {

// Moves a child window so that it lies inside the visible part of its MDI
// area: a window that fits is wholly visible, a larger one is first cut to
// the area's size (its picture scrolls). Windows outside an area stay put.
void KeepInsideMdiArea(QMdiSubWindow* frame);

}  // namespace Module2
