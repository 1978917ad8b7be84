#pragma once
// A terminal-like window of the application that shows what an outside
// program writes while it runs: fixed-width text, read-only, always
// scrolled to the newest line. It stays open after the program has ended,
// so its last lines (the result) can be read, until the user closes it.
#include <QWidget>

class QPlainTextEdit;

class ProgramTerminal : public QWidget {
    Q_OBJECT
public:
    explicit ProgramTerminal(QWidget* parent = nullptr);

    // Empties the window and names the run in its title.
    void start(const QString& title);
    // Appends text as the program wrote it (line breaks included).
    void append(const QString& text);
    QString text() const;
    QPlainTextEdit* view() const { return view_; }

private:
    QPlainTextEdit* view_;
};
