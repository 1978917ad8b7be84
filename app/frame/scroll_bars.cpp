#include "scroll_bars.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace {
// The window property through which a window names the object attached to it.
const char* const kAttachedProperty = "nvStdScroll";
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

int Class1::barExtent() const {
    return window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_);
}

QSize Class1::insideSize() const {
    if (!window_) return {};
    const int extent = barExtent();
    const bool hVisible = bars_[kHorizontal] && !bars_[kHorizontal]->isHidden();
    const bool vVisible = bars_[kVertical] && !bars_[kVertical]->isHidden();
    return QSize(std::max(0, window_->width() - (vVisible ? extent : 0)),
                 std::max(0, window_->height() - (hVisible ? extent : 0)));
}

void Class1::layoutBars() {
    if (!window_) return;
    const int extent = barExtent();
    const bool hVisible = bars_[kHorizontal] && !bars_[kHorizontal]->isHidden();
    const bool vVisible = bars_[kVertical] && !bars_[kVertical]->isHidden();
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
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutBars();
    return QObject::eventFilter(watched, event);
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
    setField(bar, Field::Pos, target);
    const int32_t taken = query(bar, Field::Pos);
    if (bar == kHorizontal) {
        if (thumb)
            emit HScroll(taken);
        else
            emit HChange(taken);
    } else {
        if (thumb)
            emit VScroll(taken);
        else
            emit VChange(taken);
    }
}
