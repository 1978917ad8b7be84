#include "batch_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "frame/notice_boxes.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"

namespace vm::batch {

QString counted(qint64 n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

bool BatchLog::passedToWindow(const std::function<void()>& call) {
    if (vm::platform::onWindowThread()) return false;
    vm::platform::onUiThread(call);
    return true;
}

void BatchLog::start(const QString& line) {
    if (passedToWindow([&] { start(line); })) return;
    text_ = line + kCrLf;
    show(text_, true);
}

void BatchLog::append(const QString& line) {
    if (passedToWindow([&] { append(line); })) return;
    // After a closing line (a previous run's, kept above a subfolder run)
    // the line starts a line of its own.
    const QString added = (text_.isEmpty() || text_.endsWith(kCrLf) ? QString() : kCrLf) + line + kCrLf;
    text_ += added;
    show(added, false);
}

void BatchLog::appendClosing(const QString& line) {
    if (passedToWindow([&] { appendClosing(line); })) return;
    text_ += kCrLf + line;
    show(kCrLf + line, false);
}

void BatchLog::appendAndPump(const QString& line) {
    append(line);
    vm::platform::pumpMessages();
}

void BatchLog::clear() {
    if (passedToWindow([this] { clear(); })) return;
    text_.clear();
    show(QString(), true);
}

// Only the new text goes into the box, so a long log costs nothing per line;
// the box shows CR LF as one line break.
void BatchLog::show(const QString& added, bool replace) {
    if (!box_) return;
    QString shown = added;
    shown.remove(QLatin1Char('\r'));
    if (replace) {
        box_->setPlainText(shown);
    } else {
        QTextCursor end(box_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(shown);
    }
    box_->verticalScrollBar()->setValue(box_->verticalScrollBar()->maximum());
}

}  // namespace vm::batch
