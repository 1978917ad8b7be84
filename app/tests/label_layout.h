#pragma once
// What a user sees wrong in a dialog's fixed layout of labels: a text that
// does not fit its box, a text that runs into another or under a label that
// paints its box (a grey caption covering a name's first letter), or a line
// torn apart by a run of blanks.
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

inline QStringList labelLayoutFaults(const QWidget& dialog) {
    struct Shown {
        const QLabel* label;
        QRect text;  // where its text is drawn, in its parent's coordinates
    };
    QList<Shown> shown;
    QStringList faults;
    static const QRegularExpression torn(QStringLiteral("\\S {3,}\\S"));
    for (const QLabel* l : dialog.findChildren<QLabel*>()) {
        if (!l->isVisibleTo(&dialog) || l->textFormat() == Qt::RichText || l->text().isEmpty()) continue;
        const QString text = l->text();
        const QRect box = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        const int flags = int(l->alignment()) | (l->wordWrap() ? int(Qt::TextWordWrap) : 0);
        const QRect needed = l->fontMetrics().boundingRect(box, flags, text);
        if (needed.width() > box.width() || needed.height() > box.height())
            faults << QStringLiteral("\"%1\" needs %2x%3 in a box of %4x%5")
                          .arg(text)
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(box.width())
                          .arg(box.height());
        if (torn.match(text).hasMatch()) faults << QStringLiteral("\"%1\" is torn by blanks").arg(text);
        shown.append({l, needed.intersected(box).translated(l->pos())});
    }
    // A text runs into another text, or under a label that paints its box.
    for (int i = 0; i < shown.size(); ++i)
        for (int j = 0; j < shown.size(); ++j) {
            const Shown& a = shown[i];
            const Shown& b = shown[j];
            if (i == j || a.label->parentWidget() != b.label->parentWidget()) continue;
            const bool covered = b.label->autoFillBackground() && a.text.intersects(b.label->geometry());
            if (covered || (i < j && a.text.intersects(b.text)))
                faults << QStringLiteral("\"%1\" runs into \"%2\"").arg(a.label->text(), b.label->text());
        }
    return faults;
}
