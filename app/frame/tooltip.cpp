/*
 * Keeps the tooltips of one form. Create makes a TooltipWindow as a child of the form. AddTool
 * records each control with its text, sets that text as the control's Qt tooltip, and installs the
 * window as the control's event filter. When a maximum width is set, the filter catches each
 * tooltip event and shows the text wrapped by WrapTipText instead. Until Create has made the
 * window, the other public methods do nothing or return an empty or zero value.
 */
#include "tooltip.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QList>
#include <QStringList>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

#include "program_settings.h"

// The tooltip window: the registered tools and the tip settings. It shows
// each tool's tip itself, wrapped at the widest tip; the control keeps the
// text as given.
class TooltipWindow : public QObject {
public:
    using QObject::QObject;
    // Returning false leaves the tooltip to Qt, which happens with no width limit or with a
    // control that has no tip. Returning true after showing the wrapped text keeps Qt from also
    // showing the unwrapped text.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || maxWidth <= 0) return false;
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || control->toolTip().isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           WrapTipText(control->toolTip(), maxWidth), control, {},
                           control->toolTipDuration());
        return true;
    }
    struct Tool {
        QPointer<QWidget> control;
        QString text;
    };
    QList<Tool> tools;
    QColor back;
    QColor fore;
    // Indexed like DelayTime's dwType & 3; only index 2 reaches the controls, as their tooltip
    // duration.
    int32_t delays[4] = {500, 500, 5000, 500};  // automatic, reshow, automatic hide, initial
    QMargins margins;
    // Stays -1 for no limit; setMaxTipWidth stores any value of 0 or less as -1.
    int32_t maxWidth = -1;
};

// Breaks a tip into lines no wider than maxWidth pixels in the tip font,
// between words; a single word wider than that keeps a line of its own.
// Line breaks of the text stay.
QString WrapTipText(const QString& text, int32_t maxWidth) {
    if (maxWidth <= 0) return text;
    const QFontMetrics metrics(QToolTip::font());
    QStringList lines;
    // CR LF pairs become single breaks first, so each paragraph wraps on its own and the text's
    // own breaks stay. Runs of spaces shrink to one because empty words are skipped, and an empty
    // paragraph still adds an empty line.
    for (const QString& paragraph :
         QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n')) {
        QString line;
        for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            // A break needs a non-empty line, so a word wider than maxWidth still starts a line of
            // its own. For example, if "aa bb" measures 120 pixels against a limit of 100, "aa" is
            // emitted and "bb" begins the next line.
            if (!line.isEmpty() && metrics.horizontalAdvance(longer) > maxWidth) {
                lines << line;
                line = word;
            } else {
                line = longer;
            }
        }
        lines << line;
    }
    return lines.join(u'\n');
}

cTooltip::~cTooltip() {
    // window_ is a QPointer, so if the form has already deleted its child window, data() is null
    // and nothing is deleted twice.
    delete window_.data();
}

bool cTooltip::Create(QWidget* frm) {
    // A second call keeps the existing window, even when it is given a different form.
    if (window_) return true;
    if (!frm) return false;
    window_ = new TooltipWindow(frm);
    window_->setObjectName(QStringLiteral("tooltips_class32"));
    return true;
}

int cTooltip::findTool(const QWidget* ctrl) const {
    if (!window_ || !ctrl) return -1;
    for (int i = 0; i < window_->tools.size(); ++i)
        if (window_->tools[i].control == ctrl) return i;
    return -1;
}

void cTooltip::show(QWidget* ctrl, const QString& text) const {
    if (!ctrl) return;
    ctrl->setToolTip(text);
    // The duration is the automatic-hide delay; -1 lets Qt derive the duration from the text's
    // length.
    ctrl->setToolTipDuration(window_ ? window_->delays[2] : -1);
}

bool cTooltip::AddTool(QWidget* ctrl, const QString& sText) {
    if (!window_ || !ctrl || findTool(ctrl) >= 0) return false;
    // An empty text becomes a numbered placeholder: with three tools registered, the fourth tool
    // gets "Tool4".
    const QString text = sText.isEmpty() ? QStringLiteral("Tool%1").arg(ToolCount() + 1) : sText;
    longestText_ = Module1::MaxLong(longestText_, static_cast<int32_t>(text.size()) + 1);
    window_->tools.append({ctrl, text});
    ctrl->installEventFilter(window_);
    show(ctrl, text);
    return true;
}

bool cTooltip::RemoveTool(QWidget* ctrl) {
    const int i = findTool(ctrl);
    if (i < 0) return false;
    window_->tools.removeAt(i);
    ctrl->removeEventFilter(window_);
    // Clearing the control's own tooltip keeps Qt from still showing the old text after the tool
    // is removed.
    ctrl->setToolTip(QString());
    return true;
}

QColor cTooltip::BackColor() const {
    return window_ ? window_->back : QColor();
}
void cTooltip::setBackColor(const QColor& clr) {
    if (window_) window_->back = clr;
}
QColor cTooltip::ForeColor() const {
    return window_ ? window_->fore : QColor();
}
void cTooltip::setForeColor(const QColor& clr) {
    if (window_) window_->fore = clr;
}

int32_t cTooltip::DelayTime(int32_t dwType) const {
    return window_ ? window_->delays[dwType & 3] : 0;
}
void cTooltip::setDelayTime(int32_t dwType, int32_t dwMilliSecs) {
    if (!window_) return;
    window_->delays[dwType & 3] = dwMilliSecs;
    // Only the automatic-hide delay is pushed to the registered controls that still exist; the
    // other delays are just stored.
    if ((dwType & 3) == 2)
        for (const TooltipWindow::Tool& tool : window_->tools)
            if (tool.control) tool.control->setToolTipDuration(dwMilliSecs);
}

QObject* cTooltip::hWnd() const {
    return window_;
}

int32_t cTooltip::Margin(int32_t dwType) const {
    if (!window_) return 0;
    switch (dwType) {
        case 0:
            return window_->margins.left();
        case 1:
            return window_->margins.top();
        case 2:
            return window_->margins.right();
        case 3:
            return window_->margins.bottom();
        default:
            return 0;
    }
}
void cTooltip::setMargin(int32_t dwType, int32_t cPixels) {
    if (!window_) return;
    QMargins& m = window_->margins;
    switch (dwType) {
        case 0:
            m.setLeft(cPixels);
            break;
        case 1:
            m.setTop(cPixels);
            break;
        case 2:
            m.setRight(cPixels);
            break;
        case 3:
            m.setBottom(cPixels);
            break;
        default:
            break;
    }
}

int16_t cTooltip::MaxTipWidth() const {
    // The stored -1 for no limit comes back as -1 through the 16-bit mask and cast, and a width
    // such as 300 comes back unchanged.
    return window_ ? static_cast<int16_t>(window_->maxWidth & 0xFFFF) : 0;
}
void cTooltip::setMaxTipWidth(int16_t cx) {
    if (window_) window_->maxWidth = cx <= 0 ? -1 : cx;
}

int16_t cTooltip::ToolCount() const {
    return window_ ? static_cast<int16_t>(window_->tools.size()) : 0;
}

QString cTooltip::ToolText(QWidget* ctrl) const {
    const int i = findTool(ctrl);
    return i < 0 ? QString() : Module1::TrimAtNul(window_->tools[i].text);
}

void cTooltip::setToolText(QWidget* ctrl, const QString& sText) {
    const int i = findTool(ctrl);
    if (i < 0) return;
    window_->tools[i].text = sText;
    longestText_ = Module1::MaxLong(longestText_, static_cast<int32_t>(sText.size()) + 1);
    show(ctrl, sText);
}
