#include "scroll_bars.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The window property through which a window names the object attached to it.
const char* const kAttachedProperty = "nvStdScroll";
// The wheel's angle of one notch, in eighths of a degree.
constexpr double kNotchAngle = 120.0;
// A notch moves at least this share of the view, so a large picture is
// crossed in a few dozen notches whatever the line step.
constexpr double kNotchShareOfView = 0.1;

int32_t clampedPosition(int64_t position) {
    return int32_t(std::clamp<int64_t>(position, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}
}  // namespace

namespace Module3 {
int16_t LoWord(int32_t x) {
    return static_cast<int16_t>(static_cast<uint32_t>(x) & 0xFFFFu);
}
int16_t HiWord(int32_t x) {
    return static_cast<int16_t>((static_cast<uint32_t>(x) >> 16) & 0xFFFFu);
}
}  // namespace Module3

Class1::~Class1() {
    Unhook();
}

void Class1::Unhook() {
    if (!window_) return;
    window_->removeEventFilter(this);
    window_->setProperty(kAttachedProperty, QVariant());
    for (QPointer<QScrollBar>& bar : bars_) delete bar.data();
    delete corner_.data();
    window_ = nullptr;
}

void Class1::SubClass(QWidget* hWnd) {
    if (!hWnd || hWnd->property(kAttachedProperty).isValid()) return;
    hWnd->setProperty(kAttachedProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    window_ = hWnd;
    corner_ = new QWidget(hWnd);
    corner_->setObjectName(QStringLiteral("ScrollCorner"));
    corner_->setAutoFillBackground(true);
    corner_->hide();
    for (Bar bar : {kHorizontal, kVertical}) {
        auto* scrollBar = new QScrollBar(bar == kHorizontal ? Qt::Horizontal : Qt::Vertical, hWnd);
        scrollBar->setObjectName(bar == kHorizontal ? QStringLiteral("HScrollBar")
                                                    : QStringLiteral("VScrollBar"));
        scrollBar->setRange(0, 0);
        scrollBar->setPageStep(0);
        scrollBar->setSingleStep(1);
        scrollBar->hide();
        connect(scrollBar, &QScrollBar::actionTriggered, this,
                [this, bar](int action) { onAction(bar, action); });
        connect(scrollBar, &QScrollBar::sliderReleased, this, [this, bar] {
            if (bars_[bar]) ScrollerMessage(bar, kThumbReleased, bars_[bar]->sliderPosition());
        });
        scrollBar->installEventFilter(this);  // its wheel turns as the window's does
        bars_[bar] = scrollBar;
        applyVisibility(bar);
    }
    hWnd->installEventFilter(this);
}

int32_t Class1::query(Bar bar, Field field) const {
    if (const QScrollBar* b = bars_[bar]) {
        info_.min = b->minimum();
        info_.max = b->maximum();
        info_.page = b->pageStep();
        info_.pos = b->value();
    }
    switch (field) {
        case Field::Min:
            return info_.min;
        case Field::Max:
            return info_.max;
        case Field::Page:
            return info_.page;
        case Field::Pos:
            return info_.pos;
    }
    return 0;
}

void Class1::setField(Bar bar, Field field, int32_t value) {
    if (field == Field::Page)
        info_.page = value;
    else
        info_.pos = value;
    QScrollBar* b = bars_[bar];
    if (!b) {
        position_[bar] = 0;  // nothing attached: the update reaches no bar
        return;
    }
    applying_ = true;
    if (field == Field::Page)
        b->setPageStep(std::max(0, value));
    else
        b->setValue(value);  // clamped by the bar
    applying_ = false;
    position_[bar] = b->value();
}

// The other end of the range is kept as the bar has it.
void Class1::setRangeEnd(Bar bar, Field field, int32_t value) {
    if (field == Field::Max) {
        info_.min = query(bar, Field::Min);
        info_.max = value;
    } else {
        info_.max = query(bar, Field::Max);
        info_.min = value;
    }
    updateBar(bar);
}

void Class1::updateBar(Bar bar) {
    QScrollBar* b = bars_[bar];
    if (!b) {
        position_[bar] = 0;
        return;
    }
    applying_ = true;
    b->setRange(info_.min, std::max(info_.min, info_.max));
    applying_ = false;
    position_[bar] = b->value();
    applyVisibility(bar);
}

void Class1::setShown(Bar bar, bool shown) {
    if (shown_[bar] == shown) return;
    shown_[bar] = shown;
    applyVisibility(bar);
}

void Class1::applyVisibility(Bar bar) {
    QScrollBar* b = bars_[bar];
    if (!b) return;
    const bool scrolls = b->maximum() > b->minimum();
    b->setEnabled(scrolls);
    b->setVisible(shown_[bar] && (scrolls || disableNoScroll_[bar]));
    layoutBars();
}

bool Class1::barShown(Bar bar) const {
    return bars_[bar] && !bars_[bar]->isHidden();
}

int Class1::barExtent() const {
    return window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_);
}

QSize Class1::insideSize() const {
    if (!window_) return {};
    const int extent = barExtent();
    const bool hVisible = barShown(kHorizontal);
    const bool vVisible = barShown(kVertical);
    return QSize(std::max(0, window_->width() - (vVisible ? extent : 0)),
                 std::max(0, window_->height() - (hVisible ? extent : 0)));
}

void Class1::layoutBars() {
    if (!window_) return;
    const int extent = barExtent();
    const bool hVisible = barShown(kHorizontal);
    const bool vVisible = barShown(kVertical);
    const int w = window_->width();
    const int h = window_->height();
    if (hVisible) {
        bars_[kHorizontal]->setGeometry(0, h - extent, w - (vVisible ? extent : 0), extent);
        bars_[kHorizontal]->raise();
    }
    if (vVisible) {
        bars_[kVertical]->setGeometry(w - extent, 0, extent, h - (hVisible ? extent : 0));
        bars_[kVertical]->raise();
    }
    // The square between two bars is the frame's too: the picture does not show there.
    corner_->setVisible(hVisible && vVisible);
    if (hVisible && vVisible) {
        corner_->setGeometry(w - extent, h - extent, extent, extent);
        corner_->raise();
    }
}

bool Class1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        // Over the window (its picture or anything in it that lets the wheel
        // pass) or over a bar: the bar's own step of one pixel a line would
        // take a thousand notches across a photograph.
        const auto* bar = qobject_cast<const QScrollBar*>(watched);
        if (watched == window_ || (bar && (bar == bars_[kHorizontal] || bar == bars_[kVertical]))) {
            event->setAccepted(wheelTurned(*static_cast<QWheelEvent*>(event), bar));
            return event->isAccepted();
        }
    }
    if (watched != window_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) layoutBars();
    // A key reaches the window when it has the keyboard, or when the
    // control that has it leaves the key alone.
    if (event->type() == QEvent::KeyPress && keyPressed(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

double Class1::notchStep(Bar bar) const {
    const QSize inside = insideSize();
    const int view = bar == kHorizontal ? inside.width() : inside.height();
    return std::max(double(QApplication::wheelScrollLines()) * smallChange_[bar], view * kNotchShareOfView);
}

bool Class1::wheelTurned(const QWheelEvent& event, const QScrollBar* overBar) {
    // Sideways: a horizontal wheel, Shift with the wheel, any wheel over the horizontal bar.
    const bool sideways =
        event.modifiers().testFlag(Qt::ShiftModifier) || (overBar && overBar == bars_[kHorizontal]);
    // A touchpad tells how far the fingers moved, in pixels; a wheel, by how much it turned.
    const bool inPixels = !event.pixelDelta().isNull();
    const QPoint turn = inPixels ? event.pixelDelta() : event.angleDelta();
    const int across = turn.x() + (sideways ? turn.y() : 0);
    const int down = sideways ? 0 : turn.y();
    for (const Bar bar : {kHorizontal, kVertical}) {
        const int amount = bar == kHorizontal ? across : down;
        if (amount == 0 || !bars_[bar]) continue;
        // Turned away from the user, the wheel brings what lies above (or left) into view.
        const double by = wheelRest_[bar] - (inPixels ? amount : amount * notchStep(bar) / kNotchAngle);
        const double whole = std::trunc(by);
        wheelRest_[bar] = by - whole;
        if (whole != 0) scrollTo(bar, clampedPosition(int64_t(query(bar, Field::Pos)) + int64_t(whole)));
    }
    return true;  // at the end of its range the picture stays; nothing behind the window scrolls instead
}

bool Class1::keyPressed(const QKeyEvent& event) {
    // Keys held with others are the menus' shortcuts.
    if (event.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
    switch (event.key()) {
        case Qt::Key_Left:
            ScrollerMessage(kHorizontal, kLineBack);
            return true;
        case Qt::Key_Right:
            ScrollerMessage(kHorizontal, kLineForward);
            return true;
        case Qt::Key_Up:
            ScrollerMessage(kVertical, kLineBack);
            return true;
        case Qt::Key_Down:
            ScrollerMessage(kVertical, kLineForward);
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // A page of what is in view, not the bar's page (a fiftieth of the range).
            const int64_t page = insideSize().height();
            const int64_t by = event.key() == Qt::Key_PageUp ? -page : page;
            scrollTo(kVertical, clampedPosition(int64_t(query(kVertical, Field::Pos)) + by));
            return true;
        }
        case Qt::Key_Home:
        case Qt::Key_End: {
            // The picture's first or last corner.
            const Request end = event.key() == Qt::Key_Home ? kToStart : kToEnd;
            ScrollerMessage(kHorizontal, end);
            ScrollerMessage(kVertical, end);
            return true;
        }
        default:
            return false;
    }
}

// Qt's slider actions as the request codes of a scroll message.
void Class1::onAction(Bar bar, int action) {
    if (applying_ || !bars_[bar]) return;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            ScrollerMessage(bar, kLineBack);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            ScrollerMessage(bar, kLineForward);
            break;
        case QAbstractSlider::SliderPageStepSub:
            ScrollerMessage(bar, kPageBack);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            ScrollerMessage(bar, kPageForward);
            break;
        case QAbstractSlider::SliderToMinimum:
            ScrollerMessage(bar, kToStart);
            break;
        case QAbstractSlider::SliderToMaximum:
            ScrollerMessage(bar, kToEnd);
            break;
        case QAbstractSlider::SliderMove:
            ScrollerMessage(bar, kThumbDragged, bars_[bar]->sliderPosition());
            break;
        default:
            break;
    }
}

void Class1::ScrollerMessage(Bar bar, int16_t request, int32_t thumbPosition) {
    const int32_t pos = query(bar, Field::Pos);
    const int32_t step = smallChange_[bar];
    int32_t target = 0;
    bool thumb = false;
    switch (request) {
        case kLineBack:
            target = pos - step;
            break;
        case kLineForward:
            target = pos + step;
            break;
        case kPageBack:
            target = pos - query(bar, Field::Page);
            break;
        case kPageForward:
            target = pos + query(bar, Field::Page);
            break;
        case kThumbReleased:
        case kThumbDragged:
            target = thumbPosition;
            thumb = true;
            break;
        case kToStart:
            target = query(bar, Field::Min);
            break;
        case kToEnd:
            target = query(bar, Field::Max);
            break;
        default:
            return;  // end of scroll and anything else: no event
    }
    if (!thumb) {
        scrollTo(bar, target);
        return;
    }
    setField(bar, Field::Pos, target);
    const int32_t taken = query(bar, Field::Pos);
    if (bar == kHorizontal)
        emit HScroll(taken);
    else
        emit VScroll(taken);
}

void Class1::scrollTo(Bar bar, int32_t target) {
    setField(bar, Field::Pos, target);
    const int32_t taken = query(bar, Field::Pos);
    if (bar == kHorizontal)
        emit HChange(taken);
    else
        emit VChange(taken);
}
