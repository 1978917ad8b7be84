#pragma once
// The progress log of a batch or conversion run: plain text in a read-only
// box, one line per step, warning or error, CR LF between lines. The text is
// kept here exactly as written; the box shows it and follows the newest line.
// A run's job writes lines too: they are written on the window's thread.
#include <QString>
#include <functional>

class QPlainTextEdit;

namespace vm::batch {

// Line prefixes, as the run writes them.
inline const QString kFolderPrefix = QStringLiteral("Bearbeite Ordner ");
inline const QString kStepPrefix = QStringLiteral("> ");
inline const QString kFehlerPrefix = QStringLiteral("## Fehler: ");
inline const QString kErrorPrefix = QStringLiteral("## Error: ");
inline const QString kFileErrorPrefix = QStringLiteral("##Error: ");
inline const QString kWarnungPrefix = QStringLiteral("## Warnung: ");
inline const QString kHinweisPrefix = QStringLiteral("## Hinweis: ");
inline const QString kResultPrefix = QStringLiteral("**** ");

// A count with its noun in the right number: "1 Fehler", "3 Fehlern".
QString counted(qint64 n, const QString& one, const QString& many);

class BatchLog {
public:
    explicit BatchLog(QPlainTextEdit* box = nullptr) : box_(box) {}

    // The text becomes line + CR LF; what was there before is gone.
    void start(const QString& line);
    // Appends line + CR LF, on a line of its own.
    void append(const QString& line);
    // Appends CR LF + line (the run's closing lines): an empty line stands
    // before the first of them.
    void appendClosing(const QString& line);
    // append(), then pending window messages are handled so the line shows
    // and Stop can be pressed (inside a run's job the window does so anyway).
    void appendAndPump(const QString& line);

    const QString& text() const { return text_; }
    void clear();

private:
    // Off the window's thread: call runs there, and true.
    static bool passedToWindow(const std::function<void()>& call);
    void show(const QString& added, bool replace);
    QPlainTextEdit* box_;
    QString text_;
};

}  // namespace vm::batch
