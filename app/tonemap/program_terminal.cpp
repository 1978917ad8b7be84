/*
 * Shows an outside program's output in a separate, resizable top-level window as read-only,
 * unwrapped, fixed-width text. start titles the window and clears earlier output, append adds text
 * at the end and scrolls to it, and text returns everything shown so far.
 */
#include "program_terminal.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

ProgramTerminal::ProgramTerminal(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ProgramTerminal"));
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("txtTerminal"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics widths(mono);
    // If the system's fixed font gives 'i' and 'M' different widths, it is not truly fixed-width,
    // so the generic monospace family is asked for instead.
    if (widths.horizontalAdvance(QLatin1Char('i')) != widths.horizontalAdvance(QLatin1Char('M'))) {
        mono.setFamilies({QStringLiteral("monospace")});
        mono.setStyleHint(QFont::TypeWriter);
    }
    view_->setFont(mono);
    view_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: #d0d0d0; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    const QFontMetrics metrics(view_->font());
    // The initial size is about 90 columns by 20 lines.
    resize(metrics.horizontalAdvance(QLatin1Char('M')) * 90, metrics.lineSpacing() * 20);
}

void ProgramTerminal::start(const QString& title) {
    setWindowTitle(title);
    view_->clear();
}

void ProgramTerminal::append(const QString& text) {
    QString plain = text;
    // Carriage returns are dropped, so CRLF line ends become plain line breaks.
    plain.remove(u'\r');
    QTextCursor end(view_->document());
    // Text is always inserted at the document's end, whatever the user has selected, and the view
    // then scrolls to the bottom.
    end.movePosition(QTextCursor::End);
    end.insertText(plain);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

QString ProgramTerminal::text() const {
    return view_->toPlainText();
}
