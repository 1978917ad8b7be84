#pragma once
// The arrangements of the Fenster menu for the main window's child windows:
// tiled side by side or one above the other, cascaded, and the icons of
// minimised windows in rows along the bottom.
#include <QList>
#include <QRect>

class QMdiArea;
class QMdiSubWindow;

namespace WindowArrangement {

// The windows in cells of space, in lanes: one above the other when
// horizontal, else side by side; from four windows on, a grid.
void Tile(const QList<QMdiSubWindow*>& windows, bool horizontal, const QRect& space);

// The windows one over another in space, in the order given (the last in
// front), so that every title can be read.
void Cascade(const QList<QMdiSubWindow*>& windows, const QRect& space);

// The minimised windows of area in rows along the bottom of its visible
// part, in front of the other windows. Returns the height the rows take.
int ArrangeIcons(QMdiArea& area);

}  // namespace WindowArrangement
