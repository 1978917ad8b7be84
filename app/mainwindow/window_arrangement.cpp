#include "window_arrangement.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <algorithm>
#include <cmath>

namespace WindowArrangement {

namespace {

// The height of a child window's title bar: the step of the cascade.
int titleBarHeight(const QMdiSubWindow& window) {
    QStyleOptionTitleBar bar;
    bar.initFrom(&window);
    return std::max(8, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &window));
}

// The width at which a child window's title bar shows its whole title: the
// text in the title bar's font, bold as an active window's, beside the
// icon, the buttons and the frame of the bar.
int titleReadableWidth(const QMdiSubWindow& window, int barHeight) {
    constexpr int kWide = 2000;  // any width at which the bar has room for its text
    QStyleOptionTitleBar bar;
    bar.initFrom(&window);
    bar.subControls = QStyle::SC_All;
    bar.titleBarFlags = window.windowFlags();
    bar.titleBarState = int(window.windowState());
    bar.text = window.windowTitle();
    const int frame = window.style()->styleHint(QStyle::SH_TitleBar_NoBorder, &bar, &window) ? 0 : 4;
    bar.rect = QRect(frame, frame, kWide - 2 * frame, barHeight);
    const QRect label =
        window.style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, &window);
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return kWide - label.width() + QFontMetrics(font).horizontalAdvance(window.windowTitle());
}

// What the cascade must leave a window: the least size it can be cut to,
// and the width it needs for its whole title (never more than it has).
struct CascadeNeed {
    QSize least;
    int titleWidth;
};

// The cascade in columns side by side: in each, the windows a title bar
// lower than the one before, and as far right as the column allows up to a
// title bar, so that no window lies over the title of another. The fewest
// columns that hold every window at its least size, their titles whole
// where the columns are wide enough. For each window: its place (the top
// left) and the room it has from there. Empty when no number of columns
// holds every window at its least size.
QList<QRect> cascadeInColumns(const QList<CascadeNeed>& needs, const QRect& space, int step) {
    const int n = int(needs.size());
    QSize least(0, 0);
    int titleWidth = 0;
    for (const CascadeNeed& need : needs) {
        least = least.expandedTo(need.least);
        titleWidth = std::max(titleWidth, need.titleWidth);
    }
    for (int columns = 1; columns <= n; ++columns) {
        const int perColumn = (n + columns - 1) / columns;
        if ((perColumn - 1) * step + least.height() > space.height()) continue;
        const int columnWidth = space.width() / columns;  // the narrowest
        if (columnWidth < least.width()) break;           // more columns are narrower still
        const int across =
            perColumn > 1
                ? std::clamp((columnWidth - std::max(least.width(), titleWidth)) / (perColumn - 1), 0, step)
                : step;
        QList<QRect> rooms;
        for (int i = 0; i < n; ++i) {
            const int column = i / perColumn;
            const int row = i % perColumn;
            const int left = space.left() + int(int64_t(space.width()) * column / columns);
            const int right = space.left() + int(int64_t(space.width()) * (column + 1) / columns);
            const QPoint at(left + row * across, space.top() + row * step);
            rooms.append(QRect(at, QPoint(right - 1, space.bottom())));
        }
        return rooms;
    }
    return {};
}

// Where no columns hold every window at its least size: one diagonal after
// another from the top left, each window a title bar further right and down
// while it keeps its least size from there.
QList<QRect> cascadeInRounds(const QList<CascadeNeed>& needs, const QRect& space, int step) {
    QList<QRect> rooms;
    QPoint at = space.topLeft();
    for (const CascadeNeed& need : needs) {
        if (at.x() + need.least.width() > space.right() + 1 ||
            at.y() + need.least.height() > space.bottom() + 1)
            at = space.topLeft();
        rooms.append(QRect(at, space.bottomRight()));
        at += QPoint(step, step);
    }
    return rooms;
}

}  // namespace

void Tile(const QList<QMdiSubWindow*>& windows, bool horizontal, const QRect& space) {
    const int n = static_cast<int>(windows.size());
    if (n == 0) return;
    const int lanes = n <= 3 ? 1 : static_cast<int>(std::sqrt(static_cast<double>(n)));
    int next = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        const int inLane = n / lanes + (lane < n % lanes ? 1 : 0);
        for (int k = 0; k < inLane; ++k, ++next) {
            QRect cell;
            if (horizontal) {
                const int x0 = space.left() + space.width() * lane / lanes;
                const int x1 = space.left() + space.width() * (lane + 1) / lanes;
                const int y0 = space.top() + space.height() * k / inLane;
                const int y1 = space.top() + space.height() * (k + 1) / inLane;
                cell = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
            } else {
                const int y0 = space.top() + space.height() * lane / lanes;
                const int y1 = space.top() + space.height() * (lane + 1) / lanes;
                const int x0 = space.left() + space.width() * k / inLane;
                const int x1 = space.left() + space.width() * (k + 1) / inLane;
                cell = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
            }
            windows[next]->showNormal();
            windows[next]->setGeometry(cell);
        }
    }
}

// Each window keeps its size where that fits from its place and is cut to
// the room there where it does not.
void Cascade(const QList<QMdiSubWindow*>& windows, const QRect& space) {
    if (windows.isEmpty()) return;
    const int step = titleBarHeight(*windows.first());
    QList<CascadeNeed> needs;
    for (QMdiSubWindow* window : windows) {
        window->showNormal();
        const QSize least =
            window->minimumSizeHint().expandedTo(window->minimumSize()).expandedTo(QSize(step, step));
        needs.append(
            {least, std::max(least.width(), std::min(window->width(), titleReadableWidth(*window, step)))});
    }
    QList<QRect> rooms = cascadeInColumns(needs, space, step);
    if (rooms.isEmpty()) rooms = cascadeInRounds(needs, space, step);
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* window = windows[i];
        window->setGeometry(QRect(rooms[i].topLeft(), window->size().boundedTo(rooms[i].size())));
        window->raise();
    }
}

int ArrangeIcons(QMdiArea& area) {
    const QRect space = area.viewport()->rect();
    int x = space.left();
    int bottom = space.bottom() + 1;  // of the row being filled
    int rowHeight = 0;
    for (QMdiSubWindow* window : area.subWindowList()) {
        if (!window->isMinimized() || !window->isVisible()) continue;
        const QSize size = window->size();
        if (x > space.left() && x + size.width() > space.right() + 1) {
            bottom -= rowHeight;
            x = space.left();
            rowHeight = 0;
        }
        window->move(x, bottom - size.height());
        window->raise();  // over the windows that reach down to the bottom
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
    return space.bottom() + 1 - (bottom - rowHeight);
}

}  // namespace WindowArrangement
