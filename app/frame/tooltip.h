#pragma once
// cTooltip: one tooltip window owned by a form, with the form's controls
// registered as tools, each with its own tip text. The tooltip window keeps
// the tools; the object asks it every time it has to find one. Tips show
// through the controls' own Qt tooltips.
#include <QColor>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

class QWidget;

class TooltipWindow;

// The tip as shown: broken into lines no wider than maxWidth pixels in the
// tooltip font (maxWidth <= 0: as it is).
QString WrapTipText(const QString& text, int32_t maxWidth);

class cTooltip {
public:
    cTooltip() = default;
    ~cTooltip();  // destroys the tooltip window
    cTooltip(const cTooltip&) = delete;
    cTooltip& operator=(const cTooltip&) = delete;

    // Makes the tooltip window once, owned by frm; later calls keep it.
    bool Create(QWidget* frm);
    bool AddTool(QWidget* ctrl, const QString& sText = QString());
    bool RemoveTool(QWidget* ctrl);

    QColor BackColor() const;
    void setBackColor(const QColor& clr);
    QColor ForeColor() const;
    void setForeColor(const QColor& clr);
    // dwType And 3: 0 automatic, 1 reshow, 2 automatic hide, 3 initial.
    int32_t DelayTime(int32_t dwType) const;
    void setDelayTime(int32_t dwType, int32_t dwMilliSecs);
    QObject* hWnd() const;
    // dwType 0 left, 1 top, 2 right, 3 bottom.
    int32_t Margin(int32_t dwType) const;
    void setMargin(int32_t dwType, int32_t cPixels);
    int16_t MaxTipWidth() const;
    void setMaxTipWidth(int16_t cx);  // <= 0: no limit; longer tips wrap between words
    int16_t ToolCount() const;
    QString ToolText(QWidget* ctrl) const;
    void setToolText(QWidget* ctrl, const QString& sText);

private:
    int findTool(const QWidget* ctrl) const;  // FindTool: the tool's index, -1 when not registered
    void show(QWidget* ctrl, const QString& text) const;

    QPointer<TooltipWindow> window_;
    int32_t longestText_ = 0;
};
