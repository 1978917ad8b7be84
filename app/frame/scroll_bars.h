#pragma once
// Class1: the horizontal and vertical scroll bars of an image window, with a
// property interface and four events carrying the position the bar took.
// The bars are Qt scroll bars laid along the right and bottom edges of the
// window they are attached to, taking their room (and the square between
// them) from its inside as frame bars do; their actions are turned into
// the request codes of the window-frame bars (line, page, thumb, ends) and
// handled by ScrollerMessage, so every path applies the same rules. The
// mouse wheel over the window or its bars and the window's scroll keys
// move the bars as in every scrollable view of the desktop.
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QSize>
#include <cstdint>
class QKeyEvent;
class QWheelEvent;
class QWidget;

namespace Module3 {
int16_t LoWord(int32_t x);  // signed low 16 bits
int16_t HiWord(int32_t x);  // signed high 16 bits
}  // namespace Module3

class Class1 : public QObject {
    Q_OBJECT
public:
    enum Bar { kHorizontal = 0, kVertical = 1 };
    // Request codes of a scroll message.
    enum Request : int16_t {
        kLineBack = 0,
        kLineForward = 1,
        kPageBack = 2,
        kPageForward = 3,
        kThumbReleased = 4,
        kThumbDragged = 5,
        kToStart = 6,
        kToEnd = 7,
        kEndScroll = 8,
    };

    Class1() = default;
    ~Class1() override;  // detaches from the window (Unhook)

    bool HScroll() const { return shown_[kHorizontal]; }
    void setHScroll(bool bNewVal) { setShown(kHorizontal, bNewVal); }
    int32_t HMin() const { return query(kHorizontal, Field::Min); }
    void setHMin(int32_t nNewVal) { setRangeEnd(kHorizontal, Field::Min, nNewVal); }
    int32_t HMax() const { return query(kHorizontal, Field::Max); }
    void setHMax(int32_t nNewVal) { setRangeEnd(kHorizontal, Field::Max, nNewVal); }
    int32_t HPage() const { return query(kHorizontal, Field::Page); }
    void setHPage(int32_t nNewVal) { setField(kHorizontal, Field::Page, nNewVal); }
    int32_t HPos() const { return query(kHorizontal, Field::Pos); }
    void setHPos(int32_t nNewVal) { setField(kHorizontal, Field::Pos, nNewVal); }
    int32_t HSmallChange() const { return smallChange_[kHorizontal]; }
    void setHSmallChange(int32_t nNewVal) { smallChange_[kHorizontal] = nNewVal; }
    bool HDisableNoScroll() const { return disableNoScroll_[kHorizontal]; }
    void setHDisableNoScroll(bool bNewVal) { disableNoScroll_[kHorizontal] = bNewVal; }

    bool VScroll() const { return shown_[kVertical]; }
    void setVScroll(bool bNewVal) { setShown(kVertical, bNewVal); }
    int32_t VMin() const { return query(kVertical, Field::Min); }
    void setVMin(int32_t nNewVal) { setRangeEnd(kVertical, Field::Min, nNewVal); }
    int32_t VMax() const { return query(kVertical, Field::Max); }
    void setVMax(int32_t nNewVal) { setRangeEnd(kVertical, Field::Max, nNewVal); }
    int32_t VPage() const { return query(kVertical, Field::Page); }
    void setVPage(int32_t nNewVal) { setField(kVertical, Field::Page, nNewVal); }
    int32_t VPos() const { return query(kVertical, Field::Pos); }
    void setVPos(int32_t nNewVal) { setField(kVertical, Field::Pos, nNewVal); }
    int32_t VSmallChange() const { return smallChange_[kVertical]; }
    void setVSmallChange(int32_t nNewVal) { smallChange_[kVertical] = nNewVal; }
    bool VDisableNoScroll() const { return disableNoScroll_[kVertical]; }
    void setVDisableNoScroll(bool bNewVal) { disableNoScroll_[kVertical] = bNewVal; }

    // Attaches the bars to hWnd. A window carries at most one object: a
    // window already attached (to this or another object) is left alone.
    void SubClass(QWidget* hWnd);
    QWidget* attachedWindow() const { return window_; }
    QScrollBar* scrollBar(Bar bar) const { return bars_[bar]; }
    // The attached window's inside beside the bars shown: what it shows of
    // the content its bars scroll.
    QSize insideSize() const;

    // One scroll request on a bar: applies the rule of the request code and
    // raises the event with the position the bar took. thumbPosition is the
    // thumb position that comes with codes 4 and 5 (the full position: Qt's
    // bars are not limited to 16 bits).
    void ScrollerMessage(Bar bar, int16_t request, int32_t thumbPosition = 0);

signals:
    void HChange(int32_t nCurPos);
    void HScroll(int32_t nCurPos);
    void VChange(int32_t nCurPos);
    void VScroll(int32_t nCurPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Field { Min, Max, Page, Pos };
    struct ScrollInfo {  // shared by both bars and every access, as the record of the frame bars
        int32_t min = 0, max = 0, page = 0, pos = 0;
    };

    int32_t query(Bar bar, Field field) const;
    void setField(Bar bar, Field field, int32_t value);
    void setRangeEnd(Bar bar, Field field, int32_t value);
    void updateBar(Bar bar);  // UpdateHBar / UpdateVBar
    void setShown(Bar bar, bool shown);
    void applyVisibility(Bar bar);
    void layoutBars();
    bool barShown(Bar bar) const;
    int barExtent() const;
    void onAction(Bar bar, int action);
    // Applies a new position to a bar and raises its change event with the
    // position the bar took.
    void scrollTo(Bar bar, int32_t target);
    // A wheel turn over the window, or over one of its bars (which turns
    // its own way); key presses the window did not take. True when taken.
    bool wheelTurned(const QWheelEvent& event, const QScrollBar* overBar);
    bool keyPressed(const QKeyEvent& event);
    // How far a wheel notch (120 eighths of a degree) moves a bar.
    double notchStep(Bar bar) const;
    void Unhook();

    QPointer<QWidget> window_;
    QPointer<QScrollBar> bars_[2];
    QPointer<QWidget> corner_;  // the square between the bars
    bool shown_[2] = {false, false};
    bool disableNoScroll_[2] = {false, false};
    int32_t smallChange_[2] = {0, 0};
    int32_t position_[2] = {0, 0};
    double wheelRest_[2] = {0, 0};  // what a fine-stepped wheel turned short of a pixel
    mutable ScrollInfo info_;
    bool applying_ = false;
};
